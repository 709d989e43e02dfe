#pragma once
// The designed grids' tables of the form ("form/grids.rules"): the families of cell looks and
// the grids each serves, the looks, the footers that cross columns out, the sections whose
// grids start at GR3, the grids named otherwise and what differs from the usual grid. Part of
// the form's description (model/Form.h); the grids themselves are made from it by
// refbooks/DesignedGrids.

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kv::form {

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

enum class Fill { None, Grey, Green };

// How a value cell is drawn and whether it takes input: grey "X" (does not apply), grey
// value (computed), green value or "X" (loaded from the imported form), or plain.
struct CellLook {
    Fill fill = Fill::None;
    bool cross = false;     // "X" instead of the value
    bool readOnly = false;
    bool operator==(const CellLook &) const = default;
};

// A row of a family's looks: the cells it matches and their look.
struct CellRule {
    enum class P1 : uint8_t { Any, One, NotOne };
    enum class SubPages : uint8_t { Any, Other };  // Other: any sub-page but the first (index 0)
    P1 p1 = P1::Any;
    SubPages subPages = SubPages::Any;
    RowSet rows = AnyRow;
    FieldSet fields = AllFields;
    CellLook look;
};

// The grids a family serves: free-row grids of a section by their fixed rows, or its totals
// or appendix grid.
struct FamilyUse {
    QString family;
    int section = 0;
    GridKind kind = GridKind::FreeRows;
    std::vector<int> rows;
};

// Free-row grids whose footer shows "X" under some columns.
struct FooterUse {
    int section = 0;
    std::vector<int> rows;
    FieldSet crossed = 0;
};

// A grid named otherwise than the usual name.
struct GridName {
    int section = 0;
    GridKind kind = GridKind::FreeRows;
    int row = 0;
    QString name;
};

// What differs from the usual grid; none: the usual.
struct GridException {
    std::optional<int> firstField;
    std::optional<bool> appendixColumns, footer, editable;
};

struct GridTables {
    std::map<QString, std::vector<CellRule>> families;  // every family, with its looks in order
    std::vector<FamilyUse> uses;
    std::vector<FooterUse> footers;
    std::set<int> fromColumn3;
    std::vector<GridName> names;
    std::map<QString, GridException> exceptions;  // by the grid's name
};

// Reads "form/grids.rules" of dir; a fault raises RuleError with the file and the line.
GridTables loadGridTables(const QString &dir);

}  // namespace kv::form
