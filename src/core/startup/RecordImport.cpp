#include "startup/RecordImport.h"

#include "platform/Convert.h"
#include "platform/XmlReader.h"

#include <QBuffer>
#include <QHash>

#include <map>
#include <memory>

namespace kv {

namespace {

class Importer {
public:
    Importer(db::Connection &conn, const QString &table) : m_conn(conn), m_table(table)
    {
        for (const auto &c : conn.columns(table)) {
            m_columns.insert(c.name.toLower(), c);
            if (c.primaryKey && !c.hasDefault) m_keyColumns.push_back(c.name);
        }
    }

    int run(QIODevice &device)
    {
        xml::Reader reader(device);
        if (!reader.nextChild()) reader.fail(QStringLiteral("нет корневого элемента"));
        int count = 0;
        while (reader.nextChild()) {
            readRecord(reader);
            ++count;
        }
        reader.finish();
        return count;
    }

private:
    void readRecord(xml::Reader &reader)
    {
        const qint64 line = reader.line();
        // Column order of first appearance; a column named twice takes the later value.
        std::vector<QString> order;
        QHash<QString, db::Value> values;
        while (reader.nextChild()) {
            const QString name = reader.name();
            const QString text = reader.text();
            if (text.isEmpty()) continue;
            const auto it = m_columns.constFind(name.toLower());
            if (it == m_columns.constEnd())
                throw db::Error(QStringLiteral("Поле \"%1\" отсутствует в таблице %2").arg(name, m_table));
            if (!values.contains(it->name)) order.push_back(it->name);
            values.insert(it->name, convert::toColumn(text, it->type, it->name));
        }
        // A key column without a default must be given: SQLite would number a missing
        // integer key itself and store the record under an identifier nobody gave.
        for (const auto &column : m_keyColumns)
            if (!values.contains(column))
                xml::Reader::failAt(line, QStringLiteral("в записи нет ключевого поля %1").arg(column));

        db::Statement &st = insertFor(order);
        for (size_t i = 0; i < order.size(); ++i) st.bind(int(i) + 1, values.value(order[i]));
        st.exec();
    }

    db::Statement &insertFor(const std::vector<QString> &columns)
    {
        QString key;
        for (const auto &c : columns) key += c + QLatin1Char(',');
        auto it = m_inserts.find(key);
        if (it != m_inserts.end()) return *it->second;
        QString sql;
        if (columns.empty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table);
        } else {
            QStringList names, marks;
            for (const auto &c : columns) {
                names << c;  // real column names of the table, never the file's text
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_table, names.join(','), marks.join(','));
        }
        auto st = std::make_unique<db::Statement>(m_conn, sql);
        return *m_inserts.emplace(key, std::move(st)).first->second;
    }

    db::Connection &m_conn;
    QString m_table;
    QHash<QString, db::Connection::ColumnInfo> m_columns;
    std::vector<QString> m_keyColumns;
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
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    return importRecords(conn, table, buffer);
}

}  // namespace kv
