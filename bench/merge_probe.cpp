// A process for the merge-memory benchmark: the program started in the folder given as the
// first argument, its main window shown on the head organisation; then the branch file given
// as the second argument is merged through the main window's command, as a user does it
// (file chosen, replacement confirmed, window closed). It writes the resident memory of the
// program with its data open, before the merge, and the highest resident memory while the
// merge ran, in kB: "floor_kb=N peak_kb=M"; and "failed" when the merge was not done.

#include "gui/app/Application.h"
#include "gui/app/ProgramStart.h"
#include "gui/exchange/BranchMergeWindow.h"
#include "gui/mainwindow/MainWindow.h"
#include "startup/DataModule.h"
#include "support/MainWindowParts.h"
#include "support/WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace kv;

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when absent.
long long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').front().toLongLong();
    return -1;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString branchFile = QString::fromLocal8Bit(argv[2]);
    const long long head = QByteArray(argv[3]).toLongLong();
    test::RecordingDialogs dialogs;
    test::RecordingShell shell;
    test::RecordingPrinter printer;
    WindowServices services = programServices(dialogs, shell, printer);
    Application app(argc, argv, dialogs);
    const auto dm = std::make_unique<DataModule>(folder, Settings());
    MainWindow *window = nullptr;
    dm->start([&](DataModule::StartWindow) {
        window = new MainWindow(*dm, services);
        window->show();
    });
    if (!window || !parts(window).session().selectInstitution(head)) {
        std::puts("failed");
        return 1;
    }
    settle();

    const long long floor = statusKb("VmRSS");
    // From here the high-water mark counts from the memory the program holds now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
        std::puts("failed");
        return 1;
    }
    clear.close();

    bool merged = false;
    QTimer::singleShot(0, [&] {
        auto *merge = qobject_cast<BranchMergeWindow *>(QApplication::activeModalWidget());
        if (!merge) return;
        dialogs.fileNames = {branchFile};
        merge->command(BranchMergeWindow::Command::ChooseFile)->trigger();
        if (merge->command(BranchMergeWindow::Command::ReplaceBranch)->isEnabled()) {
            dialogs.answers = {Yes};
            merge->command(BranchMergeWindow::Command::ReplaceBranch)->trigger();
            merged = !dialogs.messages.empty() && dialogs.messages.back().text.endsWith(QStringLiteral(" заменен в БД"));
        }
        merge->command(BranchMergeWindow::Command::Close)->trigger();
    });
    parts(window).command(Command::MergeBranchFile)->trigger();
    settle();
    const long long peak = statusKb("VmHWM");
    if (!merged || floor < 0 || peak < 0) {
        std::puts("failed");
        for (const auto &m : dialogs.messages) std::fprintf(stderr, "%s\n", qPrintable(m.text));
        return 1;
    }
    std::printf("floor_kb=%lld peak_kb=%lld\n", floor, peak);
    std::fflush(stdout);
    delete window;
    settle();
    return 0;
}
