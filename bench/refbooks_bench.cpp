// Free rows: adding one from the reference book and posting it (which recomputes the total
// rows of the dictionary sections), 200 times one after another on a growing sub-page.

#include "SyncCount.h"
#include "gui/app/ProgramStart.h"
#include "refbooks/RefBooks.h"
#include "gui/refbooks/ReferenceBookWindow.h"
#include "support/MainWindowFixture.h"
#include "gui/mainwindow/RadioGroup.h"
#include "gui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace kv;

namespace {

void BM_AddFreeRowAndPost(benchmark::State &state)
{
    test::RecordingDialogs dialogs;
    test::RecordingShell shell;
    test::RecordingPrinter printer;
    WindowServices services = programServices(dialogs, shell, printer);
    test::ProgramDir dir;
    dir.addSamples();
    std::unique_ptr<DataModule> dm;
    MainWindow *w = test::startMainWindow(dir, dm, services);
    // Section 2.2.1.1, full-time: 100 specialties under row 01, then 100 under row 02, on a
    // section cleared of the sample's own free rows.
    const int tag = 7;
    dm->conn().exec("DELETE FROM T_DATA WHERE ID_SECTION = 7 AND DIC_VAL <> 0");
    parts(w).pageControl()->setCurrentIndex(tag - 1);
    QApplication::processEvents();
    std::vector<long long> specialties;
    for (const auto &r : refbooks::loadBook(dm->conn(), refbooks::Book::Specialties)) specialties.push_back(r[0].toInt64());
    auto window = std::make_unique<ReferenceBookWindow>(parts(w).session(), dialogs, w);
    window->show();
    QApplication::processEvents();

    size_t i = 0;
    // Wall time and calls of fsync/fdatasync of the adds alone (the change of sub-page halfway
    // is left out of both).
    using Clock = std::chrono::steady_clock;
    Clock::duration wall{};
    Clock::duration worst{};
    long long syncs = 0;
    for (auto _ : state) {
        if (i == 100) {
            state.PauseTiming();
            parts(w).subPages(tag)->setCurrentIndex(1);
            QApplication::processEvents();
            state.ResumeTiming();
        }
        const long long syncsBefore = bench::syncCalls();
        const Clock::time_point start = Clock::now();
        window->selectEntry(specialties.at(i % 100));
        window->addChosenEntry();
        parts(w).postPendingEdit();
        QApplication::processEvents();
        const Clock::duration took = Clock::now() - start;
        wall += took;
        worst = std::max(worst, took);
        syncs += bench::syncCalls() - syncsBefore;
        ++i;
    }
    const double adds = double(std::max<size_t>(i, 1));
    state.counters["wall ms"] = std::chrono::duration<double, std::milli>(wall).count() / adds;
    state.counters["worst wall ms"] = std::chrono::duration<double, std::milli>(worst).count();
    state.counters["syncs per add"] = double(syncs) / adds;
    state.counters["free rows"] = double(dm->conn().scalar("SELECT count(*) FROM T_DATA WHERE ID_SECTION = 7 AND DIC_VAL <> 0").toInt());
    if (!dialogs.messages.empty()) state.SkipWithError(dialogs.messages.front().text.toStdString().c_str());
    window.reset();
    w->close();
    QApplication::processEvents();
}
BENCHMARK(BM_AddFreeRowAndPost)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
