#include "app/ProgramStart.h"

#include "checks/RuleBook.h"
#include "dialogs/AddBranchDialog.h"
#include "mainwindow/MainWindow.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "reports/SoftControl.h"
#include "startup/DataModule.h"

#include <QApplication>
#include <QTimer>

#include <future>

namespace kv {

void showDatabaseWaits()
{
    db::setBusyWaitNotifier([] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QTimer::singleShot(0, [] { QApplication::restoreOverrideCursor(); });
    });
}

int runProgram(const QString &programDir)
{
    showDatabaseWaits();
    // The rule files (control and soft rules) are read and checked once, at start, while the
    // database key is derived and the window is made; a broken one is reported as soon as the
    // first window is up.
    auto rules = std::async(std::launch::async, []() -> std::exception_ptr {
        try {
            checks::RuleBook::builtIn();
            reports::softRules();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    const auto reportRules = [&rules] {
        if (const std::exception_ptr broken = rules.get()) showException(broken);
    };

    DataModule dm(programDir, Settings::load(programDir));
    // The decision alone tells whether a window opened: a window whose construction
    // failed has been destroyed and the error shown.
    const DataModule::StartWindow opened = dm.start([&dm](DataModule::StartWindow w) {
        if (w == DataModule::StartWindow::Main) {
            auto *main = new MainWindow(dm);
            main->show();
            // A window that cannot read the form description is a failed start.
            if (const std::exception_ptr failure = main->takeFirstShowFailure()) {
                delete main;
                std::rethrow_exception(failure);
            }
        } else
            (new AddBranchDialog(dm))->show();
    });
    if (opened == DataModule::StartWindow::None) {
        reportRules();
        return FailedStartExitCode;
    }
    QTimer::singleShot(0, reportRules);
    return QApplication::exec();
}

}  // namespace kv
