// Four-decimal amounts: a number enters with its exact binary value, a finished amount
// leaves as the nearest double, and R1 and the value texts work on that double.

#include "CheckTestData.h"
#include "checks/Arithmetic.h"

using namespace kv;
using namespace kv::checks;
using kv::test::Found;

namespace {

using FixedAmounts = kv::test::CheckData;

}  // namespace

TEST_F(FixedAmounts, NumbersEnterWithTheirExactBinaryValue)
{
    // Extended-precision values a hair off a half: the product with 10000 in extended
    // precision would land on the half itself and go to the even neighbour.
    const struct {
        long double x;
        int64_t units;
    } cases[] = {
        {0.00005L, 1},   // just above 0.00005
        {0.00035L, 3},   // just below 0.00035
        {0.00055L, 5},   // just below
        {0.00065L, 7},   // just above
        {-0.00005L, -1},
        {0.00025L, 2},   // just below
        {39.4, 394000},
        {-0.5, -5000},
    };
    for (const auto &c : cases) EXPECT_EQ(toFixed(c.x), c.units) << double(c.x);
    // A product with a plain number is exact before it is rounded once, half to even.
    EXPECT_EQ(fixedTimesNumber(1, 0.5L), 0);
    EXPECT_EQ(fixedTimesNumber(3, 0.5L), 2);
    EXPECT_EQ(fixedTimesNumber(395000, 10.0L), 3950000);
    EXPECT_EQ(fixedTimesNumber(-3, 0.5L), -2);
    EXPECT_EQ(fixedTimesNumber(5, 0.1L), 1) << "0.1L lies just above a tenth";
    EXPECT_EQ(fixedTimesNumber(15, 0.3L), 5);
    // The finished amount as the nearest double.
    EXPECT_EQ(fixedValue(3500), static_cast<long double>(0.35));
    EXPECT_EQ(fixedValue(-1500), static_cast<long double>(-0.15));
}

TEST_F(FixedAmounts, RoundingAndTextsWorkOnTheNearestDouble)
{
    // (-0.15 + 0.5) is the amount 0.35; as a double it lies below the half, so R1 gives 0.3
    // and f1 prints "0,3" (in extended precision it would lie above and give 0.4).
    RuleBook book;
    book.parse(CheckSet::Within,
               QStringLiteral("section 33 (3.4.1)\n"
                              "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n"
                              "| 1 | r = 1..3 | R1(c3[r] + 0.5) = R1(c4[r]) | skip | r | \"r\" + r | f1(c3[r] + 0.5) + \" \" + f2(c3[r] + 0.5) + \" \" + f1(c4[r]) |\n"),
               QStringLiteral("test.rules"));
    row(0, 33, 1, {{3, -0.15}, {4, 0.4}});   // 0.35 -> 0.3, not 0.4
    row(0, 33, 2, {{3, -0.15}, {4, 0.3}});   // holds
    row(0, 33, 3, {{3, 0.45}, {4, 0.9}});    // 0.95 lies below the half as a double: 0.9
    CheckSets sets(*conn, Separator, book, form::builtIn());
    sets.load(Org, Form);
    sets.checkWithinSection(QString::number(Org), Form, 33);
    EXPECT_EQ(findings(), (std::vector<Found>{{0, 33, 1, "r1", "0,3 0,35 0,4"}}));
}

TEST_F(FixedAmounts, ProductsOfWideValuesStayExact)
{
    // 14-digit cells multiply into amounts far beyond 64 bits of ten-thousandths; they are
    // carried exactly, and int() of a product beyond 64 bits prints all its digits. An amount
    // beyond what the arithmetic holds ends the run with a message, never as another number.
    RuleBook book;
    book.parse(CheckSet::Within,
               QStringLiteral("section 33 (3.4.1)\n"
                              "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n"
                              "def Aplus[i] = (c14[i] + 0.5) * c3[i]\n"
                              "def Aminus[i] = (c14[i] - 0.5) * c3[i]\n"
                              "| 2 | r = 1..2 | R1(Aplus[r]) >= R1(c4[r]) | skip | r | \"2 r\" + r | int(c14[r] * c3[r]) + \" \" + f1(Aplus[r]) |\n"
                              "| 3 | r = 1..2 | R1(Aminus[r]) <= R1(c4[r]) | skip | r | \"3 r\" + r | int(c14[r] * c3[r]) + \" \" + f1(Aminus[r]) |\n"
                              "| 4 | r = 1..2 | R1(Aplus[1] + Aplus[2]) >= 0 | skip | r | \"4 r\" + r | \"\" |\n"),
               QStringLiteral("test.rules"));
    row(0, 33, 1, {{3, 12345678901234.0}, {14, 98765432109876.0}, {4, 0.0}});
    row(0, 33, 2, {{3, -12345678901234.0}, {14, 98765432109876.0}, {4, 0.0}});
    CheckSets sets(*conn, Separator, book, form::builtIn());
    sets.load(Org, Form);
    sets.checkWithinSection(QString::number(Org), Form, 33);
    EXPECT_EQ(findings(), (std::vector<Found>{
                              {0, 33, 2, "2 r2", "-1219326311370155127170138112 -1219326311370161450000000000,0"},
                              {0, 33, 1, "3 r1", "1219326311370155127170138112 1219326311370149080000000000,0"},
                          }));

    conn->exec("UPDATE T_DATA SET GR3 = 1e20, GR14 = 1e20 WHERE ID_ROW = 1");
    CheckSets wider(*conn, Separator, book, form::builtIn());
    wider.load(Org, Form);
    try {
        wider.checkWithinSection(QString::number(Org), Form, 33);
        ADD_FAILURE() << "an amount of 1e40 was carried on";
    } catch (const RuleError &e) {
        EXPECT_EQ(e.reason(), QStringLiteral("значение вне пределов счёта с четырьмя знаками после запятой"));
    }
}
