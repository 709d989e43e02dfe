#include "output/NumberText.h"
#include "platform/Decimal.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
        // Zero has no sign.
        {0.0, "0"},
        {-0.0, "0"},
    };
    for (const Case &c : cases) EXPECT_EQ(numberText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(NumberText, IgnoresTheWorkspaceSeparatorAndTheLocale)
{
    kv::decimal::setSeparator(QLatin1Char('.'));
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(numberText(1234.5), "1234,5");
    QLocale::setDefault(before);
}
