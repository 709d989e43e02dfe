#include "app/ProgramStart.h"

#include "checks/RuleBook.h"
#include "dialogs/AddBranchDialog.h"
#include "mainwindow/MainWindow.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "startup/DataModule.h"

#include <QApplication>
#include <QTimer>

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
    // The rule files are read and checked once, at start: a broken one is reported now.
    guarded([] { checks::RuleBook::builtIn(); });

    DataModule dm(programDir, Settings::load(programDir));
    // The decision alone tells whether a window opened: a window whose construction
    // failed has been destroyed and the error shown.
    const DataModule::StartWindow opened = dm.start([&dm](DataModule::StartWindow w) {
        if (w == DataModule::StartWindow::Main)
            (new MainWindow(dm))->show();
        else
            (new AddBranchDialog(dm))->show();
    });
    if (opened == DataModule::StartWindow::None) return FailedStartExitCode;
    return QApplication::exec();
}

}  // namespace kv
