#include "reports/ReportCommands.h"

#include "model/Files.h"
#include "reports/PrintedReportLayout.h"
#include "reports/ReportPreviewWindow.h"
#include "reports/SelfEvaluation.h"
#include "reports/SoftControl.h"

#include <QApplication>
#include <QCursor>

namespace kv {

namespace {

// A wait cursor while a report is built.
class Busy {
public:
    Busy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Busy() { QApplication::restoreOverrideCursor(); }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
};

ReportPreviewWindow *open(QWidget *parent, const QString &title, reports::RenderedReport report, const QString &exportName)
{
    auto *w = new ReportPreviewWindow(title, std::move(report), exportName, parent);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace

ReportPreviewWindow *openPrintedReport(QWidget *parent, db::Connection &conn, const QString &programDir, long long institutionId,
                                       int formId)
{
    reports::RenderedReport report;
    {
        Busy busy;
        const auto tpl = reports::PrintedReportTemplate::load(files::beside(programDir, files::PrintedReportTemplate));
        report = reports::layoutPrintedReport(tpl, reports::loadPrintedReport(conn, institutionId, formId));
    }
    return open(parent, QStringLiteral("Отчет Кварнет + контрольный лист"), std::move(report), QStringLiteral("kvarnet"));
}

ReportPreviewWindow *openSoftControlReport(QWidget *parent, db::Connection &conn, const QString &programDir, long long institutionId)
{
    reports::RenderedReport report;
    {
        Busy busy;
        const auto tpl = reports::ReportTemplate::load(files::beside(programDir, files::SoftControlTemplate));
        report = reports::ReportRenderer::render(tpl, reports::softControlData(conn, institutionId));
    }
    return open(parent, QStringLiteral("\"Нежесткий\" контроль"), std::move(report), QStringLiteral("dopcontrol"));
}

ReportPreviewWindow *openSelfEvaluationReport(QWidget *parent, db::Connection &conn, const QString &programDir,
                                              long long institutionId)
{
    reports::RenderedReport report;
    {
        Busy busy;
        const auto tpl = reports::ReportTemplate::load(files::beside(programDir, files::SelfEvaluationTemplate));
        report = reports::ReportRenderer::render(tpl, reports::selfEvaluationData(conn, institutionId));
    }
    return open(parent, QStringLiteral("Показатели самообследования"), std::move(report), QStringLiteral("spo_self"));
}

}  // namespace kv
