// Generates the sample report data that the program ships with (samples/Export_Data.xml)
// for the organisations of samples/InfoScriptGenerate.xml, and proves it with the
// program's own control run.
//
//   mksample DATABASE SAMPLES_DIR [ROUNDS [FAULTY_DIR]]
//
// DATABASE is the pristine database built by mkdb (it is copied, never changed). The tool
// fills every row that the control rules read with plausible values, then walks the parsed
// rule trees and repairs every failed rule instance (a total set to its sum, a side of an
// inequality raised or lowered, the other side of a zero implication filled or emptied, a
// range clamped), round after round. After each round it imports the data into a fresh
// copy of the database, as the first start does, and runs the three check sets on every
// organisation (the head selected in the main window); it stops when none gives a finding.
// When findings remain after ROUNDS rounds (default 600) it lists them and exits with 1,
// leaving the sample files untouched. With FAULTY_DIR it also writes there the sample with
// known faults that the tests use, and lists its findings.

#include "checks/ControlRun.h"
#include "checks/RuleBook.h"
#include "platform/Db.h"
#include "platform/Settings.h"
#include "startup/RecordImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

using namespace kv;
using namespace kv::checks;
using Op = Expr::Op;
using Rel = Expr::Rel;

constexpr int FormId = 670;

struct Key {
    long long id = 0;
    int vo = 0;
    int section = 0;
    int row = 0;
    long long dic = 0;
    auto tie() const { return std::tie(id, section, vo, row, dic); }
    bool operator<(const Key &o) const { return tie() < o.tie(); }
};

using Values = std::array<double, 28>;  // GR3 .. GR30

struct Organisation {
    long long id = 0;
    long long parentId = 0;
    double scale = 1.0;  // a branch is smaller than the head
};

// The form description that the generator needs: which rows and columns a section has and
// which sections hold free rows.
struct Form {
    std::set<std::pair<int, int>> rows;      // section, row
    std::map<int, std::set<int>> columns;    // section: GR columns
    std::map<int, int> sectionType;          // 1: dictionary (designed) section, 2: generic
};

Form loadForm(db::Connection &conn)
{
    Form f;
    db::Statement rows(conn, QStringLiteral("SELECT ID_SECTION, ID_ROW_NUM FROM T_Form_Row WHERE ID_FORM = 670"));
    while (rows.next()) f.rows.insert({rows.value(0).toInt(), rows.value(1).toInt()});
    for (const char *table : {"T_Form_Col", "T_Form_Col_Appendix"}) {
        db::Statement cols(conn, QStringLiteral("SELECT ID_SECTION, Field FROM %1 WHERE ID_FORM = 670").arg(QLatin1String(table)));
        while (cols.next()) {
            const QString field = cols.value(1).toString().toUpper();
            if (!field.startsWith(QLatin1String("GR"))) continue;
            bool ok = false;
            const int k = field.mid(2).toInt(&ok);
            if (ok && k >= 3 && k <= 30) f.columns[cols.value(0).toInt()].insert(k);
        }
    }
    db::Statement sections(conn, QStringLiteral("SELECT ID_SECTION, ID_TYPE FROM T_SECTION WHERE ID_FORM = 670"));
    while (sections.next()) f.sectionType[sections.value(0).toInt()] = sections.value(1).toInt();
    return f;
}

long double roundHalfEvenAt(long double x, int decimals)
{
    const long double scale = decimals == 2 ? 100.0L : decimals == 1 ? 10.0L : 1.0L;
    return std::nearbyint(x * scale) / scale;  // the default rounding mode is half to even
}

bool same(long double a, long double b) { return std::fabs(double(a - b)) < 1e-7; }

bool related(Rel rel, long double a, long double b)
{
    switch (rel) {
    case Rel::Eq: return same(a, b);
    case Rel::Ne: return !same(a, b);
    case Rel::Lt: return a < b && !same(a, b);
    case Rel::Le: return a < b || same(a, b);
    case Rel::Gt: return a > b && !same(a, b);
    case Rel::Ge: return a > b || same(a, b);
    }
    return true;
}

Rel negated(Rel rel)
{
    switch (rel) {
    case Rel::Eq: return Rel::Ne;
    case Rel::Ne: return Rel::Eq;
    case Rel::Lt: return Rel::Ge;
    case Rel::Le: return Rel::Gt;
    case Rel::Gt: return Rel::Le;
    case Rel::Ge: return Rel::Lt;
    }
    return rel;
}

// The report rows of all organisations, changed in place by the repairs.
class Data {
public:
    Data(const Form &form, std::mt19937 &random) : m_form(form), m_random(random) {}

    std::map<Key, Values> rows;
    std::set<Key> dirty;

    bool validRow(int section, int row) const { return m_form.rows.count({section, row}) > 0; }
    bool validColumn(int section, int column) const
    {
        const auto it = m_form.columns.find(section);
        return it != m_form.columns.end() && it->second.count(column) > 0;
    }

    // A new row filled with plausible whole numbers in the columns the section has.
    Values &create(const Key &key, double scale)
    {
        Values v{};
        std::uniform_int_distribution<int> count(0, 4);
        for (int k = 3; k <= 30; ++k)
            if (validColumn(key.section, k)) v[size_t(k - 3)] = std::round(count(m_random) * scale);
        dirty.insert(key);
        return rows[key] = v;
    }

    Values *find(const Key &key)
    {
        const auto it = rows.find(key);
        return it == rows.end() ? nullptr : &it->second;
    }

    // The first row of the section and row in any form of study (the order of the check query).
    Values *findAnyVo(long long id, int section, int row, Key *found)
    {
        for (auto it = rows.lower_bound(Key{id, -1000, section, 0, 0}); it != rows.end() && it->first.id == id && it->first.section == section; ++it) {
            if (it->first.row == row && it->first.dic == 0) {
                if (found) *found = it->first;
                return &it->second;
            }
        }
        return nullptr;
    }

    int sectionType(int section) const
    {
        const auto it = m_form.sectionType.find(section);
        return it == m_form.sectionType.end() ? 0 : it->second;
    }

    std::mt19937 &random() { return m_random; }

private:
    const Form &m_form;
    std::mt19937 &m_random;
};

// The college teaches full-time (1) and extramural (5) students; the rows of the other
// forms of study (3 part-time, 7) stay absent, as a report leaves them.
bool taught(int vo) { return vo == 0 || vo == 1 || vo == 5; }

// A reference to one cell of the data.
struct CellRef {
    Key key;
    int column = 0;
};

struct QueryResult {
    const Stmt *stmt = nullptr;
    std::vector<std::pair<QString, db::Value>> bindings;
    QStringList names;
    std::vector<db::Value> first;
    int64_t rows = 0;
    db::Value field(const QString &name) const
    {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i < int(first.size()) ? first[size_t(i)] : db::Value();
        return db::Value();
    }
};

// Walks the rule trees of one block like the check engine does, on the generator's data,
// and repairs every failed rule instance it meets.
class Repairer {
public:
    Repairer(Data &data, db::Connection &conn, const Organisation &org, long long headId, CheckSet set, const Block &block,
             int section, std::map<std::tuple<long long, int, int, std::vector<int64_t>, int, Key>, int> &attempts,
             std::function<void()> sync)
        : m_data(data), m_conn(conn), m_org(org), m_headId(headId), m_set(set), m_block(block), m_section(section),
          m_slots(size_t(block.slotCount), 0), m_queries(size_t(block.queryCount)), m_attempts(attempts), m_sync(std::move(sync))
    {
    }

    int run()
    {
        exec(m_block.body);
        return m_repaired;
    }

private:
    void exec(const std::vector<Stmt> &body)
    {
        for (const Stmt &s : body) exec(s);
    }

    void exec(const Stmt &s)
    {
        switch (s.type) {
        case Stmt::Type::For:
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
            m_missing = Missing::Zero;
            if (boolean(*s.condition)) exec(s.body);
            break;
        case Stmt::Type::Rows: {
            std::vector<Key> free;
            for (const auto &[key, values] : m_data.rows)
                if (key.id == m_org.id && key.section == m_section && key.vo == m_vo && key.dic != 0) free.push_back(key);
            std::sort(free.begin(), free.end(), [](const Key &a, const Key &b) { return std::tie(a.row, a.dic) < std::tie(b.row, b.dic); });
            for (const Key &key : free) {
                m_free = key;
                m_hasFree = true;
                m_missing = Missing::Zero;
                if (!s.condition || boolean(*s.condition)) exec(s.body);
            }
            m_hasFree = false;
            break;
        }
        case Stmt::Type::Query: runQuery(s); break;
        case Stmt::Type::Rule: {
            const Rule &rule = *s.rule;
            if (!rule.voGuard.empty() && std::find(rule.voGuard.begin(), rule.voGuard.end(), m_vo) == rule.voGuard.end()) break;
            if (rule.hasRowGuard && (!m_hasFree || m_free.row != rule.rowGuard)) break;
            m_rule = &rule;
            runRule(rule, 0);
            m_rule = nullptr;
            break;
        }
        }
    }

    void runQuery(const Stmt &s)
    {
        m_sync();
        db::Statement st(m_conn, s.sql);
        std::vector<std::pair<QString, db::Value>> bindings;
        for (const auto &[marker, value] : s.parameters) {
            db::Value v;
            const QString name = marker.mid(1).toUpper();
            if (!value)
                v = name == QLatin1String("ID") ? db::Value(QString::number(m_org.id)) : db::Value(m_vo);
            else if (value->op == Op::QueryField && value->args.empty())
                v = m_queries[size_t(value->i)].field(value->text);
            else
                v = double(num(*value));
            st.bind(marker, v);
            bindings.push_back({marker, v});
        }
        QueryResult &q = m_queries[size_t(s.querySlot)];
        q = QueryResult();
        q.stmt = &s;
        q.bindings = std::move(bindings);
        for (int i = 0; i < st.columnCount(); ++i) q.names << st.columnName(i);
        while (st.next())
            if (q.rows++ == 0)
                for (int i = 0; i < st.columnCount(); ++i) q.first.push_back(st.value(i));
    }

    void runRule(const Rule &rule, size_t loop)
    {
        if (loop == rule.loops.size()) {
            instance(rule);
            return;
        }
        for (int64_t v : rule.loops[loop].values) {
            m_slots[size_t(rule.loops[loop].slot)] = v;
            runRule(rule, loop + 1);
        }
    }

    void instance(const Rule &rule)
    {
        m_missing = rule.missing;
        m_skipped = false;
        const bool result = boolean(*rule.condition);
        if (m_skipped || result != rule.findingWhen) return;
        int &n = m_attempts[{m_org.id, rule.number, m_section, m_slots, m_vo, m_hasFree ? m_free : Key{}}];
        m_attempt = n++;
        m_changed = false;
        makeTrue(*rule.condition, !rule.findingWhen);
        if (m_changed) ++m_repaired;
    }

    template <typename F>
    auto withParams(const Expr &e, F f)
    {
        std::vector<int64_t> args, saved;
        for (const ExprP &a : e.args) args.push_back(integer(*a));
        for (size_t i = 0; i < e.params.size(); ++i) {
            saved.push_back(m_slots[size_t(e.params[i])]);
            m_slots[size_t(e.params[i])] = args[i];
        }
        auto result = f();
        for (size_t i = 0; i < e.params.size(); ++i) m_slots[size_t(e.params[i])] = saved[i];
        return result;
    }

    // --- reading -----------------------------------------------------------------------

    // The cell an expression names, creating its row when the form has it.
    std::optional<CellRef> cell(const Expr &e, bool create)
    {
        Key key{m_org.id, m_vo, m_section, 0, 0};
        int64_t column = 0;
        bool anyVo = false;
        switch (e.op) {
        case Op::Cell:
            column = integer(*e.args[0]);
            key.row = int(integer(*e.args[1]));
            anyVo = e.lookup == Lookup::SectionRow;
            break;
        case Op::CellAt:
            key.section = int(integer(*e.args[1]));
            key.row = int(integer(*e.args[2]));
            column = integer(*e.args[3]);
            if (e.args[0])
                key.vo = int(integer(*e.args[0]));
            else
                anyVo = true;
            break;
        case Op::FreeCell:
            if (!m_hasFree) return std::nullopt;
            return CellRef{m_free, int(integer(*e.args[0]))};
        default: return std::nullopt;
        }
        if (anyVo) {
            Key found;
            if (m_data.findAnyVo(m_org.id, key.section, key.row, &found)) return CellRef{found, int(column)};
            key.vo = m_vo;
            if (!m_data.find(key) && (!create || !m_data.validRow(key.section, key.row) || !taught(key.vo))) return std::nullopt;
        }
        if (!m_data.find(key)) {
            if (!create || !m_data.validRow(key.section, key.row) || !taught(key.vo)) return std::nullopt;
            m_data.create(key, m_org.scale);
        }
        return CellRef{key, int(column)};
    }

    double value(const CellRef &c)
    {
        const Values *v = m_data.find(c.key);
        return v ? (*v)[size_t(c.column - 3)] : 0.0;
    }

    long double num(const Expr &e)
    {
        switch (e.op) {
        case Op::IntLit: return e.i;
        case Op::FixedLit: return static_cast<long double>(e.i) / 10000.0L;
        case Op::Slot: return m_slots[size_t(e.i)];
        case Op::Vo: return m_vo;
        case Op::Section: return m_section;
        case Op::Row: return m_hasFree ? m_free.row : 0;
        case Op::Dic: return m_hasFree ? m_free.dic : 0;
        case Op::Cell:
        case Op::CellAt:
        case Op::FreeCell: {
            const auto c = cell(e, true);
            if (!c) {
                if (m_missing == Missing::Skip) m_skipped = true;
                return 0;
            }
            return value(*c);
        }
        case Op::QueryField: {
            const QueryResult &q = m_queries[size_t(e.i)];
            const QString field = e.args.empty() ? e.text : e.text + QString::number(integer(*e.args[0]));
            const db::Value v = q.field(field);
            return v.isNull() ? 0.0L : static_cast<long double>(v.toDouble());
        }
        case Op::QueryRows: return m_queries[size_t(e.i)].rows;
        case Op::Call: return withParams(e, [&] { return num(*e.body); });
        case Op::Neg: return -num(*e.args[0]);
        case Op::Add: return num(*e.args[0]) + num(*e.args[1]);
        case Op::Sub: return num(*e.args[0]) - num(*e.args[1]);
        case Op::Mul: return num(*e.args[0]) * num(*e.args[1]);
        case Op::Div: {
            const long double a = num(*e.args[0]), b = num(*e.args[1]);
            return b == 0 ? 0 : a / b;
        }
        case Op::Round: return roundHalfEvenAt(num(*e.args[0]), int(e.i));
        case Op::Sum: {
            long double acc = 0;
            const int slot = e.params[0];
            const int64_t saved = m_slots[size_t(slot)];
            for (int64_t v : e.values) {
                m_slots[size_t(slot)] = v;
                acc += num(*e.body);
            }
            m_slots[size_t(slot)] = saved;
            return acc;
        }
        default: return 0;
        }
    }
    int64_t integer(const Expr &e) { return int64_t(std::llround(double(num(e)))); }

    bool boolean(const Expr &e)
    {
        switch (e.op) {
        case Op::Compare: {
            std::vector<long double> v;
            for (const ExprP &a : e.args) v.push_back(num(*a));
            bool all = true;
            for (size_t i = 0; i < e.rels.size(); ++i) all = related(e.rels[i], v[i], v[i + 1]) && all;
            return all;
        }
        case Op::And: {
            const bool a = boolean(*e.args[0]), b = boolean(*e.args[1]);
            return a && b;
        }
        case Op::Or: {
            const bool a = boolean(*e.args[0]), b = boolean(*e.args[1]);
            return a || b;
        }
        case Op::Implies: {
            const bool a = boolean(*e.args[0]), b = boolean(*e.args[1]);
            return !a || b;
        }
        case Op::Iff: {
            const bool a = boolean(*e.args[0]), b = boolean(*e.args[1]);
            return a == b;
        }
        case Op::Not: return !boolean(*e.args[0]);
        case Op::In: {
            const int64_t v = integer(*e.args[0]);
            return std::find(e.values.begin(), e.values.end(), v) != e.values.end();
        }
        case Op::Head: return m_org.id == m_headId;
        case Op::Call: return withParams(e, [&] { return boolean(*e.body); });
        default: return true;
        }
    }

    // --- repairing ----------------------------------------------------------------------

    bool adjustable(const Expr &e)
    {
        switch (e.op) {
        case Op::Cell:
        case Op::CellAt:
        case Op::FreeCell: return cell(e, true).has_value();
        case Op::Call: return withParams(e, [&] { return adjustable(*e.body); });
        case Op::Sum: {
            const int slot = e.params[0];
            const int64_t saved = m_slots[size_t(slot)];
            bool any = false;
            for (int64_t v : e.values) {
                m_slots[size_t(slot)] = v;
                any = any || adjustable(*e.body);
            }
            m_slots[size_t(slot)] = saved;
            return any;
        }
        case Op::QueryField: return !queryCells(e, true).empty();
        case Op::Mul: return adjustable(*e.args[0]) || adjustable(*e.args[1]);
        case Op::Div:
        case Op::Round:
        case Op::Neg: return adjustable(*e.args[0]);
        case Op::Add:
        case Op::Sub: return adjustable(*e.args[0]) || adjustable(*e.args[1]);
        default: return false;
        }
    }

    // Changes the value of e by about delta (not below zero in any cell); returns the change made.
    long double adjust(const Expr &e, long double delta)
    {
        if (same(delta, 0)) return 0;
        switch (e.op) {
        case Op::Cell:
        case Op::CellAt:
        case Op::FreeCell: {
            const auto c = cell(e, true);
            if (!c || c->column < 3 || c->column > 30) return 0;
            Values &v = *m_data.find(c->key);
            double &x = v[size_t(c->column - 3)];
            const double old = x;
            double target = double(old + delta);
            // Whole numbers stay whole: a raise goes up to the next whole number, a cut down.
            if (std::fabs(old - std::round(old)) < 1e-9) target = delta > 0 ? std::ceil(target - 1e-9) : std::floor(target + 1e-9);
            else target = double(roundHalfEvenAt(target, 1));
            x = std::max(0.0, target);
            if (x != old) {
                m_data.dirty.insert(c->key);
                m_changed = true;
            }
            return x - old;
        }
        case Op::QueryField: return adjustQuery(e, delta);
        case Op::Round: return adjust(*e.args[0], delta);
        case Op::Neg: return -adjust(*e.args[0], -delta);
        case Op::Call: return withParams(e, [&] { return adjust(*e.body, delta); });
        case Op::Add: return adjustTerms({e.args[0].get(), e.args[1].get()}, delta);
        case Op::Sum: {
            // The terms are the body at each loop value.
            const int slot = e.params[0];
            const int64_t saved = m_slots[size_t(slot)];
            std::vector<std::pair<long double, int64_t>> terms;
            for (int64_t v : e.values) {
                m_slots[size_t(slot)] = v;
                if (adjustable(*e.body)) terms.push_back({num(*e.body), v});
            }
            long double done = 0;
            if (delta > 0 && !terms.empty()) {
                // Raise the smallest terms: the rise is spread over the sum's rows.
                std::sort(terms.begin(), terms.end());
                const int64_t v = terms[std::uniform_int_distribution<size_t>(0, std::min<size_t>(terms.size(), 3) - 1)(m_data.random())].second;
                m_slots[size_t(slot)] = v;
                done = adjust(*e.body, delta);
            } else {
                std::sort(terms.begin(), terms.end(), [](auto &a, auto &b) { return a.first > b.first; });
                for (const auto &[value, v] : terms) {
                    if (same(done, delta)) break;
                    m_slots[size_t(slot)] = v;
                    done += adjust(*e.body, std::max(delta - done, -value));
                }
            }
            m_slots[size_t(slot)] = saved;
            return done;
        }
        case Op::Sub: {
            const Expr &a = *e.args[0], &b = *e.args[1];
            if (delta > 0) {
                if (adjustable(a)) return adjust(a, delta);
                return -adjust(b, -delta);
            }
            long double done = 0;
            if (adjustable(a)) done = adjust(a, std::max(delta, -num(a)));
            if (!same(done, delta) && adjustable(b)) done -= adjust(b, -(delta - done));
            return done;
        }
        case Op::Mul: {
            const Expr &a = *e.args[0], &b = *e.args[1];
            const bool ca = adjustable(a), cb = adjustable(b);
            if (ca) {
                const long double f = num(b);
                if (f != 0) return adjust(a, delta / f) * f;
            }
            if (cb) {
                const long double f = num(a);
                if (f != 0) return adjust(b, delta / f) * f;
            }
            return 0;
        }
        case Op::Div: {
            const long double f = num(*e.args[1]);
            if (f == 0) return 0;
            return adjust(*e.args[0], delta * f) / f;
        }
        default: return 0;
        }
    }


    // The cells behind a field of an aggregate query over T_DATA: the rows its WHERE clause
    // selects, and the columns its field adds (sign +1) or subtracts (-1); a CASE WHEN
    // [ID_SECTION]=s And [ID_ROW]=r narrows the rows of its columns.
    struct QueryCell {
        Key key;
        int column;
        int sign;
    };
    std::vector<QueryCell> queryCells(const Expr &e, bool positiveOnly)
    {
        std::vector<QueryCell> out;
        const QueryResult &q = m_queries[size_t(e.i)];
        if (!q.stmt) return out;
        const QString field = e.args.empty() ? e.text : e.text + QString::number(integer(*e.args[0]));
        const QString sql = q.stmt->sql;
        const int from = sql.indexOf(QRegularExpression(QStringLiteral("\\bFROM\\s+T_DATA\\b"), QRegularExpression::CaseInsensitiveOption));
        if (from < 0) return out;
        // The field's expression in the select list.
        const QString select = sql.mid(0, from).remove(QRegularExpression(QStringLiteral("^\\s*SELECT\\s+"), QRegularExpression::CaseInsensitiveOption));
        QString expr;
        int depth = 0, start = 0;
        for (int i = 0; i <= select.size(); ++i) {
            if (i == select.size() || (select[i] == QLatin1Char(',') && depth == 0)) {
                const QString part = select.mid(start, i - start);
                const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(.*)\\bAS\\s+(\\w+)\\s*$"),
                                                                     QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption)
                                                      .match(part);
                if (m.hasMatch() && m.captured(2).compare(field, Qt::CaseInsensitive) == 0) expr = m.captured(1);
                start = i + 1;
            } else if (select[i] == QLatin1Char('(')) {
                ++depth;
            } else if (select[i] == QLatin1Char(')')) {
                --depth;
            }
        }
        if (expr.isEmpty()) return out;
        struct Term {
            int column, sign, section, row;
        };
        std::vector<Term> terms;
        const QRegularExpression gr(QStringLiteral("([+-])?\\s*(?:Sum\\()?\\s*(?:T_DATA\\.|\\[)?GR(\\d+)"), QRegularExpression::CaseInsensitiveOption);
        const auto addTerms = [&](const QString &text, int section, int row) {
            for (auto it = gr.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                terms.push_back({m.captured(2).toInt(), m.captured(1) == QLatin1String("-") ? -1 : 1, section, row});
            }
        };
        if (expr.contains(QLatin1String("CASE"), Qt::CaseInsensitive)) {
            const QRegularExpression when(
                QStringLiteral("WHEN\\s+(?:T_DATA\\.|\\[)?ID_SECTION\\]?\\s*=\\s*(\\d+)(?:\\s+And\\s+(?:T_DATA\\.|\\[)?ID_ROW\\]?\\s*=\\s*(\\d+))?\\s+THEN\\s+(.*?)\\s+(?:ELSE|END)"),
                QRegularExpression::CaseInsensitiveOption);
            for (auto it = when.globalMatch(expr); it.hasNext();) {
                const auto m = it.next();
                addTerms(m.captured(3), m.captured(1).toInt(), m.captured(2).isEmpty() ? -1 : m.captured(2).toInt());
            }
        } else {
            addTerms(expr, -1, -1);
        }
        if (terms.empty()) return out;
        // The rows the query reads.
        db::Statement rows(m_conn, QStringLiteral("SELECT T_DATA.ID_VO, T_DATA.ID_SECTION, T_DATA.ID_ROW, T_DATA.DIC_VAL ") + sql.mid(from));
        for (const auto &[marker, v] : q.bindings) rows.bind(marker, v);
        while (rows.next()) {
            const Key key{m_org.id, rows.value(0).toInt(), rows.value(1).toInt(), rows.value(2).toInt(), rows.value(3).toInt64()};
            if (!m_data.find(key)) continue;
            for (const Term &t : terms) {
                if (positiveOnly && t.sign < 0) continue;
                if ((t.section >= 0 && t.section != key.section) || (t.row >= 0 && t.row != key.row)) continue;
                out.push_back({key, t.column, t.sign});
            }
        }
        return out;
    }

    long double adjustQuery(const Expr &e, long double delta)
    {
        std::vector<QueryCell> cells = queryCells(e, true);
        if (cells.empty()) return 0;
        const auto change = [&](const QueryCell &c, long double d) -> long double {
            double &x = (*m_data.find(c.key))[size_t(c.column - 3)];
            const double old = x;
            x = std::max(0.0, delta > 0 ? std::ceil(double(old + d) - 1e-9) : std::floor(double(old + d) + 1e-9));
            if (x != old) {
                m_data.dirty.insert(c.key);
                m_changed = true;
            }
            return x - old;
        };
        long double done = 0;
        if (delta > 0) {
            done = change(cells[std::uniform_int_distribution<size_t>(0, cells.size() - 1)(m_data.random())], delta);
        } else {
            for (const QueryCell &c : cells) {
                if (same(done, delta)) break;
                done += change(c, delta - done);
            }
        }
        // The query is read again with the new values.
        const QueryResult &q = m_queries[size_t(e.i)];
        if (q.stmt) runQuery(*q.stmt);
        return done;
    }

    long double adjustTerms(std::vector<const Expr *> terms, long double delta)
    {
        std::vector<const Expr *> usable;
        for (const Expr *t : terms)
            if (adjustable(*t)) usable.push_back(t);
        if (usable.empty()) return 0;
        if (delta > 0) return adjust(*usable[std::uniform_int_distribution<size_t>(0, usable.size() - 1)(m_data.random())], delta);
        std::sort(usable.begin(), usable.end(), [&](const Expr *a, const Expr *b) { return num(*a) > num(*b); });
        long double done = 0;
        for (const Expr *t : usable) {
            if (same(done, delta)) break;
            done += adjust(*t, std::max(delta - done, -std::max<long double>(num(*t), 0)));
        }
        return done;
    }

    // A plausible positive amount to fill an empty side with.
    long double fill() { return std::max(1.0, std::round(std::uniform_int_distribution<int>(2, 12)(m_data.random()) * m_org.scale)); }

    // Makes one relation hold between two operands.
    void makeRelation(const Expr &a, Rel rel, const Expr &b)
    {
        const long double va = num(a), vb = num(b);
        if (related(rel, va, vb)) return;
        const bool ca = adjustable(a), cb = adjustable(b);
        const bool alternate = m_attempt >= 4 && (m_attempt / 3) % 2 == 1;
        switch (rel) {
        case Rel::Eq: {
            // The left side is the total as a rule; after failed tries the other side moves.
            const bool left = ca && (!cb || !alternate);
            if (left)
                adjust(a, vb - va);
            else if (cb)
                adjust(b, va - vb);
            break;
        }
        case Rel::Ne:
            if (ca) adjust(a, fill());
            else if (cb) adjust(b, fill());
            break;
        case Rel::Ge:
        case Rel::Gt: {
            const long double gap = vb - va + (rel == Rel::Gt ? (same(vb, 0) && !ca ? 0 : 1) : 0);
            // Raise the greater side; lower the smaller one when raising did not settle it.
            if (ca && (!cb || !alternate || vb <= 0))
                adjust(a, rel == Rel::Gt && same(gap, 0) ? 1 : gap);
            else if (cb)
                adjust(b, -(rel == Rel::Gt ? vb - va + (va > 0 ? 1 : 0) : vb - va));
            break;
        }
        case Rel::Le:
        case Rel::Lt: makeRelation(b, rel == Rel::Le ? Rel::Ge : Rel::Gt, a); break;
        }
    }

    void makeTrue(const Expr &e, bool want)
    {
        if (boolean(e) == want) return;
        switch (e.op) {
        case Op::Compare:
            if (want) {
                for (size_t i = 0; i < e.rels.size(); ++i) makeRelation(*e.args[i], e.rels[i], *e.args[i + 1]);
                // A chain such as 0 < x <= 10 may need a second pass.
                for (size_t i = 0; i < e.rels.size(); ++i) makeRelation(*e.args[i], e.rels[i], *e.args[i + 1]);
            } else if (e.rels.size() == 1) {
                makeRelation(*e.args[0], negated(e.rels[0]), *e.args[1]);
            } else {
                // Break the first relation of the chain.
                makeRelation(*e.args[0], negated(e.rels[0]), *e.args[1]);
            }
            break;
        case Op::And:
            if (want) {
                makeTrue(*e.args[0], true);
                makeTrue(*e.args[1], true);
            } else {
                makeTrue(*e.args[m_attempt % 2], false);
            }
            break;
        case Op::Or:
            if (want)
                makeTrue(*e.args[m_attempt % 2], true);
            else {
                makeTrue(*e.args[0], false);
                makeTrue(*e.args[1], false);
            }
            break;
        case Op::Not: makeTrue(*e.args[0], !want); break;
        case Op::Implies:
            if (want) {
                // First fill the condition's side (an empty cell made non-empty), then give in.
                const bool fillFirst = (m_attempt % 4) < 2;
                if (fillFirst) {
                    makeTrue(*e.args[0], false);
                    if (boolean(e)) break;
                    makeTrue(*e.args[1], true);
                } else {
                    makeTrue(*e.args[1], true);
                    if (boolean(e)) break;
                    makeTrue(*e.args[0], false);
                }
            } else {
                makeTrue(*e.args[0], true);
                makeTrue(*e.args[1], false);
            }
            break;
        case Op::Iff:
            if (want) {
                const bool a = boolean(*e.args[0]);
                // Make the side that holds (a cell is zero) fail (the cell filled).
                const Expr &holds = a ? *e.args[0] : *e.args[1];
                const Expr &fails = a ? *e.args[1] : *e.args[0];
                if ((m_attempt % 4) < 2) {
                    makeTrue(holds, false);
                    if (boolean(e)) break;
                    makeTrue(fails, true);
                } else {
                    makeTrue(fails, true);
                    if (boolean(e)) break;
                    makeTrue(holds, false);
                }
            } else {
                makeTrue(*e.args[1], !boolean(*e.args[0]));
            }
            break;
        case Op::Call: withParams(e, [&] { makeTrue(*e.body, want); return 0; }); break;
        default: break;
        }
    }

    Data &m_data;
    db::Connection &m_conn;
    const Organisation &m_org;
    long long m_headId;
    CheckSet m_set;
    const Block &m_block;
    int m_section;
    std::vector<int64_t> m_slots;
    std::vector<QueryResult> m_queries;
    std::map<std::tuple<long long, int, int, std::vector<int64_t>, int, Key>, int> &m_attempts;
    std::function<void()> m_sync;
    int m_vo = 0;
    Key m_free;
    bool m_hasFree = false;
    const Rule *m_rule = nullptr;
    Missing m_missing = Missing::Zero;
    bool m_skipped = false;
    bool m_changed = false;
    int m_attempt = 0;
    int m_repaired = 0;
};

// Every row of a generic section that the within-section rules check in one pass without
// forms of study, so that rows no rule reads by itself (totals read by queries) are there.
void seedFixedRows(Data &data, const Form &form, const RuleBook &rules, const Organisation &org)
{
    for (const auto &[section, row] : form.rows) {
        if (data.sectionType(section) != 2) continue;
        const Block *block = rules.section(CheckSet::Within, section);
        if (!block) continue;
        const bool byForm = std::any_of(block->body.begin(), block->body.end(),
                                        [](const Stmt &s) { return s.type == Stmt::Type::For && s.loop.slot < 0; });
        if (byForm) continue;
        const Key key{org.id, 0, section, row, 0};
        if (!data.find(key)) data.create(key, org.scale);
    }
}

// The free rows of the dictionary sections: the college's programmes (specialities and
// professions from the reference books), the region of its graduates, its vocational
// training courses, its enlarged groups of programmes.
void seedFreeRows(Data &data, const Organisation &org, long long territory)
{
    const bool head = org.id == org.parentId;
    // ППССЗ on the basic general education (row 2) and ППКРС (row 5); the head teaches more.
    const std::vector<long long> specialities = head ? std::vector<long long>{2090207, 2080201, 2130211, 2220206}
                                                     : std::vector<long long>{2080201, 2130211};
    const std::vector<long long> professions = head ? std::vector<long long>{1150105, 1080107} : std::vector<long long>{1080107};
    for (int section : {6, 7, 9, 10, 12, 13, 15, 16, 19, 22, 23}) {
        for (int vo : {1, 5}) {
            for (long long spec : specialities) {
                if (vo == 5 && spec != specialities.front()) continue;
                data.create(Key{org.id, vo, section, 2, spec}, org.scale);
            }
            if (vo == 1) {
                // One speciality is also taught on the integrated programme (row 01).
                data.create(Key{org.id, vo, section, 1, specialities.front()}, org.scale);
                for (long long prof : professions) data.create(Key{org.id, vo, section, 5, prof}, org.scale);
            }
        }
    }
    // Admission by the region of the school document: the college's own region (row 01)
    // and two neighbouring ones (row 02, which never names the own region).
    for (int vo : {1, 5}) {
        data.create(Key{org.id, vo, 8, 1, territory}, org.scale);
        for (long long other : {80000LL, 97000LL})
            if (other != territory) data.create(Key{org.id, vo, 8, 2, other}, org.scale);
    }
    // Competitions of professional skill that the students took part in (row 09).
    for (long long contest : {33005LL, 33006LL}) data.create(Key{org.id, 1, 22, 9, contest}, org.scale);
    // Vocational training, retraining and further training by profession.
    for (int section : {26, 27, 28}) {
        data.create(Key{org.id, 0, section, 1, 19756}, org.scale);
        data.create(Key{org.id, 0, section, 2, 18559}, org.scale);
        data.create(Key{org.id, 0, section, 3, 13450}, org.scale);
    }
    // Fixed assets by enlarged group of programmes, and programmes by enlarged group.
    for (long long ugs : head ? std::vector<long long>{9, 8, 13} : std::vector<long long>{8, 13}) data.create(Key{org.id, 0, 38, 11, ugs}, org.scale);
    for (long long ugs : head ? std::vector<long long>{9, 8, 13, 22} : std::vector<long long>{8, 13}) data.create(Key{org.id, 0, 54, 1, ugs}, org.scale);
    for (long long ugs : head ? std::vector<long long>{15, 8} : std::vector<long long>{8}) data.create(Key{org.id, 0, 54, 2, ugs}, org.scale);
}

// Writes the dirty rows into T_DATA.
void sync(db::Connection &conn, Data &data)
{
    if (data.dirty.empty()) return;
    QString sql = QStringLiteral("INSERT OR REPLACE INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", GR%1").arg(k);
    sql += QStringLiteral(") VALUES (?, 670, ?, ?, ?, ?");
    for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", ?");
    sql += QLatin1Char(')');
    db::Transaction transaction(conn);
    db::Statement st(conn, sql);
    for (const Key &key : data.dirty) {
        const Values &v = data.rows.at(key);
        st.reset();
        st.bind(1, key.id).bind(2, key.vo).bind(3, key.section).bind(4, key.row).bind(5, key.dic);
        for (int k = 3; k <= 30; ++k) st.bind(k + 3, v[size_t(k - 3)]);
        st.exec();
    }
    transaction.commit();
    data.dirty.clear();
}

QString number(double v)
{
    if (std::fabs(v - std::round(v)) < 1e-9) return QString::number(static_cast<long long>(std::llround(v)));
    return QString::number(v, 'f', 2).remove(QRegularExpression(QStringLiteral("0+$")));
}

QByteArray exportXml(const Data &data)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dataroot>\n";
    for (const auto &[key, v] : data.rows) {
        QString line = QStringLiteral("  <T_DATA><ID>%1</ID><ID_FORM>670</ID_FORM><ID_VO>%2</ID_VO><ID_SECTION>%3</ID_SECTION><ID_ROW>%4</ID_ROW><DIC_VAL>%5</DIC_VAL>")
                           .arg(key.id).arg(key.vo).arg(key.section).arg(key.row).arg(key.dic);
        for (int k = 3; k <= 30; ++k)
            if (v[size_t(k - 3)] != 0) line += QStringLiteral("<GR%1>%2</GR%1>").arg(k).arg(number(v[size_t(k - 3)]));
        line += QStringLiteral("</T_DATA>\n");
        out += line.toUtf8();
    }
    out += "</dataroot>\n";
    return out;
}

std::vector<Organisation> readOrganisations(const QByteArray &xml)
{
    std::vector<Organisation> orgs;
    QXmlStreamReader r(xml);
    Organisation cur;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("T_INSTITUTION")) cur = Organisation();
            else if (r.name() == QLatin1String("ID")) cur.id = r.readElementText().toLongLong();
            else if (r.name() == QLatin1String("PARENT_ID")) cur.parentId = r.readElementText().toLongLong();
        } else if (r.isEndElement() && r.name() == QLatin1String("T_INSTITUTION")) {
            cur.scale = cur.id == cur.parentId ? 1.0 : 0.5;
            orgs.push_back(cur);
        }
    }
    return orgs;
}

// The sample with known faults that the tests use: the head organisation alone, with one
// fault for each check set and a wrong check digit in its OKPO code.
struct FaultySample {
    QByteArray details;
    QByteArray data;
};

FaultySample faultySample(const Data &data, const QByteArray &detailsXml, long long headId)
{
    FaultySample out;
    // The head's record, its OKPO check digit changed.
    const QString text = QString::fromUtf8(detailsXml);
    const QRegularExpression record(QStringLiteral("<T_INSTITUTION>\\s*<ID>%1</ID>.*?</T_INSTITUTION>").arg(headId),
                                    QRegularExpression::DotMatchesEverythingOption);
    QString head = record.match(text).captured(0);
    const QRegularExpressionMatch okpo = QRegularExpression(QStringLiteral("<OKPO>(\\d{7})(\\d)</OKPO>")).match(head);
    head.replace(okpo.captured(0), QStringLiteral("<OKPO>%1%2</OKPO>").arg(okpo.captured(1)).arg((okpo.captured(2).toInt() + 1) % 10));
    out.details = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dataroot>\n  " + head + "\n</dataroot>\n").toUtf8();

    Data faulty = data;
    for (auto it = faulty.rows.begin(); it != faulty.rows.end();)
        it = it->first.id == headId ? std::next(it) : faulty.rows.erase(it);
    const auto cell = [&](int vo, int section, int row, long long dic, int column) -> double & {
        return faulty.rows.at(Key{headId, vo, section, row, dic})[size_t(column - 3)];
    };
    // Within a section: the profile code and the purpose code out of their ranges.
    cell(0, 1, 1, 0, 3) = 12;
    cell(0, 1, 2, 0, 3) = 7;
    // Across sections: 7.2 column 3 rows 01 and 02 above 2.1 column 9 rows 04 and 03.
    cell(0, 54, 1, 0, 3) = cell(0, 5, 4, 0, 9) + 10;
    cell(0, 54, 2, 0, 3) = cell(0, 5, 3, 0, 9) + 10;
    // Free rows: column 12 of the first full-time programme of 2.2.1 above its column 7,
    // column 15 of the second one too.
    int programme = 0;
    for (auto &[key, values] : faulty.rows)
        if (key.section == 6 && key.vo == 1 && key.dic != 0) {
            values[(programme == 0 ? 12 : 15) - 3] = values[7 - 3] + 3;
            if (++programme == 2) break;
        }
    out.data = exportXml(faulty);
    return out;
}

// Imports the organisations and the data into a fresh copy of the database, as the first
// start does, and runs the control of every organisation with the head selected; returns
// the number of findings (listed when `list`).
int verify(const QString &pristine, const QString &path, const QByteArray &details, const QByteArray &dataXml,
           const std::vector<Organisation> &orgs, long long headId, bool list)
{
    QFile::remove(path);
    if (!QFile::copy(pristine, path)) throw db::Error(QStringLiteral("cannot copy ") + pristine);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    db::Connection conn;
    conn.open(path, Settings::defaultDatabaseKey());
    {
        db::Transaction transaction(conn);
        importRecords(conn, QStringLiteral("T_INSTITUTION"), details);
        importRecords(conn, QStringLiteral("T_DATA"), dataXml);
        transaction.commit();
    }
    int findings = 0;
    for (const Organisation &org : orgs) {
        ControlRun(conn, org.id, FormId, headId);
        findings += conn.scalar(QStringLiteral("SELECT count(*) FROM T_ERROR")).toInt();
        if (!list) continue;
        db::Statement st(conn, QStringLiteral("SELECT ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR"));
        while (st.next())
            std::fprintf(stderr, "%s vo %d section %d row %d dic %s: %s (%s)\n", qPrintable(st.value(0).toString()), st.value(1).toInt(),
                         st.value(2).toInt(), st.value(3).toInt(), qPrintable(st.value(4).toString()),
                         st.value(5).toString().toUtf8().constData(), st.value(6).toString().toUtf8().constData());
    }
    return findings;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 5) {
        std::fprintf(stderr, "usage: mksample DATABASE SAMPLES_DIR [ROUNDS [FAULTY_DIR]]\n");
        return 2;
    }
    const QDir samples(args[2]);
    const int maxRounds = args.size() >= 4 ? args[3].toInt() : 600;
    try {
        QTemporaryDir tmp;
        const QString dbPath = tmp.filePath(QStringLiteral("work.mdb"));
        if (!QFile::copy(args[1], dbPath)) throw db::Error(QStringLiteral("cannot copy ") + args[1]);
        QFile::setPermissions(dbPath, QFile::ReadOwner | QFile::WriteOwner);
        db::Connection conn;
        conn.open(dbPath, Settings::defaultDatabaseKey());

        QFile details(samples.filePath(QStringLiteral("InfoScriptGenerate.xml")));
        if (!details.open(QIODevice::ReadOnly)) throw db::Error(QStringLiteral("cannot read ") + details.fileName());
        const QByteArray detailsXml = details.readAll();
        importRecords(conn, QStringLiteral("T_INSTITUTION"), detailsXml);
        const std::vector<Organisation> orgs = readOrganisations(detailsXml);
        long long headId = 0;
        for (const Organisation &o : orgs)
            if (o.id == o.parentId) headId = o.id;

        const Form form = loadForm(conn);
        std::mt19937 random(670);
        Data data(form, random);
        const RuleBook &rules = RuleBook::builtIn();
        std::map<std::tuple<long long, int, int, std::vector<int64_t>, int, Key>, int> attempts;
        for (const Organisation &org : orgs)
            seedFixedRows(data, form, rules, org);
        for (const Organisation &org : orgs)
            seedFreeRows(data, org, conn.scalar(QStringLiteral("SELECT TER FROM T_INSTITUTION WHERE ID = :ID"), {{QStringLiteral(":ID"), org.id}}).toInt());

        int findings = -1;
        for (int round = 1; round <= maxRounds; ++round) {
            int repaired = 0;
            for (const Organisation &org : orgs) {
                auto doSync = [&] { sync(conn, data); };
                // Each block is repaired until it settles (or a few passes), then the next.
                const auto settle = [&](CheckSet set, const Block &b, int s) {
                    for (int pass = 0; pass < 6; ++pass) {
                        const int n = Repairer(data, conn, org, headId, set, b, s, attempts, doSync).run();
                        repaired += n;
                        if (n == 0) break;
                    }
                };
                for (int s = 1; s <= 59; ++s)
                    if (const Block *b = rules.section(CheckSet::Within, s)) settle(CheckSet::Within, *b, s);
                for (const Block &g : rules.groups()) settle(CheckSet::Cross, g, 0);
                for (int s = 6; s <= 54; ++s)
                    if (const Block *b = rules.section(CheckSet::Dictionary, s)) settle(CheckSet::Dictionary, *b, s);
            }
            sync(conn, data);
            findings = verify(args[1], tmp.filePath(QStringLiteral("check.mdb")), detailsXml, exportXml(data), orgs, headId, false);
            std::fprintf(stderr, "round %d: %d repairs, %d findings\n", round, repaired, findings);
            if (findings == 0) break;
        }
        if (findings != 0) {
            verify(args[1], tmp.filePath(QStringLiteral("check.mdb")), detailsXml, exportXml(data), orgs, headId, true);
            std::fprintf(stderr, "mksample: %d findings remain; the sample was not written\n", findings);
            return 1;
        }
        QFile out(samples.filePath(QStringLiteral("Export_Data.xml")));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw db::Error(QStringLiteral("cannot write ") + out.fileName());
        out.write(exportXml(data));
        std::fprintf(stderr, "mksample: %zu rows written, no findings\n", data.rows.size());
        if (args.size() == 5) {
            const FaultySample faulty = faultySample(data, detailsXml, headId);
            const QDir dir(args[4]);
            for (const auto &[name, bytes] : {std::pair{QStringLiteral("InfoScriptGenerate.xml"), faulty.details},
                                              std::pair{QStringLiteral("Export_Data.xml"), faulty.data}}) {
                QFile f(dir.filePath(name));
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw db::Error(QStringLiteral("cannot write ") + f.fileName());
                f.write(bytes);
            }
            std::fprintf(stderr, "mksample: the sample with faults, in %s, gives:\n", qPrintable(args[4]));
            verify(args[1], tmp.filePath(QStringLiteral("faulty.mdb")), faulty.details, faulty.data,
                   {Organisation{headId, headId, 1.0}}, headId, true);
        }
    } catch (const db::Error &e) {
        std::fprintf(stderr, "mksample: %s\n", e.message().toUtf8().constData());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mksample: %s\n", e.what());
        return 1;
    }
    return 0;
}
