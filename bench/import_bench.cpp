// Reading large files into the database: the first-start import of a data archive of 100,000
// rows (the CPU time of the whole process), and the memory a merge of a branch file of
// 100,000 rows adds to the program with its data open (measured in a process of its own).

#include "model/Files.h"
#include "model/Form.h"
#include "model/Report.h"
#include "output/OutputFile.h"
#include "platform/Archive.h"
#include "platform/Db.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

using namespace kv;

namespace {

// CPU seconds of the whole process, every thread included.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QByteArray dataRows(int count)
{
    QByteArray xml = "<dataroot>";
    xml.reserve(count * 260);
    for (int i = 0; i < count; ++i) {
        const int id = 1000 + i % 3;
        const int section = 1 + (i / 3) % 59;
        const int row = 1 + i / (3 * 59);
        xml += "<T_DATA><ID>" + QByteArray::number(id) + "</ID><ID_FORM>670</ID_FORM><ID_VO>0</ID_VO><ID_SECTION>" +
               QByteArray::number(section) + "</ID_SECTION><ID_ROW>" + QByteArray::number(row) +
               "</ID_ROW><DIC_VAL>0</DIC_VAL><GR3>" + QByteArray::number(i % 97) + "</GR3><GR4>12,5</GR4><GR5>" +
               QByteArray::number(i % 13) + "</GR5><GR6>3</GR6><GR7>1</GR7></T_DATA>";
    }
    return xml + "</dataroot>";
}

const QByteArray kInstitutions =
    "<dataroot><r><ID>1000</ID><PARENT_ID>1000</PARENT_ID><NAME>Колледж</NAME></r>"
    "<r><ID>1001</ID><PARENT_ID>1000</PARENT_ID><NAME>Филиал 1</NAME></r>"
    "<r><ID>1002</ID><PARENT_ID>1000</PARENT_ID><NAME>Филиал 2</NAME></r></dataroot>";

// The first start of a head installation with 100,000 data rows beside the program: the time
// is the CPU time of the process (all its threads) from the start-up decision to its end.
void BM_FirstStartImport100k(benchmark::State &state)
{
    QTemporaryDir archives;
    const QString archive = archives.filePath(files::DataArchive);
    archive::write(archive, {{"Export_Data.xml", dataRows(100000)}}, Settings::defaultArchivePassword());
    double cpu = 0, wall = 0, worst = 0;
    for (auto _ : state) {
        test::ProgramDir dir;
        dir.writeFile(files::InstitutionList, kInstitutions);
        QFile::copy(archive, dir.file(files::DataArchive));
        auto dm = dir.dataModule();
        QElapsedTimer clock;
        clock.start();
        const double before = processCpuSeconds();
        const auto w = dm->start([](DataModule::StartWindow) {});
        const double spent = processCpuSeconds() - before;
        wall += double(clock.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(w);
        state.SetIterationTime(spent);
        cpu += spent;
        worst = std::max(worst, spent);
    }
    const double n = double(state.iterations());
    state.counters["cpu_ms"] = cpu / n * 1000;
    state.counters["worst_cpu_ms"] = worst * 1000;
    state.counters["wall_ms"] = wall / n * 1000;
    state.counters["goal_cpu_ms"] = 500;
}
BENCHMARK(BM_FirstStartImport100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The program folder of the shipped sample, whose branch has 100,000 rows in the file it
// sent; the head's database holds an older copy of them (every value differs).
struct SampleWithLargeBranchFile {
    static constexpr long long Head = 101500, Branch = 101501;
    test::ProgramDir dir;
    QTemporaryDir out;
    QString archive;

    explicit SampleWithLargeBranchFile(int rows)
    {
        dir.addSamples();
        dir.dataModule()->start([](DataModule::StartWindow) {});
        const auto conn = test::openDatabase(dir);
        {
            db::Transaction t(*conn);
            conn->exec(QStringLiteral("DELETE FROM T_DATA WHERE ID=%1").arg(Branch));
            bench::insertNumberedFreeRows(*conn, Branch, rows);
            t.commit();
        }
        const output::OutputSettings settings{form::builtIn(), 1, Settings::defaultArchivePassword(),
                                              QDateTime::currentDateTime()};
        output::writeBranchFile(*conn, settings, out.path(), Branch);
        archive = out.filePath("kvarnetdbf.zip");
    }

    // The head's copy made older again: the file then changes every row.
    void age() const
    {
        test::openDatabase(dir)->exec(QStringLiteral("UPDATE T_DATA SET GR30=GR30+1 WHERE ID=%1").arg(Branch));
    }
};

// The memory that merging the branch file adds to the program with the sample open. Each
// iteration is a process of its own (kv_merge_probe): it starts the program, shows the main
// window on the head organisation, takes its resident memory (the floor), merges the file
// through the window's command and reports the highest resident memory on the way.
void BM_BranchMergeMemory100k(benchmark::State &state)
{
    SampleWithLargeBranchFile sample(100000);
    double floor = 0, added = 0, worst = 0;
    for (auto _ : state) {
        sample.age();
        QProcess p;
        bench::prepareOffscreen(p);
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral(KV_MERGE_PROBE), {sample.dir.path(), sample.archive, QString::number(sample.Head)});
        if (!p.waitForFinished(300000)) p.kill();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const auto m = QRegularExpression(QStringLiteral("floor_kb=(\\d+) peak_kb=(\\d+)")).match(out);
        if (!m.hasMatch()) {
            state.SkipWithError("the merge probe did not merge the file");
            break;
        }
        const double f = m.captured(1).toDouble() / 1024, peak = m.captured(2).toDouble() / 1024;
        floor += f;
        added += peak - f;
        worst = std::max(worst, peak - f);
    }
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["floor_mb"] = floor / n;
        state.counters["added_mb"] = added / n;
        state.counters["worst_added_mb"] = worst;
        state.counters["goal_added_mb"] = 40;
    }
}
BENCHMARK(BM_BranchMergeMemory100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
