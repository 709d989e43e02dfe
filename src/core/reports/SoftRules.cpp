// The soft rules' files and their code lists: read, checked and each SQL prepared against
// the program's schema.

#include "reports/SoftControl.h"

#include "platform/RuleFiles.h"
#include "reports/QueryCheck.h"
#include "reports/SqlText.h"

#include <QRegularExpression>

#include <map>
#include <optional>
#include <set>

namespace kv::reports {


namespace {

using Lists = std::map<QString, const CodeList *>;

// Every name (a list's, a rule's code) stands once in all the files: the second place of one
// is an error that names the first.
template <typename Entry, typename Name, typename Message>
void checkNamedOnce(const std::vector<Entry> &entries, Name name, Message twice)
{
    // The map keeps a pointer to the first entry of each name, because emplace never replaces an
    // existing one. The error therefore points at the repeated entry's file and line and names
    // where the first one stands.
    std::map<QString, const Entry *> seen;
    for (const Entry &e : entries) {
        const auto [it, added] = seen.emplace(name(e), &e);
        if (!added) throw RuleError(e.file, e.line, twice(e, *it->second));
    }
}

// When a name occurs twice, emplace keeps its first list. The map points into the given vector, so
// that vector must outlive it: codeLists() is static, and loadSoftRules keeps its vector alive for
// the whole parse.
Lists byName(const std::vector<CodeList> &lists)
{
    Lists out;
    for (const CodeList &l : lists) out.emplace(l.name, &l);
    return out;
}

// A line-driven state machine. "rule CODE" opens a rule. A keyword line starts its name, comment
// or sql field. An indented line continues the field that was last started. Each rule is checked
// and compiled when the next "rule" line comes or the text ends. The schema connection and the
// lists are held by reference and must outlive the parser.
class Parser {
public:
    Parser(const QString &file, int query, db::Connection &schema, const Lists &lists)
        : m_file(file), m_query(query), m_schema(schema), m_lists(lists)
    {
    }

    std::vector<SoftRule> parse(const QString &text)
    {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            // Dropping a trailing carriage return lets files with CRLF line ends read the same as
            // files with LF.
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            m_line = i + 1;
            // A line counts as a comment only when '#' stands in its first column. An indented "#"
            // line is treated as a continuation.
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            // Calling front() is safe here because the line holds at least one non-blank
            // character.
            if (line.front().isSpace())
                continueField(line.trimmed());
            else
                startField(line);
        }
        // This flushes the last open rule. A text with no "rule" line gives an empty vector.
        finishRule();
        return std::move(m_rules);
    }

private:
    enum class Field { None, Name, Comment, Sql };

    [[noreturn]] void fail(int line, const QString &message) const { throw RuleError(m_file, line, message); }
    [[noreturn]] void fail(const QString &message) const { fail(m_line, message); }

    void startField(const QString &line)
    {
        // The keyword runs up to the first whitespace and the rest is trimmed: "sql   SELECT 1"
        // gives the keyword "sql" and the rest "SELECT 1".
        const qsizetype blank = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString keyword = blank < 0 ? line : line.left(blank);
        const QString rest = blank < 0 ? QString() : line.mid(blank).trimmed();
        if (keyword == QLatin1String("rule")) {
            finishRule();
            // A code is one capital letter and two digits. "D07" passes, while "D7" and "d07"
            // fail.
            static const QRegularExpression codeRe(QStringLiteral("^[A-Z][0-9]{2}$"));
            if (!codeRe.match(rest).hasMatch()) fail(QStringLiteral("ожидается код правила вида D07"));
            m_rule = SoftRule{rest, {}, {}, {}, m_query, m_file, m_line};
            m_seen.clear();
            // With no field open, an indented line straight after "rule" is an error in
            // continueField.
            m_field = Field::None;
            return;
        }
        const std::map<QString, Field> fields = {
            {QStringLiteral("name"), Field::Name}, {QStringLiteral("comment"), Field::Comment}, {QStringLiteral("sql"), Field::Sql}};
        const auto it = fields.find(keyword);
        // An unknown keyword is reported before the check for an open rule, so such a line before
        // any "rule" gets the unknown-line message.
        if (it == fields.end()) fail(QStringLiteral("неизвестная строка: ожидается \"rule\", \"name\", \"comment\" или \"sql\""));
        if (!m_rule) fail(QStringLiteral("перед \"%1\" ожидается \"rule\"").arg(keyword));
        // Each of name, comment and sql may appear only once per rule, because m_seen is cleared
        // only when a new rule starts.
        if (!m_seen.insert(it->second).second) fail(QStringLiteral("\"%1\" указано дважды").arg(keyword));
        m_field = it->second;
        switch (m_field) {
        case Field::Name:
            m_rule->name = texts(rest);
            break;
        case Field::Comment:
            m_rule->comment = texts(rest);
            break;
        case Field::Sql:
            m_sqlLines.clear();
            // The SQL may begin on the keyword's own line or on the next indented line. m_sqlStart
            // keeps the keyword's line for messages about the query as a whole.
            m_sqlStart = m_line;
            if (!rest.isEmpty()) m_sqlLines.push_back({m_line, rest});
            break;
        case Field::None:
            break;
        }
    }

    void continueField(const QString &text)
    {
        switch (m_field) {
        case Field::Name:
            // Continuation texts are appended with no separator, so a name split over lines must
            // carry its own blanks inside the quotes.
            m_rule->name += texts(text);
            break;
        case Field::Comment:
            m_rule->comment += texts(text);
            break;
        case Field::Sql:
            // SQL continuation lines keep their file line numbers so that compile can report an
            // error on the line where it occurs.
            m_sqlLines.push_back({m_line, text});
            break;
        case Field::None:
            fail(QStringLiteral("строка с отступом продолжает \"name\", \"comment\" или \"sql\""));
        }
    }

    // Texts in double quotes, one after the other, joined: "a" "b" gives ab. A double quote
    // inside a text is written twice.
    QString texts(const QString &source) const
    {
        QString out;
        qsizetype i = 0;
        bool any = false;
        while (true) {
            while (i < source.size() && source[i].isSpace()) ++i;
            if (i == source.size()) break;
            if (source[i] != QLatin1Char('"')) fail(QStringLiteral("ожидается текст в двойных кавычках"));
            const std::optional<QString> text = quotedText(source, i);
            if (!text) fail(QStringLiteral("текст в кавычках не закрыт"));
            out += *text;
            any = true;
        }
        // A keyword with nothing after it, or with only blanks, fails here, so "name" and
        // "comment" always need at least one quoted text.
        if (!any) fail(QStringLiteral("ожидается текст в двойных кавычках"));
        return out;
    }

    void finishRule()
    {
        // Calling this with no rule open is a no-op, which covers the "rule" line of the first
        // rule.
        if (!m_rule) return;
        SoftRule rule = std::move(*m_rule);
        m_rule.reset();
        // These errors point at the rule's "rule" line, not at the line being read.
        if (!m_seen.count(Field::Name)) fail(rule.line, QStringLiteral("у правила %1 нет названия (name)").arg(rule.code));
        // A "sql" keyword with no text on its line and no continuation lines also counts as a
        // missing query.
        if (!m_seen.count(Field::Sql) || m_sqlLines.empty()) fail(rule.line, QStringLiteral("у правила %1 нет запроса (sql)").arg(rule.code));
        rule.sql = compile();
        m_rules.push_back(std::move(rule));
    }

    // The SQL lines joined by blanks, the code lists put in, prepared against the schema.
    QString compile() const
    {
        // "{name}" with the name captured. Any text between the braces is looked up, so an unknown
        // name fails with its line.
        static const QRegularExpression listRe(QStringLiteral("\\{([^}]*)\\}"));
        static const QRegularExpression parameterRe(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
        QString sql;
        std::vector<std::pair<qsizetype, int>> starts;  // offset in the SQL, line in the file
        bool usesId = false;
        for (const auto &[line, source] : m_sqlLines) {
            QString text = source;
            for (auto m = listRe.globalMatch(source); m.hasNext();) {
                const QRegularExpressionMatch list = m.next();
                const auto it = m_lists.find(list.captured(1));
                if (it == m_lists.end()) fail(line, QStringLiteral("неизвестный список кодов {%1}").arg(list.captured(1)));
                // replace changes every "{name}" of that line at once: with codes 3, 4 and 5,
                // "DIC_VAL IN ({L})" becomes "DIC_VAL IN (3,4,5)".
                text.replace(list.captured(0), sql::list(it->second->codes));
            }
            // Parameters are looked for after the lists are filled in and in the text as
            // withoutLiterals returns it. Any name other than p_id fails, because runSoftRule
            // binds only :p_id.
            for (auto m = parameterRe.globalMatch(withoutLiterals(text)); m.hasNext();) {
                const QString name = m.next().captured(1);
                if (name != QLatin1String("p_id")) fail(line, QStringLiteral("у параметра :%1 нет значения: правило принимает только :p_id").arg(name));
                usesId = true;
            }
            if (!sql.isEmpty()) sql += QLatin1Char(' ');
            starts.emplace_back(sql.size(), line);
            sql += text;
        }
        // Every rule must use :p_id at least once, so it reads only the organisation it is run
        // for.
        if (!usesId) fail(m_sqlStart, QStringLiteral("запрос не принимает организацию :p_id"));
        try {
            // Preparing against the schema database checks tables and columns without running the
            // query. The "adress" column is required because runSoftRule reads it from every row.
            const db::Statement st = m_schema.prepare(sql);
            if (st.columnIndex(QStringLiteral("adress")) < 0) fail(m_sqlStart, QStringLiteral("запрос не возвращает столбец \"adress\""));
        } catch (const db::Error &e) {
            fail(placeOfMessage(sql, starts, e.detail(), m_sqlStart), QStringLiteral("запрос не разбирается базой данных: %1").arg(e.detail()));
        }
        return sql;
    }

    QString m_file;
    int m_query;
    db::Connection &m_schema;
    const Lists &m_lists;
    int m_line = 0;
    std::vector<SoftRule> m_rules;
    // The rule being read. It is empty before the first "rule" line and between finishRule and the
    // next rule.
    std::optional<SoftRule> m_rule;
    std::set<Field> m_seen;
    Field m_field = Field::None;
    std::vector<std::pair<int, QString>> m_sqlLines;
    int m_sqlStart = 0;
};

}  // namespace

std::vector<CodeList> parseCodeLists(const QString &text, const QString &fileName)
{
    // "list NAME" starts a list, "codes ..." gives its codes, continued on indented lines.
    std::vector<CodeList> lists;
    std::optional<CodeList> list;
    QString codes;
    int codesLine = 0;
    const auto finish = [&] {
        if (!list) return;
        // codesLine 0 means no "codes" line has been read yet, since real line numbers start at 1.
        if (!codesLine) throw RuleError(fileName, list->line, QStringLiteral("у списка %1 нет кодов (codes)").arg(list->name));
        // The collected codes text is parsed as numbers, and any error is reported at the line of
        // the "codes" keyword.
        for (int64_t c : numberList(codes, fileName, codesLine)) list->codes.push_back(c);
        lists.push_back(std::move(*list));
        list.reset();
    };
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const int number = i + 1;
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.front().isSpace()) {
            // An indented line is accepted only after a list's "codes" line and is joined to that
            // text with a blank.
            if (!list || !codesLine) throw RuleError(fileName, number, QStringLiteral("строка с отступом продолжает \"codes\""));
            codes += QLatin1Char(' ') + line.trimmed();
            continue;
        }
        const qsizetype blank = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString keyword = blank < 0 ? line : line.left(blank);
        const QString rest = blank < 0 ? QString() : line.mid(blank).trimmed();
        if (keyword == QLatin1String("list")) {
            finish();
            // A list name is an identifier, the same form that compile looks up between braces.
            static const QRegularExpression nameRe(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
            if (!nameRe.match(rest).hasMatch()) throw RuleError(fileName, number, QStringLiteral("ожидается имя списка кодов"));
            list = CodeList{rest, {}, fileName, number};
            codes.clear();
            codesLine = 0;
        } else if (keyword == QLatin1String("codes")) {
            if (!list) throw RuleError(fileName, number, QStringLiteral("перед \"codes\" ожидается \"list\""));
            if (codesLine) throw RuleError(fileName, number, QStringLiteral("\"codes\" указано дважды"));
            codes = rest;
            codesLine = number;
        } else {
            throw RuleError(fileName, number, QStringLiteral("неизвестная строка: ожидается \"list\" или \"codes\""));
        }
    }
    // This flushes the last list of the text.
    finish();
    return lists;
}

std::vector<CodeList> loadCodeLists(const QString &dir)
{
    std::vector<CodeList> lists;
    for (const RuleFile &file : readRuleFiles(dir, {QStringLiteral("lists")}))
        for (CodeList &l : parseCodeLists(file.text, file.name)) lists.push_back(std::move(l));
    // List names must be unique across all the files of lists, not only within one file.
    checkNamedOnce(lists, [](const CodeList &l) { return l.name; }, [](const CodeList &l, const CodeList &first) {
        return QStringLiteral("список %1 определён дважды (впервые в файле %2, строка %3)").arg(l.name, first.file).arg(first.line);
    });
    return lists;
}

const std::vector<CodeList> &codeLists()
{
    // The built-in lists are read from the Qt resource directory once, at the first call.
    static const ReadOnce<std::vector<CodeList>> lists([] { return loadCodeLists(QStringLiteral(":/reports/softrules")); });
    return lists.get();
}

const CodeList *codeList(const QString &name)
{
    for (const CodeList &l : codeLists())
        if (l.name == name) return &l;
    return nullptr;
}

std::vector<SoftRule> parseSoftRules(const QString &text, const QString &fileName, int query)
{
    // This always uses the built-in code lists, whatever directory the text came from, and opens a
    // new schema database for each call.
    SchemaDatabase schema;
    const Lists lists = byName(codeLists());
    return Parser(fileName, query, schema.connection(), lists).parse(text);
}

std::vector<SoftRule> loadSoftRules(const QString &dir)
{
    // Unlike parseSoftRules, this takes the code lists from the same directory as the rules.
    const std::vector<CodeList> codes = loadCodeLists(dir);
    const Lists lists = byName(codes);
    SchemaDatabase schema;
    std::vector<SoftRule> rules;
    for (const RuleFile &file : readRuleFiles(dir, {QStringLiteral("query1"), QStringLiteral("query2")})) {
        // A file from any folder other than query1 counts as part of the second rule set.
        const int query = file.folder == QLatin1String("query1") ? 1 : 2;
        for (SoftRule &r : Parser(file.name, query, schema.connection(), lists).parse(file.text)) rules.push_back(std::move(r));
    }
    // Codes must be unique across both rule sets together.
    checkNamedOnce(rules, [](const SoftRule &r) { return r.code; }, [](const SoftRule &r, const SoftRule &first) {
        return QStringLiteral("правило %1 определено дважды (впервые в файле %2, строка %3)").arg(r.code, first.file).arg(first.line);
    });
    return rules;
}

const std::vector<SoftRule> &softRules()
{
    // Read from the Qt resources at the first call and kept for the rest of the program.
    static const ReadOnce<std::vector<SoftRule>> rules([] { return loadSoftRules(QStringLiteral(":/reports/softrules")); });
    return rules.get();
}

}  // namespace kv::reports
