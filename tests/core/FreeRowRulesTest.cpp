// The rules built into the program for the free rows of the dictionary sections: what each
// section's rules find on small reports, in the order they find it.

#include "FreeRowTestData.h"

#include <set>

using namespace kv;
using namespace kv::checks;
using kv::test::Found;

namespace {

// One free or fixed row of the report: form of study, section, row, DIC_VAL, values.
struct In {
    int vo;
    int section;
    int row;
    // A DIC_VAL of 0 makes a fixed row, which the free-row rules skip (see the last case of
    // AdmissionBySpecialty). Any other value is the free row's key and comes back as the last
    // field of each finding.
    long long dic;
    // Value columns by column number. A column left out reads as 0 in the findings below. An
    // explicit null Value makes a rule that reads it throw instead (see
    // ANullEndsTheRunOnlyWhereARuleReadsIt).
    std::map<int, db::Value> values;
};

// One scenario: a label printed on failure, the report's rows, and the findings expected in
// exactly this order.
struct Case {
    const char *what;
    std::vector<In> rows;
    // Compared as a whole vector, so a missing, extra or reordered finding all fail the case.
    std::vector<Found> expected;
};

// Runs each scenario against the shared test organisation. The table is refilled before each
// scenario, so the scenarios of one test do not see each other's rows.
struct FreeRowRules : kv::test::FreeRowData {
    void fill(const std::vector<In> &rows)
    {
        db::Transaction transaction(*conn);
        // Without this, rows from an earlier case would stay in T_DATA and add their findings to
        // the next case.
        conn->exec("DELETE FROM T_DATA");
        for (const In &r : rows) row(r.vo, r.section, r.row, r.values, r.dic);
        transaction.commit();
    }
    // Replaces the report's rows, then runs the built-in rule book on one section. runFreeRows
    // empties T_ERROR first, so only this run's findings come back.
    std::vector<Found> run(const std::vector<In> &rows, int section)
    {
        fill(rows);
        return runFreeRows(RuleBook::builtIn(), {section});
    }
    // Every case runs, even after one fails, and the failure message names the failing case.
    void expectCases(const std::vector<Case> &cases, int section)
    {
        for (const Case &c : cases) EXPECT_EQ(run(c.rows, section), c.expected) << c.what;
    }
};

const db::Value Null;

}  // namespace

TEST_F(FreeRowRules, AdmissionBySpecialty)
{
    // Section 6, whose free-row pass runs in forms of study 1, 3 and 5. Worked bound from "the
    // lower bound of the scores": columns 7 = 10 and 15 = 10 give 15 * 4 + (10 - 10) * 3 = 40 on
    // the left. With column 11 = 0 and column 20 = 3.9, the right is (10 - 0) * 3.9 = 39, so 40 <=
    // 39 fails. In "the score range rounds to two decimals", 2.995 becomes 3.00 and passes, 5.004
    // becomes 5.00, and 5.006 becomes 5.01 and leaves the range.
    expectCases(
        {
            {"a half goes to the even digit: 10.25 is 10.2", {{1, 6, 2, 101, {{6, 10.25}, {4, 10.2}}}}, {}},
            {"10.35 is stored below the half and gives 10.3",
             {{1, 6, 2, 101, {{6, 10.35}, {4, 10.2}}}},
             {{1, 6, 2, "Графа 6 строка 02 <=  Сумме граф (4+5) строки 02", "10 <= 10+0", 101}}},
            {"a sum is rounded once", {{1, 6, 2, 101, {{4, 0.04}, {5, 0.04}, {6, 0.1}}}}, {}},
            {"f0 of 2.5 is 3 while R1 of 0.25 is 0.2",
             {{1, 6, 2, 101, {{6, 2.5}, {4, 2.4}}}, {1, 6, 3, 102, {{6, 0.25}, {4, 0.2}}}},
             {{1, 6, 2, "Графа 6 строка 02 <=  Сумме граф (4+5) строки 02", "3 <= 2+0", 101}}},
            {"rules 2 to 4 in the first form of study only",
             {{1, 6, 2, 101, {{7, 5}, {8, 2}, {11, 3}}}, {3, 6, 2, 102, {{7, 5}, {8, 2}, {11, 3}}}, {5, 6, 2, 103, {{7, 5}, {8, 2}, {11, 3}}}},
             {{1, 6, 2, "Графа 7 строка 02 <=  Сумме граф (4+5) строки 02", "5 <= 0+0", 101},
              {1, 6, 2, "Графа 4 строка 02 >=  Сумме граф (8+9+10) строки 02", "0 >= 2+0+0", 101},
              {1, 6, 2, "Графа 11 строка 02 <=  Графа 5 строка 02", "3 <= 0", 101}}},
            {"one finding per form of study, in the order of the passes",
             {{5, 6, 1, 103, {{6, 5}}}, {3, 6, 1, 102, {{6, 5}}}, {1, 6, 1, 101, {{6, 5}}}},
             {{1, 6, 1, "Графа 6 строка 01 <=  Сумме граф (4+5) строки 01", "5 <= 0+0", 101},
              {3, 6, 1, "Графа 6 строка 01 <=  Сумме граф (4+5) строки 01", "5 <= 0+0", 102},
              {5, 6, 1, "Графа 6 строка 01 <=  Сумме граф (4+5) строки 01", "5 <= 0+0", 103}}},
            {"rows in one form of study only",
             {{3, 6, 4, 7, {{6, 5}}}},
             {{3, 6, 4, "Графа 6 строка 04 <=  Сумме граф (4+5) строки 04", "5 <= 0+0", 7}}},
            {"scores are checked under row 01 only",
             {{3, 6, 2, 101, {{20, 2.5}, {22, 7}}}, {3, 6, 1, 102, {{20, 2.5}, {22, 7}}}},
             {{3, 6, 1, "3.00 <= гр.20 стр.01 <= 5.00", "гр.20 стр.01 = 2,50", 102},
              {3, 6, 1, "гр.20 стр.01 = 0.00 тогда и только тогда, когда (гр.8 + гр.9 + гр.10) стр.01 = 0",
               "гр.20 стр.01 = 2,50; (гр.8 + гр.9 + гр.10) стр.01 = 0 + 0 + 0", 102},
              {3, 6, 1, "гр.22 стр.01 <= 5.00", "гр.22 стр.01 = 7,00", 102},
              {3, 6, 1, "гр.22 стр.01 = 0.00 тогда и только тогда, когда (гр.8 + гр.9 + гр.10) стр.01 = 0",
               "гр.22 стр.01 = 7,00; (гр.8 + гр.9 + гр.10) стр.01 = 0 + 0 + 0", 102}}},
            {"a score of 0 with admitted students, a score without them",
             {{3, 6, 1, 101, {{7, 5}, {8, 5}}}, {3, 6, 1, 102, {{20, 4.1}}}},
             {{3, 6, 1, "гр.20 стр.01 = 0.00 тогда и только тогда, когда (гр.8 + гр.9 + гр.10) стр.01 = 0",
               "гр.20 стр.01 = 0,00; (гр.8 + гр.9 + гр.10) стр.01 = 5 + 0 + 0", 101},
              {3, 6, 1, "Графа 15 * 4 + (гр.7 - гр.15) * 3 строка 01 <=  (гр.7 - гр.11) * гр.20 + гр.11 * гр.21 строки 01", "15,00 <= 0,00", 101},
              {3, 6, 1, "гр.22 стр.01 = 0.00 тогда и только тогда, когда (гр.8 + гр.9 + гр.10) стр.01 = 0",
               "гр.22 стр.01 = 0,00; (гр.8 + гр.9 + гр.10) стр.01 = 5 + 0 + 0", 101},
              {3, 6, 1, "гр.20 стр.01 = 0.00 тогда и только тогда, когда (гр.8 + гр.9 + гр.10) стр.01 = 0",
               "гр.20 стр.01 = 4,10; (гр.8 + гр.9 + гр.10) стр.01 = 0 + 0 + 0", 102}}},
            {"the score range rounds to two decimals",
             {{3, 6, 1, 101, {{7, 1}, {11, 1}, {21, 2.995}, {23, 3}}},
              {3, 6, 1, 102, {{7, 1}, {11, 1}, {21, 5.004}, {23, 3}}},
              {3, 6, 1, 103, {{7, 1}, {11, 1}, {21, 5.006}, {23, 3}}}},
             {{3, 6, 1, "Графа 15 * 5 + (гр.7 - гр.15) * 4 строка 01 >=  (гр.7 - гр.11) * гр.20 + гр.11 * гр.21 строки 01", "4,00 >= 5,00", 102},
              {3, 6, 1, "3.00 <= гр.21 стр.01 <= 5.00", "гр.21 стр.01 = 5,01", 103},
              {3, 6, 1, "Графа 15 * 5 + (гр.7 - гр.15) * 4 строка 01 >=  (гр.7 - гр.11) * гр.20 + гр.11 * гр.21 строки 01", "4,00 >= 5,01", 103}}},
            {"the lower bound of the scores",
             {{3, 6, 1, 101, {{7, 10}, {8, 10}, {15, 10}, {20, 3.9}, {22, 3}}}},
             {{3, 6, 1, "Графа 15 * 4 + (гр.7 - гр.15) * 3 строка 01 <=  (гр.7 - гр.11) * гр.20 + гр.11 * гр.21 строки 01", "40,00 <= 39,00", 101}}},
            {"an agreed plan needs a plan",
             {{1, 6, 2, 101, {{28, 1}}}, {1, 6, 2, 102, {{24, 30}}}, {1, 6, 2, 103, {{24, 30}, {28, 1}}}},
             {{1, 6, 2, " Если (гр.24 + гр.25 + гр.26 + гр.27) стр.02 = 0, то гр.28 стр.02 = 0",
               "(гр.24 + гр.25 + гр.26 + гр.27) стр.02 = 0 + 0 + 0 + 0; гр.28 стр.02 = 1", 101}}},
            {"forms of study other than 1, 3 and 5 and fixed rows are not checked",
             {{0, 6, 1, 101, {{6, 5}}}, {2, 6, 1, 102, {{6, 5}}}, {7, 6, 1, 103, {{6, 5}}}, {1, 6, 1, 0, {{6, 5}}}},
             {}},
        },
        6);
}

TEST_F(FreeRowRules, AdmissionOfDisabledStudentsAndByRegion)
{
    // Rule 1 fails for the admitted row: 13 is not at most 5 + 7 = 12.
    const Found rule1 = {1, 7, 1, "Графа 6 строка 01 <=  Сумме граф (4+5) строки 01", "13 <= 5+7", 101};
    // A row with columns 4 = 5, 5 = 7 and 6 = 13 cannot meet rules 2 to 4 together: column 6
    // is the sum of columns 7 to 10, which are at most 5 + 7. With columns 7 = 5 and 10 = 8 it
    // breaks rule 3 as well.
    const std::map<int, db::Value> admitted = {{4, 5}, {5, 7}, {6, 13}, {7, 5}, {10, 8}, {11, 13}};
    // Section 7. The second case shows that the admitted row gives no findings in forms of study 3
    // and 5.
    expectCases(
        {
            {"admitted above the applications",
             {{1, 7, 1, 101, admitted}},
             {rule1, {1, 7, 1, "Графа 10 строка 01 <=  Графа 5 строка 01", "8 <= 7", 101}}},
            {"rules 1 to 3 in the first form of study only", {{3, 7, 1, 102, admitted}, {5, 7, 1, 103, admitted}}, {}},
            {"column 6 against the sources of funding after rounding",
             {{3, 7, 2, 101, {{6, 10.04}, {7, 10}, {11, 10.04}}}, {3, 7, 2, 102, {{6, 10.06}, {7, 10}, {11, 10.06}}}},
             {{3, 7, 2, "Графа 6 строка 02 =  Сумме граф (7+8+9+10) строки 02", "10 = 10+0+0+0", 102}}},
            {"one row, six findings in the order of the rules",
             {{1, 7, 5, 101, {{6, 10}, {7, 1}, {10, 1}, {17, 11}}}},
             {{1, 7, 5, "Графа 6 строка 05 <=  Сумме граф (4+5) строки 05", "10 <= 0+0", 101},
              {1, 7, 5, "Графа 4 строка 05 >=  Сумме граф (7+8+9) строки 05", "0 >= 1+0+0", 101},
              {1, 7, 5, "Графа 10 строка 05 <=  Графа 5 строка 05", "1 <= 0", 101},
              {1, 7, 5, "Графа 6 строка 05 =  Сумме граф (7+8+9+10) строки 05", "10 = 1+0+0+1", 101},
              {1, 7, 5, "Графа 6 строка 05 =  Сумме граф (11+12+13+14+15+16) строки 05", "10 = 0+0+0+0+0+0", 101},
              {1, 7, 5, "Графа 17 строка 05 <=  Графа 6 строка 05", "11 <= 10", 101}}},
        },
        7);
    // Section 8, checked in a second run. Each scenario refills T_DATA, so the section 7 rows are
    // gone.
    expectCases(
        {
            {"minors above the total",
             {{5, 8, 2, 77, {{3, 10}, {4, 6}, {5, 4}, {6, 10}, {10, 11}}}},
             {{5, 8, 2, "Графа 10 строка 02 <=  Графа 3 строка 02", "11 <= 10", 77}}},
            {"the total against both splits",
             {{1, 8, 2, 77, {{3, 10}, {4, 6}, {6, 9.96}}}},
             {{1, 8, 2, "Графа 3 строка 02 =  Сумме граф (4+5) строки 02", "10 = 6+0", 77}}},
        },
        8);
}

TEST_F(FreeRowRules, StudentsBySpecialty)
{
    // For the tenth of column 11: with 25 in column 11, 2 in column 23 is below 2.5 and fails, 3
    // passes, and an absent column 23 is not checked. A column 23 of 0.04 gives no finding either.
    // With 24 in column 11, 2.4 passes and 2.34 fails.
    expectCases(
        {
            {"a difference of columns",
             {{1, 9, 1, 101, {{5, 10}, {11, 10}, {12, 10}, {16, 4}, {18, 7}}}},
             {{1, 9, 1, "(графа 18 - графа 19) строка 01 <= (графа 11 - графа 16) строки 01", "7-0 <= 10-4", 101}}},
            {"targeted training of small peoples",
             {{3, 9, 1, 101, {{5, 3}, {11, 3}, {12, 2}, {15, 1}, {27, 3}, {28, 1}}}},
             {{3, 9, 1, "Графа 15 строка 01 >= (графа 27 - графа 28) строки 01", "1 >= 3-1", 101}}},
            {"a tenth of column 11, only for a positive column 23",
             {{1, 9, 2, 101, {{5, 25}, {11, 25}, {12, 25}, {23, 2}}},
              {1, 9, 2, 102, {{5, 25}, {11, 25}, {12, 25}, {23, 3}}},
              {1, 9, 2, 103, {{5, 25}, {11, 25}, {12, 25}}},
              {1, 9, 2, 104, {{5, 25}, {11, 25}, {12, 25}, {23, 0.04}}},
              {1, 9, 2, 105, {{5, 24}, {11, 24}, {12, 24}, {23, 2.4}}},
              {1, 9, 2, 106, {{5, 24}, {11, 24}, {12, 24}, {23, 2.34}}}},
             {{1, 9, 2, "Графа 23 строка 02 >=  0.1 * Графа 11 строка 02", "2 >= 2,5", 101},
              {1, 9, 2, "Графа 23 строка 02 >=  0.1 * Графа 11 строка 02", "2 >= 2,4", 106}}},
            {"the tenth of 24.5 is 2.45, stored above the half",
             {{1, 9, 2, 101, {{5, 24.5}, {11, 24.5}, {12, 24.5}, {23, 2.45}}}, {1, 9, 2, 102, {{5, 24.5}, {11, 24.5}, {12, 24.5}, {23, 2.4}}}},
             {{1, 9, 2, "Графа 23 строка 02 >=  0.1 * Графа 11 строка 02", "2 >= 2,5", 102}}},
            {"one finding per failed rule, in rule order",
             {{5, 9, 3, 101, {{5, 10}, {11, 10}, {12, 10}, {16, 5}, {18, 6}, {19, 6}}}, {5, 9, 3, 102, {{5, 10}, {11, 10}, {12, 10}, {16, 5}, {18, 6}, {19, 7}}}},
             {{5, 9, 3, "Графа 19 строка 03 <=  Графа 16 строка 03", "6 <= 5", 101},
              {5, 9, 3, "Графа 19 строка 03 <=  Графа 16 строка 03", "7 <= 5", 102},
              {5, 9, 3, "Графа 19 строка 03 <=  Графа 18 строка 03", "7 <= 6", 102}}},
        },
        9);
}

// No dictionary rules exist for sections 14, 17 and 55, or for the selectors 0, -1, 5 and 59, so
// running them finds nothing.
TEST_F(FreeRowRules, SectionsWithoutRulesAndOtherSelectorsDoNothing)
{
    fill({{1, 14, 1, 5, {{3, 1}, {4, 2}}}, {1, 17, 1, 5, {{4, 1}, {5, 2}}}, {1, 55, 1, 5, {{4, 1}, {5, 2}}}, {1, 6, 1, 5, {{6, 1}}}});
    EXPECT_EQ(runFreeRows(RuleBook::builtIn(), {14, 17, 55, 0, -1, 5, 59}), std::vector<Found>{});
    // The section 6 row is checked in the same data, which shows that the empty result above is
    // not caused by the rows being unreadable.
    EXPECT_EQ(runFreeRows(RuleBook::builtIn(), {6}).size(), 1u);
}

TEST_F(FreeRowRules, ANullEndsTheRunOnlyWhereARuleReadsIt)
{
    // Scores are read under row 01 only, column 28 only without a plan.
    const db::Value null;
    // Every null here sits where no rule reads it. The scores are read under row 01 only, and
    // column 28 only when columns 24 to 27 sum to 0; here column 24 = 30. So the run ends without
    // an error or a finding.
    EXPECT_EQ(run({{1, 6, 2, 5, {{20, null}, {21, null}, {22, null}, {23, null}, {24, 30}, {28, null}}}}, 6), std::vector<Found>{});

    // The finding from the first row (DIC_VAL 5), which is checked before the row holding the
    // null.
    const Found earlier = {1, 6, 1, "Графа 6 строка 01 <=  Сумме граф (4+5) строки 01", "5 <= 0+0", 5};
    struct Case {
        const char *what;
        std::map<int, db::Value> values;
    } cases[] = {
        {"a score under row 01", {{20, null}}},
        {"column 28 without a plan", {{28, null}}},
        {"an addend of a sum", {{9, null}}},
    };
    for (const Case &c : cases) {
        // The row with the null (DIC_VAL 6) comes after a row that already fails rule 1. The
        // finding from that first row must survive the exception.
        fill({{1, 6, 1, 5, {{6, 5}}}, {1, 6, 1, 6, c.values}});
        checks::CheckSets sets(*conn, RuleBook::builtIn());
        sets.load(Org, Form);
        // fill does not touch T_ERROR, so it is emptied here so that findings() shows only this
        // run.
        conn->exec("DELETE FROM T_ERROR");
        try {
            // Must throw as soon as a rule reads the null. If it returns normally, the case fails.
            sets.checkFreeRows(QString::number(Org), Form, 6);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ConversionError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Could not convert variant of type (Null) into type (Double)"));
        }
        // The finding written before the throw stays in T_ERROR, and nothing after it is written.
        EXPECT_EQ(findings(), std::vector<Found>{earlier}) << c.what;
    }
}

