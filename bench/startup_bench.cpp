// Start-up benchmarks: opening the database, deriving its key, start-up to the main window
// shown, and the end of the process after the exit command.

#include "gui/app/Application.h"
#include "gui/app/ProgramStart.h"
#include "model/Files.h"
#include "model/FormDescription.h"
#include "platform/CipherKey.h"
#include "platform/Db.h"
#include "platform/Settings.h"
#include "support/MainWindowParts.h"
#include "support/TestSupport.h"

#include "BenchSupport.h"
#include "gui/mainwindow/MainWindow.h"
#include "gui/platform/WindowServices.h"
#include "gui/reports/SystemPrinter.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <ctime>

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

// The windows of the benchmarks ask nobody: every question takes its first answer.
struct Unasked final : Dialogs {
    int message(const QString &, const QString &, MsgIcon, int buttons) override { return firstButton(buttons); }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
};

WindowServices &services()
{
    static Unasked dialogs;
    static DesktopShell shell;
    static SystemPrinter printer;
    static WindowServices made = programServices(dialogs, shell, printer);
    return made;
}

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

// The derivation of the database key (two blocks of PBKDF2-HMAC-SHA1 in the rounds of the
// engine) as the program does it, its two blocks on two threads, beside the same work on one
// thread (a one-block key derived twice, one after the other).
void BM_DatabaseKeyDerivation(benchmark::State &state)
{
    const QByteArray passphrase = Settings::defaultDatabaseKey().toUtf8();
    const QByteArray salt = QByteArray::fromHex("00ff102030405060708090a0b0c0d0e0");
    constexpr int Rounds = 64000;  // the engine's
    double two = 0, one = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        QByteArray key = db::pbkdf2HmacSha1(passphrase, salt, Rounds, 32);
        const double t2 = double(clock.nsecsElapsed()) / 1e9;
        clock.start();
        QByteArray first = db::pbkdf2HmacSha1(passphrase, salt, Rounds, 20);
        QByteArray second = db::pbkdf2HmacSha1(passphrase, salt, Rounds, 20);
        const double t1 = double(clock.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(key.data());
        benchmark::DoNotOptimize(second.data());
        db::clearSecret(key);
        db::clearSecret(first);
        db::clearSecret(second);
        state.SetIterationTime(t2);
        two += t2;
        one += t1;
    }
    const double n = double(state.iterations());
    if (n > 0 && two > 0) {
        state.counters["two_threads_ms"] = two / n * 1000;
        state.counters["one_thread_ms"] = one / n * 1000;
        state.counters["ratio"] = two / one;
    }
}
BENCHMARK(BM_DatabaseKeyDerivation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
            window = new MainWindow(*dm, services());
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
            window = new MainWindow(*dm, services());
            window->show();
        });
        QApplication::processEvents();
        state.ResumeTiming();
        parts(window).command(Command::Exit)->trigger();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dm.reset();
    }
}
BENCHMARK(BM_CloseMainWindow)->Unit(benchmark::kMillisecond);

// Seconds from starting the process to its first window on the screen (the process says
// "shown"); the process then ends on its own, untimed.
double secondsToShown(const QString &program, const QStringList &args = {})
{
    QProcess p;
    bench::prepareOffscreen(p);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    QByteArray out;
    while (!out.contains("shown") && p.waitForReadyRead(30000)) out += p.readAllStandardOutput();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!p.waitForFinished(30000)) p.kill();
    if (!out.contains("shown")) return -1;
    return seconds;
}

// From exec to the main window on the screen, as a process of its own, beside a bare Qt
// window's process started the same way, alternately, so that both see the same machine. The
// bare window's program links Qt's widgets alone: the libraries the program loads besides
// count against it. The time is the program's; the counters give both and their ratio.
void BM_ProcessStartToMainWindowShown(benchmark::State &state)
{
    test::ProgramDir dir;
    dir.addSamples();
    {
        auto dm = dir.dataModule();
        dm->start([](DataModule::StartWindow) {});  // the first start's import, not measured
    }
    const QString bareWindow = QStringLiteral(KV_BARE_WINDOW);
    const QString probe = QStringLiteral(KV_WINDOW_PROBE);
    secondsToShown(bareWindow);  // warms the file cache for both
    secondsToShown(probe, {dir.path()});
    double program = 0, bare = 0, worst = 0;
    for (auto _ : state) {
        const double b = secondsToShown(bareWindow);
        const double p = secondsToShown(probe, {dir.path()});
        if (b < 0 || p < 0) {
            state.SkipWithError("a probe did not show its window");
            break;
        }
        state.SetIterationTime(p);
        program += p;
        bare += b;
        worst = std::max(worst, p / b);
    }
    const double n = double(state.iterations());
    if (n > 0 && bare > 0) {
        state.counters["program_ms"] = program / n * 1000;
        state.counters["bare_window_ms"] = bare / n * 1000;
        state.counters["ratio"] = program / bare;
        state.counters["worst_ratio"] = worst;
    }
}
BENCHMARK(BM_ProcessStartToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Seconds from the exit command (the probe writes "exit" and the moment) to the end of the
// process; below 0 when the process did not end by itself.
double secondsToEnd(const QStringList &args)
{
    QProcess p;
    bench::prepareOffscreen(p);
    p.start(QStringLiteral(KV_WINDOW_PROBE), args);
    const bool ended = p.waitForFinished(30000);
    const long long end = bench::monotonicNs();
    if (!ended) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    const QByteArray out = p.readAllStandardOutput();
    const qsizetype at = out.indexOf("exit ");
    if (at < 0 || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    const long long command = out.mid(at + 5, out.indexOf('\n', at) - at - 5).toLongLong();
    return double(end - command) / 1e9;
}

// From the exit command of the main window to the end of the program's process: the command
// given right after the window was shown (the work of the start still under way) and once the
// start is over, alternately. The time is the worse of each pair; the counters give the mean
// of each and the worst of all.
void BM_ProcessExitAfterExitCommand(benchmark::State &state)
{
    test::ProgramDir dir;
    dir.addSamples();
    {
        auto dm = dir.dataModule();
        dm->start([](DataModule::StartWindow) {});  // the first start's import, not measured
    }
    secondsToShown(QStringLiteral(KV_WINDOW_PROBE), {dir.path()});  // warms the file cache
    double atOnce = 0, quiet = 0, worst = 0;
    for (auto _ : state) {
        const double a = secondsToEnd({dir.path(), QStringLiteral("--exit-at-once")});
        const double q = secondsToEnd({dir.path(), QStringLiteral("--exit-when-quiet")});
        if (a < 0 || q < 0) {
            state.SkipWithError("a probe did not end by its exit command");
            break;
        }
        state.SetIterationTime(std::max(a, q));
        atOnce += a;
        quiet += q;
        worst = std::max({worst, a, q});
    }
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["right_after_shown_ms"] = atOnce / n * 1000;
        state.counters["quiet_ms"] = quiet / n * 1000;
        state.counters["worst_ms"] = worst * 1000;
    }
}
BENCHMARK(BM_ProcessExitAfterExitCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv, services().dialogs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Reading the description of the form's generic sections, as the start does right after the
// database opened (the connection new, its page cache empty).
void BM_ReadFormDescription(benchmark::State &state)
{
    test::ProgramDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        db::Connection c;
        c.open(dir.file(files::Database), Settings::defaultDatabaseKey());
        state.ResumeTiming();
        benchmark::DoNotOptimize(loadGenericSections(c, 670));
    }
}
BENCHMARK(BM_ReadFormDescription)->Unit(benchmark::kMillisecond);
