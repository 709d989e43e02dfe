// The ministry file's pre-output checks and the file itself over a head organisation with 99
// branches, every section of every organisation filled; the time is reported per organisation.
// Two sets of data:
// - "sample": every organisation carries the rows of the shipped sample's head organisation,
//   which pass every rule; the checks find nothing and the file is then written, as in a real
//   output;
// - "synthetic": every cell of the form holds a synthetic value, so the check sets find many
//   rule failures ("findings"), and writing them is part of the checks' time.

#include "model/Form.h"
#include "model/Report.h"
#include "model/ReportRows.h"
#include "output/NumberText.h"
#include "output/OutputFile.h"
#include "output/PreOutputChecks.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace kv;

namespace {

constexpr int Organisations = 100;
// The workspace's decimal separator once the main window has been shown.
constexpr QChar Separator = QLatin1Char(',');

struct HeadWithBranches {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn;
    QTemporaryDir out;
    long long head = 0;
    int rows = 0;
};

// The value columns of each section of the form ("GR<k>" numbers): those of its main grid and,
// for the rows of its appendix grid, those of the appendix.
struct FormCells {
    std::map<int, std::vector<int>> main, appendix;

    explicit FormCells(db::Connection &conn)
    {
        const auto read = [&conn](const char *table, std::map<int, std::vector<int>> &into) {
            for (const db::Row &r : conn.select(QStringLiteral("SELECT ID_SECTION, Field FROM %1 WHERE ID_FORM = 670 AND ID_Type_Col = 2 "
                                                               "ORDER BY ID_SECTION, ID_COLUMN_NUM")
                                                    .arg(QLatin1String(table))))
                into[r[0].toInt()].push_back(r[1].toString().mid(2).toInt());
        };
        read("T_Form_Col", main);
        read("T_Form_Col_Appendix", appendix);
    }
};

// Synthetic values in every cell of the form; the columns a section does not have keep the
// table's default, as the program leaves them.
HeadWithBranches &synthetic()
{
    static const std::unique_ptr<HeadWithBranches> data = [] {
        constexpr long long Head = 1000;
        auto data = std::make_unique<HeadWithBranches>();
        HeadWithBranches &d = *data;
        d.head = Head;
        d.conn = test::openDatabase(d.dir);
        db::Connection &conn = *d.conn;
        db::Transaction t(conn);
        db::Statement institution = conn.prepare(
            "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, TER, Responsible_Position, Responsible_Fio, Responsible_Tel, EMAIL, "
            "Leader_Position, Leader_Fio, INN, KPP, KAT_OU, OKPO, OGRN, Data, ZamLeader_Check) VALUES (?1, ?2, ?3, '01000', "
            "'Заместитель', 'Иванова А.А.', '(843) 231-45-70', 'info@college.example', 'Директор', 'Петров П.П.', '1655012344', "
            "'165501001', 1, '02681234', '1021600001235', '2022-10-05', 0)");
        // One insert per set of filled columns.
        std::map<std::vector<int>, db::Statement> inserts;
        const auto insertFor = [&](const std::vector<int> &columns) -> db::Statement & {
            auto it = inserts.find(columns);
            if (it != inserts.end()) return it->second;
            QString sql = "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL";
            for (int k : columns) sql += QStringLiteral(", GR%1").arg(k);
            sql += ") VALUES (?1, ?2, ?3, ?4, ?5, ?6";
            for (size_t i = 0; i < columns.size(); ++i) sql += QStringLiteral(", ?%1").arg(i + 7);
            sql += ")";
            return inserts.emplace(columns, conn.prepare(sql)).first->second;
        };
        const FormCells cells(conn);
        const auto formRows =
            conn.select("SELECT ID_SECTION, ID_ROW_NUM, SECTION_TYPE FROM T_Form_Row WHERE ID_FORM = 670 ORDER BY ID_SECTION, ID_ROW_NUM");
        for (long long org = Head; org < Head + Organisations; ++org) {
            institution.bind(1, org).bind(2, Head).bind(3, QStringLiteral("ОО %1").arg(org));
            institution.exec();
            institution.reset();
            const auto add = [&](const std::vector<int> &columns, int vo, int section, int row, long long dic) {
                db::Statement &insert = insertFor(columns);
                insert.bind(1, org).bind(2, form::builtIn().id).bind(3, vo).bind(4, section).bind(5, row).bind(6, dic);
                for (size_t i = 0; i < columns.size(); ++i)
                    insert.bind(int(i) + 7, double((section * 31 + row * 7 + columns[i] * 3 + vo + org) % 40) / 2);
                insert.exec();
                insert.reset();
                ++d.rows;
            };
            for (const db::Row &r : formRows) {
                const int section = r[0].toInt(), row = r[1].toInt();
                const bool inAppendix = r[2].toInt() == 2 && cells.appendix.count(section);
                const std::vector<int> &columns = inAppendix ? cells.appendix.at(section) : cells.main.at(section);
                const bool split = (section >= 6 && section <= 19) || (section >= 21 && section <= 24);
                for (int vo : split ? std::vector<int>{1, 3, 5, 7} : std::vector<int>{0}) {
                    add(columns, vo, section, row, 0);
                    if (form::builtIn().dictionarySection(section))
                        for (long long dic = 1; dic <= 3; ++dic) add(columns, vo, section, row, 1000 + dic);
                }
            }
        }
        t.commit();
        return data;
    }();
    return *data;
}

// The shipped sample imported at first start; its head organisation's rows are given to the
// head and to its branches (details copied from the head's), replacing the sample's own branch
// rows: `organisations` organisations in all.
std::unique_ptr<HeadWithBranches> sampleWith(int organisations)
{
    constexpr long long Head = 101500;
    auto data = std::make_unique<HeadWithBranches>();
    HeadWithBranches &d = *data;
    d.head = Head;
    d.dir.addSamples();
    d.dir.dataModule()->start([](DataModule::StartWindow) {});
    d.conn = test::openDatabase(d.dir);
    db::Connection &conn = *d.conn;
    db::Transaction t(conn);
    conn.exec("DELETE FROM T_DATA WHERE ID <> :H", {{":H", Head}});
    conn.exec("CREATE TEMP TABLE HeadRecord AS SELECT * FROM T_INSTITUTION WHERE ID = :H", {{":H", Head}});
    QString columns;
    for (const auto &c : conn.columns("T_DATA"))
        if (c.name.compare("ID", Qt::CaseInsensitive) != 0) columns += ", " + c.name;
    db::Statement copyRows = conn.prepare("INSERT INTO T_DATA (ID" + columns + ") SELECT ?1" + columns + " FROM T_DATA WHERE ID = ?2");
    for (long long org = Head + 1; org < Head + organisations; ++org) {
        if (conn.scalar("SELECT count(*) FROM T_INSTITUTION WHERE ID = :ID", {{":ID", org}}).toInt() == 0) {
            conn.exec("UPDATE HeadRecord SET ID = :ID, PARENT_ID = :H, NAME = :N",
                      {{":ID", org}, {":H", Head}, {":N", QStringLiteral("Филиал %1").arg(org)}});
            conn.exec("INSERT INTO T_INSTITUTION SELECT * FROM HeadRecord");
        }
        copyRows.bind(1, org).bind(2, Head);
        copyRows.exec();
        copyRows.reset();
    }
    conn.exec("DROP TABLE HeadRecord");
    t.commit();
    d.rows = conn.scalar("SELECT count(*) FROM T_DATA").toInt();
    return data;
}

HeadWithBranches &sample()
{
    static const std::unique_ptr<HeadWithBranches> data = sampleWith(Organisations);
    return *data;
}

// Runs the body once per iteration and reports the wall time per organisation.
template <typename Body>
void perOrganisation(benchmark::State &state, HeadWithBranches &d, Body body)
{
    QElapsedTimer timer;
    qint64 ns = 0;
    for (auto _ : state) {
        timer.start();
        body(d);
        ns += timer.nsecsElapsed();
    }
    state.counters["ms_per_organisation"] = double(ns) / 1e6 / double(state.iterations()) / Organisations;
    state.counters["rows"] = d.rows;
}

output::OutputSettings settings()
{
    return {form::builtIn(), 0, QStringLiteral("bench"), QDateTime::currentDateTime()};
}

void BM_MinistryPreOutputChecks(benchmark::State &state, HeadWithBranches &(*data)())
{
    HeadWithBranches &d = data();
    output::PreOutputResult result;
    perOrganisation(state, d, [&result](HeadWithBranches &d) { result = output::checkMinistryOutput(*d.conn, d.head, form::builtIn().id, Separator, checks::RuleBook::builtIn(), form::builtIn()); });
    if (result.outcome == output::PreOutputResult::Outcome::Refused) state.SkipWithError("the checks refused the output");
    state.counters["findings"] = d.conn->scalar("SELECT count(*) FROM T_ERROR").toDouble();
}
BENCHMARK_CAPTURE(BM_MinistryPreOutputChecks, sample, sample)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_MinistryPreOutputChecks, synthetic, synthetic)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MinistryDocument(benchmark::State &state, HeadWithBranches &(*data)())
{
    qint64 bytes = 0;
    perOrganisation(state, data(),
                    [&bytes](HeadWithBranches &d) { bytes = output::ministryDocument(*d.conn, settings(), d.head, false).xml.size(); });
    state.counters["xml_bytes"] = double(bytes);
}
BENCHMARK_CAPTURE(BM_MinistryDocument, sample, sample)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_MinistryDocument, synthetic, synthetic)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MinistryFile(benchmark::State &state, HeadWithBranches &(*data)())
{
    perOrganisation(state, data(), [](HeadWithBranches &d) { output::writeMinistryFile(*d.conn, settings(), d.out.path(), d.head, false); });
}
BENCHMARK_CAPTURE(BM_MinistryFile, sample, sample)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_MinistryFile, synthetic, synthetic)->Unit(benchmark::kMillisecond)->Iterations(3);

// The sequence of a ministry output: the checks, then the file when they pass. The synthetic
// data do not pass; their file is written all the same, to time both parts.
void BM_MinistryChecksAndFile(benchmark::State &state, HeadWithBranches &(*data)())
{
    bool passed = true;
    perOrganisation(state, data(), [&passed](HeadWithBranches &d) {
        const output::PreOutputResult result = output::checkMinistryOutput(*d.conn, d.head, form::builtIn().id, Separator, checks::RuleBook::builtIn(), form::builtIn());
        passed = result.passed();
        output::writeMinistryFile(*d.conn, settings(), d.out.path(), d.head, result.headWithoutOwnData);
    });
    state.counters["passed"] = passed ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_MinistryChecksAndFile, sample, sample)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_MinistryChecksAndFile, synthetic, synthetic)->Unit(benchmark::kMillisecond)->Iterations(3);

// The processor time of the process, helper threads included.
qint64 processCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The ministry output as the clerk runs it (the checks, then the file) over the sample's rows
// given to a head organisation and its branches, beside its floor measured in the same
// iterations: reading every organisation's rows, which both parts cannot do without. Both per
// organisation; the argument is the number of organisations, so that the series shows the
// cost growing linearly with them.
void BM_MinistryOutputPerOrganisation(benchmark::State &state)
{
    const int organisations = int(state.range(0));
    const std::unique_ptr<HeadWithBranches> data = sampleWith(organisations);
    HeadWithBranches &d = *data;
    QElapsedTimer timer;
    qint64 checksNs = 0, fileNs = 0, floorNs = 0, cpuNs = 0;
    bool passed = true;
    size_t rows = 0;
    for (auto _ : state) {
        timer.start();
        for (const long long id : report::organisationsWithDataInForm(*d.conn, form::builtIn().id))
            rows += report::readDataRows(*d.conn, id, form::builtIn().id).size();
        floorNs += timer.nsecsElapsed();

        const qint64 cpuBefore = processCpuNs();
        timer.start();
        const output::PreOutputResult result = output::checkMinistryOutput(*d.conn, d.head, form::builtIn().id, Separator, checks::RuleBook::builtIn(), form::builtIn());
        passed = passed && result.passed();
        checksNs += timer.nsecsElapsed();
        timer.start();
        if (result.passed()) output::writeMinistryFile(*d.conn, settings(), d.out.path(), d.head, result.headWithoutOwnData);
        fileNs += timer.nsecsElapsed();
        cpuNs += processCpuNs() - cpuBefore;
    }
    benchmark::DoNotOptimize(rows);
    if (!passed) state.SkipWithError("the checks refused the output");
    const auto perOrganisation = [&](qint64 ns) { return double(ns) / 1e6 / double(state.iterations()) / organisations; };
    const double action = perOrganisation(checksNs + fileNs), floor = perOrganisation(floorNs);
    state.counters["action_ms_per_organisation"] = action;
    state.counters["checks_ms_per_organisation"] = perOrganisation(checksNs);
    state.counters["file_ms_per_organisation"] = perOrganisation(fileNs);
    state.counters["floor_ms_per_organisation"] = floor;
    state.counters["ratio"] = action / floor;
    state.counters["action_cpu_ms_per_organisation"] = perOrganisation(cpuNs);
    state.counters["organisations"] = organisations;
    state.counters["rows"] = d.rows;
}
BENCHMARK(BM_MinistryOutputPerOrganisation)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MinistryOutputPerOrganisation)->Name("BM_MinistryOutputPerOrganisation/growth")->Arg(1)->Arg(10)->Arg(300)->Arg(1000)
    ->Unit(benchmark::kMillisecond)->Iterations(2);


// The number text alone, per value: "typed" values have at most two decimals, as entered in
// the grids; "computed" values have all their 53 bits set at random, as sums and quotients do.
void BM_NumberText(benchmark::State &state, bool computed)
{
    std::mt19937_64 random(670);
    std::vector<double> values(1 << 16);
    for (double &v : values) {
        if (computed) {
            const std::uint64_t bits = (random() & 0x800FFFFFFFFFFFFFull) | (std::uint64_t(1023 - 20 + random() % 60) << 52);
            std::memcpy(&v, &bits, sizeof v);
        } else {
            v = double(std::int64_t(random() % 20000000)) / 100;
        }
    }
    char text[output::NumberTextCapacity];
    size_t length = 0;
    for (auto _ : state)
        for (double v : values) length += output::numberText(v, text);
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(values.size()));
}
BENCHMARK_CAPTURE(BM_NumberText, typed, false);
BENCHMARK_CAPTURE(BM_NumberText, computed, true);

}  // namespace
