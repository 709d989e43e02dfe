#include "startup/RecordImport.h"

#include "platform/Convert.h"

#include <QBuffer>
#include <QHash>
#include <QXmlStreamReader>

#include <map>
#include <memory>

namespace kv {

namespace {

class Importer {
public:
    Importer(db::Connection &conn, const QString &table) : m_conn(conn), m_table(table)
    {
        for (const auto &c : conn.columns(table)) m_columns.insert(c.name.toLower(), c);
    }

    int run(QIODevice &device)
    {
        QXmlStreamReader xml(&device);
        if (!xml.readNextStartElement()) raise(xml, QStringLiteral("нет корневого элемента"));
        int count = 0;
        while (xml.readNextStartElement()) {
            readRecord(xml);
            ++count;
        }
        if (xml.hasError()) raise(xml, xml.errorString());
        return count;
    }

private:
    [[noreturn]] void raise(const QXmlStreamReader &xml, const QString &what)
    {
        throw db::Error(QStringLiteral("Ошибка в XML-файле (строка %1): %2").arg(xml.lineNumber()).arg(what));
    }

    void readRecord(QXmlStreamReader &xml)
    {
        // Column order of first appearance; a column named twice takes the later value.
        std::vector<QString> order;
        QHash<QString, db::Value> values;
        while (xml.readNextStartElement()) {
            const QString name = xml.name().toString();
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (xml.hasError()) raise(xml, xml.errorString());
            if (text.isEmpty()) continue;
            const auto it = m_columns.constFind(name.toLower());
            if (it == m_columns.constEnd())
                throw db::Error(QStringLiteral("Поле \"%1\" отсутствует в таблице %2").arg(name, m_table));
            if (!values.contains(it->name)) order.push_back(it->name);
            values.insert(it->name, convert::toColumn(text, it->type, it->name));
        }
        if (xml.hasError()) raise(xml, xml.errorString());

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
