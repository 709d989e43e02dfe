// Reading rule files into a RuleBook: a line-oriented reader for the directives and table
// rows, and a recursive-descent parser for the expressions in the cells, which checks the
// kinds of every operand as it builds the tree.

#include "checks/RuleBook.h"
#include "checks/RowQuery.h"
#include "model/Report.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <optional>
#include <set>

namespace kv::checks {

namespace {

using Op = Expr::Op;
using Rel = Expr::Rel;

// ------------------------------------------------------------------ tokens

struct Token {
    // End marks the end of a token vector; tokens() always appends exactly one End token last, so
    // peek() can clamp to it when it looks past the input.
    enum Type { End, Number, String, Ident, Punct } type = End;
    QString text;  // identifier, punctuation, the string's content, the number as written
};

// Splits one cell or one directive tail into tokens; the file and line are kept only to label a
// thrown RuleError.
class Lexer {
public:
    Lexer(const QString &s, const QString &file, int line) : m_s(s), m_file(file), m_line(line) {}

    // Scans left to right, and each branch moves i past exactly what it consumed; an unclosed
    // quote or a character outside the known punctuation throws instead of returning a partial
    // vector.
    std::vector<Token> tokens()
    {
        std::vector<Token> out;
        int i = 0;
        const int n = int(m_s.size());
        while (i < n) {
            const QChar c = m_s[i];
            if (c.isSpace()) {
                ++i;
            } else if (c == QLatin1Char('"')) {
                // quotedText receives the position in at and leaves it after the string, and that
                // becomes the new scan position; an empty result is reported as an unclosed quoted
                // text.
                qsizetype at = i;
                std::optional<QString> text = quotedText(m_s, at);
                if (!text) throw RuleError(m_file, m_line, QStringLiteral("текст в кавычках не закрыт"));
                i = int(at);
                out.push_back({Token::String, *text});
            } else if (c.isDigit() && c.unicode() < 128) {
                int j = i;
                while (j < n && m_s[j].isDigit()) ++j;
                // A dot joins the number only when a digit follows it, so "3..6" lexes as 3, "..",
                // 6: at the first dot the next character is another dot, the number ends as "3",
                // and ".." is then read as one punctuation token.
                if (j + 1 < n && m_s[j] == QLatin1Char('.') && m_s[j + 1].isDigit()) {
                    ++j;
                    while (j < n && m_s[j].isDigit()) ++j;
                }
                out.push_back({Token::Number, m_s.mid(i, j - i)});
                i = j;
            } else if ((c.isLetter() && c.unicode() < 128) || c == QLatin1Char('_')) {
                int j = i;
                while (j < n && ((m_s[j].isLetterOrNumber() && m_s[j].unicode() < 128) || m_s[j] == QLatin1Char('_'))) ++j;
                out.push_back({Token::Ident, m_s.mid(i, j - i)});
                i = j;
            } else {
                // The two-character operators are tried before single characters, so "<=" is one
                // token rather than "<" followed by "=", and ".." is not read as two dots.
                static const QStringList two = {QStringLiteral(".."), QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>")};
                // At the last character mid(i, 2) yields a single character, which matches none of
                // the pairs and falls through to the single-character check.
                const QString pair = m_s.mid(i, 2);
                if (two.contains(pair)) {
                    out.push_back({Token::Punct, pair});
                    i += 2;
                } else if (QStringLiteral("()[],;.+-*/=<>").contains(c)) {
                    out.push_back({Token::Punct, QString(c)});
                    ++i;
                } else {
                    throw RuleError(m_file, m_line, QStringLiteral("неожиданный знак \"%1\"").arg(c));
                }
            }
        }
        // The closing End token that peek() and the parser's end-of-input checks rely on.
        out.push_back({Token::End, QString()});
        return out;
    }

private:
    QString m_s;
    QString m_file;
    int m_line;
};

// ------------------------------------------------------------------ columns of a rule table

enum class Column { Number, Loops, VoGuard, RowGuard, Operands, Condition, FindingWhen, Missing, Strk, VoId, SectionId, Name, Err };

// Maps a header title to its column case-insensitively, after cutting a parenthesised remark and
// collapsing whitespace: "Finding  When (if any)" becomes "finding when" and gives FindingWhen. A
// title that starts with "(" keeps its parenthesis, since paren must be above 0; an unknown title
// gives nullopt.
std::optional<Column> columnOf(const QString &title)
{
    QString t = title.toLower();
    const int paren = t.indexOf(QLatin1Char('('));
    if (paren > 0) t = t.left(paren);
    t = t.simplified();
    // Several spellings map to one column, e.g. "rows / columns" and "rows/columns" both give
    // Loops, and "condition", "relation" and "relation that must hold" all give Condition.
    static const std::map<QString, Column> names = {
        {QStringLiteral("no."), Column::Number},          {QStringLiteral("rows / columns"), Column::Loops},
        {QStringLiteral("rows/columns"), Column::Loops},  {QStringLiteral("forms of study"), Column::VoGuard},
        {QStringLiteral("rows"), Column::RowGuard},       {QStringLiteral("operands"), Column::Operands},
        {QStringLiteral("operands and scope"), Column::Operands},
        {QStringLiteral("condition"), Column::Condition}, {QStringLiteral("relation"), Column::Condition},
        {QStringLiteral("relation that must hold"), Column::Condition},
        {QStringLiteral("finding when"), Column::FindingWhen}, {QStringLiteral("missing"), Column::Missing},
        {QStringLiteral("strk"), Column::Strk},           {QStringLiteral("vo_id"), Column::VoId},
        {QStringLiteral("section_id"), Column::SectionId}, {QStringLiteral("name"), Column::Name},
        {QStringLiteral("err"), Column::Err},
    };
    const auto it = names.find(t);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

// ------------------------------------------------------------------ binary operators

// The left-associative binary operators by level, from the loosest. "not" and the comparisons
// bind between "and" and "+": an operand of "and" is a not-expression, the tightest operand of
// the arithmetic levels a unary expression (Parser::orExpr, Parser::addExpr).
enum Level { OrLevel, AndLevel, SumLevel, ProductLevel };

// One row of the operator table: word says whether the token is matched as a case-insensitive
// identifier (isWord) or as punctuation (isPunct), and level is the Level its operator binds at.
struct BinaryOperator {
    const char *token;
    bool word;  // a keyword, else punctuation
    Op op;
    int level;
};

// binaryOperator returns the first row whose level is in range and whose token is next; each token
// appears once, so the order of rows does not decide anything. "-" here is subtraction only,
// because a leading minus is consumed by Parser::unary before this table is consulted.
constexpr BinaryOperator BinaryOperators[] = {
    {"or", true, Op::Or, OrLevel},     {"and", true, Op::And, AndLevel}, {"+", false, Op::Add, SumLevel},
    {"-", false, Op::Sub, SumLevel},   {"*", false, Op::Mul, ProductLevel}, {"/", false, Op::Div, ProductLevel},
};

// ------------------------------------------------------------------ the parser

struct Symbol {
    // What a name in scope stands for: a loop or parameter variable read from a slot, a def whose
    // body is spliced in by a Call node, or a query whose fields are read through its query slot.
    enum Type { Variable, Def, Query } type = Variable;
    int slot = -1;           // Variable: slot (-1: the form of study); Query: query slot
    bool forBlock = false;   // Variable bound by a for block
    // Kept so that a rule's Loops cell restating the enclosing loop can be checked against the
    // same list in parseLoop.
    std::vector<int64_t> values;  // ... over these values
    ExprP body;              // Def
    // Slots of the def's parameters in declaration order; a Call node carries them beside its
    // arguments.
    std::vector<int> params;
};

// Parser for one rule file: run reads the file line by line, directives open and close blocks and
// frames, and table rows become Rule statements. Every expression method shares m_tokens and
// m_pos, which parseExpression and the query directive reset before each new piece of text.
class Parser {
public:
    // sections receives section blocks keyed by id and groups receives group blocks; both
    // containers belong to the caller and outlive the parser.
    Parser(CheckSet set, const QString &file, std::map<int, Block> *sections, std::vector<Block> *groups)
        : m_set(set), m_file(file), m_sections(sections), m_groups(groups)
    {
    }

    void run(const QString &text);

private:
    // --- lines
    void directive(const QString &line);
    void tableRow(const QString &line);
    void startBlock(const QString &keyword, const QString &rest);
    void finishBlock();
    void append(Stmt stmt);
    std::vector<int64_t> parseList(const QString &text);
    Loop parseLoop(const QString &text, bool allowBound, bool *bound);

    // --- expressions
    ExprP parseExpression(const QString &text, const char *what);
    ExprP expression();
    ExprP iffExpr();
    ExprP implExpr();
    ExprP orExpr();
    ExprP notExpr();
    ExprP compareExpr();
    ExprP addExpr();
    ExprP unary();
    // Parses the operators of levels first to last; operand parses whatever binds tighter than
    // last.
    ExprP binary(int first, int last, ExprP (Parser::*operand)());
    const BinaryOperator *binaryOperator(int first, int last) const;
    ExprP primary();
    ExprP identifier(const QString &name);
    ExprP functionCall(const QString &lower);
    ExprP cell(int64_t column, ExprP columnExpr);
    ExprP joinOrSum(bool join, int decimals, const QString &absentText);
    std::vector<ExprP> addends();
    std::vector<int64_t> tokenList();

    // --- helpers
    [[noreturn]] void fail(const QString &message) const { throw RuleError(m_file, m_line, message); }
    // The index is clamped to the final token, which after lexing is End, so reading ahead past
    // the input yields End rather than leaving the vector.
    const Token &peek(int ahead = 0) const { return m_tokens[size_t(std::min<int>(m_pos + ahead, int(m_tokens.size()) - 1))]; }
    bool isPunct(const char *p, int ahead = 0) const { return peek(ahead).type == Token::Punct && peek(ahead).text == QLatin1String(p); }
    // Matching ignores case, so "AND", "And" and "and" are the same keyword.
    bool isWord(const char *w, int ahead = 0) const
    {
        return peek(ahead).type == Token::Ident && peek(ahead).text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    // Consumes the given punctuation, or fails with the text of the token that stood in its place.
    void expect(const char *p)
    {
        if (!isPunct(p)) fail(QStringLiteral("ожидается \"%1\" перед \"%2\"").arg(QLatin1String(p), peek().text));
        ++m_pos;
    }
    // Searches from the innermost scope outwards and returns the first match, so the nearest
    // binding of a name wins.
    const Symbol *find(const QString &name) const
    {
        for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
            const auto f = it->find(name);
            if (f != it->end()) return &f->second;
        }
        return nullptr;
    }
    // A name visible in any enclosing scope is rejected, not only one in the innermost scope, so
    // no name can be shadowed.
    void bind(const QString &name, Symbol s)
    {
        if (find(name)) fail(QStringLiteral("имя \"%1\" здесь уже определено").arg(name));
        m_scopes.back()[name] = std::move(s);
    }
    // Slots are numbered per block from 0 through slotCount; outside a block fail throws, and the
    // comma expression exists only to give the branch an int type.
    int newSlot() { return m_block ? m_block->slotCount++ : (fail(QStringLiteral("вне раздела")), 0); }
    // Every node is stamped with the current source line.
    ExprP node(Op op, Kind kind, std::vector<ExprP> args = {})
    {
        auto e = std::make_shared<Expr>();
        e->op = op;
        e->kind = kind;
        e->line = m_line;
        e->args.assign(args.begin(), args.end());
        return e;
    }
    ExprP intLit(int64_t v)
    {
        auto e = std::make_shared<Expr>();
        e->op = Op::IntLit;
        e->kind = Kind::Int;
        e->line = m_line;
        e->i = v;
        return e;
    }
    // The four numeric kinds; Bool and Text are the kinds that fail needNumber.
    static bool numeric(Kind k) { return k == Kind::Int || k == Kind::Double || k == Kind::Fixed || k == Kind::Rounded; }
    void need(const ExprP &e, Kind k, const char *what) const
    {
        if (e->kind != k) fail(QStringLiteral("ожидается %1").arg(QString::fromUtf8(what)));
    }
    void needNumber(const ExprP &e) const
    {
        if (!numeric(e->kind)) fail(QStringLiteral("ожидается число"));
    }
    ExprP arithmetic(Op op, ExprP a, ExprP b);

    // An open for, if or rows statement whose body collects statements until its "end".
    struct Frame {
        Stmt stmt;
    };

    CheckSet m_set;
    QString m_file;
    std::map<int, Block> *m_sections;
    std::vector<Block> *m_groups;
    Block *m_block = nullptr;
    std::vector<Frame> m_frames;                         // open for / if / rows blocks
    std::vector<std::map<QString, Symbol>> m_scopes;     // [0]: the block's own scope
    std::vector<Column> m_header;
    // Reset to VoSectionRow at each block start, changed by the "lookup" directive, and copied
    // into each Cell node as it is parsed, so a directive affects only the cells that come after
    // it.
    Lookup m_lookup = Lookup::VoSectionRow;
    int m_rows = 0;  // depth of rows blocks
    int m_line = 0;
    // Number of the last rule read in the current block, so rule numbers must strictly ascend
    // within it; reset to 0 by startBlock.
    int m_lastRule = 0;
    // The tokens of the text being parsed; m_pos is the index of the next unread token.
    std::vector<Token> m_tokens;
    int m_pos = 0;
};

// Lines are numbered from 1 for messages; lines that are empty after trimming or start with "#"
// are skipped, lines starting with "|" are table rows and every other line is a directive.
void Parser::run(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        m_line = i + 1;
        QString line = lines[i];
        // Drops a carriage return so that files with CRLF line ends split into the same lines.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#'))) continue;
        if (t.startsWith(QLatin1Char('|')))
            tableRow(t);
        else
            directive(t);
    }
    // Moves the line past the last one before the final block is closed at the end of input.
    ++m_line;
    finishBlock();
}

// Closes the current block when one is open; an unclosed for, if or rows is reported at the line
// where the innermost of them began. Clearing the scopes drops the block's defs, queries and loop
// variables, so no name carries over from one block to the next.
void Parser::finishBlock()
{
    if (!m_block) return;
    if (!m_frames.empty()) {
        m_line = m_frames.back().stmt.line;
        fail(QStringLiteral("блок без \"end\""));
    }
    m_block = nullptr;
    m_scopes.clear();
}

// A statement goes into the innermost open frame, or straight into the block body when no frame is
// open.
void Parser::append(Stmt stmt)
{
    if (m_frames.empty())
        m_block->body.push_back(std::move(stmt));
    else
        m_frames.back().stmt.body.push_back(std::move(stmt));
}

// A new section or group implicitly closes the previous block. The rest of the line must start
// with the id, e.g. "section 12 (Staff)" gives id 12 and, once the outer parentheses are removed,
// the title "Staff".
void Parser::startBlock(const QString &keyword, const QString &rest)
{
    finishBlock();
    static const QRegularExpression head(QStringLiteral("^(\\d+)\\s*(.*)$"));
    const auto m = head.match(rest);
    if (!m.hasMatch()) fail(QStringLiteral("после \"%1\" ожидается номер").arg(keyword));
    Block b;
    b.id = m.captured(1).toInt();
    b.title = m.captured(2).trimmed();
    if (b.title.startsWith(QLatin1Char('(')) && b.title.endsWith(QLatin1Char(')'))) b.title = b.title.mid(1, b.title.size() - 2);
    b.file = m_file;
    b.line = m_line;
    if (keyword == QLatin1String("section")) {
        if (m_set == CheckSet::Cross) fail(QStringLiteral("междуразделные правила записываются группами (group), а не разделами"));
        // Within-section files accept sections 1..59, the other set that reaches this point 6..54.
        const int lo = m_set == CheckSet::Within ? 1 : 6, hi = m_set == CheckSet::Within ? 59 : 54;
        if (b.id < lo || b.id > hi) fail(QStringLiteral("раздел %1 вне диапазона %2..%3").arg(b.id).arg(lo).arg(hi));
        if (m_sections->count(b.id)) fail(QStringLiteral("раздел %1 определён дважды").arg(b.id));
        // operator[] creates the entry and the block is moved into it; m_block points into the
        // map, whose entries do not move when others are added.
        m_block = &(*m_sections)[b.id];
        *m_block = std::move(b);
    } else {
        if (m_set != CheckSet::Cross) fail(QStringLiteral("группами (group) записываются только междуразделные правила"));
        for (const Block &g : *m_groups)
            if (g.id == b.id) fail(QStringLiteral("группа %1 определена дважды").arg(b.id));
        m_groups->push_back(std::move(b));
        // The next push_back on m_groups can only come from a later startBlock, and that first
        // runs finishBlock, which drops this pointer.
        m_block = &m_groups->back();
    }
    // One fresh scope for the block's own names; the for, if, rows and def scopes are pushed on
    // top of it.
    m_scopes.assign(1, {});
    m_lookup = Lookup::VoSectionRow;
    m_lastRule = 0;
}

// numberList reports errors at the current file and line.
std::vector<int64_t> Parser::parseList(const QString &text) { return numberList(text, m_file, m_line); }

// "var = list", or a bare variable bound by an enclosing for block (allowBound).
Loop Parser::parseLoop(const QString &text, bool allowBound, bool *bound)
{
    *bound = false;
    // A name optionally followed by "= list"; the list text is handed to numberList unparsed.
    static const QRegularExpression loopRe(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)\\s*(?:=\\s*(.+))?$"));
    const auto m = loopRe.match(text.trimmed());
    if (!m.hasMatch()) fail(QStringLiteral("ожидается цикл \"переменная = список\", а не \"%1\"").arg(text.trimmed()));
    Loop loop;
    loop.variable = m.captured(1);
    const Symbol *s = find(loop.variable);
    // With allowBound, a bare variable of an enclosing for block, or the same variable restated
    // with an identical list, reuses that loop's slot and values; e.g. under "for r = 1..3" a cell
    // "r" or "r = 1..3" is bound, while "r = 1..4" fails.
    if (allowBound && s && s->type == Symbol::Variable && s->forBlock) {
        if (m.capturedLength(2) && parseList(m.captured(2)) != s->values)
            fail(QStringLiteral("\"%1\" не совпадает с объемлющим циклом по %2").arg(text.trimmed(), loop.variable));
        *bound = true;
        loop.slot = s->slot;
        loop.values = s->values;
        return loop;
    }
    // A variable that is neither bound nor given a list is an error; the returned loop's slot is
    // left for the caller to set.
    if (!m.capturedLength(2)) fail(QStringLiteral("переменная %1 не задана объемлющим циклом").arg(loop.variable));
    loop.values = parseList(m.captured(2));
    return loop;
}

void Parser::directive(const QString &line)
{
    // The keyword is the first word in lower case; rest is everything after it, trimmed.
    const int space = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
    const QString keyword = (space < 0 ? line : line.left(space)).toLower();
    const QString rest = space < 0 ? QString() : line.mid(space).trimmed();

    if (keyword == QLatin1String("section") || keyword == QLatin1String("group")) {
        startBlock(keyword, rest);
        return;
    }
    // Every directive other than section and group needs an open block.
    if (!m_block) fail(QStringLiteral("перед \"%1\" ожидается \"section\" или \"group\"").arg(keyword));

    // "end" pops the innermost frame and its scope and appends the finished statement to whatever
    // encloses it; closing a rows frame lowers the rows depth again.
    if (keyword == QLatin1String("end")) {
        if (m_frames.empty()) fail(QStringLiteral("\"end\" без блока"));
        Stmt stmt = std::move(m_frames.back().stmt);
        m_frames.pop_back();
        m_scopes.pop_back();
        if (stmt.type == Stmt::Type::Rows) --m_rows;
        append(std::move(stmt));
    } else if (keyword == QLatin1String("for")) {
        bool bound = false;
        Loop loop = parseLoop(rest, false, &bound);
        // "for vo" loops over the form of study with slot -1 and binds no symbol, so inside it
        // "vo" still resolves to the built-in Op::Vo.
        if (loop.variable == QLatin1String("vo"))
            loop.slot = -1;
        else if (find(loop.variable))
            fail(QStringLiteral("имя \"%1\" здесь уже определено").arg(loop.variable));
        else
            loop.slot = newSlot();
        Stmt stmt;
        stmt.type = Stmt::Type::For;
        stmt.line = m_line;
        stmt.loop = loop;
        m_frames.push_back({std::move(stmt)});
        // The body's scope holds the loop variable marked forBlock, with its values, so rule Loops
        // cells inside can restate it.
        m_scopes.emplace_back();
        if (loop.slot >= 0) {
            Symbol s;
            s.type = Symbol::Variable;
            s.slot = loop.slot;
            s.forBlock = true;
            s.values = loop.values;
            m_scopes.back()[loop.variable] = s;
        }
    } else if (keyword == QLatin1String("if")) {
        Stmt stmt;
        stmt.type = Stmt::Type::If;
        stmt.line = m_line;
        stmt.condition = parseExpression(rest, "условие");
        need(stmt.condition, Kind::Bool, "условие");
        m_frames.push_back({std::move(stmt)});
        m_scopes.emplace_back();
    } else if (keyword == QLatin1String("rows")) {
        // Free rows are iterated only by dictionary rules and never nested; the optional filter
        // must be written "where" in lower case followed by one space.
        if (m_set != CheckSet::Dictionary) fail(QStringLiteral("свободные строки перебирают только правила строк справочника"));
        if (m_rows) fail(QStringLiteral("свободные строки уже перебираются"));
        Stmt stmt;
        stmt.type = Stmt::Type::Rows;
        stmt.line = m_line;
        ++m_rows;
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1String("where "))) fail(QStringLiteral("ожидается \"rows\" или \"rows where <условие>\""));
            stmt.condition = parseExpression(rest.mid(6), "условие строки");
            need(stmt.condition, Kind::Bool, "условие строки");
        }
        m_frames.push_back({std::move(stmt)});
        m_scopes.emplace_back();
    } else if (keyword == QLatin1String("lookup")) {
        // Whitespace runs collapse to one space and case is ignored, but the commas and the spaces
        // after them must be present: "vo,section,row" matches neither mode.
        const QString mode = rest.simplified().toLower();
        if (mode == QLatin1String("vo, section, row"))
            m_lookup = Lookup::VoSectionRow;
        else if (mode == QLatin1String("section, row"))
            m_lookup = Lookup::SectionRow;
        else
            fail(QStringLiteral("ожидается \"lookup vo, section, row\" или \"lookup section, row\""));
    } else if (keyword == QLatin1String("def")) {
        // A name, an optional parameter list in square brackets or parentheses, then "=" and the
        // body.
        static const QRegularExpression defRe(
            QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)\\s*(?:[\\[(]\\s*([A-Za-z_][A-Za-z0-9_]*(?:\\s*,\\s*[A-Za-z_][A-Za-z0-9_]*)*)\\s*[\\])])?\\s*=(.+)$"));
        const auto m = defRe.match(rest);
        if (!m.hasMatch()) fail(QStringLiteral("ожидается \"def имя = выражение\" или \"def имя[параметры] = выражение\""));
        Symbol def;
        def.type = Symbol::Def;
        // Parameters get fresh slots in a temporary scope that is popped before the def's own name
        // is bound, so they are invisible after the def, and the body cannot refer to the def
        // being defined.
        m_scopes.emplace_back();
        if (m.capturedLength(2)) {
            for (const QString &p : m.captured(2).split(QLatin1Char(','))) {
                Symbol param;
                param.type = Symbol::Variable;
                param.slot = newSlot();
                bind(p.trimmed(), param);
                def.params.push_back(param.slot);
            }
        }
        // The body's kind is not checked here; a Call node later takes on the body's kind.
        def.body = parseExpression(m.captured(3), "выражение");
        m_scopes.pop_back();
        bind(m.captured(1), def);
    } else if (keyword == QLatin1String("query")) {
        static const QRegularExpression queryRe(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)\\s*=(.*)$"));
        const auto m = queryRe.match(rest);
        if (!m.hasMatch()) fail(QStringLiteral("ожидается \"query имя = \"строка\" / \"строка\" ...\""));
        Stmt stmt;
        stmt.type = Stmt::Type::Query;
        stmt.line = m_line;
        // Query slots are numbered per block from 0 through queryCount.
        stmt.querySlot = m_block->queryCount++;
        // The SQL lines, then an optional "with NAME = expression, ..." for further markers.
        m_tokens = Lexer(m.captured(2), m_file, m_line).tokens();
        m_pos = 0;
        QStringList lines;
        // Each quoted string becomes one SQL line and a "/" between strings continues the query,
        // so "a" / "b" joins into two lines.
        for (;;) {
            if (peek().type != Token::String) fail(QStringLiteral("ожидается строка SQL в кавычках"));
            lines << peek().text;
            ++m_pos;
            if (!isPunct("/")) break;
            ++m_pos;
        }
        stmt.sql = lines.join(QLatin1Char('\n'));
        stmt.rowQuery = RowQuery::compile(stmt.sql);
        std::map<QString, ExprP> with;
        // The "with" values are parsed by compareExpr, so a comparison yields Bool and is
        // rejected; names are upper-cased to be matched against the markers.
        if (isWord("with")) {
            ++m_pos;
            for (;;) {
                if (peek().type != Token::Ident) fail(QStringLiteral("ожидается имя параметра"));
                const QString name = peek().text.toUpper();
                ++m_pos;
                expect("=");
                const ExprP value = compareExpr();
                if (!numeric(value->kind) && value->kind != Kind::Text) fail(QStringLiteral("параметр принимает число или текст"));
                with[name] = value;
                if (!isPunct(",")) break;
                ++m_pos;
            }
        }
        // Anything left after the SQL and the "with" list is an error.
        if (peek().type != Token::End) fail(QStringLiteral("неожиданное \"%1\"").arg(peek().text));
        // Every marker is bound: :ID to the organisation, :VO to the form of study, the others
        // from "with". (Markers are named as written; SQLite tells ":ID" from ":id".)
        static const QRegularExpression marker(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
        // seen holds the upper-cased names and seenRaw the spellings as written; each distinct
        // spelling gets its own parameter, so ":id" and ":ID" both appear and both take the same
        // value.
        std::set<QString> seen, seenRaw;
        for (auto it = marker.globalMatch(stmt.sql); it.hasNext();) {
            const QString raw = it.next().captured(0);
            const QString name = raw.mid(1).toUpper();
            seen.insert(name);
            if (!seenRaw.insert(raw).second) continue;
            // The :ID and :VO markers carry no expression; any other marker takes its "with"
            // value.
            if (name == QLatin1String("ID") || name == QLatin1String("VO"))
                stmt.parameters.push_back({raw, nullptr});
            else if (with.count(name))
                stmt.parameters.push_back({raw, with[name]});
            else
                fail(QStringLiteral("у параметра запроса :%1 нет значения (with %1 = ...)").arg(name));
        }
        // Every "with" name must occur among the markers of the SQL.
        for (const auto &[name, value] : with)
            if (!seen.count(name)) fail(QStringLiteral("в запросе нет параметра :%1").arg(name));
        // The query's name is bound only after the statement is complete, in the innermost open
        // scope, so later expressions reach it as Q.field.
        Symbol q;
        q.type = Symbol::Query;
        q.slot = stmt.querySlot;
        bind(m.captured(1), q);
        append(std::move(stmt));
    } else {
        fail(QStringLiteral("неизвестная директива \"%1\"").arg(keyword));
    }
}

// A row whose first cell is exactly "No." is a header; it replaces the previous header and stays
// in force across later blocks until the next header row.
void Parser::tableRow(const QString &line)
{
    const QStringList cells = tableCells(line, m_file, m_line);
    if (!cells.isEmpty() && cells[0] == QLatin1String("No.")) {
        m_header.clear();
        std::set<Column> seen;
        for (const QString &title : cells) {
            const auto c = columnOf(title);
            if (!c) fail(QStringLiteral("неизвестный столбец \"%1\"").arg(title));
            if (!seen.insert(*c).second) fail(QStringLiteral("столбец \"%1\" указан дважды").arg(title));
            m_header.push_back(*c);
        }
        // Condition and FindingWhen exclude each other, and one of them is required along with
        // Name and ERR.
        const bool condition = seen.count(Column::Condition) || seen.count(Column::FindingWhen);
        if (!condition || !seen.count(Column::Name) || !seen.count(Column::Err))
            fail(QStringLiteral("в таблице правил нужны столбцы No., Condition (или Finding when), Name и ERR"));
        if (seen.count(Column::Condition) && seen.count(Column::FindingWhen)) fail(QStringLiteral("указаны оба столбца: Condition и Finding when"));
        // Within-section tables also need Missing and STRK, and only dictionary tables may have a
        // Rows column.
        if (m_set == CheckSet::Within && (!seen.count(Column::Strk) || !seen.count(Column::Missing)))
            fail(QStringLiteral("в таблице внутриразделных правил нужны столбцы Missing и STRK"));
        if (m_set != CheckSet::Dictionary && (seen.count(Column::RowGuard)))
            fail(QStringLiteral("столбец Rows есть только у правил строк справочника"));
        return;
    }
    if (!m_block) fail(QStringLiteral("перед правилом ожидается \"section\" или \"group\""));
    if (m_header.empty()) fail(QStringLiteral("правило стоит до строки заголовка таблицы"));
    // Every rule row must have as many cells as the header has columns.
    if (cells.size() != qsizetype(m_header.size()))
        fail(QStringLiteral("ячеек %1, а в заголовке %2").arg(cells.size()).arg(m_header.size()));

    auto rule = std::make_shared<Rule>();
    rule->file = m_file;
    rule->line = m_line;
    // Returns the cell under the given column, or nullopt when the header lacks it; the places
    // that dereference it use only columns the header check made mandatory.
    auto cellOf = [&](Column c) -> std::optional<QString> {
        for (size_t i = 0; i < m_header.size(); ++i)
            if (m_header[i] == c) return cells[qsizetype(i)];
        return std::nullopt;
    };

    bool ok = false;
    // The number must parse and be positive and greater than the previous rule's in this block;
    // e.g. rule 3 after rule 3 fails.
    rule->number = cellOf(Column::Number)->toInt(&ok);
    if (!ok || rule->number <= 0) fail(QStringLiteral("ожидается номер правила, а не \"%1\"").arg(*cellOf(Column::Number)));
    if (rule->number <= m_lastRule) fail(QStringLiteral("правило %1 после правила %2: правила идут по возрастанию номеров").arg(rule->number).arg(m_lastRule));
    m_lastRule = rule->number;

    // The rule's own scope for its loop variables and operands, popped once the Name and ERR cells
    // are parsed.
    m_scopes.emplace_back();
    if (const auto loops = cellOf(Column::Loops)) {
        // Descriptive cells ("once", "rows 8, 14", "column 3", "all") bind no loop.
        if (loops->contains(QLatin1Char('=')) || find(loops->trimmed())) {
            for (const QString &part : loops->split(QLatin1Char(';'))) {
                bool bound = false;
                Loop loop = parseLoop(part, true, &bound);
                // Restated enclosing loops add no loop of their own and must come before the
                // rule's own loops: "r; k = 1..3" is accepted, "k = 1..3; r" fails.
                if (bound) {
                    if (!rule->loops.empty()) fail(QStringLiteral("сначала идут циклы объемлющего блока"));
                    continue;
                }
                if (loop.variable == QLatin1String("vo")) fail(QStringLiteral("цикл по формам обучения записывается блоком \"for vo\""));
                if (find(loop.variable)) fail(QStringLiteral("имя \"%1\" здесь уже определено").arg(loop.variable));
                loop.slot = newSlot();
                Symbol s;
                s.type = Symbol::Variable;
                s.slot = loop.slot;
                // A rule loop variable is not marked forBlock, so nothing inside the rule can
                // restate it as a bound loop.
                m_scopes.back()[loop.variable] = s;
                rule->loops.push_back(loop);
            }
        }
    }
    // "all" in any case means no guard; otherwise the cell is a list of forms of study.
    if (const auto vo = cellOf(Column::VoGuard); vo && vo->trimmed().compare(QLatin1String("all"), Qt::CaseInsensitive) != 0)
        rule->voGuard = parseList(*vo);
    if (const auto rows = cellOf(Column::RowGuard); rows && rows->trimmed().compare(QLatin1String("all"), Qt::CaseInsensitive) != 0) {
        // A Rows guard is a single row number.
        rule->rowGuard = rows->trimmed().toLongLong(&ok);
        if (!ok) fail(QStringLiteral("в столбце Rows ожидается \"all\" или номер строки"));
        rule->hasRowGuard = true;
    }
    // An empty cell or "-" means no operands. Each "NAME = expression" part becomes a
    // parameterless def, visible to later operands and to the rest of the rule's cells, and its
    // body is also kept in rule->operands.
    if (const auto operands = cellOf(Column::Operands); operands && !operands->isEmpty() && *operands != QLatin1String("-")) {
        static const QRegularExpression defRe(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*=(.+)$"));
        for (const QString &part : operands->split(QLatin1Char(';'))) {
            const auto m = defRe.match(part);
            if (!m.hasMatch()) fail(QStringLiteral("операнды записываются так: \"ИМЯ = выражение; ...\""));
            Symbol def;
            def.type = Symbol::Def;
            def.body = parseExpression(m.captured(2), "операнд");
            rule->operands.push_back(def.body);
            bind(m.captured(1), def);
        }
    }
    // The condition comes from whichever of the two columns the header has; findingWhen records
    // that it came from Finding when.
    if (const auto c = cellOf(Column::Condition)) {
        rule->condition = parseExpression(*c, "условие");
    } else {
        rule->condition = parseExpression(*cellOf(Column::FindingWhen), "условие");
        rule->findingWhen = true;
    }
    need(rule->condition, Kind::Bool, "условие");

    // Matched case-insensitively; "-" means the same as zero.
    if (const auto missing = cellOf(Column::Missing)) {
        const QString m = missing->trimmed().toLower();
        if (m == QLatin1String("skip"))
            rule->missing = Missing::Skip;
        else if (m == QLatin1String("zero") || m == QLatin1String("-"))
            rule->missing = Missing::Zero;
        else if (m == QLatin1String("zero-e"))
            rule->missing = Missing::ZeroE;
        else
            fail(QStringLiteral("в столбце Missing допускаются skip, zero и zero-E, а не \"%1\"").arg(*missing));
    }
    // An absent column leaves the field null; a present cell must parse to an Int expression.
    auto integerCell = [&](Column c, const char *what) -> ExprP {
        const auto text = cellOf(c);
        if (!text) return nullptr;
        ExprP e = parseExpression(*text, what);
        need(e, Kind::Int, what);
        return e;
    };
    rule->strk = integerCell(Column::Strk, "целое число в столбце STRK");
    rule->vo = integerCell(Column::VoId, "целое число в столбце VO_ID");
    rule->section = integerCell(Column::SectionId, "целое число в столбце Section_ID");
    // Name and ERR must both be text expressions.
    rule->name = parseExpression(*cellOf(Column::Name), "текст");
    need(rule->name, Kind::Text, "текст в столбце Name");
    rule->err = parseExpression(*cellOf(Column::Err), "текст");
    need(rule->err, Kind::Text, "текст в столбце ERR");
    m_scopes.pop_back();

    // The block's list of rule numbers serves ruleCount and the ordering check across groups in
    // RuleBook::parse.
    m_block->ruleNumbers.push_back(rule->number);
    Stmt stmt;
    stmt.type = Stmt::Type::Rule;
    stmt.line = m_line;
    stmt.rule = rule;
    append(std::move(stmt));
}

// ------------------------------------------------------------------ expressions

ExprP Parser::parseExpression(const QString &text, const char *what)
{
    // Each expression is lexed afresh; empty text fails with what the caller expected, and tokens
    // left after the expression also fail.
    m_tokens = Lexer(text, m_file, m_line).tokens();
    m_pos = 0;
    if (peek().type == Token::End) fail(QStringLiteral("ожидается %1").arg(QString::fromUtf8(what)));
    ExprP e = expression();
    if (peek().type != Token::End) fail(QStringLiteral("неожиданное \"%1\"").arg(peek().text));
    return e;
}

// iff is the loosest form, so the top of the grammar starts there.
ExprP Parser::expression() { return iffExpr(); }

// iff is not chained: after "a iff b" another "iff" is left unread and fails as an unexpected
// token.
ExprP Parser::iffExpr()
{
    ExprP a = implExpr();
    if (isWord("iff")) {
        ++m_pos;
        ExprP b = implExpr();
        need(a, Kind::Bool, "условие");
        need(b, Kind::Bool, "условие");
        return node(Op::Iff, Kind::Bool, {a, b});
    }
    return a;
}

// "if A then B" is recognised only at the start of this level and has no else; A and B are
// or-expressions, so a nested if needs parentheses.
ExprP Parser::implExpr()
{
    if (!isWord("if")) return orExpr();
    ++m_pos;
    ExprP a = orExpr();
    if (!isWord("then")) fail(QStringLiteral("ожидается \"then\""));
    ++m_pos;
    ExprP b = orExpr();
    need(a, Kind::Bool, "условие");
    need(b, Kind::Bool, "условие");
    return node(Op::Implies, Kind::Bool, {a, b});
}

// Or and and levels, with not-expressions as the tightest operand.
ExprP Parser::orExpr() { return binary(OrLevel, AndLevel, &Parser::notExpr); }

// not recurses into itself, so "not not a" is accepted, and it binds looser than a comparison:
// "not a = b" means not (a = b).
ExprP Parser::notExpr()
{
    if (isWord("not")) {
        ++m_pos;
        ExprP a = notExpr();
        need(a, Kind::Bool, "условие");
        return node(Op::Not, Kind::Bool, {a});
    }
    return compareExpr();
}

// After an Int, "in" takes a literal list; otherwise comparisons chain into one Compare node, e.g.
// "0 <= x < 5" holds three operands and two relations, and every operand must be numeric.
ExprP Parser::compareExpr()
{
    ExprP a = addExpr();
    if (isWord("in")) {
        ++m_pos;
        need(a, Kind::Int, "целое число перед \"in\"");
        // The node is copied into a fresh Expr before its value list is set.
        auto e = std::make_shared<Expr>(*node(Op::In, Kind::Bool, {a}));
        e->values = tokenList();
        return e;
    }
    static const std::map<QString, Rel> rels = {{QStringLiteral("="), Rel::Eq}, {QStringLiteral("<>"), Rel::Ne},
                                                {QStringLiteral("<"), Rel::Lt}, {QStringLiteral("<="), Rel::Le},
                                                {QStringLiteral(">"), Rel::Gt}, {QStringLiteral(">="), Rel::Ge}};
    std::vector<ExprP> operands{a};
    std::vector<Rel> ops;
    while (peek().type == Token::Punct && rels.count(peek().text)) {
        ops.push_back(rels.at(peek().text));
        ++m_pos;
        operands.push_back(addExpr());
    }
    if (ops.empty()) return a;
    for (const ExprP &o : operands) needNumber(o);
    auto e = std::make_shared<Expr>(*node(Op::Compare, Kind::Bool, operands));
    e->rels = ops;
    return e;
}

// "(3..6, 8)" after "in".
std::vector<int64_t> Parser::tokenList()
{
    // Joins the raw texts of the tokens between the parentheses and hands them to numberList, e.g.
    // "(3..6, 8)" becomes "3..6,8".
    expect("(");
    QString text;
    while (!isPunct(")")) {
        if (peek().type == Token::End) fail(QStringLiteral("ожидается \")\""));
        text += peek().text;
        ++m_pos;
    }
    ++m_pos;
    return parseList(text);
}

// Adding text to anything makes a Concat node; the other side must be Text or Int, because a
// fractional value has to go through f0, f1, f2 or int first. A Concat operand is spliced in, so
// "a" + b + "c" gives one Concat of three parts.
ExprP Parser::arithmetic(Op op, ExprP a, ExprP b)
{
    if (op == Op::Add && (a->kind == Kind::Text || b->kind == Kind::Text)) {
        for (const ExprP &x : {a, b})
            if (x->kind != Kind::Text && x->kind != Kind::Int)
                fail(QStringLiteral("значение в тексте записывается через f0, f1, f2 или int"));
        std::vector<ExprP> parts;
        for (const ExprP &x : {a, b}) {
            if (x->op == Op::Concat)
                parts.insert(parts.end(), x->args.begin(), x->args.end());
            else
                parts.push_back(x);
        }
        return node(Op::Concat, Kind::Text, parts);
    }
    needNumber(a);
    needNumber(b);
    const Kind ka = a->kind, kb = b->kind;
    Kind k;
    // Result kinds: Rounded mixes only with Rounded or Int, and only under + and -; otherwise
    // Fixed wins over everything, Int with Int stays Int except under "/", and the rest is Double.
    // So 3 / 2 is Double, 1.5 * 2 is Fixed, and 1.5 * x with x Double is still Fixed.
    if (ka == Kind::Rounded || kb == Kind::Rounded) {
        // Separately rounded values are added and subtracted exactly; nothing else mixes with them.
        if ((op != Op::Add && op != Op::Sub) || (ka != Kind::Rounded && ka != Kind::Int) || (kb != Kind::Rounded && kb != Kind::Int))
            fail(QStringLiteral("округлённые значения можно только складывать, вычитать и сравнивать с округлёнными значениями и целыми числами"));
        k = Kind::Rounded;
    } else if (ka == Kind::Fixed || kb == Kind::Fixed) {
        k = Kind::Fixed;
    } else if (ka == Kind::Int && kb == Kind::Int && op != Op::Div) {
        k = Kind::Int;
    } else {
        k = Kind::Double;
    }
    return node(op, k, {a, b});
}

ExprP Parser::addExpr() { return binary(SumLevel, ProductLevel, &Parser::unary); }

// Only looks; the caller consumes the token once an operator is returned.
const BinaryOperator *Parser::binaryOperator(int first, int last) const
{
    for (const BinaryOperator &o : BinaryOperators)
        if (o.level >= first && o.level <= last && (o.word ? isWord(o.token) : isPunct(o.token))) return &o;
    return nullptr;
}

// Precedence climbing over the levels first to last: an operator takes as its right operand
// what binds tighter than itself, so that each level's operators apply left to right.
ExprP Parser::binary(int first, int last, ExprP (Parser::*operand)())
{
    // For "a - b - c" the right operand of the first "-" is parsed at levels above Sum only, so it
    // stops at the second "-", the result is a - b, and the loop then applies the second "-" to
    // give (a - b) - c. For "a + b * c" the right operand takes in b * c.
    ExprP a = (this->*operand)();
    while (const BinaryOperator *o = binaryOperator(first, last)) {
        ++m_pos;
        ExprP b = binary(o->level + 1, last, operand);
        // Or and And need Bool on both sides; the arithmetic levels go through arithmetic for
        // their kind checks.
        if (o->level <= AndLevel) {
            need(a, Kind::Bool, "условие");
            need(b, Kind::Bool, "условие");
            a = node(o->op, Kind::Bool, {a, b});
        } else {
            a = arithmetic(o->op, a, b);
        }
    }
    return a;
}

// A unary minus keeps its operand's kind and may repeat, as in "--3"; text and conditions are
// rejected.
ExprP Parser::unary()
{
    if (isPunct("-")) {
        ++m_pos;
        ExprP a = unary();
        needNumber(a);
        return node(Op::Neg, a->kind, {a});
    }
    return primary();
}

// An integer literal gives Int; a decimal gives Fixed, scaled by 10000 with at most four fraction
// digits: "2.5" gives 2 * 10000 + 5000 = 25000, "0.0625" gives 625.
ExprP Parser::primary()
{
    const Token t = peek();
    if (t.type == Token::Number) {
        ++m_pos;
        if (!t.text.contains(QLatin1Char('.'))) return intLit(t.text.toLongLong());
        const QString frac = t.text.section(QLatin1Char('.'), 1);
        if (frac.size() > 4) fail(QStringLiteral("у десятичной константы не больше четырёх знаков после запятой"));
        auto e = std::make_shared<Expr>(*node(Op::FixedLit, Kind::Fixed));
        e->i = t.text.section(QLatin1Char('.'), 0, 0).toLongLong() * 10000 + (frac + QStringLiteral("0000")).left(4).toLongLong();
        return e;
    }
    if (t.type == Token::String) {
        ++m_pos;
        auto e = std::make_shared<Expr>(*node(Op::TextLit, Kind::Text));
        e->text = t.text;
        return e;
    }
    // Parentheses restart at the loosest level, so if-then and iff may stand inside them.
    if (isPunct("(")) {
        ++m_pos;
        ExprP e = expression();
        expect(")");
        return e;
    }
    if (t.type == Token::Ident) {
        ++m_pos;
        return identifier(t.text);
    }
    // fail never returns, so no value is needed after it.
    fail(t.type == Token::End ? QStringLiteral("в конце ожидается операнд") : QStringLiteral("неожиданное \"%1\"").arg(t.text));
}

// Only within-section rules read cells this way. A literal column is checked against the value
// columns at parse time, while a variable column arrives as columnExpr and the literal argument is
// ignored. The row inside the brackets must be Int; the lookup mode in force now is stored in the
// node.
ExprP Parser::cell(int64_t column, ExprP columnExpr)
{
    if (m_set == CheckSet::Cross) fail(QStringLiteral("междуразделные правила называют ячейки через C(v, s, r, k)"));
    if (m_set == CheckSet::Dictionary) fail(QStringLiteral("правила строк справочника читают GRk свободной строки"));
    if (!columnExpr) {
        if (!report::isValueColumn(column)) fail(report::valueColumnOutOfRange(column));
        columnExpr = intLit(column);
    }
    expect("[");
    ExprP row = addExpr();
    need(row, Kind::Int, "номер строки");
    expect("]");
    auto e = std::make_shared<Expr>(*node(Op::Cell, Kind::Double, {columnExpr, row}));
    e->lookup = m_lookup;
    return e;
}

ExprP Parser::identifier(const QString &name)
{
    const QString lower = name.toLower();
    // cellRe needs a lower-case "c" and is matched against the name as written, so "C3" is not a
    // cell reference; "C" followed by "(" becomes the function C in functionCall.
    static const QRegularExpression cellRe(QStringLiteral("^c(\\d+|[A-Za-z_][A-Za-z0-9_]*)$"));
    static const QRegularExpression freeRe(QStringLiteral("^GR(\\d+|[a-z_][A-Za-z0-9_]*)$"));

    // A cell of the section under check: c3[r], ck[r].
    if (const auto m = cellRe.match(name); m.hasMatch() && isPunct("[") && !find(name)) {
        const QString col = m.captured(1);
        if (col[0].isDigit()) return cell(col.toLongLong(), nullptr);
        const Symbol *s = find(col);
        if (!s || s->type != Symbol::Variable) fail(QStringLiteral("\"%1\": переменная столбца %2 не задана циклом").arg(name, col));
        auto slot = std::make_shared<Expr>(*node(Op::Slot, Kind::Int));
        slot->i = s->slot;
        return cell(0, slot);
    }
    // A column of the current free row: GR6, GRk.
    if (const auto m = freeRe.match(name); m.hasMatch() && !find(name)) {
        if (!m_rows) fail(QStringLiteral("\"%1\" читает свободную строку: только внутри \"rows\"").arg(name));
        const QString col = m.captured(1);
        ExprP columnExpr;
        if (col[0].isDigit()) {
            const int64_t k = col.toLongLong();
            if (!report::isValueColumn(k)) fail(report::valueColumnOutOfRange(k));
            columnExpr = intLit(k);
        } else {
            const Symbol *s = find(col);
            if (!s || s->type != Symbol::Variable) fail(QStringLiteral("\"%1\": переменная столбца %2 не задана циклом").arg(name, col));
            auto slot = std::make_shared<Expr>(*node(Op::Slot, Kind::Int));
            slot->i = s->slot;
            columnExpr = slot;
        }
        return node(Op::FreeCell, Kind::Double, {columnExpr});
    }

    // Names in scope win over built-in names, so a def named "section" hides the built-in section.
    if (const Symbol *s = find(name)) {
        switch (s->type) {
        case Symbol::Variable: {
            // A variable with slot -1 reads the form of study.
            if (s->slot < 0) return node(Op::Vo, Kind::Int);
            auto e = std::make_shared<Expr>(*node(Op::Slot, Kind::Int));
            e->i = s->slot;
            return e;
        }
        case Symbol::Def: {
            std::vector<ExprP> args;
            // A def with parameters must be called with square brackets or parentheses, closed by
            // the matching one, with Int arguments whose count equals its parameter count; a def
            // without parameters takes no list, and a following "(" is left unread.
            if (!s->params.empty()) {
                const bool bracket = isPunct("[");
                if (!bracket && !isPunct("(")) fail(QStringLiteral("\"%1\" принимает аргументов: %2").arg(name).arg(s->params.size()));
                ++m_pos;
                for (;;) {
                    ExprP a = addExpr();
                    need(a, Kind::Int, "целый аргумент");
                    args.push_back(a);
                    if (!isPunct(",")) break;
                    ++m_pos;
                }
                expect(bracket ? "]" : ")");
                if (args.size() != s->params.size()) fail(QStringLiteral("\"%1\" принимает аргументов: %2").arg(name).arg(s->params.size()));
            }
            // The Call node shares the def's body tree rather than copying it, and TreeLayout
            // keeps that sharing.
            auto e = std::make_shared<Expr>(*node(Op::Call, s->body->kind, args));
            e->body = s->body;
            e->params = s->params;
            return e;
        }
        // "Q.rows", in any case, gives the query's row count as Int; any other field is a Double
        // read by its name as written, and "Q.P(j)" adds an Int index expression as the node's one
        // argument.
        case Symbol::Query: {
            expect(".");
            if (peek().type != Token::Ident) fail(QStringLiteral("ожидается поле запроса"));
            const QString field = peek().text;
            ++m_pos;
            if (field.compare(QLatin1String("rows"), Qt::CaseInsensitive) == 0) {
                auto e = std::make_shared<Expr>(*node(Op::QueryRows, Kind::Int));
                e->i = s->slot;
                return e;
            }
            auto e = std::make_shared<Expr>(*node(Op::QueryField, Kind::Double));
            e->i = s->slot;
            e->text = field;
            if (isPunct("(")) {  // Q.P(j): the field "P" followed by j
                ++m_pos;
                ExprP n = addExpr();
                need(n, Kind::Int, "номер поля");
                expect(")");
                e->args = {n};
            }
            return e;
        }
        }
    }

    // The built-in names are compared in lower case, so "VO" and "Section" match too.
    if (lower == QLatin1String("vo")) return node(Op::Vo, Kind::Int);
    if (lower == QLatin1String("section")) return node(Op::Section, Kind::Int);
    if (lower == QLatin1String("head")) {
        if (m_set != CheckSet::Cross) fail(QStringLiteral("\"head\" есть только в междуразделных правилах"));
        return node(Op::Head, Kind::Bool);
    }
    if (lower == QLatin1String("row") || lower == QLatin1String("dic")) {
        if (!m_rows) fail(QStringLiteral("\"%1\" относится к свободной строке: только внутри \"rows\"").arg(lower));
        return node(lower == QLatin1String("row") ? Op::Row : Op::Dic, Kind::Int);
    }
    // "r2" without "(" is the two-digit text of loop variable r; "r2(x)" goes on to functionCall
    // and rounds.
    if (lower == QLatin1String("r2") && !isPunct("(")) {  // the row r with two digits
        const Symbol *r = find(QStringLiteral("r"));
        if (!r || r->type != Symbol::Variable) fail(QStringLiteral("для \"r2\" нужен цикл по r"));
        auto slot = std::make_shared<Expr>(*node(Op::Slot, Kind::Int));
        slot->i = r->slot;
        return node(Op::TwoDigits, Kind::Text, {slot});
    }
    // Any other unknown name followed by "(" is taken as a function call.
    if (isPunct("(")) return functionCall(lower);
    fail(QStringLiteral("неизвестное имя \"%1\"").arg(name));
}

// A range is expanded by rewriting the tokens in place: for c3[8..10] the lower bound's token is
// set to each row in turn and ".." becomes "]", then identifier parses "c3[r]" from the "[",
// giving c3[8], c3[9] and c3[10]; finally m_pos skips past the original "]". Both bounds must be
// literal numbers, with the lower not above the upper.
std::vector<ExprP> Parser::addends()
{
    // A list of addends; a cell with a row range (ck[8..11]) stands for one addend per row.
    std::vector<ExprP> out;
    for (;;) {
        static const QRegularExpression cellRe(QStringLiteral("^c(\\d+|[A-Za-z_][A-Za-z0-9_]*)$"));
        if (peek().type == Token::Ident && cellRe.match(peek().text).hasMatch() && isPunct("[", 1) &&
            peek(2).type == Token::Number && isPunct("..", 3) && peek(4).type == Token::Number && isPunct("]", 5)) {
            const int from = m_pos;
            const int64_t a = peek(2).text.toLongLong(), b = peek(4).text.toLongLong();
            if (b < a) fail(QStringLiteral("пустой диапазон строк"));
            for (int64_t r = a; r <= b; ++r) {
                m_tokens[size_t(from + 2)].text = QString::number(r);
                m_tokens[size_t(from + 3)] = {Token::Punct, QStringLiteral("]")};
                m_pos = from + 1;
                out.push_back(identifier(m_tokens[size_t(from)].text));
            }
            m_pos = from + 6;
        } else {
            ExprP e = addExpr();
            needNumber(e);
            // Any other addend is an ordinary numeric expression.
            out.push_back(e);
        }
        if (!isPunct(",")) break;
        ++m_pos;
    }
    return out;
}

// J lists and sums: "(a, b, ck[3..5])" or "(expression; r = list)". The opening parenthesis
// (and for J the format and the literal) are already read.
ExprP Parser::joinOrSum(bool join, int decimals, const QString &absentText)
{
    // Find the end of the argument list and a top-level ";" before it.
    int depth = 0, semicolon = -1, close = -1;
    for (int i = m_pos; i < int(m_tokens.size()); ++i) {
        const Token &t = m_tokens[size_t(i)];
        if (t.type == Token::End) break;
        if (t.type != Token::Punct) continue;
        if (t.text == QLatin1String("(") || t.text == QLatin1String("[")) ++depth;
        if (t.text == QLatin1String(")") || t.text == QLatin1String("]")) {
            if (depth == 0) {
                close = i;
                break;
            }
            --depth;
        }
        if (t.text == QLatin1String(";") && depth == 0 && semicolon < 0) semicolon = i;
    }
    if (close < 0) fail(QStringLiteral("ожидается \")\""));

    // Join yields text and Sum a Double; i holds the decimals and text the string written for an
    // absent addend.
    auto e = std::make_shared<Expr>(*node(join ? Op::Join : Op::Sum, join ? Kind::Text : Kind::Double));
    e->i = decimals;
    e->text = absentText;
    // Without ";" the addends are listed. A sum becomes a left-to-right chain of Add nodes
    // starting from literal 0, so its kind follows arithmetic and sum(1, 2) is Int; the prepared
    // Sum node is discarded. A join keeps the listed addends as its arguments.
    if (semicolon < 0) {
        const std::vector<ExprP> listed = addends();
        e->args.assign(listed.begin(), listed.end());
        expect(")");
        if (!join) {
            // A sum of listed addends is their left-to-right sum from 0.
            ExprP sum = intLit(0);
            for (const ExprP &a : e->args) sum = arithmetic(Op::Add, sum, a);
            return sum;
        }
        return e;
    }
    // The loop after the ";" binds its variable for the expression before it.
    QString loopText;
    // The tokens after ";" are rejoined with spaces and " .. " is closed up again, so "r = 1 .. 5"
    // reaches parseLoop as "r = 1..5 ".
    for (int i = semicolon + 1; i < close; ++i) {
        const Token &t = m_tokens[size_t(i)];
        loopText += t.text + QLatin1Char(' ');
    }
    bool bound = false;
    Loop loop = parseLoop(loopText.replace(QStringLiteral(" .. "), QStringLiteral("..")), false, &bound);
    m_scopes.emplace_back();
    // The loop variable always takes a fresh slot in a scope of its own, visible only while the
    // expression before ";" is parsed.
    loop.slot = newSlot();
    Symbol s;
    s.type = Symbol::Variable;
    s.slot = loop.slot;
    m_scopes.back()[loop.variable] = s;
    e->body = addExpr();
    m_scopes.pop_back();
    needNumber(e->body);
    // The expression must end exactly at the ";".
    if (m_pos != semicolon) fail(QStringLiteral("перед циклом ожидается \";\""));
    e->values = loop.values;
    e->params = {loop.slot};
    // A looped sum of Int values is Double; a Fixed, Rounded or Double body keeps its kind, and a
    // join stays Text.
    if (!join) e->kind = e->body->kind == Kind::Int ? Kind::Double : e->body->kind;
    // Continues after the closing bracket found by the scan.
    m_pos = close + 1;
    return e;
}

// Consumes "(" first; one() parses a full expression and its closing ")".
ExprP Parser::functionCall(const QString &lower)
{
    expect("(");
    auto one = [&]() {
        ExprP a = expression();
        expect(")");
        return a;
    };
    // r and r1 round to one decimal, r2 to two; a value is never rounded twice.
    if (lower == QLatin1String("r1") || lower == QLatin1String("r2") || lower == QLatin1String("r")) {
        ExprP a = one();
        needNumber(a);
        if (a->kind == Kind::Rounded) fail(QStringLiteral("значение округляется только один раз"));
        auto e = std::make_shared<Expr>(*node(Op::Round, Kind::Rounded, {a}));
        e->i = lower == QLatin1String("r2") ? 2 : 1;
        return e;
    }
    // f0, f1 and f2 turn a number into text with that many decimals.
    if (lower == QLatin1String("f0") || lower == QLatin1String("f1") || lower == QLatin1String("f2")) {
        ExprP a = one();
        needNumber(a);
        auto e = std::make_shared<Expr>(*node(Op::Format, Kind::Text, {a}));
        e->i = lower.mid(1).toInt();
        return e;
    }
    if (lower == QLatin1String("int")) {
        ExprP a = one();
        needNumber(a);
        return node(Op::IntText, Kind::Text, {a});
    }
    // nn turns an Int into its two-digit text.
    if (lower == QLatin1String("nn")) {
        ExprP a = one();
        need(a, Kind::Int, "целое число");
        return node(Op::TwoDigits, Kind::Text, {a});
    }
    // j0, j1 and j2 join with that many decimals and write "0" for an absent addend.
    if (lower == QLatin1String("j0") || lower == QLatin1String("j1") || lower == QLatin1String("j2"))
        return joinOrSum(true, lower.mid(1).toInt(), QStringLiteral("0"));
    // J picks the format (int gives decimals -1) and the absent-addend text itself before the ";".
    if (lower == QLatin1String("j")) {
        // J(f, "m"; addends)
        if (peek().type != Token::Ident) fail(QStringLiteral("ожидается J(f0|f1|f2|int, \"m\"; ...)"));
        const QString f = peek().text.toLower();
        int decimals;
        if (f == QLatin1String("int"))
            decimals = -1;
        else if (f == QLatin1String("f0") || f == QLatin1String("f1") || f == QLatin1String("f2"))
            decimals = f.mid(1).toInt();
        else
            fail(QStringLiteral("ожидается J(f0|f1|f2|int, \"m\"; ...)"));
        ++m_pos;
        expect(",");
        if (peek().type != Token::String) fail(QStringLiteral("ожидается текст отсутствующего слагаемого"));
        const QString m = peek().text;
        ++m_pos;
        expect(";");
        return joinOrSum(true, decimals, m);
    }
    if (lower == QLatin1String("sum")) return joinOrSum(false, 0, QString());
    // The condition must be Bool and both branches Text.
    if (lower == QLatin1String("choice")) {
        ExprP c = expression();
        need(c, Kind::Bool, "условие");
        expect(",");
        ExprP a = expression();
        expect(",");
        ExprP b = expression();
        expect(")");
        if (a->kind != Kind::Text || b->kind != Kind::Text) fail(QStringLiteral("ожидается choice(условие, текст, текст)"));
        return node(Op::Choice, Kind::Text, {c, a, b});
    }
    // C(v, s, r, k) names any cell; "*" for the form of study leaves the first argument null. The
    // other three must be Int, and a literal column is checked at parse time.
    if (lower == QLatin1String("c")) {
        if (m_set == CheckSet::Dictionary) fail(QStringLiteral("правила строк справочника читают GRk свободной строки"));
        ExprP v;
        if (isPunct("*")) {
            ++m_pos;
        } else {
            v = addExpr();
            need(v, Kind::Int, "форма обучения или *");
        }
        std::vector<ExprP> args{v};
        for (int i = 0; i < 3; ++i) {
            expect(",");
            ExprP a = addExpr();
            need(a, Kind::Int, "целое число");
            args.push_back(a);
        }
        expect(")");
        if (args[3]->op == Op::IntLit && !report::isValueColumn(args[3]->i)) fail(report::valueColumnOutOfRange(args[3]->i));
        return node(Op::CellAt, Kind::Double, args);
    }
    fail(QStringLiteral("неизвестная функция \"%1\"").arg(lower));
}

}  // namespace

// ------------------------------------------------------------------ RuleBook

void RuleBook::parse(CheckSet set, const QString &text, const QString &fileName)
{
    // Within sections go to m_within and every other set to m_dictionary, which cross files never
    // fill because startBlock rejects sections there; groups from all cross files collect in one
    // vector.
    Parser parser(set, fileName, set == CheckSet::Within ? &m_within : &m_dictionary, &m_groups);
    parser.run(text);
    m_files << fileName;
    // After each cross file the groups are sorted by id, stably, and rule numbers must ascend
    // through all of them in that order; a clash is reported at the group's line.
    if (set == CheckSet::Cross) {
        std::stable_sort(m_groups.begin(), m_groups.end(), [](const Block &a, const Block &b) { return a.id < b.id; });
        // Cross-section rules are numbered through all groups in the order they run.
        int last = 0;
        for (const Block &g : m_groups) {
            for (int n : g.ruleNumbers) {
                if (n <= last) throw RuleError(g.file, g.line, QStringLiteral("группа %1: правило %2 после правила %3").arg(g.id).arg(n).arg(last));
                last = n;
            }
        }
    }
}

// ------------------------------------------------------------------ laying the trees out

namespace {

// Memory for the expression nodes of a rule book, handed out in order from large blocks and
// freed with the last node.
class NodeArena final : public std::pmr::memory_resource {
public:
    // Rounds m_used up to align, e.g. used 10 with align 8 gives 16; a request that does not fit
    // starts a new block, at least BlockSize large, and the unused tail of the old block is
    // abandoned. Nothing is freed until the arena itself goes.
    void *take(size_t bytes, size_t align)
    {
        size_t at = (m_used + align - 1) / align * align;
        if (m_blocks.empty() || at + bytes > BlockSize) {
            m_blocks.push_back(std::make_unique<std::byte[]>(std::max(bytes, BlockSize)));
            at = 0;
        }
        m_used = at + bytes;
        return m_blocks.back().get() + at;
    }

private:
    void *do_allocate(size_t bytes, size_t align) override { return take(bytes, align); }
    void do_deallocate(void *, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override { return this == &other; }

    // One block holds 1 MiB; alignment is taken relative to the block start.
    static constexpr size_t BlockSize = size_t(1) << 20;  // operator new[] aligns for any node
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    size_t m_used = 0;
};

// Each node made through allocate_shared holds a copy of this allocator, and with it a share of
// the arena, so the arena lives until the last node it holds is gone; two allocators compare equal
// when they use the same arena.
template <typename T>
struct ArenaAllocator {
    using value_type = T;
    std::shared_ptr<NodeArena> arena;

    explicit ArenaAllocator(std::shared_ptr<NodeArena> a) : arena(std::move(a)) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U> &other) : arena(other.arena) {}
    T *allocate(size_t n) { return static_cast<T *>(arena->take(n * sizeof(T), alignof(T))); }
    void deallocate(T *, size_t) {}
    template <typename U>
    bool operator==(const ArenaAllocator<U> &other) const { return arena == other.arena; }
};

// Copies the expression trees of blocks into one arena, each node before its operands and
// the operands in the order the evaluator reads them, so that evaluating a rule walks
// neighbouring memory instead of nodes spread over the heap by the parser. What every
// instance reads (conditions, operands, query parameters) goes first, block after block; the
// parts of a finding (its texts and numbers), read only when a rule fails, go after all of
// them (finish). A tree shared by several rules (a def's body) stays shared.
class TreeLayout {
public:
    void lay(Block &block) { lay(block.body); }
    // The finding parts are copied only now, so they sit after all the conditions of every block.
    // Each flat form goes into one steps vector, and the nodes receive pointers into it only after
    // it is complete and moved into its shared vector, because pointers taken while it grew could
    // be left dangling.
    void finish()
    {
        for (Rule *rule : m_findings)
            for (ExprP *e : {&rule->strk, &rule->vo, &rule->section, &rule->name, &rule->err}) *e = copy(*e);
        m_findings.clear();
        // Once in their places, the expressions of cells get their flat forms, one after the
        // other in the order they are read; a node held in the flat form of one before it
        // needs none of its own.
        std::vector<CellCode::Step> steps;
        std::vector<std::pair<Expr *, size_t>> starts;
        std::vector<const Expr *> held;
        std::unordered_set<const Expr *> inFlatForm;
        for (Expr *node : m_nodes) {
            // A node already held in an earlier node's flat form gets none of its own; a node for
            // which compileCells returns false gets none either.
            if (inFlatForm.count(node)) continue;
            const size_t start = steps.size();
            held.clear();
            if (!compileCells(*node, steps, held)) continue;
            starts.emplace_back(node, start);
            inFlatForm.insert(held.begin(), held.end());
        }
        auto code = std::make_shared<const std::vector<CellCode::Step>>(std::move(steps));
        for (const auto &[node, start] : starts) node->code = code->data() + start;
        for (Rule *rule : m_rules)
            if (rule->condition && rule->condition->kind == Kind::Bool) rule->conditionCode = rule->condition->code;
        m_rules.clear();
        m_code = code;
        m_nodes.clear();
    }

    std::shared_ptr<const std::vector<CellCode::Step>> code() const { return m_code; }

private:
    // Statement conditions and query parameters are copied in place; a rule is duplicated before
    // its operands and condition are copied, and the duplicate replaces it in the statement.
    // Nested bodies follow depth-first in order.
    void lay(std::vector<Stmt> &body)
    {
        for (Stmt &s : body) {
            s.condition = copy(s.condition);
            for (auto &parameter : s.parameters) parameter.second = copy(parameter.second);
            if (s.rule) {
                auto rule = std::make_shared<Rule>(*s.rule);
                for (ExprP &operand : rule->operands) operand = copy(operand);
                rule->condition = copy(rule->condition);
                m_findings.push_back(rule.get());
                m_rules.push_back(rule.get());
                s.rule = std::move(rule);
            }
            lay(s.body);
        }
    }

    // Memoised by source node, so a subtree reached twice, such as a def body, is copied once and
    // stays shared. The node is recorded before its operands are copied, which puts it ahead of
    // them in m_nodes and in memory. Its operand list is rebuilt in the arena's memory resource
    // from the source's list before the operands themselves are replaced by their copies.
    ExprP copy(const ExprP &e)
    {
        if (!e) return e;
        if (const auto it = m_copies.find(e.get()); it != m_copies.end()) return it->second;
        auto node = std::allocate_shared<Expr>(ArenaAllocator<Expr>(m_arena), *e);
        // The operand list goes beside the node (a copy takes the default memory).
        std::destroy_at(&node->args);
        std::construct_at(&node->args, e->args, m_arena.get());
        m_copies.emplace(e.get(), node);
        m_nodes.push_back(node.get());
        for (ExprP &arg : node->args) arg = copy(arg);
        node->body = copy(node->body);
        return node;
    }

    std::shared_ptr<NodeArena> m_arena = std::make_shared<NodeArena>();
    std::unordered_map<const Expr *, ExprP> m_copies;
    std::vector<Rule *> m_findings;  // the rules laid out, whose findings' parts are still to go
    std::vector<Expr *> m_nodes;     // every node laid out
    std::vector<Rule *> m_rules;     // every rule laid out
    std::shared_ptr<const std::vector<CellCode::Step>> m_code;
};

}  // namespace

// Within sections in id order, then dictionary sections, then groups in their sorted order, share
// one layout and one flat code vector.
void RuleBook::layOut()
{
    TreeLayout layout;
    for (auto *blocks : {&m_within, &m_dictionary})
        for (auto &[id, block] : *blocks) layout.lay(block);
    for (Block &group : m_groups) layout.lay(group);
    layout.finish();
    m_code = layout.code();
}

// Each file is parsed as the set whose folder name matches file.folder, in the order readRuleFiles
// returns them, and the trees are laid out once after all files are parsed.
RuleBook RuleBook::loadDirectory(const QString &dir)
{
    RuleBook book;
    const std::pair<CheckSet, QString> sets[] = {
        {CheckSet::Within, QStringLiteral("within")}, {CheckSet::Cross, QStringLiteral("cross")}, {CheckSet::Dictionary, QStringLiteral("dictionary")}};
    QStringList folders;
    for (const auto &[set, name] : sets) folders << name;
    for (const RuleFile &file : readRuleFiles(dir, folders))
        for (const auto &[set, name] : sets)
            if (name == file.folder) book.parse(set, file.text, file.name);
    book.layOut();
    return book;
}

// Built from the resource rules directory on the first call and kept for later calls.
const RuleBook &RuleBook::builtIn()
{
    static const ReadOnce<RuleBook> book([] { return loadDirectory(QStringLiteral(":/checks/rules")); });
    return book.get();
}

// A missing id gives nullptr.
const Block *RuleBook::section(CheckSet set, int id) const
{
    const auto &map = set == CheckSet::Within ? m_within : m_dictionary;
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

// Groups are searched by id; an unknown group or section counts 0 rules.
int RuleBook::ruleCount(CheckSet set, int id) const
{
    if (set == CheckSet::Cross) {
        for (const Block &g : m_groups)
            if (g.id == id) return int(g.ruleNumbers.size());
        return 0;
    }
    const Block *b = section(set, id);
    return b ? int(b->ruleNumbers.size()) : 0;
}

}  // namespace kv::checks
