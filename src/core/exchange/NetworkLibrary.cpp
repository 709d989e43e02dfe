#include "exchange/NetworkLibrary.h"

#include "model/Files.h"
#include "platform/Errors.h"
#include "platform/ProgramLibrary.h"
#include "platform/SystemErrors.h"

namespace kv::exchange {

const NetworkFunctions &loadNetworkLibrary(const QString &path)
{
    const QString what = QStringLiteral("Не удалось загрузить сетевую библиотеку программы %1").arg(path);
    QString detail;
    using Entry = const NetworkFunctions *(*)();
    const auto entry = reinterpret_cast<Entry>(loadLibraryEntry(path, NetworkLibraryEntry, detail));
    if (!entry && !detail.isEmpty())
        throw NetworkError(syserr::describe(what, QStringLiteral("файл отсутствует или повреждён"), detail));
    const NetworkFunctions *functions = entry ? entry() : nullptr;
    if (!functions || functions->version != NetworkFunctionsVersion)
        throw NetworkError(syserr::describe(what, QStringLiteral("библиотека от другой версии программы"), QString()));
    return *functions;
}

const NetworkFunctions &networkLibrary()
{
    // Loaded once; a failed load is tried again at the next request. The library is the one
    // beside the core, found by where the core was loaded from: the program file may have
    // been replaced since the start.
    static const NetworkFunctions &functions =
        loadNetworkLibrary(files::beside(coreLibraryDir(), QLatin1String(NetworkLibraryFile)));
    return functions;
}

}  // namespace kv::exchange
