// A sample with known faults (tests/data/faulty, written by mksample from the shipped sample):
// the head organisation alone, with one fault for the within-section set, one across
// sections, one on a free row, and a wrong OKPO check digit. It shows the protocol's
// findings and the refused output files.

#include "checks/ControlRun.h"
#include "model/Files.h"
#include "model/Workspace.h"
#include "output/DetailsChecks.h"
#include "output/PreOutputChecks.h"
#include "platform/Archive.h"
#include "platform/Settings.h"
#include "startup/DataModule.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace kv;

namespace {

constexpr int Form = 670;
constexpr long long Head = 101500;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct FaultySample : testing::Test {
    // The workspace's decimal separator once the main window has been shown.
    static constexpr QChar Separator = QLatin1Char(',');
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn;

    void SetUp() override
    {
        const QByteArray details = readFile(KV_TEST_DATA_DIR "/faulty/InfoScriptGenerate.xml");
        const QByteArray data = readFile(KV_TEST_DATA_DIR "/faulty/Export_Data.xml");
        ASSERT_FALSE(details.isEmpty());
        ASSERT_FALSE(data.isEmpty());
        dir.writeFile(files::InstitutionList, details);
        archive::write(dir.file(files::DataArchive), {{QStringLiteral("Export_Data.xml"), data}}, Settings::defaultArchivePassword());
        auto dm = dir.dataModule();
        ASSERT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
        dm.reset();
        conn = test::openDatabase(dir);
    }

    // (section, row, free row or not, name) of the findings in T_ERROR.
    std::multiset<std::tuple<int, int, bool, QString>> findings()
    {
        std::multiset<std::tuple<int, int, bool, QString>> out;
        db::Statement st(*conn, "SELECT Section_ID, STRK, DIC_VAL, Name FROM T_ERROR");
        while (st.next()) out.insert({st.value(0).toInt(), st.value(1).toInt(), st.value(2).toInt64() != 0, st.value(3).toString()});
        return out;
    }
};

}  // namespace

TEST_F(FaultySample, TheProtocolHoldsTheFindingsOfEachCheckSet)
{
    ASSERT_EQ(checks::ControlRun(*conn, Head, Form, Head, Separator, checks::RuleBook::builtIn(), form::builtIn()), checks::ControlRunResult::Checked);
    const auto found = findings();
    EXPECT_EQ(found, (std::multiset<std::tuple<int, int, bool, QString>>{
                         // within a section
                         {1, 1, false, "Cтрока 01: допустимый диапазон [1..10]"},
                         {1, 2, false, "Cтрока 02: допустимый диапазон [1..6]"},
                         // across sections
                         {0, 0, false, "Раздел 7.2 графа 3 строка 01 <= Раздел 2.1 графа 9 строка 04"},
                         {0, 0, false, "Раздел 7.2 графа 3 строка 02 <= Раздел 2.1 графа 9 строка 03"},
                         // free rows
                         {6, 1, true, "Графа 12 строка 01 <=  Графа 7 строка 01"},
                         {6, 2, true, "Графа 15 строка 02 <=  Графа 7 строка 02"},
                     }));
}

TEST_F(FaultySample, TheDetailsHaveOneFindingForTheMinistryFile)
{
    const auto ministry = output::detailsFindings(*conn, Head, Form, OutputKind::MinistryFile);
    ASSERT_EQ(ministry.size(), 1u);
    EXPECT_EQ(ministry[0].name, "Некорректное значение ОКПО в реквизитах организации");
    EXPECT_TRUE(output::detailsFindings(*conn, Head, Form, OutputKind::BranchFile).empty()) << "the branch file does not test the OKPO";
}

TEST_F(FaultySample, TheOutputFilesAreRefusedWithTheProtocol)
{
    const output::PreOutputResult ministry = output::checkMinistryOutput(*conn, Head, Form, Separator, checks::RuleBook::builtIn(), form::builtIn());
    EXPECT_EQ(ministry.outcome, output::PreOutputResult::Outcome::Findings);
    EXPECT_EQ(ministry.message, "Данные для Минвелтор России не формируются.\n\rНаличие ошибок в протоколе контроля.");
    // The protocol of the refused file: the control findings and the details finding.
    const auto withDetails = findings();
    EXPECT_EQ(withDetails.count({0, 3, false, "Некорректное значение ОКПО в реквизитах организации"}), 1u);

    const output::PreOutputResult branch = output::checkBranchOutput(*conn, Head, Head, Form, Separator, checks::RuleBook::builtIn(), form::builtIn());
    EXPECT_EQ(branch.outcome, output::PreOutputResult::Outcome::Findings);
    EXPECT_EQ(branch.message, "Данные для головной образовательной организации не формируются.\n\rНаличие ошибок в протоколе контроля.");
}
