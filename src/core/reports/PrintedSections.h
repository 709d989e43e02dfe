#pragma once
// The section tables of the printed report of one organisation: each section of the form with
// its main table and, where the form has one, its appendix table, laid out from the form
// description, the organisation's free rows of a row under that fixed row; the founders'
// section (the form's description names it) shows the founders' list instead.

#include "model/Form.h"
#include "reports/PrintedReport.h"

#include <vector>

namespace kv::reports {

// reportRows: the organisation's report rows (ReportRowsSql); the first of a section and row
// gives the values of that fixed row.
std::vector<PrintedSection> loadPrintedSections(db::Connection &conn, const form::Form &form, long long institutionId,
                                                int formId, const std::vector<db::Row> &reportRows);

}  // namespace kv::reports
