#include "model/DataSet.h"

namespace kv {

DataSet::DataSet(QString table, QStringList keyFields, QObject *parent)
    : QObject(parent), m_table(std::move(table)), m_keyFields(std::move(keyFields))
{
}

void DataSet::open(db::Connection &conn, const QString &sql, const std::vector<db::Binding> &params)
{
    m_conn = &conn;
    m_sql = sql;
    m_params = params;
    refresh();
}

void DataSet::refresh()
{
    if (!m_conn) return;
    db::Statement st(*m_conn, m_sql);
    for (const auto &[name, value] : m_params) st.bind(name, value);
    std::vector<QString> fields;
    for (int i = 0; i < st.columnCount(); ++i) fields.push_back(st.columnName(i));
    std::vector<std::vector<db::Value>> rows;
    while (st.next()) {
        std::vector<db::Value> row;
        row.reserve(fields.size());
        for (int i = 0; i < int(fields.size()); ++i) row.push_back(st.value(i));
        rows.push_back(std::move(row));
    }
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    m_pendingRow = -1;
    m_original.clear();
    rebuildVisible();
    emit reset();
}

void DataSet::close()
{
    m_conn = nullptr;
    m_rows.clear();
    m_visible.clear();
    m_pendingRow = -1;
    emit reset();
}

int DataSet::fieldIndex(const QString &name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

db::Value DataSet::value(int row, int field) const
{
    if (row < 0 || row >= rowCount() || field < 0 || field >= fieldCount()) return {};
    return m_rows[size_t(sourceRow(row))][size_t(field)];
}

db::Value DataSet::sourceValue(int sourceRow, int field) const
{
    if (sourceRow < 0 || sourceRow >= int(m_rows.size()) || field < 0 || field >= fieldCount()) return {};
    return m_rows[size_t(sourceRow)][size_t(field)];
}

db::Value DataSet::value(int row, const QString &field) const { return value(row, fieldIndex(field)); }

void DataSet::setFilter(std::function<bool(const DataSet &, int)> filter)
{
    m_filter = std::move(filter);
    rebuildVisible();
    emit reset();
}

void DataSet::rebuildVisible()
{
    m_visible.clear();
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!m_filter || m_filter(*this, i)) m_visible.push_back(i);
}

int DataSet::pendingRow() const
{
    for (size_t i = 0; i < m_visible.size(); ++i)
        if (m_visible[i] == m_pendingRow) return int(i);
    return -1;
}

void DataSet::setValue(int row, int field, const db::Value &v)
{
    if (row < 0 || row >= rowCount() || field < 0 || field >= fieldCount())
        throw db::Error(QStringLiteral("Нет такой записи или поля"));
    const int src = sourceRow(row);
    if (m_pendingRow >= 0 && m_pendingRow != src) post();
    if (m_pendingRow < 0) {
        m_pendingRow = src;
        m_original = m_rows[size_t(src)];
    }
    m_rows[size_t(src)][size_t(field)] = v;
    emit rowChanged(row);
}

void DataSet::setFieldCaptions(std::map<QString, QString> captions)
{
    m_captions.clear();
    for (auto &[field, caption] : captions) m_captions[field.toUpper()] = caption;
}

QString DataSet::captionOf(const QString &field) const
{
    const auto it = m_captions.find(field.toUpper());
    return it == m_captions.end() ? field : it->second;
}

void DataSet::update(const std::vector<size_t> &columns)
{
    const auto &current = m_rows[size_t(m_pendingRow)];
    QStringList sets;
    std::vector<db::Value> values;
    for (size_t i : columns) {
        sets << QStringLiteral("%1 = ?").arg(m_fields[i]);
        values.push_back(current[i]);
    }
    QStringList where;
    for (const QString &key : m_keyFields) {
        const int k = fieldIndex(key);
        if (k < 0) throw db::Error(QStringLiteral("Нет ключевого поля %1").arg(key));
        where << QStringLiteral("%1 = ?").arg(key);
        values.push_back(m_original[size_t(k)]);
    }
    db::Statement st(*m_conn, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(m_table, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND "))));
    for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i]);
    st.exec();
}

void DataSet::post()
{
    if (m_pendingRow < 0 || !m_conn) return;
    const auto &current = m_rows[size_t(m_pendingRow)];
    std::vector<size_t> changed;
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (!(current[i] == m_original[i]) && !m_calculated.contains(m_fields[i], Qt::CaseInsensitive)) changed.push_back(i);
    if (!changed.empty()) {
        try {
            update(changed);  // one statement: the row is written whole or not at all
        } catch (const db::Error &e) {
            // Which of the edited fields the database refuses: each is tried alone and undone.
            QStringList refused;
            for (size_t i : changed) {
                db::Transaction probe(*m_conn);
                try {
                    update({i});
                } catch (const db::Error &) {
                    refused << QStringLiteral("«%1»").arg(captionOf(m_fields[i]));
                }
                probe.rollback();
            }
            const QString what = refused.size() == 1 ? QStringLiteral("Не удалось сохранить значение поля %1").arg(refused[0])
                               : refused.isEmpty() ? QStringLiteral("Не удалось сохранить изменения записи")
                                                   : QStringLiteral("Не удалось сохранить значения полей %1").arg(refused.join(QStringLiteral(", ")));
            throw db::Error(what, e.reason().isEmpty() ? e.message() : e.reason(), e.detail());
        }
    }
    m_pendingRow = -1;
    m_original.clear();
}

void DataSet::cancel()
{
    if (m_pendingRow < 0) return;
    const int src = m_pendingRow;
    m_rows[size_t(src)] = m_original;
    m_pendingRow = -1;
    m_original.clear();
    for (size_t i = 0; i < m_visible.size(); ++i)
        if (m_visible[i] == src) emit rowChanged(int(i));
}

void DataSet::insertRow(const std::vector<db::Binding> &values)
{
    if (!m_conn) throw db::Error(QStringLiteral("Набор данных закрыт"));
    post();
    QStringList names, marks;
    for (const auto &[name, value] : values) {
        names << name;
        marks << QStringLiteral("?");
    }
    db::Statement st(*m_conn, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_table, names.join(','), marks.join(',')));
    for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i].second);
    st.exec();
    refresh();
}

void DataSet::deleteRow(int row)
{
    if (!m_conn || row < 0 || row >= rowCount()) return;
    if (m_pendingRow == sourceRow(row)) cancel();
    post();
    const auto &r = m_rows[size_t(sourceRow(row))];
    QStringList where;
    std::vector<db::Value> values;
    for (const QString &key : m_keyFields) {
        where << QStringLiteral("%1 = ?").arg(key);
        values.push_back(r[size_t(fieldIndex(key))]);
    }
    db::Statement st(*m_conn, QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_table, where.join(QStringLiteral(" AND "))));
    for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i]);
    st.exec();
    refresh();
}

FieldFormat DataSet::format(const QString &field) const
{
    const auto it = m_formats.find(field.toUpper());
    return it == m_formats.end() ? FieldFormat{} : it->second;
}

void DataSet::setFormat(const QString &field, const FieldFormat &f) { m_formats[field.toUpper()] = f; }

}  // namespace kv
