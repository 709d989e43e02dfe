#include "app/Application.h"
#include "startup/DataModule.h"
#include "checks/RuleBook.h"
#include "platform/QtDialogs.h"
#include "platform/Settings.h"
#include "dialogs/AddBranchDialog.h"
#include "mainwindow/MainWindow.h"

int main(int argc, char **argv)
{
    kv::Application app(argc, argv);
    kv::QtDialogs dialogs;
    kv::setDialogs(&dialogs);

    // The rule files are read and checked once, at start: a broken one is reported now.
    kv::guarded([] { kv::checks::RuleBook::builtIn(); });

    const QString programDir = QCoreApplication::applicationDirPath();
    kv::DataModule dm(programDir, kv::Settings::load(programDir));
    bool windowShown = false;
    dm.start([&dm, &windowShown](kv::DataModule::StartWindow w) {
        if (w == kv::DataModule::StartWindow::Main)
            (new kv::MainWindow(dm))->show();
        else
            (new kv::AddBranchDialog(dm))->show();
        windowShown = true;
    });
    // No window: the program ends at once.
    if (!windowShown) return 0;
    return app.exec();
}
