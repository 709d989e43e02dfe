/*
 * Prints a rendered report on a printer the user picks in Qt's print dialog, which opens on the
 * report's paper and its whole page range.
 */
#include "gui/reports/SystemPrinter.h"

#include "gui/reports/ReportRenderer.h"

#include <QPrintDialog>
#include <QPrinter>

namespace kv {

void SystemPrinter::print(const reports::RenderedReport &report, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(report.pageLayout);
    printer.setFromTo(1, int(report.pages.size()));
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, int(report.pages.size()));
    if (dialog.exec() != QDialog::Accepted) return;
    // The dialog writes the chosen range back into the printer; ReportRenderer::print reads a 0
    // there as the first or last page.
    reports::ReportRenderer::print(printer, report, printer.fromPage(), printer.toPage());
}

}  // namespace kv
