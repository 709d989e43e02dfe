#pragma once
// The program's run: the data module beside the program, the start-up decision, the first
// window and the event loop.

#include <QString>

namespace kv {

// Runs the program in its folder and returns the exit code: the event loop's, or
// FailedStartExitCode when the start-up opened no window (its message has been shown).
// The database and its lock file are released before it returns. Needs the application
// object and the dialogs in place.
int runProgram(const QString &programDir);

inline constexpr int FailedStartExitCode = 1;

// While a statement waits for a database that another program holds locked, the windows
// show the wait cursor until the program takes events again.
void showDatabaseWaits();

}  // namespace kv
