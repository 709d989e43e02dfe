// The windows of the start-up and exit benchmarks' process (window_probe.cpp): the program's
// own, which write "shown" to standard output as soon as the first window is on the screen and
// then end the process.
// With "--exit-at-once" or "--exit-when-quiet" after the folder, the program's window is
// closed by its exit command instead: right after it is shown, or once the work of the start
// is over (a second later). Before the command the probe writes "exit" and the moment, in
// nanoseconds of the monotonic clock; the process then ends as the program's own does.

#include "gui/app/Application.h"
#include "gui/app/ProgramStart.h"
#include "gui/mainwindow/MainWindow.h"
#include "gui/platform/QtDialogs.h"
#include "gui/platform/WaitNote.h"
#include "gui/platform/WindowServices.h"
#include "gui/reports/SystemPrinter.h"
#include "startup/ProgramLaunch.h"

#include "BenchSupport.h"
#include "ShownReporter.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

namespace {

void exitCommand()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *main = qobject_cast<kv::MainWindow *>(w); main && main->isVisible()) {
            std::printf("exit %lld\n", kv::bench::monotonicNs());
            std::fflush(stdout);
            main->findChild<QAction *>(QLatin1String(kv::commandName(kv::Command::Exit)))->trigger();
            return;
        }
    }
    QCoreApplication::quit();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kvRunWindows(std::unique_ptr<kv::DataModule> &dm, int argc, char **argv)
{
    static_assert(std::is_same_v<decltype(&kvRunWindows), kv::RunWindows>);
    const bool atOnce = argc > 2 && std::strcmp(argv[2], "--exit-at-once") == 0;
    const bool whenQuiet = argc > 2 && std::strcmp(argv[2], "--exit-when-quiet") == 0;
    kv::QtDialogs dialogs;
    kv::DesktopShell shell;
    kv::SystemPrinter printer;
    kv::WindowServices services = kv::programServices(dialogs, shell, printer);
    kv::Application app(argc, argv, dialogs);
    dm->setBusyWaitNotifier(kv::databaseWaitNotifier());
    std::function<void()> then = &QCoreApplication::quit;
    if (atOnce) then = exitCommand;
    if (whenQuiet) then = [] { QTimer::singleShot(1000, qApp, exitCommand); };
    app.installEventFilter(new kv::bench::ShownReporter(then, &app));
    return kv::runProgram(*dm, services, kv::RunEnd::EndProcess);
}
