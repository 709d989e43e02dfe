// The printed report and the soft-control report of one large organisation: every section
// filled, every fixed row for every form of study, and 20 free rows under every row of the
// list sections.

#include "model/Files.h"
#include "model/Form.h"
#include "model/Report.h"
#include "gui/reports/PrintedReportLayout.h"
#include "gui/reports/ReportRenderer.h"
#include "reports/ReportTemplate.h"
#include "reports/SoftControl.h"
#include "support/TestSupport.h"

#include "BenchSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace kv;

namespace {

constexpr long long Org = 2000;
constexpr int FreeRowsPerRow = 20;

struct LargeOrganisation {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
    int rows = 0;

    LargeOrganisation()
    {
        db::Transaction t(*conn);
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL, TER) VALUES (?1, ?1, 'Колледж', 'Колледж', '10101')",
                   {{"1", Org}});
        QString sql = "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL";
        for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", GR%1").arg(k);
        sql += ") VALUES (?1, ?2, ?3, ?4, ?5, ?6";
        for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", ?%1").arg(k + 4);
        sql += ")";
        db::Statement insert = conn->prepare(sql);
        const auto add = [&](int vo, int section, int row, long long dic) {
            insert.bind(1, Org).bind(2, form::builtIn().id).bind(3, vo).bind(4, section).bind(5, row).bind(6, dic);
            for (int k = 3; k <= 30; ++k) insert.bind(k + 4, double((section * 31 + row * 7 + k * 3 + vo + dic) % 40) / 2);
            insert.exec();
            insert.reset();
            ++rows;
        };
        const auto specialties = conn->select("SELECT ID_DIC FROM T_DIC_SPEC ORDER BY ID_DIC");
        for (const db::Row &r : conn->select("SELECT ID_SECTION, ID_ROW_NUM FROM T_Form_Row WHERE ID_FORM = 670 ORDER BY 1, 2")) {
            const int section = r[0].toInt(), row = r[1].toInt();
            const bool split = (section >= 6 && section <= 19) || (section >= 21 && section <= 24);
            for (int vo : split ? std::vector<int>{1, 3, 5} : std::vector<int>{0}) {
                add(vo, section, row, 0);
                if (form::builtIn().dictionarySection(section))
                    for (int i = 0; i < FreeRowsPerRow; ++i) add(vo, section, row, specialties[size_t(i)][0].toInt64());
            }
        }
        t.commit();
    }
};

LargeOrganisation &data()
{
    static LargeOrganisation d;
    return d;
}

void BM_PrintedReportData(benchmark::State &state)
{
    LargeOrganisation &d = data();
    for (auto _ : state) benchmark::DoNotOptimize(reports::loadPrintedReport(*d.conn, form::builtIn(), Org, form::builtIn().id));
    state.counters["rows"] = d.rows;
}
BENCHMARK(BM_PrintedReportData)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the command does before its window shows: the template, the data and the pages, once,
// as the first report of the process builds them (text measurements not yet remembered).
void BM_PrintedReportPages(benchmark::State &state)
{
    LargeOrganisation &d = data();
    size_t pages = 0;
    for (auto _ : state) {
        const auto tpl = reports::PrintedReportTemplate::load(d.dir.file(files::PrintedReportTemplate));
        pages = reports::layoutPrintedReport(tpl, reports::loadPrintedReport(*d.conn, form::builtIn(), Org, form::builtIn().id)).pages.size();
    }
    state.counters["pages"] = double(pages);
}
BENCHMARK(BM_PrintedReportPages)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same build again in the same process, as a second report of the session: the texts
// measured with the measure the window keeps for its reports.
void BM_PrintedReportPagesAgain(benchmark::State &state)
{
    LargeOrganisation &d = data();
    reports::TextMeasure measure;
    const auto build = [&] {
        const auto tpl = reports::PrintedReportTemplate::load(d.dir.file(files::PrintedReportTemplate));
        return reports::layoutPrintedReport(tpl, reports::loadPrintedReport(*d.conn, form::builtIn(), Org, form::builtIn().id), measure).pages.size();
    };
    build();
    size_t pages = 0;
    for (auto _ : state) pages = build();
    state.counters["pages"] = double(pages);
}
BENCHMARK(BM_PrintedReportPagesAgain)->Unit(benchmark::kMillisecond)->Iterations(5);

// The report built first in a fresh process (its main window's fonts already in use), then a
// second time in that process: each iteration is one process. The time is the first build;
// the counters give the mean and the worst of the first and of the second builds.
void BM_PrintedReportFirstAndAgain(benchmark::State &state)
{
    LargeOrganisation &d = data();
    const auto run = [&](double &first, double &again, double &pages) {
        QProcess p;
        bench::prepareOffscreen(p);
        p.start(QStringLiteral(KV_REPORT_PROBE), {d.dir.path(), QString::number(Org)});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 3) return false;
        first = out[0].toDouble() / 1e9;
        again = out[1].toDouble() / 1e9;
        pages = out[2].toDouble();
        return true;
    };
    double first = 0, again = 0, pages = 0;
    run(first, again, pages);  // warms the file cache
    double firstSum = 0, againSum = 0, firstWorst = 0, againWorst = 0;
    for (auto _ : state) {
        if (!run(first, again, pages)) {
            state.SkipWithError("the report probe failed");
            break;
        }
        state.SetIterationTime(first);
        firstSum += first;
        againSum += again;
        firstWorst = std::max(firstWorst, first);
        againWorst = std::max(againWorst, again);
    }
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["first_ms"] = firstSum / n * 1000;
        state.counters["first_worst_ms"] = firstWorst * 1000;
        state.counters["again_ms"] = againSum / n * 1000;
        state.counters["again_worst_ms"] = againWorst * 1000;
        state.counters["pages"] = pages;
    }
}
BENCHMARK(BM_PrintedReportFirstAndAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SoftControlFindings(benchmark::State &state)
{
    LargeOrganisation &d = data();
    size_t rows = 0;
    for (auto _ : state) rows = reports::softControlData(*d.conn, Org).rows.size();
    state.counters["findings"] = double(rows);
}
BENCHMARK(BM_SoftControlFindings)->Unit(benchmark::kMillisecond)->Iterations(5);

// The control protocol's pages for 5,000 findings whose actual values are sums of eight
// 14-digit values without a blank, each too wide for its cell and broken over lines.
void BM_ProtocolLayoutOfWideSums(benchmark::State &state)
{
    test::ProgramDir dir;
    const reports::ReportTemplate tpl = reports::ReportTemplate::load(dir.file(files::ProtocolTemplate));
    reports::ReportData findings;
    findings.name = QStringLiteral("T_Control");
    findings.fields = QStringList{"PARENT_ID", "ID", "Form_ID", "INSTITUTION", "Section", "Section_name",
                                  "VO", "VO_NAME", "KOD_NAME", "strk", "err_name", "err_value"};
    for (int i = 0; i < 5000; ++i) {
        QString sum = QString::number(98765432109877LL - i) + QStringLiteral(" =");
        for (int k = 0; k < 8; ++k)
            sum += (k ? QStringLiteral("+") : QStringLiteral(" ")) + QString::number((k % 2 ? -1 : 1) * (98765432109877LL - 7 * i - k));
        findings.rows.push_back({"0", "1", "1", "Колледж", QString::number(i / 100), QStringLiteral("Раздел %1").arg(i / 100), "1",
                                 "Без разделения по формам обучения", "09.02.07 Информационные системы и программирование",
                                 QString::number(i % 50), "Графа 6 строка 01 = Сумме граф (11+12+13+14+15+16) строки 01", sum});
    }
    size_t pages = 0;
    for (auto _ : state) pages = reports::ReportRenderer::render(tpl, findings).pages.size();
    state.counters["pages"] = double(pages);
}
BENCHMARK(BM_ProtocolLayoutOfWideSums)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
