#include "app/Application.h"
#include "startup/DataModule.h"
#include "checks/RuleBook.h"
#include "platform/QtDialogs.h"
#include "platform/Settings.h"
#include "dialogs/AddBranchDialog.h"
#include "mainwindow/MainWindow.h"
#include "platform/Dialogs.h"

#include <QTimer>

#include <future>

int main(int argc, char **argv)
{
    kv::Application app(argc, argv);
    kv::QtDialogs dialogs;
    kv::setDialogs(&dialogs);

    // The rule files are read and checked once, at start, while the database key is derived
    // and the window is made; a broken one is reported as soon as the first window is up.
    auto rules = std::async(std::launch::async, []() -> std::exception_ptr {
        try {
            kv::checks::RuleBook::builtIn();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    const auto reportRules = [&rules] {
        if (const std::exception_ptr broken = rules.get()) kv::showException(broken);
    };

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
    if (!windowShown) {
        reportRules();
        return 0;
    }
    QTimer::singleShot(0, reportRules);
    return app.exec();
}
