#include "model/RecordImport.h"

#include "platform/Convert.h"
#include "platform/XmlReader.h"

#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>

namespace kv {

RecordColumns::RecordColumns(db::Connection &conn, const QString &table) : m_table(table)
{
    for (const auto &c : conn.columns(table)) {
        m_columns.insert(c.name.toLower(), c);
        if (c.primaryKey && !c.hasDefault) m_keyColumns.push_back(c.name);
    }
}

RecordColumns::RecordColumns(const RecordColumns &other)
    : m_table(other.m_table), m_columns(other.m_columns), m_keyColumns(other.m_keyColumns), m_windowsTexts(other.m_windowsTexts)
{
}

namespace {

// The very same characters: a copy of the name that the table's columns hold.
bool sameText(const QString &a, const QString &b) { return a.size() == b.size() && a.constData() == b.constData(); }

// A text of digits alone with at most one sign before them, no more digits than a double holds
// exactly: its value as the general reading gives it ("-0" included), without that reading.
std::optional<double> plainInteger(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (n > 0 && (text[0] == u'-' || text[0] == u'+')) negative = text[0] == u'-', i = 1;
    if (i == n || n - i > 15) return std::nullopt;
    long long v = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    return negative ? -double(v) : double(v);
}

// A text of digits with one decimal separator ("," or ".") among them, at most one sign
// before, no more digits than a double holds exactly: its value as the general reading gives
// it. The digits as one integer divided by the power of ten of the fraction's digits, both
// exact, is rounded once, as the general reading rounds.
std::optional<double> plainDecimal(QStringView text)
{
    static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (n > 0 && (text[0] == u'-' || text[0] == u'+')) negative = text[0] == u'-', i = 1;
    long long v = 0;
    int digits = 0;
    qsizetype separator = -1;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            if (++digits > 15) return std::nullopt;
            v = v * 10 + (c - u'0');
        } else if ((c == u',' || c == u'.') && separator < 0) {
            separator = i;
        } else {
            return std::nullopt;
        }
    }
    // Digits on both sides of the separator.
    if (separator < 0 || separator == 0 || text[separator - 1] < u'0' || text[separator - 1] > u'9' || separator == n - 1)
        return std::nullopt;
    const double value = double(v) / powers[n - 1 - separator];
    return negative ? -value : value;
}

}  // namespace

std::optional<double> numberValue(QStringView text)
{
    if (const auto v = plainInteger(text)) return v;
    if (const auto v = plainDecimal(text)) return v;
    text = text.trimmed();
    char buffer[64];
    if (text.isEmpty() || text.size() >= qsizetype(sizeof buffer)) return convert::parseNumber(text.toString());
    bool comma = false, point = false;
    qsizetype n = 0;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u',') comma = true, buffer[n++] = '.';
        else if (c == u'.') point = true, buffer[n++] = '.';
        else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'e' || c == u'E') buffer[n++] = char(c);
        else return std::nullopt;
    }
    if (comma && point) return std::nullopt;
    const char *begin = buffer;
    if (n > 0 && *begin == '+') {
        ++begin;
        if (begin < buffer + n && (*begin == '+' || *begin == '-')) return std::nullopt;
    }
    double v = 0;
    const auto [end, error] = std::from_chars(begin, buffer + n, v);
    if (error != std::errc() || end != buffer + n || !std::isfinite(v)) return std::nullopt;
    return v;
}

const db::Connection::ColumnInfo *RecordColumns::find(QStringView name) const
{
    // Records name their columns in the same order: the spelling after the one found last
    // is tried first.
    // Short names: compared in place, without a call.
    const auto spelt = [name](const QString &spelling) {
        if (spelling.size() != name.size()) return false;
        const char16_t *a = reinterpret_cast<const char16_t *>(spelling.constData());
        const char16_t *b = name.utf16();
        for (qsizetype i = 0; i < name.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    };
    if (m_nextSpelling < m_spellings.size() && spelt(m_spellings[m_nextSpelling].first))
        return m_spellings[m_nextSpelling++].second;
    for (size_t i = 0; i < m_spellings.size(); ++i)
        if (spelt(m_spellings[i].first)) {
            m_nextSpelling = i + 1;
            return m_spellings[i].second;
        }
    const auto it = m_columns.constFind(name.toString().toLower());
    const db::Connection::ColumnInfo *column = it == m_columns.constEnd() ? nullptr : &*it;
    if (m_spellings.size() < 256) {
        m_spellings.emplace_back(name.toString(), column);
        m_nextSpelling = m_spellings.size();
    }
    return column;
}

int RecordColumns::numberKind(const db::Connection::ColumnInfo &column) const
{
    // Asked in the same order of columns record after record, as find().
    if (m_nextKind < m_numberKinds.size() && m_numberKinds[m_nextKind].first == &column)
        return m_numberKinds[m_nextKind++].second;
    for (size_t i = 0; i < m_numberKinds.size(); ++i)
        if (m_numberKinds[i].first == &column) {
            m_nextKind = i + 1;
            return m_numberKinds[i].second;
        }
    // As the general conversion tells the types apart.
    const QString type = column.type.toUpper();
    int kind = 0;
    if (type.contains(QLatin1String("INT")))
        kind = 1;
    else if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("FLOA")) ||
             type.contains(QLatin1String("NUMERIC")))
        kind = 2;
    if (m_numberKinds.size() < 256) {
        m_numberKinds.emplace_back(&column, kind);
        m_nextKind = m_numberKinds.size();
    }
    return kind;
}

db::Value RecordColumns::convert(const db::Connection::ColumnInfo &column, QStringView text) const
{
    // Numbers, the bulk of the records, without the copies of the general conversion; a text
    // that is no number gets that conversion's message.
    const int kind = numberKind(column);
    if (kind == 1) {
        const auto v = numberValue(text);
        if (v && *v == std::floor(*v) && std::fabs(*v) <= 9.0e15) return db::Value(static_cast<long long>(*v));
    } else if (kind == 2) {
        if (const auto v = numberValue(text)) return db::Value(*v);
    }
    if (m_windowsTexts && column.type.contains(QLatin1String("DATE"))) {
        const QString t = text.trimmed().toString();
        for (const char *format : {"dd.MM.yyyy H:mm:ss", "dd.MM.yyyy HH:mm:ss"}) {
            const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
            if (dt.isValid()) return db::Value(convert::dateToDb(dt));
        }
        const QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
        if (d.isValid()) return db::Value(convert::dateToDb(d.startOfDay()));
    }
    if (column.maxLength > 0 && text.size() > column.maxLength) {
        // Characters as the database counts them: a pair of surrogates is one.
        const qsizetype length = text.toUcs4().size();
        if (length > column.maxLength)
            throw InputFileError(QStringLiteral("значение поля %1 длиннее допустимого (длина значения — %2, длина поля — %3)")
                                     .arg(column.name)
                                     .arg(length)
                                     .arg(column.maxLength));
    }
    return convert::toColumn(text.toString(), column.type, column.name);
}

QString RecordColumns::describe(const RecordValues &record, bool partly) const
{
    const auto given = [&](const char *column) { return record.get(QLatin1String(column)); };
    if (m_table.compare(QLatin1String("T_INSTITUTION"), Qt::CaseInsensitive) == 0) {
        if (const db::Value *id = given("ID")) return QStringLiteral("организация %1").arg(id->toString());
    } else if (m_table.compare(QLatin1String("T_DATA"), Qt::CaseInsensitive) == 0) {
        const db::Value *id = given("ID"), *section = given("ID_SECTION"), *row = given("ID_ROW");
        const db::Value *vo = given("ID_VO"), *dicVal = given("DIC_VAL");
        if (id && section && row)
            return dataRowText(id->toString(), section->toString(), row->toString(), vo ? vo->toString() : QStringLiteral("0"),
                               dicVal ? dicVal->toString() : QStringLiteral("0"));
        if (partly && id && section) return sectionText(id->toString(), section->toString());
        if (partly && id) return QStringLiteral("организация %1").arg(id->toString());
    }
    return {};
}

QString dataRowText(const QString &institution, const QString &section, const QString &row, const QString &vo,
                    const QString &dicVal)
{
    return QStringLiteral("строка %1 раздела %2 организации %3 (форма обучения %4, код %5)")
        .arg(row, section, institution, vo, dicVal);
}

QString sectionText(const QString &institution, const QString &section)
{
    return QStringLiteral("раздел %1 организации %2").arg(section, institution);
}

void RecordValues::set(const QString &column, db::Value value)
{
    // The table's own names first, then any other spelling of the same text.
    for (size_t i = 0; i < columns.size(); ++i)
        if (sameText(columns[i], column)) {
            values[i] = std::move(value);
            return;
        }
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
    // The name of a column found in the table is shared with the record's own: the same text.
    for (size_t i = 0; i < columns.size(); ++i)
        if (sameText(columns[i], column)) return &values[i];
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].compare(column, Qt::CaseInsensitive) == 0) return &values[i];
    return nullptr;
}

RecordValues readRecord(xml::Reader &reader, const RecordColumns &columns)
{
    RecordValues record;
    readRecord(reader, columns, record);
    return record;
}

void readRecord(xml::Reader &reader, const RecordColumns &columns, RecordValues &record)
{
    const qint64 line = reader.line();
    // The record's room is filled from its start: the names of the record before stay where
    // this one names the same columns in the same order, as records of a file do, and are
    // not copied again. What is left of them is dropped at the end, whatever ends the reading.
    size_t given = 0;  // the columns of this record: the first given ones
    const auto dropRest = qScopeGuard([&] {
        record.columns.resize(given);
        record.values.resize(given);
    });
    // The first value the record cannot take, told once the whole record is read: by then its
    // key says which record it is, wherever the key stands in it.
    qint64 problemLine = 0;
    QString problem;
    try {
        while (reader.nextChild()) {
            const auto *column = columns.find(reader.nameView());
            const QString name = column ? QString() : reader.name();
            const qint64 valueLine = reader.line();
            const QStringView text = reader.textView();
            if (text.isEmpty()) continue;
            if (!column) {
                if (problem.isEmpty()) {
                    problemLine = valueLine;
                    problem = QStringLiteral("поле \"%1\" отсутствует в таблице %2").arg(name, columns.table());
                }
                continue;
            }
            try {
                db::Value value = columns.convert(*column, text);
                // The record holds the names of the table's columns alone: the same column, the
                // very same name.
                const auto givenEnd = record.columns.begin() + qsizetype(given);
                const auto same =
                    std::find_if(record.columns.begin(), givenEnd, [&](const QString &c) { return sameText(c, column->name); });
                if (same != givenEnd) {
                    record.values[size_t(same - record.columns.begin())] = std::move(value);
                } else if (given < record.columns.size()) {
                    if (!sameText(record.columns[given], column->name)) record.columns[given] = column->name;
                    record.values[given++] = std::move(value);
                } else {
                    record.columns.push_back(column->name);
                    record.values.push_back(std::move(value));
                    ++given;
                }
            } catch (const InputFileError &e) {
                if (problem.isEmpty()) {
                    problemLine = valueLine;
                    problem = e.message();
                }
            }
        }
    } catch (const xml::LongRunError &e) {
        // The record cannot be read to its end: what of it was read names it.
        if (problem.isEmpty()) {
            problemLine = e.line();
            problem = e.reason();
        }
    }
    record.columns.resize(given);
    record.values.resize(given);
    // Which record it is, worked out only for a message.
    const auto fail = [&](qint64 at, const QString &what, bool partly = false) {
        const QString which = columns.describe(record, partly);
        reader.failAt(at, which.isEmpty() ? what : which + QStringLiteral(": ") + what);
    };
    // A value that breaks the key leaves the record named by what of the key it gave.
    if (!problem.isEmpty()) fail(problemLine, problem, true);
    // A key column without a default must be given: SQLite would number a missing
    // integer key itself and store the record under an identifier nobody gave.
    for (const auto &column : columns.keyColumns())
        if (!record.get(column)) fail(line, QStringLiteral("в записи нет ключевого поля %1").arg(column));
}

namespace {

class Importer {
public:
    Importer(db::Connection &conn, const QString &table) : m_conn(conn), m_columns(conn, table) {}

    int run(xml::Reader &reader)
    {
        if (!reader.nextChild()) reader.fail(QStringLiteral("нет корневого элемента"));
        int count = 0;
        RecordValues record;  // one for all records: its room is kept
        while (reader.nextChild()) {
            const qint64 line = reader.line();
            readRecord(reader, m_columns, record);
            Insert &insert = insertFor(record.columns);
            db::Statement &st = *insert.statement;
            // A statement keeps its values from one execution to the next: a value the record
            // before gave the same column is not bound again.
            insert.bound.resize(record.values.size());
            for (size_t i = 0; i < record.values.size(); ++i) {
                if (sameValue(insert.bound[i], record.values[i])) continue;
                insert.bound[i] = db::Value();  // unknown, should binding fail
                st.bind(int(i) + 1, record.values[i]);
                insert.bound[i] = record.values[i];
            }
            try {
                st.exec();
            } catch (const db::Error &e) {
                if (e.code() != SQLITE_CONSTRAINT) throw;
                refuse(reader, line, record, e, count);
            }
            ++count;
        }
        reader.finish();
        return count;
    }

private:
    // A record the table does not take. Its values were converted and measured before, so
    // what is left is a key that is there already; anything else is told with the database's
    // reason, and its own text only as the detail.
    [[noreturn]] void refuse(const xml::Reader &reader, qint64 line, const RecordValues &record, const db::Error &e, int stored)
    {
        const int code = sqlite3_extended_errcode(m_conn.handle());
        QString which = m_columns.describe(record);
        if (which.isEmpty()) which = QStringLiteral("запись");
        if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) {
            // The records of the file stored so far are all the table holds, unless it held some before.
            const bool fromFile =
                m_conn.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(m_columns.table())).toInt64() == stored;
            reader.failAt(line, which + (fromFile ? QStringLiteral(" повторяется в файле: запись с тем же ключом "
                                                                   "встречается в нём раньше")
                                                  : QStringLiteral(" повторяет ключ другой записи файла или таблицы %1")
                                                        .arg(m_columns.table())));
        }
        reader.failAt(line, QStringLiteral("%1 не принята базой данных: %2.\r\nСообщение базы данных: %3")
                                .arg(which, e.reason(), e.detail()));
    }

    // The statement inserting the columns, with the values bound to it last (null: none or
    // unknown).
    struct Insert {
        std::unique_ptr<db::Statement> statement;
        std::vector<db::Value> bound;
    };

    // The very same value: a number of the same kind and bits (0 and -0 apart), or the same text.
    static bool sameValue(const db::Value &bound, const db::Value &value)
    {
        if (bound.isNull()) return false;
        if (bound.isReal() || value.isReal())
            return bound.isReal() && value.isReal() &&
                   std::bit_cast<quint64>(bound.toDouble()) == std::bit_cast<quint64>(value.toDouble());
        return bound == value;
    }

    Insert &insertFor(const std::vector<QString> &columns)
    {
        if (m_last && sameColumns(columns, m_lastColumns)) return *m_last;
        m_lastColumns = columns;
        m_last = &statementFor(columns);
        return *m_last;
    }

    // The columns of a record are the table's own names: the same column, the same text.
    static bool sameColumns(const std::vector<QString> &a, const std::vector<QString> &b)
    {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameText(a[i], b[i]) && a[i] != b[i]) return false;
        return true;
    }

    Insert &statementFor(const std::vector<QString> &columns)
    {
        QString key;
        for (const auto &c : columns) key += c + QLatin1Char(',');
        auto it = m_inserts.find(key);
        if (it != m_inserts.end()) return it->second;
        const QString &table = m_columns.table();
        QString sql;
        if (columns.empty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        } else {
            QStringList names, marks;
            for (const auto &c : columns) {
                names << c;  // real column names of the table, never the file's text
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(','), marks.join(','));
        }
        return m_inserts.emplace(key, Insert{std::make_unique<db::Statement>(m_conn, sql), {}}).first->second;
    }

    db::Connection &m_conn;
    RecordColumns m_columns;
    std::map<QString, Insert> m_inserts;
    std::vector<QString> m_lastColumns;  // those of the statement used last
    Insert *m_last = nullptr;
};

}  // namespace

int importRecords(db::Connection &conn, const QString &table, QIODevice &xml, const QString &documentName)
{
    return importRecords(conn, table, xml.readAll(), documentName);
}

namespace {

// Stores the records of the document; a failed reading leaves no record behind. With bulk,
// the table's own indexes (not those of its keys) are built once after the rows, within the
// same transaction, and the pages are kept in a larger cache meanwhile.
int storeRecords(db::Connection &conn, const QString &table, xml::Reader &reader, bool bulk)
{
    db::Transaction transaction(conn);
    std::vector<QString> indexes;
    std::optional<db::PageCacheSize> cache;
    if (bulk) {
        for (const db::Row &r : conn.select(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='index' AND "
                                                           "tbl_name=:TABLE COLLATE NOCASE AND sql IS NOT NULL"),
                                            {{QStringLiteral(":TABLE"), table}})) {
            indexes.push_back(r[1].toString());
            conn.exec(QStringLiteral("DROP INDEX \"%1\"").arg(r[0].toString().replace(u'"', QStringLiteral("\"\""))));
        }
        cache.emplace(conn, 65536);
    }
    Importer importer(conn, table);
    const int count = importer.run(reader);
    for (const QString &index : indexes) conn.exec(index);
    transaction.commit();
    return count;
}

}  // namespace

int importRecords(db::Connection &conn, const QString &table, const QByteArray &xml, const QString &documentName)
{
    // Read by the same rules as the branch file, Windows-1251 included.
    return xml::readDocument(
        xml, [&](xml::Reader &reader) { return storeRecords(conn, table, reader, false); }, true, xml::Reader::DefaultMaxDepth,
        documentName);
}

int importArchiveRecords(db::Connection &conn, const QString &table, const QString &zipPath, const QString &password,
                         qint64 maxEntrySize, const std::function<QString(const QString &entryName)> &documentName)
{
    return readArchiveDocument(zipPath, password, maxEntrySize, documentName,
                               [&](xml::Reader &reader) { return storeRecords(conn, table, reader, true); });
}

}  // namespace kv
