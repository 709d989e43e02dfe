/*
 * Finds the program's folders and loads its own libraries by full path with dlopen. A failed load
 * becomes the user's text through syserr::describe.
 */
#include "platform/ProgramLibrary.h"

#include "platform/SystemErrors.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace kv {

QString programFileDir()
{
    // Resolves the /proc/self/exe link; empty when it cannot be read.
    const QString file = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return file.isEmpty() ? QString() : QFileInfo(file).canonicalPath();
}

QString coreLibraryDir()
{
    Dl_info info{};
    // dladdr on a function of this library yields the file of the shared object that holds it, not
    // the program file.
    if (!dladdr(reinterpret_cast<const void *>(&coreLibraryDir), &info) || !info.dli_fname) return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

QString programLibraryPath(const QString &fileName) { return coreLibraryDir() + QLatin1Char('/') + fileName; }

void *loadLibraryEntry(const QString &path, const char *entry, QString &detail)
{
    detail.clear();
    // RTLD_NOW resolves every symbol here, so a missing dependency fails now rather than at a
    // later call. RTLD_LOCAL keeps its symbols from libraries loaded later. On success the handle
    // is never closed.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        detail = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    void *address = dlsym(handle, entry);
    // With no such entry the library is closed and detail stays empty, which libraryLoadFailure
    // reads as a library of another build.
    if (!address) dlclose(handle);
    return address;
}

QString libraryLoadFailure(const QString &what, const QString &detail)
{
    // An empty detail chooses the reason of another program version; otherwise a missing or
    // damaged file.
    return syserr::describe(what,
                            detail.isEmpty() ? QStringLiteral("библиотека от другой версии программы")
                                             : QStringLiteral("файл отсутствует или повреждён"),
                            detail);
}

}  // namespace kv
