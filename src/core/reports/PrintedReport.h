#pragma once
// The data of the printed report of one organisation: the cell variables of every section
// ("R<section>_S<row>_C<column>"), the title values, the section tables laid out from the
// form description with the organisation's fixed and free rows, and the texts of the
// control sheet's barcodes.

#include "model/Form.h"
#include "model/FormDescription.h"
#include "platform/Db.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace kv::reports {

// Named texts that a report template reads ("[NAME]").
using ReportVariables = std::map<QString, QString>;

// Rows and last value column of a section's cell variables (the first value column is 3), as
// the form's description gives them; nullopt for a section it gives none.
struct SectionSize {
    int rows = 0;
    int lastColumn = 0;
};
std::optional<SectionSize> cellVariableSize(const form::Form &form, int section);

QString cellVariableName(int section, int row, int column);

// The printed text of a value: the number text when it is greater than 0, "0" for 0, a
// negative value and an empty one.
QString cellText(const db::Value &value);

// The report's fixed rows of an organisation (:ID) and form (:ID_FORM), one per section
// (RAZDEL_ID) and row (STRK), summed over the forms of study, with GR3 to GR30.
extern const QString ReportRowsSql;
// The organisation's title values (:ID): its details and the names of its region and kinds.
extern const QString TitleSql;

// Sets the cell variables of every section the form's description sizes from the report
// rows: each from the first row of its section and row; "0" for every column of a row that
// is not there.
void setCellVariables(ReportVariables &vars, const form::Form &form, const std::vector<db::Row> &reportRows);
// Sets one variable per column of the row, named like the column, its text unchanged.
void setRowVariables(ReportVariables &vars, const db::Row &row);

// The identifier barcode's text: the form, "-" and the organisation padded with zeros to
// 10 digits ("670-0000012345"); a longer identifier is written whole.
QString idBarcodeText(int formId, long long institutionId);

// One printed row of a section table: one text per column of the table's grid (the row's
// name, for a free row its book entry and form of study; the row number; the values).
struct PrintedRow {
    QStringList cells;
    bool free = false;
};

struct PrintedTable {
    QString caption;  // the appendix's caption; empty for the main table
    QString okei;
    GridDescription grid;
    std::vector<PrintedRow> rows;
};

struct PrintedSection {
    int id = 0;
    QString heading;  // "Раздел 1.1. Сведения ..."
    QString okei;
    std::vector<PrintedTable> tables;  // the main table, then the appendix table if any
};

struct PrintedReport {
    ReportVariables variables;  // "Report_Type", the cell variables and the title values
    std::vector<PrintedSection> sections;
    QString digest;  // the data digest of the organisation's own rows
    QString idText;  // idBarcodeText
};

// Reads everything the printed report shows of one organisation, its cell variables sized by
// the form's description.
PrintedReport loadPrintedReport(db::Connection &conn, const form::Form &form, long long institutionId, int formId);

}  // namespace kv::reports
