#include "gui/app/Application.h"
#include "gui/app/ProgramStart.h"
#include "gui/platform/QtDialogs.h"
#include "startup/DataModule.h"

#include <QFile>
#include <QFileInfo>

int main(int argc, char **argv)
{
    // The database begins opening before the application object is made (deriving its key
    // takes a while); the folder is the program file's, as the application object names it.
    const QString exe = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).canonicalFilePath();
    std::unique_ptr<kv::DataModule> dm;
    if (!exe.isEmpty()) dm = kv::prepareProgram(QFileInfo(exe).path());
    kv::Application app(argc, argv);
    if (!dm || dm->programDir() != QCoreApplication::applicationDirPath())
        dm = kv::prepareProgram(QCoreApplication::applicationDirPath());
    kv::QtDialogs dialogs;
    kv::setDialogs(&dialogs);
    return kv::runProgram(*dm, kv::RunEnd::EndProcess);
}
