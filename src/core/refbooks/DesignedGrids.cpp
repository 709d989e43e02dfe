#include "refbooks/DesignedGrids.h"

#include "platform/RuleFiles.h"
#include "refbooks/RefBooks.h"

#include <map>
#include <optional>
#include <set>

namespace kv::designed {

namespace {

// --- the cell rules -----------------------------------------------------------------------

enum class P1 : uint8_t { Any, One, NotOne };
enum class Page : uint8_t { Any, Other };  // Other: any sub-page but the first (index 0)

struct Rule {
    P1 p1;
    Page page;
    RowSet rows;
    FieldSet fields;
    CellLook look;
};

// Which grids a family serves: free-row grids by their fixed rows, or the totals or appendix
// grid of a section.
struct FamilyUse {
    QString family;
    int section;
    GridKind kind;
    std::vector<int> rows;
};

// Footers of free-row grids that show "X" under some columns.
struct FooterUse {
    int section;
    std::vector<int> rows;
    FieldSet crossed;
};

struct GridName {
    int section;
    GridKind kind;
    int row;
    QString name;
};

// What differs from the usual grid; none: the usual.
struct GridException {
    std::optional<int> firstField;
    std::optional<bool> appendixColumns, footer, editable;
};

// The form file "form/grids.rules", read.
struct GridTables {
    std::map<QString, std::vector<Rule>> families;  // every family, with its rules in order
    std::vector<FamilyUse> uses;
    std::vector<FooterUse> footers;
    std::set<int> fromColumn3;
    std::vector<GridName> names;
    std::map<QString, GridException> exceptions;
};

class TableReader {
public:
    explicit TableReader(const RuleFile &file) : m_file(file), m_tables(ruleTables(file)) {}

    const RuleTable &table(const char *name, const QStringList &header) const
    {
        return ruleTable(m_tables, m_file, QString::fromLatin1(name), header);
    }
    [[noreturn]] void fail(int line, const QString &why) const { throw RuleError(m_file.name, line, why); }

    template <typename T>
    T word(const QString &cell, int line, const std::map<QString, T> &words) const
    {
        const auto it = words.find(cell);
        if (it == words.end()) {
            QStringList known;
            for (const auto &w : words) known << QLatin1Char('"') + w.first + QLatin1Char('"');
            fail(line, QStringLiteral("ожидается %1, а не \"%2\"").arg(known.join(QStringLiteral(", ")), cell));
        }
        return it->second;
    }
    GridKind kind(const QString &cell, int line) const
    {
        return word<GridKind>(cell, line, {{QStringLiteral("free rows"), GridKind::FreeRows},
                                           {QStringLiteral("totals"), GridKind::Totals},
                                           {QStringLiteral("appendix"), GridKind::Appendix}});
    }
    std::vector<int> numbers(const QString &cell, int line) const
    {
        std::vector<int> out;
        for (int64_t n : numberList(cell, m_file.name, line)) out.push_back(int(n));
        return out;
    }
    // A set of bits 0 to 31; `every` for the word that stands for all.
    uint32_t bits(const QString &cell, int line, const char *every, int from) const
    {
        if (cell == QLatin1String(every)) return ~uint32_t(0);
        uint32_t set = 0;
        for (int n : numbers(cell, line)) {
            if (n < from || n > 31) fail(line, QStringLiteral("номер %1 вне %2..31").arg(n).arg(from));
            set |= uint32_t(1) << n;
        }
        return set;
    }
    int number(const QString &cell, int line) const { return wholeNumber(cell, m_file.name, line); }
    std::optional<bool> yesNo(const QString &cell, int line) const
    {
        if (cell.isEmpty()) return std::nullopt;
        return word<bool>(cell, line, {{QStringLiteral("yes"), true}, {QStringLiteral("no"), false}});
    }

private:
    const RuleFile &m_file;
    std::vector<RuleTable> m_tables;
};

GridTables loadGridTables(const QString &dir)
{
    const RuleFile file = readRuleFile(dir, QStringLiteral("form/grids.rules"));
    const TableReader r(file);
    GridTables t;
    for (const auto &row : r.table("families", {QStringLiteral("Family"), QStringLiteral("Section"), QStringLiteral("Grid"), QStringLiteral("Rows")}).rows) {
        const QStringList &c = row.cells;
        FamilyUse use{c[0], r.number(c[1], row.line), r.kind(c[2], row.line), {}};
        if (use.kind == GridKind::FreeRows) use.rows = r.numbers(c[3], row.line);
        else if (!c[3].isEmpty()) r.fail(row.line, QStringLiteral("строки задаются только для свободных строк"));
        t.families[use.family];
        t.uses.push_back(std::move(use));
    }
    const std::map<QString, P1> p1 = {{QStringLiteral("any"), P1::Any}, {QStringLiteral("1"), P1::One}, {QStringLiteral("not 1"), P1::NotOne}};
    const std::map<QString, Page> pages = {{QStringLiteral("any"), Page::Any}, {QStringLiteral("other"), Page::Other}};
    const std::map<QString, CellLook> looks = {
        {QStringLiteral("grey X"), {Fill::Grey, true, true}},   {QStringLiteral("grey"), {Fill::Grey, false, true}},
        {QStringLiteral("green"), {Fill::Green, false, true}},  {QStringLiteral("green X"), {Fill::Green, true, true}},
        {QStringLiteral("locked"), {Fill::None, false, true}},  {QStringLiteral("open"), {Fill::None, false, false}}};
    for (const auto &row : r.table("looks", {QStringLiteral("Family"), QStringLiteral("P1"), QStringLiteral("Sub-pages"), QStringLiteral("Rows"),
                                             QStringLiteral("Columns"), QStringLiteral("Look")})
                               .rows) {
        const QStringList &c = row.cells;
        const auto family = t.families.find(c[0]);
        if (family == t.families.end()) r.fail(row.line, QStringLiteral("семейство %1 не названо в таблице families").arg(c[0]));
        family->second.push_back({r.word(c[1], row.line, p1), r.word(c[2], row.line, pages), r.bits(c[3], row.line, "any", 0),
                                  r.bits(c[4], row.line, "all", 3), r.word(c[5], row.line, looks)});
    }
    for (const auto &row : r.table("footers", {QStringLiteral("Section"), QStringLiteral("Rows"), QStringLiteral("Crossed")}).rows)
        t.footers.push_back({r.number(row.cells[0], row.line), r.numbers(row.cells[1], row.line), r.bits(row.cells[2], row.line, "all", 3)});
    for (const auto &row : r.table("from_column_3", {QStringLiteral("Section")}).rows) t.fromColumn3.insert(r.number(row.cells[0], row.line));
    for (const auto &row : r.table("names", {QStringLiteral("Section"), QStringLiteral("Grid"), QStringLiteral("Row"), QStringLiteral("Name")}).rows) {
        const QStringList &c = row.cells;
        const GridKind kind = r.kind(c[1], row.line);
        if ((kind == GridKind::FreeRows) == c[2].isEmpty()) r.fail(row.line, QStringLiteral("строка задаётся для свободных строк, и только для них"));
        if (c[3].isEmpty()) r.fail(row.line, QStringLiteral("ожидается имя таблицы"));
        t.names.push_back({r.number(c[0], row.line), kind, c[2].isEmpty() ? 0 : r.number(c[2], row.line), c[3]});
    }
    for (const auto &row : r.table("exceptions", {QStringLiteral("Grid"), QStringLiteral("First column"), QStringLiteral("Appendix columns"),
                                                  QStringLiteral("Footer"), QStringLiteral("Editable")})
                               .rows) {
        const QStringList &c = row.cells;
        GridException e;
        if (!c[1].isEmpty()) e.firstField = r.number(c[1], row.line);
        e.appendixColumns = r.yesNo(c[2], row.line);
        e.footer = r.yesNo(c[3], row.line);
        e.editable = r.yesNo(c[4], row.line);
        if (!t.exceptions.emplace(c[0], e).second) r.fail(row.line, QStringLiteral("таблица %1 уже названа").arg(c[0]));
    }
    return t;
}

const GridTables &gridTables()
{
    static const ReadOnce<GridTables> tables([] { return loadGridTables(QStringLiteral(":")); });
    return tables.get();
}

bool contains(const std::vector<int> &list, int v)
{
    for (int x : list)
        if (x == v) return true;
    return false;
}

QString gridName(const form::Page &s, GridKind kind, int row)
{
    for (const GridName &n : gridTables().names)
        if (n.section == s.section && n.kind == kind && n.row == (kind == GridKind::FreeRows ? row : 0)) return n.name;
    const QString base = QStringLiteral("DBGrid_R_") + QString(s.number).replace(QLatin1Char('.'), QLatin1Char('_'));
    switch (kind) {
    case GridKind::FreeRows:
        return base + QStringLiteral("_STR%1").arg(row, 2, 10, QLatin1Char('0'));
    case GridKind::Totals:
        return base + QStringLiteral("_ALL");
    case GridKind::Appendix:
        return base + QStringLiteral("_spravka");
    }
    return base;
}

QString familyOf(int section, GridKind kind, int row)
{
    for (const FamilyUse &u : gridTables().uses)
        if (u.section == section && u.kind == kind && (kind != GridKind::FreeRows || contains(u.rows, row))) return u.family;
    return {};
}

// A grid as usual, then what its exception changes.
void applyException(DesignedGrid &g)
{
    const auto it = gridTables().exceptions.find(g.name);
    if (it == gridTables().exceptions.end()) return;
    const GridException &e = it->second;
    if (e.firstField) g.firstField = *e.firstField;
    if (e.appendixColumns) g.appendixColumns = *e.appendixColumns;
    if (e.footer) g.footer = *e.footer;
    if (e.editable) g.editable = *e.editable;
}

std::vector<DesignedGrid> buildGrids(const form::Form &form)
{
    const GridTables &tables = gridTables();
    std::vector<DesignedGrid> grids;
    for (const form::Page &s : form.pages) {
        if (s.freeSubPageCount() == 0) continue;
        const int first = tables.fromColumn3.count(s.section) ? 3 : 4;
        for (int i = 0; i < s.freeSubPageCount(); ++i) {
            DesignedGrid g;
            g.row = s.subPages[size_t(i)].row;
            g.name = gridName(s, GridKind::FreeRows, g.row);
            g.section = s.section;
            g.subPage = i;
            g.kind = GridKind::FreeRows;
            g.firstField = first;
            g.footer = true;
            for (const FooterUse &f : tables.footers)
                if (f.section == s.section && contains(f.rows, g.row)) g.footerCrossed = f.crossed;
            g.family = familyOf(s.section, GridKind::FreeRows, g.row);
            applyException(g);
            grids.push_back(g);
        }
        DesignedGrid totals;
        totals.name = gridName(s, GridKind::Totals, 0);
        totals.section = s.section;
        totals.subPage = s.totalsSubPage();
        totals.kind = GridKind::Totals;
        totals.firstField = first;
        totals.family = familyOf(s.section, GridKind::Totals, 0);
        DesignedGrid appendix = totals;
        applyException(totals);
        grids.push_back(totals);
        if (s.appendixGrid) {
            appendix.name = gridName(s, GridKind::Appendix, 0);
            appendix.kind = GridKind::Appendix;
            appendix.appendixColumns = true;
            appendix.family = familyOf(s.section, GridKind::Appendix, 0);
            applyException(appendix);
            grids.push_back(appendix);
        }
    }
    return grids;
}

bool matches(const Rule &r, int subPage, int row, bool p1, int field)
{
    if (r.p1 == P1::One && !p1) return false;
    if (r.p1 == P1::NotOne && p1) return false;
    if (r.page == Page::Other && subPage == 0) return false;
    if (r.rows != AnyRow && !has(r.rows, row)) return false;
    return r.fields == AllFields || has(r.fields, field);
}

}  // namespace

void readGridTables(const QString &dir) { loadGridTables(dir); }

const std::vector<DesignedGrid> &DesignedGrids::all() const
{
    if (!m_grids) m_grids = buildGrids(m_form);
    return *m_grids;
}

const DesignedGrid *DesignedGrids::find(const QString &name) const
{
    for (const auto &g : all())
        if (g.name == name) return &g;
    return nullptr;
}

const DesignedGrid *DesignedGrids::find(int section, int subPage, GridKind kind) const
{
    for (const auto &g : all())
        if (g.section == section && g.subPage == subPage && g.kind == kind) return &g;
    return nullptr;
}

CellLook cellLook(const DesignedGrid &grid, int row, bool p1Protected, int field)
{
    CellLook look;
    if (!grid.family.isEmpty()) {
        const auto &families = gridTables().families;
        const auto it = families.find(grid.family);
        if (it != families.end())
            for (const Rule &r : it->second)
                if (matches(r, grid.subPage, row, p1Protected, field)) {
                    look = r.look;
                    break;
                }
    }
    if (!grid.editable) look.readOnly = true;
    return look;
}

std::vector<FamilyInfo> DesignedGrids::families() const
{
    std::vector<FamilyInfo> out;
    for (const auto &[name, rules] : gridTables().families) {
        FamilyInfo f{name, {}};
        for (const auto &g : all())
            if (g.family == name) f.grids.push_back(g.name);
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace kv::designed
