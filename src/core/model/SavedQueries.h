#pragma once
// Saved queries of the database that take parameters, held here as named SQL. Positional
// parameters (?1, ?2 ...) keep the order of the original stored procedures.

#include <QString>

namespace kv::queries {

// Missing fixed rows of one organisation (?1), form (?2), form of study (?3) and section
// (?4): every row of the form description that T_DATA lacks.
inline const QString Q_Count_Primary_Add = QStringLiteral(
    "SELECT r.ID_ROW_NUM FROM T_Form_Row r "
    "WHERE r.ID_FORM = CAST(?2 AS INTEGER) AND r.ID_SECTION = CAST(?4 AS INTEGER) "
    "AND NOT EXISTS (SELECT 1 FROM T_DATA d WHERE d.ID = CAST(?1 AS INTEGER) AND d.ID_FORM = r.ID_FORM "
    "AND d.ID_VO = CAST(?3 AS INTEGER) AND d.ID_SECTION = r.ID_SECTION AND d.ID_ROW = r.ID_ROW_NUM AND d.DIC_VAL = 0)");

inline const QString Q_Primary_Add = QStringLiteral(
    "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) "
    "SELECT CAST(?1 AS INTEGER), r.ID_FORM, CAST(?3 AS INTEGER), r.ID_SECTION, r.ID_ROW_NUM, 0 FROM T_Form_Row r "
    "WHERE r.ID_FORM = CAST(?2 AS INTEGER) AND r.ID_SECTION = CAST(?4 AS INTEGER) "
    "AND NOT EXISTS (SELECT 1 FROM T_DATA d WHERE d.ID = CAST(?1 AS INTEGER) AND d.ID_FORM = r.ID_FORM "
    "AND d.ID_VO = CAST(?3 AS INTEGER) AND d.ID_SECTION = r.ID_SECTION AND d.ID_ROW = r.ID_ROW_NUM AND d.DIC_VAL = 0)");

}  // namespace kv::queries
