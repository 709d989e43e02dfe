/*
 * Generates and repairs sample data for form 670. FormFacts reads from the database which rows and
 * value columns the form has and which cells do not apply; Data holds the generated rows in
 * memory, fixed rows by key and free dictionary rows grouped by organisation, section and form of
 * study, and notes which keys changed. sync writes the changed rows to T_DATA, and refreshTotals
 * lets the program recompute total rows and reloads them. Repairs runs each rule block with an
 * Evaluator and, through Repairer, changes cells until failing rules hold, counting tries per
 * instance so later tries take a different approach. exportXml writes the rows out as XML.
 */
#include "SampleMaker.h"

#include "model/Form.h"
#include "refbooks/DesignedGrids.h"
#include "workspace/CellRules.h"
#include "workspace/Totals.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace kv::sample {

using checks::CheckSet;
using checks::Evaluator;
using checks::Expr;
using checks::Rule;
using Op = Expr::Op;
using Rel = Expr::Rel;

// ------------------------------------------------------------------ the form

FormFacts FormFacts::load(db::Connection &conn)
{
    // Every (section, row) pair the form defines; later used by validRow and by the designed grids
    // below.
    FormFacts f;
    db::Statement rows(conn, QStringLiteral("SELECT ID_SECTION, ID_ROW_NUM FROM T_Form_Row WHERE ID_FORM = 670"));
    while (rows.next()) f.m_rows.insert({rows.value(0).toInt(), rows.value(1).toInt()});
    // Grid positions of the value columns, main grid and appendix grid.
    std::map<std::tuple<int, bool, int>, int> fieldAt;
    // Main grid and appendix grid are read alike; only fields named GR with a number that is a
    // value column count: "gr12" upper-cased gives column 12.
    for (const bool appendix : {false, true}) {
        db::Statement cols(conn, QStringLiteral("SELECT ID_SECTION, Field, ID_COLUMN_NUM FROM %1 WHERE ID_FORM = 670")
                                     .arg(appendix ? QStringLiteral("T_Form_Col_Appendix") : QStringLiteral("T_Form_Col")));
        while (cols.next()) {
            const QString field = cols.value(1).toString().toUpper();
            if (!field.startsWith(QLatin1String("GR"))) continue;
            bool ok = false;
            const int k = field.mid(2).toInt(&ok);
            if (!ok || !report::isValueColumn(k)) continue;
            f.m_columns[cols.value(0).toInt()].insert(k);
            // fieldAt maps (section, appendix grid, grid column number) to the GR number, because
            // read-only cells name their grid column and not their field.
            fieldAt[{cols.value(0).toInt(), appendix, cols.value(2).toInt()}] = k;
        }
    }
    db::Statement sections(conn, QStringLiteral("SELECT ID_SECTION, ID_TYPE FROM T_SECTION WHERE ID_FORM = 670"));
    while (sections.next()) f.m_sectionType[sections.value(0).toInt()] = sections.value(1).toInt();
    // Cells that do not apply, whether or not the organisation's imported data is protected.
    std::map<int, int> appendixFrom;
    // Rows of type 2 in a section begin at its smallest such row number; rows from there on use
    // the appendix grid.
    db::Statement appendixRows(conn, QStringLiteral("SELECT ID_SECTION, Min(ID_ROW_NUM) FROM T_Form_Row "
                                                    "WHERE ID_FORM = 670 AND SECTION_TYPE = 2 GROUP BY ID_SECTION"));
    while (appendixRows.next()) appendixFrom[appendixRows.value(0).toInt()] = appendixRows.value(1).toInt();
    // UNION merges both read-only tables and drops duplicates; the second table counts only rows
    // with Status_Cell 1.
    db::Statement cells(conn, QStringLiteral("SELECT ID_Section, ID_Row, ID_Col FROM T_Cell_ReadOnly WHERE ID_Form = 670 UNION "
                                             "SELECT ID_Section, ID_Row, ID_Col FROM T_Cell_ReadOnly_KOR WHERE ID_Form = 670 AND Status_Cell = 1"));
    while (cells.next()) {
        const int section = cells.value(0).toInt(), row = cells.value(1).toInt();
        const auto from = appendixFrom.find(section);
        // With an appendix starting at row 20, a cell in row 25 is looked up in the appendix grid
        // and one in row 19 in the main grid.
        const bool appendix = from != appendixFrom.end() && row >= from->second;
        const auto it = fieldAt.find({section, appendix, cells.value(2).toInt()});
        // A cell whose grid column has no value-column field is not recorded.
        if (it != fieldAt.end()) f.m_notApplicable.insert({section, row, it->second});
    }
    // The cells that the designed grids of the dictionary sections cross out for an organisation
    // whose imported data are protected (as the first start marks those of the sample): of the
    // free rows under a fixed row, and of the fixed rows on the totals and appendix sub-pages.
    const designed::DesignedGrids grids(form::builtIn());
    // A free-rows grid contributes only its own row; other grids cover every form row of their
    // section, each value column checked with the protected look.
    for (const designed::DesignedGrid &g : grids.all()) {
        std::vector<int> rows;
        if (g.kind == designed::GridKind::FreeRows)
            rows.push_back(g.row);
        else
            for (const auto &[section, row] : f.m_rows)
                if (section == g.section) rows.push_back(row);
        for (int row : rows)
            for (int k = report::FirstValueColumn; k <= report::LastValueColumn; ++k)
                if (designed::cellLook(g, row, true, k).cross) f.m_notApplicable.insert({g.section, row, k});
    }
    return f;
}

bool FormFacts::validColumn(int section, int column) const
{
    // A section with no value columns at all has no valid column.
    const auto it = m_columns.find(section);
    return it != m_columns.end() && it->second.count(column) > 0;
}

bool FormFacts::oneDigit(int section, int row, int column) { return oneDigitRule(section, QStringLiteral("GR%1").arg(column), row); }

bool FormFacts::generic(int section) const
{
    // Unknown sections are not generic; only type 2 is.
    const auto it = m_sectionType.find(section);
    return it != m_sectionType.end() && it->second == 2;
}

// ------------------------------------------------------------------ the rows

Key keyOf(long long id, const DataRow &row) { return Key{id, row.vo, row.section, row.row, row.dic}; }

// The non-const form forwards to the const one; the const_cast only hands back a row this object
// holds.
DataRow *Data::find(const Key &key) { return const_cast<DataRow *>(std::as_const(*this).find(key)); }

const DataRow *Data::find(const Key &key) const
{
    // A dic of 0 marks a fixed row, found by key; any other dic is searched among the free rows of
    // its organisation, section and form of study.
    if (key.dic == 0) {
        const auto it = m_fixed.find(key);
        return it == m_fixed.end() ? nullptr : &it->second;
    }
    const auto it = m_free.find({key.id, key.section, key.vo});
    if (it == m_free.end()) return nullptr;
    for (const DataRow &r : it->second)
        if (r.row == key.row && r.dic == key.dic) return &r;
    return nullptr;
}

const DataRow *Data::firstFixed(long long id, int section, int row, Key *found) const
{
    // The search starts below any form of study, and the row found counts only when id, section
    // and row all match; its key is reported through found.
    const auto it = m_fixed.lower_bound(Key{id, std::numeric_limits<int>::min(), section, row, 0});
    if (it == m_fixed.end() || it->first.id != id || it->first.section != section || it->first.row != row) return nullptr;
    if (found) *found = it->first;
    return &it->second;
}

std::pair<const DataRow *, const DataRow *> Data::freeRows(long long id, int section, int vo) const
{
    const auto it = m_free.find({id, section, vo});
    // An empty group gives two null pointers, so a begin-to-end loop runs no times.
    if (it == m_free.end() || it->second.empty()) return {nullptr, nullptr};
    return {it->second.data(), it->second.data() + it->second.size()};
}

DataRow &Data::create(const Key &key, double scale, bool zeros)
{
    DataRow r;
    r.vo = key.vo;
    r.section = key.section;
    r.row = key.row;
    r.dic = key.dic;
    // Ordinary cells get 0 to 4 times the scale, rounded: scale 2.5 and a draw of 3 give 7.5,
    // rounded to 8; one-digit cells get 0 or 1.
    std::uniform_int_distribution<int> count(0, 4), answer(0, 1);
    for (int k = report::FirstValueColumn; k <= report::LastValueColumn; ++k) {
        // Zeros, invalid columns and cells that do not apply are left as DataRow sets them.
        if (zeros || !m_form.validColumn(key.section, k) || m_form.notApplicable(key.section, key.row, k)) continue;
        r.gr[size_t(k - report::FirstValueColumn)] =
            FormFacts::oneDigit(key.section, key.row, k) ? answer(m_random) : std::round(count(m_random) * scale);
    }
    // Every new row is dirty, so the next sync writes it.
    dirty.insert(key);
    // A fixed row replaces any row already under the key.
    if (key.dic == 0) return m_fixed[key] = r;
    std::vector<DataRow> &rows = m_free[{key.id, key.section, key.vo}];
    // Free rows are kept sorted by row and dic; the new one is inserted at its place, and the
    // returned reference points into the vector.
    const auto at = std::lower_bound(rows.begin(), rows.end(), r,
                                     [](const DataRow &a, const DataRow &b) { return std::tie(a.row, a.dic) < std::tie(b.row, b.dic); });
    return *rows.insert(at, r);
}

void Data::set(const Key &key, int column, double value)
{
    // The row must already exist.
    DataRow *r = find(key);
    r->gr[size_t(column - report::FirstValueColumn)] = value;
    // The column's null bit is cleared: column FirstValueColumn + 3 clears bit 3.
    r->nulls &= ~(1u << (column - report::FirstValueColumn));
    dirty.insert(key);
}

void Data::removeFree(const Key &key)
{
    std::vector<DataRow> &rows = m_free[{key.id, key.section, key.vo}];
    // Every free row with this row and dic is removed, and the key leaves dirty since no row is
    // left to write.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const DataRow &r) { return r.row == key.row && r.dic == key.dic; }), rows.end());
    dirty.erase(key);
}

double Data::value(const Key &key, int column) const
{
    const DataRow *r = find(key);
    // A missing row reads as zero.
    return r ? r->value(column) : 0.0;
}

std::vector<std::pair<Key, DataRow>> Data::all() const
{
    std::vector<std::pair<Key, DataRow>> out;
    for (const auto &[key, row] : m_fixed) out.push_back({key, row});
    for (const auto &[where, rows] : m_free)
        for (const DataRow &r : rows) out.push_back({keyOf(std::get<0>(where), r), r});
    // Sorted by organisation, section, form of study, row and dic, so the export groups rows by
    // section.
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return std::tie(a.first.id, a.first.section, a.first.vo, a.first.row, a.first.dic) <
               std::tie(b.first.id, b.first.section, b.first.vo, b.first.row, b.first.dic);
    });
    return out;
}

void sync(db::Connection &conn, Data &data)
{
    // Nothing changed means no transaction is opened.
    if (data.dirty.empty()) return;
    QString sql = QStringLiteral("INSERT OR REPLACE INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    sql += report::eachValueColumn(QStringLiteral(", GR%1"));
    // The form number is written into the SQL; the five key values and then every value column are
    // bound as parameters.
    sql += QStringLiteral(") VALUES (?, 670, ?, ?, ?, ?");
    sql += QStringLiteral(", ?").repeated(report::ValueColumnCount);
    sql += QLatin1Char(')');
    db::Transaction transaction(conn);
    db::Statement &st = conn.cached(sql);
    for (const Key &key : data.dirty) {
        const DataRow *r = data.find(key);
        // Keys whose row has been removed are skipped.
        if (!r) continue;
        st.reset();
        st.bind(1, key.id).bind(2, key.vo).bind(3, key.section).bind(4, key.row).bind(5, key.dic);
        // The key takes parameters 1 to 5 and value column k parameter k + 3; null cells are
        // written as SQL NULL.
        for (int k = report::FirstValueColumn; k <= report::LastValueColumn; ++k) st.bind(k + 3, r->isNull(k) ? db::Value() : db::Value(r->value(k)));
        st.exec();
    }
    // The cached statement is reset so it is not left active when the transaction commits.
    st.reset();
    transaction.commit();
    // dirty is cleared only after the commit.
    data.dirty.clear();
}

void refreshTotals(db::Connection &conn, Data &data, long long org, int vo)
{
    // Pending rows are written first, so the recomputation reads the current free rows.
    sync(conn, data);
    recomputeTotalRows(conn, form::builtIn(), org, FormId, vo);
    // Only sections that have total rows for this form of study are reloaded.
    std::vector<int> sections;
    for (int s = 1; s <= 59; ++s)
        if (form::builtIn().totalRowsOf(s, vo)) sections.push_back(s);  // the sections recomputed for this form of study
    // The cached fixed rows of those sections for this form of study are dropped; erase returns
    // the next entry, and rows of other forms of study are stepped over.
    for (int s : sections)
        for (auto it = data.m_fixed.lower_bound(Key{org, std::numeric_limits<int>::min(), s, 0, 0});
             it != data.m_fixed.end() && it->first.id == org && it->first.section == s;)
            it = it->first.vo == vo ? data.m_fixed.erase(it) : std::next(it);
    QString sql = QStringLiteral("SELECT ID_SECTION, ID_ROW");
    sql += report::eachValueColumn(QStringLiteral(", GR%1"));
    QStringList list;
    for (int s : sections) list << QString::number(s);
    // The section numbers are joined into the IN list; only fixed rows (DIC_VAL 0) are read back.
    sql += QStringLiteral(" FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = :VO AND DIC_VAL = 0 AND ID_SECTION IN (%1)").arg(list.join(QLatin1Char(',')));
    db::Statement st(conn, sql);
    st.bind(QStringLiteral(":ID"), org).bind(QStringLiteral(":VO"), vo);
    while (st.next()) {
        DataRow r;
        r.vo = vo;
        r.section = st.value(0).toInt();
        r.row = st.value(1).toInt();
        for (int k = report::FirstValueColumn; k <= report::LastValueColumn; ++k) {
            // Column k is read at result index k - 1 after the section and row; NULL sets the
            // column's null bit and leaves its value unset.
            const db::Value v = st.value(k - 1);
            if (v.isNull())
                r.nulls |= 1u << (k - report::FirstValueColumn);
            else
                r.gr[size_t(k - report::FirstValueColumn)] = v.toDouble();
        }
        // Each recomputed row replaces the cached one under its key.
        data.m_fixed[keyOf(org, r)] = r;
    }
}

namespace {

QString number(double v)
{
    // Whole values print as integers; others with two decimals and trailing zeros dropped: 2.5
    // prints "2.50" then "2.5", 3.456 prints "3.46".
    if (std::fabs(v - std::round(v)) < 1e-9) return QString::number(static_cast<long long>(std::llround(v)));
    return QString::number(v, 'f', 2).remove(QRegularExpression(QStringLiteral("0+$")));
}

// The college teaches full-time (1) and extramural (5) students; the rows of the other forms
// of study (3 part-time, 7) stay absent, as a report leaves them.
bool taught(int vo) { return vo == 0 || vo == 1 || vo == 5; }

// Values within 1e-7 of each other count as equal, which stops loops that are already close
// enough.
bool same(long double a, long double b) { return std::fabs(double(a - b)) < 1e-7; }

// The opposite relation, so that a < b becomes a >= b when the relation must fail.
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

// A cell that an expression names: a row of the data, or a total row that the program
// computes from free rows (changed through them).
struct CellRef {
    Key key;
    int column = 0;
    // total marks a computed total, which is changed through its free rows and never written
    // directly.
    bool total = false;
};

// The cells of one organisation as the evaluator reads them; the rule queries run on the
// database with the rows written first.
class OrganisationCells final : public checks::CellSource {
public:
    OrganisationCells(db::Connection &conn, Data &data, long long org) : m_conn(conn), m_data(data), m_org(org) {}
    // A fixed row of an exact form of study; the overload below takes the first one with any form
    // of study.
    const DataRow *fixedRow(int vo, int section, int row) const override { return m_data.find(Key{m_org, vo, section, row, 0}); }
    const DataRow *fixedRow(int section, int row) const override { return m_data.firstFixed(m_org, section, row); }
    std::pair<const DataRow *, const DataRow *> freeRows(int section, int vo) const override { return m_data.freeRows(m_org, section, vo); }
    db::Statement &statement(const QString &sql) override
    {
        // Each rule query first writes the rows changed in memory, so the SQL sees them.
        sync(m_conn, m_data);
        return m_conn.cached(sql);
    }

private:
    db::Connection &m_conn;
    Data &m_data;
    long long m_org;
};

// The repair strategy, called by the evaluator at each failed instance.
class Repairer final : public checks::InstanceReport {
public:
    Repairer(db::Connection &conn, Data &data, const Organisation &org, const Locked &locked, const Keep &keep,
             std::map<std::tuple<long long, int, int, std::vector<int64_t>, int, Key>, int> &attempts)
        : m_conn(conn), m_data(data), m_org(org), m_locked(locked), m_keep(keep), m_attempts(attempts)
    {
    }

    int repaired() const { return m_repaired; }

    // Instances that pass, and findings that keep accepts, are left alone.
    void instance(Evaluator &at, const Rule &rule, bool failed) override
    {
        if (!failed) return;
        if (m_keep && m_keep(at.finding())) return;
        m_at = &at;
        const DataRow *free = at.freeRow();
        // Tries are counted per organisation, rule, section, loop values, form of study and free
        // row, so each try of the same instance can take another approach.
        int &n = m_attempts[{m_org.id, rule.number, at.section(), at.slotValues(), at.vo(), free ? keyOf(m_org.id, *free) : Key{}}];
        m_attempt = n++;
        m_changed = false;
        // The condition is driven to the value that is not a finding.
        makeTrue(*rule.condition, !rule.findingWhen);
        // An instance counts as repaired when some cell changed, whether or not the rule now
        // holds.
        if (m_changed) ++m_repaired;
        m_at = nullptr;
    }

private:
    using ExprP = checks::ExprP;

    long double num(const Expr &e) { return m_at->number(e); }
    int64_t integer(const Expr &e) { return m_at->integer(e); }
    bool boolean(const Expr &e) { return m_at->condition(e); }

    // Arguments are evaluated with the caller's slot values before any parameter is bound, and the
    // parameter slots are restored after f, so nested calls leave the caller's values intact.
    template <typename F>
    auto withParams(const Expr &e, F f)
    {
        std::vector<int64_t> args, saved;
        for (const ExprP &a : e.args) args.push_back(integer(*a));
        for (size_t i = 0; i < e.params.size(); ++i) {
            saved.push_back(m_at->slot(e.params[i]));
            m_at->slot(e.params[i]) = args[i];
        }
        auto result = f();
        for (size_t i = 0; i < e.params.size(); ++i) m_at->slot(e.params[i]) = saved[i];
        return result;
    }
    bool isTotal(const Key &key, int column) const
    {
        // A fixed row counts as a total for a column when the program lists free rows that sum
        // into it.
        return key.dic == 0 && !totalRowSources(form::builtIn(), key.section, key.vo, key.row, column).empty();
    }

    // The cell an expression names, creating its row when the form has it.
    std::optional<CellRef> cell(const Expr &e, bool create)
    {
        // The cell defaults to the instance's own section and form of study.
        Key key{m_org.id, m_at->vo(), m_at->section(), 0, 0};
        int64_t column = 0;
        bool anyVo = false;
        switch (e.op) {
        case Op::Cell:
            column = integer(*e.args[0]);
            key.row = int(integer(*e.args[1]));
            // With a SectionRow lookup the cell is taken from any form of study that has the row.
            anyVo = e.lookup == checks::Lookup::SectionRow;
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
            if (!m_at->freeRow()) return std::nullopt;
            return CellRef{keyOf(m_org.id, *m_at->freeRow()), int(integer(*e.args[0])), false};
        default: return std::nullopt;
        }
        // Columns outside the value columns name no cell.
        if (!report::isValueColumn(column)) return std::nullopt;
        if (anyVo) {
            Key found;
            // The first fixed row with any form of study is used; when there is none, the key's
            // own form of study is tried next.
            if (m_data.firstFixed(m_org.id, key.section, key.row, &found)) return CellRef{found, int(column), isTotal(found, int(column))};
        }
        if (isTotal(key, int(column))) return CellRef{key, int(column), true};
        if (!m_data.find(key)) {
            // A missing row is only made, all zeros, when asked for, when the form has the row and
            // when the form of study is taught.
            if (!create || !m_data.form().validRow(key.section, key.row) || !taught(key.vo)) return std::nullopt;
            m_data.create(key, m_org.scale, true);
        }
        return CellRef{key, int(column), false};
    }

    bool changeable(const CellRef &c) const
    {
        // Locked cells and cells that do not apply are never changed.
        if (m_locked.count({c.key, c.column}) > 0) return false;
        if (m_data.form().notApplicable(c.key.section, c.key.row, c.column)) return false;
        return true;
    }

    // The free rows whose column c.column the total cell sums.
    std::vector<Key> sources(const CellRef &c) const
    {
        std::vector<Key> out;
        // The free rows of the same section and form of study that sum into this total, keeping
        // only those whose column may change.
        const std::vector<int> rows = totalRowSources(form::builtIn(), c.key.section, c.key.vo, c.key.row, c.column);
        const auto [begin, end] = m_data.freeRows(m_org.id, c.key.section, c.key.vo);
        for (const DataRow *r = begin; r != end; ++r)
            if (std::find(rows.begin(), rows.end(), r->row) != rows.end() && changeable(CellRef{keyOf(m_org.id, *r), c.column, false}))
                out.push_back(keyOf(m_org.id, *r));
        return out;
    }

    // Whether some cell under the expression can move; asking creates missing rows as cell() does.
    bool adjustable(const Expr &e)
    {
        switch (e.op) {
        case Op::Cell:
        case Op::CellAt:
        case Op::FreeCell: {
            const auto c = cell(e, true);
            if (!c) return false;
            return c->total ? !sources(*c).empty() : changeable(*c);
        }
        case Op::Call: return withParams(e, [&] { return adjustable(*e.body); });
        case Op::Sum: {
            const int slot = e.params[0];
            const int64_t saved = m_at->slot(slot);
            bool any = false;
            for (int64_t v : e.values) {
                m_at->slot(slot) = v;
                any = any || adjustable(*e.body);
            }
            m_at->slot(slot) = saved;
            return any;
        }
        case Op::QueryField: return !queryCells(e).empty();
        // A product moves when either factor moves; a quotient, rounding or negation only through
        // its first operand.
        case Op::Mul: return adjustable(*e.args[0]) || adjustable(*e.args[1]);
        case Op::Div:
        case Op::Round:
        case Op::Neg: return adjustable(*e.args[0]);
        case Op::Add:
        case Op::Sub: return adjustable(*e.args[0]) || adjustable(*e.args[1]);
        default: return false;
        }
    }

    // Changes one stored cell by about delta, as a user could type it: not below zero, whole
    // numbers whole, one-digit cells 0 or 1. Returns the change made.
    long double change(const Key &key, int column, long double delta)
    {
        // Whole values stay whole, rounded away from the old value: 3 plus 1.4 gives 5, 3 minus
        // 1.4 gives 1; other values round to tenths, 2.5 plus 0.33 giving 2.8.
        const double old = m_data.value(key, column);
        double target = double(old + delta);
        if (std::fabs(old - std::round(old)) < 1e-9)
            target = delta > 0 ? std::ceil(target - 1e-9) : std::floor(target + 1e-9);
        else
            target = std::nearbyint(target * 10) / 10;
        // The result is never below zero, and a one-digit cell never above 1.
        target = std::max(0.0, target);
        if (FormFacts::oneDigit(key.section, key.row, column)) target = std::min(1.0, target);
        if (target == old) return 0;
        m_data.set(key, column, target);
        m_changed = true;
        // Totals follow their free rows at once, as the program recomputes them.
        if (key.dic != 0 && form::builtIn().hasComputedTotals(key.section)) refreshTotals(m_conn, m_data, m_org.id, key.vo);
        // The change actually made, which callers add up to see how much of delta remains.
        return target - old;
    }

    // Changes a total through its free rows: a rise goes to one of them, a cut is taken from
    // the largest first.
    long double adjustTotal(const CellRef &c, long double delta)
    {
        std::vector<Key> rows = sources(c);
        if (rows.empty()) return 0;
        // A rise goes to one source row drawn at random.
        if (delta > 0) return change(rows[std::uniform_int_distribution<size_t>(0, rows.size() - 1)(m_data.random())], c.column, delta);
        std::sort(rows.begin(), rows.end(), [&](const Key &a, const Key &b) { return m_data.value(a, c.column) > m_data.value(b, c.column); });
        long double done = 0;
        for (const Key &k : rows) {
            if (same(done, delta)) break;
            // A cut of 5 from rows holding 4 and 3 takes 4 from the first and 1 from the second;
            // no row goes below zero.
            done += change(k, c.column, std::max(delta - done, -static_cast<long double>(m_data.value(k, c.column))));
        }
        return done;
    }

    // Changes the value of e by about delta (not below zero in any cell); returns the change made.
    long double adjust(const Expr &e, long double delta)
    {
        // A change too small to matter is not made.
        if (same(delta, 0)) return 0;
        switch (e.op) {
        case Op::Cell:
        case Op::CellAt:
        case Op::FreeCell: {
            const auto c = cell(e, true);
            if (!c) return 0;
            if (c->total) return adjustTotal(*c, delta);
            if (!changeable(*c)) return 0;
            return change(c->key, c->column, delta);
        }
        case Op::QueryField: return adjustQuery(e, delta);
        case Op::Round: return adjust(*e.args[0], delta);
        // Negation flips the sign of the request and of the result.
        case Op::Neg: return -adjust(*e.args[0], -delta);
        case Op::Call: return withParams(e, [&] { return adjust(*e.body, delta); });
        case Op::Add: return adjustTerms({e.args[0].get(), e.args[1].get()}, delta);
        case Op::Sum: {
            // The terms are the body at each loop value.
            const int slot = e.params[0];
            const int64_t saved = m_at->slot(slot);
            std::vector<std::pair<long double, int64_t>> terms;
            for (int64_t v : e.values) {
                m_at->slot(slot) = v;
                // Only body values that can move are terms, each kept with its current value.
                if (adjustable(*e.body)) terms.push_back({num(*e.body), v});
            }
            long double done = 0;
            if (delta > 0 && !terms.empty()) {
                // Raise one of the smallest terms.
                std::sort(terms.begin(), terms.end());
                // A rise goes to one of the three smallest terms, drawn at random.
                const int64_t v = terms[std::uniform_int_distribution<size_t>(0, std::min<size_t>(terms.size(), 3) - 1)(m_data.random())].second;
                m_at->slot(slot) = v;
                done = adjust(*e.body, delta);
            } else {
                // A cut takes from the largest term first, each by no more than its value.
                std::sort(terms.begin(), terms.end(), [](auto &a, auto &b) { return a.first > b.first; });
                for (const auto &[value, v] : terms) {
                    if (same(done, delta)) break;
                    m_at->slot(slot) = v;
                    done += adjust(*e.body, std::max(delta - done, -value));
                }
            }
            // The loop slot gets its value back.
            m_at->slot(slot) = saved;
            return done;
        }
        case Op::Sub: {
            const Expr &a = *e.args[0], &b = *e.args[1];
            // A rise raises a, or lowers b when a cannot move.
            if (delta > 0) {
                if (adjustable(a)) return adjust(a, delta);
                return -adjust(b, -delta);
            }
            long double done = 0;
            // A cut lowers a as far as its value allows, then raises b for the rest: a = 2 and a
            // cut of 5 lower a by 2 and raise b by 3.
            if (adjustable(a)) done = adjust(a, std::max(delta, -num(a)));
            if (!same(done, delta) && adjustable(b)) done -= adjust(b, -(delta - done));
            return done;
        }
        case Op::Mul: {
            const Expr &a = *e.args[0], &b = *e.args[1];
            // The other factor is read as a constant: for a times 4 and a rise of 10, a is asked
            // to rise by 2.5, a whole a rises by 3, and 12 is returned.
            if (adjustable(a)) {
                const long double f = num(b);
                if (f != 0) return adjust(a, delta / f) * f;
            }
            if (adjustable(b)) {
                const long double f = num(a);
                if (f != 0) return adjust(b, delta / f) * f;
            }
            return 0;
        }
        case Op::Div: {
            // The numerator is changed by delta times the divisor; a zero divisor stops the
            // change.
            const long double f = num(*e.args[1]);
            if (f == 0) return 0;
            return adjust(*e.args[0], delta * f) / f;
        }
        default: return 0;
        }
    }

    // The cells behind a field of an aggregate query over T_DATA: the rows its WHERE clause
    // selects, and the columns its field adds; a CASE WHEN [ID_SECTION]=s And [ID_ROW]=r
    // narrows the rows of its columns. Computed totals are left out (their free rows are
    // among the cells when the query reads them).
    std::vector<CellRef> queryCells(const Expr &e)
    {
        std::vector<CellRef> out;
        const checks::QueryResult &q = m_at->query(int(e.i));
        if (!q.stmt) return out;
        // A query field with an argument is named by the text followed by the argument's value.
        const QString field = e.args.empty() ? e.text : e.text + QString::number(integer(*e.args[0]));
        const QString sql = q.stmt->sql;
        // Only queries that read from T_DATA are followed; anything before FROM is the select
        // list.
        const int from = sql.indexOf(QRegularExpression(QStringLiteral("\\bFROM\\s+T_DATA\\b"), QRegularExpression::CaseInsensitiveOption));
        if (from < 0) return out;
        const QString select = sql.mid(0, from).remove(QRegularExpression(QStringLiteral("^\\s*SELECT\\s+"), QRegularExpression::CaseInsensitiveOption));
        QString expr;
        int depth = 0, start = 0;
        // The select list is split at commas outside parentheses, so commas inside Sum(...) or
        // CASE do not split it.
        for (int i = 0; i <= select.size(); ++i) {
            if (i == select.size() || (select[i] == QLatin1Char(',') && depth == 0)) {
                const QString part = select.mid(start, i - start);
                // Each part ending in "AS name" is matched against the field; the text before AS
                // is its expression.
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
        // Each GR column in the expression becomes a term, with its sign from a leading + or -:
        // "Sum(GR3)-Sum(GR4)" gives +3 and -4.
        const QRegularExpression gr(QStringLiteral("([+-])?\\s*(?:Sum\\()?\\s*(?:T_DATA\\.|\\[)?GR(\\d+)"), QRegularExpression::CaseInsensitiveOption);
        const auto addTerms = [&](const QString &text, int section, int row) {
            for (auto it = gr.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                terms.push_back({m.captured(2).toInt(), m.captured(1) == QLatin1String("-") ? -1 : 1, section, row});
            }
        };
        if (expr.contains(QLatin1String("CASE"), Qt::CaseInsensitive)) {
            // With CASE, each WHEN [ID_SECTION]=s, optionally And [ID_ROW]=r, limits the columns
            // of its THEN part to that section and row; -1 leaves row open.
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
        sync(m_conn, m_data);
        // The query's own FROM and WHERE run again with its bindings, selecting the key columns,
        // to list the rows the field reads.
        db::Statement rows(m_conn, QStringLiteral("SELECT T_DATA.ID_VO, T_DATA.ID_SECTION, T_DATA.ID_ROW, T_DATA.DIC_VAL ") + sql.mid(from));
        for (const auto &[marker, v] : q.bindings) rows.bind(marker, v);
        while (rows.next()) {
            const Key key{m_org.id, rows.value(0).toInt(), rows.value(1).toInt(), rows.value(2).toInt(), rows.value(3).toInt64()};
            // Rows not held in memory are skipped.
            if (!m_data.find(key)) continue;
            for (const Term &t : terms) {
                // Subtracted columns are skipped, since raising them would lower the field.
                if (t.sign < 0) continue;
                if ((t.section >= 0 && t.section != key.section) || (t.row >= 0 && t.row != key.row)) continue;
                const CellRef c{key, t.column, false};
                // Total columns are left out; their free rows are among the selected rows.
                if (!report::isValueColumn(t.column) || isTotal(key, t.column) || !changeable(c)) continue;
                out.push_back(c);
            }
        }
        return out;
    }

    long double adjustQuery(const Expr &e, long double delta)
    {
        const std::vector<CellRef> cells = queryCells(e);
        if (cells.empty()) return 0;
        long double done = 0;
        // A rise goes to one cell drawn at random; a cut takes from the cells in turn, each
        // clamped at zero by change.
        if (delta > 0) {
            const CellRef &c = cells[std::uniform_int_distribution<size_t>(0, cells.size() - 1)(m_data.random())];
            done = change(c.key, c.column, delta);
        } else {
            for (const CellRef &c : cells) {
                if (same(done, delta)) break;
                done += change(c.key, c.column, delta - done);
            }
        }
        // The query is read again with the new values.
        sync(m_conn, m_data);
        // The query is read again, so later evaluation of the field sees the new values.
        m_at->rerunQuery(int(e.i));
        return done;
    }

    long double adjustTerms(std::vector<const Expr *> terms, long double delta)
    {
        std::vector<const Expr *> usable;
        for (const Expr *t : terms)
            if (adjustable(*t)) usable.push_back(t);
        if (usable.empty()) return 0;
        // A rise goes to one usable term drawn at random.
        if (delta > 0) return adjust(*usable[std::uniform_int_distribution<size_t>(0, usable.size() - 1)(m_data.random())], delta);
        std::sort(usable.begin(), usable.end(), [&](const Expr *a, const Expr *b) { return num(*a) > num(*b); });
        long double done = 0;
        for (const Expr *t : usable) {
            if (same(done, delta)) break;
            // A cut takes from the largest term first, each by no more than its value, or by
            // nothing when the term is negative.
            done += adjust(*t, std::max(delta - done, -std::max<long double>(num(*t), 0)));
        }
        return done;
    }

    // A plausible positive amount to fill an empty side with.
    long double fill() { return std::max(1.0, std::round(std::uniform_int_distribution<int>(2, 12)(m_data.random()) * m_org.scale)); }

    // Makes one relation hold between two operands.
    void makeRelation(const Expr &a, Rel rel, const Expr &b)
    {
        if (m_at->relation(a, rel, b)) return;
        const long double va = num(a), vb = num(b);
        const bool ca = adjustable(a), cb = adjustable(b);
        // Tries 0 to 3 use the usual side; after that the choice switches every three tries: 4 and
        // 5 alternate, 6 to 8 do not, 9 to 11 do.
        const bool alternate = m_attempt >= 4 && (m_attempt / 3) % 2 == 1;
        switch (rel) {
        // Equality normally moves the left side to the right side's value; when alternating and
        // the right side can move, the right side moves instead.
        case Rel::Eq: {
            // The left side is the total as a rule; after failed tries the other side moves.
            const bool left = ca && (!cb || !alternate);
            if (left)
                adjust(a, vb - va);
            else if (cb)
                adjust(b, va - vb);
            break;
        }
        // Inequality pushes one side up by a random positive amount, at least 1.
        case Rel::Ne:
            if (ca)
                adjust(a, fill());
            else if (cb)
                adjust(b, fill());
            break;
        case Rel::Ge:
        case Rel::Gt: {
            // Ge closes the gap exactly; Gt adds 1, except when b is zero and a cannot move: a =
            // 2, b = 5 and Gt raise a by 4 to 6.
            const long double gap = vb - va + (rel == Rel::Gt ? (same(vb, 0) && !ca ? 0 : 1) : 0);
            // Raise the greater side; lower the smaller one when raising did not settle it.
            if (ca && (!cb || !alternate || vb <= 0))
                adjust(a, rel == Rel::Gt && same(gap, 0) ? 1 : gap);
            else if (cb)
                adjust(b, -(rel == Rel::Gt ? vb - va + (va > 0 ? 1 : 0) : vb - va));
            // Lowering b for Gt takes it one below a when a is positive: a = 2, b = 5 lower b by 4
            // to 1.
            break;
        }
        case Rel::Le:
        // Le and Lt are handled as Ge and Gt with the operands swapped.
        case Rel::Lt: makeRelation(b, rel == Rel::Le ? Rel::Ge : Rel::Gt, a); break;
        }
    }

    void makeTrue(const Expr &e, bool want)
    {
        // Nothing is done when the expression already has the wanted value.
        if (boolean(e) == want) return;
        switch (e.op) {
        case Op::Compare:
            if (want) {
                // Each relation of the chain is made in turn; to make the chain fail, only its
                // first relation is broken.
                for (size_t i = 0; i < e.rels.size(); ++i) makeRelation(*e.args[i], e.rels[i], *e.args[i + 1]);
                // A chain such as 0 < x <= 10 may need a second pass.
                for (size_t i = 0; i < e.rels.size(); ++i) makeRelation(*e.args[i], e.rels[i], *e.args[i + 1]);
            } else {
                // Break the (first) relation.
                makeRelation(*e.args[0], negated(e.rels[0]), *e.args[1]);
            }
            break;
        case Op::And:
            if (want) {
                makeTrue(*e.args[0], true);
                makeTrue(*e.args[1], true);
            } else {
                // To make And fail or Or hold, one operand is chosen by the try number, so
                // alternate tries work on the other.
                makeTrue(*e.args[size_t(m_attempt % 2)], false);
            }
            break;
        case Op::Or:
            if (want) {
                makeTrue(*e.args[size_t(m_attempt % 2)], true);
            } else {
                makeTrue(*e.args[0], false);
                makeTrue(*e.args[1], false);
            }
            break;
        case Op::Not: makeTrue(*e.args[0], !want); break;
        case Op::Implies:
            // Tries 0 and 1 first make the condition fail, tries 2 and 3 first make the
            // consequence hold; the second step runs only when the first did not settle it.
            if (want) {
                // First fill the condition's side (an empty cell made non-empty), then give in.
                if ((m_attempt % 4) < 2) {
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
                // With the first side true, that side is made false or the second made true;
                // otherwise the same is done with the sides swapped, the order again set by the
                // try number.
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
                // To make Iff fail, the second side is driven to the opposite of the first.
                makeTrue(*e.args[1], !boolean(*e.args[0]));
            }
            break;
        case Op::Call: withParams(e, [&] { makeTrue(*e.body, want); return 0; }); break;
        default: break;
        }
    }

    db::Connection &m_conn;
    Data &m_data;
    const Organisation &m_org;
    const Locked &m_locked;
    const Keep &m_keep;
    // The try counts belong to Repairs, so they carry over from pass to pass and round to round.
    std::map<std::tuple<long long, int, int, std::vector<int64_t>, int, Key>, int> &m_attempts;
    Evaluator *m_at = nullptr;
    bool m_changed = false;
    int m_attempt = 0;
    int m_repaired = 0;
};

}  // namespace

// ------------------------------------------------------------------ the repairs

Repairs::Repairs(db::Connection &conn, Data &data, const checks::RuleBook &rules, std::vector<Organisation> orgs, long long headId)
    : m_conn(conn), m_data(data), m_rules(rules), m_orgs(std::move(orgs)), m_headId(headId)
{
}

// Each pass builds a fresh cell source and repairer; the Evaluator walks the block's instances and
// calls the repairer at each.
int Repairs::pass(const Organisation &org, CheckSet set, const checks::Block &block, int section)
{
    OrganisationCells cells(m_conn, m_data, org.id);
    Repairer repairer(m_conn, m_data, org, locked, keep, m_attempts);
    Evaluator(cells, repairer, set, block, QString::number(org.id), FormId, section, m_headId, FindingSeparator).run();
    return repairer.repaired();
}

int Repairs::round()
{
    int repaired = 0;
    for (const Organisation &org : m_orgs) {
        const auto settle = [&](CheckSet set, const checks::Block &b, int s) {
            // A block is run again while it still repairs something, at most six times.
            for (int i = 0; i < 6; ++i) {
                const int n = pass(org, set, b, s);
                repaired += n;
                if (n == 0) break;
            }
        };
        // For each organisation: within-section rules of sections 1 to 59, then the cross-section
        // groups with section 0, then dictionary rules of sections 6 to 54.
        for (int s = 1; s <= 59; ++s)
            if (const checks::Block *b = m_rules.section(CheckSet::Within, s)) settle(CheckSet::Within, *b, s);
        for (const checks::Block &g : m_rules.groups()) settle(CheckSet::Cross, g, 0);
        for (int s = 6; s <= 54; ++s)
            if (const checks::Block *b = m_rules.section(CheckSet::Dictionary, s)) settle(CheckSet::Dictionary, *b, s);
    }
    // Changes still pending are written at the end of the round.
    sync(m_conn, m_data);
    return repaired;
}

QByteArray exportXml(const Data &data, long long only)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dataroot>\n";
    for (const auto &[key, r] : data.all()) {
        // only 0 exports every organisation; any other value exports just that one.
        if (only != 0 && key.id != only) continue;
        QString line = QStringLiteral("  <T_DATA><ID>%1</ID><ID_FORM>670</ID_FORM><ID_VO>%2</ID_VO><ID_SECTION>%3</ID_SECTION><ID_ROW>%4</ID_ROW><DIC_VAL>%5</DIC_VAL>")
                           .arg(key.id)
                           .arg(key.vo)
                           .arg(key.section)
                           .arg(key.row)
                           .arg(key.dic);
        for (int k = report::FirstValueColumn; k <= report::LastValueColumn; ++k)
            if (!r.isNull(k) && r.value(k) != 0) line += QStringLiteral("<GR%1>%2</GR%1>").arg(k).arg(number(r.value(k)));
        line += QStringLiteral("</T_DATA>\n");
        out += line.toUtf8();
    }
    out += "</dataroot>\n";
    return out;
}

}  // namespace kv::sample
