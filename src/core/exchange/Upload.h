#pragma once
// The upload: a copy of the ministry output file, written into "SendData" beside the program
// and posted to the collecting server.

#include "exchange/Https.h"
#include "platform/Notice.h"

#include <QString>

#include <functional>

namespace kv::exchange {

struct UploadContext {
    QString programDir;
    QString uploadAddress;  // https://host[:port]; the file is posted to its "/up.php"
    long long headId = 0;   // sent as "ID": the head organisation of the current one
    HttpsOptions https;
};

// Writes the ministry file into the folder and returns its base name.
using WriteMinistryFile = std::function<QString(const QString &folder)>;

// Writes the copy, posts it and returns the server's answer as the user is told it (also when
// the written file is not found). A failed request (no address set,
// no connection, an HTTP error, an empty or unreadable answer) raises NetworkError; the copy stays
// in "SendData".
Notice uploadMinistryFile(const UploadContext &context, const WriteMinistryFile &write);

}  // namespace kv::exchange
