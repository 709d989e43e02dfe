// The main window's commands of the printed reports.

#include "gui/mainwindow/MainWindow.h"

#include "gui/reports/ReportCommands.h"
#include "startup/DataModule.h"

namespace kv {

namespace {

const Institution &currentInstitution(const Session &session)
{
    const Institution *inst = session.current();
    if (!inst) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    return *inst;
}

}  // namespace

void MainWindow::showPrintedReport()
{
    openPrintedReport(this, m_services, dm().conn(), dm().form(), dm().programDir(), currentInstitution(m_session).id,
                      m_session.workspace().formId);
}

void MainWindow::showSoftControl()
{
    openSoftControlReport(this, m_services, dm().conn(), dm().programDir(), currentInstitution(m_session).id);
}

void MainWindow::showSelfEvaluation()
{
    openSelfEvaluationReport(this, m_services, dm().conn(), dm().programDir(), currentInstitution(m_session).id);
}

}  // namespace kv
