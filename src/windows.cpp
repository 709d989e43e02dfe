// The program's windows, in a library the program file loads once the database has begun
// opening (startup/ProgramLaunch.h).

#include "gui/app/Application.h"
#include "gui/app/ProgramStart.h"
#include "gui/platform/QtDialogs.h"
#include "gui/platform/WaitNote.h"
#include "gui/platform/WindowServices.h"
#include "gui/reports/SystemPrinter.h"
#include "startup/ProgramLaunch.h"

extern "C" __attribute__((visibility("default"))) int kvRunWindows(std::unique_ptr<kv::DataModule> &dm, int argc, char **argv)
{
    static_assert(std::is_same_v<decltype(&kvRunWindows), kv::RunWindows>);
    // The services the windows use, made once here and handed to every window.
    kv::QtDialogs dialogs;
    kv::DesktopShell shell;
    kv::SystemPrinter printer;
    kv::WindowServices services = kv::programServices(dialogs, shell, printer);
    kv::Application app(argc, argv, dialogs);
    if (!dm || dm->programDir() != QCoreApplication::applicationDirPath())
        dm = kv::prepareProgram(QCoreApplication::applicationDirPath());
    else
        dm->setBusyWaitNotifier(kv::databaseWaitNotifier());
    return kv::runProgram(*dm, services, kv::RunEnd::EndProcess);
}
