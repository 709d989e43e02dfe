/*
 * Reads the self-evaluation indicators from the rule files, builds one SQL query from them, and
 * turns that query's rows into a report dataset. One Reader is fed every file in turn. For each
 * file, read sorts the lines into directives, indented lines that continue "query", and table
 * rows, and gathers sums, columns and regions into the shared SelfEvaluationIndicators. build must
 * run after the last file: it puts the sums and columns into the query's {slots} and prepares the
 * result against the schema. selfEvaluationIndicators keeps the loaded result in a function-local
 * static, and selfEvaluationData runs the query for one institution and appends the region's
 * ZP_REGION amount to every row.
 */
#include "reports/SelfEvaluation.h"

#include "platform/RuleFiles.h"
#include "output/NumberText.h"
#include "reports/QueryCheck.h"
#include "reports/SqlText.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>
#include <set>

namespace kv::reports {


namespace {

// A place in the files, for messages.
struct Place {
    QString file;
    int line = 0;
};

// The reader of the indicators' files: directives ("query", "sums", "columns", "regions"),
// indented lines continuing "query", and table rows under a header.
class Reader {
public:
    // The indicators are filled in place. The query and the entries carry over from file to file,
    // so a second "query" or a repeated name is caught even when it sits in another file.
    explicit Reader(SelfEvaluationIndicators &out) : m_out(out) {}

    void read(const QString &text, const QString &file)
    {
        // Table and header state start over in each file, so a table never runs on into the next
        // file; the query lines and entries gathered so far are kept.
        m_file = file;
        m_table = Table::None;
        m_header = false;
        m_lastSum.clear();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            // Files with CRLF line ends leave a '\r' after the split; it is cut off here.
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            m_line = i + 1;
            const QString t = line.trimmed();
            if (t.isEmpty() || t.startsWith(QLatin1Char('#'))) continue;
            // A table row or a directive ends a "query" that is still being read, and finishQuery
            // parses its collected lines before the new line is handled.
            if (t.startsWith(QLatin1Char('|'))) {
                finishQuery();
                tableRow(t);
            } else if (line.front().isSpace()) {
                if (!m_query) fail(QStringLiteral("строка с отступом продолжает \"query\""));
                m_query->push_back({m_line, t});
            } else {
                finishQuery();
                directive(t);
            }
        }
        // A "query" that ends the file is parsed now, while m_file still names this file for its
        // messages.
        finishQuery();
    }

    // The query with the sums and the columns put in, prepared against the schema.
    void build()
    {
        if (m_queryLines.empty()) throw RuleError(QStringLiteral("selfevaluation"), 0, QStringLiteral("нет запроса (query)"));
        static const QRegularExpression slotRe(QStringLiteral("\\{([^}]*)\\}"));
        QString sql;
        // Each piece of the final SQL records its start offset and its place; placeOfMessage takes
        // these with the database's message, and the index it returns picks the file and line to
        // report.
        std::vector<std::pair<qsizetype, int>> starts;  // offset in the query, index of the place
        std::vector<Place> places;
        const auto add = [&](const QString &text, const Place &place) {
            starts.emplace_back(sql.size(), int(places.size()));
            places.push_back(place);
            sql += text;
        };
        // Each entry becomes "expression AS name". With zero set, "0" stands in for the
        // expression, so {zeros} gives the same names as {sums}: sums A and B become "0 AS A, 0 AS
        // B".
        const auto addAll = [&](const std::vector<SelfEvaluationEntry> &entries, const QString &separator, bool zero) {
            for (size_t i = 0; i < entries.size(); ++i) {
                if (i) sql += separator;
                const SelfEvaluationEntry &e = entries[i];
                add((zero ? QStringLiteral("0") : e.sql) + QStringLiteral(" AS ") + e.name, {e.file, e.line});
            }
        };
        // The quoted texts of "query" are joined by line breaks, and each one is split at its
        // {slots}.
        for (size_t i = 0; i < m_queryLines.size(); ++i) {
            if (i) sql += QLatin1Char('\n');
            const auto &[place, text] = m_queryLines[i];
            qsizetype from = 0;
            for (auto m = slotRe.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch slot = m.next();
                // The text before a slot keeps the place of the query line it came from.
                add(text.mid(from, slot.capturedStart() - from), place);
                from = slot.capturedEnd();
                const QString name = slot.captured(1);
                if (name == QLatin1String("columns"))
                    addAll(m_out.columns, QStringLiteral(",\n  "), false);
                else if (name == QLatin1String("sums"))
                    addAll(m_out.sums, QStringLiteral(", "), false);
                else if (name == QLatin1String("zeros"))
                    addAll(m_out.sums, QStringLiteral(", "), true);
                else
                    throw RuleError(place.file, place.line, QStringLiteral("неизвестная вставка {%1}: ожидается {columns}, {sums} или {zeros}").arg(name));
            }
            // The rest after the last slot, which is the whole text when the line has no slot.
            add(text.mid(from), place);
        }
        // The query is only prepared, not run: this checks that the database parses it against the
        // schema.
        SchemaDatabase schema;
        try {
            schema.connection().prepare(sql);
        } catch (const db::Error &e) {
            const int at = placeOfMessage(sql, starts, e.detail(), 0);
            throw RuleError(places[size_t(at)].file, places[size_t(at)].line, QStringLiteral("запрос не разбирается базой данных: %1").arg(e.detail()));
        }
        // The SQL is stored only once it has prepared without an error.
        m_out.sql = sql;
    }

private:
    enum class Table { None, Sums, Columns, Regions };

    [[noreturn]] void fail(const QString &message) const { throw RuleError(m_file, m_line, message); }

    void directive(const QString &line)
    {
        // The keyword runs up to the first whitespace, and the trimmed rest is its argument.
        const qsizetype blank = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString keyword = blank < 0 ? line : line.left(blank);
        const QString rest = blank < 0 ? QString() : line.mid(blank).trimmed();
        const std::map<QString, Table> tables = {
            {QStringLiteral("sums"), Table::Sums}, {QStringLiteral("columns"), Table::Columns}, {QStringLiteral("regions"), Table::Regions}};
        if (keyword == QLatin1String("query")) {
            // m_queryLines persists across files, so this also catches a "query" in a second file.
            if (!m_queryLines.empty() || m_query) fail(QStringLiteral("\"query\" указано дважды"));
            m_table = Table::None;
            m_query.emplace();
            // Text on the "query" line itself is the first part; indented lines add more parts.
            m_query->push_back({m_line, rest});
            return;
        }
        const auto it = tables.find(keyword);
        if (it == tables.end()) fail(QStringLiteral("неизвестная строка: ожидается \"query\", \"sums\", \"columns\" или \"regions\""));
        if (!rest.isEmpty()) fail(QStringLiteral("после \"%1\" ничего не пишется").arg(keyword));
        m_table = it->second;
        // A new table expects its header again, and a clear m_lastSum keeps a sum from continuing
        // across tables.
        m_header = false;
        m_lastSum.clear();
    }

    // The texts of "query": "line" / "line" / ..., joined by line breaks.
    void finishQuery()
    {
        if (!m_query) return;
        // m_line is set to each part's own line while it is parsed, so fail points at that line;
        // it is restored at the end.
        const std::vector<std::pair<int, QString>> parts = std::move(*m_query);
        m_query.reset();
        const int current = m_line;
        // slash is true while a quoted text is expected. Parts alternate text, slash, text: `"a" /
        // "b"` gives two query lines. An empty query or a trailing slash leaves slash true and
        // fails after the loop.
        bool slash = true;
        for (const auto &[line, source] : parts) {
            m_line = line;
            qsizetype i = 0;
            while (i < source.size()) {
                if (source[i].isSpace()) {
                    ++i;
                } else if (source[i] == QLatin1Char('/') && !slash) {
                    slash = true;
                    ++i;
                } else if (source[i] == QLatin1Char('"') && slash) {
                    const std::optional<QString> text = quotedText(source, i);
                    if (!text) fail(QStringLiteral("текст в кавычках не закрыт"));
                    m_queryLines.push_back({Place{m_file, line}, *text});
                    slash = false;
                } else {
                    fail(QStringLiteral("ожидается query \"строка\" / \"строка\" ..."));
                }
            }
        }
        if (slash) fail(QStringLiteral("ожидается query \"строка\" / \"строка\" ..."));
        m_line = current;
    }

    void tableRow(const QString &row)
    {
        // The first row after a directive must match the header exactly; every later row must have
        // as many cells as the header.
        const QStringList cells = tableCells(row, m_file, m_line);
        static const std::map<Table, QStringList> headers = {
            {Table::Sums, {QStringLiteral("Sum"), QStringLiteral("Rows"), QStringLiteral("Where"), QStringLiteral("Value")}},
            {Table::Columns, {QStringLiteral("Column"), QStringLiteral("Value")}},
            {Table::Regions, {QStringLiteral("TER"), QStringLiteral("ZP_REGION")}},
        };
        if (m_table == Table::None) fail(QStringLiteral("перед таблицей ожидается \"sums\", \"columns\" или \"regions\""));
        const QStringList &header = headers.at(m_table);
        if (!m_header) {
            if (cells != header) fail(QStringLiteral("ожидается заголовок | %1 |").arg(header.join(QStringLiteral(" | "))));
            m_header = true;
            return;
        }
        if (cells.size() != header.size()) fail(QStringLiteral("ячеек %1, а в заголовке %2").arg(cells.size()).arg(header.size()));
        static const QRegularExpression nameRe(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        switch (m_table) {
        case Table::Sums: {
            if (!nameRe.match(cells[0]).hasMatch()) fail(QStringLiteral("ожидается имя суммы, а не \"%1\"").arg(cells[0]));
            if (cells[3].isEmpty()) fail(QStringLiteral("ожидается суммируемое значение (Value)"));
            // The Rows condition is joined with the optional Where by sql::both, and sql::sumWhen
            // makes the term that adds Value where they hold.
            QString where = rows(cells[1]);
            if (!cells[2].isEmpty()) where = sql::both(where, cells[2]);
            const QString term = sql::sumWhen(where, cells[3]);
            // Rows with the same name in a row add their terms with " + ". A name that comes back
            // after another sum fails below.
            if (cells[0] == m_lastSum) {
                m_out.sums.back().sql += QStringLiteral(" + ") + term;
                return;
            }
            for (const SelfEvaluationEntry &s : m_out.sums)
                if (s.name == cells[0]) fail(QStringLiteral("сумма %1 уже задана (файл %2, строка %3); слагаемые одной суммы идут подряд").arg(s.name, s.file).arg(s.line));
            // Sums have no amount; only regions use that field.
            m_out.sums.push_back({cells[0], term, 0, m_file, m_line});
            m_lastSum = cells[0];
            return;
        }
        case Table::Columns: {
            if (!nameRe.match(cells[0]).hasMatch()) fail(QStringLiteral("ожидается имя столбца, а не \"%1\"").arg(cells[0]));
            if (cells[1].isEmpty()) fail(QStringLiteral("ожидается значение столбца (Value)"));
            for (const SelfEvaluationEntry &c : m_out.columns)
                if (c.name == cells[0]) fail(QStringLiteral("столбец %1 уже задан (файл %2, строка %3)").arg(c.name, c.file).arg(c.line));
            // Column values are stored with R(...) and Q(...) already expanded.
            m_out.columns.push_back({cells[0], ratios(cells[1]), 0, m_file, m_line});
            return;
        }
        case Table::Regions: {
            bool ok = false;
            // Region codes are compared as integers and stored as QString::number, so "07" and "7"
            // are the same region.
            const int ter = cells[0].toInt(&ok);
            if (!ok) fail(QStringLiteral("ожидается код региона, а не \"%1\"").arg(cells[0]));
            const double amount = cells[1].toDouble(&ok);
            if (!ok) fail(QStringLiteral("ожидается сумма, а не \"%1\"").arg(cells[1]));
            for (const SelfEvaluationEntry &r : m_out.regions)
                if (r.name.toInt() == ter) fail(QStringLiteral("регион %1 уже задан (файл %2, строка %3)").arg(r.name, r.file).arg(r.line));
            m_out.regions.push_back({QString::number(ter), QString(), amount, m_file, m_line});
            return;
        }
        case Table::None:
            break;
        }
    }

    // "5: 3, 4", "8, 13: 8", "22: 6 or 23: 3": the rows of those sections.
    QString rows(const QString &cell) const
    {
        // Each " or " part must have exactly one colon, sections before it and rows after it. "22:
        // 6 or 23: 3" gives two section-and-row conditions joined by OR inside parentheses; a
        // single part is used without the extra parentheses.
        QStringList alternatives;
        for (const QString &part : cell.split(QStringLiteral(" or "))) {
            const QStringList halves = part.split(QLatin1Char(':'));
            if (halves.size() != 2) fail(QStringLiteral("ожидается \"разделы: строки\", а не \"%1\"").arg(part.trimmed()));
            alternatives << QStringLiteral("(ID_SECTION IN (") + sql::list(numberList(halves[0], m_file, m_line)) +
                                QStringLiteral(") AND ID_ROW IN (") + sql::list(numberList(halves[1], m_file, m_line)) +
                                QStringLiteral("))");
        }
        return alternatives.size() == 1 ? alternatives[0] : QStringLiteral("(") + alternatives.join(QStringLiteral(" OR ")) + QStringLiteral(")");
    }

    // R(a, b) and Q(a, b) put in: a / b * 100 and a / b, rounded to 2 decimals, 0 when b is 0.
    static QString ratios(QString value)
    {
        // Arguments may hold no parentheses or commas. The loop replaces the first match until
        // none is left. R(x, y) becomes (CASE WHEN (y) = 0 THEN 0 ELSE ROUND((x) * 1.0 / (y) *
        // 100, 2) END), where the 1.0 keeps integer operands from dividing as integers.
        static const QRegularExpression ratioRe(QStringLiteral("\\b([RQ])\\(([^(),]+),([^(),]+)\\)"));
        for (;;) {
            const QRegularExpressionMatch m = ratioRe.match(value);
            if (!m.hasMatch()) return value;
            const QString a = m.captured(2).trimmed(), b = m.captured(3).trimmed();
            const QString percent = m.captured(1) == QLatin1String("R") ? QStringLiteral(" * 100") : QString();
            value.replace(m.capturedStart(), m.capturedLength(),
                          QStringLiteral("(CASE WHEN (") + b + QStringLiteral(") = 0 THEN 0 ELSE ROUND((") + a + QStringLiteral(") * 1.0 / (") + b +
                              QStringLiteral(")") + percent + QStringLiteral(", 2) END)"));
        }
    }

    SelfEvaluationIndicators &m_out;
    QString m_file;
    int m_line = 0;
    Table m_table = Table::None;
    bool m_header = false;
    QString m_lastSum;
    std::optional<std::vector<std::pair<int, QString>>> m_query;  // the lines of "query" being read
    std::vector<std::pair<Place, QString>> m_queryLines;
};

}  // namespace

SelfEvaluationIndicators loadSelfEvaluation(const QString &dir)
{
    SelfEvaluationIndicators indicators;
    Reader reader(indicators);
    // Every file goes through the same reader, in the order readRuleFiles gives, and only then is
    // the query built.
    for (const RuleFile &file : readRuleFiles(dir, {QStringLiteral("selfevaluation")})) reader.read(file.text, file.name);
    reader.build();
    return indicators;
}

const SelfEvaluationIndicators &selfEvaluationIndicators()
{
    // The function-local static is set up on the first call, from the files under the Qt resource
    // path ":/reports".
    static const ReadOnce<SelfEvaluationIndicators> indicators([] { return loadSelfEvaluation(QStringLiteral(":/reports")); });
    return indicators.get();
}

const QString &selfEvaluationSql() { return selfEvaluationIndicators().sql; }

std::vector<db::Row> selfEvaluationRows(db::Connection &conn, long long institutionId)
{
    // The query's :p_id parameter takes the institution's id.
    return conn.select(selfEvaluationSql(), {{QStringLiteral(":p_id"), institutionId}});
}

// A TER that is not a number, or a region missing from the table, gives 0.
double regionAmount(const QString &ter)
{
    bool ok = false;
    const int code = ter.trimmed().toInt(&ok);
    if (!ok) return 0;
    for (const SelfEvaluationEntry &r : selfEvaluationIndicators().regions)
        if (r.name.toInt() == code) return r.amount;
    return 0;
}

ReportData selfEvaluationData(db::Connection &conn, long long institutionId)
{
    const auto rows = selfEvaluationRows(conn, institutionId);
    ReportData data;
    data.name = SelfEvaluationDataset;
    const QString ter =
        conn.scalar(QStringLiteral("SELECT TER FROM T_INSTITUTION WHERE ID = :ID"), {{QStringLiteral(":ID"), institutionId}}).toString();
    const QString zp = output::numberText(regionAmount(ter));
    // Without rows, the field names come from the prepared statement, so an institution with no
    // data still has the fields the template names.
    if (!rows.empty()) data.fields = rows.front().names();
    else {
        // The columns of the query without a row.
        db::Statement st = conn.prepare(selfEvaluationSql());
        for (int i = 0; i < st.columnCount(); ++i) data.fields << st.columnName(i);
    }
    // ZP_REGION is the last field, matching the amount appended last to each row.
    data.fields << QStringLiteral("ZP_REGION");
    for (const db::Row &r : rows) {
        QStringList values;
        for (int i = 0; i < r.size(); ++i) {
            const db::Value &v = r[i];
            // Numbers are formatted by numberText; any other value is kept as its text.
            values << (v.isReal() || v.isInteger() ? output::numberText(v.toDouble()) : v.toString());
        }
        values << zp;
        data.rows.push_back(values);
    }
    return data;
}

}  // namespace kv::reports
