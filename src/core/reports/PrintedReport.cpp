/*
 * Gathers what the printed report of one organisation shows. loadPrintedReport reads the summed
 * fixed rows once and passes them to two places: setCellVariables turns them into the
 * "R<section>_S<row>_C<column>" texts, and loadPrintedSections lays out the section tables from
 * them. Each title column adds one variable to the same map, where a later name replaces an
 * earlier one. The data digest and the identifier text complete the report.
 */
#include "reports/PrintedReport.h"

#include "model/Form.h"
#include "model/Report.h"
#include "model/ReportRows.h"
#include "output/DataDigest.h"
#include "reports/PrintedSections.h"
#include "reports/PrintedValues.h"

#include <array>
#include <unordered_map>

namespace kv::reports {

// DIC_VAL = 0 keeps the fixed rows only. Grouping by section and row sums every row that shares
// them, so each section and row comes out once, in ascending order.
const QString ReportRowsSql = QStringLiteral("SELECT ID_SECTION AS RAZDEL_ID, ID_ROW AS STRK") +
                              report::eachValueColumn(QStringLiteral(", SUM(GR%1) AS GR%1")) +
                              QStringLiteral(
                                  " FROM T_DATA WHERE ID = :ID AND ID_FORM = :ID_FORM AND DIC_VAL = 0"
                                  " GROUP BY ID_SECTION, ID_ROW ORDER BY ID_SECTION, ID_ROW");

// Every join is a LEFT JOIN with COALESCE, so an organisation whose region, type, status or
// category has no entry still yields its row, with an empty name for the missing one.
const QString TitleSql = QStringLiteral(
    "SELECT i.*, COALESCE(r.Name, '') AS REGION_NAME, COALESCE(t.NAME, '') AS TYPE_NAME,"
    " COALESCE(s.NAME, '') AS STATUS_NAME, COALESCE(k.NAME, '') AS KAT_NAME"
    " FROM T_INSTITUTION i LEFT JOIN T_REGION r ON r.TER = i.TER"
    " LEFT JOIN T_TITUL_TYPE t ON t.ID = i.TYPE_OU LEFT JOIN T_TITUL_STATUS s ON s.ID = i.STATUS_OU"
    " LEFT JOIN T_TITUL_KAT k ON k.ID = i.KAT_OU WHERE i.ID = :ID");

std::optional<SectionSize> cellVariableSize(const form::Form &form, int section)
{
    const std::optional<form::PrintedSize> size = form.printedSize(section);
    if (!size) return std::nullopt;
    return SectionSize{size->rows, size->lastColumn};
}

QString cellVariableName(int section, int row, int column)
{
    // Section 1, row 2, column 3 gives "R1_S2_C3".
    return QLatin1Char('R') + QString::number(section) + QLatin1String("_S") + QString::number(row) + QLatin1String("_C") +
           QString::number(column);
}

QString cellText(const db::Value &value) { return CellTexts()(value); }

void setCellVariables(ReportVariables &vars, const form::Form &form, const std::vector<db::Row> &reportRows)
{
    // The first row of every section and row, found once.
    // Positions of GR3 to GR30 in the rows; -1 when a column is missing.
    std::array<int, report::LastValueColumn + 1> columns;
    columns.fill(-1);
    if (!reportRows.empty()) {
        // Positions come from the first row's names, which every row of one query shares. The
        // match ignores letter case, and "GR12" is recorded under 12 only when
        // report::isValueColumn accepts 12.
        const QStringList &names = reportRows.front().names();
        for (int i = 0; i < names.size(); ++i) {
            const QString n = names[i].toUpper();
            if (n.startsWith(QStringLiteral("GR"))) {
                const int c = n.mid(2).toInt();
                if (report::isValueColumn(c)) columns[size_t(c)] = i;
            }
        }
    }
    std::unordered_map<long long, const db::Row *> first;
    for (const db::Row &r : reportRows) {
        // Section 2, row 15 gives the key 200015. emplace leaves an existing key alone, so a later
        // row of the same section and row is never used.
        const long long key = r[QStringLiteral("RAZDEL_ID")].toInt64() * 100000 + r[QStringLiteral("STRK")].toInt64();
        first.emplace(key, &r);
    }
    CellTexts texts;
    const QString zero = QStringLiteral("0");
    // Only sections the description sizes get variables. A section and row without a report row,
    // or a column whose GR field the rows lack, gets "0".
    for (const auto &[s, size] : form.printedSizes) {
        for (int r = 1; r <= size.rows; ++r) {
            const auto it = first.find(s * 100000LL + r);
            for (int c = report::FirstValueColumn; c <= size.lastColumn; ++c) {
                QString value = zero;
                if (it != first.end()) {
                    const db::Row &row = *it->second;
                    if (columns[size_t(c)] >= 0) value = texts(row[columns[size_t(c)]]);
                }
                vars.insert_or_assign(cellVariableName(s, r, c), std::move(value));
            }
        }
    }
}

void setRowVariables(ReportVariables &vars, const db::Row &row)
{
    for (int i = 0; i < row.size(); ++i) vars[row.names()[i]] = printedText(row[i]);
}

QString idBarcodeText(int formId, long long institutionId)
{
    // Form 7 and organisation 42 give "7-0000000042". The width is a minimum, so an eleven-digit
    // identifier is written whole.
    return QStringLiteral("%1-%2").arg(formId).arg(institutionId, 10, 10, QLatin1Char('0'));
}

PrintedReport loadPrintedReport(db::Connection &conn, const form::Form &form, long long institutionId, int formId)
{
    PrintedReport report;
    // Set to an empty text so that a template naming [Report_Type] resolves, since resolve raises
    // on a name the map lacks.
    report.variables[QStringLiteral("Report_Type")] = QString();
    const std::vector<db::Row> reportRows =
        conn.select(ReportRowsSql, {{QStringLiteral(":ID"), institutionId}, {QStringLiteral(":ID_FORM"), formId}});
    setCellVariables(report.variables, form, reportRows);
    const auto title = conn.select(TitleSql, {{QStringLiteral(":ID"), institutionId}});
    // Without a row for the organisation no title variable is set, and a template line that names
    // one then raises when it is resolved.
    if (!title.empty()) setRowVariables(report.variables, title.front());
    report.sections = loadPrintedSections(conn, form, institutionId, formId, reportRows);
    report.digest = output::organisationDigest(conn, institutionId, formId);
    report.idText = idBarcodeText(formId, institutionId);
    return report;
}

}  // namespace kv::reports
