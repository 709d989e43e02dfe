// The program's run without a user, for tests that watch it as a process: the folder is
// the first argument, every message is written to standard output (caption, a tab, the
// text) and answered with its first button. With "--close" after the folder, the windows
// open once the start is over and they are drawn (and what their drawing set off has run)
// are written out ("window", the caption and, for the main window, the number of organisations
// its chooser offers) and closed, which ends the run.
// The process ends as the program's own does.

#include "gui/app/Application.h"
#include "gui/app/ProgramStart.h"
#include "gui/dialogs/InstitutionChooser.h"
#include "gui/mainwindow/MainWindow.h"
#include "gui/platform/Dialogs.h"
#include "gui/platform/WindowServices.h"
#include "gui/reports/SystemPrinter.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

class PrintingDialogs final : public kv::Dialogs {
public:
    int message(const QString &caption, const QString &text, kv::MsgIcon, int buttons) override
    {
        std::printf("%s\t%s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
        return kv::firstButton(buttons);
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
};

}  // namespace

int main(int argc, char **argv)
{
    PrintingDialogs dialogs;
    kv::DesktopShell shell;
    kv::SystemPrinter printer;
    kv::WindowServices services = kv::programServices(dialogs, shell, printer);
    kv::Application app(argc, argv, dialogs);
    if (argc < 2) return 2;
    if (argc > 2 && QByteArray(argv[2]) == "--close") {
        // The event loop runs once the start has shown its window; each round looks whether
        // the windows shown are drawn.
        auto *drawn = new QTimer(&app);
        QObject::connect(drawn, &QTimer::timeout, [drawn] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && !(w->windowHandle() && w->windowHandle()->isExposed())) return;
            drawn->stop();
            QTimer::singleShot(0, [] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (!w->isVisible()) continue;
                    QString line = QStringLiteral("window\t") + w->windowTitle();
                    if (auto *main = qobject_cast<kv::MainWindow *>(w))
                        line += QStringLiteral("\torganisations %1").arg(main->findChild<kv::InstitutionChooser *>(QStringLiteral("List_Inst"))->count());
                    std::printf("%s\n", line.toUtf8().constData());
                    std::fflush(stdout);
                    w->close();
                }
            });
        });
        drawn->start(0);
    }
    return kv::runProgram(QString::fromLocal8Bit(argv[1]), services, kv::RunEnd::EndProcess);
}
