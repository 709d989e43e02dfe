#pragma once
// The program talks to servers through Qt's network module and asks the desktop for its proxy
// through libproxy. Both are used by a library of the program's own, beside the program file,
// which is loaded when the program first needs it: the program's start does not wait for
// those libraries and the libraries they load in turn.

#include "exchange/Https.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace kv::exchange {

// What the library does. A library of another build of the program, whose functions may take
// other arguments, is told by its version.
struct NetworkFunctions {
    int version;
    // The request of postForm, to an address already found to be https. Raises NetworkError.
    QByteArray (*postForm)(const QUrl &url, const std::vector<FormPart> &parts, const HttpsOptions &options);
    // libproxy's proxies for the address, best first, in its notation ("direct://",
    // "http://host:port", ...); empty when libproxy cannot be asked.
    QStringList (*proxiesFor)(const QUrl &url);
};

inline constexpr int NetworkFunctionsVersion = 1;
inline constexpr char NetworkLibraryFile[] = "libkvnetwork.so";
// The library's one exported function: extern "C" const NetworkFunctions *kvNetworkFunctions().
inline constexpr char NetworkLibraryEntry[] = "kvNetworkFunctions";

// The library's functions, the library (beside the program file) loaded on the first call and
// kept for the rest of the run.
const NetworkFunctions &networkLibrary();

// The functions of the library at path, loaded. Raises NetworkError, with the system's text as
// the detail, when it cannot be loaded or is not a network library of this build.
const NetworkFunctions &loadNetworkLibrary(const QString &path);

}  // namespace kv::exchange
