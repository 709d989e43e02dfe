/*
 * Tests the numeric helpers that rule checks rely on. roundHalfEven turns a double into a Rounded
 * count of units at a given number of decimals, and add and subtract combine those counts exactly.
 * formatValue and integerText render numbers for finding texts, twoDigits pads row numbers, and
 * the fixed-point helpers hold amounts as integer ten-thousandths. Comparison rounding and display
 * rounding follow different half rules, and the tests pin both.
 */
#include "checks/Arithmetic.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kv;
using namespace kv::checks;

namespace {

// The workspace's decimal separator once the main window has been shown.
constexpr QChar Comma = QLatin1Char(',');

// R1 and R2 as the rules compare them: the exact count of tenths (hundredths).
long long r1(double x) { return static_cast<long long>(roundHalfEven(x, 1).units); }
// Comparing integer units avoids float equality: 2.995 at two decimals becomes exactly 300, not a
// double near 3.
long long r2(double x) { return static_cast<long long>(roundHalfEven(x, 2).units); }

}  // namespace

// Rounding acts on the stored binary double, not on its decimal spelling. Only exact binary halves
// such as 0.25 and 1.25 go to the even digit. 0.35 sits just below the half and gives 3 tenths,
// and 0.45 sits just above it and gives 5.
TEST(CheckArithmetic, RoundingForComparisonGoesHalfToEvenOnTheBinaryValue)
{
    struct Case {
        double value;
        long long tenths;
    } cases[] = {
        {0.25, 2},    // an exact half goes to the even digit
        {0.75, 8},
        {1.25, 12},
        {0.35, 3},    // stored just below the half
        {0.45, 5},    // stored just above the half
        {4.04, 40},
        {4.05, 40},   // 4.0499999...
        {10.06, 101},
        {10.04, 100},
        {0.04, 0},
        {0.05, 1},
        {-0.25, -2},
        {-0.04, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(r1(c.value), c.tenths) << c.value;

    EXPECT_EQ(r2(2.995), 300) << "2.995 is stored just above the half";
    EXPECT_EQ(r2(5.004), 500);
    EXPECT_EQ(r2(5.006), 501);
    // 10.125 is exact in binary, so 1012.5 hundredths is a true half and rounds to the even 1012.
    EXPECT_EQ(r2(10.125), 1012) << "an exact half at two decimals goes to the even digit";
}

// Display rounding takes halves away from zero, so 2.5 with no decimals is "3". integerText goes
// half to even: 2.5 is "2", 3.5 is "4" and -2.5 is "-2". A negative value that rounds to zero
// prints "0" without a minus. 0.35 still shows "0,3" because its binary value lies below the half.
TEST(CheckArithmetic, ValueTextsRoundHalvesAwayFromZeroWithTheDecimalComma)
{
    struct Case {
        double value;
        int decimals;  // -1: int()
        const char *text;
    } cases[] = {
        {2.5, 0, "3"},        {2.5, -1, "2"},     {3.5, -1, "4"},      {-2.5, -1, "-2"},
        {-2.5, 0, "-3"},      {0.25, 1, "0,3"},   {0.35, 1, "0,3"},    {0.45, 1, "0,5"},
        {4, 1, "4,0"},        {0, 0, "0"},        {0, 1, "0,0"},       {0, 2, "0,00"},
        {10.06, 0, "10"},     {9.96, 1, "10,0"},  {0.05, 1, "0,1"},    {0.5, 0, "1"},
        {-0.4, 0, "0"},       {-0.04, 1, "0,0"},  {-0.6, 0, "-1"},     {39, 2, "39,00"},
        {1234567.891, 2, "1234567,89"},             {0.004, 1, "0,0"},   {99.95, 1, "100,0"},
        {1e15, 0, "1000000000000000"},            {4.05, 1, "4,0"},    {4.04, -1, "4"},
    };
    for (const Case &c : cases) {
        // A negative decimal count in the table selects integerText instead of formatValue.
        const QString text = c.decimals < 0 ? integerText(c.value) : formatValue(c.value, c.decimals, Comma);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.value << " with " << c.decimals;
    }
    EXPECT_EQ(formatValue(0.25, 1, QLatin1Char('.')), QStringLiteral("0.3")) << "the separator given is used";
}

TEST(CheckArithmetic, TwoDigitRowNumbers)
{
    EXPECT_EQ(twoDigits(1), QStringLiteral("01"));
    EXPECT_EQ(twoDigits(9), QStringLiteral("09"));
    EXPECT_EQ(twoDigits(10), QStringLiteral("10"));
    // twoDigits pads to at least two digits and never truncates a wider number.
    EXPECT_EQ(twoDigits(123), QStringLiteral("123"));
}

TEST(CheckArithmetic, SeparatelyRoundedValuesAddUpExactly)
{
    // In binary extended precision the two rounded tenths do not add up to the rounded 0.7.
    const long double legacySum = std::rintl(0.1L * 10) * 0.1L + std::rintl(0.6 * 10.0L) * 0.1L;
    const long double legacySingle = std::rintl(0.7 * 10.0L) * 0.1L;
    // This checks the premise on this platform: if the extended-precision sums agreed, the exact
    // sums below would prove nothing.
    ASSERT_NE(legacySum, legacySingle);

    // add works on the integer units, so 1 tenth plus 6 tenths is exactly the 7 tenths of 0.7.
    const Rounded sum = add(roundHalfEven(0.1, 1), roundHalfEven(0.6, 1));
    EXPECT_EQ(sum.units, roundHalfEven(0.7, 1).units);
    EXPECT_EQ(subtract(roundHalfEven(0.7, 1), roundHalfEven(0.6, 1)).units, roundHalfEven(0.1, 1).units);
    // Mixed scales meet at the finer one.
    const Rounded mixed = add(roundHalfEven(0.1, 1), roundHalfEven(0.05, 2));
    // 0.1 at one decimal is 1 tenth and 0.05 at two decimals is 5 hundredths; the tenth is
    // rescaled to 10 hundredths, giving 15.
    EXPECT_EQ(mixed.decimals, 2);
    EXPECT_EQ(mixed.units, 15);
}

TEST(CheckArithmetic, FixedPointAmountsRoundHalfToEvenAtFourDecimals)
{
    // (39.6 + 0.5) * 10 and (39.4 + 0.5) * 10 as four-decimal amounts.
    EXPECT_EQ(fixedTimesNumber(toFixed(39.6) + toFixed(0.5), 10.0L), 4010000);
    // toFixed scales by 10000: 39.4 + 0.5 is 399000 units, and times 10 that is 3990000, or 399.0.
    EXPECT_EQ(fixedTimesNumber(toFixed(39.4) + toFixed(0.5), 10.0L), 3990000);
    EXPECT_EQ(toFixed(39.4), 394000);
    EXPECT_EQ(toFixed(-0.5), -5000);
    // fixedMultiply takes raw units: 5 times 5000 is 0.0005 times 0.5, an exact half at the fourth
    // decimal that goes to the even 2. 0.00035 likewise goes to the even 4, and the negative case
    // mirrors it.
    EXPECT_EQ(fixedMultiply(5, 5000), 2) << "0.0005 * 0.5 = 0.00025 -> 0.0002";
    EXPECT_EQ(fixedMultiply(7, 5000), 4) << "0.0007 * 0.5 = 0.00035 -> 0.0004";
    EXPECT_EQ(fixedMultiply(-7, 5000), -4);
    // 0.0001 divided by 0.0003 is a third, which at four decimals is 3333 units.
    EXPECT_EQ(fixedDivide(1, 3), 3333);
    EXPECT_DOUBLE_EQ(double(fixedValue(4010000)), 401.0);
}
