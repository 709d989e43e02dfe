// Control-run benchmarks over an organisation with every section filled and 200 free rows in
// each dictionary section: reading its rows, each check set alone, and the whole run. Its
// synthetic values break thousands of rules, so writing the findings (and emptying those of
// the run before) is most of the run's time. The "Consistent" variants run the check sets
// over the same rows holding zeros, which break (almost) no rule: they show the cost of
// evaluating the rules apart from writing findings. The shipped sample's head organisation
// fills the sections with data that pass every rule, and so does the same organisation with
// every row of the form and 200 free rows per dictionary section: their runs are what a
// finished report costs.

#include "checks/CheckSets.h"
#include "checks/ControlRun.h"
#include "model/Form.h"
#include "model/Report.h"
#include "startup/DataModule.h"
#include "support/FilledOrganisation.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

using namespace kv;
using namespace kv::checks;

namespace {

constexpr long long Org = 700;
// The workspace's decimal separator once the main window has been shown.
constexpr QChar Separator = QLatin1Char(',');

struct FilledOrganisation {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
    int rows = 0;

    explicit FilledOrganisation(test::FilledValues values)
    {
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :ID, 'ОО')", {{":ID", Org}});
        rows = test::fillOrganisation(*conn, Org, values);
    }
};

FilledOrganisation &organisation()
{
    static FilledOrganisation o(test::FilledValues::Varying);
    return o;
}

FilledOrganisation &consistentOrganisation()
{
    static FilledOrganisation o(test::FilledValues::Zeros);
    return o;
}

void BM_ReadOrganisationRows(benchmark::State &state)
{
    FilledOrganisation &o = organisation();
    for (auto _ : state) benchmark::DoNotOptimize(Snapshot::load(*o.conn, Org, form::builtIn().id));
    state.counters["rows"] = o.rows;
}
BENCHMARK(BM_ReadOrganisationRows)->Unit(benchmark::kMillisecond);

// Runs `set` on the organisation's snapshot once per iteration; its findings are rolled back.
template <typename Set>
void runSet(benchmark::State &state, FilledOrganisation &o, Set set)
{
    CheckSets sets(*o.conn, Separator, checks::RuleBook::builtIn(), form::builtIn());
    sets.setCurrentParentId(Org);
    sets.load(Org, form::builtIn().id);
    const QString errId = QString::number(Org);
    for (auto _ : state) {
        db::Transaction t(*o.conn);
        set(sets, errId);
        state.PauseTiming();
        t.rollback();
        state.ResumeTiming();
    }
    state.counters["findings"] = double(sets.findingsWritten()) / double(state.iterations());
}

void withinSet(CheckSets &sets, const QString &errId)
{
    for (int section = 1; section <= 59; ++section) sets.checkWithinSection(errId, form::builtIn().id, section);
}

void crossSet(CheckSets &sets, const QString &errId) { sets.checkAcrossSections(errId, form::builtIn().id, 0); }

void dictionarySet(CheckSets &sets, const QString &errId)
{
    for (int section = 6; section <= 54; ++section) sets.checkFreeRows(errId, form::builtIn().id, section);
}

void BM_WithinSectionSet(benchmark::State &state) { runSet(state, organisation(), withinSet); }
BENCHMARK(BM_WithinSectionSet)->Unit(benchmark::kMillisecond);

void BM_CrossSectionSet(benchmark::State &state) { runSet(state, organisation(), crossSet); }
BENCHMARK(BM_CrossSectionSet)->Unit(benchmark::kMillisecond);

void BM_DictionaryRowSet(benchmark::State &state) { runSet(state, organisation(), dictionarySet); }
BENCHMARK(BM_DictionaryRowSet)->Unit(benchmark::kMillisecond);

void BM_ControlRun(benchmark::State &state)
{
    FilledOrganisation &o = organisation();
    for (auto _ : state) ControlRun(*o.conn, Org, form::builtIn().id, Org, Separator, checks::RuleBook::builtIn(), form::builtIn());
}
BENCHMARK(BM_ControlRun)->Unit(benchmark::kMillisecond);

// The same run when T_ERROR holds the findings of the run before with one of them changed (a
// row changed in between): the first one (arg 0), so that every row is replaced, or the middle
// one (arg 1), so that the first half stays. The run before that found the same: compare with
// BM_ControlRun.
void BM_ControlRunReplacingChangedFindings(benchmark::State &state)
{
    FilledOrganisation &o = organisation();
    ControlRun(*o.conn, Org, form::builtIn().id, Org, Separator, checks::RuleBook::builtIn(), form::builtIn());
    const long long rows = o.conn->scalar("SELECT count(*) FROM T_ERROR").toInt64();
    const long long changed = state.range(0) == 0 ? 1 : rows / 2;
    for (auto _ : state) {
        state.PauseTiming();
        o.conn->exec("UPDATE T_ERROR SET ERR = ERR || '*' WHERE rowid = :ROW", {{":ROW", changed}});
        state.ResumeTiming();
        ControlRun(*o.conn, Org, form::builtIn().id, Org, Separator, checks::RuleBook::builtIn(), form::builtIn());
    }
}
BENCHMARK(BM_ControlRunReplacingChangedFindings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The head organisation of the shipped sample: every section with rules filled, no finding.
// Filled: every fixed row of the form present (the few the sample lacks, which no rule needs
// filled, as zeros) and 200 more free rows of zeros in each dictionary section. Both pass
// every rule.
struct ShippedSample {
    static constexpr long long Head = 101500;
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn;
    int rows = 0;

    explicit ShippedSample(bool filled)
    {
        dir.addSamples();
        dir.dataModule()->start([](DataModule::StartWindow) {});
        conn = test::openDatabase(dir);
        if (filled) {
            test::addMissingFixedRows(*conn, Head, 0);
            test::addZeroFreeRows(*conn, Head);
        }
        rows = conn->scalar("SELECT count(*) FROM T_DATA WHERE ID = 101500 AND ID_FORM = 670").toInt();
    }
};

ShippedSample &shippedSample()
{
    static ShippedSample s(false);
    return s;
}

ShippedSample &filledShippedSample()
{
    static ShippedSample s(true);
    return s;
}

void readSampleRows(benchmark::State &state, ShippedSample &s)
{
    for (auto _ : state) benchmark::DoNotOptimize(Snapshot::load(*s.conn, ShippedSample::Head, form::builtIn().id));
    state.counters["rows"] = s.rows;
}

void runControlOverSample(benchmark::State &state, ShippedSample &s)
{
    for (auto _ : state) ControlRun(*s.conn, ShippedSample::Head, form::builtIn().id, ShippedSample::Head, Separator, checks::RuleBook::builtIn(), form::builtIn());
    state.counters["findings"] = s.conn->scalar("SELECT count(*) FROM T_ERROR").toDouble();
}

void BM_ReadShippedSampleRows(benchmark::State &state) { readSampleRows(state, shippedSample()); }
BENCHMARK(BM_ReadShippedSampleRows)->Unit(benchmark::kMillisecond);

void BM_ControlRunOverShippedSample(benchmark::State &state) { runControlOverSample(state, shippedSample()); }
BENCHMARK(BM_ControlRunOverShippedSample)->Unit(benchmark::kMillisecond);

void BM_ReadFilledShippedSample(benchmark::State &state) { readSampleRows(state, filledShippedSample()); }
BENCHMARK(BM_ReadFilledShippedSample)->Unit(benchmark::kMillisecond);

void BM_ControlRunOverFilledShippedSample(benchmark::State &state) { runControlOverSample(state, filledShippedSample()); }
BENCHMARK(BM_ControlRunOverFilledShippedSample)->Unit(benchmark::kMillisecond);

// A control run against its floor, reading the organisation's rows, side by side in one run:
// each iteration reads the rows once and runs the control once. Counters: the mean wall time
// of each (action, floor, in ms) and their ratio, and the same ratio in CPU time.
struct Clocks {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double cpu = threadCpuSeconds();
    static double threadCpuSeconds()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    double wallSince() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(); }
    double cpuSince() const { return threadCpuSeconds() - cpu; }
};

template <typename Floor, typename Action>
void actionAgainstFloor(benchmark::State &state, Floor floor, Action action)
{
    double floorWall = 0, actionWall = 0, floorCpu = 0, actionCpu = 0;
    for (auto _ : state) {
        const Clocks f;
        floor();
        floorWall += f.wallSince();
        floorCpu += f.cpuSince();
        const Clocks a;
        action();
        actionWall += a.wallSince();
        actionCpu += a.cpuSince();
    }
    const double n = double(state.iterations());
    state.counters["action"] = actionWall / n * 1e3;
    state.counters["floor"] = floorWall / n * 1e3;
    state.counters["ratio"] = actionWall / floorWall;
    state.counters["cpu_ratio"] = actionCpu / floorCpu;
}

// The shipped sample's head organisation (no finding) against reading its rows.
void BM_ControlRunAgainstReadingShippedSample(benchmark::State &state)
{
    ShippedSample &s = shippedSample();
    actionAgainstFloor(
        state, [&] { benchmark::DoNotOptimize(Snapshot::load(*s.conn, ShippedSample::Head, form::builtIn().id)); },
        [&] { ControlRun(*s.conn, ShippedSample::Head, form::builtIn().id, ShippedSample::Head, Separator, checks::RuleBook::builtIn(), form::builtIn()); });
    state.counters["findings"] = s.conn->scalar("SELECT count(*) FROM T_ERROR").toDouble();
}
BENCHMARK(BM_ControlRunAgainstReadingShippedSample)->Unit(benchmark::kMillisecond);

// The synthetic organisation with every section filled (6,318 findings, which replace those
// of the iteration before) against reading its rows.
void BM_ControlRunAgainstReadingSyntheticOrganisation(benchmark::State &state)
{
    FilledOrganisation &o = organisation();
    actionAgainstFloor(
        state, [&] { benchmark::DoNotOptimize(Snapshot::load(*o.conn, Org, form::builtIn().id)); },
        [&] { ControlRun(*o.conn, Org, form::builtIn().id, Org, Separator, checks::RuleBook::builtIn(), form::builtIn()); });
    state.counters["findings"] = o.conn->scalar("SELECT count(*) FROM T_ERROR").toDouble();
}
BENCHMARK(BM_ControlRunAgainstReadingSyntheticOrganisation)->Unit(benchmark::kMillisecond);

void BM_WithinSectionSetConsistent(benchmark::State &state) { runSet(state, consistentOrganisation(), withinSet); }
BENCHMARK(BM_WithinSectionSetConsistent)->Unit(benchmark::kMillisecond);

void BM_CrossSectionSetConsistent(benchmark::State &state) { runSet(state, consistentOrganisation(), crossSet); }
BENCHMARK(BM_CrossSectionSetConsistent)->Unit(benchmark::kMillisecond);

void BM_DictionaryRowSetConsistent(benchmark::State &state) { runSet(state, consistentOrganisation(), dictionarySet); }
BENCHMARK(BM_DictionaryRowSetConsistent)->Unit(benchmark::kMillisecond);

}  // namespace
