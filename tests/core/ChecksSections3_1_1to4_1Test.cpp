// The within-section rules of sections 3.1.1 to 4.1 (identifiers 29 to 38).

#include "CheckTestData.h"
#include "checks/ControlRun.h"

#include <set>

using namespace kv;
using namespace kv::checks;
using kv::test::Found;

namespace {

using kv::test::Cells;
using kv::test::Example;

// The rows of a section as multiples of one row of values.
using Unit = std::map<int, double>;
using Multiples = std::map<int, double>;

// Section identifiers 29 to 38 stand for sections 3.1.1 to 4.1, and they are checked in this
// order.
const std::vector<int> Sections = {29, 30, 31, 32, 33, 34, 35, 36, 37, 38};

// A fixture that builds rows from a unit of values scaled per row. This keeps the sum rules
// between rows exact while the relations between columns stay those of the unit.
struct Sections29to38 : kv::test::CheckData {
    // For each row number in multiples, writes every unit column times that row's multiple. The
    // unscaled columns are then written as given, overriding a unit column of the same number. An
    // empty multiples map writes nothing.
    void scaled(int section, const Multiples &multiples, const Unit &unit, const Unit &unscaled = {})
    {
        for (const auto &[r, m] : multiples) {
            std::map<int, db::Value> values;
            // Example with section 33, unit {3: 10, 8: 10} and multiple 18: columns 3 and 8 of row
            // 1 become 180. Column 14 comes from unscaled as 42, so the average age is not
            // multiplied.
            for (const auto &[column, v] : unit) values[column] = v * m;
            for (const auto &[column, v] : unscaled) values[column] = v;
            row(0, section, r, values);
        }
    }
    // Data that satisfy every rule of sections 29 to 38.
    void consistent()
    {
        // Section 3.1.1: rows 1 = 2 + 6 + 21 + 22, 6 = 7 + 12..20, 2 >= 3..5, 7 >= 8..11 and
        // rows 23 to 27 below 7 + 12, in one row of values that keeps the column relations.
        Unit u29 = {{3, 12}, {4, 5}, {5, 2}, {6, 2}, {7, 2}, {8, 1}, {9, 2}, {10, 2}, {11, 3}, {12, 1}, {13, 2}, {14, 6}, {15, 4}, {16, 1.5}};
        // Columns 17 to 28 hold 1 each, so column 3 = 12 equals their sum, as row 26's rule
        // demands.
        for (int c = 17; c <= 28; ++c) u29[c] = 1;
        // Row 1 = 18 = rows 2+6+21+22 = 3+13+1+1. Row 6 = 13 = row 7 (4) + rows 12 to 20 (nine
        // times 1). Row 2 = 3 ≥ rows 3 to 5 = 3, and row 7 = 4 ≥ rows 8 to 11 = 4.
        Multiples m22 = {{1, 18}, {2, 3}, {6, 13}, {7, 4}};
        for (int r : {3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}) m22[r] = 1;
        Multiples m29 = m22;
        // Rows 23 to 27 at multiple 2 stay at or below rows 7 + 12 = 4 + 1 = 5.
        for (int r = 23; r <= 27; ++r) m29[r] = 2;
        scaled(29, m29, u29);
        Unit u28;
        for (int c = 3; c <= 14; ++c) u28[c] = 1;
        // Rows 28 to 32 are written from a separate unit of 1 in columns 3 to 14, outside the
        // multiples of rows 1 to 27.
        scaled(29, {{28, 1}, {29, 1}, {30, 2}, {31, 2}, {32, 2}}, u28);
        // Rows 34 to 36 and 39 to 48 hold r - 30, that is 4 to 6 and 9 to 18. Each is below row
        // 1's column 3 = 18 × 12 = 216.
        for (int r : {34, 35, 36, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48}) row(0, 29, r, {{3, r - 30}});
        row(0, 29, 37, {{3, 500}});  // rows 37 and 38 are not compared with row 1
        row(0, 29, 38, {{3, 500}});
        // Row 49 is non-zero while rows 39 to 48 sum to more than zero, so rule 15's
        // either-both-zero-or-neither holds.
        row(0, 29, 49, {{3, 10}});
        // Section 3.1.2: rows 1 = 2 + 3 + 14 + 15, 3 = 4..13, rows 16 to 20 below 4 + 5.
        Multiples m30 = {{1, 13}, {2, 1}, {3, 10}, {14, 1}, {15, 1}};
        for (int r = 4; r <= 13; ++r) m30[r] = 1;
        // Rows 16 to 20 at 1 stay at or below rows 4 + 5 = 2. Section 30 reuses section 29's unit
        // of columns.
        for (int r = 16; r <= 20; ++r) m30[r] = 1;
        scaled(30, m30, u29);
        // Section 3.2: the row structure of section 3.1.1.
        Unit u31 = {{3, 6}};
        // Column 3 = 6 equals columns 4 to 9 at 1 each. Section 31 reuses section 29's row
        // multiples.
        for (int c = 4; c <= 9; ++c) u31[c] = 1;
        scaled(31, m22, u31);
        // Section 3.3.
        Unit u32 = {{3, 5}, {11, 2}, {12, 1}};
        for (int c = 4; c <= 9; ++c) u32[c] = 2;
        // Row 1 = 4 ≥ rows 2+3+6 = 1+2+1. Columns 4 to 9 at 2 stay below column 3 = 5, and column
        // 12 = 1 ≤ column 11 = 2.
        scaled(32, {{1, 4}, {2, 1}, {3, 2}, {4, 1}, {5, 1}, {6, 1}}, u32);
        // Rows 7 to 12 of section 32 hold only column 3. Row 11 = 20 ≥ row 12 = 4, and row 11 is
        // above row 3's column 3 = 2 × 5 = 10. Row 10 stays absent.
        for (const auto &[r, v] : std::map<int, double>{{7, 3}, {8, 2}, {9, 1}, {11, 20}, {12, 4}}) row(0, 32, r, {{3, v}});
        // Sections 3.4.1 and 3.4.2: ten people aged 42 on average, all in the group 40 to 44.
        const Unit u33 = {{3, 10}, {8, 10}};
        // With columns 3 and 8 equal, everyone falls in column 8's group, weighted 40 below and 44
        // above. For row 1, 42 × 180 = 7560 lies between 180 × 40 = 7200 and 180 × 44 = 7920.
        scaled(33, m22, u33, {{14, 42}});
        // Section 34 row 1 = 3 ≥ rows 2+3 = 2.
        scaled(34, {{1, 3}, {2, 1}, {3, 1}, {4, 1}}, u33, {{14, 42}});
        // Section 3.5: row 1 = the sum of rows 2 to 9.
        Multiples m35 = {{1, 8}};
        // Row 1 at multiple 8 equals the sum of rows 2 to 9 at 1 each, in every column 3 to 9.
        for (int r = 2; r <= 9; ++r) m35[r] = 1;
        scaled(35, m35, {{3, 4}, {4, 3}, {5, 2}, {6, 1}, {7, 2.5}, {8, 3}, {9, 1.5}});
        // Sections 3.6 and 3.7.
        Multiples m36;
        // Row r of section 36 has multiple r. Column 4 = 4r ≤ column 3 = 5r, and column 5 = 3r =
        // columns 6+7 = r+2r.
        for (int r = 1; r <= 13; ++r) m36[r] = r;
        scaled(36, m36, {{3, 5}, {4, 4}, {5, 3}, {6, 1}, {7, 2}});
        // Section 37 gets the same rows without 12 and 13.
        m36.erase(12);
        m36.erase(13);
        scaled(37, m36, {{3, 5}, {4, 4}, {5, 3}, {6, 1}, {7, 2}});
        // Section 4.1: rows 1 = 2 + 3 + 8 + 9, 3 = 4 + 5 + 7, and the ordered rows.
        scaled(38, {{1, 7}, {2, 1}, {3, 4}, {4, 1}, {5, 2}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 2}, {12, 2}, {13, 1}},
               {{3, 2}, {4, 3}, {5, 1}, {6, 1}, {7, 4}, {8, 2}, {9, 3}, {10, 2}});
        // Rows 14 and 15 hold only column 3, and row 14 = 5 ≥ row 15 = 3.
        row(0, 38, 14, {{3, 5}});
        row(0, 38, 15, {{3, 3}});
    }
};

// Joins n zeros with plus signs, so zeros(3) is "0+0+0". This is how the rules print a run of
// absent or zero addends.
QString zeros(int n)
{
    QStringList z;
    for (int i = 0; i < n; ++i) z << QStringLiteral("0");
    return z.join(QLatin1Char('+'));
}

// Names that several cases share.
QString rowSum29(int k) { return QStringLiteral("Строка 01 графа %1 = Сумме строк (02+06+21+22) графы %1").arg(k); }
// The expected Names are built with the row and column placed in each text's %1 and %2.
QString belowRows7And12(int row, int k) { return QStringLiteral("Строка %1 графа %2 <= Сумме строк (07+12) графы %2").arg(row).arg(k); }
QString rowOne30(int k) { return QStringLiteral("Строка 01 графа %1 = Сумме строк (02+03+14+15) графы %1").arg(k); }
QString groupsSum(const char *r2)
{
    return QStringLiteral("Графа 3 строка %1 = Сумме граф (4+5+6+7+8+9+10+11+12+13) строки %1").arg(QLatin1String(r2));
}
QString lowerBound(const char *r2)
{
    // Both ends of the average-age check weight each age-group column by a fixed age: lower bounds
    // from 15 to 65 and upper bounds from 25 to 99.
    return QStringLiteral("Гр.14 * Гр.3 строка %1 >= Гр.4*15 + Гр.5*25 + Гр.6*30 + Гр.7*35 + Гр.8*40 + Гр.9*45 + Гр.10*50 + "
                          "Гр.11*55 + Гр.12*60 + Гр.13*65 строки %1")
        .arg(QLatin1String(r2));
}
QString upperBound(const char *r2)
{
    return QStringLiteral("Гр.14 * Гр.3 строка %1 <= Гр.4*25 + Гр.5*29 + Гр.6*34 + Гр.7*39 + Гр.8*44 + Гр.9*49 + Гр.10*54 + "
                          "Гр.11*59 + Гр.12*64 + Гр.13*99 строки %1")
        .arg(QLatin1String(r2));
}
QString ageIff(int r)
{
    return QStringLiteral("графа 14 строка %1 = 0 тогда и только тогда, когда графа 3 строка %1 = 0").arg(r);
}
// The text of the age term in the Names of section 3.4.1's rules 9 and 10.
const QString AgeTerm = QStringLiteral("(гр.14 [+/- 0,5 с учетом округления])*гр.3");

}  // namespace

// Plain TEST without the fixture, because it only reads the built-in RuleBook.
TEST(Sections29to38Rules, CountsPerSection)
{
    const RuleBook &book = RuleBook::builtIn();
    const std::pair<int, int> counts[] = {{29, 40}, {30, 17}, {31, 5}, {32, 15}, {33, 12},
                                          {34, 5},  {35, 7},  {36, 3}, {37, 3},  {38, 28}};
    // Each within-section set must hold exactly the given count of rules, numbered 1 to count
    // without gaps. A missing or repeated number fails the comparison.
    for (const auto &[section, count] : counts) {
        EXPECT_EQ(book.ruleCount(CheckSet::Within, section), count) << "section " << section;
        std::vector<int> numbers(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) numbers[size_t(i)] = i + 1;
        // ASSERT stops here before dereferencing a missing section.
        ASSERT_TRUE(book.section(CheckSet::Within, section));
        EXPECT_EQ(book.section(CheckSet::Within, section)->ruleNumbers, numbers) << "section " << section;
    }
}

TEST_F(Sections29to38, Section29)
{
    // Names of rules 27 and 33: row 2's difference against the sum of rows 3 to 5's differences.
    const QString e1Name = QStringLiteral(
        "стр.02 (гр.3 - (гр.4 + гр.11 + гр.13)) >= стр.03 (гр.3 - (гр.4 + гр.11 + гр.13)) + стр.04 (гр.3 - (гр.4 + гр.11 + "
        "гр.13)) + стр.05 (гр.3 - (гр.4 + гр.11 + гр.13))");
    const QString e7Name = QStringLiteral(
        "стр.02 (гр.3 - (гр.14 + гр.15)) >= стр.03 (гр.3 - (гр.14 + гр.15)) + стр.04 (гр.3 - (гр.14 + гр.15)) + стр.05 (гр.3 - "
        "(гр.14 + гр.15))");
    const QString rule15 = QStringLiteral("(строка 49 = 0) тогда и только тогда, когда (строка 39 + .. + строка 48 = 0)");
    // Rule 14 gives one Name per row it compares with row 1.
    auto rule14 = [](int r) { return QStringLiteral("Строка 01 графа 3 >= Строка %1 графа 3").arg(r); };
    // An absent addend row prints 0 while an absent row 1 prints empty. An ERR such as " >= 1"
    // therefore means row 1 is missing.
    const Example examples[] = {
        {"column 16 has rules 10 to 13 of its own and prints one decimal",
         {{29, 1, {{16, 5.25}}}, {29, 2, {{16, 1}}}, {29, 23, {{16, 9}}}},
         {{0, 29, 0, rowSum29(16), "5,3 = 1,0+0+0+0"}}},
        {"rule 1: absent row 1 prints empty, absent row 21 prints 0",
         {{29, 2, {{3, 3}, {28, 3}}}, {29, 6, {{3, 2}, {28, 2}}}, {29, 7, {{3, 2}, {28, 2}}}, {29, 22, {{3, 1}, {28, 1}}}},
         {{0, 29, 0, rowSum29(3), " = 3+2+0+1"}, {0, 29, 0, rowSum29(28), " = 3+2+0+1"}}},
        {"rule 14 compares rows 34 to 36 and 39 to 48, rule 15 the sum of rows 39 to 48",
         {{29, 34, {{3, 1}}}, {29, 35, {{3, 2}}}, {29, 37, {{3, 5}}}, {29, 38, {{3, 5}}}, {29, 40, {{3, 0.04}}}, {29, 48, {{3, 3}}}},
         {{0, 29, 0, rule14(34), " >= 1"},
          {0, 29, 0, rule14(35), " >= 2"},
          {0, 29, 0, rule14(48), " >= 3"},
          {0, 29, 0, rule15, "строка 49 = 0; строка 39 + .. + строка 48 = 0+0+0+0+0+0+0+0+0+3"}}},
        {"rule 15: row 49 alone", {{29, 49, {{3, 2}}}}, {{0, 29, 0, rule15, "строка 49 = 2; строка 39 + .. + строка 48 = " + zeros(10)}}},
        {"rule 15: both non-zero",
         {{29, 1, {{3, 5}, {28, 5}}}, {29, 2, {{3, 5}, {28, 5}}}, {29, 39, {{3, 1}}}, {29, 49, {{3, 2}}}},
         {}},
        {"rules 19 to 25 reach row 22, rule 26 row 26, rules 5 to 9 rows 23 to 27",
         {{29, 22, {{3, 1}, {4, 2}, {28, 1}}}, {29, 23, {{3, 1}, {4, 2}, {28, 1}}}, {29, 26, {{3, 1}}}, {29, 27, {{3, 1}, {28, 1}}}},
         {{0, 29, 0, rowSum29(3), " = 0+0+0+1"},
          {0, 29, 0, belowRows7And12(23, 3), "1 <= 0+0"},
          {0, 29, 0, belowRows7And12(26, 3), "1 <= 0+0"},
          {0, 29, 0, belowRows7And12(27, 3), "1 <= 0+0"},
          {0, 29, 0, rowSum29(4), " = 0+0+0+2"},
          {0, 29, 0, belowRows7And12(23, 4), "2 <= 0+0"},
          {0, 29, 0, rowSum29(28), " = 0+0+0+1"},
          {0, 29, 0, belowRows7And12(23, 28), "1 <= 0+0"},
          {0, 29, 0, belowRows7And12(27, 28), "1 <= 0+0"},
          {0, 29, 22, "Графа 3 строка 22 >=  Сумме граф (4+11+13) строки 22", "1 >= 2+0+0"},
          {0, 29, 26, "Графа 3 строка 26 =  Сумме граф (17+18+19+20+21+22+23+24+25+26+27+28) строки 26", "1 = " + zeros(12)}}},
        {"rule 27: differences 1 against 1+0+1",
         {{29, 1, {{3, 10}, {4, 4}, {11, 3}, {13, 2}, {28, 10}}},
          {29, 2, {{3, 10}, {4, 4}, {11, 3}, {13, 2}, {28, 10}}},
          {29, 3, {{3, 1}, {28, 1}}},
          {29, 4, {}},
          {29, 5, {{3, 1}, {28, 1}}}},
         {{0, 29, 0, e1Name, "1 >= 1+0+1"}}},
        {"rules 27 and 33: an absent row 2 counts 0 and prints 0",
         {{29, 3, {{3, 1}, {28, 1}}}},
         {{0, 29, 0, "Строка 02 графа 3 >= Сумме строк (03+04+05) графы 3", " >= 1+0+0"},
          {0, 29, 0, "Строка 02 графа 28 >= Сумме строк (03+04+05) графы 28", " >= 1+0+0"},
          {0, 29, 0, e1Name, "0 >= 1+0+0"},
          {0, 29, 0, e7Name, "0 >= 1+0+0"}}},
        {"rule 35: a negative difference",
         {{29, 7, {{5, 5}}}},
         {{0, 29, 0, "Строка 06 графа 5 = Сумме строк (07+12+13+14+15+16+17+18+19+20) графы 5", " = 5+" + zeros(9)},
          {0, 29, 7, "Графа 5 строка 07 <=  Графа 4 строка 07", "5 <= 0"},
          {0, 29, 0,
           "стр.07 (гр.4 - гр.5) >= стр.08 (гр.4 - гр.5) + стр.09 (гр.4 - гр.5) + стр.10 (гр.4 - гр.5) + стр.11 (гр.4 - гр.5)",
           "-5 >= 0+0+0+0"}}},
    };
    // Sections with no rows in an example add no findings, because empty rows satisfy their rules.
    expectExamples(examples, Sections);
}

TEST_F(Sections29to38, Sections30to32)
{
    // Name builders shared by several cases below. They put the row and column into the same
    // templates that the rules print.
    auto belowRows4And5 = [](int row, int k) { return QStringLiteral("Строка %1 графа %2 <= Сумме строк (04+05) графы %2").arg(row).arg(k); };
    auto col5BelowCol4 = [](const char *r2) { return QStringLiteral("Графа 5 строка %1 <=  Графа 4 строка %1").arg(QLatin1String(r2)); };
    auto rowOneAtLeast32 = [](int k) { return QStringLiteral("Строка 01 графа %1 >= Сумме строк (02+03+06) графы %1").arg(k); };
    auto differences32 = [](int k) {
        return QStringLiteral("стр.01 (гр.3 - гр.%1) >= стр.02 (гр.3 - гр.%1) + стр.03 (гр.3 - гр.%1) + стр.06 (гр.3 - гр.%1)").arg(k);
    };
    const std::map<int, db::Value> equalThrees = {{3, 3}, {4, 3}, {5, 3}, {17, 3}};
    const std::map<int, db::Value> twoInColumn5 = {{3, 3}, {4, 3}, {5, 2}, {17, 3}};
    // With row 1 absent and row 2 = {3: 3, 4: 1}, rule 14 reports columns 3 and 4 of the row sum.
    // It reports column 4's difference as 3 - 1 = 2 against an absent row 1's 0.
    std::vector<Found> rule14Findings = {{0, 32, 0, rowOneAtLeast32(3), " >= 3+0+0"},
                                         {0, 32, 0, rowOneAtLeast32(4), " >= 1+0+0"},
                                         {0, 32, 0, differences32(4), "0 >= 2+0+0"}};
    // Columns 5 to 9 of row 2 are absent, so each difference is 3 - 0 = 3 against 0.
    for (int k = 5; k <= 9; ++k) rule14Findings.push_back({0, 32, 0, differences32(k), "0 >= 3+0+0"});

    // Cells with a fourth value set the form of study. Some cases use this to show which rules
    // read rows of every form and which read only form 0.
    const Example examples[] = {
        // Section 3.1.2
        {"column 5 with row 1 absent",
         {{30, 2, {{5, 4}}}, {30, 3, {{5, 0}}}, {30, 14, {{5, 1}}}, {30, 15, {{5, 0}}}},
         {{0, 30, 0, rowOne30(5), " = 4+0+1+0"}, {0, 30, 2, col5BelowCol4("02"), "4 <= 0"}, {0, 30, 14, col5BelowCol4("14"), "1 <= 0"}}},
        {"column 5 with rows 2 and 14 absent: 3 = 0+3+0+0",
         {{30, 1, equalThrees}, {30, 3, equalThrees}, {30, 4, equalThrees}, {30, 15, {{5, 0}}}},
         {}},
        {"column 5 with rows 2 and 14 absent: 3 = 0+2+0+0",
         {{30, 1, equalThrees}, {30, 3, twoInColumn5}, {30, 4, twoInColumn5}, {30, 15, {{5, 0}}}},
         {{0, 30, 0, rowOne30(5), "3 = 0+2+0+0"}}},
        {"column 16: one decimal for present addends, 0 for absent ones, no rules 3 to 7",
         {{30, 1, {{16, 2}}}, {30, 2, {{16, 1.25}}}, {30, 16, {{16, 5}}}},
         {{0, 30, 0, rowOne30(16), "2,0 = 1,3+0+0+0"}}},
        {"rule 10 stops at row 19, rules 11 to 17 at row 15",
         {{30, 15, {{4, 1}}}, {30, 16, {{4, 1}}}, {30, 20, {{3, 5}}}},
         {{0, 30, 0, belowRows4And5(20, 3), "5 <= 0+0"},
          {0, 30, 0, rowOne30(4), " = 0+0+0+1"},
          {0, 30, 0, belowRows4And5(16, 4), "1 <= 0+0"},
          {0, 30, 15, "Графа 3 строка 15 >=  Сумме граф (4+11+13) строки 15", "0 >= 1+0+0"}}},
        // Section 3.2
        {"rule 1 rounds each addend: 0.3 against 0.1 + 0.1",
         {{31, 1, {{3, 0.3}, {4, 0.14}, {5, 0.14}}}},
         {{0, 31, 1, "Графа 3 строка 01 = Сумме граф (4+5+6+7+8+9) строки 01", "0 = " + zeros(6)},
          {0, 31, 0, "Строка 01 графа 3 = Сумме строк (02+06+21+22) графы 3", "0 = 0+0+0+0"},
          {0, 31, 0, "Строка 01 графа 4 = Сумме строк (02+06+21+22) графы 4", "0 = 0+0+0+0"},
          {0, 31, 0, "Строка 01 графа 5 = Сумме строк (02+06+21+22) графы 5", "0 = 0+0+0+0"}}},
        {"rule 1 finds its row whatever the form of study, rules 2 to 5 do not",
         {{31, 1, {{3, 5}}, 3}},
         {{0, 31, 1, "Графа 3 строка 01 = Сумме граф (4+5+6+7+8+9) строки 01", "5 = " + zeros(6)}}},
        // Section 3.3
        {"rule 14 with row 1 absent", {{32, 2, {{3, 3}, {4, 1}}}}, rule14Findings},
        {"rules 10 to 13 once on column 3; rule 7 reads columns 11 and 12",
         {{32, 1, {{3, 2}}}, {32, 3, {{3, 2}}}, {32, 12, {{3, 1}}}, {32, 2, {{11, 1}, {12, 2}}}},
         {{0, 32, 2, "Графа 12 строка 02 <=  Графа 11 строка 02", "2 <= 1"},
          {0, 32, 0, "Строка 03 графа 3 <= Строка 11", "2 <= "},
          {0, 32, 0, "Строка 11 >= Строка 12", " >= 1"}}},
    };
    // Each example is run over all ten sections, and only the sections it writes give findings.
    expectExamples(examples, Sections);
}

TEST_F(Sections29to38, Sections33to35)
{
    // Ten people with an average of 39.6 or 39.4 years, all in the 40 to 44 group.
    const std::map<int, db::Value> age396 = {{3, 10}, {8, 10}, {14, 39.6}};
    const std::map<int, db::Value> age394 = {{3, 10}, {8, 10}, {14, 39.4}};
    // Column 3 = 0.3 against columns 4 and 5 = 0.14 each. Each side is rounded before comparing,
    // which gives 0 against 0+0.
    const std::map<int, db::Value> rounded = {{3, 0.3}, {4, 0.14}, {5, 0.14}, {14, 20}};
    const std::map<int, db::Value> five40 = {{3, 5}, {8, 5}, {14, 40}};
    auto rowOne33 = [](int k) { return QStringLiteral("Строка 01 графа %1 = Сумме строк (02+06+21+22) графы %1").arg(k); };
    auto rowTwo33 = [](int k) { return QStringLiteral("Строка 02 графа %1 >= Сумме строк (03+04+05) графы %1").arg(k); };
    auto rowOne34 = [](int k) { return QStringLiteral("Строка 01 графа %1 >= Сумме строк (02+03) графы %1").arg(k); };
    auto rowOne35 = [](int k, int r) { return QStringLiteral("Графа %1 строка 01 >= графа %1 строка 0%2").arg(k).arg(r); };
    // Rule 5 of section 3.5 compares row 1 with each of rows 2 to 9 in columns 3 and 6. With row 1
    // absent, that makes sixteen findings of "0 >= 1", column 3's first.
    std::vector<Found> eachRowAbove;
    for (int k : {3, 6})
        for (int r = 2; r <= 9; ++r) eachRowAbove.push_back({0, 35, 0, rowOne35(k, r), "0 >= 1"});
    std::vector<Cells> rowsTwoToNine;
    // Rows 2 to 9 hold 1 in columns 3 and 6 and nothing else.
    for (int r = 2; r <= 9; ++r) rowsTwoToNine.push_back({35, r, {{3, 1}, {6, 1}}});

    const Example examples[] = {
        // Section 3.4.1
        {"the half year lifts 396 to 401 >= 400 and lowers it to 391 <= 440",
         {{33, 1, age396}, {33, 2, age396}, {33, 5, age396}},
         {}},
        {"with 39.4 the widened product 399 stays below 400",
         {{33, 1, age396}, {33, 2, age396}, {33, 5, age394}},
         {{0, 33, 5, lowerBound("05"), "394 >= (0*15+0*25+0*30+0*35+10*40+0*45+0*50+0*55+0*60+0*65 = 400)"}}},
        {"the age enters at four decimals: 39.49500004 widens to the amount 399.95, 399.9 as a double, below 400",
         {{33, 1, age396}, {33, 2, age396}, {33, 5, {{3, 10}, {8, 10}, {14, 39.49500004}}}},
         {{0, 33, 5, lowerBound("05"), "395 >= (0*15+0*25+0*30+0*35+10*40+0*45+0*50+0*55+0*60+0*65 = 400)"}}},
        {"rule 9 adds the amounts exactly: 22.14 + 28.51 = 50.65, 50.6 as a double, below 50.7",
         {{33, 1, {{3, 2}, {4, 1}, {5, 1}, {14, 25.85}}}, {33, 2, {{3, 1}, {4, 1}, {14, 21.64}}}, {33, 22, {{3, 1}, {5, 1}, {14, 28.01}}}},
         {{0, 33, 0, "Раздел 3.4.1 строка 01 графа " + AgeTerm + " <= строки (02+06+21+22) " + AgeTerm, "50,7 <= 22,1+0+0+28,5"}}},
        {"rule 4: 0.04 rounds to 0 while the count is 5",
         {{33, 3, {{3, 5}, {4, 5}, {14, 0.04}}}},
         {{0, 33, 3, lowerBound("03"), "0 >= (5*15+0*25+0*30+0*35+0*40+0*45+0*50+0*55+0*60+0*65 = 75)"},
          {0, 33, 3, ageIff(3), "графа 14 строка 3 = 0; графа 3 строка 3 = 5"},
          {0, 33, 0, rowTwo33(3), " >= 5+0+0"},
          {0, 33, 0, rowTwo33(4), " >= 5+0+0"}}},
        {"rule 4: both zero", {{33, 3, {}}}, {}},
        {"rule 4: an age without a count", {{33, 3, {{14, 41.2}}}}, {{0, 33, 3, ageIff(3), "графа 14 строка 3 = 41; графа 3 строка 3 = 0"}}},
        {"rule 1 rounds each addend: 0.3 against 0.1 + 0.1",
         {{33, 1, rounded}, {33, 2, rounded}, {33, 3, rounded}},
         {{0, 33, 1, groupsSum("01"), "0 = " + zeros(10)},
          {0, 33, 2, groupsSum("02"), "0 = " + zeros(10)},
          {0, 33, 3, groupsSum("03"), "0 = " + zeros(10)}}},
        {"rule 9: rows 6 and 21 absent add 0",
         {{33, 1, {{3, 10}, {8, 10}, {14, 44}}}, {33, 2, five40}, {33, 22, five40}},
         {{0, 33, 0, "Раздел 3.4.1 строка 01 графа " + AgeTerm + " <= строки (02+06+21+22) " + AgeTerm, "435,0 <= 202,5+0+0+202,5"}}},
        {"rule 10 with row 1 absent",
         {{33, 2, five40}},
         {{0, 33, 0, rowOne33(3), " = 5+0+0+0"},
          {0, 33, 0, rowOne33(8), " = 5+0+0+0"},
          {0, 33, 0, "Раздел 3.4.1 строка 01 графа " + AgeTerm + " >= строки (02+06+21+22) " + AgeTerm, " >= 197,5+0+0+0"}}},
        {"rules 1 to 4 find their row whatever the form of study, rules 5 to 12 do not",
         {{33, 1, {{3, 5}}, 3}},
         {{0, 33, 1, groupsSum("01"), "5 = " + zeros(10)}, {0, 33, 1, ageIff(1), "графа 14 строка 1 = 0; графа 3 строка 1 = 5"}}},
        // Section 3.4.2
        {"rule 5 with row 1 absent prints 0", {{34, 2, {{3, 2}, {8, 2}, {14, 42}}}}, {{0, 34, 0, rowOne34(3), "0 >= 2+0"}, {0, 34, 0, rowOne34(8), "0 >= 2+0"}}},
        {"rules 1 to 4 as in section 3.4.1, rows 1 to 4 whatever the form of study",
         {{34, 4, {{3, 3}, {4, 1}}, 3}, {34, 5, {{3, 3}}}},
         {{0, 34, 4, groupsSum("04"), "3 = 1+" + zeros(9)},
          {0, 34, 4, lowerBound("04"), "0 >= (1*15+0*25+0*30+0*35+0*40+0*45+0*50+0*55+0*60+0*65 = 15)"},
          {0, 34, 4, ageIff(4), "графа 14 строка 4 = 0; графа 3 строка 4 = 3"}}},
        {"rule 3: 44.50499996 enters as 44.505 and narrows to the amount 440.05, 440.1 as a double, above 440",
         {{34, 1, {{3, 10}, {8, 10}, {14, 44.50499996}}}},
         {{0, 34, 1, upperBound("01"), "445 <= (0*25+0*29+0*34+0*39+10*44+0*49+0*54+0*59+0*64+0*99 = 440)"}}},
        // Section 3.5
        {"column 7: an absent row prints 0.0, a present 0 prints 0,0",
         {{35, 1, {{7, 5}}}, {35, 2, {{7, 0}}}, {35, 3, {{7, 1.25}}, 3}},
         {{0, 35, 0, "Строка 01 графа 7 <= Сумме строк (02+03+04+05+06+07+08+09) графы 7", "5,0 <= 0,0+1,3+0.0+0.0+0.0+0.0+0.0+0.0"}}},
        {"rule 5: one finding per row 2 to 9", rowsTwoToNine, eachRowAbove},
    };
    // The same ten sections as the other tests. Each example's rows are written into T_DATA anew.
    expectExamples(examples, Sections);
}

TEST_F(Sections29to38, Sections36to38)
{
    // Name builders for sections 3.6 to 4.1; the two spaces in some Names are part of the rule
    // text.
    auto col4BelowCol3 = [](const char *r2) { return QStringLiteral("Графа 4 строка %1 <=  Графа 3 строка %1").arg(QLatin1String(r2)); };
    auto rowOne38 = [](int k) { return QStringLiteral("Строка 01 графа %1 = Сумме строк (02+03+08+09) графы %1").arg(k); };
    auto rowFive38 = [](int k) { return QStringLiteral("Строка 05 графа %1 >= Строка 06 графа %1").arg(k); };
    const Example examples[] = {
        {"sections 3.6 and 3.7: rounded comparison, unrounded texts, their own rows",
         {{36, 2, {{3, 10}, {4, 10.06}}},
          {36, 3, {{3, 10}, {4, 10.04}}},
          {36, 4, {{4, 1}}},
          {36, 6, {{4, 1}}},
          {36, 12, {{3, 1}, {5, 1}, {6, 2}}},
          {36, 13, {{4, 5}}},
          {37, 10, {{4, 1}}},
          {37, 11, {{4, 1}}}},
         {{0, 36, 2, col4BelowCol3("02"), "10 <= 10"},
          {0, 36, 4, col4BelowCol3("04"), "1 <= 0"},
          {0, 36, 6, col4BelowCol3("06"), "1 <= 0"},
          {0, 36, 12, "Графа 5 строка 12 >=  Сумме граф (6+7) строки 12", "1 >= 2+0"},
          {0, 37, 10, col4BelowCol3("10"), "1 <= 0"}}},
        {"section 4.1 rule 6: 10 against 2+3+0+4",
         {{38, 1, {{3, 10}, {7, 10}}}, {38, 2, {{3, 2}, {7, 2}}}, {38, 3, {{3, 3}, {7, 3}}}, {38, 4, {{3, 3}, {7, 3}}}, {38, 9, {{3, 4}, {7, 4}}}},
         {{0, 38, 0, rowOne38(3), "10,0 = 2,0+3,0+0+4,0"}, {0, 38, 0, rowOne38(7), "10,0 = 2,0+3,0+0+4,0"}}},
        {"section 4.1 rule 8 with row 5 absent",
         {{38, 6, {{3, 2}, {6, 2}}}},
         {{0, 38, 0, rowFive38(3), " >= 2,0"}, {0, 38, 0, rowFive38(6), " >= 2,0"}}},
        {"section 4.1 rule 13 with row 15 absent", {{38, 14, {{3, -1}}}}, {{0, 38, 0, "строка 14 >= строка 15", "-1,0 >= 0,0"}}},
        {"section 4.1 rule 14 with row 6 absent",
         {{38, 5, {{5, 1}}}},
         {{0, 38, 5, "Графа 5 строка 05 <=  Графа 4 строка 05", "1,0 <= 0,0"},
          {0, 38, 0, "Строка 03 графа 5 = Сумме строк (04+05+07) графы 5", "0,0 = 0+1,0+0"},
          {0, 38, 0, "Cтрока 06 (графа 4 - графа 5) <= строка 05 (графа 4 - графа 5)", " <= -1,0"}}},
        {"section 4.1 rule 6 finds row 1 whatever the form of study, rules 1 to 5 do not",
         {{38, 1, {{3, 5}}, 3}},
         {{0, 38, 0, rowOne38(3), "5,0 = 0+0+0+0"}}},
    };
    // Sections 36 to 38 are compared in the order runWithin writes them.
    expectExamples(examples, Sections);
}

TEST_F(Sections29to38, ConsistentOrganisationGivesNoFinding)
{
    // The consistent data must give no finding at all across the ten sections.
    consistent();
    EXPECT_EQ(runWithin(Sections), std::vector<Found>{});

    // Each section's data are checked: one value off in each gives one finding per section.
    conn->exec("UPDATE T_DATA SET GR3 = GR3 - 1 WHERE ID_ROW = 1 AND ID_SECTION IN (29, 30, 31, 32, 33, 34, 35)");
    conn->exec("UPDATE T_DATA SET GR4 = 100 WHERE ID_ROW = 1 AND ID_SECTION IN (36, 37)");
    conn->exec("UPDATE T_DATA SET GR5 = 100 WHERE ID_ROW = 1 AND ID_SECTION = 38");
    // The comparison is over the set of sections, so it checks that each section reports and
    // ignores how many findings each one gives.
    std::set<int> sections;
    for (const Found &f : runWithin(Sections)) sections.insert(f.section);
    EXPECT_EQ(sections, (std::set<int>{29, 30, 31, 32, 33, 34, 35, 36, 37, 38}));
}

TEST_F(Sections29to38, Section38LeavesOutTheRowsAndColumnsItDoesNotCompare)
{
    // Starts from the consistent data; the changes that follow touch only cells no rule of section
    // 38 compares.
    consistent();
    conn->exec("UPDATE T_DATA SET GR3 = 0 WHERE ID_SECTION = 38 AND ID_ROW = 11");      // rule 4 skips row 11
    conn->exec("UPDATE T_DATA SET GR8 = 100 WHERE ID_SECTION = 38 AND ID_ROW = 2");     // rule 5 skips rows 1, 2, 8, 9,
    conn->exec("UPDATE T_DATA SET GR8 = 50 WHERE ID_SECTION = 38 AND ID_ROW IN (1, 8, 9)");  // rule 6 column 8
    // Had any of these cells been read, the consistent data would now give a finding.
    EXPECT_EQ(runWithin(Sections), std::vector<Found>{});
}

// Rows of section 1 and section 39 lie outside identifiers 29 to 38, so nothing is reported.
TEST_F(Sections29to38, OrganisationWithoutTheseSectionsGivesNoFinding)
{
    row(0, 1, 1, {{3, 4}});
    row(0, 39, 1, {{3, 4}});
    EXPECT_EQ(runWithin(Sections), std::vector<Found>{});
}

// The Null in column 14 of section 33 row 5 is read by rule 2. Findings written before it stay,
// including section 33 row 2's findings from rules 1 and 4.
TEST_F(Sections29to38, NullCellEndsTheRunAndKeepsTheFindingsBeforeIt)
{
    row(0, 29, 34, {{3, 1}});                          // section 29, rule 14: one finding
    row(0, 33, 2, {{3, 5}});                           // section 33, row 2: rules 1 and 4
    row(0, 33, 5, {{3, 10}, {8, 10}, {14, db::Value()}});  // row 5, rule 2 reads the Null
    row(0, 33, 6, {{3, 1}});                           // never reached
    row(0, 36, 1, {{4, 1}});                           // nor is section 36
    // ControlRun stops with ConversionError, whose what() equals NullConversionMessage.
    try {
        ControlRun(*conn, Org, Form, Org, Separator, checks::RuleBook::builtIn(), form::builtIn());
        FAIL() << "the run should end";
    } catch (const ConversionError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), NullConversionMessage);
    }
    std::vector<Found> kept;
    // Findings of sections below 29, from the cross-section rules, are dropped, so only these
    // sections' findings in write order remain.
    for (const Found &f : findings())
        if (f.section >= 29) kept.push_back(f);
    EXPECT_EQ(kept, (std::vector<Found>{{0, 29, 0, "Строка 01 графа 3 >= Строка 34 графа 3", " >= 1"},
                                        {0, 33, 2, groupsSum("02"), "5 = " + zeros(10)},
                                        {0, 33, 2, ageIff(2), "графа 14 строка 2 = 0; графа 3 строка 2 = 5"}}));
}
