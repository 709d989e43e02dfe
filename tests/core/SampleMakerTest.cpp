// The core of the sample generator on a small case: rules of its own evaluated by the check
// engine, a total row of a dictionary section that only its free rows can change, a one-digit
// cell and a cell that does not apply. After the repairs the engine finds nothing, the totals
// are what the program recomputes, and every cell holds what its grid would take.

#include "SampleMaker.h"

#include "checks/CheckSets.h"
#include "support/TestSupport.h"
#include "workspace/Totals.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::sample;
using checks::CheckSet;

namespace {

constexpr long long Org = 500;

struct SampleMaker : testing::Test {
    // The workspace's decimal separator once the main window has been shown.
    static constexpr QChar Separator = QLatin1Char(',');
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
    FormFacts form = FormFacts::load(*conn);
    std::mt19937 random{7};
    Data data{form, random};
    checks::RuleBook rules;

    void SetUp() override
    {
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :ID, 'ОО')", {{":ID", Org}});
        // 1.3: two one-digit answers whose sum must reach 2.
        rules.parse(CheckSet::Within, QStringLiteral("section 3 (1.3)\n"
                                                     "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n"
                                                     "| 1 | once | c3[1] + c4[1] >= 2 | zero | 1 | \"answers\" | f0(c3[1]) |\n"),
                    QStringLiteral("within.rules"));
        // 2.2.1, full-time: the total row 02 column 5 at most its column 4; the free rows'
        // column 12 at most their column 7.
        rules.parse(CheckSet::Cross, QStringLiteral("group 1 (2.2.1)\n"
                                                    "| No. | Rows / columns | Condition | Name | ERR |\n"
                                                    "| 1 | once | C(1, 6, 2, 5) <= C(1, 6, 2, 4) | \"total\" | f0(C(1, 6, 2, 5)) |\n"),
                    QStringLiteral("cross.rules"));
        rules.parse(CheckSet::Dictionary, QStringLiteral("section 6 (2.2.1)\n"
                                                         "for vo = 1\n"
                                                         "rows\n"
                                                         "| No. | Rows | Condition | Name | ERR | Rows / columns |\n"
                                                         "| 1 | all | R1(GR12) <= R1(GR7) | \"free\" | F0(GR12) | once |\n"
                                                         "end\n"
                                                         "end\n"),
                    QStringLiteral("dictionary.rules"));
    }

    // The findings of the three sets over the rows as stored.
    int findings()
    {
        sync(*conn, data);
        conn->exec("DELETE FROM T_ERROR");
        checks::CheckSets sets(*conn, Separator, rules, form::builtIn());
        sets.setCurrentParentId(Org);
        sets.checkOrganisation(Org, FormId);
        return sets.findingsWritten();
    }
};

}  // namespace

TEST_F(SampleMaker, RepairsUntilTheEngineFindsNothingWithTheProgramsTotals)
{
    const Key a{Org, 1, 6, 2, 2090207}, b{Org, 1, 6, 2, 2080201};
    for (const Key &k : {a, b}) data.create(k, 1.0, true);
    data.set(a, 4, 3);
    data.set(a, 5, 9);
    data.set(b, 4, 2);
    data.set(b, 5, 1);
    data.set(a, 7, 2);
    data.set(a, 12, 6);
    data.create(Key{Org, 0, 3, 1, 0}, 1.0, true);
    refreshTotals(*conn, data, Org, 1);
    ASSERT_EQ(data.value(Key{Org, 1, 6, 2, 0}, 5), 10) << "the total row holds the program's sum";
    ASSERT_EQ(findings(), 3);

    Repairs repairs(*conn, data, rules, {Organisation{Org, Org, 1.0}}, Org);
    for (int round = 0; round < 20 && repairs.round() > 0;) ++round;
    EXPECT_EQ(findings(), 0);

    // The total row changed only through its free rows: recomputing it changes nothing.
    const double total5 = data.value(Key{Org, 1, 6, 2, 0}, 5), total4 = data.value(Key{Org, 1, 6, 2, 0}, 4);
    EXPECT_EQ(total5, data.value(a, 5) + data.value(b, 5));
    EXPECT_LE(total5, total4);
    recomputeTotalRows(*conn, form::builtIn(), Org, FormId, 1);
    EXPECT_EQ(conn->scalar("SELECT GR5 FROM T_DATA WHERE ID = :ID AND ID_VO = 1 AND ID_SECTION = 6 AND ID_ROW = 2 AND DIC_VAL = 0", {{":ID", Org}})
                  .toDouble(),
              total5);
    // The one-digit answers are 0 or 1, so both became 1.
    EXPECT_EQ(data.value(Key{Org, 0, 3, 1, 0}, 3), 1);
    EXPECT_EQ(data.value(Key{Org, 0, 3, 1, 0}, 4), 1);
}

TEST_F(SampleMaker, NewRowsKeepTheCellRulesOfTheGrids)
{
    // 1.3 row 11 column 4 does not apply; 1.3 takes 0 or 1 only; 2.1 takes counts.
    ASSERT_TRUE(form.notApplicable(3, 11, 4));
    for (int i = 0; i < 20; ++i) {
        const DataRow &r = data.create(Key{Org, 0, 3, 11, 0}, 1.0);
        EXPECT_EQ(r.value(4), 0);
        for (int k : {3, 5}) EXPECT_TRUE(r.value(k) == 0 || r.value(k) == 1) << r.value(k);
    }
    double sum = 0;
    for (int i = 0; i < 20; ++i) sum += data.create(Key{Org, 0, 5, 3, 0}, 10.0).value(3);
    EXPECT_GT(sum, 20) << "counts are not limited to answers";
}

TEST_F(SampleMaker, TheSamplesOfTheFirstStartAreWrittenWithoutEmptyCells)
{
    const Key k{Org, 1, 6, 2, 2090207};
    data.create(k, 1.0, true);
    data.set(k, 4, 3);
    refreshTotals(*conn, data, Org, 1);
    const QString xml = QString::fromUtf8(exportXml(data));
    EXPECT_TRUE(xml.contains("<T_DATA><ID>500</ID><ID_FORM>670</ID_FORM><ID_VO>1</ID_VO><ID_SECTION>6</ID_SECTION><ID_ROW>2</ID_ROW>"
                             "<DIC_VAL>2090207</DIC_VAL><GR4>3</GR4></T_DATA>"))
        << xml.toStdString();
    // The total rows 02, 04 and 08 that the program computes from it.
    for (int row : {2, 4, 8})
        EXPECT_TRUE(xml.contains(QStringLiteral("<ID_SECTION>6</ID_SECTION><ID_ROW>%1</ID_ROW><DIC_VAL>0</DIC_VAL><GR4>3</GR4></T_DATA>").arg(row)))
            << row;
}
