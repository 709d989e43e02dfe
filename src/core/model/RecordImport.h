#pragma once
// Import of a record file: the document element is the table, each of its children a new
// record, each grandchild a column value named after the column (any case). Empty values
// keep the column's default; a name that is no column of the table, a text that does
// not convert to the column's type, a value element holding elements, or a record
// without a key column of the table (one of its primary key that has no default) is an
// error naming the line.
//
// The pieces of the importer are shared with the other reader of such records (the branch
// file): the table's columns by name, the conversion of a text to a column's value and the
// reading of one record element.

#include "platform/Archive.h"
#include "platform/Db.h"
#include "platform/XmlReader.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace kv {

// Appends the records to the table and returns how many were stored. Nothing is stored when
// the import fails. Messages name the file by documentName.
int importRecords(db::Connection &conn, const QString &table, QIODevice &xml, const QString &documentName = {});
int importRecords(db::Connection &conn, const QString &table, const QByteArray &xml, const QString &documentName = {});
// The same for the document in the first entry of an archive, read as it is unpacked (see
// readArchiveDocument()).
int importArchiveRecords(db::Connection &conn, const QString &table, const QString &zipPath, const QString &password,
                         qint64 maxEntrySize, const std::function<QString(const QString &entryName)> &documentName);

// Returns read(reader) for the document in the first entry of an archive (an entry larger than
// maxEntrySize refused), Windows-1251 included, as xml::readDocumentInPieces() reads it: piece by
// piece as it is unpacked, the whole entry only when the fast reader does not take it. Messages
// name the document by documentName(the entry's stored name).
template <class Read>
decltype(auto) readArchiveDocument(const QString &zipPath, const QString &password, qint64 maxEntrySize,
                                   const std::function<QString(const QString &entryName)> &documentName, Read &&read)
{
    auto entry = std::make_shared<archive::EntryReader>(zipPath, password, maxEntrySize);
    const QString name = documentName(entry->name());
    return xml::readDocumentInPieces(
        [&entry] {
            // The source owns the entry: it is released once the pieces have been read.
            return xml::Source([e = std::move(entry)](char *to, qsizetype size) { return e->read(to, size); });
        },
        [&] { return archive::readFirst(zipPath, password, maxEntrySize).data; }, read, true, xml::Reader::DefaultMaxDepth, name);
}

// A number text of the files: the decimal separator "," or ".", an exponent, blanks around;
// the same texts as convert::parseNumber takes, read without allocating.
std::optional<double> numberValue(QStringView text);

struct RecordValues;

// The columns of a table, found by name without regard to letter case.
class RecordColumns {
public:
    RecordColumns(db::Connection &conn, const QString &table);
    // A copy needs no connection: it is how a reader on another thread gets the columns. The
    // names found before are not copied (they point into the other's columns).
    RecordColumns(const RecordColumns &other);
    RecordColumns &operator=(const RecordColumns &) = delete;
    const QString &table() const { return m_table; }
    // Nullptr when the table has no such column.
    const db::Connection::ColumnInfo *find(QStringView name) const;
    // Its primary key's columns that have no default: a record must give them.
    const std::vector<QString> &keyColumns() const { return m_keyColumns; }
    // The text as a value of the column; raises InputFileError naming the column and the text.
    // With windowsTexts, dates are also read as "dd.MM.yyyy" and "dd.MM.yyyy H:mm:ss", the
    // form in which the program writes them into its own files.
    db::Value convert(const db::Connection::ColumnInfo &column, QStringView text) const;
    void setWindowsTexts(bool on) { m_windowsTexts = on; }
    // Which record it is, in words: "организация 1652" or a data row (dataRowText()); empty
    // when the record does not give its key. partly: a data row without its whole key is told
    // by what it gives of it ("раздел 6 организации 1652", "организация 1652").
    QString describe(const RecordValues &record, bool partly = false) const;

private:
    QString m_table;
    QHash<QString, db::Connection::ColumnInfo> m_columns;
    // The names as the file spells them, found before: the same few again and again.
    mutable std::vector<std::pair<QString, const db::Connection::ColumnInfo *>> m_spellings;
    mutable size_t m_nextSpelling = 0;
    // Whether a column found before takes integers (1), other numbers (2) or anything else (0).
    int numberKind(const db::Connection::ColumnInfo &column) const;
    mutable std::vector<std::pair<const db::Connection::ColumnInfo *, int>> m_numberKinds;
    mutable size_t m_nextKind = 0;
    std::vector<QString> m_keyColumns;
    bool m_windowsTexts = false;
};

// One record as read: the columns in order of first appearance, a column named twice
// taking the later value.
struct RecordValues {
    std::vector<QString> columns;
    std::vector<db::Value> values;
    void set(const QString &column, db::Value value);
    const db::Value *get(const QString &column) const;  // nullptr when not given
};

// A report data row in words: "строка 1 раздела 6 организации 1652 (форма обучения 0, код 0)".
QString dataRowText(const QString &institution, const QString &section, const QString &row, const QString &vo,
                    const QString &dicVal);
// A section of an organisation in words: "раздел 6 организации 1652".
QString sectionText(const QString &institution, const QString &section);

// Reads the children of the reader's current element as column values up to its end.
// Empty values are left out; a value the record cannot take and a missing key column are
// errors naming the line and, by its key, the record.
RecordValues readRecord(xml::Reader &reader, const RecordColumns &columns);
// The same into a record of the caller's, emptied first (records read one after another).
void readRecord(xml::Reader &reader, const RecordColumns &columns, RecordValues &record);

}  // namespace kv
