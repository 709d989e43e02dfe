// Loads the program's on-demand library as a request would and writes its version, or the error's
// text, to standard output. With "--remove-self" it first removes its own program file, as an
// update that replaces the program's files while it runs does.

#include "platform/Errors.h"
#include "platform/OnDemand.h"

#include <QFile>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--remove-self") == 0 && !QFile::remove(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))))
        return 2;
    try {
        std::printf("%d\n", kv::onDemandLibrary().version);
    } catch (const kv::Failure &e) {
        std::printf("%s\n", e.what());
    }
    return 0;
}
