#pragma once
// The start of the program's process. The program file holds the core alone; its windows
// (Qt's widget modules and what they load in turn) are in a library beside it. The database
// begins opening, its key being derived on threads of its own, before that library is loaded,
// so that the two take their time side by side.

#include "startup/DataModule.h"

#include <QString>

#include <memory>

namespace kv {

// The function a windows library exports: it runs the program's windows with the data module
// made here (null when the program's folder was not known; the function may replace it) and
// returns the process's exit code.
using RunWindows = int (*)(std::unique_ptr<DataModule> &prepared, int argc, char **argv);
inline constexpr char RunWindowsEntry[] = "kvRunWindows";

// Makes the data module of the program in programDir (none when it is empty) and begins opening
// its database, then loads the windows library and runs it: a bare file name is looked for beside
// the core (the program file), an absolute path is taken as it is. A library that cannot be
// loaded is told on standard error, and the exit code is 1.
int launchProgram(const QString &programDir, const QString &windowsLibrary, int argc, char **argv);

}  // namespace kv
