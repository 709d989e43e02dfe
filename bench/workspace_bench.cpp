// Workspace benchmarks: changing to the largest generic section's page, drawn, and binding it.

#include "gui/app/ProgramStart.h"
#include "model/Report.h"
#include "support/MainWindowFixture.h"
#include "gui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QEvent>
#include <QTabWidget>

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// The generic section with the most cells.
int largestSection(db::Connection &conn)
{
    const auto rows = conn.select(
        "SELECT r.ID_SECTION FROM T_Form_Row r JOIN T_SECTION s ON s.ID_FORM = r.ID_FORM AND s.ID_SECTION = r.ID_SECTION "
        "AND s.ID_TYPE = 2 GROUP BY r.ID_SECTION ORDER BY count(*) * (SELECT count(*) FROM T_Form_Col c "
        "WHERE c.ID_FORM = r.ID_FORM AND c.ID_SECTION = r.ID_SECTION) DESC LIMIT 1");
    return rows.at(0)[0].toInt();
}

// Counts the widgets painted.
class PaintCounter : public QObject {
public:
    long long paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// A page change as the user makes it: the tab chosen, the page bound, laid out and drawn (the
// events the change posts, paint events included, are all processed within the time).
void BM_BindLargestSection(benchmark::State &state)
{
    test::ProgramDir dir;
    dir.addSamples();
    std::unique_ptr<DataModule> dm;
    test::RecordingDialogs dialogs;
    test::RecordingShell shell;
    test::RecordingPrinter printer;
    WindowServices services = programServices(dialogs, shell, printer);
    MainWindow *w = test::startMainWindow(dir, dm, services);
    const int largest = largestSection(dm->conn());
    const int other = largest == 1 ? 2 : 1;
    state.SetLabel("section " + std::to_string(largest));
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    long long paints = 0;
    for (auto _ : state) {
        const long long before = counter.paints;
        parts(w).pageControl()->setCurrentIndex(largest - 1);
        QApplication::processEvents();
        paints += counter.paints - before;
        state.PauseTiming();
        parts(w).pageControl()->setCurrentIndex(other - 1);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&counter);
    // Widgets painted per change: the page is drawn within the time measured.
    state.counters["paints"] = double(paints) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    w->close();
    QApplication::processEvents();
}
BENCHMARK(BM_BindLargestSection)->Unit(benchmark::kMillisecond);

// The binding alone, without drawing the page.
void BM_RebindLargestSection(benchmark::State &state)
{
    test::ProgramDir dir;
    dir.addSamples();
    std::unique_ptr<DataModule> dm;
    test::RecordingDialogs dialogs;
    test::RecordingShell shell;
    test::RecordingPrinter printer;
    WindowServices services = programServices(dialogs, shell, printer);
    MainWindow *w = test::startMainWindow(dir, dm, services);
    parts(w).pageControl()->setCurrentIndex(largestSection(dm->conn()) - 1);
    QApplication::processEvents();
    for (auto _ : state) parts(w).bindCurrentPage();
    w->close();
    QApplication::processEvents();
}
BENCHMARK(BM_RebindLargestSection)->Unit(benchmark::kMillisecond);

}  // namespace
