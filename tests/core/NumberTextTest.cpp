#include "output/NumberText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using kv::output::numberText;

TEST(NumberText, GeneralFormWithCommaSeparator)
{
    struct Case {
        double value;
        const char *text;
    };
    const Case cases[] = {
        {12.75, "12,75"},
        {3, "3"},
        {2.5, "2,5"},
        {-2.5, "-2,5"},
        {100, "100"},
        {-40, "-40"},
        {1e14, "100000000000000"},
        // Up to four decimals.
        {19.5, "19,5"},
        {-0.05, "-0,05"},
        {2.675, "2,675"},
        {0.0001, "0,0001"},
        {-1234.5678, "-1234,5678"},
        {99999999999.9999, "99999999999,9999"},
        {12345678901234.5, "12345678901234,5"},
        {123456789012345.5, "123456789012346"},
        {0.12345, "0,12345"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {-2.0 / 3, "-0,666666666666667"},
        {123456.000000001, "123456,000000001"},
        {0.000012345, "0,000012345"},
        // Boundary of the scientific form for small magnitudes.
        {0.00001, "0,00001"},
        {-0.00001, "-0,00001"},
        {0.0000099999, "9,9999E-6"},
        {1.5e-10, "1,5E-10"},
        {-1e-20, "-1E-20"},
        // 15 integer digits stay plain, 16 and more are scientific.
        {999999999999999, "999999999999999"},
        {-999999999999999, "-999999999999999"},
        {1e15, "1E15"},
        {-1e15, "-1E15"},
        {1234567890123456, "1,23456789012346E15"},
        {2.5e20, "2,5E20"},
        // Rounding to 15 significant digits, halves away from zero, may carry into a new digit.
        {100000000000002.5, "100000000000003"},
        {-100000000000002.5, "-100000000000003"},
        {999999999999999.9, "1E15"},
        {0.1234567890123456, "0,123456789012346"},
        {0.0000099999999999999999, "0,00001"},
        // The value itself is rounded, not its shortest text: 418.1721513707595 is exactly
        // 418.17215137075947950..., whose shortest text ends in the 5 that rounding it would
        // carry; the tie rounds away from zero only where the expansion ends in that 5.
        {418.1721513707595, "418,172151370759"},
        {548.2855597956765, "548,285559795676"},
        {0.0003099329274326575, "0,000309932927432657"},
        {1000000000000005, "1,00000000000001E15"},
        {-1000000000000005, "-1,00000000000001E15"},
        {1000000000000015, "1,00000000000002E15"},
        // Subnormal: the shortest text "5E-324" has one digit, the value 4.9406564584124654...
        {std::numeric_limits<double>::denorm_min(), "4,94065645841247E-324"},
        {std::numeric_limits<double>::max(), "1,79769313486232E308"},
        // Zero has no sign.
        {0.0, "0"},
        {-0.0, "0"},
    };
    for (const Case &c : cases) EXPECT_EQ(numberText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(NumberText, IgnoresTheLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(numberText(1234.5), "1234,5");
    QLocale::setDefault(before);
}

namespace {

// The expected text computed another way: glibc's printf writes the exact decimal expansion of
// a double when asked for all its digits; those are rounded here as decimal text, halves away
// from zero, and laid out in the general form.
std::string expectedText(double value)
{
    if (value == 0) return "0";
    char exact[800];
    std::snprintf(exact, sizeof exact, "%.767e", std::fabs(value));  // "d.ddd...e±x"
    std::string digits;
    const char *p = exact;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    int exponent = std::atoi(p + 1);
    const bool up = digits[15] >= '5';
    digits.resize(15);
    if (up) {
        int i = 14;
        while (i >= 0 && digits[size_t(i)] == '9') digits[size_t(i--)] = '0';
        if (i < 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        } else {
            ++digits[size_t(i)];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string text = value < 0 ? "-" : "";
    if (exponent < -5 || exponent > 14) {
        text += digits[0];
        if (digits.size() > 1) text += "," + digits.substr(1);
        text += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        text += "0," + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        const size_t whole = size_t(exponent) + 1;
        text += digits.size() > whole ? digits.substr(0, whole) + "," + digits.substr(whole)
                                      : digits + std::string(whole - digits.size(), '0');
    }
    return text;
}

}  // namespace

TEST(NumberText, RoundsTheExactValueOfAMillionDoubles)
{
    std::mt19937_64 random(20230670);
    const auto fromBits = [](std::uint64_t bits) {
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    const auto randomDouble = [&](int kind) -> double {
        const std::uint64_t mantissaAndSign = random() & 0x800FFFFFFFFFFFFFull;
        switch (kind) {
        case 0:  // any finite double, subnormals included
            return fromBits(mantissaAndSign | (random() % 2047) << 52);
        case 1:  // magnitudes from 1E-25 to 1E25
            return fromBits(mantissaAndSign | (1023 - 83 + random() % 167) << 52);
        case 2:  // short decimals, as typed into the grids
            return double(std::int64_t(random() % 2000000001) - 1000000000) / std::pow(10.0, double(random() % 7));
        case 3:  // whole numbers of 15 to 17 digits, ties at the 16th digit among them
            return double(std::int64_t(100000000000000 + random() % 9000000000000000)) * (random() % 2 ? 1 : 10);
        default:  // quotients and sums, as the program computes them
            return double(random() % 100000000) / double(1 + random() % 9999) + double(random() % 1000) * 0.1;
        }
    };
    char buffer[kv::output::NumberTextCapacity];
    int failures = 0;
    for (int i = 0; i < 1000000 && failures < 10; ++i) {
        const double v = randomDouble(i % 5);
        const std::string text(buffer, numberText(v, buffer));
        const std::string expected = expectedText(v);
        if (text != expected) {
            ++failures;
            ADD_FAILURE() << "value " << std::hexfloat << v << ": " << text << " instead of " << expected;
        }
    }
}
