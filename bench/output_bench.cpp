// The ministry file's pre-output checks and the file itself over a head organisation with 99
// branches, every section of every organisation filled; the time is reported per organisation.
// The values are synthetic, so the check sets find many rule failures ("findings"), and writing
// them is part of the checks' time.

#include "model/Report.h"
#include "output/OutputFile.h"
#include "output/PreOutputChecks.h"
#include "platform/Decimal.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

constexpr long long Head = 1000;
constexpr int Organisations = 100;

struct HeadWithBranches {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
    QTemporaryDir out;
    int rows = 0;

    HeadWithBranches()
    {
        decimal::setSeparator(QLatin1Char(','));
        db::Transaction t(*conn);
        db::Statement institution = conn->prepare(
            "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, TER, Responsible_Position, Responsible_Fio, Responsible_Tel, EMAIL, "
            "Leader_Position, Leader_Fio, INN, KPP, KAT_OU, OKPO, OGRN, Data, ZamLeader_Check) VALUES (?1, ?2, ?3, '01000', "
            "'Заместитель', 'Иванова А.А.', '(843) 231-45-70', 'info@college.example', 'Директор', 'Петров П.П.', '1655012344', "
            "'165501001', 1, '02681234', '1021600001235', '2022-10-05', 0)");
        QString sql = "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL";
        for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", GR%1").arg(k);
        sql += ") VALUES (?1, ?2, ?3, ?4, ?5, ?6";
        for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", ?%1").arg(k + 4);
        sql += ")";
        db::Statement insert = conn->prepare(sql);
        const auto formRows = conn->select("SELECT ID_SECTION, ID_ROW_NUM FROM T_Form_Row WHERE ID_FORM = 670 ORDER BY ID_SECTION, ID_ROW_NUM");
        for (long long org = Head; org < Head + Organisations; ++org) {
            institution.bind(1, org).bind(2, Head).bind(3, QStringLiteral("ОО %1").arg(org));
            institution.exec();
            institution.reset();
            const auto add = [&](int vo, int section, int row, long long dic) {
                insert.bind(1, org).bind(2, report::FormID).bind(3, vo).bind(4, section).bind(5, row).bind(6, dic);
                for (int k = 3; k <= 30; ++k) insert.bind(k + 4, double((section * 31 + row * 7 + k * 3 + vo + org) % 40) / 2);
                insert.exec();
                insert.reset();
                ++rows;
            };
            for (const db::Row &r : formRows) {
                const int section = r[0].toInt(), row = r[1].toInt();
                const bool split = (section >= 6 && section <= 19) || (section >= 21 && section <= 24);
                for (int vo : split ? std::vector<int>{1, 3, 5, 7} : std::vector<int>{0}) {
                    add(vo, section, row, 0);
                    if (report::isDictionarySection(section) && section != 4)
                        for (long long dic = 1; dic <= 3; ++dic) add(vo, section, row, 1000 + dic);
                }
            }
        }
        t.commit();
    }
};

HeadWithBranches &data()
{
    static HeadWithBranches d;
    return d;
}

// Runs the body once per iteration and reports the wall time per organisation.
template <typename Body>
void perOrganisation(benchmark::State &state, Body body)
{
    HeadWithBranches &d = data();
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
    return {report::FormID, report::CodeTemplateValue, 0, QStringLiteral("bench"), QDateTime::currentDateTime()};
}

void BM_MinistryPreOutputChecks(benchmark::State &state)
{
    perOrganisation(state, [](HeadWithBranches &d) { benchmark::DoNotOptimize(output::checkMinistryOutput(*d.conn, Head, report::FormID)); });
    state.counters["findings"] = data().conn->scalar("SELECT count(*) FROM T_ERROR").toDouble();
}
BENCHMARK(BM_MinistryPreOutputChecks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MinistryDocument(benchmark::State &state)
{
    qint64 bytes = 0;
    perOrganisation(state, [&bytes](HeadWithBranches &d) { bytes = output::ministryDocument(*d.conn, settings(), Head, false).xml.size(); });
    state.counters["xml_bytes"] = double(bytes);
}
BENCHMARK(BM_MinistryDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MinistryFile(benchmark::State &state)
{
    perOrganisation(state, [](HeadWithBranches &d) { output::writeMinistryFile(*d.conn, settings(), d.out.path(), Head, false); });
}
BENCHMARK(BM_MinistryFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MinistryChecksAndFile(benchmark::State &state)
{
    perOrganisation(state, [](HeadWithBranches &d) {
        benchmark::DoNotOptimize(output::checkMinistryOutput(*d.conn, Head, report::FormID));
        output::writeMinistryFile(*d.conn, settings(), d.out.path(), Head, false);
    });
}
BENCHMARK(BM_MinistryChecksAndFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
