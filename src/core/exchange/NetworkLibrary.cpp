#include "exchange/NetworkLibrary.h"

#include "platform/Errors.h"
#include "platform/SystemErrors.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace kv::exchange {

const NetworkFunctions &loadNetworkLibrary(const QString &path)
{
    const QString what = QStringLiteral("Не удалось загрузить сетевую библиотеку программы %1").arg(path);
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw NetworkError(syserr::describe(what, QStringLiteral("файл отсутствует или повреждён"), QString::fromLocal8Bit(dlerror())));
    using Entry = const NetworkFunctions *(*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, NetworkLibraryEntry));
    const NetworkFunctions *functions = entry ? entry() : nullptr;
    if (!functions || functions->version != NetworkFunctionsVersion) {
        dlclose(handle);
        throw NetworkError(syserr::describe(what, QStringLiteral("библиотека от другой версии программы"), QString()));
    }
    return *functions;  // the library stays loaded until the process ends
}

const NetworkFunctions &networkLibrary()
{
    // Loaded once, beside the program file by its full path (no search path decides which
    // file is loaded); a failed load is tried again at the next request.
    static const NetworkFunctions &functions = loadNetworkLibrary(
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path() + QLatin1Char('/') + QLatin1String(NetworkLibraryFile));
    return functions;
}

}  // namespace kv::exchange
