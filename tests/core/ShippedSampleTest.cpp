// The sample report the program ships with: imported at the first start, it passes every
// control rule and every details test, so that the protocol, both output files and the
// printed report can be tried on it at once.

#include "checks/ControlRun.h"
#include "model/Files.h"
#include "model/Workspace.h"
#include "output/DetailsChecks.h"
#include "output/OutputFile.h"
#include "output/PreOutputChecks.h"
#include "platform/Archive.h"
#include "platform/Settings.h"
#include "startup/DataModule.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;

namespace {

constexpr int Form = 670;
constexpr long long Head = 101500;
const long long Organisations[] = {101500, 101501, 101502};

struct ShippedSample : testing::Test {
    test::RecordingDialogs dialogs;
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn;

    void SetUp() override
    {
        dir.addSamples();
        auto dm = dir.dataModule();
        ASSERT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
        dm.reset();
        conn = test::openDatabase(dir);
    }

    // The findings of the last run, one line each, for a readable failure.
    QString findings()
    {
        QString out;
        db::Statement st(*conn, "SELECT ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR");
        while (st.next()) {
            QStringList fields;
            for (int i = 0; i < 7; ++i) fields << st.value(i).toString();
            out += fields.join(" | ") + "\n";
        }
        return out;
    }
    int findingCount() { return conn->scalar("SELECT count(*) FROM T_ERROR").toInt(); }

    output::OutputSettings settings()
    {
        return {Form, QStringLiteral("6666670_2022"), 0, Settings::defaultArchivePassword(), QDateTime(QDate(2023, 3, 15), QTime(9, 5, 7))};
    }
};

}  // namespace

TEST_F(ShippedSample, HoldsAHeadAndTwoBranchesWithDataInEverySectionThatHasRules)
{
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_INSTITUTION").toInt(), 3);
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_INSTITUTION WHERE PARENT_ID = 101500 AND ID <> 101500").toInt(), 2);
    for (long long id : Organisations) {
        // Plausible figures: most value cells filled, not a form of zeros.
        const int rows = conn->scalar("SELECT count(*) FROM T_DATA WHERE ID = :ID", {{":ID", id}}).toInt();
        EXPECT_GT(rows, 300) << id;
        const int emptyRows = conn->scalar(
                                      "SELECT count(*) FROM T_DATA WHERE ID = :ID AND GR3+GR4+GR5+GR6+GR7+GR8+GR9+GR10+GR11+GR12+GR13+GR14 = 0",
                                      {{":ID", id}})
                                  .toInt();
        EXPECT_LT(emptyRows * 2, rows) << id << ": most rows are zeros";
        // Free rows with programmes of the reference books.
        EXPECT_GT(conn->scalar("SELECT count(*) FROM T_DATA d JOIN T_DIC_SPEC s ON s.ID_DIC = d.DIC_VAL WHERE d.ID = :ID AND d.ID_SECTION = 6",
                               {{":ID", id}})
                      .toInt(),
                  0)
            << id;
    }
    // People and things are counted in whole numbers, none below zero.
    QStringList odd;
    for (int k = 3; k <= 30; ++k) odd << QStringLiteral("GR%1 <> round(GR%1) OR GR%1 < 0").arg(k);
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_DATA WHERE " + odd.join(" OR ")).toInt(), 0);
}

TEST_F(ShippedSample, NoOrganisationHasAFindingWithTheHeadSelected)
{
    for (long long id : Organisations) {
        ASSERT_EQ(checks::ControlRun(*conn, id, Form, Head), checks::ControlRunResult::Checked) << id;
        EXPECT_EQ(findingCount(), 0) << id << ":\n" << findings().toStdString();
    }
}

TEST_F(ShippedSample, DetailsPassForBothOutputFiles)
{
    for (long long id : Organisations) {
        EXPECT_TRUE(output::detailsFindings(*conn, id, Form, OutputKind::MinistryFile).empty()) << id;
        EXPECT_TRUE(output::detailsFindings(*conn, id, Form, OutputKind::BranchFile).empty()) << id;
    }
}

TEST_F(ShippedSample, TheMinistryFileAndTheBranchFileAreWritten)
{
    QTemporaryDir out;
    const output::PreOutputResult ministry = output::checkMinistryOutput(*conn, Head, Form);
    ASSERT_TRUE(ministry.passed()) << ministry.message.toStdString() << "\n" << findings().toStdString();
    const QString name = output::writeMinistryFile(*conn, settings(), out.path(), Head, ministry.headWithoutOwnData);
    EXPECT_TRUE(QFileInfo::exists(QDir(out.path()).filePath(name + ".zip"))) << name.toStdString();

    for (long long branch : {101501LL, 101502LL}) {
        const output::PreOutputResult check = output::checkBranchOutput(*conn, branch, Head, Form);
        ASSERT_TRUE(check.passed()) << branch << ": " << check.message.toStdString() << "\n" << findings().toStdString();
    }
    const QString branchName = output::writeBranchFile(*conn, settings(), out.path(), 101501);
    EXPECT_EQ(branchName, output::BranchFileBaseName);
    const archive::Entry entry = archive::readFirst(QDir(out.path()).filePath(branchName + ".zip"), Settings::defaultArchivePassword());
    EXPECT_EQ(entry.name, branchName + ".xml");
    EXPECT_GT(entry.data.size(), 1000);
}
