/*
 * Loads the program's on-demand library by its path and takes its function table, refusing a table
 * whose version is not this build's. onDemandLibrary keeps the first successful load.
 */
#include "platform/OnDemand.h"

#include "platform/ProgramLibrary.h"

namespace kv {

const OnDemandFunctions &loadOnDemandLibrary(const QString &path)
{
    QString detail;
    using Entry = const OnDemandFunctions *(*)();
    const auto entry = reinterpret_cast<Entry>(loadLibraryEntry(path, OnDemandLibraryEntry, detail));
    const OnDemandFunctions *functions = entry ? entry() : nullptr;
    // A null entry (detail filled, or left empty when the symbol is missing) and a version
    // mismatch are both raised.
    if (!functions || functions->version != OnDemandFunctionsVersion)
        throw Failure(libraryLoadFailure(QStringLiteral("Не удалось загрузить библиотеку программы %1").arg(path), detail));
    return *functions;
}

const OnDemandFunctions &onDemandLibrary()
{
    // A static whose initialiser throws stays uninitialised, so a failed load is tried again at
    // the next call.
    static const OnDemandFunctions &functions = loadOnDemandLibrary(programLibraryPath(QLatin1String(OnDemandLibraryFile)));
    return functions;
}

}  // namespace kv
