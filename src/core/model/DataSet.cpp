/*
 * Keeps a query's rows in memory, a list of visible row indexes built by the filter, and at most
 * one pending edited row with a snapshot of its values as read. Rows are read through the
 * connection's cached statement into takeRows, which drops any pending edit and tells the views
 * with reset. Editing another row, inserting and deleting post the pending row first; post picks
 * the changed columns and write runs an UPDATE checked against the snapshot, asking the resolver
 * when another connection changed the same cells. Post errors become messages naming the row, the
 * refused fields or the database's state.
 */
#include "model/DataSet.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

#include <sqlite3.h>

namespace kv {

namespace {

// Values as they were read and as another connection left them: numbers compare as numbers.
bool sameValue(const db::Value &a, const db::Value &b)
{
    // Null equals only null: 0 and NULL differ.
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    // Integer 5 and real 5.0 count as the same, so a number stored back in another storage class
    // is no conflict.
    if ((a.isInteger() || a.isReal()) && (b.isInteger() || b.isReal())) return a.toDouble() == b.toDouble();
    return a == b;
}

// For conflict messages: null is shown as the word for empty, other values in guillemets.
QString shown(const db::Value &v) { return v.isNull() ? QStringLiteral("пусто") : QStringLiteral("«%1»").arg(v.toString()); }

}  // namespace

DataSet::DataSet(QString table, QStringList keyFields, QObject *parent)
    : QObject(parent), m_table(std::move(table)), m_keyFields(std::move(keyFields))
{
}

void DataSet::open(db::Connection &conn, const QString &sql, const std::vector<db::Binding> &params)
{
    // The connection is held by pointer only, so it has to stay alive while the dataset is open.
    m_conn = &conn;
    m_sql = sql;
    m_params = params;
    refresh();
}

void DataSet::refresh()
{
    // A closed dataset keeps nothing to read from and stays as it is.
    if (!m_conn) return;
    std::vector<QString> fields;
    std::vector<std::vector<db::Value>> rows;
    {
        // Kept by the connection: a page bound again reads its rows without preparing anew.
        // It is let go before the views hear of the new rows: what they do then (another
        // dataset read with the same statement, the connection closed) cannot touch it.
        db::Statement &st = m_conn->cached(m_sql);
        const db::ResetOnExit done(st);
        // Parameters are bound by name on every read, so one cached statement serves each refresh.
        for (const auto &[name, value] : m_params) st.bind(name, value);
        // The field list is taken from the statement on each read, so it follows the query's
        // columns.
        for (int i = 0; i < st.columnCount(); ++i) fields.push_back(st.columnName(i));
        while (st.next()) {
            std::vector<db::Value> row;
            row.reserve(fields.size());
            for (int i = 0; i < int(fields.size()); ++i) row.push_back(st.value(i));
            rows.push_back(std::move(row));
        }
    }
    takeRows(std::move(fields), std::move(rows));
}

void DataSet::openSame(const DataSet &source)
{
    // The source's rows are copied, not read again; afterwards each dataset edits its own copy.
    m_conn = source.m_conn;
    m_sql = source.m_sql;
    m_params = source.m_params;
    takeRows(source.m_fields, source.m_rows);
}

void DataSet::takeRows(std::vector<QString> fields, std::vector<std::vector<db::Value>> rows)
{
    m_fields = std::move(fields);
    m_rows = std::move(rows);
    // A pending edit is dropped here without being written.
    m_pendingRow = -1;
    m_original.clear();
    m_postFailed = false;
    rebuildVisible();
    emit reset();
}

void DataSet::close()
{
    // Fields and the filter are kept; only the connection, rows, visible list and pending state
    // go.
    m_conn = nullptr;
    m_rows.clear();
    m_visible.clear();
    m_pendingRow = -1;
    m_postFailed = false;
    emit reset();
}

int DataSet::fieldIndex(const QString &name) const
{
    // Linear and case-insensitive: of two names differing only in case the first wins.
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

db::Value DataSet::value(int row, int field) const
{
    // row counts visible rows; anything out of range gives a default-constructed value.
    if (row < 0 || row >= rowCount() || field < 0 || field >= fieldCount()) return {};
    return m_rows[size_t(sourceRow(row))][size_t(field)];
}

db::Value DataSet::sourceValue(int sourceRow, int field) const
{
    // Indexes the rows directly, not through the visible list, so it works while that list is
    // being rebuilt.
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
    // The filter gets source row indexes and runs while m_visible is half built, so it has to read
    // through sourceValue, not value.
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!m_filter || m_filter(*this, i)) m_visible.push_back(i);
}

int DataSet::pendingRow() const
{
    // Maps the pending source row to its visible index: -1 when none is pending or the filter
    // hides it.
    for (size_t i = 0; i < m_visible.size(); ++i)
        if (m_visible[i] == m_pendingRow) return int(i);
    return -1;
}

void DataSet::setValue(int row, int field, const db::Value &v)
{
    if (row < 0 || row >= rowCount() || field < 0 || field >= fieldCount())
        throw db::Error(QStringLiteral("Нет такой записи или поля"));
    if (m_pendingRow >= 0 && m_pendingRow != sourceRow(row)) {
        // Keeping another connection's values reads the rows again, with that connection's
        // inserts and deletes: the row is then found again by its key.
        std::vector<std::pair<int, db::Value>> key;
        // E.g. with key ID_ROW, the target's ID_ROW value is saved; after the post the visible row
        // with that value is looked for, the first match winning.
        for (const QString &name : m_keyFields)
            if (const int k = fieldIndex(name); k >= 0) key.emplace_back(k, m_rows[size_t(sourceRow(row))][size_t(k)]);
        post();
        // With no key field in the query the row index is used as it stands after the post.
        if (!key.empty()) {
            const auto matches = [&](int r) {
                if (r < 0 || r >= rowCount()) return false;
                const auto &values = m_rows[size_t(sourceRow(r))];
                return std::all_of(key.begin(), key.end(), [&](const auto &k) { return values[size_t(k.first)] == k.second; });
            };
            // The same index is tried first, so a post that read nothing again costs no search.
            if (!matches(row)) {
                row = -1;
                for (int r = 0; r < rowCount() && row < 0; ++r)
                    if (matches(r)) row = r;
            }
        }
        // The row may be gone after a re-read, and the field is checked again in case the query
        // now has fewer columns.
        if (row < 0 || row >= rowCount() || field >= fieldCount())
            throw db::Error(QStringLiteral("Нет такой записи или поля"));
    }
    const int src = sourceRow(row);
    // Only the first edit of a row takes the snapshot; later edits keep it, so post and
    // isCellModified compare with what was read.
    if (m_pendingRow < 0) {
        m_pendingRow = src;
        m_original = m_rows[size_t(src)];
        m_postFailed = false;
    }
    m_rows[size_t(src)][size_t(field)] = v;
    emit rowChanged(row);
}

void DataSet::setFieldCaptions(std::map<QString, QString> captions)
{
    m_captions.clear();
    // Keys are upper-cased so lookups ignore case; of two names differing only in case the later
    // in map order wins.
    for (auto &[field, caption] : captions) m_captions[field.toUpper()] = caption;
}

QString DataSet::captionOf(const QString &field) const
{
    const auto it = m_captions.find(field.toUpper());
    if (it != m_captions.end()) return it->second;
    // The value columns of the report are the form's numbered columns.
    static const QRegularExpression valueColumn(QStringLiteral("^GR(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    // E.g. an uncaptioned field "GR12" is named "графа 12"; other uncaptioned fields keep their
    // name.
    const auto m = valueColumn.match(field);
    return m.hasMatch() ? QStringLiteral("графа %1").arg(m.captured(1)) : field;
}

// A row as messages name it, a feminine noun first: "строка 2 (09.02.07 …)", "запись «…»".
QString DataSet::rowCaption(int src) const
{
    const auto &r = m_rows[size_t(src)];
    // A row is named by ID_ROW when present, else by NAME, else by its key values.
    const int number = fieldIndex(QStringLiteral("ID_ROW"));
    if (number >= 0) {
        QString text = QStringLiteral("строка %1").arg(r[size_t(number)].toString());
        const int dic = fieldIndex(QStringLiteral("DIC_VAL"));
        // DIC_VAL 0 means no dictionary entry; otherwise the last non-empty calculated field
        // replaces its raw value in the parentheses.
        if (dic >= 0 && r[size_t(dic)].toInt64() != 0) {
            QString entry = r[size_t(dic)].toString();
            for (const QString &lookup : m_calculated) {
                const int k = fieldIndex(lookup);
                if (k >= 0 && !r[size_t(k)].toString().isEmpty()) entry = r[size_t(k)].toString();
            }
            text += QStringLiteral(" (%1)").arg(entry);
        }
        return text;
    }
    const int name = fieldIndex(QStringLiteral("NAME"));
    if (name >= 0) return QStringLiteral("запись «%1»").arg(r[size_t(name)].toString());
    QStringList keys;
    // E.g. keys ID and PART give "запись ID = 7, PART = 2".
    for (const QString &key : m_keyFields) keys << QStringLiteral("%1 = %2").arg(key, r[size_t(fieldIndex(key))].toString());
    return QStringLiteral("запись %1").arg(keys.join(QStringLiteral(", ")));
}

bool DataSet::isCellModified(int row, int field) const
{
    if (m_pendingRow < 0 || row < 0 || row >= rowCount() || field < 0 || field >= fieldCount()) return false;
    const int src = sourceRow(row);
    // Only the pending row can have modified cells.
    return src == m_pendingRow && !(m_rows[size_t(src)][size_t(field)] == m_original[size_t(field)]);
}

int DataSet::update(const std::vector<size_t> &columns, bool checked)
{
    // Needs a pending row and its snapshot.
    const auto &current = m_rows[size_t(m_pendingRow)];
    QStringList sets;
    std::vector<db::Value> values;
    for (size_t i : columns) {
        // Names go into the SQL text; values are bound in order: the new values, the original key
        // values, then, when checked, the original values of the columns.
        sets << QStringLiteral("%1 = ?").arg(m_fields[i]);
        values.push_back(current[i]);
    }
    QStringList where;
    for (const QString &key : m_keyFields) {
        const int k = fieldIndex(key);
        if (k < 0) throw db::Error(QStringLiteral("Нет ключевого поля %1").arg(key));
        where << QStringLiteral("%1 = ?").arg(key);
        // The key is matched on its values as read, so an edited key cell still finds the stored
        // row.
        values.push_back(m_original[size_t(k)]);
    }
    if (checked)
        for (size_t i : columns) {
            where << QStringLiteral("%1 IS ?").arg(m_fields[i]);
            values.push_back(m_original[i]);
        }
    // E.g. "UPDATE T SET A = ?, B = ? WHERE ID = ? AND A IS ? AND B IS ?".
    db::Statement st(*m_conn, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(m_table, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND "))));
    for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i]);
    // The count of rows changed: 0 means the key or a checked cell no longer matched.
    return st.exec();
}

QString PostConflict::question() const
{
    return QStringLiteral("Другая копия программы изменила значения, которые вы исправили, после того как они были "
                          "прочитаны:\r\n%1\r\n\r\nЗаписать ваши значения?\r\n"
                          "«Да» — записать ваши значения вместо значений другой копии;\r\n"
                          "«Нет» — оставить значения другой копии в этих ячейках (остальные ваши исправления будут "
                          "записаны, данные на странице прочитаны заново).")
        .arg(cells.join(QStringLiteral("\r\n")));
}

void DataSet::write(const std::vector<size_t> &edited, const ConflictResolver &resolve)
{
    // One statement: the row is written whole or not at all, and only while every edited cell
    // still holds what was read.
    std::vector<size_t> changed = edited;
    bool keepTheirs = false;  // after "Нет": the other copy's cells stay, the page is read again
    const auto done = [&] {
        if (keepTheirs) refresh();
    };
    // At most three rounds; each either writes, narrows the columns to those left untouched, or
    // asks the resolver.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // An empty column set means nothing is left to write, which also ends the loop as done.
        if (changed.empty() || update(changed, true) > 0) return done();
        // Nothing written: the row is gone, or another connection changed one of the cells.
        QStringList columns, where;
        std::vector<db::Value> keys;
        for (size_t i : changed) columns << m_fields[i];
        for (const QString &key : m_keyFields) {
            where << QStringLiteral("%1 = ?").arg(key);
            keys.push_back(m_original[size_t(fieldIndex(key))]);
        }
        // The same columns in the same order, so st.value(k) pairs with changed[k].
        db::Statement st(*m_conn, QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns.join(QStringLiteral(", ")), m_table, where.join(QStringLiteral(" AND "))));
        for (size_t i = 0; i < keys.size(); ++i) st.bind(int(i) + 1, keys[i]);
        // No row by the original key: it was deleted. The caption is taken before refresh replaces
        // the rows and clears the pending row.
        if (!st.next()) {
            const QString row = rowCaption(m_pendingRow);
            refresh();
            throw db::Error(QStringLiteral("Изменения не сохранены: %1 удалена другой копией программы или другим "
                                           "действием. Данные на странице прочитаны заново.")
                                .arg(row));
        }
        QStringList cells;
        std::vector<size_t> untouched;  // cells the other copy left as they were read
        const auto &current = m_rows[size_t(m_pendingRow)];
        for (size_t k = 0; k < changed.size(); ++k) {
            const size_t i = changed[k];
            const db::Value theirs = st.value(int(k));
            // The stored value is still what was read: no conflict, the cell stays to be written.
            if (sameValue(theirs, m_original[i])) {
                untouched.push_back(i);
                continue;
            }
            // E.g. read «4», the other copy wrote «5» and the user typed «5»: the cell is dropped
            // from the write.
            if (sameValue(theirs, current[i])) continue;  // both typed the same value: nothing to write
            cells << QStringLiteral("%1, %2: было %3, теперь %4, ваше значение %5")
                         .arg(rowCaption(m_pendingRow), captionOf(m_fields[i]), shown(m_original[i]), shown(theirs), shown(current[i]));
        }
        // The read is finished before the next UPDATE runs on the same connection.
        st.reset();
        if (cells.isEmpty()) {
            // No conflict left: write what the other copy did not touch.
            changed = std::move(untouched);
            continue;
        }
        // Without a resolver the answer counts as "Нет".
        const bool overwrite = resolve && resolve(PostConflict{cells});
        if (overwrite) {
            // The unchecked UPDATE writes every changed cell; 0 rows means the row was deleted
            // after the SELECT, and the next round's SELECT reports it.
            if (update(changed, false) > 0) return done();
            continue;  // deleted meanwhile: reported above
        }
        // The row is read again at the end, so the other copy's values replace the conflicting
        // edits in memory.
        keepTheirs = true;
        changed = std::move(untouched);
        // A refused checked write here goes on to the next round.
        if (changed.empty() || update(changed, true) > 0) return done();
    }
    // Reached after three rounds that each found the row changed again.
    throw db::Error(QStringLiteral("Изменения не сохранены: другая копия программы всё время изменяет эту запись. "
                                   "Повторите сохранение."));
}

void DataSet::post(const ConflictResolver &resolve, const std::function<void()> &alongside)
{
    if (m_pendingRow < 0 || !m_conn) return;
    const auto &current = m_rows[size_t(m_pendingRow)];
    std::vector<size_t> changed;
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (!(current[i] == m_original[i]) && !m_calculated.contains(m_fields[i], Qt::CaseInsensitive)) changed.push_back(i);
    if (!changed.empty()) {
        try {
            // The row stays pending until its transaction is committed: a commit the database
            // refuses leaves the edit to be written later, as a refused write does.
            std::optional<db::Transaction> tx;
            // A transaction is opened only to share it with alongside; otherwise each UPDATE
            // stands alone.
            if (alongside) tx.emplace(*m_conn);
            write(changed, resolve);
            // A cleared pending row means write read the rows again, and alongside is then not
            // run.
            if (m_pendingRow >= 0 && alongside) alongside();
            if (tx) tx->commit();
            // The rows read again already cleared the pending state.
            if (m_pendingRow < 0) return;  // the rows were read again
        } catch (const db::Error &e) {
            // A cleared pending row means write read the rows again after a deletion, and its
            // error already names the row.
            if (m_pendingRow < 0) throw;  // the row is gone: already said so
            m_postFailed = true;
            if (const int shownRow = pendingRow(); shownRow >= 0) emit rowChanged(shownRow);
            // Code 0 marks a message from this dataset, such as the three-rounds one; it goes on
            // unchanged.
            if (e.code() == 0) throw;  // the program's own words
            QString reason = e.reason().isEmpty() ? e.message() : e.reason();
            // The reason follows the heading, so its first letter is lowered.
            if (!reason.isEmpty()) reason[0] = reason[0].toLower();
            // The database cannot be written now: the edit stays as it is, to be written later.
            if (e.fromEnvironment())
                throw db::Error(QStringLiteral("Не удалось сохранить изменения"), reason, e.detail(), e.code(),
                                QStringLiteral("Несохранённые изменения остаются в окне, пока программа открыта."));
            // Nor can it be written later without repairing the file or its access: no field is to blame.
            switch (e.code()) {
            // These codes concern the file or its access, not any value, so no field is tried
            // alone.
            case SQLITE_READONLY:
            case SQLITE_CORRUPT:
            case SQLITE_NOTADB:
            case SQLITE_CANTOPEN:
            case SQLITE_PERM:
            case SQLITE_AUTH: throw db::Error(QStringLiteral("Не удалось сохранить изменения"), reason, e.detail(), e.code());
            default: break;
            }
            // Which of the edited fields the database refuses: each is tried alone and undone.
            QStringList refused;
            // Each changed field is written alone in a transaction rolled back afterwards; one
            // whose UPDATE throws is refused. E.g. A and B changed and only B refused gives "Не
            // удалось сохранить значение поля «B»".
            for (size_t i : changed) {
                db::Transaction probe(*m_conn);
                try {
                    update({i}, false);
                } catch (const db::Error &) {
                    refused << QStringLiteral("«%1»").arg(captionOf(m_fields[i]));
                }
                probe.rollback();
            }
            // No field refused alone: the row is refused as a whole.
            const QString what = refused.size() == 1 ? QStringLiteral("Не удалось сохранить значение поля %1").arg(refused[0])
                               : refused.isEmpty() ? QStringLiteral("Не удалось сохранить изменения записи")
                                                   : QStringLiteral("Не удалось сохранить значения полей %1").arg(refused.join(QStringLiteral(", ")));
            throw db::Error(what, e.reason().isEmpty() ? e.message() : e.reason(), e.detail(), e.code());
        }
    }
    // Reached on success or with nothing changed: the row is no longer pending.
    m_pendingRow = -1;
    m_original.clear();
    m_postFailed = false;
}

void DataSet::cancel()
{
    if (m_pendingRow < 0) return;
    const int src = m_pendingRow;
    // The snapshot is put back; rowChanged goes out only if the row is visible.
    m_rows[size_t(src)] = m_original;
    m_pendingRow = -1;
    m_original.clear();
    m_postFailed = false;
    for (size_t i = 0; i < m_visible.size(); ++i)
        if (m_visible[i] == src) emit rowChanged(int(i));
}

void DataSet::insertRow(const std::vector<db::Binding> &values)
{
    // A closed dataset throws here, while deleteRow just returns.
    if (!m_conn) throw db::Error(QStringLiteral("Набор данных закрыт"));
    // A post that throws stops the insert before any SQL runs.
    post();
    QStringList names, marks;
    for (const auto &[name, value] : values) {
        names << name;
        marks << QStringLiteral("?");
    }
    db::Statement st(*m_conn, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_table, names.join(','), marks.join(',')));
    for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i].second);
    st.exec();
    // The new row appears wherever the query places it.
    refresh();
}

void DataSet::deleteRow(int row)
{
    if (!m_conn || row < 0 || row >= rowCount()) return;
    // Edits of the row being deleted are dropped, not posted.
    if (m_pendingRow == sourceRow(row)) cancel();
    // The row is named by its key: posting another row may read the rows again.
    const auto &r = m_rows[size_t(sourceRow(row))];
    const QString caption = rowCaption(sourceRow(row));
    QStringList where;
    std::vector<db::Value> values;
    for (const QString &key : m_keyFields) {
        where << QStringLiteral("%1 = ?").arg(key);
        values.push_back(r[size_t(fieldIndex(key))]);
    }
    post();
    db::Statement st(*m_conn, QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_table, where.join(QStringLiteral(" AND "))));
    for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i]);
    // Zero rows deleted means the row was already gone; the rows are read again before the error
    // so the view matches.
    const int deleted = st.exec();
    refresh();
    if (deleted == 0)
        throw db::Error(QStringLiteral("%1 уже удалена другой копией программы или другим действием. Данные на "
                                       "странице прочитаны заново.")
                            .arg(caption.left(1).toUpper() + caption.mid(1)));
}

FieldFormat DataSet::format(const QString &field) const
{
    // Formats are kept by upper-case name, so lookups ignore case; an unknown field gets empty
    // formats.
    const auto it = m_formats.find(field.toUpper());
    return it == m_formats.end() ? FieldFormat{} : it->second;
}

void DataSet::setFormat(const QString &field, const FieldFormat &f) { m_formats[field.toUpper()] = f; }

}  // namespace kv
