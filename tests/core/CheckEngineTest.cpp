// The rule engine on rule texts of its own: the arithmetic of the rule forms, the texts of
// absent rows, and the forms that the cross-section and dictionary-row rules are written in.

#include "CheckTestData.h"

#include <cmath>

using namespace kv;
using namespace kv::checks;
using kv::test::Found;

namespace {

// Test fixture over CheckData, which supplies the connection, organisation, form, separator and
// the row and findings helpers used below. Each entry parses one rule text into a fresh book, runs
// one check entry point and returns the findings it wrote.
struct CheckEngine : kv::test::CheckData {
    RuleBook book;

    // Clearing T_ERROR first keeps findings from an earlier call in the same test out of the
    // result, and resetting the book stops earlier rule texts from accumulating. load must run
    // before any check. The returned reference stays valid only until the next prepare replaces
    // m_sets.
    CheckSets &prepare(CheckSet set, const QString &text)
    {
        conn->exec("DELETE FROM T_ERROR");
        book = RuleBook();
        book.parse(set, text, QStringLiteral("test.rules"));
        m_sets = std::make_unique<CheckSets>(*conn, Separator, book, form::builtIn());
        m_sets->load(Org, Form);
        return *m_sets;
    }
    std::vector<Found> within(const QString &text, int section)
    {
        // The organisation id is passed as text, the form and section as numbers.
        prepare(CheckSet::Within, text).checkWithinSection(QString::number(Org), Form, section);
        return findings();
    }
    std::vector<Found> cross(const QString &text, std::optional<long long> parentId)
    {
        CheckSets &sets = prepare(CheckSet::Cross, text);
        // The parent id must be set before the cross check; the head-organisation group runs only
        // when it equals the organisation, as the tests with Org, Org + 1 and no parent show.
        sets.setCurrentParentId(parentId);
        // Section selector 0 runs the cross-section groups; another selector writes nothing, as
        // the end of CrossSectionForms checks.
        sets.checkAcrossSections(QString::number(Org), Form, 0);
        return findings();
    }
    std::vector<Found> dictionary(const QString &text, int section)
    {
        // checkFreeRows walks the section's dictionary rows; a row stored without a dictionary
        // value is not walked.
        prepare(CheckSet::Dictionary, text).checkFreeRows(QString::number(Org), Form, section);
        return findings();
    }

private:
    // Owns the CheckSets between prepare calls, so the reference handed out stays alive while a
    // test runs checks on it.
    std::unique_ptr<CheckSets> m_sets;
};

// Shared table header for within-section rules. Each rule row gives its number, the row or column
// range, the condition, and the policy for absent rows (skip, zero or zero-E below). It then gives
// the row recorded with the finding and the Name and ERR expressions.
const char *Header = "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n";

}  // namespace

TEST_F(CheckEngine, SumsOfSeparatelyRoundedValuesAreExactInBothDirections)
{
    // The binary artefact that the exact sums mend: R1(0.1) + R1(0.6) is not R1(0.7) in
    // extended precision, it lies above it.
    const long double legacySum = std::rintl(0.1 * 10.0L) * 0.1L + std::rintl(0.6 * 10.0L) * 0.1L;
    const long double legacySingle = std::rintl(0.7 * 10.0L) * 0.1L;
    // The premise is checked first: the extended-precision sum lies above the single rounding, so
    // a strict comparison on those values would hold where the exact tenths make it fail.
    ASSERT_GT(legacySum, legacySingle);

    const QString rules = QStringLiteral("section 33 (3.4.1)\n") + Header +
        "| 1 | r = 1..2 | R1(c3[r]) = R1(c4[r]) + R1(c5[r]) | skip | r | \"равно \" + r2 | f1(c3[r]) + \" = \" + f1(c4[r]) + \"+\" + f1(c5[r]) |\n"
        "| 2 | r = 1..2 | R1(c3[r]) < R1(c4[r]) + R1(c5[r]) | skip | r | \"меньше \" + r2 | f1(c3[r]) + \" < \" + f1(c4[r]) + \"+\" + f1(c5[r]) |\n"
        "| 3 | r = 1 | R1(c3[r]) - R1(c4[r]) = R1(c5[r]) | skip | r | \"разность\" | \"\" |\n";
    // Row 1 compares 7 tenths with 1 + 6, which passes rule 1 and rule 3 (7 - 1 = 6) but fails the
    // strict rule 2. In row 2, 0.14 is 1 tenth, so 3 against 1 + 1 fails rules 1 and 2. Rule 3
    // covers only row 1.
    row(0, 33, 1, {{3, 0.7}, {4, 0.1}, {5, 0.6}});
    row(0, 33, 2, {{3, 0.3}, {4, 0.14}, {5, 0.14}});  // each addend rounds to 0.1
    // Findings come rule by rule, and within a rule row by row.
    EXPECT_EQ(within(rules, 33), (std::vector<Found>{
                                     {0, 33, 2, "равно 02", "0,3 = 0,1+0,1"},
                                     // the decimal tenths add up: a correct report passes rule 1
                                     // and the strict relation now fails
                                     {0, 33, 1, "меньше 01", "0,7 < 0,1+0,6"},
                                     {0, 33, 2, "меньше 02", "0,3 < 0,1+0,1"},
                                 }));
}

TEST_F(CheckEngine, SingleRoundedComparisonsRoundTheBinaryValue)
{
    // int() in the ERR gives the half-to-even integer text, and a column the row lacks reads 0.
    const QString rules = QStringLiteral("section 8 (2.2.1.2)\n") + Header +
        "| 1 | r = 1..4 | R1(c3[r]) = R1(c4[r] + c5[r]) | skip | r | \"r\" + r2 | int(c3[r]) + \" = \" + int(c4[r]) + \"+\" + int(c5[r]) |\n";
    // Row 1 has 100 tenths on both sides and row 2 has 3 tenths on each. In row 3, 0.35 and 0.3
    // both give 3 tenths. Row 4 sets 0.45 as 5 tenths against 4, the only finding.
    row(0, 8, 1, {{3, 9.96}, {4, 5}, {5, 5}});       // 10.0 on both sides
    row(0, 8, 2, {{3, 0.3}, {4, 0.14}, {5, 0.14}});  // the sum is rounded once: 0.28 -> 0.3
    row(0, 8, 3, {{3, 0.35}, {4, 0.3}});             // 0.35 is stored below the half
    row(0, 8, 4, {{3, 0.45}, {4, 0.4}});             // 0.45 is stored above the half
    EXPECT_EQ(within(rules, 8), (std::vector<Found>{{0, 8, 4, "r04", "0 = 0+0"}}));
}

TEST_F(CheckEngine, FixedPointToleranceAndWeightedBounds)
{
    // def lines name per-index expressions; the half-unit offsets and products are taken as
    // four-decimal fixed-point amounts, so no binary error reaches R1.
    const QString ages = QStringLiteral(
        "section 33 (3.4.1)\n"
        "def Aplus[i] = (c14[i] + 0.5) * c3[i]\n"
        "def Aminus[i] = (c14[i] - 0.5) * c3[i]\n"
        "def Wlo[i] = 15 * c4[i] + 25 * c5[i] + 30 * c6[i] + 35 * c7[i] + 40 * c8[i] + 45 * c9[i] + 50 * c10[i] + 55 * c11[i] + 60 * c12[i] + 65 * c13[i]\n") +
        Header +
        "| 2 | r = 5 | R1(Aplus[r]) >= R1(Wlo[r]) | skip | r | \"Гр.14 * Гр.3 строка \" + r2 | int(c14[r] * c3[r]) + \" >= (\" + int(c8[r]) + \"*40 = \" + int(Wlo[r]) + \")\" |\n"
        "| 9 | once | R1(Aminus[1]) <= R1(Aplus[2] + Aplus[6]) | zero-E | 0 | \"строка 01\" | f1(Aminus[1]) + \" <= \" + J1(Aplus[r]; r = 2, 6) |\n";

    // A+ is (39.6 + 0.5) * 10 = 401 against Wlo = 40 * 10 = 400, so rule 2 passes. Rule 9 still
    // compares 0 with 0.
    row(0, 33, 5, {{3, 10}, {14, 39.6}, {8, 10}});  // A+ = 401 >= 400 although 396 < 400
    EXPECT_EQ(within(ages, 33), std::vector<Found>{});

    // Now A+ is 39.9 * 10 = 399, below 400, and the ERR's int(39.4 * 10) prints 394. Rule 9
    // compares A-[1] = 29.5 * 10 = 295 with A+[2] = 20.5 * 2 = 41 plus the absent row 6, which J1
    // prints as 0.
    conn->exec("UPDATE T_DATA SET GR14 = 39.4 WHERE ID_ROW = 5");  // A+ = 399 < 400
    row(0, 33, 1, {{3, 10}, {14, 30}});                              // A- = 295
    row(0, 33, 2, {{3, 2}, {14, 20}});                               // A+ = 41
    EXPECT_EQ(within(ages, 33), (std::vector<Found>{{0, 33, 5, "Гр.14 * Гр.3 строка 05", "394 >= (10*40 = 400)"},
                                                    {0, 33, 0, "строка 01", "295,0 <= 41,0+0"}}));

    conn->exec("DELETE FROM T_DATA WHERE ID_ROW IN (1, 5)");
    // With row 1 gone, A-[1] counts as 0 in the condition and 0 <= -2.5 fails. Its f1 text is
    // empty, though, so the ERR starts with " <= ".
    conn->exec("UPDATE T_DATA SET GR3 = 1, GR14 = -3 WHERE ID_ROW = 2");  // A+ = -2.5
    EXPECT_EQ(within(ages, 33), (std::vector<Found>{{0, 33, 0, "строка 01", " <= -2,5+0"}}))
        << "an absent left row prints as the empty text";

    // (72 * 10 + 1440 * 1 + 500 * 2 + 0) / 1440 = 3160 / 1440, about 2.19, which R1 makes 2.2. So
    // 2.2 passes and the 2.3 below fails; the absent row 7 prints as 0 in J0.
    const QString weighted = QStringLiteral("section 25 (2.3)\n") + Header +
        "| 8 | column 3 | R1(c3[15]) <= R1((72 * c3[3] + 1440 * c3[4] + 500 * c3[6] + 1440 * c3[7]) / 1440) | zero-E | 0 | \"Строка 15\" | "
        "f1(c3[15]) + \" <= (\" + J0(72 * c3[3], 1440 * c3[4], 500 * c3[6], 1440 * c3[7]) + \")/1440\" |\n";
    row(0, 25, 3, {{3, 10}});
    row(0, 25, 4, {{3, 1}});
    row(0, 25, 6, {{3, 2}});
    row(0, 25, 15, {{3, 2.2}});  // (720 + 1440 + 1000) / 1440 rounds to 2.2
    EXPECT_EQ(within(weighted, 25), std::vector<Found>{});
    conn->exec("UPDATE T_DATA SET GR3 = 2.3 WHERE ID_SECTION = 25 AND ID_ROW = 15");
    EXPECT_EQ(within(weighted, 25), (std::vector<Found>{{0, 25, 0, "Строка 15", "2,3 <= (720+1440+1000+0)/1440"}}));
}

TEST_F(CheckEngine, AbsentRowsAndTheirTexts)
{
    // "lookup section, row" finds a row whatever its form of study, while "lookup vo, section,
    // row" finds it only under form 0. Rule 6 in the for block uses column 7 for ck. J(f1, "0.0";
    // ...) prints its given text for the absent row 4 while present rows use the comma. The sum 8
    // is below 9, so rule 6 fails.
    const QString rules = QStringLiteral(
        "section 35 (3.5)\n"
        "lookup section, row\n") + Header +
        "for k = 7\n"
        "| 6 | k = 7 | R1(ck[1]) <= R1(sum(ck[r]; r = 2..9)) | zero | 0 | \"Строка 01 графа \" + k | f1(ck[1]) + \" <= \" + J(f1, \"0.0\"; ck[r]; r = 2..9) |\n"
        "| 7 | k; r = 2..3 | R1(ck[1]) >= R1(ck[r]) | zero | 0 | \"графа \" + k + \" строка 0\" + r | f1(ck[1]) + \" >= \" + f1(ck[r]) |\n"
        "end\n"
        "| 8 | once | R1(c7[20]) = 2 | skip | 20 | \"первая\" | f0(c7[20]) |\n"
        "lookup vo, section, row\n"
        "| 9 | once | R1(c7[1]) <= 0 | skip | 1 | \"по форме обучения\" | \"\" |\n"
        "| 10 | once | R1(c3[12] - c6[12]) <= R1(c3[11] - c6[11]) | zero-E | 0 | \"Cтрока 12\" | f0(c3[12] - c6[12]) + \" <= \" + f0(c3[11] - c6[11]) |\n"
        "| 11 | once | R1(c3[11] - c6[11]) >= R1(c3[12] - c6[12]) | zero | 0 | \"строка 11\" | f0(c3[11] - c6[11]) + \" >= \" + J1(c3[r] - c6[r]; r = 12, 13) |\n";
    // Section 35 stored under form of study 3 only: the section-and-row lookup finds it,
    // the lookup by form of study 0 does not.
    row(3, 35, 1, {{7, 9}});
    row(3, 35, 2, {{7, 3}});
    row(3, 35, 3, {{7, 0}});
    for (int r = 5; r <= 9; ++r) row(3, 35, r, {{7, 1}});
    // Row 12 under form 0 gives c3 - c6 = 3 while row 11 is absent. Rule 10 (zero-E) counts it as
    // 0 and prints it empty. Rule 11 (zero) prints it as 0, and J1 prints the absent row 13 as 0.
    row(0, 35, 12, {{3, 4}, {6, 1}});
    // The section-and-row lookup takes the first row in the query's order.
    row(1, 35, 20, {{7, 1}});
    // Row 20 exists under forms 1 and 3; the lookup takes the first, here the form 1 row. So R1
    // gives 1, not 2, and rule 8 reports "1".
    row(3, 35, 20, {{7, 2}});
    EXPECT_EQ(within(rules, 35), (std::vector<Found>{
                                     {0, 35, 0, "Строка 01 графа 7", "9,0 <= 3,0+0,0+0.0+1,0+1,0+1,0+1,0+1,0"},
                                     {0, 35, 20, "первая", "1"},
                                     {0, 35, 0, "Cтрока 12", "3 <= "},
                                     {0, 35, 0, "строка 11", "0 >= 3,0+0"},
                                 }));
}

// The binary operators group by their levels, "or" loosest, then "and", "not", the
// comparisons, "+" and "-", "*" and "/", and unary minus tightest; each level's operators
// apply left to right.
TEST_F(CheckEngine, OperatorsGroupByLevelAndLeftToRight)
{
    struct Case {
        const char *condition;
        const char *err;
        const char *expected;  // the finding's ERR, or none when the condition holds
    };
    // For example, 20 - 6 / 2 * 3 is 20 - 9 = 11. "a" + 1 + 2 concatenates step by step to "a12",
    // while 1 + 2 + "a" adds first to give "3a". "not" binds tighter than "and", so not 1 = 2 and
    // 1 = 2 is false. The if form fails when its condition holds and its consequence does not.
    const Case cases[] = {
        {"1 = 2", "int(10 - 4 - 3)", "3"},
        {"1 = 2", "int(64 / 4 / 2)", "8"},
        {"1 = 2", "int(20 - 6 / 2 * 3)", "11"},
        {"1 = 2", "int(2 + 3 * 4)", "14"},
        {"1 = 2", "int(2 * 3 + 4)", "10"},
        {"1 = 2", "int(-2 - 3)", "-5"},
        {"1 = 2", "int(10 - -2 - 3)", "9"},
        {"1 = 2", "\"a\" + 1 + 2", "a12"},
        {"1 = 2", "1 + 2 + \"a\"", "3a"},
        {"1 = 2", "\"a\" + 2 * 3", "a6"},
        {"1 = 1 or 1 = 2 and 1 = 2", "\"\"", nullptr},
        {"1 = 2 and 1 = 2 or 1 = 1", "\"\"", nullptr},
        {"1 = 2 and 1 = 1 or 1 = 2", "\"\"", ""},
        {"not 1 = 2 and 1 = 2", "\"\"", ""},
        {"10 - 4 - 3 = 3 and 64 / 4 / 2 = 8", "\"\"", nullptr},
        {"if 1 = 2 or 1 = 1 then 1 = 2", "\"\"", ""},
    };
    for (const Case &c : cases) {
        const QString rules = QStringLiteral("section 5 (2.1)\n") + Header + "| 1 | once | " + c.condition +
            " | skip | 0 | \"r\" | " + c.err + " |\n";
        std::vector<Found> expected;
        // A null expected means the condition held and no finding is written; an empty string
        // means a finding whose ERR is empty.
        if (c.expected) expected.push_back({0, 5, 0, "r", QString::fromUtf8(c.expected)});
        EXPECT_EQ(within(rules, 5), expected) << c.condition << " | " << c.err;
    }
}

TEST_F(CheckEngine, NullCellsEndTheCallWhereverARuleReadsThem)
{
    const QString rules = QStringLiteral("section 5 (2.1)\n") + Header +
        "| 1 | r = 1..3 | R1(c3[r]) >= R1(c4[r] + c5[r]) | skip | r | \"r\" + r2 | \"\" |\n";
    // Row 1 fails (0 against 1) and its finding is written. The null GR5 in row 2 then throws
    // ConversionError, so row 3 is never checked.
    row(0, 5, 1, {{3, 0}, {4, 1}});
    row(0, 5, 2, {{3, 1}, {4, 1}, {5, db::Value()}});  // inside a sum
    EXPECT_THROW(within(rules, 5), ConversionError);
    // The finding written before the throw stays in T_ERROR.
    EXPECT_EQ(findings(), (std::vector<Found>{{0, 5, 1, "r01", ""}}));
}

TEST_F(CheckEngine, CrossSectionForms)
{
    // Group rules run queries whose text is the "/" pieces joined. :ID is bound to the
    // organisation, :VO to the loop's form of study, and :VAL through "with" from another query's
    // field. Operands bind names, "iff" needs both sides true or both false, and C(form, section,
    // row, column) reads one cell.
    const QString rules = QStringLiteral(
        "group 1 (organisation details)\n"
        "query S = \"SELECT STATUS_BPOO AS P1\" / \"FROM T_INSTITUTION\" / \"WHERE (T_INSTITUTION.ID)=:ID;\"\n"
        "| No. | Rows / columns | Operands | Condition | Name | ERR |\n"
        "query A2 = \"SELECT Sum([GR13]) AS P1\" / \"FROM T_DATA\" / \"WHERE (((T_DATA.ID)=:ID) AND ((T_DATA.ID_Section)=45) AND ((T_DATA.ID_Row)=1));\"\n"
        "| 2 | once | A = A2.P1 | R1(S.P1) = 0 iff R1(A) = 0 | \"Раздел \"\"Реквизиты\"\" гр.10 = 0 тогда и только тогда\" | "
        "\"Раздел \"\"Реквизиты\"\" гр.10 = \" + f0(S.P1) + \"; Раздел 5.1 строка 01 графа 13 = \" + f1(A) |\n"
        "query A4 = \"SELECT Sum([GR3]) AS P1\" / \"FROM T_DATA\" / \"WHERE (((T_DATA.ID)=:ID) AND ((T_DATA.ID_Section)=57) AND ((T_DATA.ID_Row)<=14));\"\n"
        "| 4 | once | A = A4.P1 | R1(S.P1) = 0 iff R1(A) = 0 | \"Раздел 9\" | "
        "\"гр.10 = \" + f0(S.P1) + \"; \" + choice(A = 0, \"Раздел 9 не заполнен\", \"Раздел 9 заполнен частично или полностью\") |\n"
        "\n"
        "group 2 (2.2.1.2)\n"
        "for vo = 1, 3, 5\n"
        "query T = \"SELECT TER AS P1\" / \"FROM T_INSTITUTION\" / \"WHERE (T_INSTITUTION.ID)=:ID;\"\n"
        "query R = \"SELECT DIC_VAL AS P_TER\" / \"FROM T_DATA\" / \"WHERE (((T_DATA.ID)=:ID) AND ((T_DATA.ID_VO)=:VO) AND "
        "((T_DATA.DIC_VAL)=:VAL) AND ((T_DATA.ID_Section)=8) AND ((T_DATA.ID_Row)=2));\" with VAL = T.P1\n"
        "| No. | Rows / columns | Condition | Section_ID | STRK | Name | ERR |\n"
        "| 18 | once | R.rows = 0 | 8 | 2 | \"Строка 02 - не может быть указан субъект\" | \"Строка 02 - указан тот же субъект\" |\n"
        "end\n"
        "\n"
        "group 3 (1.3)\n"
        "| No. | Rows / columns | Operands | Finding when | Name | ERR |\n"
        "| 19 | i = 3..10 | A = C(*, 3, i, 5); B = C(*, 5, i, 3) | R1(A) = 0 and R1(B) <> 0 or R1(A) <> 0 and R1(B) = 0 | "
        "\"Раздел 1.3 графа 5 строка \" + nn(i) | \"Раздел 1.3 графа 5 строка \" + nn(i) + \" = \" + f0(A) + \"; Раздел 2.1 графа 3 строка \" + nn(i) + \" = \" + f0(B) |\n"
        "\n"
        "group 4 (2.1)\n"
        "| No. | Rows / columns | Operands | Finding when | VO_ID | Name | ERR |\n"
        "| 25 | once | A = C(0, 5, 3, 10); B = C(1, 9, 7, 11); D = C(1, 15, 7, 11) | R1(A) <> R1(B) + R1(D) | 1 | \"Раздел 2.1 графа 10 строка 03\" | "
        "f0(A) + \" = \" + f0(B) + \" + \" + f0(D) |\n"
        "query Q37 = \"SELECT Sum(T_DATA.GR19) AS P1, Sum(T_DATA.GR20) AS P2, Sum(T_DATA.GR21) AS P3\" / \"FROM T_DATA\" / "
        "\"WHERE (((T_DATA.ID)=:ID) AND ((T_DATA.ID_Section)=10) AND ((T_DATA.ID_Row)=8));\"\n"
        "| 37 | j = 1..3 | R = j + 16; K = j + 18; A = C(*, 5, R, 3); B = Q37.P(j) | R1(A) = 0 and R1(B) <> 0 | 0 | "
        "\"Если Раздел 2.1 строка \" + R + \" = 0, то Раздел 2.2.2.1 графа \" + K + \" строка 08 = 0\" | "
        "\"Раздел 2.1 строка \" + R + \" = \" + f0(A) + \"; Раздел 2.2.2.1 графа \" + K + \" строка 08 = \" + f0(B) |\n"
        "\n"
        "group 27 (5.1)\n"
        "if head\n"
        "| No. | Rows / columns | Finding when | Name | ERR |\n"
        "| 156 | once | C(0, 45, 1, 3) > 0 | \"головная\" | f0(C(0, 45, 1, 3)) |\n"
        "end\n");

    // Region 77 matches the free rows of forms 1 and 5, so rule 18 fires there and not under form
    // 3, whose row holds 78.
    conn->exec("UPDATE T_INSTITUTION SET TER = '77' WHERE ID = :ID", {{":ID", Org}});
    row(0, 45, 1, {{13, 12}, {3, 1}});
    row(1, 8, 2, {}, 77);  // the organisation's own region among the free rows, forms 1 and 5
    row(5, 8, 2, {}, 77);
    row(3, 8, 2, {}, 78);
    // At row 5, rule 19 rounds 0.06 to 1 tenth while section 5 row 5 is absent and reads 0, so it
    // finds a mismatch whose f0 prints 0. At row 6, 0.04 rounds to 0 and nothing is found.
    row(0, 3, 5, {{5, 0.06}});
    row(0, 3, 6, {{5, 0.04}});
    // Rule 25 sets 1.0, which is 10 tenths, against 0.44 and 0.54 as 4 + 5 = 9 tenths. This gives
    // a finding under VO_ID 1, printed with f0 as "1 = 0 + 1".
    row(0, 5, 3, {{10, 1.0}});
    row(1, 9, 7, {{11, 0.44}});
    row(1, 15, 7, {{11, 0.54}});
    // Q37 has no form filter, so P3 is 2 + 3 = 5, and only j = 3 (row 19, column 21) gives a
    // finding.
    row(3, 10, 8, {{21, 2}});  // summed over every form of study
    row(5, 10, 8, {{21, 3}});

    // Rule 2 fires because status 0 stands against 12 in section 45; rule 4 passes because both
    // the status and the empty section 57 are 0.
    const std::vector<Found> common = {
        {0, 0, 0, "Раздел \"Реквизиты\" гр.10 = 0 тогда и только тогда", "Раздел \"Реквизиты\" гр.10 = 0; Раздел 5.1 строка 01 графа 13 = 12,0"},
        {1, 8, 2, "Строка 02 - не может быть указан субъект", "Строка 02 - указан тот же субъект"},
        {5, 8, 2, "Строка 02 - не может быть указан субъект", "Строка 02 - указан тот же субъект"},
        {0, 0, 0, "Раздел 1.3 графа 5 строка 05", "Раздел 1.3 графа 5 строка 05 = 0; Раздел 2.1 графа 3 строка 05 = 0"},
        {1, 0, 0, "Раздел 2.1 графа 10 строка 03", "1 = 0 + 1"},
        {0, 0, 0, "Если Раздел 2.1 строка 19 = 0, то Раздел 2.2.2.1 графа 21 строка 08 = 0",
         "Раздел 2.1 строка 19 = 0; Раздел 2.2.2.1 графа 21 строка 08 = 5"},
    };
    auto withHead = common;
    withHead.push_back({0, 0, 0, "головная", "1"});
    // Section 45 row 1 column 3 holds 1, so the head group reports it.
    EXPECT_EQ(cross(rules, Org), withHead) << "the head organisation";
    EXPECT_EQ(cross(rules, Org + 1), common) << "a branch: the head-organisation group does not run";
    EXPECT_EQ(cross(rules, std::nullopt), common);

    // Status 1 with an empty section 9, then with a section 9 that rounds to zero.
    conn->exec("UPDATE T_INSTITUTION SET STATUS_BPOO = 1");
    // With status 1, rule 2 now holds because both sides are nonzero, so rule 4's finding comes
    // first. Its A is 0, so choice picks the first text.
    auto found = cross(rules, std::nullopt);
    ASSERT_GE(found.size(), 1u);
    EXPECT_EQ(found[0], (Found{0, 0, 0, "Раздел 9", "гр.10 = 1; Раздел 9 не заполнен"}));
    // 0.04 rounds to 0 tenths, so the iff still fails, but choice tests the unrounded A, which is
    // no longer 0.
    row(0, 57, 1, {{3, 0.04}});
    found = cross(rules, std::nullopt);
    EXPECT_EQ(found[0], (Found{0, 0, 0, "Раздел 9", "гр.10 = 1; Раздел 9 заполнен частично или полностью"}));

    // An organisation without a details row and without data: every operand reads 0.
    conn->exec("DELETE FROM T_DATA");
    conn->exec("DELETE FROM T_INSTITUTION");
    // Status and sums all read 0, so both iff rules hold. R returns no rows, rule 25 compares 0
    // with 0, and the head group finds 0 in section 45.
    EXPECT_EQ(cross(rules, Org), std::vector<Found>{});
    // Any other section selector does nothing.
    prepare(CheckSet::Cross, rules).checkAcrossSections(QString::number(Org), Form, 1);
    // errorRows counts the rows of T_ERROR, which prepare has just cleared, so any write would
    // show.
    EXPECT_EQ(errorRows(), 0);
}

TEST_F(CheckEngine, DictionaryRowForms)
{
    // A rows block walks the dictionary rows, and the Forms of study and Rows columns limit each
    // rule to the listed forms and row numbers. In texts, row is the walked row's number, and GRk
    // reads column k of that row. "rows where row = 11" limits section 38 to row 11.
    const QString rules = QStringLiteral(
        "section 6 (2.2.1)\n"
        "for vo = 1, 3, 5\n"
        "rows\n"
        "| No. | Forms of study | Rows | Rows / columns | Condition | Name | ERR |\n"
        "| 1 | 1, 3, 5 | all | once | R1(GR6) <= R1(GR4 + GR5) | \"Графа 6 строка 0\" + row + \" <=  Сумме граф (4+5) строки 0\" + row | "
        "f0(GR6) + \" <= \" + f0(GR4) + \"+\" + f0(GR5) |\n"
        "| 2 | 1 | all | once | R1(GR7) <= R1(GR4 + GR5) | \"Графа 7 строка 0\" + row + \" <=  Сумме граф (4+5) строки 0\" + row | "
        "f0(GR7) + \" <= \" + f0(GR4) + \"+\" + f0(GR5) |\n"
        "| 18 | 1, 3, 5 | 1 | k = 20, 21 | R2(GRk) = 0 or 3.00 <= R2(GRk) <= 5.00 | \"3.00 <= гр.\" + k + \" стр.0\" + row + \" <= 5.00\" | "
        "\"гр.\" + k + \" стр.0\" + row + \" = \" + f2(GRk) |\n"
        "| 21 | all | 1 | once | R2(GR15 * 4 + (GR7 - GR15) * 3) <= R2((GR7 - GR11) * GR20 + GR11 * GR21) | \"Графа 15\" | "
        "f2(GR15 * 4 + (GR7 - GR15) * 3) + \" <= \" + f2((GR7 - GR11) * GR20 + GR11 * GR21) |\n"
        "end\n"
        "end\n"
        "\n"
        "section 38 (4.1)\n"
        "query T = \"SELECT GR3 AS P1, GR4 AS P2\" / \"FROM T_DATA\" / \"WHERE ID=:ID AND ID_VO=:VO AND ID_SECTION=38 AND ID_ROW=11 AND DIC_VAL=0\"\n"
        "rows where row = 11\n"
        "| No. | Rows / columns | Condition | Name | ERR |\n"
        "| 4 | k = 3..4 | R1(GRk) <= R1(T.P(k - 2)) | \"Графа \" + k + \" строки 11 <= графы \" + k | f1(T.P(k - 2)) + \" >= \" + f1(GRk) |\n"
        "end\n");

    // In form 1 row 1, rule 2 fails with GR7 10 against 0. Rule 21 compares 10 * 4 + 0 * 3 = 40.00
    // with (10 - 0) * 3.9 = 39.00 and fails. Rule 18 passes with 3.9 and 0.
    row(1, 6, 1, {{7, 10}, {15, 10}, {20, 3.9}}, 444);
    // In form 1 row 2, 10.35 rounds above 10.2, so rule 1 fails. In form 3 row 2, 10.25 is an
    // exact binary half that goes to the even 10.2, so it passes.
    row(1, 6, 2, {{6, 10.35}, {4, 10.2}}, 2090207);
    row(3, 6, 2, {{6, 10.25}, {4, 10.2}, {7, 5}}, 111);  // rule 2 runs in the first form only
    row(5, 6, 2, {{20, 2.5}}, 222);                       // rules 18 and 21 run under row 01 only
    // In form 5 row 1, GR20 2.5 lies outside 3.00 to 5.00. GR21 2.995 is stored above the half,
    // rounds to 3.00 and passes.
    row(5, 6, 1, {{20, 2.5}, {21, 2.995}}, 333);
    row(0, 6, 1, {{6, 5}});                               // a fixed row is not walked
    // Findings run form by form, then row by row, then rule by rule.
    EXPECT_EQ(dictionary(rules, 6), (std::vector<Found>{
                                        {1, 6, 1, "Графа 7 строка 01 <=  Сумме граф (4+5) строки 01", "10 <= 0+0", 444},
                                        {1, 6, 1, "Графа 15", "40,00 <= 39,00", 444},
                                        {1, 6, 2, "Графа 6 строка 02 <=  Сумме граф (4+5) строки 02", "10 <= 10+0", 2090207},
                                        {5, 6, 1, "3.00 <= гр.20 стр.01 <= 5.00", "гр.20 стр.01 = 2,50", 333},
                                    }));

    // The row without a dictionary value is the total row that the query picks by DIC_VAL = 0.
    // Free row 11 passes column 3 (5 against 5) and fails column 4 (3 against 2).
    row(0, 38, 11, {{3, 5}, {4, 2}});
    row(0, 38, 11, {{3, 5}, {4, 3}}, 9);
    row(0, 38, 10, {{3, 50}, {4, 50}}, 9);  // another row is not walked
    EXPECT_EQ(dictionary(rules, 38), (std::vector<Found>{{0, 38, 11, "Графа 4 строки 11 <= графы 4", "2,0 >= 3,0", 9}}));

    conn->exec("DELETE FROM T_DATA WHERE ID_SECTION = 38 AND DIC_VAL = 0");  // no total row: T(k) is 0
    EXPECT_EQ(dictionary(rules, 38), (std::vector<Found>{{0, 38, 11, "Графа 3 строки 11 <= графы 3", "0,0 >= 5,0", 9},
                                                         {0, 38, 11, "Графа 4 строки 11 <= графы 4", "0,0 >= 3,0", 9}}));

    // The null GR6 in form 3 throws before form 5 is walked, so only the three findings of form 1
    // remain.
    row(3, 6, 3, {{6, db::Value()}}, 5);
    EXPECT_THROW(dictionary(rules, 6), ConversionError);
    EXPECT_EQ(findings().size(), 3u) << "the findings of the rows before it stay";
}

// Q.P(j) finds the first column named "P" and the digits of j, in any case, as Q.P3 finds "P3".
TEST(QueryFields, ANumberedFieldIsTheFirstColumnOfItsWholeName)
{
    // fieldIndex(name, number) appends the decimal digits of the number to the name. It returns
    // the index of the first column equal to that ignoring case, or -1. So "p" with 13 finds "p13"
    // before "P13", "ж" with 2 finds "Ж2", -1 gives "P-1", and "P1" with 3 means "P13".
    QueryResult q;
    q.names = {"P1", "p13", "P13", "Ж2", "P-1", "P", "P02", "P9223372036854775807"};
    const struct {
        const char *name;
        int64_t number;
        int index;
    } cases[] = {
        {"P", 1, 0},  {"p", 13, 1}, {"P", 3, -1}, {"ж", 2, 3},
        {"P", -1, 4}, {"", 1, -1},  {"P1", 3, 1},
        // No leading zeros: P(2) is not "P02"; the widest numbers are written whole.
        {"P", 2, -1}, {"p", INT64_MAX, 7},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(q.fieldIndex(name, c.number), c.index) << c.name << c.number;
        // The two-argument lookup agrees with the one-argument lookup on the joined name.
        EXPECT_EQ(q.fieldIndex(name, c.number), q.fieldIndex(name + QString::number(c.number))) << c.name << c.number;
    }
}
