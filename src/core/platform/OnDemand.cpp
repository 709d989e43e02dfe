#include "platform/OnDemand.h"

#include "model/Files.h"
#include "platform/ProgramLibrary.h"
#include "platform/SystemErrors.h"

namespace kv {

const OnDemandFunctions &loadOnDemandLibrary(const QString &path)
{
    const QString what = QStringLiteral("Не удалось загрузить библиотеку программы %1").arg(path);
    QString detail;
    using Entry = const OnDemandFunctions *(*)();
    const auto entry = reinterpret_cast<Entry>(loadLibraryEntry(path, OnDemandLibraryEntry, detail));
    if (!entry && !detail.isEmpty())
        throw Failure(syserr::describe(what, QStringLiteral("файл отсутствует или повреждён"), detail));
    const OnDemandFunctions *functions = entry ? entry() : nullptr;
    if (!functions || functions->version != OnDemandFunctionsVersion)
        throw Failure(syserr::describe(what, QStringLiteral("библиотека от другой версии программы"), QString()));
    return *functions;
}

const OnDemandFunctions &onDemandLibrary()
{
    static const OnDemandFunctions &functions = loadOnDemandLibrary(files::beside(coreLibraryDir(), QLatin1String(OnDemandLibraryFile)));
    return functions;
}

}  // namespace kv
