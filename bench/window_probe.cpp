// A process for the start-up and exit benchmarks: the program's own start in the folder given
// as the argument, with the windows of window_probe_windows.cpp in place of the program's.

#include "platform/ProgramLibrary.h"
#include "startup/ProgramLaunch.h"

#include <QDir>

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    // As the program's own start: the database begins opening while the windows are loaded, from
    // the library beside this probe (the program's libraries are in the program's folder).
    return kv::launchProgram(QString::fromLocal8Bit(argv[1]),
                             QDir(kv::programFileDir()).filePath(QStringLiteral("libkv_window_probe_windows.so")), argc, argv);
}
