// The evaluator of the rules driven by a caller of its own: cells from memory, no database, and
// a report that sees every instance, passed or failed, with the evaluator standing at it.

#include "MemoryCells.h"
#include "checks/Evaluator.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::checks;

namespace {

struct Seen {
    int rule;
    int64_t r;       // the loop value
    long long dic;   // the free row's, else 0
    bool failed;
    double operand;  // the rule's first operand at the instance
    QString name;    // the finding's name, for a failed instance
};

class Recorder final : public InstanceReport {
public:
    std::vector<Seen> seen;
    void instance(Evaluator &at, const Rule &rule, bool failed) override
    {
        seen.push_back({rule.number, rule.loops.empty() ? 0 : at.slotValues()[size_t(rule.loops[0].slot)], at.freeRow() ? at.freeRow()->dic : 0,
                        failed, rule.operands.empty() ? 0.0 : double(at.number(*rule.operands[0])), failed ? at.finding().name : QString()});
    }
};

DataRow row(int section, int r, long long dic, std::initializer_list<std::pair<int, double>> values, int vo = 0)
{
    return dataRow(vo, section, r, dic, values);
}
}  // namespace

TEST(RuleEvaluator, ReportsEveryInstanceWithItsOperandsOverCellsOfAnotherSource)
{
    RuleBook book;
    book.parse(CheckSet::Within, QStringLiteral("section 5 (2.1)\n"
                                                "| No. | Rows / columns | Operands | Condition | Missing | STRK | Name | ERR |\n"
                                                "| 1 | r = 2..4 | A = c3[r] | A <= c3[1] | zero | r | \"Строка \" + r | f0(A) |\n"
                                                "| 2 | r = 5 | A = c3[r] | A = 0 | skip | r | \"Строка \" + r | f0(A) |\n"),
               QStringLiteral("within.rules"));
    book.parse(CheckSet::Dictionary, QStringLiteral("section 6 (2.2.1)\n"
                                                    "for vo = 1\n"
                                                    "rows\n"
                                                    "| No. | Rows | Operands | Condition | Name | ERR | Rows / columns |\n"
                                                    "| 3 | all | A = GR12 | R1(A) <= R1(GR7) | \"Графа 12 строка 0\" + row | F0(A) | once |\n"
                                                    "end\n"
                                                    "end\n"),
               QStringLiteral("dictionary.rules"));
    MemoryCells cells({row(5, 1, 0, {{3, 10}}), row(5, 2, 0, {{3, 4}}), row(5, 3, 0, {{3, 12}}), row(6, 2, 2090207, {{7, 5}, {12, 6}}, 1),
                       row(6, 2, 2080201, {{7, 5}, {12, 5}}, 1)});
    Recorder report;
    Evaluator(cells, report, CheckSet::Within, *book.section(CheckSet::Within, 5), QStringLiteral("500"), 670, 5, std::nullopt, QLatin1Char(',')).run();
    Evaluator(cells, report, CheckSet::Dictionary, *book.section(CheckSet::Dictionary, 6), QStringLiteral("500"), 670, 6, std::nullopt, QLatin1Char(',')).run();

    // Row 4 is absent and reads 0; rule 2 skips its absent row 5 and reports nothing.
    const std::vector<std::tuple<int, int64_t, long long, bool, double, QString>> expected = {
        {1, 2, 0, false, 4, QString()},
        {1, 3, 0, true, 12, QStringLiteral("Строка 3")},
        {1, 4, 0, false, 0, QString()},
        {3, 0, 2080201, false, 5, QString()},
        {3, 0, 2090207, true, 6, QStringLiteral("Графа 12 строка 02")},
    };
    ASSERT_EQ(report.seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Seen &s = report.seen[i];
        EXPECT_EQ(std::make_tuple(s.rule, s.r, s.dic, s.failed, s.operand, s.name), expected[i]) << i;
    }
}

TEST(RuleEvaluator, AnEmptyCellEndsTheWalkWhateverTheReport)
{
    RuleBook book;
    book.parse(CheckSet::Within, QStringLiteral("section 5 (2.1)\n"
                                                "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n"
                                                "| 1 | once | c3[1] >= 0 | zero | 1 | \"n\" | \"e\" |\n"),
               QStringLiteral("within.rules"));
    DataRow empty = row(5, 1, 0, {});
    empty.nulls = 1u;  // GR3
    MemoryCells cells({empty});
    Recorder report;
    EXPECT_THROW(Evaluator(cells, report, CheckSet::Within, *book.section(CheckSet::Within, 5), QStringLiteral("500"), 670, 5, std::nullopt, QLatin1Char(',')).run(),
                 ConversionError);
    EXPECT_TRUE(report.seen.empty());
}

TEST(RuleEvaluator, RoundedValuesCompareAsTheirUnitsWhateverTheirSize)
{
    // Each rule compares two rounded cells of a row; every instance is decided as comparing
    // the two rounded values one by one decides it.
    RuleBook book;
    book.parse(CheckSet::Within, QStringLiteral("section 5 (2.1)\n"
                                                "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n"
                                                "| 1 | r = 1..20 | R1(c3[r]) = R1(c4[r]) | zero | r | \"n\" | \"e\" |\n"
                                                "| 2 | r = 1..20 | R1(c3[r]) < R2(c4[r]) | zero | r | \"n\" | \"e\" |\n"
                                                "| 3 | r = 1..20 | R2(c3[r]) >= R1(c4[r]) | zero | r | \"n\" | \"e\" |\n"
                                                "| 4 | r = 1..20 | R1(c3[r]) <> R1(c4[r]) | zero | r | \"n\" | \"e\" |\n"
                                                "| 5 | r = 1..20 | R2(c3[r]) <= R2(c4[r]) | zero | r | \"n\" | \"e\" |\n"
                                                "| 6 | r = 1..20 | R1(c3[r]) > R1(c4[r]) | zero | r | \"n\" | \"e\" |\n"),
               QStringLiteral("within.rules"));
    const double pairs[][2] = {
        {0, -0.0}, {-0.0, 0.04}, {5, 5.04}, {5, 4.95}, {5, 5.05}, {2.45, 2.5}, {0.05, 0.1}, {-0.05, 0},
        {9007199254740991.0, 9007199254740992.0}, {9007199254740992.0, 9007199254740994.0}, {-9007199254740991.0, -9007199254740992.0},
        {1e17, 1e17 + 16}, {1e300, 1e300}, {1e308, -1e308}, {3, 3}, {-7, 7}, {0.1, 0}, {123456789012, 123456789012.5},
        {-1e15, -1e15 - 1}, {7, 6.96},
    };
    std::vector<DataRow> rows;
    for (int r = 1; r <= 20; ++r) rows.push_back(row(5, r, 0, {{3, pairs[r - 1][0]}, {4, pairs[r - 1][1]}}));
    MemoryCells cells(rows);

    struct Decided : InstanceReport {
        std::vector<std::tuple<int, int64_t, bool>> seen, expected;
        void instance(Evaluator &at, const Rule &rule, bool failed) override
        {
            const int64_t r = at.slotValues()[size_t(rule.loops[0].slot)];
            const Expr &c = *rule.condition;
            seen.emplace_back(rule.number, r, failed);
            expected.emplace_back(rule.number, r, !at.relation(*c.args[0], c.rels[0], *c.args[1]));
        }
    } report;
    Evaluator(cells, report, CheckSet::Within, *book.section(CheckSet::Within, 5), QStringLiteral("500"), 670, 5, std::nullopt, QLatin1Char(',')).run();
    ASSERT_EQ(report.seen.size(), 6u * 20u);
    EXPECT_EQ(report.seen, report.expected);
    // A few decided by hand: 5.04 and 4.95 round to 5.0, 2.45 (just above the half) to 2.5,
    // 2^53 + 2 is another whole number.
    const auto failed = [&](int rule, int r) { return std::get<2>(report.seen[size_t((rule - 1) * 20 + r - 1)]); };
    EXPECT_FALSE(failed(1, 3));
    EXPECT_FALSE(failed(1, 4));
    EXPECT_FALSE(failed(1, 6));
    EXPECT_TRUE(failed(1, 10));
    EXPECT_FALSE(failed(1, 1)) << "0 and -0 are equal";
}
