#pragma once
// Reference books: their queries and captions, the free rows under a fixed row with the names
// of their entries, and what the free-row commands may do. Which sub-page picks its rows from
// which book is the form's description (model/Form.h).

#include "model/DataSet.h"
#include "model/Form.h"
#include "platform/Db.h"

#include <QString>

#include <vector>

namespace kv::refbooks {

using form::Book;

struct BookInfo {
    Book book = Book::None;
    QString queryName;     // the saved query as the database names it
    int parameter = 0;     // Q_DIC_NPS: 1 specialties, 2 professions; 0: no parameter
    QString sql;           // ID_DIC, KOD, NAME and KOD_NAME of every entry
    QString caption;       // caption of the reference-book window
    QString nameTitle;     // title of the window's name column
    bool eventsLayout = false;  // three text lines per entry, no code column
    QString rowTitle;      // title of the name column of the free-row grids
};

const BookInfo &bookInfo(Book book);

// A free-row sub-page: the fixed row whose free rows it shows and their book.
using FreeSubPage = form::SubPage;

// The one parameter a book query takes, if any.
std::vector<db::Binding> bookParams(Book book);
std::vector<db::Row> loadBook(db::Connection &conn, Book book);

// The free rows under one fixed row with the KOD_NAME of their entry in the book as the
// field Dic_Val_Name.
inline const QString LookupField = QStringLiteral("Dic_Val_Name");
QString freeRowsSql(Book book);
std::vector<db::Binding> freeRowsParams(Book book, long long inst, int form, int vo, int section, int row);
// Opens the free-row dataset on one fixed row and its book.
void openFreeRows(DataSet &freeRows, db::Connection &conn, Book book, long long inst, int form, int vo, int section, int row);

// Opens the founders' dataset: every founder in ascending REC.
void openFounders(DataSet &founders, db::Connection &conn);

// An entry of a small reference book that a field of the organisation's details takes.
struct Choice {
    db::Value key;
    QString name;
};
// The entries a field takes, in the book's order.
struct DetailsLookup {
    QString field;  // the column of T_INSTITUTION
    std::vector<Choice> choices;
};
// The lookups of the organisation's details: the territory, the type, the status, the category
// and the three further statuses.
std::vector<DetailsLookup> loadDetailsLookups(db::Connection &conn);

// A free row to append: the six key fields of T_DATA.
struct FreeRowKey {
    long long inst = 0;
    int form = 0;
    int vo = 0;
    int section = 0;
    int row = 0;
    long long dicVal = 0;
};

enum class AppendResult { Added, Duplicate };

// Posts the pending edit of the free-row dataset, then appends the row. The database
// refuses a row whose six key fields another row already has: that gives Duplicate and
// leaves the dataset and its rows as they were. Any other failure raises.
AppendResult appendFreeRow(DataSet &freeRows, const FreeRowKey &key);

// The message shown when an entry is picked a second time under one fixed row.
QString duplicateMessage(const QString &entry, int row);

// Changes of free rows for an organisation whose data were loaded from the imported form.
enum class FreeRowCommand { Add, Delete };
enum class Verdict {
    Allow,              // the command runs
    Refuse,             // the refusal message, nothing changes
    RefuseWhenValues,   // refused when the current free row holds a value in GR4 to GR23
    Ignore              // a section without free rows: nothing happens
};
// As the form says of the section's sub-page.
Verdict freeRowVerdict(const form::Form &form, int section, int subPage, bool p1Protected, FreeRowCommand command);

inline const QString MsgLoadedData = QStringLiteral("Запрещено изменение загруженной информации из формы № CПО-1");

}  // namespace kv::refbooks
