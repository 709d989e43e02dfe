#pragma once
// Lays the printed report out on pages: the title page, every section of the form as a
// framed table (section heading, the multi-level column headings with the column numbers,
// repeated on every page the table continues on, the fixed rows and the free rows under
// their row), and last the control sheet with its barcodes and their texts.

#include "reports/PrintedReportTemplate.h"
#include "gui/reports/ReportRenderer.h"

namespace kv::reports {

// InputFileError for a text naming an unknown variable, Failure for a barcode text Code 39
// cannot carry. The texts are measured with `measure`, which a window that lays out one
// report after another keeps for them all, or with a measure of its own.
RenderedReport layoutPrintedReport(const PrintedReportTemplate &tpl, const PrintedReport &report, TextMeasure &measure);
RenderedReport layoutPrintedReport(const PrintedReportTemplate &tpl, const PrintedReport &report);

}  // namespace kv::reports
