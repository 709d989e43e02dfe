#pragma once
// The program's run: the data module beside the program, the start-up decision, the first
// window and the event loop.

#include <QString>

#include <memory>

namespace kv {

class DataModule;

// Runs the program in its folder and returns the exit code: the event loop's, or
// FailedStartExitCode when the start-up opened no window (its message has been shown).
// The database and its lock file are released before it returns. Needs the application
// object and the dialogs in place.
int runProgram(const QString &programDir);

// The same with the data module that prepareProgram made (the database already opening).
int runProgram(DataModule &dm);

// Makes the data module of the program in its folder and begins opening the database, so
// that its key is derived while the application object is being made: called before it.
std::unique_ptr<DataModule> prepareProgram(const QString &programDir);

inline constexpr int FailedStartExitCode = 1;

}  // namespace kv
