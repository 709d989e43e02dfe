#include "refbooks/DesignedGrids.h"

#include "refbooks/RefBooks.h"

#include <map>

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

constexpr RowSet rowSet(std::initializer_list<int> list) { return fields(list); }
constexpr RowSet rowRange(int from, int to) { return fieldRange(from, to); }

constexpr CellLook GreyX{Fill::Grey, true, true};
constexpr CellLook GreyValue{Fill::Grey, false, true};
constexpr CellLook GreenValue{Fill::Green, false, true};
constexpr CellLook GreenX{Fill::Green, true, true};
constexpr CellLook Locked{Fill::None, false, true};
constexpr CellLook Open{Fill::None, false, false};

// Columns of section 2.2.8 that do not apply to rows 05, 06 and 07.
constexpr FieldSet Crossed228 = fieldRange(6, 8) | fieldRange(11, 13) | fieldRange(16, 18);

// Totals that only show sums: rows 01 to 08 grey, every value locked.
const std::vector<Rule> kComputedTotals = {
    {P1::Any, Page::Any, rowRange(1, 8), AllFields, GreyValue},
    {P1::Any, Page::Any, AnyRow, AllFields, Locked},
};
const std::vector<Rule> kComputedEveryRow = {
    {P1::Any, Page::Any, AnyRow, AllFields, GreyValue},
};

// Each family: the rules in order; the first that matches a cell decides, a cell that no
// rule matches is plain and takes input.
const std::map<QString, std::vector<Rule>> &familyRules()
{
    static const std::map<QString, std::vector<Rule>> table = {
        {QStringLiteral("DBGrid_R_2_2_1_STR01"), {{P1::Any, Page::Any, AnyRow, fields({15, 20, 21}), GreyX}}},
        {QStringLiteral("DBGrid_R_2_2_1_STR02"),
         {{P1::Any, Page::Any, AnyRow, fields({22, 23}), GreyX}, {P1::One, Page::Any, AnyRow, fieldRange(7, 11), GreenValue}}},
        {QStringLiteral("DBGrid_R_2_2_1_ALL"),
         {{P1::Any, Page::Any, rowSet({1}), fields({15}), GreyX},
          {P1::Any, Page::Any, rowRange(1, 8), fieldRange(20, 23) | fields({28}), GreyX},
          {P1::Any, Page::Any, rowRange(1, 8), AllFields, GreyValue},
          {P1::Any, Page::Any, AnyRow, AllFields, Locked}}},
        {QStringLiteral("DBGrid_R_2_2_1_1_STR02"), {{P1::One, Page::Any, AnyRow, fields({6}), GreenValue}}},
        {QStringLiteral("DBGrid_R_2_2_1_1_ALL"), kComputedTotals},
        {QStringLiteral("DBGrid_R_2_2_1_2_ALL"),
         {{P1::Any, Page::Any, rowSet({2}), AllFields, GreyValue},
          {P1::Any, Page::Any, rowSet({1, 3}), AllFields, Open},
          {P1::Any, Page::Any, AnyRow, AllFields, Locked}}},
        {QStringLiteral("DBGrid_R_2_2_2_STR02"),
         {{P1::Any, Page::Any, AnyRow, fields({4}), GreyX},
          {P1::One, Page::Any, AnyRow, fieldRange(5, 15) | fields({18}), GreenValue}}},
        {QStringLiteral("DBGrid_R_2_2_2_ALL"),
         {{P1::Any, Page::Any, rowSet({2, 3, 5, 6, 7}), fields({4}), GreyX},
          {P1::Any, Page::Any, rowRange(1, 8), AllFields, GreyValue},
          {P1::Any, Page::Any, AnyRow, AllFields, Locked}}},
        {QStringLiteral("DBGrid_R_2_2_2_1_STR02"), {{P1::One, Page::Any, AnyRow, fields({4}), GreenValue}}},
        {QStringLiteral("DBGrid_R_2_2_2_1_ALL"), kComputedTotals},
        {QStringLiteral("DBGrid_R_2_2_2_2_ALL"), kComputedTotals},
        {QStringLiteral("DBGrid_R_2_2_3_STR01"),
         {{P1::Any, Page::Any, AnyRow, fields({9}), GreyX},
          {P1::One, Page::Other, AnyRow, fieldRange(4, 8) | fieldRange(11, 13) | fields({23, 25}), GreenValue}}},
        {QStringLiteral("DBGrid_R_2_2_3_ALL"),
         {{P1::Any, Page::Any, rowRange(1, 8), fields({18}), GreyX},
          {P1::Any, Page::Any, rowRange(1, 8), AllFields, GreyValue},
          {P1::Any, Page::Any, AnyRow, AllFields, Locked}}},
        {QStringLiteral("DBGrid_R_2_2_3_1_STR02"), {{P1::One, Page::Any, AnyRow, fields({4, 12}), GreenValue}}},
        {QStringLiteral("DBGrid_R_2_2_3_1_ALL"), kComputedTotals},
        {QStringLiteral("DBGrid_R_2_2_4_STR01"),
         {{P1::One, Page::Other, AnyRow, fields({4}), GreenValue}, {P1::One, Page::Other, AnyRow, AllFields, Locked}}},
        {QStringLiteral("DBGrid_R_2_2_4_ALL"), kComputedEveryRow},
        {QStringLiteral("DBGrid_R_2_2_5_STR01"),
         {{P1::Any, Page::Other, AnyRow, fields({4}), GreyX},
          {P1::One, Page::Other, AnyRow, fieldRange(5, 11), GreenValue},
          {P1::One, Page::Other, AnyRow, AllFields, Locked}}},
        {QStringLiteral("DBGrid_R_2_2_6_STR01"),
         {{P1::One, Page::Other, AnyRow, fields({4}), GreenValue}, {P1::One, Page::Other, AnyRow, AllFields, Locked}}},
        {QStringLiteral("DBGrid_R_2_2_8_STR03"), {{P1::One, Page::Any, AnyRow, fields({4, 9, 14}), GreenValue}}},
        {QStringLiteral("DBGrid_R_2_2_8_STR06"),
         {{P1::NotOne, Page::Any, AnyRow, Crossed228, GreyX},
          {P1::One, Page::Any, AnyRow, fields({4, 9, 14}), GreenValue},
          {P1::One, Page::Any, AnyRow, Crossed228, GreenX},
          {P1::One, Page::Any, AnyRow, AllFields, Locked}}},
        {QStringLiteral("DBGrid_R_2_2_8_ALL"),
         {{P1::NotOne, Page::Any, rowSet({3}), AllFields, GreyValue},
          {P1::NotOne, Page::Any, rowSet({5, 6, 7}), Crossed228, GreyX},
          {P1::NotOne, Page::Any, rowSet({6}), AllFields, GreyValue},
          {P1::NotOne, Page::Any, rowSet({1, 2, 4, 5, 7}), AllFields, Open},
          {P1::NotOne, Page::Any, AnyRow, AllFields, Locked},
          {P1::One, Page::Any, rowRange(1, 4), AllFields, GreyValue},
          {P1::One, Page::Any, rowSet({5, 6, 7}), Crossed228, GreyX},
          {P1::One, Page::Any, rowSet({5, 6, 7}), AllFields, GreyValue},
          {P1::One, Page::Any, AnyRow, AllFields, Locked}}},
        {QStringLiteral("DBGrid_R_2_2_11_STR01"), {}},
        {QStringLiteral("DBGrid_R_2_2_11_spravka"),
         {{P1::Any, Page::Any, rowSet({10, 11, 12}), fieldRange(4, 8), GreyX},
          {P1::Any, Page::Any, rowSet({9, 10, 11, 12}), AllFields, Open},
          {P1::Any, Page::Any, AnyRow, AllFields, Locked}}},
        {QStringLiteral("DBGrid_R_2_2_11_ALL"), kComputedTotals},
        {QStringLiteral("DBGrid_R_2_4_1_ALL"), kComputedEveryRow},
        {QStringLiteral("DBGrid_R_4_1_ALL"), {{P1::Any, Page::Any, rowSet({1, 2, 8, 9}), fields({8}), GreyX}}},
        {QStringLiteral("DBGrid_R_7_2_STR_ALL"),
         {{P1::Any, Page::Any, AnyRow, fieldRange(3, 6), GreyValue},
          {P1::Any, Page::Any, rowSet({1, 2}), AllFields, Open},
          {P1::Any, Page::Any, AnyRow, AllFields, Locked}}},
    };
    return table;
}

// Which grids each family serves: free-row grids by their fixed rows, or the totals or
// appendix grid of a section.
struct FamilyUse {
    const char *family;
    int section;
    GridKind kind;
    std::vector<int> rows;
};

const std::vector<FamilyUse> &familyUses()
{
    static const std::vector<FamilyUse> table = {
        {"DBGrid_R_2_2_1_STR01", 6, GridKind::FreeRows, {1}},
        {"DBGrid_R_2_2_1_STR02", 6, GridKind::FreeRows, {2, 3, 5, 6}},
        {"DBGrid_R_2_2_1_ALL", 6, GridKind::Totals, {}},
        {"DBGrid_R_2_2_1_1_STR02", 7, GridKind::FreeRows, {2, 3, 5, 6}},
        {"DBGrid_R_2_2_1_1_ALL", 7, GridKind::Totals, {}},
        {"DBGrid_R_2_2_1_2_ALL", 8, GridKind::Totals, {}},
        {"DBGrid_R_2_2_2_STR02", 9, GridKind::FreeRows, {2, 3, 5, 6}},
        {"DBGrid_R_2_2_2_ALL", 9, GridKind::Totals, {}},
        {"DBGrid_R_2_2_2_ALL", 15, GridKind::Totals, {}},
        {"DBGrid_R_2_2_2_1_STR02", 10, GridKind::FreeRows, {2, 3, 5, 6}},
        {"DBGrid_R_2_2_2_1_ALL", 10, GridKind::Totals, {}},
        {"DBGrid_R_2_2_2_1_ALL", 23, GridKind::Totals, {}},
        {"DBGrid_R_2_2_2_2_ALL", 11, GridKind::Totals, {}},
        {"DBGrid_R_2_2_3_STR01", 12, GridKind::FreeRows, {1, 2, 3, 5, 6}},
        {"DBGrid_R_2_2_3_ALL", 12, GridKind::Totals, {}},
        {"DBGrid_R_2_2_3_1_STR02", 13, GridKind::FreeRows, {2, 3, 5, 6}},
        {"DBGrid_R_2_2_3_1_ALL", 13, GridKind::Totals, {}},
        {"DBGrid_R_2_2_4_STR01", 14, GridKind::FreeRows, {2, 3, 5, 6}},
        {"DBGrid_R_2_2_4_ALL", 14, GridKind::Totals, {}},
        {"DBGrid_R_2_2_4_ALL", 16, GridKind::Totals, {}},
        {"DBGrid_R_2_2_5_STR01", 15, GridKind::FreeRows, {1, 2, 3, 5, 6}},
        {"DBGrid_R_2_2_6_STR01", 16, GridKind::FreeRows, {1, 2, 3, 5, 6}},
        {"DBGrid_R_2_2_8_STR03", 19, GridKind::FreeRows, {3}},
        {"DBGrid_R_2_2_8_STR06", 19, GridKind::FreeRows, {6}},
        {"DBGrid_R_2_2_8_ALL", 19, GridKind::Totals, {}},
        {"DBGrid_R_2_2_11_STR01", 22, GridKind::FreeRows, {1, 2, 3, 5, 6}},
        {"DBGrid_R_2_2_11_spravka", 22, GridKind::Appendix, {}},
        {"DBGrid_R_2_2_11_ALL", 22, GridKind::Totals, {}},
        {"DBGrid_R_2_4_1_ALL", 26, GridKind::Totals, {}},
        {"DBGrid_R_2_4_1_ALL", 27, GridKind::Totals, {}},
        {"DBGrid_R_2_4_1_ALL", 28, GridKind::Totals, {}},
        {"DBGrid_R_4_1_ALL", 38, GridKind::Totals, {}},
        {"DBGrid_R_7_2_STR_ALL", 54, GridKind::Totals, {}},
    };
    return table;
}

// Footers of free-row grids that show "X" under some columns.
struct FooterUse {
    int section;
    std::vector<int> rows;
    FieldSet crossed;
};

const std::vector<FooterUse> &footerUses()
{
    static const std::vector<FooterUse> table = {
        {6, {1}, fields({15, 20, 21, 22, 23, 28})},
        {6, {2, 3, 5, 6}, fieldRange(20, 23) | fields({28})},
        {9, {2, 3, 5, 6}, fields({4})},
        {15, {2, 3, 5, 6}, fields({4})},
        {12, {1, 2, 3, 5, 6}, fields({9, 19})},
        {19, {6}, Crossed228},
    };
    return table;
}

// Grids whose first value column is GR3 rather than GR4.
const std::vector<int> kFromColumn3 = {8, 38, 54};
// Free-row grids without a footer line.
const std::vector<QString> kNoFooter = {QStringLiteral("DBGridEh24"), QStringLiteral("DBGrid_R_4_1_STR11")};
// Grids that allow no change at all.
const std::vector<QString> kNotEditable = {QStringLiteral("DBGrid_R_2_2_1_ALL")};

bool contains(const std::vector<int> &list, int v)
{
    for (int x : list)
        if (x == v) return true;
    return false;
}

bool contains(const std::vector<QString> &list, const QString &v)
{
    for (const QString &x : list)
        if (x == v) return true;
    return false;
}

QString gridName(const refbooks::DictionarySection &s, GridKind kind, int row)
{
    const QString base = QStringLiteral("DBGrid_R_") + QString(s.number).replace(QLatin1Char('.'), QLatin1Char('_'));
    switch (kind) {
    case GridKind::FreeRows:
        if (s.section == 22 && row == 9) return QStringLiteral("DBGridEh24");
        return base + QStringLiteral("_STR%1").arg(row, 2, 10, QLatin1Char('0'));
    case GridKind::Totals:
        if (s.section == 54) return QStringLiteral("DBGrid_R_7_2_STR_ALL");
        return base + QStringLiteral("_ALL");
    case GridKind::Appendix:
        if (s.section == 38) return QStringLiteral("DBGridEh1");
        return base + QStringLiteral("_spravka");
    }
    return base;
}

QString familyOf(int section, GridKind kind, int row)
{
    for (const FamilyUse &u : familyUses())
        if (u.section == section && u.kind == kind && (kind != GridKind::FreeRows || contains(u.rows, row)))
            return QString::fromLatin1(u.family);
    return {};
}

std::vector<DesignedGrid> buildGrids()
{
    std::vector<DesignedGrid> grids;
    for (const refbooks::DictionarySection &s : refbooks::dictionarySections()) {
        const int first = contains(kFromColumn3, s.section) ? 3 : 4;
        for (int i = 0; i < int(s.freeSubPages.size()); ++i) {
            DesignedGrid g;
            g.row = s.freeSubPages[size_t(i)].row;
            g.name = gridName(s, GridKind::FreeRows, g.row);
            g.section = s.section;
            g.subPage = i;
            g.kind = GridKind::FreeRows;
            // The events of section 2.2.11 are rows of its appendix block.
            g.appendixColumns = g.name == QLatin1String("DBGridEh24");
            g.firstField = g.appendixColumns ? 3 : first;
            g.footer = !contains(kNoFooter, g.name);
            for (const FooterUse &f : footerUses())
                if (f.section == s.section && contains(f.rows, g.row)) g.footerCrossed = f.crossed;
            g.family = familyOf(s.section, GridKind::FreeRows, g.row);
            grids.push_back(g);
        }
        DesignedGrid totals;
        totals.name = gridName(s, GridKind::Totals, 0);
        totals.section = s.section;
        totals.subPage = s.totalsSubPage();
        totals.kind = GridKind::Totals;
        totals.firstField = first;
        totals.editable = !contains(kNotEditable, totals.name);
        totals.family = familyOf(s.section, GridKind::Totals, 0);
        grids.push_back(totals);
        if (s.appendixGrid) {
            DesignedGrid appendix = totals;
            appendix.name = gridName(s, GridKind::Appendix, 0);
            appendix.kind = GridKind::Appendix;
            appendix.appendixColumns = true;
            appendix.firstField = s.section == 22 ? 3 : first;
            appendix.editable = true;
            appendix.family = familyOf(s.section, GridKind::Appendix, 0);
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

const std::vector<DesignedGrid> &designedGrids()
{
    static const std::vector<DesignedGrid> grids = buildGrids();
    return grids;
}

const DesignedGrid *designedGrid(const QString &name)
{
    for (const auto &g : designedGrids())
        if (g.name == name) return &g;
    return nullptr;
}

const DesignedGrid *designedGrid(int section, int subPage, GridKind kind)
{
    for (const auto &g : designedGrids())
        if (g.section == section && g.subPage == subPage && g.kind == kind) return &g;
    return nullptr;
}

CellLook cellLook(const DesignedGrid &grid, int row, bool p1Protected, int field)
{
    CellLook look;
    if (!grid.family.isEmpty()) {
        const auto it = familyRules().find(grid.family);
        if (it != familyRules().end())
            for (const Rule &r : it->second)
                if (matches(r, grid.subPage, row, p1Protected, field)) {
                    look = r.look;
                    break;
                }
    }
    if (!grid.editable) look.readOnly = true;
    return look;
}

std::vector<FamilyInfo> families()
{
    std::vector<FamilyInfo> out;
    for (const auto &[name, rules] : familyRules()) {
        FamilyInfo f{name, {}};
        for (const auto &g : designedGrids())
            if (g.family == name) f.grids.push_back(g.name);
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace kv::designed
