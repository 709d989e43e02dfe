// Start-up benchmarks: the first-start import of a large data archive, and start-up to
// the main window shown.

#include "app/Application.h"
#include "model/Files.h"
#include "platform/Archive.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"
#include "mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>

#include <benchmark/benchmark.h>

using namespace kv;

namespace {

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

void BM_FirstStartImport100k(benchmark::State &state)
{
    const QByteArray rows = dataRows(100000);
    for (auto _ : state) {
        state.PauseTiming();
        test::ProgramDir dir;
        dir.writeFile(files::InstitutionList, kInstitutions);
        archive::write(dir.file(files::DataArchive), {{"Export_Data.xml", rows}}, Settings::defaultArchivePassword());
        auto dm = dir.dataModule();
        state.ResumeTiming();
        const auto w = dm->start([](DataModule::StartWindow) {});
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_FirstStartImport100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StartupToMainWindow(benchmark::State &state)
{
    test::ProgramDir dir;
    dir.addSamples();
    {
        auto dm = dir.dataModule();
        dm->start([](DataModule::StartWindow) {});
    }
    for (auto _ : state) {
        auto dm = dir.dataModule();
        MainWindow *window = nullptr;
        dm->start([&](DataModule::StartWindow) {
            window = new MainWindow(*dm);
            window->show();
        });
        QApplication::processEvents();
        state.PauseTiming();
        window->close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToMainWindow)->Unit(benchmark::kMillisecond);

// From "Выйти" to nothing left of the window and the data module: what the process does
// after the user closes it, before it ends.
void BM_CloseMainWindow(benchmark::State &state)
{
    test::ProgramDir dir;
    dir.addSamples();
    {
        auto dm = dir.dataModule();
        dm->start([](DataModule::StartWindow) {});
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto dm = dir.dataModule();
        MainWindow *window = nullptr;
        dm->start([&](DataModule::StartWindow) {
            window = new MainWindow(*dm);
            window->show();
        });
        QApplication::processEvents();
        state.ResumeTiming();
        window->barItem(QStringLiteral("dxBarLargeButton9"))->trigger();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dm.reset();
    }
}
BENCHMARK(BM_CloseMainWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
