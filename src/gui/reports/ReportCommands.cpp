#include "reports/ReportCommands.h"

#include "model/Files.h"
#include "reports/PrintedReportLayout.h"
#include "reports/ReportPreviewWindow.h"
#include "reports/SelfEvaluation.h"
#include "reports/SoftControl.h"

#include <QApplication>
#include <QCursor>
#include <QProgressDialog>

namespace kv {

namespace {

// A wait cursor while a report is built, and a modal progress window when the building takes
// longer than a moment (stages: template, data, pages).
class Busy {
public:
    explicit Busy(QWidget *parent) : m_progress(QStringLiteral("Формирование отчета..."), QString(), 0, 3, parent)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_progress.setWindowModality(Qt::WindowModal);
        m_progress.setMinimumDuration(500);
        m_progress.setCancelButton(nullptr);
        m_progress.setValue(0);
    }
    ~Busy() { QApplication::restoreOverrideCursor(); }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
    void stage(int done) { m_progress.setValue(done); }

private:
    QProgressDialog m_progress;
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
        Busy busy(parent);
        const auto tpl = reports::PrintedReportTemplate::load(files::beside(programDir, files::PrintedReportTemplate));
        busy.stage(1);
        const auto data = reports::loadPrintedReport(conn, institutionId, formId);
        busy.stage(2);
        report = reports::layoutPrintedReport(tpl, data);
        busy.stage(3);
    }
    return open(parent, QStringLiteral("Отчет Кварнет + контрольный лист"), std::move(report), QStringLiteral("kvarnet"));
}

ReportPreviewWindow *openSoftControlReport(QWidget *parent, db::Connection &conn, const QString &programDir, long long institutionId)
{
    reports::RenderedReport report;
    {
        Busy busy(parent);
        const auto tpl = reports::ReportTemplate::load(files::beside(programDir, files::SoftControlTemplate));
        busy.stage(1);
        const auto data = reports::softControlData(conn, institutionId);
        busy.stage(2);
        report = reports::ReportRenderer::render(tpl, data);
        busy.stage(3);
    }
    return open(parent, QStringLiteral("\"Нежесткий\" контроль"), std::move(report), QStringLiteral("dopcontrol"));
}

ReportPreviewWindow *openSelfEvaluationReport(QWidget *parent, db::Connection &conn, const QString &programDir,
                                              long long institutionId)
{
    reports::RenderedReport report;
    {
        Busy busy(parent);
        const auto tpl = reports::ReportTemplate::load(files::beside(programDir, files::SelfEvaluationTemplate));
        busy.stage(1);
        const auto data = reports::selfEvaluationData(conn, institutionId);
        busy.stage(2);
        report = reports::ReportRenderer::render(tpl, data);
        busy.stage(3);
    }
    return open(parent, QStringLiteral("Показатели самообследования"), std::move(report), QStringLiteral("spo_self"));
}

}  // namespace kv
