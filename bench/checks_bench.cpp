// Control-run benchmarks over an organisation with every section filled and 200 free rows in
// each dictionary section: reading its rows, each check set alone, and the whole run.

#include "checks/CheckSets.h"
#include "checks/ControlRun.h"
#include "model/Report.h"
#include "refbooks/RefBooks.h"
#include "platform/Decimal.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

using namespace kv;
using namespace kv::checks;

namespace {

constexpr long long Org = 700;

struct FilledOrganisation {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
    int rows = 0;

    FilledOrganisation()
    {
        decimal::setSeparator(QLatin1Char(','));
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :ID, 'ОО')", {{":ID", Org}});
        QString sql = "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL";
        for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", GR%1").arg(k);
        sql += ") VALUES (?1, ?2, ?3, ?4, ?5, ?6";
        for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", ?%1").arg(k + 4);
        sql += ")";
        db::Transaction t(*conn);
        db::Statement insert = conn->prepare(sql);
        auto add = [&](int vo, int section, int row, long long dic) {
            insert.bind(1, Org).bind(2, report::FormID).bind(3, vo).bind(4, section).bind(5, row).bind(6, dic);
            // Fixed rows and one free row in ten hold varying values (which break rules), the
            // other free rows zeros (which break none).
            const bool varying = dic == 0 || dic % 10 == 0;
            for (int k = 3; k <= 30; ++k)
                insert.bind(k + 4, varying ? double((section * 31 + row * 7 + k * 3 + vo + dic) % 40) / 2 : 0.0);
            insert.exec();
            ++rows;
        };
        const auto formRows = conn->select("SELECT ID_SECTION, ID_ROW_NUM FROM T_Form_Row WHERE ID_FORM = 670 ORDER BY ID_SECTION, ID_ROW_NUM");
        auto split = [](int section) { return (section >= 6 && section <= 19) || (section >= 21 && section <= 24); };
        for (const db::Row &r : formRows) {
            const int section = r[0].toInt(), row = r[1].toInt();
            for (int vo : split(section) ? std::vector<int>{1, 3, 5, 7} : std::vector<int>{0}) add(vo, section, row, 0);
        }
        // The free rows go round the section's free-row sub-pages and its forms of study.
        for (const refbooks::DictionarySection &s : refbooks::dictionarySections()) {
            const std::vector<int> forms = split(s.section) ? std::vector<int>{1, 3, 5, 7} : std::vector<int>{0};
            const size_t pages = s.freeSubPages.size();
            for (size_t i = 0; i < 200; ++i)
                add(forms[(i / pages) % forms.size()], s.section, s.freeSubPages[i % pages].row, 1000 + (long long)i);
        }
        t.commit();
    }
};

FilledOrganisation &organisation()
{
    static FilledOrganisation o;
    return o;
}

void BM_ReadOrganisationRows(benchmark::State &state)
{
    FilledOrganisation &o = organisation();
    for (auto _ : state) benchmark::DoNotOptimize(Snapshot::load(*o.conn, Org, report::FormID));
    state.counters["rows"] = o.rows;
}
BENCHMARK(BM_ReadOrganisationRows)->Unit(benchmark::kMillisecond);

void BM_WithinSectionSet(benchmark::State &state)
{
    FilledOrganisation &o = organisation();
    CheckSets sets(*o.conn);
    sets.load(Org, report::FormID);
    const QString errId = QString::number(Org);
    for (auto _ : state) {
        db::Transaction t(*o.conn);
        for (int section = 1; section <= 59; ++section) sets.checkWithinSection(errId, report::FormID, section);
        state.PauseTiming();
        t.rollback();
        state.ResumeTiming();
    }
    state.counters["findings"] = double(sets.findingsWritten()) / double(state.iterations());
}
BENCHMARK(BM_WithinSectionSet)->Unit(benchmark::kMillisecond);

void BM_CrossSectionSet(benchmark::State &state)
{
    FilledOrganisation &o = organisation();
    CheckSets sets(*o.conn);
    sets.setCurrentParentId(Org);
    sets.load(Org, report::FormID);
    const QString errId = QString::number(Org);
    for (auto _ : state) {
        db::Transaction t(*o.conn);
        sets.checkAcrossSections(errId, report::FormID, 0);
        state.PauseTiming();
        t.rollback();
        state.ResumeTiming();
    }
    state.counters["findings"] = double(sets.findingsWritten()) / double(state.iterations());
}
BENCHMARK(BM_CrossSectionSet)->Unit(benchmark::kMillisecond);

void BM_DictionaryRowSet(benchmark::State &state)
{
    FilledOrganisation &o = organisation();
    CheckSets sets(*o.conn);
    sets.load(Org, report::FormID);
    const QString errId = QString::number(Org);
    for (auto _ : state) {
        db::Transaction t(*o.conn);
        for (int section = 6; section <= 54; ++section) sets.checkFreeRows(errId, report::FormID, section);
        state.PauseTiming();
        t.rollback();
        state.ResumeTiming();
    }
    state.counters["findings"] = double(sets.findingsWritten()) / double(state.iterations());
}
BENCHMARK(BM_DictionaryRowSet)->Unit(benchmark::kMillisecond);

void BM_ControlRun(benchmark::State &state)
{
    FilledOrganisation &o = organisation();
    for (auto _ : state) ControlRun(*o.conn, Org, report::FormID, Org);
}
BENCHMARK(BM_ControlRun)->Unit(benchmark::kMillisecond);

}  // namespace
