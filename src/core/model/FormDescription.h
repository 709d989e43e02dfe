#pragma once
// The form description as the workspace reads it: generic sections with their columns,
// appendix blocks and row numbers.

#include "model/Form.h"
#include "platform/Db.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kv {

struct GridColumn {
    int position = 0;        // ID_COLUMN_NUM, from 1
    int type = 2;            // 1 heading column, 2 value column
    QString title;           // levels separated by "|"
    int width = 64;
    QString field;
    QString alignment;       // "1" left, "2" centre, "3" right
    QString displayFormat;
    QString editFormat;
    // For the column whose field is exactly "ID_ROW": stored row numbers and their texts.
    std::vector<std::pair<int, QString>> pickList;
};

struct GridDescription {
    std::vector<GridColumn> columns;
    int frozenColumns = 0;   // the position of the last heading column
};

struct GenericSection {
    int id = 0;
    QString name;            // tab caption
    QString heading;         // NAME_SHORT + ". " + CAPTION
    QString okei;
    std::optional<QString> footer;
    GridDescription grid;
    bool hasAppendix = false;
    QString appendixCaption;
    QString appendixOkei;
    GridDescription appendixGrid;
};

// The sections built from the description (ID_TYPE 2), in section order. Raises on a
// description that breaks the workspace's invariants (a gap in the column positions, an
// appendix block of a section without a built page).
std::vector<GenericSection> loadGenericSections(db::Connection &conn, int formId);

// A designed section as the database describes it.
struct DesignedSection {
    int section = 0;
    QString name;     // the tab: NAME ("Раздел 2.2.1")
    QString heading;  // NAME_SHORT + ". " + CAPTION
};

// The designed sections (every ID_TYPE but 2), in section order. The designed pages of the
// form's description and the designed sections of the database must be the same sections
// with the same numbers (NAME_SHORT): otherwise a db::Error says where they differ.
std::vector<DesignedSection> loadDesignedSections(db::Connection &conn, const form::Form &form, int formId);

// Column description of one section (main table or appendix table).
GridDescription loadGrid(db::Connection &conn, int formId, int section, bool appendix);

}  // namespace kv
