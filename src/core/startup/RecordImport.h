#pragma once
// Import of a record file: the document element is the table, each of its children a new
// record, each grandchild a column value named after the column (any case). Empty values
// keep the column's default; a name that is no column of the table, or a text that does
// not convert to the column's type, is an error.
//
// The pieces of the reader are shared with the other readers of such files (the branch
// file): the table's columns by name, the conversion of a text to a column's value, the
// hardened start of a document and the reading of one record element.

#include "platform/Db.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

class QIODevice;
class QXmlStreamReader;

namespace kv {

// Appends the records to the table and returns how many were stored.
int importRecords(db::Connection &conn, const QString &table, QIODevice &xml);
int importRecords(db::Connection &conn, const QString &table, const QByteArray &xml);

// The columns of a table, found by name without regard to letter case.
class RecordColumns {
public:
    RecordColumns(db::Connection &conn, const QString &table);
    const QString &table() const { return m_table; }
    // Nullptr when the table has no such column.
    const db::Connection::ColumnInfo *find(const QString &name) const;
    // The text as a value of the column; raises db::Error naming the column and the text.
    // With windowsTexts, dates are also read as "dd.MM.yyyy" and "dd.MM.yyyy H:mm:ss", the
    // form in which the program writes them into its files.
    db::Value convert(const db::Connection::ColumnInfo &column, const QString &text) const;
    void setWindowsTexts(bool on) { m_windowsTexts = on; }

private:
    QString m_table;
    QHash<QString, db::Connection::ColumnInfo> m_columns;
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

// Reads up to the document element; raises db::Error for a document that is not well
// formed or that declares a document type (the only place entities could be defined), so no
// entity is ever expanded or fetched.
void startDocument(QXmlStreamReader &xml);

// Reads the children of the current element as column values (their text, nested elements'
// texts included) and leaves the reader at the element's end. Empty values are left out.
RecordValues readRecord(QXmlStreamReader &xml, const RecordColumns &columns);

// Raises db::Error naming the line of the reader and what is wrong.
[[noreturn]] void raiseXmlError(const QXmlStreamReader &xml, const QString &what);

}  // namespace kv
