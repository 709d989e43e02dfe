// The soft rules' files: read, checked and each SQL prepared against the program's schema.

#include "reports/SoftControl.h"

#include "platform/Errors.h"
#include "checks/RuleBook.h"
#include "reports/SqlText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <map>
#include <optional>
#include <set>
#include <variant>

namespace kv::reports {

using checks::RuleError;

namespace {

// The code lists a rule's SQL names in braces: "DIC_VAL IN ({top50Codes})".
const std::map<QString, const std::vector<long long> &(*)()> &codeLists()
{
    static const std::map<QString, const std::vector<long long> &(*)()> lists = {
        {QStringLiteral("distanceOnlyForbiddenCodes"), &distanceOnlyForbiddenCodes},
        {QStringLiteral("eventLevelCodes"), &eventLevelCodes},
        {QStringLiteral("top50Codes"), &top50Codes},
    };
    return lists;
}

// An empty database of the program's schema, in memory.
class Schema {
public:
    Schema()
    {
        QFile file(QStringLiteral(":/db/schema.sql"));
        if (!file.open(QIODevice::ReadOnly)) throw Failure(QStringLiteral("схема базы данных не встроена в программу"));
        m_db.openInMemory();
        m_db.execScript(QString::fromUtf8(file.readAll()));
    }
    db::Connection &connection() { return m_db; }

private:
    db::Connection m_db;
};

// The token an engine message names ("no such column: GR31", "near \"FORM\": syntax error").
std::optional<QString> namedToken(const QString &message)
{
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("^near \"(.+)\": ")),
        QRegularExpression(QStringLiteral("^no such (?:column|function|table): (.+)$")),
        QRegularExpression(QStringLiteral("^ambiguous column name: (.+)$")),
        QRegularExpression(QStringLiteral("^misuse of aggregate(?: function)? (\\w+)")),
        QRegularExpression(QStringLiteral("^wrong number of arguments to function (\\w+)")),
    };
    for (const QRegularExpression &re : patterns) {
        const QRegularExpressionMatch m = re.match(message);
        if (m.hasMatch()) return m.captured(1);
    }
    return std::nullopt;
}

class Parser {
public:
    Parser(const QString &file, int query, db::Connection &schema) : m_file(file), m_query(query), m_schema(schema) {}

    std::vector<SoftRule> parse(const QString &text)
    {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            m_line = i + 1;
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            if (line.front().isSpace())
                continueField(line.trimmed());
            else
                startField(line);
        }
        finishRule();
        return std::move(m_rules);
    }

private:
    enum class Field { None, Name, Comment, Sql };

    [[noreturn]] void fail(int line, const QString &message) const { throw RuleError(m_file, line, message); }
    [[noreturn]] void fail(const QString &message) const { fail(m_line, message); }

    void startField(const QString &line)
    {
        const qsizetype blank = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString keyword = blank < 0 ? line : line.left(blank);
        const QString rest = blank < 0 ? QString() : line.mid(blank).trimmed();
        if (keyword == QLatin1String("rule")) {
            finishRule();
            static const QRegularExpression codeRe(QStringLiteral("^[A-Z][0-9]{2}$"));
            if (!codeRe.match(rest).hasMatch()) fail(QStringLiteral("ожидается код правила вида D07"));
            m_rule = SoftRule{rest, {}, {}, {}, m_query, m_file, m_line};
            m_seen.clear();
            m_field = Field::None;
            return;
        }
        const std::map<QString, Field> fields = {
            {QStringLiteral("name"), Field::Name}, {QStringLiteral("comment"), Field::Comment}, {QStringLiteral("sql"), Field::Sql}};
        const auto it = fields.find(keyword);
        if (it == fields.end()) fail(QStringLiteral("неизвестная строка: ожидается \"rule\", \"name\", \"comment\" или \"sql\""));
        if (!m_rule) fail(QStringLiteral("перед \"%1\" ожидается \"rule\"").arg(keyword));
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
            m_rule->name += texts(text);
            break;
        case Field::Comment:
            m_rule->comment += texts(text);
            break;
        case Field::Sql:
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
            const std::optional<QString> text = checks::quotedText(source, i);
            if (!text) fail(QStringLiteral("текст в кавычках не закрыт"));
            out += *text;
            any = true;
        }
        if (!any) fail(QStringLiteral("ожидается текст в двойных кавычках"));
        return out;
    }

    void finishRule()
    {
        if (!m_rule) return;
        SoftRule rule = std::move(*m_rule);
        m_rule.reset();
        if (!m_seen.count(Field::Name)) fail(rule.line, QStringLiteral("у правила %1 нет названия (name)").arg(rule.code));
        if (!m_seen.count(Field::Sql) || m_sqlLines.empty()) fail(rule.line, QStringLiteral("у правила %1 нет запроса (sql)").arg(rule.code));
        rule.sql = compile();
        m_rules.push_back(std::move(rule));
    }

    // The SQL lines joined by blanks, the code lists put in, prepared against the schema.
    QString compile() const
    {
        static const QRegularExpression listRe(QStringLiteral("\\{([^}]*)\\}"));
        static const QRegularExpression parameterRe(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
        QString sql;
        std::vector<std::pair<qsizetype, int>> starts;  // offset in the SQL, line in the file
        bool usesId = false;
        for (const auto &[line, source] : m_sqlLines) {
            QString text = source;
            for (auto m = listRe.globalMatch(source); m.hasNext();) {
                const QRegularExpressionMatch list = m.next();
                const auto it = codeLists().find(list.captured(1));
                if (it == codeLists().end()) fail(line, QStringLiteral("неизвестный список кодов {%1}").arg(list.captured(1)));
                text.replace(list.captured(0), sql::list(it->second()));
            }
            for (auto m = parameterRe.globalMatch(withoutLiterals(text)); m.hasNext();) {
                const QString name = m.next().captured(1);
                if (name != QLatin1String("p_id")) fail(line, QStringLiteral("у параметра :%1 нет значения: правило принимает только :p_id").arg(name));
                usesId = true;
            }
            if (!sql.isEmpty()) sql += QLatin1Char(' ');
            starts.emplace_back(sql.size(), line);
            sql += text;
        }
        if (!usesId) fail(m_sqlStart, QStringLiteral("запрос не принимает организацию :p_id"));
        try {
            const db::Statement st = m_schema.prepare(sql);
            if (st.columnIndex(QStringLiteral("adress")) < 0) fail(m_sqlStart, QStringLiteral("запрос не возвращает столбец \"adress\""));
        } catch (const db::Error &e) {
            int line = m_sqlStart;
            if (const auto token = namedToken(e.detail())) {
                const qsizetype at = withoutLiterals(sql).indexOf(*token, 0, Qt::CaseInsensitive);
                for (const auto &[offset, l] : starts)
                    if (at >= offset) line = l;
            }
            fail(line, QStringLiteral("запрос не разбирается базой данных: %1").arg(e.detail()));
        }
        return sql;
    }

    // The text with the contents of its SQL string literals blanked, of the same length.
    static QString withoutLiterals(QString text)
    {
        bool inside = false;
        for (QChar &c : text) {
            if (c == QLatin1Char('\'')) inside = !inside;
            else if (inside) c = QLatin1Char(' ');
        }
        return text;
    }

    QString m_file;
    int m_query;
    db::Connection &m_schema;
    int m_line = 0;
    std::vector<SoftRule> m_rules;
    std::optional<SoftRule> m_rule;
    std::set<Field> m_seen;
    Field m_field = Field::None;
    std::vector<std::pair<int, QString>> m_sqlLines;
    int m_sqlStart = 0;
};

}  // namespace

std::vector<SoftRule> parseSoftRules(const QString &text, const QString &fileName, int query)
{
    Schema schema;
    return Parser(fileName, query, schema.connection()).parse(text);
}

std::vector<SoftRule> loadSoftRules(const QString &dir)
{
    Schema schema;
    std::vector<SoftRule> rules;
    std::map<QString, const SoftRule *> byCode;
    for (int query = 1; query <= 2; ++query) {
        const QString folder = QStringLiteral("query%1").arg(query);
        const QDir d(dir + QLatin1Char('/') + folder);
        if (!d.exists()) continue;
        for (const QString &f : d.entryList({QStringLiteral("*.rules")}, QDir::Files, QDir::Name)) {
            QFile file(d.filePath(f));
            const QString shown = folder + QLatin1Char('/') + f;
            if (!file.open(QIODevice::ReadOnly)) throw RuleError(shown, 0, QStringLiteral("файл не читается"));
            for (SoftRule &r : Parser(shown, query, schema.connection()).parse(QString::fromUtf8(file.readAll())))
                rules.push_back(std::move(r));
        }
    }
    for (const SoftRule &r : rules) {
        const auto [it, added] = byCode.emplace(r.code, &r);
        if (!added)
            throw RuleError(r.file, r.line, QStringLiteral("правило %1 определено дважды (впервые в файле %2, строка %3)").arg(r.code, it->second->file).arg(it->second->line));
    }
    return rules;
}

const std::vector<SoftRule> &softRules()
{
    // Read once, a failure included (see RuleBook::builtIn).
    static const std::variant<std::vector<SoftRule>, std::exception_ptr> rules =
        []() -> std::variant<std::vector<SoftRule>, std::exception_ptr> {
        try {
            return loadSoftRules(QStringLiteral(":/reports/softrules"));
        } catch (...) {
            return std::current_exception();
        }
    }();
    if (const auto *failure = std::get_if<std::exception_ptr>(&rules)) std::rethrow_exception(*failure);
    return std::get<std::vector<SoftRule>>(rules);
}

}  // namespace kv::reports
