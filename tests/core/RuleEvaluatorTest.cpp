// The evaluator of the rules driven by a caller of its own: cells from memory, no database, and
// a report that sees every instance, passed or failed, with the evaluator standing at it; and
// calls of defs evaluated at a standing evaluator, however they end.

#include "MemoryCells.h"
#include "checks/Evaluator.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

namespace {

// Expression trees built as the parser builds them, with what the rule language does not
// write: an argument that reads a cell (so that it can raise) and an argument that reads a
// parameter of the def it calls.
std::shared_ptr<Expr> node(Expr::Op op, Kind kind, std::vector<ExprP> args = {}, int64_t i = 0)
{
    auto e = std::make_shared<Expr>();
    e->op = op;
    e->kind = kind;
    e->line = 1;
    e->i = i;
    e->args.assign(args.begin(), args.end());
    return e;
}

ExprP slot(int s) { return node(Expr::Op::Slot, Kind::Int, {}, s); }
ExprP integer(int64_t v) { return node(Expr::Op::IntLit, Kind::Int, {}, v); }
ExprP cell(int column, ExprP row) { return node(Expr::Op::Cell, Kind::Double, {integer(column), std::move(row)}); }

std::shared_ptr<Expr> call(ExprP body, std::vector<int> params, std::vector<ExprP> args)
{
    auto e = node(Expr::Op::Call, body->kind, std::move(args));
    e->body = std::move(body);
    e->params = std::move(params);
    return e;
}

// The slots: a loop variable of the caller, then the parameters a and b.
enum Slot { R, A, B, Slots };
const std::vector<int64_t> SlotsBefore = {7, 11, 22};

// A call of each kind the evaluator makes (a number, the same in its flat form, a condition, a
// text), made with the slots as SlotsBefore holds them: its value, or "raises" for an empty
// cell, and the slots after it.
struct CallOutcome {
    QString kind;
    QString value;
    std::vector<int64_t> slotsAfter;
};

std::vector<CallOutcome> callEachKind(const std::function<ExprP(Kind)> &caller)
{
    // Section 5: row 1 has GR3 100 and GR4 empty, row 2 GR3 200.
    MemoryCells cells({dataRow(0, 5, 1, 0, {{3, 100}}, {4}), dataRow(0, 5, 2, 0, {{3, 200}, {4, 1}})});
    Block block;
    block.file = QStringLiteral("test.rules");
    block.slotCount = Slots;
    struct : InstanceReport {
        void instance(Evaluator &, const Rule &, bool) override {}
    } report;
    Evaluator at(cells, report, CheckSet::Within, block, QStringLiteral("500"), 670, 5, std::nullopt, QLatin1Char(','));

    const ExprP number = caller(Kind::Double), condition = caller(Kind::Bool), text = caller(Kind::Text);
    auto flat = std::const_pointer_cast<Expr>(caller(Kind::Double));
    std::vector<CellCode::Step> steps;
    std::vector<const Expr *> held;
    EXPECT_TRUE(compileCells(*flat, steps, held));
    flat->code = steps.data();

    const std::pair<QString, std::function<QString()>> kinds[] = {
        {QStringLiteral("number"), [&] { return QString::number(double(at.number(*number))); }},
        {QStringLiteral("flat number"), [&] { return QString::number(double(at.number(*flat))); }},
        {QStringLiteral("condition"), [&] { return at.condition(*condition) ? QStringLiteral("true") : QStringLiteral("false"); }},
        {QStringLiteral("text"), [&] { return at.text(*text); }},
    };
    std::vector<CallOutcome> outcomes;
    for (const auto &[kind, evaluate] : kinds) {
        for (int s = 0; s < Slots; ++s) at.slot(s) = SlotsBefore[size_t(s)];
        CallOutcome o{kind, {}, {}};
        try {
            o.value = evaluate();
        } catch (const ConversionError &) {
            o.value = QStringLiteral("raises");
        }
        o.slotsAfter = at.slotValues();
        outcomes.push_back(o);
    }
    return outcomes;
}

// The body of a def of the kind: the number itself, whether it is above 0, or its text.
ExprP ofKind(Kind kind, ExprP number)
{
    if (kind == Kind::Bool) {
        auto e = node(Expr::Op::Compare, Kind::Bool, {std::move(number), integer(0)});
        e->rels = {Expr::Rel::Gt};
        return e;
    }
    if (kind == Kind::Text) return node(Expr::Op::Format, Kind::Text, {std::move(number)});
    return number;
}

}  // namespace

TEST(RuleEvaluator, ACallLeavesItsCallersParametersAsTheyWereHoweverItEnds)
{
    // def G[b] = <body>; def F[a] = c3[a] + G[<argument>]; the caller reads F[<f>] with a
    // and b holding values of its own.
    const struct {
        const char *what;
        ExprP gBody, gArgument;
        int64_t f;
        double value;  // 0: raises
    } cases[] = {
        {"an argument of the nested call raises", cell(3, slot(B)), cell(4, slot(A)), 1, 0},
        {"the body of the nested call raises", cell(4, slot(B)), slot(A), 1, 0},
        {"the calls end", cell(3, slot(B)), node(Expr::Op::Sub, Kind::Int, {slot(A), integer(1)}), 2, 300},
    };
    for (const auto &c : cases) {
        const auto caller = [&](Kind kind) -> ExprP {
            const ExprP g = call(c.gBody, {B}, {c.gArgument});
            const ExprP sum = node(Expr::Op::Add, Kind::Double, {cell(3, slot(A)), g});
            return call(ofKind(kind, sum), {A}, {integer(c.f)});
        };
        for (const CallOutcome &o : callEachKind(caller)) {
            const QString value = c.value == 0                ? QStringLiteral("raises")
                                  : o.kind == u"condition" ? QStringLiteral("true")
                                                             : QString::number(c.value);
            EXPECT_EQ(o.value.toStdString(), value.toStdString()) << c.what << ", " << o.kind.toStdString();
            EXPECT_EQ(o.slotsAfter, SlotsBefore) << c.what << ", " << o.kind.toStdString();
        }
    }
}

TEST(RuleEvaluator, ACallsArgumentsAreAllReadBeforeItsParametersTakeThem)
{
    // def F[a, b] = b, read as F[5, a]: b takes the caller's a, not the 5 that a takes.
    const auto caller = [](Kind kind) -> ExprP {
        const ExprP b = kind == Kind::Bool ? ofKind(kind, node(Expr::Op::Sub, Kind::Int, {slot(B), integer(10)}))
                        : kind == Kind::Text ? node(Expr::Op::Concat, Kind::Text, {slot(B)})
                                             : slot(B);
        return call(b, {A, B}, {integer(5), slot(A)});
    };
    for (const CallOutcome &o : callEachKind(caller)) {
        EXPECT_EQ(o.value.toStdString(), o.kind == u"condition" ? "true" : "11") << o.kind.toStdString();
        EXPECT_EQ(o.slotsAfter, SlotsBefore) << o.kind.toStdString();
    }
}
