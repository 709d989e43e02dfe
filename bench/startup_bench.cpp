// Start-up benchmarks: opening the database, start-up to the main window shown and exit.

#include "gui/app/Application.h"
#include "model/Files.h"
#include "platform/Archive.h"
#include "platform/Db.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"
#include "gui/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// Opening the program's database: the key of the encrypted file derived, the schema read.
void BM_OpenDatabase(benchmark::State &state)
{
    test::ProgramDir dir;
    for (auto _ : state) {
        db::Connection c;
        c.open(dir.file(files::Database), Settings::defaultDatabaseKey());
    }
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond);

void BM_StartupToMainWindow(benchmark::State &state)
{
    test::ProgramDir dir;
    dir.addSamples();
    {
        auto dm = dir.dataModule();
        dm->start([](DataModule::StartWindow) {});
    }
    for (auto _ : state) {
        auto dm = dir.dataModule();
        MainWindow *window = nullptr;
        dm->start([&](DataModule::StartWindow) {
            window = new MainWindow(*dm);
            window->show();
        });
        QApplication::processEvents();
        state.PauseTiming();
        window->close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToMainWindow)->Unit(benchmark::kMillisecond);

// From "Выйти" to nothing left of the window and the data module: what the process does
// after the user closes it, before it ends.
void BM_CloseMainWindow(benchmark::State &state)
{
    test::ProgramDir dir;
    dir.addSamples();
    {
        auto dm = dir.dataModule();
        dm->start([](DataModule::StartWindow) {});
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto dm = dir.dataModule();
        MainWindow *window = nullptr;
        dm->start([&](DataModule::StartWindow) {
            window = new MainWindow(*dm);
            window->show();
        });
        QApplication::processEvents();
        state.ResumeTiming();
        window->command(Command::Exit)->trigger();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dm.reset();
    }
}
BENCHMARK(BM_CloseMainWindow)->Unit(benchmark::kMillisecond);

// Seconds from starting the process to its first window on the screen (the probe says
// "shown"); the process then ends on its own, untimed.
double secondsToShown(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(KV_WINDOW_PROBE), args);
    QByteArray out;
    while (!out.contains("shown") && p.waitForReadyRead(30000)) out += p.readAllStandardOutput();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!p.waitForFinished(30000)) p.kill();
    if (!out.contains("shown")) return -1;
    return seconds;
}

// From exec to the main window on the screen, as a process of its own, beside a bare Qt
// window's process started the same way, alternately, so that both see the same machine.
// The time is the program's; the counters give both and their ratio.
void BM_ProcessStartToMainWindowShown(benchmark::State &state)
{
    test::ProgramDir dir;
    dir.addSamples();
    {
        auto dm = dir.dataModule();
        dm->start([](DataModule::StartWindow) {});  // the first start's import, not measured
    }
    secondsToShown({QStringLiteral("--bare")});  // warms the file cache for both
    secondsToShown({dir.path()});
    double program = 0, bare = 0;
    for (auto _ : state) {
        const double b = secondsToShown({QStringLiteral("--bare")});
        const double p = secondsToShown({dir.path()});
        if (b < 0 || p < 0) {
            state.SkipWithError("a probe did not show its window");
            break;
        }
        state.SetIterationTime(p);
        program += p;
        bare += b;
    }
    const double n = double(state.iterations());
    if (n > 0 && bare > 0) {
        state.counters["program_ms"] = program / n * 1000;
        state.counters["bare_window_ms"] = bare / n * 1000;
        state.counters["ratio"] = program / bare;
    }
}
BENCHMARK(BM_ProcessStartToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
