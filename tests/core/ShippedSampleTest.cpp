// The sample report the program ships with: imported at the first start, it passes every
// control rule and every details test, so that the protocol, both output files and the
// printed report can be tried on it at once.

#include "checks/ControlRun.h"
#include "model/FormDescription.h"
#include "model/Files.h"
#include "model/Workspace.h"
#include "output/DetailsChecks.h"
#include "output/OutputFile.h"
#include "output/PreOutputChecks.h"
#include "platform/Archive.h"
#include "platform/Settings.h"
#include "refbooks/DesignedGrids.h"
#include "startup/DataModule.h"
#include "support/TestSupport.h"
#include "workspace/CellRules.h"
#include "workspace/SectionBinding.h"
#include "workspace/Totals.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

using namespace kv;

namespace {

constexpr int Form = 670;
constexpr long long Head = 101500;
const long long Organisations[] = {101500, 101501, 101502};
const int StudyForms[] = {0, 1, 3, 5, 7};

// A stored row: organisation, form of study, section, row, DIC_VAL.
using RowKey = std::tuple<long long, int, int, int, long long>;

struct ShippedSample : testing::Test {
    // The workspace's decimal separator once the main window has been shown.
    static constexpr QChar Separator = QLatin1Char(',');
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

    // Every row of the form with its values; an empty cell reads 0 (the first-start input
    // cannot leave a cell empty, a total row leaves the columns it does not sum empty).
    std::map<RowKey, std::vector<double>> rows()
    {
        std::map<RowKey, std::vector<double>> out;
        db::Statement st(*conn, "SELECT * FROM T_DATA WHERE ID_FORM = 670");
        while (st.next()) {
            std::vector<double> values;
            for (int k = 3; k <= 30; ++k) values.push_back(st.value("GR" + QString::number(k)).toDouble());
            out[{st.value("ID").toInt64(), st.value("ID_VO").toInt(), st.value("ID_SECTION").toInt(), st.value("ID_ROW").toInt(),
                 st.value("DIC_VAL").toInt64()}] = values;
        }
        return out;
    }

    output::OutputSettings settings()
    {
        return {form::builtIn(), 0, Settings::defaultArchivePassword(), QDateTime(QDate(2023, 3, 15), QTime(9, 5, 7))};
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
        ASSERT_EQ(checks::ControlRun(*conn, id, Form, Head, Separator, checks::RuleBook::builtIn(), form::builtIn()), checks::ControlRunResult::Checked) << id;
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
    const output::PreOutputResult ministry = output::checkMinistryOutput(*conn, Head, Form, Separator, checks::RuleBook::builtIn(), form::builtIn());
    ASSERT_TRUE(ministry.passed()) << ministry.message.toStdString() << "\n" << findings().toStdString();
    const QString name = output::writeMinistryFile(*conn, settings(), out.path(), Head, ministry.headWithoutOwnData);
    EXPECT_TRUE(QFileInfo::exists(QDir(out.path()).filePath(name + ".zip"))) << name.toStdString();
    // The file's entry is the document byte for byte, although its data were deflated in
    // pieces while it was written and its beginning was given last.
    const archive::Entry written = archive::readFirst(QDir(out.path()).filePath(name + ".zip"), Settings::defaultArchivePassword());
    const QByteArray document = output::ministryDocument(*conn, settings(), Head, ministry.headWithoutOwnData).xml;
    EXPECT_GT(document.size(), 1 << 20);
    EXPECT_TRUE(written.data == document);

    for (long long branch : {101501LL, 101502LL}) {
        const output::PreOutputResult check = output::checkBranchOutput(*conn, branch, Head, Form, Separator, checks::RuleBook::builtIn(), form::builtIn());
        ASSERT_TRUE(check.passed()) << branch << ": " << check.message.toStdString() << "\n" << findings().toStdString();
    }
    const QString branchName = output::writeBranchFile(*conn, settings(), out.path(), 101501);
    EXPECT_EQ(branchName, output::BranchFileBaseName);
    const archive::Entry entry = archive::readFirst(QDir(out.path()).filePath(branchName + ".zip"), Settings::defaultArchivePassword());
    EXPECT_EQ(entry.name, branchName + ".xml");
    EXPECT_GT(entry.data.size(), 1000);
}

TEST_F(ShippedSample, TotalRowsAreTheProgramsSumsAndAfterRecomputingThemNothingIsFoundAndBothFilesAreWritten)
{
    const auto before = rows();
    ASSERT_GT(before.size(), 1000u);
    for (long long id : Organisations)
        for (int vo : StudyForms) recomputeTotalRows(*conn, form::builtIn(), id, Form, vo);
    const auto after = rows();
    for (const auto &[key, values] : before) {
        const auto [id, vo, section, row, dic] = key;
        const auto it = after.find(key);
        if (it == after.end()) {
            ADD_FAILURE() << id << " vo " << vo << " section " << section << " row " << row << ": a total row without free rows";
            continue;
        }
        for (int k = 3; k <= 30; ++k)
            EXPECT_EQ(it->second[size_t(k - 3)], values[size_t(k - 3)])
                << id << " vo " << vo << " section " << section << " row " << row << " GR" << k << ": stored, then recomputed";
    }
    for (const auto &[key, values] : after)
        EXPECT_TRUE(before.count(key)) << std::get<0>(key) << " section " << std::get<2>(key) << " row " << std::get<3>(key)
                                       << ": a total row that was not stored";

    for (long long id : Organisations) {
        ASSERT_EQ(checks::ControlRun(*conn, id, Form, Head, Separator, checks::RuleBook::builtIn(), form::builtIn()), checks::ControlRunResult::Checked) << id;
        EXPECT_EQ(findingCount(), 0) << id << ":\n" << findings().toStdString();
    }
    QTemporaryDir out;
    const output::PreOutputResult ministry = output::checkMinistryOutput(*conn, Head, Form, Separator, checks::RuleBook::builtIn(), form::builtIn());
    ASSERT_TRUE(ministry.passed()) << ministry.message.toStdString() << "\n" << findings().toStdString();
    const QString name = output::writeMinistryFile(*conn, settings(), out.path(), Head, ministry.headWithoutOwnData);
    EXPECT_TRUE(QFileInfo::exists(QDir(out.path()).filePath(name + ".zip"))) << name.toStdString();
    for (long long id : Organisations) {
        QTemporaryDir branchOut;
        const output::PreOutputResult check = output::checkBranchOutput(*conn, id, Head, Form, Separator, checks::RuleBook::builtIn(), form::builtIn());
        ASSERT_TRUE(check.passed()) << id << ": " << check.message.toStdString() << "\n" << findings().toStdString();
        const QString branchName = output::writeBranchFile(*conn, settings(), branchOut.path(), id);
        EXPECT_TRUE(QFileInfo::exists(QDir(branchOut.path()).filePath(branchName + ".zip"))) << id;
    }
}

TEST_F(ShippedSample, EveryValueIsOneTheGridWouldTake)
{
    // Cells of the one-digit rule hold 0 or 1; cells without a decimal separator hold whole
    // numbers; cells that do not apply (grey "X") hold 0, for the organisation's protection as
    // the first start set it.
    std::map<std::pair<int, bool>, GridDescription> grids;
    const auto grid = [&](int section, bool appendix) -> const GridDescription & {
        auto it = grids.find({section, appendix});
        if (it == grids.end()) it = grids.emplace(std::pair{section, appendix}, loadGrid(*conn, Form, section, appendix)).first;
        return it->second;
    };
    int checked = 0;
    for (const auto &[key, values] : rows()) {
        const auto [id, vo, section, row, dic] = key;
        for (int k = 3; k <= 30; ++k) {
            const double v = values[size_t(k - 3)];
            if (oneDigitRule(section, QStringLiteral("GR%1").arg(k), row)) {
                EXPECT_TRUE(v == 0 || v == 1) << id << " section " << section << " row " << row << " GR" << k << ": " << v;
                ++checked;
            }
            if (noSeparatorRule(section, row)) {
                EXPECT_EQ(v, std::round(v)) << id << " section " << section << " row " << row;
            }
        }
    }
    EXPECT_GT(checked, 100) << "sections 1.2, 1.3, 4.3, 4.7, 6, 7.1 and 8 hold answers";

    for (long long id : Organisations) {
        const bool p1 = conn->scalar("SELECT P1 FROM T_INSTITUTION WHERE ID = :ID", {{":ID", id}}).toInt() == 1;
        for (int section = 1; section <= 59; ++section) {
            const RowRange range = sectionRowRange(*conn, Form, section);
            for (const ReadOnlyCell &c : protectedCells(*conn, Form, section, p1)) {
                if (p1 && c.status != 1) continue;  // a loaded cell keeps its value
                const bool appendix = range.numAppendix > 0 && c.row >= range.numAppendix;
                const auto &columns = grid(section, appendix).columns;
                ASSERT_LE(size_t(c.column), columns.size()) << section;
                const QString field = columns[size_t(c.column - 1)].field;
                const double v = conn->scalar("SELECT Sum(" + field + ") FROM T_DATA WHERE ID = :ID AND ID_SECTION = :S AND ID_ROW = :R",
                                              {{":ID", id}, {":S", section}, {":R", c.row}})
                                     .toDouble();
                EXPECT_EQ(v, 0) << id << " section " << section << " row " << c.row << " " << field.toStdString() << " does not apply";
            }
        }
        // The cells that the designed grids of the dictionary sections cross out, free rows and
        // fixed rows alike.
        const designed::DesignedGrids grids(form::builtIn());
        for (const designed::DesignedGrid &g : grids.all()) {
            const bool freeRows = g.kind == designed::GridKind::FreeRows;
            db::Statement st(*conn, QStringLiteral("SELECT * FROM T_DATA WHERE ID = :ID AND ID_SECTION = :S AND DIC_VAL %1 0").arg(freeRows ? "<>" : "="));
            st.bind(":ID", id).bind(":S", g.section);
            while (st.next()) {
                const int row = st.value("ID_ROW").toInt();
                if (freeRows && row != g.row) continue;
                for (int k = 3; k <= 30; ++k)
                    if (designed::cellLook(g, row, p1, k).cross) {
                        EXPECT_EQ(st.value("GR" + QString::number(k)).toDouble(), 0)
                            << id << " " << g.name.toStdString() << " row " << row << " GR" << k << " is crossed out";
                    }
            }
        }
    }
}
