// Packs one file into a password-protected archive under the program's archive password.
//
//   mkzip OUTPUT.zip INPUT ENTRY_NAME

#include "platform/Archive.h"
#include "platform/Errors.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

// Reads the whole input file into memory and writes it as one archive entry, returning 2 for a
// wrong argument count and 1 when reading or writing fails.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Index 0 is the program name, so four arguments means OUTPUT, INPUT and ENTRY_NAME.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: mkzip OUTPUT INPUT ENTRY_NAME\n");
        return 2;
    }
    QFile in(args[2]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "mkzip: cannot read %s\n", qPrintable(args[2]));
        return 1;
    }
    try {
        // The list holds a single entry-name/contents pair.
        kv::archive::write(args[1], {{args[3], in.readAll()}}, kv::Settings::defaultArchivePassword());
    } catch (const kv::Failure &e) {
        std::fprintf(stderr, "mkzip: %s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
