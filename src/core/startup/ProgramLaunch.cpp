/*
 * Builds the data module and starts opening its database before the windows library is loaded, so
 * that both take their time side by side. Then it resolves the library's exported entry and hands
 * over the module, which is null when no program folder was given.
 */
#include "startup/ProgramLaunch.h"

#include "platform/ProgramLibrary.h"
#include "platform/Settings.h"

#include <QDir>

#include <cstdio>

namespace kv {

int launchProgram(const QString &programDir, const QString &windowsLibrary, int argc, char **argv)
{
    std::unique_ptr<DataModule> dm;
    if (!programDir.isEmpty()) {
        dm = std::make_unique<DataModule>(programDir, Settings::load(programDir));
        dm->beginOpening();
    }
    const QString path = QDir::isAbsolutePath(windowsLibrary) ? windowsLibrary : programLibraryPath(windowsLibrary);
    QString detail;
    const auto run = reinterpret_cast<RunWindows>(loadLibraryEntry(path, RunWindowsEntry, detail));
    if (!run) {
        // No window can tell it: the windows are in that library.
        const QString text = libraryLoadFailure(QStringLiteral("Не удалось загрузить библиотеку окон программы %1").arg(path), detail);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return 1;
    }
    // The module is passed by reference, so the library may keep it or replace it.
    return run(dm, argc, argv);
}

}  // namespace kv
