// Adds free rows and posts values in a program folder until it is killed, through the edit
// session of a bound free-row sub-page, and says on standard output what it has committed:
// "A <entry>" once a row is added (with its section's totals), "P <entry> <value>" once the
// row's values GR3 = value and GR4 = value + 1 are saved with the totals; each round gives
// every row new values.
//
//   edit_writer <program folder> <organisation> <section> <sub-page> <entries> [<write>]
//
// With <write> it kills itself (SIGKILL) just before its write number <write> to the database
// file, in the middle of a commit.

#include "model/Report.h"
#include "platform/JournalVfs.h"
#include "refbooks/RefBooks.h"
#include "startup/DataModule.h"
#include "workspace/EditSession.h"
#include "workspace/Session.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <vector>

using namespace kv;

namespace {

// The program's file system with a countdown on the writes to database files.
sqlite3_vfs *g_base = nullptr;
sqlite3_vfs g_vfs;
long long g_writesLeft = 0;

struct File {
    sqlite3_file base;
    sqlite3_file *real;
    bool database;
};

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }

int xClose(sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); }
int xRead(sqlite3_file *f, void *buf, int n, sqlite3_int64 off) { return real(f)->pMethods->xRead(real(f), buf, n, off); }
int xWrite(sqlite3_file *f, const void *buf, int n, sqlite3_int64 off)
{
    if (reinterpret_cast<File *>(f)->database && g_writesLeft > 0 && --g_writesLeft == 0) std::raise(SIGKILL);
    return real(f)->pMethods->xWrite(real(f), buf, n, off);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int xSync(sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file *f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file *f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int xSectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }

const sqlite3_io_methods g_io = {1,     xClose,      xRead,          xWrite,     xTruncate,
                                 xSync, xFileSize,   xLock,          xUnlock,    xCheckReservedLock,
                                 xFileControl, xSectorSize, xDeviceCharacteristics, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr};

int xOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<File *>(f);
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    file->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = g_base->xOpen(g_base, name, file->real, flags, outFlags);
    file->base.pMethods = rc == SQLITE_OK && file->real->pMethods ? &g_io : nullptr;
    return rc;
}

// Takes the name of the program's file system (found first, as the default) over it.
void killAtWrite(long long write)
{
    sqlite3_initialize();
    g_base = sqlite3_vfs_find(db::journalVfsName());
    g_vfs = *g_base;
    g_vfs.iVersion = 1;
    g_vfs.szOsFile = int(sizeof(File)) + g_base->szOsFile;
    g_vfs.xOpen = xOpen;
    g_vfs.pNext = nullptr;
    g_writesLeft = write;
    sqlite3_vfs_register(&g_vfs, 1);
}

double writtenValue(long long entry, int round) { return double(round * 1000 + entry % 997); }

int rowOf(const DataSet &d, long long entry)
{
    for (int r = 0; r < d.rowCount(); ++r)
        if (d.value(r, QStringLiteral("DIC_VAL")).toInt64() == entry) return r;
    return -1;
}

int run(const QStringList &args)
{
    const QString folder = args.at(1);
    const long long org = args.at(2).toLongLong();
    const int section = args.at(3).toInt();
    const int subPage = args.at(4).toInt();
    const int count = args.at(5).toInt();
    if (args.size() > 6) killAtWrite(args.at(6).toLongLong());

    DataModule dm(folder, Settings());
    if (dm.start([](DataModule::StartWindow) {}) != DataModule::StartWindow::Main) return 2;
    Session session(dm);
    session.workspace().formId = report::FormID;
    session.activate(false);
    if (!session.selectInstitution(org)) return 3;
    EditSession &edits = session.edits();
    edits.bind(session.current(), section, subPage, 0);
    if (!edits.freeSubPage()) return 4;
    std::vector<long long> entries;
    for (const db::Row &r : refbooks::loadBook(dm.conn(), edits.freeSubPage()->book)) {
        if (int(entries.size()) == count) break;
        entries.push_back(r[0].toInt64());
    }
    for (int round = 1;; ++round) {
        for (long long entry : entries) {
            if (round == 1) {
                if (edits.appendFreeRow(entry) != refbooks::AppendResult::Added) return 5;
                std::printf("A %lld\n", entry);
                std::fflush(stdout);
            }
            DataSet &free = edits.freeRows();
            const int row = rowOf(free, entry);
            if (row < 0) return 6;
            const double value = writtenValue(entry, round);
            free.setValue(row, free.fieldIndex(QStringLiteral("GR3")), value);
            free.setValue(row, free.fieldIndex(QStringLiteral("GR4")), value + 1);
            edits.postPending();
            std::printf("P %lld %.0f\n", entry, value);
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 6) return 1;
    try {
        return run(args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 7;
    }
}
