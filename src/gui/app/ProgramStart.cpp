#include "app/ProgramStart.h"

#include "checks/RuleBook.h"
#include "dialogs/AddBranchDialog.h"
#include "mainwindow/MainWindow.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "reports/SoftControl.h"
#include "startup/DataModule.h"

#include <QApplication>
#include <QFontDatabase>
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
    // The fonts are read (the desktop's font configuration) while the database key is
    // derived: the first window needs both.
    auto fonts = std::async(std::launch::async, [] { QFontDatabase::families(); });
    // The rule files (control and soft rules) are read and checked once the first window is on
    // the screen, so that they take nothing from its start; a broken one is reported as soon as
    // they are read, unless a command that needed them has told it already.
    std::future<std::exception_ptr> rules;
    const auto readRules = [&rules] {
        rules = std::async(std::launch::async, []() -> std::exception_ptr {
            try {
                checks::RuleBook::builtIn();
                reports::softRules();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
    };
    const auto reportRules = [&rules] {
        if (const std::exception_ptr broken = rules.get(); broken && !alreadyShown(broken)) showException(broken);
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
    fonts.wait();
    if (opened == DataModule::StartWindow::None) {
        readRules();
        reportRules();
        return FailedStartExitCode;
    }
    QTimer::singleShot(0, [&] {
        readRules();
        // Polled, so that the window takes events while the rules are read.
        auto *poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &rules, reportRules] {
            if (rules.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
            poll->deleteLater();
            poll->stop();
            reportRules();
        });
        poll->start(20);
    });
    return QApplication::exec();
}

}  // namespace kv
