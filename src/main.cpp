#include "platform/ProgramLibrary.h"
#include "startup/ProgramLaunch.h"

int main(int argc, char **argv)
{
    // The database begins opening (deriving its key takes a while) while the windows are
    // loaded; the folder is the program file's, as the application object names it.
    return kv::launchProgram(kv::programFileDir(), QStringLiteral("libkvwindows.so"), argc, argv);
}
