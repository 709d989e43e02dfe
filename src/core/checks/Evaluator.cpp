/*
 * Evaluates a parsed rule block for one organisation and reports every rule instance to an
 * InstanceReport. exec() walks the statements. For loops set a slot or the current VO, Rows
 * statements step through free rows, Query statements fill m_queries, and Rule statements expand
 * their own loops into instances. Each instance reads its operands and computes its condition,
 * either by walking the expression tree (num, boolean, text) or by running the flat step code in
 * cells(). Numbers travel as Num values of four kinds, each with its own arithmetic and
 * comparison. The flags m_missing, m_skipped and m_absent are reset per instance and per
 * condition, and they decide how an absent row or an empty cell affects the result.
 */
#include "checks/Evaluator.h"

#include "checks/Arithmetic.h"
#include "model/Report.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kv::checks {

ConversionError::ConversionError()
    : ExplainedError(NullConversionMessage,
                     QStringLiteral("Проверка прервана: правило контроля читает пустую ячейку, а пустое значение не "
                                    "преобразуется в число."))
{
}

// Returns the first column whose name matches regardless of case, or -1 when none does.
int QueryResult::fieldIndex(const QString &name) const
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int QueryResult::fieldIndex(const QString &name, int64_t number) const
{
    // Compared in two parts, so that no text is made for the whole name: case folding maps
    // one character to one, and digits fold to themselves.
    char buffer[24];
    // The 24-byte buffer holds any int64, which needs at most 20 characters. A column matches only
    // when its name part matches regardless of case and its tail equals the digits exactly. For
    // example, "G" with 3 matches "g3" but not "G03", whose length differs.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    const QLatin1StringView digits(buffer, error == std::errc() ? end : buffer);
    const qsizetype length = name.size() + digits.size();
    for (int i = 0; i < names.size(); ++i) {
        const QStringView column(names[i]);
        if (column.size() == length && column.left(name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
            column.mid(name.size()) == digits)
            return i;
    }
    return -1;
}

db::Value QueryResult::field(const QString &name) const
{
    const int i = fieldIndex(name);
    // A known field of a query that returned no row yields a Null value.
    return i >= 0 && i < int(first.size()) ? first[size_t(i)] : db::Value();  // a missing one is checked by the caller
}

namespace {

using Op = Expr::Op;
using Rel = Expr::Rel;

}  // namespace

// A value of one of the kinds; only the member of its kind is set.
struct Num {
    Kind k = Kind::Int;
    union {
        int64_t i;      // Int
        FixedUnits f;   // Fixed (ten-thousandths)
        double d;       // Double
        Rounded r;      // Rounded
    };
    // A default Num is the Int 0.
    Num() : i(0) {}
};

namespace {

// An amount of the four-decimal arithmetic beyond what it can hold exactly.
const QString FixedOutOfRangeText = QStringLiteral("значение вне пределов счёта с четырьмя знаками после запятой");

Num intNum(int64_t v) { Num n; n.k = Kind::Int; n.i = v; return n; }
Num doubleNum(double v) { Num n; n.k = Kind::Double; n.d = v; return n; }
Num fixedNum(FixedUnits v) { Num n; n.k = Kind::Fixed; n.f = v; return n; }
Num roundedNum(Rounded v) { Num n; n.k = Kind::Rounded; n.r = v; return n; }

// Kinds outside the four numeric ones, such as the Bool values cells() builds, convert to 0.
long double toLD(const Num &n)
{
    switch (n.k) {
    case Kind::Int: return static_cast<long double>(n.i);
    case Kind::Double: return n.d;
    case Kind::Fixed: return fixedValue(n.f);
    case Kind::Rounded: return valueOf(n.r);
    default: return 0;
    }
}

double toDouble(const Num &n) { return n.k == Kind::Double ? n.d : n.k == Kind::Int ? double(n.i) : double(toLD(n)); }

FixedUnits toFixedUnits(const Num &n)
{
    switch (n.k) {
    // A whole number becomes ten-thousandths by scaling, for example 3 becomes 3 × FixedScale.
    case Kind::Int: return FixedUnits(n.i) * FixedScale;
    case Kind::Fixed: return n.f;
    default: return toFixed(toLD(n));
    }
}

Rounded toRounded(const Num &n)
{
    if (n.k == Kind::Rounded) return n.r;
    return Rounded{n.k == Kind::Int ? static_cast<long double>(n.i) : n.k == Kind::Fixed ? static_cast<long double>(n.f) : 0, 0};
}

// A Rounded value reports its own decimals, a Fixed value 4, and the other kinds 0.
int decimalsOf(const Num &n) { return n.k == Kind::Rounded ? n.r.decimals : n.k == Kind::Fixed ? 4 : 0; }

// Gives the value as a count of 10^-decimals units; decimals must be at least decimalsOf(n). For
// example, Int 7 at 2 decimals is 700, and a Fixed amount of 25000 ten-thousandths at 6 decimals
// is 2500000.
long double unitsOf(const Num &n, int decimals)
{
    long double scale = 1;
    switch (n.k) {
    case Kind::Rounded: return unitsAt(n.r, decimals);
    case Kind::Fixed:
        for (int i = 4; i < decimals; ++i) scale *= 10;
        return static_cast<long double>(n.f) * scale;
    default:
        for (int i = 0; i < decimals; ++i) scale *= 10;
        return static_cast<long double>(n.i) * scale;
    }
}

// -1, 0, 1, or 2 when the two are unordered (a NaN).
int compareNums(const Num &a, const Num &b)
{
    // Returns 2 when none of <, > or == holds, which happens only when a NaN is involved.
    auto order = [](long double x, long double y) { return x < y ? -1 : x > y ? 1 : x == y ? 0 : 2; };
    const bool anyDouble = a.k == Kind::Double || b.k == Kind::Double;
    if (a.k == Kind::Int && b.k == Kind::Int) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    // As soon as either side is a double, both sides are compared as long doubles.
    if (anyDouble) return order(toLD(a), toLD(b));
    // Whole numbers and four-decimal amounts compare exactly in ten-thousandths, so Int 1 is below
    // Fixed 1.0001.
    if ((a.k == Kind::Fixed || a.k == Kind::Int) && (b.k == Kind::Fixed || b.k == Kind::Int)) {
        const FixedUnits x = toFixedUnits(a), y = toFixedUnits(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Rounded values, fixed amounts and whole numbers compare exactly as integers of their
    // finest unit.
    const int d = std::max(decimalsOf(a), decimalsOf(b));
    return order(unitsOf(a, d), unitsOf(b, d));
}

// A number of any kind with its sign turned.
void negate(Num &a)
{
    switch (a.k) {
    case Kind::Int: a.i = -a.i; break;
    case Kind::Fixed: a.f = -a.f; break;
    case Kind::Double: a.d = -a.d; break;
    case Kind::Rounded: a.r.units = -a.r.units; break;
    default: break;
    }
}

// R1 and R2 of a value (Round with `decimals`). A fixed amount is rounded as the double it
// turns into (2.45 is stored just above the half and gives 2.5), while f0, f1 and f2 print its
// exact decimal value.
Num rounded(const Num &v, int decimals)
{
    const long double x = v.k == Kind::Fixed ? static_cast<long double>(static_cast<double>(v.f) / FixedScale) : toLD(v);
    return roundedNum(roundHalfEven(x, decimals));
}

// A whole number below 2^53 that is or becomes this double (a number or a cell): rounded to
// up to two decimals its units are it times 10 or 100 exactly, which is why two such compare
// rounded as they compare themselves.
bool wholeDouble(const Num &n, double &out)
{
    constexpr double Limit = 9007199254740992.0;  // 2^53
    if (n.k == Kind::Double) {
        // NaN fails the range test because every comparison with it is false. 3.0 is accepted and
        // 3.5 is rejected.
        if (!(n.d > -Limit && n.d < Limit) || double(int64_t(n.d)) != n.d) return false;
        out = n.d;
        return true;
    }
    if (n.k == Kind::Int && n.i > -int64_t(Limit) && n.i < int64_t(Limit)) {
        out = double(n.i);
        return true;
    }
    return false;
}

bool holds(Rel rel, int c)
{
    // When the comparison is unordered, only Ne holds; every other relation with a NaN fails.
    if (c == 2) return rel == Rel::Ne;
    switch (rel) {
    case Rel::Eq: return c == 0;
    case Rel::Ne: return c != 0;
    case Rel::Lt: return c < 0;
    case Rel::Le: return c <= 0;
    case Rel::Gt: return c > 0;
    case Rel::Ge: return c >= 0;
    }
    return false;
}

// Appends the decimal digits of v (what QString::number gives) without a text of their own.
void appendInteger(QString &s, int64_t v)
{
    char digits[24];
    char *end = digits + sizeof digits, *p = end;
    // The magnitude is taken in unsigned arithmetic, so the most negative int64 does not overflow.
    // For -42, "42" is written backwards into the buffer and then '-' is put in front.
    uint64_t magnitude = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (v < 0) *--p = '-';
    s.append(QLatin1StringView(p, end - p));
}

// A few whole numbers, kept without allocating while there are at most eight.
class SmallInts {
public:
    void push_back(int64_t v)
    {
        // The first eight values go into the inline array. The ninth copies those eight to the
        // heap and appends itself there, and from then on data() points to the heap.
        if (m_size < Inline) {
            m_inline[m_size] = v;
        } else {
            if (m_heap.empty()) m_heap.assign(m_inline, m_inline + Inline);
            m_heap.push_back(v);
        }
        ++m_size;
    }
    const int64_t *data() const { return m_heap.empty() ? m_inline : m_heap.data(); }

private:
    static constexpr size_t Inline = 8;
    int64_t m_inline[Inline];
    std::vector<int64_t> m_heap;
    size_t m_size = 0;
};

}  // namespace

// Calls of defs in progress. A call's arguments are all read before any parameter takes one,
// so that an argument reads the parameters as they were before the call; then each parameter
// keeps the value it held (in m_kept) and takes its argument. A call that ends gives its
// parameters back what they held; when the frame ends, however it ends (an argument or a body
// raising included), so do the calls still bound in it, innermost first. A call evaluated as a
// tree has a frame of its own; a flat form that makes calls runs in one frame (its Frame step),
// which binds each call at its Enter or Bind step and lets it go at its Leave step.
class Evaluator::CallFrame {
public:
    // The frame of a flat form, binding nothing yet.
    explicit CallFrame(Evaluator &at) : m_at(at) {}
    // The frame of one call, bound.
    CallFrame(Evaluator &at, const Expr &call) : CallFrame(at) { enter(call); }
    // Unwinds any calls still bound in this frame, which happens when a flat form stops early or
    // when an argument or a body raises.
    ~CallFrame()
    {
        if (m_bound != 0) leave(m_bound);
    }
    CallFrame(const CallFrame &) = delete;
    CallFrame &operator=(const CallFrame &) = delete;

    // A call whose arguments are read from its node.
    void enter(const Expr &call)
    {
        SmallInts arguments;
        for (const ExprP &a : call.args) arguments.push_back(m_at.integer(*a));
        bind(call, arguments.data());
    }
    // A call whose arguments have been read.
    void bind(const Expr &call, const int64_t *arguments)
    {
        for (size_t i = 0; i < call.params.size(); ++i) {
            // m_kept is a stack of (slot, old value) pairs shared by all frames. For example, a
            // call with parameter slots 3 and 4 pushes (3, old) and then (4, old).
            int64_t &parameter = m_at.m_slots[size_t(call.params[i])];
            m_at.m_kept.push_back({call.params[i], parameter});
            ++m_bound;
            parameter = arguments[i];
        }
    }
    // The end of the innermost call, of `parameters` parameters.
    void leave(size_t parameters)
    {
        // Pops exactly `parameters` pairs, newest first, so in the example above slot 4 is
        // restored before slot 3.
        m_bound -= parameters;
        for (; parameters != 0; --parameters) {
            const Kept &k = m_at.m_kept.back();
            m_at.m_slots[size_t(k.slot)] = k.value;
            m_at.m_kept.pop_back();
        }
    }

private:
    Evaluator &m_at;
    size_t m_bound = 0;  // the parameters bound in this frame, on top of m_kept
};

// All slots start at 0, and m_queries has one empty result per query of the block.
Evaluator::Evaluator(CellSource &cells, InstanceReport &report, CheckSet set, const Block &block, const QString &errId, int form,
                     int section, std::optional<long long> parentId, QChar separator)
    : m_cells(cells), m_snapshot(cells.snapshot()), m_report(report), m_set(set), m_block(block), m_errId(errId), m_errNum(errId.toLongLong()), m_form(form),
      m_section(section), m_parentId(parentId), m_separator(separator), m_slots(size_t(block.slotCount), 0), m_queries(size_t(block.queryCount))
{
}

Evaluator::~Evaluator() = default;

void Evaluator::run() { exec(m_block.body); }

void Evaluator::exec(const std::vector<Stmt> &body)
{
    for (const Stmt &s : body) exec(s);
}

void Evaluator::fail(const Expr &e, const QString &message) const
{
    // Errors are charged to the file of the current rule, or to the block's file when no rule is
    // running.
    throw RuleError(m_rule ? m_rule->file : m_block.file, e.line, message);
}

void Evaluator::exec(const Stmt &s)
{
    switch (s.type) {
    case Stmt::Type::For:
        // A negative slot means the loop runs over the VO itself; m_vo is restored afterwards. A
        // slot loop leaves its slot at the last value.
        if (s.loop.slot < 0) {
            const int saved = m_vo;
            for (int64_t v : s.loop.values) {
                m_vo = int(v);
                exec(s.body);
            }
            m_vo = saved;
        } else {
            for (int64_t v : s.loop.values) {
                m_slots[size_t(s.loop.slot)] = v;
                exec(s.body);
            }
        }
        break;
    case Stmt::Type::If:
        // Each If condition starts with missing rows counted as zero and with nothing skipped.
        m_missing = Missing::Zero;
        m_skipped = false;
        if (boolean(*s.condition)) exec(s.body);
        break;
    case Stmt::Type::Rows: {
        // Steps through the free rows of the current section and VO; m_free is the current row
        // while its body runs.
        const auto [begin, end] = m_cells.freeRows(m_section, m_vo);
        for (const DataRow *row = begin; row != end; ++row) {
            m_free = row;
            m_missing = Missing::Zero;
            m_skipped = false;
            if (!s.condition || boolean(*s.condition)) exec(s.body);
        }
        // After the loop there is no current free row, so Row and Dic read as 0 again.
        m_free = nullptr;
        break;
    }
    case Stmt::Type::Query: runQuery(s); break;
    case Stmt::Type::Rule:
        m_rule = s.rule.get();
        // A rule with a VO guard runs only for the VOs listed in it, and a rule with a row guard
        // runs only on the free row of that number.
        if (!m_rule->voGuard.empty() && std::find(m_rule->voGuard.begin(), m_rule->voGuard.end(), m_vo) == m_rule->voGuard.end()) break;
        if (m_rule->hasRowGuard && (!m_free || m_free->row != m_rule->rowGuard)) break;
        runRule(*m_rule, 0);
        m_rule = nullptr;
        break;
    }
}

void Evaluator::runQuery(const Stmt &s)
{
    m_missing = Missing::Zero;
    m_skipped = false;
    std::vector<std::pair<QString, db::Value>> bindings;
    bindings.reserve(s.parameters.size());
    for (const auto &[marker, value] : s.parameters) {
        db::Value v;
        if (!value) {
            // A marker without an expression binds the organisation's ID text when its name after
            // the first character is "ID" in any case, for example ":id". Any other such marker
            // binds the current VO.
            if (QStringView(marker).mid(1).compare(QLatin1StringView("ID"), Qt::CaseInsensitive) == 0)
                v = m_errId;
            else
                v = m_vo;
        } else if (value->op == Op::QueryField && value->args.empty()) {
            v = m_queries[size_t(value->i)].field(value->text);  // as read: text, number or Null
        } else if (value->kind == Kind::Text) {
            v = text(*value);
        } else {
            const Num n = num(*value);
            // Whole numbers are bound as integers and every other numeric kind as a double.
            if (n.k == Kind::Int)
                v = static_cast<long long>(n.i);
            else
                v = double(toLD(n));
        }
        bindings.emplace_back(marker, std::move(v));
    }
    runQuery(s, std::move(bindings));
}

db::Statement &SnapshotCells::queryStatement(const Stmt &query)
{
    // Without a statement cache the connection's cached statement is used directly. A reused
    // statement is reset and its bindings are cleared before the new binding.
    if (!m_statements) return m_conn.cached(query.sql);
    db::Statement *&st = (*m_statements)[&query];
    if (!st) {
        st = &m_conn.cached(query.sql);
    } else {
        st->reset();
        st->clearBindings();
    }
    return *st;
}

bool SnapshotCells::answer(const RowQuery &query, const std::vector<std::pair<QString, db::Value>> &bindings,
                           std::vector<db::Value> &row)
{
    // The snapshot answers only when it holds all of the owner's rows and has a section index;
    // otherwise the SQL statement is run.
    return m_owner.allRows && m_sections && query.answer(*m_sections, m_owner.id, m_owner.form, bindings, row);
}

void Evaluator::runQuery(const Stmt &s, std::vector<std::pair<QString, db::Value>> bindings)
{
    if (s.rowQuery) {
        QueryResult &q = m_queries[size_t(s.querySlot)];
        std::vector<db::Value> row;
        // A query answered from the snapshot always yields exactly one row and is not run against
        // the database.
        if (m_cells.answer(*s.rowQuery, bindings, row)) {
            q = QueryResult();
            q.stmt = &s;
            q.bindings = std::move(bindings);
            q.names = s.rowQuery->names();
            q.first = std::move(row);
            q.rows = 1;
            return;
        }
    }
    db::Statement &st = m_cells.queryStatement(s);
    // The statement is reset on every exit, including when a bind or a step raises.
    db::ResetOnExit done(st);
    for (const auto &[marker, v] : bindings) st.bind(marker, v);
    QueryResult &q = m_queries[size_t(s.querySlot)];
    q = QueryResult();
    q.stmt = &s;
    q.bindings = std::move(bindings);
    for (int i = 0; i < st.columnCount(); ++i) q.names << st.columnName(i);
    // Every row is stepped through to count them, but only the first row's values are kept. For
    // example, 3 rows give rows = 3 and the values of the first.
    while (st.next()) {
        if (q.rows++ == 0)
            for (int i = 0; i < st.columnCount(); ++i) q.first.push_back(st.value(i));
    }
    st.reset();
}

void Evaluator::rerunQuery(int index)
{
    const QueryResult &q = m_queries[size_t(index)];
    // Runs the query again with the bindings it last used; a query that never ran does nothing.
    if (q.stmt) runQuery(*q.stmt, q.bindings);
}

void Evaluator::runRule(const Rule &rule, size_t loop)
{
    // Each loop of the rule nests inside the previous one and each full combination is one
    // instance. Loops of 3 and 2 values give 6 instances, with the second loop changing fastest.
    if (loop == rule.loops.size()) {
        instance(rule);
        return;
    }
    const Loop &l = rule.loops[loop];
    for (int64_t v : l.values) {
        m_slots[size_t(l.slot)] = v;
        runRule(rule, loop + 1);
    }
}

void Evaluator::instance(const Rule &rule)
{
    m_missing = rule.missing;
    m_skipped = false;
    m_absent = false;
    // Every named operand is read, whether or not the condition needs it: an empty cell
    // ends the run even where the rule would pass.
    for (const ExprP &operand : rule.operands) {
        if (operand->kind == Kind::Bool)
            boolean(*operand);
        else if (operand->kind == Kind::Text)
            text(*operand);
        else
            num(*operand);
    }
    // The condition comes from the flat code when the rule has it, otherwise from the expression
    // tree.
    const bool result = rule.conditionCode ? cells(rule.conditionCode).i != 0 : boolean(*rule.condition);
    // An instance marked skipped (an absent row under Missing::Skip) is not reported at all.
    if (m_skipped) return;
    const Rule *saved = m_rule;
    m_rule = &rule;
    // The instance counts as failed when its condition equals findingWhen; the report then calls
    // finding() with m_rule set to this rule.
    m_report.instance(*this, rule, result == rule.findingWhen);
    m_rule = saved;
}

Finding Evaluator::finding()
{
    const Rule &rule = *m_rule;
    Finding f;
    f.id = m_errNum;
    f.formId = m_form;
    // A rule's own VO, section and row expressions take precedence. Otherwise the current VO is
    // used, the section is 0 in the cross-section set, and the row comes from rowNumber(). DIC_VAL
    // is 0 outside a free row.
    f.vo = rule.vo ? int(integer(*rule.vo)) : m_vo;
    f.section = rule.section ? int(integer(*rule.section)) : (m_set == CheckSet::Cross ? 0 : m_section);
    f.strk = rule.strk ? int(integer(*rule.strk)) : rowNumber();
    f.dicVal = m_free ? m_free->dic : 0;
    f.name = text(*rule.name);
    f.err = text(*rule.err);
    return f;
}

long double Evaluator::number(const Expr &e) { return toLD(num(e)); }

int64_t Evaluator::computedInteger(const Expr &e) { return num(e).i; }

bool Evaluator::condition(const Expr &e) { return boolean(e); }

bool Evaluator::relation(const Expr &a, Expr::Rel rel, const Expr &b)
{
    const Num x = num(a);
    const Num y = num(b);
    return holds(rel, compareNums(x, y));
}

inline double Evaluator::read(const DataRow *row, int64_t column, const Expr &e)
{
    // The column is checked even when the row is absent. An absent row reads as 0, marks the value
    // absent and, under Missing::Skip, ends the instance. An empty cell in a present row raises
    // ConversionError.
    if (!report::isValueColumn(column)) fail(e, report::valueColumnOutOfRange(column));
    if (!row) {
        m_absent = true;
        if (m_missing == Missing::Skip) m_skipped = true;
        return 0;
    }
    if (m_skipped) return 0;  // the instance is not evaluated any further
    if (row->isNull(int(column))) throw ConversionError();
    return row->value(int(column));
}

double Evaluator::queryNumber(const Expr &e)
{
    const QueryResult &q = m_queries[size_t(e.i)];
    // With an argument the field name gets that number appended, so "G" with 3 looks for column
    // G3. An unknown field is a rule error, while a query without a row or a Null value reads as
    // 0.
    const int64_t number = e.args.empty() ? 0 : integer(*e.args[0]);
    const int i = e.args.empty() ? q.fieldIndex(e.text) : q.fieldIndex(e.text, number);
    if (i < 0) fail(e, QStringLiteral("в запросе нет поля %1").arg(e.args.empty() ? e.text : e.text + QString::number(number)));
    if (i >= int(q.first.size())) return 0.0;  // no row: Null
    const db::Value &v = q.first[size_t(i)];
    return v.isNull() ? 0.0 : v.toDouble();
}

Num Evaluator::framed(const CellCode::Step *code)
{
    // The frame lives for the rest of the flat code, so any call still bound is released when
    // cells() returns or raises.
    CallFrame calls(*this);
    return cells(code, &calls);
}

Num Evaluator::cells(const CellCode::Step *code, CallFrame *calls)
{
    using S = CellCode::Step::Op;
    // The stack is not cleared: each value is written before it is read.
    union Value {
        Value() {}
        Num n;
    } values[CellCode::MaxDepth];
    const auto stack = [&](int i) -> Num & { return values[i].n; };
    int64_t arguments[CellCode::MaxArguments];
    int top = 0;
    const auto truth = [](bool b) {
        Num n;
        n.k = Kind::Bool;
        n.i = b;
        return n;
    };
    for (;; ++code) {
        const CellCode::Step &s = *code;
        const auto at = [&](int k) -> int64_t {
            // Bit k of fromSlot chooses between a slot and a literal. With fromSlot = 0b10 and a =
            // {5, 2}, at(0) is the literal 5 and at(1) is m_slots[2]. A negative slot index reads
            // the current VO.
            return (s.fromSlot >> k) & 1u ? (s.a[k] < 0 ? int64_t(m_vo) : m_slots[size_t(s.a[k])]) : int64_t(s.a[k]);
        };
        switch (s.op) {
        case S::Cell: {
            const int64_t column = at(0), row = at(1);
            // A SectionRow lookup finds the row by section and row number regardless of VO.
            const DataRow *r = s.lookup == Lookup::SectionRow ? fixedRow(m_section, int(row)) : fixedRow(m_vo, m_section, int(row));
            stack(top++) = doubleNum(read(r, column, *s.at));
            break;
        }
        case S::CellAt: {
            const int64_t section = at(1), row = at(2), column = at(3);
            // anyVo ignores at(0) and looks the row up by section and row alone.
            const DataRow *r = s.anyVo ? fixedRow(int(section), int(row)) : fixedRow(int(at(0)), int(section), int(row));
            stack(top++) = doubleNum(read(r, column, *s.at));
            break;
        }
        case S::FreeCell: {
            const int64_t column = at(0);
            if (!report::isValueColumn(column)) fail(*s.at, report::valueColumnOutOfRange(column));
            if (m_free->isNull(int(column))) throw ConversionError();
            stack(top++) = doubleNum(m_free->value(int(column)));
            break;
        }
        case S::Integer: stack(top++) = intNum(s.a[0]); break;
        case S::Zero: stack(top++) = doubleNum(0); break;
        case S::Slot: stack(top++) = intNum(m_slots[size_t(s.a[0])]); break;
        case S::Tree: stack(top++) = num(*s.at); break;
        case S::TreeCondition: stack(top++) = truth(boolean(*s.at)); break;
        case S::Add:
        case S::Sub:
        case S::Mul:
        case S::Div: {
            // Plain double-precision arithmetic, left to right.
            --top;
            // After the pop, top - 1 holds the left operand and top the right one.
            const double x = toDouble(stack(top - 1)), y = toDouble(stack(top));
            if (s.op == S::Div && y == 0) fail(*s.at, QStringLiteral("деление на ноль"));
            stack(top - 1) = doubleNum(s.op == S::Add ? x + y : s.op == S::Sub ? x - y : s.op == S::Mul ? x * y : x / y);
            break;
        }
        case S::Neg: negate(stack(top - 1)); break;
        case S::Round: stack(top - 1) = rounded(stack(top - 1), s.a[0]); break;
        case S::SetSlot: m_slots[size_t(s.a[0])] = s.a[1]; break;
        case S::Argument: arguments[s.a[1]] = at(0); break;
        // The rest of the code runs in a new call frame, and its result becomes the result of this
        // run.
        case S::Frame: return framed(code + 1);
        case S::Enter: calls->enter(*s.at); break;
        case S::Bind: calls->bind(*s.at, arguments); break;
        case S::Leave: calls->leave(size_t(s.a[0])); break;
        case S::Compare:
            --top;
            stack(top - 1) = truth(holds(Rel(s.rel), compareNums(stack(top - 1), stack(top))));
            break;
        case S::CompareRounded: {
            // Most rules compare two rounded values of whole numbers.
            --top;
            const Num &a = stack(top - 1), &b = stack(top);
            double u = 0, v = 0;
            // Two whole numbers below 2^53 are compared as they are, skipping the rounding.
            // Otherwise each side is rounded to its own decimals, a[0] and a[1], and then
            // compared.
            const bool holdsNow = wholeDouble(a, u) && wholeDouble(b, v)
                                      ? holds(Rel(s.rel), u < v ? -1 : u > v ? 1 : 0)
                                      : holds(Rel(s.rel), compareNums(rounded(a, s.a[0]), rounded(b, s.a[1])));
            stack(top - 1) = truth(holdsNow);
            break;
        }
        // Both operands are already on the stack, so every cell of both sides has been read; there
        // is no short-circuit here.
        case S::And: --top; stack(top - 1) = truth(stack(top - 1).i && stack(top).i); break;
        case S::Or: --top; stack(top - 1) = truth(stack(top - 1).i || stack(top).i); break;
        case S::Implies: --top; stack(top - 1) = truth(!stack(top - 1).i || stack(top).i); break;
        case S::Iff: --top; stack(top - 1) = truth((stack(top - 1).i != 0) == (stack(top).i != 0)); break;
        case S::Not: stack(top - 1) = truth(!stack(top - 1).i); break;
        // End returns the bottom of the stack, which is the value of the whole code.
        case S::End: return stack(0);
        }
    }
}

Num Evaluator::num(const Expr &e)
{
    // A non-boolean expression with flat code is computed by cells(); the tree is walked only when
    // there is none.
    if (e.code && e.kind != Kind::Bool) return cells(e.code);
    switch (e.op) {
    case Op::IntLit: return intNum(e.i);
    case Op::FixedLit: return fixedNum(e.i);
    case Op::Slot: return intNum(m_slots[size_t(e.i)]);
    case Op::Vo: return intNum(m_vo);
    case Op::Section: return intNum(m_section);
    case Op::Row: return intNum(m_free ? m_free->row : 0);
    case Op::Dic: return intNum(m_free ? m_free->dic : 0);
    case Op::Cell: {
        const int64_t column = integer(*e.args[0]);
        const int64_t row = integer(*e.args[1]);
        const DataRow *r = e.lookup == Lookup::SectionRow ? fixedRow(m_section, int(row)) : fixedRow(m_vo, m_section, int(row));
        return doubleNum(read(r, column, e));
    }
    case Op::CellAt: {
        const int64_t s = integer(*e.args[1]), row = integer(*e.args[2]), column = integer(*e.args[3]);
        // Without a VO argument the row is looked up by section and row alone.
        const DataRow *r = e.args[0] ? fixedRow(int(integer(*e.args[0])), int(s), int(row)) : fixedRow(int(s), int(row));
        return doubleNum(read(r, column, e));
    }
    case Op::FreeCell: {
        const int64_t column = integer(*e.args[0]);
        if (!report::isValueColumn(column)) fail(e, report::valueColumnOutOfRange(column));
        if (m_free->isNull(int(column))) throw ConversionError();
        return doubleNum(m_free->value(int(column)));
    }
    case Op::QueryField: return doubleNum(queryNumber(e));
    case Op::QueryRows: return intNum(m_queries[size_t(e.i)].rows);
    case Op::Call: {
        // The parameters stay bound while the body is evaluated and get their old values back when
        // the frame ends.
        const CallFrame frame(*this, e);
        return num(*e.body);
    }
    case Op::Neg: {
        Num a = num(*e.args[0]);
        negate(a);
        return a;
    }
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div: {
        const Num a = num(*e.args[0]);
        const Num b = num(*e.args[1]);
        switch (e.kind) {
        case Kind::Int:
            return intNum(e.op == Op::Add ? a.i + b.i : e.op == Op::Sub ? a.i - b.i : a.i * b.i);
        case Kind::Double: {
            // Plain double-precision arithmetic, left to right.
            const double x = toDouble(a), y = toDouble(b);
            if (e.op == Op::Div && y == 0) fail(e, QStringLiteral("деление на ноль"));
            return doubleNum(e.op == Op::Add ? x + y : e.op == Op::Sub ? x - y : e.op == Op::Mul ? x * y : x / y);
        }
        case Kind::Fixed:
            try {
                switch (e.op) {
                // A four-decimal result out of range raises FixedOutOfRange, which is reported as
                // a rule error on this node.
                case Op::Add: return fixedNum(fixedAdd(toFixedUnits(a), toFixedUnits(b)));
                case Op::Sub: return fixedNum(fixedSubtract(toFixedUnits(a), toFixedUnits(b)));
                case Op::Mul:
                    if (a.k == Kind::Fixed && b.k == Kind::Fixed) return fixedNum(fixedMultiply(a.f, b.f));
                    return a.k == Kind::Fixed ? fixedNum(fixedTimesNumber(a.f, toLD(b))) : fixedNum(fixedTimesNumber(b.f, toLD(a)));
                default:
                    if (toLD(b) == 0) fail(e, QStringLiteral("деление на ноль"));
                    return fixedNum(fixedDivide(toLD(a), toLD(b)));
                }
            } catch (const FixedOutOfRange &) {
                fail(e, FixedOutOfRangeText);
            }
        case Kind::Rounded:
            return roundedNum(e.op == Op::Add ? add(toRounded(a), toRounded(b)) : subtract(toRounded(a), toRounded(b)));
        default: break;
        }
        break;
    }
    case Op::Round: return rounded(num(*e.args[0]), int(e.i));
    case Op::Sum: {
        // Added in the loop's order, starting from 0.
        const int slot = e.params[0];
        // The accumulator takes the expression's kind and starts from zero. The slot takes each
        // value in turn and keeps the last one afterwards.
        Num acc = e.kind == Kind::Fixed ? fixedNum(0) : e.kind == Kind::Rounded ? roundedNum(Rounded{0, 0}) : doubleNum(0);
        for (int64_t v : e.values) {
            m_slots[size_t(slot)] = v;
            const Num x = num(*e.body);
            if (e.kind == Kind::Fixed)
                try {
                    acc.f = fixedAdd(acc.f, toFixedUnits(x));
                } catch (const FixedOutOfRange &) {
                    fail(e, FixedOutOfRangeText);
                }
            else if (e.kind == Kind::Rounded)
                acc.r = add(acc.r, toRounded(x));
            else
                acc.d = acc.d + toDouble(x);
        }
        return acc;
    }
    default: break;
    }
    // Any operation without a numeric meaning is a rule error.
    fail(e, QStringLiteral("значение не является числом"));
}

bool Evaluator::boolean(const Expr &e)
{
    if (e.code && e.kind == Kind::Bool) return cells(e.code).i != 0;
    switch (e.op) {
    case Op::Compare: {
        // Every operand is read before the relations are decided.
        if (e.args.size() == 2) {
            const Expr &x = *e.args[0], &y = *e.args[1];
            // The fast path applies only when both sides are rounded to 0 to 2 decimals, the range
            // for which wholeDouble's exactness holds.
            if (x.op == Op::Round && y.op == Op::Round && x.i >= 0 && x.i <= 2 && y.i >= 0 && y.i <= 2) {
                // Most rules compare two rounded values of whole numbers.
                const Num a = num(*x.args[0]);
                const Num b = num(*y.args[0]);
                double u = 0, v = 0;
                if (wholeDouble(a, u) && wholeDouble(b, v)) return holds(e.rels[0], u < v ? -1 : u > v ? 1 : 0);
                return holds(e.rels[0], compareNums(rounded(a, int(x.i)), rounded(b, int(y.i))));
            }
            const Num a = num(x);
            const Num b = num(y);
            return holds(e.rels[0], compareNums(a, b));
        }
        std::vector<Num> v;
        v.reserve(e.args.size());
        // In a chain such as a < b <= c, every value is read first, then each adjacent pair is
        // checked. With 1, 3, 2, 1 < 3 holds and 3 <= 2 fails, so the result is false.
        for (const ExprP &a : e.args) v.push_back(num(*a));
        bool all = true;
        for (size_t i = 0; i < e.rels.size(); ++i) all = holds(e.rels[i], compareNums(v[i], v[i + 1])) && all;
        return all;
    }
    case Op::And: {
        // Both sides are always evaluated, so an empty cell on either side raises even when one
        // side already decides the result.
        const bool a = boolean(*e.args[0]);
        const bool b = boolean(*e.args[1]);
        return a && b;
    }
    case Op::Or: {
        const bool a = boolean(*e.args[0]);
        const bool b = boolean(*e.args[1]);
        return a || b;
    }
    case Op::Implies: {
        const bool a = boolean(*e.args[0]);
        const bool b = boolean(*e.args[1]);
        return !a || b;
    }
    case Op::Iff: {
        const bool a = boolean(*e.args[0]);
        const bool b = boolean(*e.args[1]);
        return a == b;
    }
    case Op::Not: return !boolean(*e.args[0]);
    case Op::In: {
        const int64_t v = integer(*e.args[0]);
        return std::find(e.values.begin(), e.values.end(), v) != e.values.end();
    }
    // The head condition holds only when a parent ID is set and equals this organisation's ID.
    case Op::Head: return m_parentId && *m_parentId == m_errNum;
    case Op::Call: {
        const CallFrame frame(*this, e);
        return boolean(*e.body);
    }
    default: break;
    }
    fail(e, QStringLiteral("значение не является условием"));
}

QString Evaluator::valueText(const Expr &e, int decimals)
{
    // Absence is tracked for this operand alone and then merged back, so an enclosing Join or
    // valueText still sees it.
    const bool outer = m_absent;
    m_absent = false;
    const Num v = num(e);
    const bool absent = m_absent;
    m_absent = outer || absent;
    // Under Missing::ZeroE an absent operand prints as empty text; negative decimals print an
    // integer.
    if (absent && m_missing == Missing::ZeroE) return QString();
    return decimals < 0 ? integerText(printed(v)) : formatValue(printed(v), decimals, m_separator);
}

long double Evaluator::printed(const Num &v) const
{
    // The dictionary-row set prints a four-decimal amount as its exact decimal value; the
    // other sets print the double it turns into, like any cell.
    if (v.k == Kind::Fixed && m_set == CheckSet::Dictionary) return static_cast<long double>(v.f) / FixedScale;
    return toLD(v);
}

QString Evaluator::text(const Expr &e)
{
    switch (e.op) {
    case Op::TextLit: return e.text;
    case Op::Concat: {
        QString s;
        s.reserve(128);
        for (const ExprP &a : e.args)
            if (a->kind == Kind::Text)
                s += text(*a);
            else
                appendInteger(s, a->op == Op::Row ? rowNumber() : integer(*a));
        return s;
    }
    case Op::Format: return valueText(*e.args[0], int(e.i));
    case Op::IntText: return valueText(*e.args[0], -1);
    case Op::TwoDigits: return twoDigits(e.args[0]->op == Op::Row ? rowNumber() : integer(*e.args[0]));
    case Op::Join: {
        // Each addend appends "+" and its text, or the literal of an absent addend; the first
        // "+" goes.
        QString s;
        s.reserve(64);
        auto piece = [&](const Expr &addend) {
            const bool outer = m_absent;
            m_absent = false;
            const Num v = num(addend);
            const bool absent = m_absent;
            m_absent = outer || absent;
            s += QLatin1Char('+');
            // An absent addend prints the node's literal instead of a number. Two addends printing
            // "5" and "7" give "+5+7", which mid(1) turns into "5+7".
            s += absent ? e.text : e.i < 0 ? integerText(printed(v)) : formatValue(printed(v), int(e.i), m_separator);
        };
        if (e.body) {
            for (int64_t v : e.values) {
                m_slots[size_t(e.params[0])] = v;
                piece(*e.body);
            }
        } else {
            for (const ExprP &a : e.args) piece(*a);
        }
        return s.mid(1);
    }
    // Only the chosen branch is evaluated, so cells in the other branch are never read.
    case Op::Choice: return boolean(*e.args[0]) ? text(*e.args[1]) : text(*e.args[2]);
    case Op::Call: {
        const CallFrame frame(*this, e);
        return text(*e.body);
    }
    default: break;
    }
    // Whole-number expressions fall back to their decimal text; any other kind is a rule error.
    if (e.kind == Kind::Int) return QString::number(integer(e));
    fail(e, QStringLiteral("значение не является текстом"));
}

}  // namespace

