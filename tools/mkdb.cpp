// Builds the encrypted database file from the schema, the saved queries and the TSV
// sources of the form description and the reference books.
//
//   mkdb OUTPUT.mdb SCHEMA.sql VIEWS.sql TSV_DIR [TSV_DIR ...]

#include "platform/Db.h"
#include "platform/Settings.h"
#include "TsvLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: mkdb OUTPUT SCHEMA VIEWS TSV_DIR...\n");
        return 2;
    }
    const QString output = args[1];
    try {
        QFile::remove(output);
        QFile::remove(output + QStringLiteral(".tmp"));
        const QString tmp = output + QStringLiteral(".tmp");
        {
            kv::db::Connection conn;
            conn.create(tmp, kv::Settings::defaultDatabaseKey());
            kv::db::Transaction tx(conn);
            for (int i : {2, 3}) conn.execScript(kv::tools::readText(args[i]));
            for (int i = 4; i < args.size(); ++i) kv::tools::loadTsvDir(conn, args[i]);
            tx.commit();
            conn.execScript(QStringLiteral("VACUUM;"));
        }
        if (!QFile::rename(tmp, output)) throw kv::FileError(QStringLiteral("cannot write ") + output);
    } catch (const kv::Failure &e) {
        std::fprintf(stderr, "mkdb: %s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
