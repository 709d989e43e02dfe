// The main window's commands of the printed reports.

#include "gui/mainwindow/PrintedForms.h"

#include "gui/reports/ReportCommands.h"
#include "gui/reports/ReportRenderer.h"
#include "platform/Errors.h"
#include "startup/DataModule.h"
#include "workspace/Session.h"

#include <QWidget>

namespace kv {

namespace {

// Gives the organisation each report is for; with none chosen it throws a Failure rather than
// returning null, so the report commands stop before any preview opens.
const Institution &currentInstitution(const Session &session)
{
    const Institution *inst = session.current();
    if (!inst) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    return *inst;
}

}  // namespace

PrintedForms::PrintedForms(Session &session, WindowServices &services, QWidget *window)
    : QObject(window), m_session(session), m_services(services), m_window(window), m_measure(std::make_unique<reports::TextMeasure>())
{
    setObjectName(QStringLiteral("PrintedForms"));
}

PrintedForms::~PrintedForms() = default;

// The window's own TextMeasure goes in, so this report reuses the measurements of earlier ones;
// the form id comes from the workspace.
void PrintedForms::showPrintedReport()
{
    openPrintedReport(m_window, m_services, m_session.dm().conn(), m_session.dm().form(), m_session.dm().programDir(), currentInstitution(m_session).id,
                      m_session.workspace().formId, *m_measure);
}

// Soft control and self-evaluation take neither the form description nor the measure, only the
// connection, the program directory and the organisation id.
void PrintedForms::showSoftControl()
{
    openSoftControlReport(m_window, m_services, m_session.dm().conn(), m_session.dm().programDir(), currentInstitution(m_session).id);
}

void PrintedForms::showSelfEvaluation()
{
    openSelfEvaluationReport(m_window, m_services, m_session.dm().conn(), m_session.dm().programDir(),
                             currentInstitution(m_session).id);
}

}  // namespace kv
