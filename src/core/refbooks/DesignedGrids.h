#pragma once
// The designed grids of the dictionary sections, as data: one entry per grid (its name,
// sub-page, kind, the report columns it shows, footer and frozen columns) and the
// families of fixed cell rules that paint and protect their value cells by section,
// sub-page, row and the organisation's P1.

#include "model/GridTables.h"

#include <QString>

#include <optional>
#include <vector>

namespace kv::form {
struct Form;
}

namespace kv::designed {

using form::AllFields;
using form::AnyRow;
using form::CellLook;
using form::FieldSet;
using form::fieldRange;
using form::fields;
using form::Fill;
using form::GridKind;
using form::has;
using form::RowSet;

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
    // The family's looks, in the description the grid was made from; null: none.
    const std::vector<form::CellRule> *looks = nullptr;
    // Position of the first value column: free-row grids show the entry's name before it,
    // totals and appendix grids the row's name and number.
    int firstValuePosition() const { return kind == GridKind::FreeRows ? 1 : 2; }
    int frozenColumns() const { return firstValuePosition(); }
    // The field shown at a position (a position before the first value column: none, 0).
    int fieldAt(int position) const { return position < firstValuePosition() ? 0 : position - firstValuePosition() + firstField; }
};

// Families by the grid whose handlers they were named after, with the grids they serve.
struct FamilyInfo {
    QString name;
    std::vector<QString> grids;
};

// The designed grids of a form's dictionary sections: its pages and their sub-pages and its
// grids' tables, as the form's description gives them. Made when first asked for;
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

// The look of the value cell of `field` in a grid, for the fixed row `row` (totals and
// appendix grids: the row's number; free-row grids: ignored) and the organisation's P1
// (only the value 1 protects).
CellLook cellLook(const DesignedGrid &grid, int row, bool p1Protected, int field);

}  // namespace kv::designed
