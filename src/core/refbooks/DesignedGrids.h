#pragma once
// The designed grids of the dictionary sections, as data: one entry per grid (its name,
// sub-page, kind, the report columns it shows, footer and frozen columns) and the
// families of fixed cell rules that paint and protect their value cells by section,
// sub-page, row and the organisation's P1.

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace kv::form {
struct Form;
}

namespace kv::designed {

enum class GridKind { FreeRows, Totals, Appendix };

// Bit k stands for the field GRk (3 to 30); a set of rows uses bit n for row n (0 to 31).
using FieldSet = uint32_t;
using RowSet = uint32_t;

constexpr FieldSet fields(std::initializer_list<int> list)
{
    FieldSet s = 0;
    for (int k : list) s |= FieldSet(1) << k;
    return s;
}
constexpr FieldSet fieldRange(int from, int to)
{
    FieldSet s = 0;
    for (int k = from; k <= to; ++k) s |= FieldSet(1) << k;
    return s;
}
constexpr bool has(uint32_t set, int n) { return n >= 0 && n < 32 && (set >> n) & 1u; }
inline constexpr FieldSet AllFields = ~FieldSet(0);
inline constexpr RowSet AnyRow = ~RowSet(0);

struct DesignedGrid {
    QString name;          // DBGrid_R_2_2_1_STR02, DBGrid_R_2_2_1_ALL ...
    int section = 0;
    int subPage = 0;       // index in the section's sub-page control
    GridKind kind = GridKind::FreeRows;
    int row = 0;           // free-row grids: the fixed row; 0 otherwise
    int firstField = 4;    // the GR number of the first value column
    bool appendixColumns = false;  // the value columns come from the appendix description
    bool footer = false;   // free-row grids: the "Итого" line
    FieldSet footerCrossed = 0;    // fields whose footer shows "X" instead of the sum
    bool editable = true;  // false: no cell of the grid can be changed
    QString family;        // the family of cell rules; empty: none
    // Position of the first value column: free-row grids show the entry's name before it,
    // totals and appendix grids the row's name and number.
    int firstValuePosition() const { return kind == GridKind::FreeRows ? 1 : 2; }
    int frozenColumns() const { return firstValuePosition(); }
    // The field shown at a position (a position before the first value column: none, 0).
    int fieldAt(int position) const { return position < firstValuePosition() ? 0 : position - firstValuePosition() + firstField; }
};

// Reads the grids' tables from the form file "form/grids.rules" of dir, as the program reads
// its own once (the families, their cell looks, the footers, the first value columns, the
// names and what differs from the usual grid); a fault raises RuleError with the file and
// the line.
void readGridTables(const QString &dir);

// Families by the grid whose handlers they were named after, with the grids they serve.
struct FamilyInfo {
    QString name;
    std::vector<QString> grids;
};

// The designed grids of a form's dictionary sections: its pages and their sub-pages as the
// form's description gives them, the rest from the grids' tables. Made when first asked for;
// the grids keep their addresses from then on. The description must outlive them.
class DesignedGrids {
public:
    explicit DesignedGrids(const form::Form &form) : m_form(form) {}

    // Every designed grid, section by section in sub-page order.
    const std::vector<DesignedGrid> &all() const;
    // A grid by name, or by section, sub-page and kind; null for none.
    const DesignedGrid *find(const QString &name) const;
    const DesignedGrid *find(int section, int subPage, GridKind kind) const;
    // The families of cell looks with the grids they serve.
    std::vector<FamilyInfo> families() const;

private:
    const form::Form &m_form;
    mutable std::optional<std::vector<DesignedGrid>> m_grids;
};

enum class Fill { None, Grey, Green };

// How a value cell is drawn and whether it takes input: grey "X" (does not apply), grey
// value (computed), green value or "X" (loaded from the imported form), or plain.
struct CellLook {
    Fill fill = Fill::None;
    bool cross = false;     // "X" instead of the value
    bool readOnly = false;
    bool operator==(const CellLook &) const = default;
};

// The look of the value cell of `field` in a grid, for the fixed row `row` (totals and
// appendix grids: the row's number; free-row grids: ignored) and the organisation's P1
// (only the value 1 protects).
CellLook cellLook(const DesignedGrid &grid, int row, bool p1Protected, int field);

}  // namespace kv::designed
