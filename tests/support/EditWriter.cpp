// Adds free rows and posts values in a program folder until it is killed, through the edit
// session of a bound free-row sub-page, and says on standard output what it has committed:
// "A <entry>" once a row is added (with its section's totals), "P <entry> <value>" once the
// row's values GR3 = value and GR4 = value + 1 are saved with the totals; each round gives
// every row new values.
//
//   edit_writer <program folder> <organisation> <section> <sub-page> <entries> [<write>]
//
// With <write> it kills itself (SIGKILL) just before its write number <write> to the database
// file or its log, in the middle of a commit.

#include "model/Form.h"
#include "model/Report.h"
#include "refbooks/RefBooks.h"
#include "startup/DataModule.h"
#include "support/WriteHookVfs.h"
#include "workspace/EditSession.h"
#include "workspace/Session.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

using namespace kv;

namespace {

// Kills the process just before its write number `write` to a database file or its log.
std::unique_ptr<test::WriteHookVfs> killAtWrite(long long write)
{
    return std::make_unique<test::WriteHookVfs>([writesLeft = write](bool database) mutable {
        if (database && writesLeft > 0 && --writesLeft == 0) std::raise(SIGKILL);
        return SQLITE_OK;
    });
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
    std::unique_ptr<test::WriteHookVfs> killer;
    if (args.size() > 6) killer = killAtWrite(args.at(6).toLongLong());

    DataModule dm(folder, Settings());
    if (dm.start([](DataModule::StartWindow) {}) != DataModule::StartWindow::Main) return 2;
    Session session(dm);
    session.workspace().formId = form::builtIn().id;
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
