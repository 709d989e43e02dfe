#pragma once
// Parts of the program that use libraries its start does not need: requests to servers (Qt's
// network module, libproxy), ZIP archives (QuaZip) and barcodes (libzint). They are in a
// library of the program's own beside the program file, loaded the first time one of them is
// used: the start does not wait for those libraries and the libraries they load in turn.

#include "platform/Archive.h"
#include "platform/Errors.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace kv {

namespace exchange {
struct FormPart;
struct HttpsOptions;
}  // namespace exchange

namespace reports {
struct BarcodeBars;
}  // namespace reports

namespace archive {
// An entry of an archive to be written, its contents deflated beforehand.
struct DeflatedEntry {
    QString name;
    EntryDeflater::Result contents;
};
}  // namespace archive

// What the library does; each function raises the program's failures as the functions it
// serves document them. A library of another build of the program, whose functions may take
// other arguments, is told by its version.
struct OnDemandFunctions {
    int version;

    // The request of exchange::postForm, to an address already found to be https.
    QByteArray (*postForm)(const QUrl &url, const std::vector<exchange::FormPart> &parts, const exchange::HttpsOptions &options);
    // libproxy's proxies for the address, best first, in its notation ("direct://",
    // "http://host:port", ...); empty when libproxy cannot be asked.
    QStringList (*proxiesFor)(const QUrl &url);

    // An entry of the archive open for reading, the first or the one of the given name (letters
    // of either case alike), checked as archive::EntryReader says; closeEntry frees it.
    void *(*openEntry)(const QString &zipPath, const QString *name, const QString &password, qint64 maxSize);
    void (*closeEntry)(void *entry);
    const QString &(*entryName)(const void *entry);
    qint64 (*entrySize)(const void *entry);
    qsizetype (*readEntry)(void *entry, char *to, qsizetype size);
    // The rest of the entry, checked whole, in a buffer of the size the archive declares.
    archive::Entry (*readWholeEntry)(void *entry);
    QList<QString> (*entryNames)(const QString &zipPath);
    // An archive of the entries built in memory, each encrypted with the password (none when
    // it is empty).
    QByteArray (*packDeflated)(const std::vector<archive::DeflatedEntry> &entries, const QString &password);

    // reports::code39Bars.
    reports::BarcodeBars (*code39Bars)(const QString &text);
};

inline constexpr int OnDemandFunctionsVersion = 1;
inline constexpr char OnDemandLibraryFile[] = "libkvondemand.so";
// The library's one exported function: extern "C" const OnDemandFunctions *kvOnDemandFunctions().
inline constexpr char OnDemandLibraryEntry[] = "kvOnDemandFunctions";

// The functions of the library at path, loaded for the rest of the run. Raises Failure, with
// the system's text as the detail, when it cannot be loaded or is not the library of this build.
const OnDemandFunctions &loadOnDemandLibrary(const QString &path);

// The library's functions, loaded from beside the program file on the first call (a failed
// load is tried again at the next); a failure to load it is raised as an Error, the kind of
// failure of the function the caller is about to use.
const OnDemandFunctions &onDemandLibrary();
template<class Error>
const OnDemandFunctions &onDemand()
{
    try {
        return onDemandLibrary();
    } catch (const Failure &f) {
        throw Error(f.message());
    }
}

}  // namespace kv
