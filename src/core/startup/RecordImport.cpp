/*
 * Imports an XML record file into a table. RecordColumns indexes the table's columns by
 * lower-cased name and lists the key columns that have no default. readRecord turns one record
 * element into column and value pairs in the table's own column spelling. Importer walks the
 * records and inserts each through a statement cached per column list, then returns the count.
 */
#include "startup/RecordImport.h"

#include "platform/Convert.h"
#include "platform/XmlReader.h"

#include <QBuffer>

#include <map>
#include <memory>

namespace kv {

RecordColumns::RecordColumns(db::Connection &conn, const QString &table) : m_table(table)
{
    for (const auto &c : conn.columns(table)) {
        m_columns.insert(c.name.toLower(), c);
        // Only primary key columns without a default must be given. A key with a default may be
        // left out.
        if (c.primaryKey && !c.hasDefault) m_keyColumns.push_back(c.name);
    }
}

const db::Connection::ColumnInfo *RecordColumns::find(const QString &name) const
{
    const auto it = m_columns.constFind(name.toLower());
    return it == m_columns.constEnd() ? nullptr : &*it;
}

db::Value RecordColumns::convert(const db::Connection::ColumnInfo &column, const QString &text) const
{
    // Where the Windows-text flag is set, a DATE column first tries a date with a one- or
    // two-digit hour, then a bare date taken at the start of its day. Any other text falls through
    // to the general conversion.
    if (m_windowsTexts && column.type.contains(QLatin1String("DATE"))) {
        const QString t = text.trimmed();
        for (const char *format : {"dd.MM.yyyy H:mm:ss", "dd.MM.yyyy HH:mm:ss"}) {
            const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
            if (dt.isValid()) return db::Value(convert::dateToDb(dt));
        }
        const QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
        if (d.isValid()) return db::Value(convert::dateToDb(d.startOfDay()));
    }
    return convert::toColumn(text, column.type, column.name);
}

// set compares names exactly, and it is fed column->name, the table's spelling. A value given
// twice under any case therefore replaces the first one instead of adding a second column.
void RecordValues::set(const QString &column, db::Value value)
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == column) {
            values[i] = std::move(value);
            return;
        }
    columns.push_back(column);
    values.push_back(std::move(value));
}

const db::Value *RecordValues::get(const QString &column) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].compare(column, Qt::CaseInsensitive) == 0) return &values[i];
    return nullptr;
}

RecordValues readRecord(xml::Reader &reader, const RecordColumns &columns)
{
    // The line is taken before the children are read, so a missing key names the line where the
    // record starts.
    const qint64 line = reader.line();
    RecordValues record;
    while (reader.nextChild()) {
        const QString name = reader.name();
        const QString text = reader.text();
        // An empty value is skipped before its name is looked up. Such an element keeps the
        // column's default even when its name is no column of the table.
        if (text.isEmpty()) continue;
        const auto *column = columns.find(name);
        if (!column) throw db::Error(QStringLiteral("Поле \"%1\" отсутствует в таблице %2").arg(name, columns.table()));
        record.set(column->name, columns.convert(*column, text));
    }
    // A key column without a default must be given: SQLite would number a missing
    // integer key itself and store the record under an identifier nobody gave.
    for (const auto &column : columns.keyColumns())
        if (!record.get(column)) xml::Reader::failAt(line, QStringLiteral("в записи нет ключевого поля %1").arg(column));
    return record;
}

namespace {

class Importer {
public:
    Importer(db::Connection &conn, const QString &table) : m_conn(conn), m_columns(conn, table) {}

    int run(QIODevice &device)
    {
        xml::Reader reader(device);
        // The first element is the root; the loop below reads its children as records.
        if (!reader.nextChild()) reader.fail(QStringLiteral("нет корневого элемента"));
        int count = 0;
        while (reader.nextChild()) {
            const RecordValues record = readRecord(reader, m_columns);
            db::Statement &st = insertFor(record.columns);
            // Positions follow record.columns, the same order the statement's column list was
            // built from.
            for (size_t i = 0; i < record.values.size(); ++i) st.bind(int(i) + 1, record.values[i]);
            st.exec();
            ++count;
        }
        reader.finish();
        return count;
    }

private:
    db::Statement &insertFor(const std::vector<QString> &columns)
    {
        // The cache key is the column list in order, such as "ID,NAME,". Records naming the same
        // columns in another order get a statement of their own.
        QString key;
        for (const auto &c : columns) key += c + QLatin1Char(',');
        auto it = m_inserts.find(key);
        if (it != m_inserts.end()) return *it->second;
        const QString &table = m_columns.table();
        QString sql;
        if (columns.empty()) {
            // A record whose values were all empty stores a row of defaults only.
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        } else {
            QStringList names, marks;
            for (const auto &c : columns) {
                names << c;  // real column names of the table, never the file's text
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(','), marks.join(','));
        }
        auto st = std::make_unique<db::Statement>(m_conn, sql);
        return *m_inserts.emplace(key, std::move(st)).first->second;
    }

    db::Connection &m_conn;
    RecordColumns m_columns;
    std::map<QString, std::unique_ptr<db::Statement>> m_inserts;
};

}  // namespace

int importRecords(db::Connection &conn, const QString &table, QIODevice &xml)
{
    Importer importer(conn, table);
    return importer.run(xml);
}

int importRecords(db::Connection &conn, const QString &table, const QByteArray &xml)
{
    // The bytes are read through a read-only in-memory buffer, so both overloads share one import
    // path.
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return importRecords(conn, table, buffer);
}

}  // namespace kv
