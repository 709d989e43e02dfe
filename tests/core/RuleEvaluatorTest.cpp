// The evaluator of the rules driven by a caller of its own: cells from memory, no database, and
// a report that sees every instance, passed or failed, with the evaluator standing at it.

#include "checks/Evaluator.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::checks;

namespace {

// Fixed rows and free rows kept in memory, in the check query's order.
class MemoryCells final : public CellSource {
public:
    explicit MemoryCells(std::vector<DataRow> rows) : m_snapshot(Snapshot::fromRows(std::move(rows))) {}
    const DataRow *fixedRow(int vo, int section, int row) const override { return m_snapshot.fixedRow(vo, section, row); }
    const DataRow *fixedRow(int section, int row) const override { return m_snapshot.fixedRow(section, row); }
    std::pair<const DataRow *, const DataRow *> freeRows(int section, int vo) const override { return m_snapshot.freeRows(section, vo); }
    db::Statement &statement(const QString &) override { throw std::logic_error("no query expected"); }

private:
    Snapshot m_snapshot;
};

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
    DataRow d;
    d.vo = vo;
    d.section = section;
    d.row = r;
    d.dic = dic;
    for (const auto &[k, v] : values) d.gr[size_t(k - report::FirstValueColumn)] = v;
    return d;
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
