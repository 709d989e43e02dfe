/*
 * Builds a report and opens it in a preview window of its own. The printed report loads its
 * template, reads the form's data and lays the pages out with the caller's text measure; the list
 * reports load a list template, run a data function and render its rows. While a report is built,
 * a scoped Busy holds the wait cursor and advances a progress window through three stages. The
 * finished report is moved into a new window that is shown, raised and activated.
 */
#include "gui/reports/ReportCommands.h"

#include "model/Files.h"
#include "gui/reports/PrintedReportLayout.h"
#include "gui/reports/ReportPreviewWindow.h"
#include "reports/SelfEvaluation.h"
#include "reports/SoftControl.h"

#include <QApplication>
#include <QCursor>
#include <QProgressDialog>

#include <functional>

namespace kv {

namespace {

// A wait cursor while a report is built, and a modal progress window when the building takes
// longer than a moment (stages: template, data, pages).
class Busy {
public:
    // The range 0..3 matches the three stages: template, data, pages.
    explicit Busy(QWidget *parent) : m_progress(QStringLiteral("Формирование отчета..."), QString(), 0, 3, parent)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_progress.setWindowModality(Qt::WindowModal);
        // The window appears only when building lasts longer than 500 ms, and without a cancel
        // button the building cannot be interrupted.
        m_progress.setMinimumDuration(500);
        m_progress.setCancelButton(nullptr);
        m_progress.setValue(0);
    }
    // The cursor is restored even when loading or layout throws, because the exception unwinds
    // Busy.
    ~Busy() { QApplication::restoreOverrideCursor(); }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
    void stage(int done) { m_progress.setValue(done); }

private:
    QProgressDialog m_progress;
};

ReportPreviewWindow *open(QWidget *parent, WindowServices &services, const QString &title, reports::RenderedReport report,
                          const QString &exportName)
{
    auto *w = new ReportPreviewWindow(title, std::move(report), exportName, services, parent);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace

ReportPreviewWindow *openPrintedReport(QWidget *parent, WindowServices &services, db::Connection &conn, const form::Form &form,
                                       const QString &programDir, long long institutionId, int formId,
                                       reports::TextMeasure &measure)
{
    reports::RenderedReport report;
    {
        // Busy lives in an inner block, so the progress window and wait cursor are gone before the
        // preview window opens.
        Busy busy(parent);
        const auto tpl = reports::PrintedReportTemplate::load(files::beside(programDir, files::PrintedReportTemplate));
        busy.stage(1);
        const auto data = reports::loadPrintedReport(conn, form, institutionId, formId);
        busy.stage(2);
        // The caller's measure is used, so a window laying out one report after another can keep
        // one measure for them all.
        report = reports::layoutPrintedReport(tpl, data, measure);
        busy.stage(3);
    }
    return open(parent, services, QStringLiteral("Отчет Кварнет + контрольный лист"), std::move(report),
                QStringLiteral("kvarnet"));
}

namespace {

// A report laid out by a list template from the rows that `data` reads.
ReportPreviewWindow *openListReport(QWidget *parent, WindowServices &services, const QString &templatePath,
                                    const std::function<reports::ReportData()> &data, const QString &title, const QString &fileStem)
{
    reports::RenderedReport report;
    {
        Busy busy(parent);
        const auto tpl = reports::ReportTemplate::load(templatePath);
        busy.stage(1);
        // The data is read only after the template loaded, so a missing template fails before any
        // query runs.
        const auto rows = data();
        busy.stage(2);
        report = reports::ReportRenderer::render(tpl, rows);
        busy.stage(3);
    }
    return open(parent, services, title, std::move(report), fileStem);
}

}  // namespace

ReportPreviewWindow *openSoftControlReport(QWidget *parent, WindowServices &services, db::Connection &conn,
                                           const QString &programDir, long long institutionId)
{
    // The lambda captures conn and institutionId by reference; openListReport calls it only before
    // it returns.
    return openListReport(
        parent, services, files::beside(programDir, files::SoftControlTemplate),
        [&] { return reports::softControlData(conn, institutionId); },
        QStringLiteral("\"Нежесткий\" контроль"), QStringLiteral("dopcontrol"));
}

ReportPreviewWindow *openSelfEvaluationReport(QWidget *parent, WindowServices &services, db::Connection &conn,
                                              const QString &programDir, long long institutionId)
{
    return openListReport(
        parent, services, files::beside(programDir, files::SelfEvaluationTemplate),
        [&] { return reports::selfEvaluationData(conn, institutionId); },
        QStringLiteral("Показатели самообследования"), QStringLiteral("spo_self"));
}

}  // namespace kv
