/*
 * Compiles a narrow kind of SQL, a SELECT of sums over T_DATA rows with a WHERE on key columns and
 * cells, into a node tree and answers it from a snapshot's rows in memory, copying SQLite's Null
 * handling and its integer or real result types. compile() tokenizes the text, parses the result
 * columns and the condition, and requires an ID conjunct. It also notes which sections alone can
 * matter and reorders the conjuncts. answer() binds the parameters, picks the section lists to
 * walk from SectionRows, and adds up each Sum per passing row. It returns false whenever its
 * result could differ from the database's.
 */
#include "checks/RowQuery.h"

#include "model/Report.h"

#include <algorithm>
#include <cmath>

namespace kv::checks {

namespace {

// The key columns of T_DATA that a Key node reads; its value is kept in Node::i.
enum class Key { Id, Form, Vo, Section, Row, Dic };

// A value as SQLite holds it during the query: Null, an integer or a real number.
struct Val {
    // The Int/Real split decides the result type: a sum of integers only comes back as an integer,
    // any real term makes it real.
    enum Type : uint8_t { Null, Int, Real } type = Null;
    double v = 0;  // integers stay exact: they are whole numbers of moderate size
};

struct Token {
    enum Type { Word, Number, Param, Punct, End } type = End;
    QString text;
};

// Stops at the first character it does not accept and leaves `ok` false: a quote, a decimal such
// as "1.5", a word glued to digits such as "3a", an unclosed '[' or a lone ':'. The End token is
// always appended, so the parser can look at the current token without a bounds check.
std::vector<Token> tokenize(const QString &sql, bool &ok)
{
    std::vector<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = sql.indexOf(QLatin1Char(']'), i);
            if (end < 0) break;
            // A bracketed name becomes a plain word: "[GR5]" gives GR5.
            tokens.push_back({Token::Word, sql.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c.isDigit()) {
            qsizetype j = i;
            while (j < n && sql[j].isDigit()) ++j;
            if (j < n && (sql[j] == QLatin1Char('.') || isWordChar(sql[j]))) break;  // only whole numbers
            tokens.push_back({Token::Number, sql.mid(i, j - i)});
            i = j;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype j = i;
            while (j < n && (isWordChar(sql[j]) || sql[j] == QLatin1Char('.'))) ++j;
            tokens.push_back({Token::Word, sql.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char(':')) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(sql[j])) ++j;
            if (j == i + 1) break;
            tokens.push_back({Token::Param, sql.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char('<') || c == QLatin1Char('>')) {
            // Only "<=", ">=" and "<>" join into two-character tokens; a character such as '!'
            // ends tokenizing.
            const bool two = i + 1 < n && (sql[i + 1] == QLatin1Char('=') || (c == QLatin1Char('<') && sql[i + 1] == QLatin1Char('>')));
            tokens.push_back({Token::Punct, sql.mid(i, two ? 2 : 1)});
            i += two ? 2 : 1;
        } else if (QStringLiteral("=(),;+-").contains(c)) {
            tokens.push_back({Token::Punct, QString(c)});
            ++i;
        } else {
            break;
        }
    }
    // The text is accepted only when every character was consumed.
    ok = i == n;
    tokens.push_back({Token::End, QString()});
    return tokens;
}

}  // namespace

struct RowQuery::Node {
    enum class Op { Int, Key, Cell, Param, Add, Sub, Case, Sum, Eq, Ne, Lt, Le, Gt, Ge, In, And, Or } op = Op::Int;
    int64_t i = 0;  // Int: value; Key: Key; Cell: column; Param: index; Sum: index of its accumulator
    std::vector<std::unique_ptr<Node>> args;
};

namespace {

using Node = RowQuery::Node;
using Op = Node::Op;
using NodeP = std::unique_ptr<Node>;

NodeP make(Op op, int64_t i = 0)
{
    auto n = std::make_unique<Node>();
    n->op = op;
    n->i = i;
    return n;
}

NodeP make(Op op, NodeP a, NodeP b)
{
    NodeP n = make(op);
    n->args.push_back(std::move(a));
    n->args.push_back(std::move(b));
    return n;
}

// Recursive descent over the tokens. Each rule returns nullptr on failure and does not restore the
// position, except in relation(). `params` holds the distinct parameter names in order of first
// use, and a Param node holds its index there. `sums` numbers the Sum nodes, giving each its
// accumulator index.
class Parser {
public:
    Parser(std::vector<Token> tokens) : m_t(std::move(tokens)) {}

    QStringList params;
    int sums = 0;

    // Words match case-insensitively, punctuation exactly; either is consumed only on a match.
    bool word(const char *w)
    {
        if (m_t[m_p].type == Token::Word && m_t[m_p].text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool punct(const char *p)
    {
        if (m_t[m_p].type == Token::Punct && m_t[m_p].text == QLatin1String(p)) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool atEnd()
    {
        // An optional trailing ';' is allowed before the end.
        punct(";");
        return m_t[m_p].type == Token::End;
    }
    const Token &take() { return m_t[m_p++]; }

    // A result column: sums and whole numbers joined by + and -.
    NodeP aggregate()
    {
        NodeP left = aggregateTerm();
        while (left) {
            // Op::Int serves here only as "no operator follows".
            const Op op = punct("+") ? Op::Add : punct("-") ? Op::Sub : Op::Int;
            if (op == Op::Int) break;
            NodeP right = aggregateTerm();
            if (!right) return nullptr;
            left = make(op, std::move(left), std::move(right));
        }
        return left;
    }

    // A value of one row.
    NodeP expression()
    {
        NodeP left = term();
        while (left) {
            const Op op = punct("+") ? Op::Add : punct("-") ? Op::Sub : Op::Int;
            if (op == Op::Int) break;
            NodeP right = term();
            if (!right) return nullptr;
            left = make(op, std::move(left), std::move(right));
        }
        return left;
    }

    NodeP condition()
    {
        NodeP left = conjunction();
        while (left && word("OR")) {
            NodeP right = conjunction();
            if (!right) return nullptr;
            left = make(Op::Or, std::move(left), std::move(right));
        }
        return left;
    }

private:
    // Outside Sum only whole numbers are allowed in a result column: "Sum(GR3) + 1" parses, "GR3 +
    // 1" does not.
    NodeP aggregateTerm()
    {
        if (m_t[m_p].type == Token::Number) return make(Op::Int, take().text.toLongLong());
        if (!word("Sum") || !punct("(")) return nullptr;
        NodeP arg = expression();
        if (!arg || !punct(")")) return nullptr;
        NodeP n = make(Op::Sum, sums++);
        n->args.push_back(std::move(arg));
        return n;
    }

    // The table prefix is stripped and names are upper-cased. Any GR column that
    // report::isValueColumn rejects, and every other name, fails the parse. CASE needs its ELSE.
    NodeP term()
    {
        const Token &t = m_t[m_p];
        if (t.type == Token::Number) return make(Op::Int, take().text.toLongLong());
        if (t.type == Token::Param) {
            const QString name = take().text;
            // A repeated parameter reuses its index: ":ID" twice gives one binding.
            qsizetype index = params.indexOf(name);
            if (index < 0) {
                index = params.size();
                params << name;
            }
            return make(Op::Param, index);
        }
        if (punct("(")) {
            NodeP e = expression();
            return e && punct(")") ? std::move(e) : nullptr;
        }
        if (word("CASE")) {
            if (!word("WHEN")) return nullptr;
            NodeP when = condition();
            if (!when || !word("THEN")) return nullptr;
            NodeP then = expression();
            if (!then || !word("ELSE")) return nullptr;
            NodeP otherwise = expression();
            if (!otherwise || !word("END")) return nullptr;
            NodeP n = make(Op::Case);
            n->args.push_back(std::move(when));
            n->args.push_back(std::move(then));
            n->args.push_back(std::move(otherwise));
            return n;
        }
        if (t.type != Token::Word) return nullptr;
        QString name = take().text.toUpper();
        if (name.startsWith(QLatin1String("T_DATA."))) name = name.mid(7);
        static const std::pair<const char *, Key> keys[] = {{"ID", Key::Id},          {"ID_FORM", Key::Form}, {"ID_VO", Key::Vo},
                                                            {"ID_SECTION", Key::Section}, {"ID_ROW", Key::Row},   {"DIC_VAL", Key::Dic}};
        for (const auto &[keyName, key] : keys)
            if (name == QLatin1String(keyName)) return make(Op::Key, int64_t(key));
        if (name.startsWith(QLatin1String("GR"))) {
            bool ok = false;
            const int column = name.mid(2).toInt(&ok);
            if (ok && report::isValueColumn(column)) return make(Op::Cell, column);
        }
        return nullptr;
    }

    NodeP conjunction()
    {
        NodeP left = relation();
        while (left && word("AND")) {
            NodeP right = relation();
            if (!right) return nullptr;
            left = make(Op::And, std::move(left), std::move(right));
        }
        return left;
    }

    // "(" may open a bracketed condition, as in "(A = 1 OR B = 2)", or the left operand of a
    // comparison, as in "(GR3 + GR4) > 0". When the bracketed condition is followed by punctuation
    // other than ')' or ';', or by IN, the parser goes back and reads an expression.
    NodeP relation()
    {
        // A bracket opens either a condition or the left operand of a comparison.
        if (m_t[m_p].type == Token::Punct && m_t[m_p].text == QLatin1String("(")) {
            const size_t start = m_p++;
            if (NodeP inner = condition(); inner && punct(")")) {
                const Token &next = m_t[m_p];
                const bool compared = next.type == Token::Punct && next.text != QLatin1String(")") && next.text != QLatin1String(";");
                if (!compared && !(next.type == Token::Word && next.text.compare(QLatin1String("IN"), Qt::CaseInsensitive) == 0))
                    return inner;
            }
            // Rewinds to the bracket; names added to `params` meanwhile stay, and a later use
            // finds the same index.
            m_p = start;
        }
        NodeP left = expression();
        if (!left) return nullptr;
        if (word("IN")) {
            if (!punct("(")) return nullptr;
            NodeP n = make(Op::In);
            n->args.push_back(std::move(left));
            do {
                NodeP item = expression();
                if (!item) return nullptr;
                n->args.push_back(std::move(item));
            } while (punct(","));
            return punct(")") ? std::move(n) : nullptr;
        }
        static const std::pair<const char *, Op> rels[] = {{"=", Op::Eq},  {"<>", Op::Ne}, {"<=", Op::Le},
                                                           {">=", Op::Ge}, {"<", Op::Lt},  {">", Op::Gt}};
        for (const auto &[text, op] : rels)
            if (punct(text)) {
                NodeP right = expression();
                return right ? make(op, std::move(left), std::move(right)) : nullptr;
            }
        return nullptr;
    }

    std::vector<Token> m_t;
    size_t m_p = 0;
};

// The value that a conjunct ID = :param or ID = number of the condition fixes the
// organisation to; nullptr when there is none.
const Node *organisation(const Node &n)
{
    if (n.op == Op::And) {
        const Node *left = organisation(*n.args[0]);
        return left ? left : organisation(*n.args[1]);
    }
    if (n.op != Op::Eq) return nullptr;
    const auto isId = [](const Node &x) { return x.op == Op::Key && x.i == int64_t(Key::Id); };
    const auto isConstant = [](const Node &x) { return x.op == Op::Param || x.op == Op::Int; };
    if (isId(*n.args[0]) && isConstant(*n.args[1])) return n.args[1].get();
    if (isId(*n.args[1]) && isConstant(*n.args[0])) return n.args[0].get();
    return nullptr;
}

// Multiples of 1/1024 below 2^24 (whole numbers, halves, quarters ...) lose nothing when
// added, in any order, while there are fewer than 2^19 of them: every partial sum is a multiple
// of 1/1024 below 2^43, which a double holds exactly. A sum of them is the database's sum.
constexpr double ExactLimit = 16777216.0;
constexpr double ExactUnit = 1024.0;
constexpr size_t ExactRows = size_t(1) << 19;

// `exact` is cleared once a cell read is not a multiple of 1/1024 below 2^24, and answer() then
// gives up.
struct Context {
    const DataRow *row = nullptr;
    long long org = 0;
    int form = 0;
    const std::vector<int64_t> *params = nullptr;
    bool exact = true;
};

Val intVal(double v) { return {Val::Int, v}; }

Val value(const Node &n, Context &c);

// SQLite's three-valued truth: 1, 0 or -1 for Null.
int truth(const Node &n, Context &c)
{
    switch (n.op) {
    case Op::And: {
        const int a = truth(*n.args[0], c);
        if (a == 0) return 0;
        const int b = truth(*n.args[1], c);
        return b == 0 ? 0 : (a < 0 || b < 0) ? -1 : 1;
    }
    case Op::Or: {
        const int a = truth(*n.args[0], c);
        if (a == 1) return 1;
        const int b = truth(*n.args[1], c);
        return b == 1 ? 1 : (a < 0 || b < 0) ? -1 : 0;
    }
    case Op::In: {
        const Val x = value(*n.args[0], c);
        // A Null operand makes IN Null. With no match, a Null among the items also gives Null, as
        // in SQL: 5 IN (1, Null) is Null, 1 IN (1, Null) is 1.
        if (x.type == Val::Null) return -1;
        bool null = false;
        for (size_t i = 1; i < n.args.size(); ++i) {
            const Val y = value(*n.args[i], c);
            if (y.type == Val::Null)
                null = true;
            else if (x.v == y.v)
                return 1;
        }
        return null ? -1 : 0;
    }
    default: {
        // Integers and reals compare by numeric value, as SQLite compares a number with a number.
        const Val a = value(*n.args[0], c), b = value(*n.args[1], c);
        if (a.type == Val::Null || b.type == Val::Null) return -1;
        switch (n.op) {
        case Op::Eq: return a.v == b.v;
        case Op::Ne: return a.v != b.v;
        case Op::Lt: return a.v < b.v;
        case Op::Le: return a.v <= b.v;
        case Op::Gt: return a.v > b.v;
        case Op::Ge: return a.v >= b.v;
        default: return -1;
        }
    }
    }
}

Val value(const Node &n, Context &c)
{
    switch (n.op) {
    case Op::Int: return intVal(double(n.i));
    case Op::Param: return intVal(double((*c.params)[size_t(n.i)]));
    case Op::Key:
        switch (Key(n.i)) {
        case Key::Id: return intVal(double(c.org));
        case Key::Form: return intVal(c.form);
        case Key::Vo: return intVal(c.row->vo);
        case Key::Section: return intVal(c.row->section);
        case Key::Row: return intVal(c.row->row);
        case Key::Dic: return intVal(double(c.row->dic));
        }
        return {};
    case Op::Cell: {
        // A Null cell stays Null, so a Sum skips it and a comparison with it is Null.
        if (c.row->isNull(int(n.i))) return {};
        const double v = c.row->value(int(n.i));
        // 0.1 fails the test (0.1 × 1024 is not whole), and so does 2^24. A NaN fails the fabs
        // test as well.
        if (!(std::fabs(v) < ExactLimit) || v * ExactUnit != std::trunc(v * ExactUnit)) c.exact = false;
        return {Val::Real, v};
    }
    case Op::Add:
    case Op::Sub: {
        const Val a = value(*n.args[0], c), b = value(*n.args[1], c);
        if (a.type == Val::Null || b.type == Val::Null) return {};
        // Int with Int stays Int; a cell in either operand makes the result Real.
        return {a.type == Val::Int && b.type == Val::Int ? Val::Int : Val::Real, n.op == Op::Add ? a.v + b.v : a.v - b.v};
    }
    // A Null condition takes the ELSE branch, like false.
    case Op::Case: return truth(*n.args[0], c) == 1 ? value(*n.args[1], c) : value(*n.args[2], c);
    default: return {};
    }
}

// A result column from the sums.
Val aggregateValue(const Node &n, const std::vector<Val> &sums)
{
    switch (n.op) {
    case Op::Int: return intVal(double(n.i));
    case Op::Sum: return sums[size_t(n.i)];
    case Op::Add:
    case Op::Sub: {
        const Val a = aggregateValue(*n.args[0], sums), b = aggregateValue(*n.args[1], sums);
        if (a.type == Val::Null || b.type == Val::Null) return {};
        return {a.type == Val::Int && b.type == Val::Int ? Val::Int : Val::Real, n.op == Op::Add ? a.v + b.v : a.v - b.v};
    }
    default: return {};
    }
}

// Accumulators are addressed through each node's own index, so the order of discovery does not
// matter.
void collectSums(const Node &n, std::vector<const Node *> &sums)
{
    if (n.op == Op::Sum) {
        sums.push_back(&n);
        return;
    }
    for (const NodeP &a : n.args) collectSums(*a, sums);
}

// The sections that a conjunct ID_SECTION = number or ID_SECTION IN (numbers) keeps the
// condition to; empty when none does.
std::vector<int> sections(const Node &n)
{
    if (n.op == Op::And) {
        std::vector<int> left = sections(*n.args[0]);
        return left.empty() ? sections(*n.args[1]) : left;
    }
    const auto isSection = [](const Node &x) { return x.op == Op::Key && x.i == int64_t(Key::Section); };
    std::vector<int> found;
    if (n.op == Op::Eq && isSection(*n.args[0]) && n.args[1]->op == Op::Int) found.push_back(int(n.args[1]->i));
    if (n.op == Op::In && isSection(*n.args[0])) {
        for (size_t i = 1; i < n.args.size(); ++i) {
            if (n.args[i]->op != Op::Int) return {};
            if (std::find(found.begin(), found.end(), int(n.args[i]->i)) == found.end()) found.push_back(int(n.args[i]->i));
        }
    }
    return found;
}

bool readsCells(const Node &n)
{
    if (n.op == Op::Cell) return true;
    return std::any_of(n.args.begin(), n.args.end(), [](const NodeP &a) { return readsCells(*a); });
}

// The sections a Sum(CASE WHEN <condition> THEN <value> ELSE 0 END) reads cells of: those its
// condition keeps to; empty when it is not of that form or keeps to none. Any other row that
// passes the query's condition adds the whole number 0.
std::vector<int> caseSections(const Node &sum)
{
    const Node &e = *sum.args[0];
    // The ELSE must be the integer literal 0; "ELSE 0.0" would not tokenize at all.
    if (e.op != Op::Case || e.args[2]->op != Op::Int || e.args[2]->i != 0) return {};
    return sections(*e.args[0]);
}

// Flattens an AND tree into its conjuncts, moving the nodes out of it.
void takeConjuncts(NodeP n, std::vector<NodeP> &out)
{
    if (n->op != Op::And) {
        out.push_back(std::move(n));
        return;
    }
    takeConjuncts(std::move(n->args[0]), out);
    takeConjuncts(std::move(n->args[1]), out);
}

// The same condition with its conjuncts in an order that turns most rows away soonest: those
// on the row number first, the organisation's ID (which every row read passes) last. The
// conjuncts read nothing but the row, and AND gives the same in any order (Null included).
NodeP rowsTurnedAwaySoonest(NodeP condition)
{
    std::vector<NodeP> parts;
    takeConjuncts(std::move(condition), parts);
    const auto rank = [](const NodeP &n) {
        if (n->op == Op::And || n->op == Op::Or || n->args.empty() || n->args[0]->op != Op::Key) return 4;
        switch (Key(n->args[0]->i)) {
        case Key::Row: return 0;
        case Key::Dic: return 1;
        case Key::Vo: return 2;
        case Key::Section: return 3;
        case Key::Id: return 6;
        default: return 5;
        }
    };
    std::stable_sort(parts.begin(), parts.end(), [&](const NodeP &a, const NodeP &b) { return rank(a) < rank(b); });
    NodeP all = std::move(parts.front());
    for (size_t i = 1; i < parts.size(); ++i) {
        auto both = std::make_unique<Node>();
        both->op = Op::And;
        both->args.push_back(std::move(all));
        both->args.push_back(std::move(parts[i]));
        all = std::move(both);
    }
    return all;
}

}  // namespace

// Holds pointers into the snapshot's two row vectors, which must stay in place for as long as this
// object is used. Fixed rows come before free rows. A row with a section outside 0..Sections-1 is
// listed only in all().
SectionRows::SectionRows(const Snapshot &rows) : m_bySection(Sections)
{
    m_all.reserve(rows.fixedRows().size() + rows.freeRowsAll().size());
    for (const std::vector<DataRow> *part : {&rows.fixedRows(), &rows.freeRowsAll()})
        for (const DataRow &row : *part) {
            m_all.push_back(&row);
            if (row.section >= 0 && row.section < Sections) m_bySection[size_t(row.section)].push_back(&row);
        }
}

const std::vector<const DataRow *> *SectionRows::section(int s) const
{
    // Out-of-range sections give nullptr, which makes answer() walk all rows instead.
    return s >= 0 && s < int(m_bySection.size()) ? &m_bySection[size_t(s)] : nullptr;
}

RowQuery::RowQuery() = default;
RowQuery::~RowQuery() = default;

// Accepts only "SELECT <column> AS <name> [, ...] FROM T_DATA WHERE <condition> [;]", with the
// condition fixing ID to a parameter or number. It returns nullptr for anything else.
std::shared_ptr<const RowQuery> RowQuery::compile(const QString &sql)
{
    bool ok = false;
    Parser p(tokenize(sql, ok));
    if (!ok || !p.word("SELECT")) return nullptr;
    auto q = std::make_shared<RowQuery>();
    do {
        NodeP column = p.aggregate();
        if (!column || !p.word("AS")) return nullptr;
        const Token &name = p.take();
        if (name.type != Token::Word) return nullptr;
        q->m_names << name.text;
        q->m_columns.push_back(std::move(column));
    } while (p.punct(","));
    if (!p.word("FROM") || !p.word("T_DATA") || !p.word("WHERE")) return nullptr;
    q->m_where = p.condition();
    if (!q->m_where || !p.atEnd()) return nullptr;
    q->m_organisation = organisation(*q->m_where);
    if (!q->m_organisation) return nullptr;
    q->m_sections = sections(*q->m_where);
    for (const NodeP &column : q->m_columns) collectSums(*column, q->m_sums);
    // Narrowing the walk to the sections that the CASE sums read applies only when the condition
    // names no sections and reads no cells.
    if (q->m_sections.empty() && !readsCells(*q->m_where)) {
        // Sums that read the cells of a few sections only: the other rows need not be walked.
        std::vector<int> read;
        for (const Node *sum : q->m_sums) {
            const std::vector<int> part = caseSections(*sum);
            // A single Sum not of the CASE form cancels the narrowing, and all rows are walked.
            if (part.empty()) {
                read.clear();
                break;
            }
            for (int s : part)
                if (std::find(read.begin(), read.end(), s) == read.end()) read.push_back(s);
        }
        // Sorted for the binary_search in answer().
        std::sort(read.begin(), read.end());
        q->m_caseSections = std::move(read);
    }
    // m_organisation stays where it is: nodes keep their places.
    q->m_where = rowsTurnedAwaySoonest(std::move(q->m_where));
    q->m_params = p.params;
    return q;
}

// Returns false when the in-memory result may not equal the database's: a parameter unbound or not
// a whole number, too many rows, another organisation, or a cell that is not summed exactly.
// `result` then holds no answer.
bool RowQuery::answer(const SectionRows &rows, long long org, int form, const std::vector<std::pair<QString, db::Value>> &bindings,
                      std::vector<db::Value> &result) const
{
    // Parameters compare with the integer key columns: whole numbers, or texts of them as the
    // column's affinity reads them.
    std::vector<int64_t> params;
    params.reserve(size_t(m_params.size()));
    for (const QString &name : m_params) {
        const auto it = std::find_if(bindings.begin(), bindings.end(), [&](const auto &b) { return b.first == name; });
        if (it == bindings.end()) return false;
        const db::Value &v = it->second;
        if (v.isInteger()) {
            params.push_back(v.toInt64());
        } else if (v.isText()) {
            bool ok = false;
            const qlonglong n = v.toString().toLongLong(&ok);
            // The text must read back unchanged: "7" binds 7, while "007", "+7" and " 7" refuse.
            if (!ok || QString::number(n) != v.toString()) return false;
            params.push_back(n);
        } else {
            return false;
        }
    }
    // A row may add several cells (at most eight in the rules).
    if (rows.all().size() * 8 >= ExactRows) return false;
    // Rows of another organisation are not at hand.
    if ((m_organisation->op == Node::Op::Param ? params[size_t(m_organisation->i)] : m_organisation->i) != org) return false;
    const std::vector<const Node *> &sumNodes = m_sums;
    std::vector<Val> sums(sumNodes.size());
    std::vector<double> totals(sumNodes.size(), 0.0);
    std::vector<bool> real(sumNodes.size(), false);
    std::vector<int64_t> counts(sumNodes.size(), 0);
    Context c;
    c.org = org;
    c.form = form;
    c.params = &params;
    // Only the rows of the sections the condition keeps to can pass it.
    std::vector<const std::vector<const DataRow *> *> parts;
    for (int s : m_sections) {
        const std::vector<const DataRow *> *part = rows.section(s);
        // An out-of-range section drops the narrowing: all rows are walked, which gives the same
        // sums.
        if (!part) {
            parts.clear();
            break;
        }
        parts.push_back(part);
    }
    bool onlyCaseSections = false;
    if (parts.empty() && !m_caseSections.empty()) {
        for (int s : m_caseSections) {
            const std::vector<const DataRow *> *part = rows.section(s);
            if (!part) {
                parts.clear();
                break;
            }
            parts.push_back(part);
        }
        onlyCaseSections = !parts.empty();
    }
    if (parts.empty()) parts.push_back(&rows.all());
    for (const std::vector<const DataRow *> *part : parts) {
        for (const DataRow *row : *part) {
            c.row = row;
            // Rows whose condition is false or Null add nothing.
            if (truth(*m_where, c) != 1) continue;
            for (const Node *s : sumNodes) {
                const Val v = value(*s->args[0], c);
                // Null values are skipped and not counted, as SQL Sum ignores Null.
                if (v.type == Val::Null) continue;
                totals[size_t(s->i)] += v.v;
                ++counts[size_t(s->i)];
                if (v.type == Val::Real) real[size_t(s->i)] = true;
            }
            // Checked after each passing row, once its condition and sum terms have been
            // evaluated.
            if (!c.exact) return false;
        }
    }
    // When only the CASE sections were walked, a sum that counted nothing would come out Null. In
    // the database, any passing row of another section adds the ELSE 0, so one such row is enough:
    // no rows pass in section 3, one in section 5 does, and the sum is integer 0, not Null.
    if (onlyCaseSections && std::find(counts.begin(), counts.end(), 0) != counts.end()) {
        // A row of another section that passes the condition adds 0 to every sum.
        for (const DataRow *row : rows.all()) {
            if (std::binary_search(m_caseSections.begin(), m_caseSections.end(), row->section)) continue;
            c.row = row;
            if (truth(*m_where, c) != 1) continue;
            // Raising counts that are already non-zero changes nothing, since the totals stay as
            // they are.
            for (int64_t &count : counts) ++count;
            break;
        }
    }
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] = counts[i] == 0 ? Val{} : Val{real[i] ? Val::Real : Val::Int, totals[i]};
    result.clear();
    for (const NodeP &column : m_columns) {
        const Val v = aggregateValue(*column, sums);
        // An Int value is whole and below 2^43 by the limits above, so the cast to long long keeps
        // it exact.
        if (v.type == Val::Null)
            result.emplace_back();
        else if (v.type == Val::Int)
            result.emplace_back(static_cast<long long>(v.v));
        else
            result.emplace_back(v.v);
    }
    return true;
}

}  // namespace kv::checks
