#pragma once
// The program's run: the data module beside the program, the start-up decision, the first
// window and the event loop.

#include <QString>

#include <memory>

namespace kv {

class DataModule;
class Dialogs;
class Printer;
class Shell;
struct WindowServices;

// The services of the running program over these dialogs, this shell and these printers: the
// collecting server's update check and the built-in control rules.
WindowServices programServices(Dialogs &dialogs, Shell &shell, Printer &printer);

// What follows the end of the event loop.
enum class RunEnd {
    // The run returns to its caller once the work begun for the start has ended.
    Return,
    // The process ends at once, with the loop's exit code, as soon as the database is closed:
    // nothing is destroyed that the operating system frees anyway, and the reading of the rule
    // files that may still be under way is not waited for. (While the program holds the
    // desktop's clipboard it returns instead, so that the clipboard's content is handed over
    // as the application object goes.) A start that opened no window always returns.
    EndProcess,
};

// Runs the program in its folder and returns the exit code: the event loop's, or
// FailedStartExitCode when the start-up opened no window (its message has been shown).
// The database and its lock file are released before it returns. Needs the application
// object; the windows use the services given.
int runProgram(const QString &programDir, WindowServices &services, RunEnd end = RunEnd::Return);

// The same with the data module that prepareProgram made (the database already opening).
int runProgram(DataModule &dm, WindowServices &services, RunEnd end = RunEnd::Return);

// Makes the data module of the program in its folder and begins opening the database, so
// that its key is derived while the application object is being made: called before it.
std::unique_ptr<DataModule> prepareProgram(const QString &programDir);

inline constexpr int FailedStartExitCode = 1;

}  // namespace kv
