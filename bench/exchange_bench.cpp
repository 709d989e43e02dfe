// The branch-file merge of 100,000 rows: the branch's installation writes its file, the head's
// installation reads it from the archive and replaces the branch.

#include "exchange/BranchMerge.h"
#include "output/OutputFile.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

constexpr long long Head = 500, Branch = 501;
const QString Template = QStringLiteral("6666670_2022");

struct BranchWithRows {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
    QTemporaryDir out;
    QString archive;

    explicit BranchWithRows(int rows)
    {
        db::Transaction t(*conn);
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, Data, Responsible_Fio) VALUES "
                   "(500, 500, 'Колледж', NULL, NULL), (501, 500, 'Филиал', '2022-10-05', 'Иванова')");
        bench::insertNumberedFreeRows(*conn, Branch, rows);
        t.commit();
        const output::OutputSettings settings{form::builtIn(), 1, Settings::defaultArchivePassword(), QDateTime::currentDateTime()};
        output::writeBranchFile(*conn, settings, out.path(), Branch);
        archive = out.filePath("kvarnetdbf.zip");
    }
};

void BM_BranchMerge100k(benchmark::State &state)
{
    BranchWithRows branch(100000);
    double read = 0, write = 0;
    for (auto _ : state) {
        // As when a branch's new file comes: every row of the head's copy differs from the file,
        // and the connection has none of its pages cached yet.
        state.PauseTiming();
        branch.conn->exec("UPDATE T_DATA SET GR30=GR30+1 WHERE ID=501");
        branch.conn = test::openDatabase(branch.dir);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const exchange::BranchFile file = exchange::readBranchArchive(*branch.conn, branch.archive, Settings::defaultArchivePassword(),
                                                                      Template, Settings::defaultArchiveEntryLimit());
        read += double(t.restart());
        exchange::replaceBranch(*branch.conn, file, file.institutions.front(), Branch, Head, 670);
        write += double(t.elapsed());
        state.counters["rows"] = double(file.rows.size());
    }
    state.counters["read_ms"] = read / double(state.iterations());
    state.counters["write_ms"] = write / double(state.iterations());
}
BENCHMARK(BM_BranchMerge100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

