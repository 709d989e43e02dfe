/*
 * Builds a form's designed grids once, on the first all(), and answers lookups and cell looks from
 * that list. buildGrids walks the pages; each page with free sub-pages gets one free-row grid per
 * free sub-page, then a totals grid and, when the page has an appendix grid, an appendix grid
 * copied from the totals one. Each grid takes its name from the names table or a built default,
 * its cell-rule family from the uses table, and last the overrides of its exception entry.
 * cellLook takes the first matching rule of the grid's family.
 */
#include "refbooks/DesignedGrids.h"

#include "model/Form.h"

namespace kv::designed {

namespace {

// A linear scan, enough for short row lists.
bool contains(const std::vector<int> &list, int v)
{
    for (int x : list)
        if (x == v) return true;
    return false;
}

QString gridName(const form::GridTables &tables, const form::Page &s, GridKind kind, int row)
{
    // An entry in the names table wins; free-row entries must match the row, and the other kinds
    // match only entries stored with row 0.
    for (const form::GridName &n : tables.names)
        if (n.section == s.section && n.kind == kind && n.row == (kind == GridKind::FreeRows ? row : 0)) return n.name;
    // Otherwise the name is built from the page number with dots turned into underscores: page
    // "2.2.1", row 2 gives DBGrid_R_2_2_1_STR02.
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

// The family of cell looks a grid takes, with its looks; none for a grid no family serves.
void setFamily(const form::GridTables &tables, DesignedGrid &g, int row)
{
    // The first matching use wins; only free-row grids check the use's row list.
    for (const form::FamilyUse &u : tables.uses)
        if (u.section == g.section && u.kind == g.kind && (g.kind != GridKind::FreeRows || contains(u.rows, row))) {
            g.family = u.family;
            const auto looks = tables.families.find(u.family);
            // Looks point into the form's families map, so the form must outlive the grids; a
            // family missing from the map leaves looks null while family stays named.
            g.looks = looks == tables.families.end() ? nullptr : &looks->second;
            return;
        }
    // Cleared so that a copied grid, such as the appendix copied from totals, does not keep its
    // source's family.
    g.family.clear();
    g.looks = nullptr;
}

// A grid as usual, then what its exception changes.
void applyException(const form::GridTables &tables, DesignedGrid &g)
{
    // Exceptions are keyed by grid name, so this must run after the name is set.
    const auto it = tables.exceptions.find(g.name);
    if (it == tables.exceptions.end()) return;
    const form::GridException &e = it->second;
    // Each field is overridden only when the exception sets it.
    if (e.firstField) g.firstField = *e.firstField;
    if (e.appendixColumns) g.appendixColumns = *e.appendixColumns;
    if (e.footer) g.footer = *e.footer;
    if (e.editable) g.editable = *e.editable;
}

std::vector<DesignedGrid> buildGrids(const form::Form &form)
{
    const form::GridTables &tables = form.grids;
    std::vector<DesignedGrid> grids;
    for (const form::Page &s : form.pages) {
        if (s.freeSubPageCount() == 0) continue;
        // Sections listed in fromColumn3 start their value columns at field 3, all others at field
        // 4.
        const int first = tables.fromColumn3.count(s.section) ? 3 : 4;
        for (int i = 0; i < s.freeSubPageCount(); ++i) {
            DesignedGrid g;
            g.row = s.subPages[size_t(i)].row;
            g.name = gridName(tables, s, GridKind::FreeRows, g.row);
            g.section = s.section;
            g.subPage = i;
            g.kind = GridKind::FreeRows;
            g.firstField = first;
            g.footer = true;
            for (const form::FooterUse &f : tables.footers)
                if (f.section == s.section && contains(f.rows, g.row)) g.footerCrossed = f.crossed;
            setFamily(tables, g, g.row);
            applyException(tables, g);
            grids.push_back(g);
        }
        DesignedGrid totals;
        totals.name = gridName(tables, s, GridKind::Totals, 0);
        totals.section = s.section;
        totals.subPage = s.totalsSubPage();
        totals.kind = GridKind::Totals;
        totals.firstField = first;
        setFamily(tables, totals, 0);
        // Copied before the totals exception is applied, so the appendix grid starts from the
        // plain totals settings, without that exception.
        DesignedGrid appendix = totals;
        applyException(tables, totals);
        grids.push_back(totals);
        if (s.appendixGrid) {
            appendix.name = gridName(tables, s, GridKind::Appendix, 0);
            appendix.kind = GridKind::Appendix;
            // The appendix grid's own exception may still turn this off.
            appendix.appendixColumns = true;
            setFamily(tables, appendix, 0);
            applyException(tables, appendix);
            grids.push_back(appendix);
        }
    }
    return grids;
}

bool matches(const form::CellRule &r, int subPage, int row, bool p1, int field)
{
    // AnyRow and AllFields match everything, and Other excludes sub-page 0.
    if (r.p1 == form::CellRule::P1::One && !p1) return false;
    if (r.p1 == form::CellRule::P1::NotOne && p1) return false;
    if (r.subPages == form::CellRule::SubPages::Other && subPage == 0) return false;
    if (r.rows != AnyRow && !has(r.rows, row)) return false;
    return r.fields == AllFields || has(r.fields, field);
}

}  // namespace

const std::vector<DesignedGrid> &DesignedGrids::all() const
{
    // Built once and never changed afterwards, so the pointers find returns stay valid.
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
    // With no looks, or no matching rule, the default CellLook is used.
    if (grid.looks)
        for (const form::CellRule &r : *grid.looks)
            if (matches(r, grid.subPage, row, p1Protected, field)) {
                look = r.look;
                break;
            }
    // A non-editable grid is read-only even where a rule says otherwise.
    if (!grid.editable) look.readOnly = true;
    return look;
}

std::vector<FamilyInfo> DesignedGrids::families() const
{
    std::vector<FamilyInfo> out;
    // One entry per family in the map's order, including families no grid uses, which get an empty
    // list.
    for (const auto &[name, looks] : m_form.grids.families) {
        FamilyInfo f{name, {}};
        for (const auto &g : all())
            if (g.family == name) f.grids.push_back(g.name);
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace kv::designed
