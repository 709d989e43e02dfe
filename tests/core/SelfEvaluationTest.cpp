#include "reports/SelfEvaluation.h"

#include "CheckTestData.h"

using namespace kv;
using namespace kv::reports;

namespace {

struct SelfEvaluation : test::CheckData {
    std::vector<db::Row> rows() { return selfEvaluationRows(*conn, Org); }
};

}  // namespace

TEST(SelfEvaluationRegion, AmountByRegionCode)
{
    const std::vector<std::pair<QString, double>> cases = {{"10101", 42105}, {"11302", 28481}, {"10909", 90791}, {"10203", 0},
                                                           {"10707", 0},     {"99999", 0},     {"", 0},           {"1O1O1", 0}};
    for (const auto &[ter, amount] : cases) EXPECT_DOUBLE_EQ(regionAmount(ter), amount) << ter.toStdString();
}

TEST_F(SelfEvaluation, OneRowWithoutBranchesAndIndicators)
{
    conn->exec("UPDATE T_INSTITUTION SET TER = '10101', POST = 'Адрес' WHERE ID = 500");
    conn->exec("INSERT INTO T_REGION (TER, Name) VALUES ('10101', 'Регион')");
    row(0, 5, 3, {{6, 30}, {7, 10}, {3, 2}});
    row(0, 5, 4, {{6, 10}, {3, 1}});
    row(0, 10, 8, {{9, 1}, {4, 4}});
    row(0, 39, 4, {{5, 12}, {3, 1}});
    row(0, 9, 8, {{4, 8}});
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["pzk"].toInt(), 1);
    EXPECT_EQ(r[0]["Region"].toString(), "Регион");
    EXPECT_EQ(r[0]["fil_name"].toString(), "-");
    EXPECT_EQ(r[0]["p1_13"].toString(), "-");
    EXPECT_DOUBLE_EQ(r[0]["p1_1"].toDouble(), 30);
    EXPECT_DOUBLE_EQ(r[0]["p1_1_1"].toDouble(), 10);
    EXPECT_DOUBLE_EQ(r[0]["p1_3"].toDouble(), 3);
    EXPECT_DOUBLE_EQ(r[0]["p1_5a"].toDouble(), 1);
    EXPECT_DOUBLE_EQ(r[0]["p1_5b"].toDouble(), 25);             // 1 / 4 * 100
    EXPECT_DOUBLE_EQ(r[0]["p1_6b"].toDouble(), 0);              // divisor 0
    EXPECT_DOUBLE_EQ(r[0]["p2_4"].toDouble(), 100000);          // 12 / 1 / 12 * 100 * 1000
    EXPECT_DOUBLE_EQ(r[0]["p4_1b"].toDouble(), 20);             // 8 / (30 + 10) * 100
    EXPECT_EQ(r[0].names().last(), "p4_7b");

    const ReportData data = selfEvaluationData(*conn, Org);
    EXPECT_EQ(data.fields.last(), "ZP_REGION");
    EXPECT_EQ(data.rows.at(0).last(), "42105");
}

TEST_F(SelfEvaluation, OneRowPerBranchAndZerosWithoutData)
{
    conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (501, 500, 'Филиал 1'), (502, 500, 'Филиал 2')");
    auto r = rows();  // no data of its own: one group of zeros per branch
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["fil_name"].toString(), "Филиал 1");
    EXPECT_EQ(r[1]["fil_name"].toString(), "Филиал 2");
    EXPECT_DOUBLE_EQ(r[0]["p1_1"].toDouble(), 0);

    row(0, 5, 3, {{6, 4}}, 0, 501);
    row(0, 5, 4, {{6, 3}}, 0, 501);
    r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_DOUBLE_EQ(r[0]["p1_13"].toDouble(), 7);
    EXPECT_DOUBLE_EQ(r[1]["p1_13"].toDouble(), 0);
    // A branch has no branches of its own.
    const auto branch = selfEvaluationRows(*conn, 501);
    ASSERT_EQ(branch.size(), 1u);
    EXPECT_EQ(branch[0]["pzk"].toInt(), 0);
    EXPECT_DOUBLE_EQ(branch[0]["p1_1"].toDouble(), 4);
}
