// The within-section rules of sections 1.1, 1.2 and 2.1, and the control run around them.

#include "CheckTestData.h"
#include "checks/ControlRun.h"
#include "model/ReportRows.h"

using namespace kv;
using namespace kv::checks;
using kv::test::Found;

namespace {

using kv::test::Cells;
using kv::test::Example;

// The identifiers of sections 1.1, 1.2 and 2.1, in the order the within-section rules are run.
// Findings come back from T_ERROR in rowid order, so any expected list for several sections holds
// section 1's findings first, then 2's, then 5's.
const std::vector<int> Sections = {1, 2, 5};

// A fixture for tests that go through ControlRun, which also runs the cross-section rules. It adds
// a filter so that those rules' findings on other sections do not enter the comparison.
struct Sections1to5 : kv::test::CheckData {
    // The findings of the within-section rules of sections 1.1, 1.2 and 2.1.
    std::vector<Found> findingsOfSections()
    {
        // Keeps the order in which findings() returns them, which is T_ERROR's rowid order for Org
        // and form 670.
        std::vector<Found> out;
        for (const Found &f : findings())
            if (f.section == 1 || f.section == 2 || f.section == 5) out.push_back(f);
        return out;
    }
};

// The expected Name of the range rules on rows 01 and 02 of section 1.1. The literal begins with a
// Latin C, which the next test checks byte by byte.
const QString Range10 = QStringLiteral("Cтрока 01: допустимый диапазон [1..10]");
const QString Range6 = QStringLiteral("Cтрока 02: допустимый диапазон [1..6]");

}  // namespace

// A Cyrillic capital letter takes two bytes in UTF-8, so left(1) of the UTF-8 bytes equals "C"
// only when the first character is the Latin letter. The next five characters are still compared
// as Cyrillic text.
TEST_F(Sections1to5, LiteralTextsBeginWithTheLatinC)
{
    // The single Cells is section 1, row 1, column 3 = 0, with form of study and reference-book
    // value both 0. The 0 lies outside [1..10], so there is exactly one finding.
    const auto found = checkWithin({{1, 1, {{3, 0}}}}, Sections);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name.toUtf8().left(1), QByteArray("C")) << "Latin capital C";
    EXPECT_EQ(found[0].name.mid(1, 5), QStringLiteral("трока"));
}

// Each example's rows replace all of T_DATA before sections 1, 2 and 5 are checked. A row left out
// of an example is absent rather than zero, and several cases hinge on that.
TEST_F(Sections1to5, WorkedExamples)
{
    // A Found is written as {vo, section, strk, Name, ERR}, and dic takes its default 0. The strk
    // of 0 marks findings that the rule writes for no single row, for example the section 1.2
    // rules and rules 10 to 22 of section 2.1.
    const Example examples[] = {
        // Section 1.1
        {"row 1 holding 0", {{1, 1, {{3, 0}}}}, {{0, 1, 1, Range10, "Cтрока 01 = 0"}}},
        {"row 1 holding 10", {{1, 1, {{3, 10}}}}, {}},
        {"row 1 holding 10.06 rounds to 10.1", {{1, 1, {{3, 10.06}}}}, {{0, 1, 1, Range10, "Cтрока 01 = 10"}}},
        {"row 1 holding 10.04 rounds to 10", {{1, 1, {{3, 10.04}}}}, {}},
        {"rows 1 and 2 absent", {{1, 3, {{3, 50}}}}, {}},
        {"row 2 holding 7", {{1, 1, {{3, 5}}}, {1, 2, {{3, 7}}}}, {{0, 1, 2, Range6, "Cтрока 02 = 7"}}},
        {"row 2 holding 6", {{1, 2, {{3, 6}}}}, {}},
        {"row 1 negative", {{1, 1, {{3, -0.04}}}}, {{0, 1, 1, Range10, "Cтрока 01 = 0"}}},
        // Section 1.2
        {"row 8 absent, row 14 holding 3",
         {{2, 14, {{3, 3}}}},
         {{0, 2, 0, "Если Раздел 1.2 графа 3 строка 08 = 0, то Раздел 1.2 строка 14 = 0",
           "Раздел 1.2 графа 3 строка 08 = 0; Раздел 1.2 строка 14 = 3"}}},
        {"row 8 holding 5, row 14 holding 3", {{2, 8, {{3, 5}}}, {2, 14, {{3, 3}}}}, {}},
        {"rows 8 and 14 absent", {}, {}},
        {"row 11 holding 0.04, row 17 holding 1",
         {{2, 11, {{3, 0.04}}}, {2, 17, {{3, 1}}}},
         {{0, 2, 0, "Если Раздел 1.2 графа 3 строка 11 = 0, то Раздел 1.2 строка 17 = 0",
           "Раздел 1.2 графа 3 строка 11 = 0; Раздел 1.2 строка 17 = 1"}}},
        // Section 2.1, rules 1 to 5 compare rows 3 and 4 only
        {"row 5 holding 1 and 9", {{5, 5, {{3, 1}, {4, 9}}}}, {}},
        {"row 3 holding 1 and 9",
         {{5, 3, {{3, 1}, {4, 9}}}},
         {{0, 5, 3, "Графа 3 строка 03 >= Графа 4 строка 03", "1 >= 9"}}},
        {"row 4 failing rules 2 to 5 in turn",
         {{5, 4, {{3, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}}}},
         {{0, 5, 4, "Графа 3 строка 04 >= Графа 5 строка 04", "1 >= 2"},
          {0, 5, 4, "Графа 5 строка 04 >= Графа 6 строка 04", "2 >= 3"},
          {0, 5, 4, "Графа 5 строка 04 >= Графа 7 строка 04", "2 >= 4"},
          {0, 5, 4, "Графа 7 строка 04 >= Графа 8 строка 04", "4 >= 5"}}},
        {"rule 1 prints int(): 4.5 against 4.56",
         {{5, 3, {{3, 4.5}, {4, 4.56}}}},
         {{0, 5, 3, "Графа 3 строка 03 >= Графа 4 строка 03", "4 >= 5"}}},
        {"4.04 against 4.05 holds", {{5, 3, {{3, 4.04}, {4, 4.05}}}}, {}},
        // Rule 6 names rows without a leading zero
        {"row 3 holding 0 in column 3 and 2 in column 9",
         {{5, 3, {{3, 0}, {9, 2}, {10, 2}, {13, 1}}}},
         {{0, 5, 3, "Если гр.3 стр. 3 = 0, то гр.9 стр. 3 = 0", "гр.3 стр. 3 = 0; гр.9 стр. 3 = 2"}}},
        // Rules 7 to 9 run in one loop over rows 1 to 10
        {"row 3 failing rules 6, 7 and 9",
         {{5, 3, {{3, 0}, {9, 2}}}},
         {{0, 5, 3, "Если гр.3 стр. 3 = 0, то гр.9 стр. 3 = 0", "гр.3 стр. 3 = 0; гр.9 стр. 3 = 2"},
          {0, 5, 3, "Графа 9 строка 03= Сумме граф (10+11+12) строки 03", "2 = 0+0+0"},
          {0, 5, 3, "Если гр.13 стр. 3 = 0.0, то гр.9 стр. 3 = 0", "гр.13 стр. 3 = 0,0; гр.9 стр. 3 = 2"}}},
        {"rows 1 and 2 failing rules 7 and 8, row by row",
         {{5, 1, {{9, 1}, {13, 1}, {14, 2}}}, {5, 2, {{9, 3}, {10, 1}, {11, 1}, {12, 0.5}, {13, 1}, {14, 2}}}},
         {{0, 5, 1, "Графа 9 строка 01= Сумме граф (10+11+12) строки 01", "1 = 0+0+0"},
          {0, 5, 1, "Графа 13 строка 01 >= Графа 14 строка 01", "1 >= 2"},
          {0, 5, 2, "Графа 9 строка 02= Сумме граф (10+11+12) строки 02", "3 = 1+1+0"},
          {0, 5, 2, "Графа 13 строка 02 >= Графа 14 строка 02", "1 >= 2"}}},
        // Rule 9 prints column 13 with one decimal and the comma
        {"row 2 holding 0.04 in column 13 and 5 in column 9",
         {{5, 2, {{13, 0.04}, {9, 5}, {10, 5}}}},
         {{0, 5, 2, "Если гр.13 стр. 2 = 0.0, то гр.9 стр. 2 = 0", "гр.13 стр. 2 = 0,0; гр.9 стр. 2 = 5"}}},
        // Rule 10
        {"row 11 holding 13, row 3 absent, row 4 holding 7",
         {{5, 11, {{3, 13}}}, {5, 4, {{3, 7}}}},
         {{0, 5, 0, "Строка 11 <= Сумме строк (03+04) графы 3", "13 <= 0+7"}}},
        {"row 11 absent, rows 3 and 4 holding 5 and 7", {{5, 3, {{3, 5}}}, {5, 4, {{3, 7}}}}, {}},
        {"the same data in column 4", {{5, 11, {{4, 13}}}, {5, 4, {{3, 7}, {4, 7}}}}, {}},
        // Rule 13: an absent row prints as the empty text
        {"row 11 absent and row 12 holding 4",
         {{5, 12, {{3, 4}}}},
         {{0, 5, 0, "Строка 11 графа 3 >= Строка 12 графа 3", " >= 4"}}},
        // Rule 17: one finding per row 18 to 23 above row 17
        {"rows 18 to 23 above row 17",
         {{5, 3, {{3, 1}}}, {5, 17, {{3, 1}}}, {5, 18, {{3, 2}}}, {5, 19, {{3, 2}}}, {5, 20, {{3, 1}}},
          {5, 21, {{3, 2}}}, {5, 22, {{3, 1.5}}}, {5, 23, {{3, 2}}}},
         {{0, 5, 0, "Строка 17 графа 3 >= Строка 18 графа 3", "1 >= 2"},
          {0, 5, 0, "Строка 17 графа 3 >= Строка 19 графа 3", "1 >= 2"},
          {0, 5, 0, "Строка 17 графа 3 >= Строка 21 графа 3", "1 >= 2"},
          {0, 5, 0, "Строка 17 графа 3 >= Строка 22 графа 3", "1 >= 2"},
          {0, 5, 0, "Строка 17 графа 3 >= Строка 23 графа 3", "1 >= 2"}}},
        {"rules 10 to 19 in table order",
         {{5, 3, {{3, 1}}}, {5, 11, {{3, 2}}}, {5, 12, {{3, 3}}}, {5, 17, {{3, 1}}}, {5, 18, {{3, 2}}},
          {5, 24, {{3, 2}}}, {5, 25, {{3, 3}}}},
         {{0, 5, 0, "Строка 11 <= Сумме строк (03+04) графы 3", "2 <= 1+0"},
          {0, 5, 0, "Строка 11 графа 3 >= Строка 12 графа 3", "2 >= 3"},
          {0, 5, 0, "Строка 17 графа 3 >= Строка 18 графа 3", "1 >= 2"},
          {0, 5, 0, "Строка 17 графа 3 >= Строка 24 графа 3", "1 >= 2"},
          {0, 5, 0, "Строка 24 графа 3 >= Строка 25 графа 3", "2 >= 3"},
          {0, 5, 0, "Строка 28 = 0 тогда и только тогда, когда строка 24 = 0", "Строка 28 = 0; строка 24 = 2"}}},
        // Rule 20
        {"row 26 holding 2 and row 14 absent",
         {{5, 26, {{3, 2}}}, {5, 3, {{3, 1}, {9, 2}, {10, 2}, {13, 1}}}},
         {{0, 5, 0, "Строка 26 = 0 тогда и только тогда, когда строка 14 = 0", "Строка 26 = 2; строка 14 = 0"}}},
        {"rows 26 and 14 absent", {{5, 1, {{3, 0}}}}, {}},
        // Rule 21 compares column 3 of row 26 with column 9 of rows 3 and 4
        {"row 26 holding 5, column 9 of row 3 holding 2, row 4 absent",
         {{5, 26, {{3, 5}}}, {5, 14, {{3, 1}}}, {5, 3, {{3, 1}, {9, 2}, {10, 2}, {13, 1}}}},
         {{0, 5, 0, "Строка 26 <= Сумме строк (03+04) графы 9", "5 <= 2+0"}}},
        {"rule 20 and 21 together",
         {{5, 26, {{3, 5}}}},
         {{0, 5, 0, "Строка 26 = 0 тогда и только тогда, когда строка 14 = 0", "Строка 26 = 5; строка 14 = 0"},
          {0, 5, 0, "Строка 26 <= Сумме строк (03+04) графы 9", "5 <= 0+0"}}},
        // Rule 22
        {"row 28 holding 0.04 and row 24 holding 1",
         {{5, 28, {{3, 0.04}}}, {5, 24, {{3, 1}}}, {5, 17, {{3, 1}}}, {5, 3, {{3, 1}}}},
         {{0, 5, 0, "Строка 28 = 0 тогда и только тогда, когда строка 24 = 0", "Строка 28 = 0; строка 24 = 1"}}},
    };
    // The examples array is passed as a plain array, so this resolves to the template overload. It
    // compares each example's findings in order and tags any mismatch with the example's what.
    expectExamples(examples, Sections);
}

// Fills every row the rules of sections 1, 2 and 5 read with values that hold, then runs the whole
// control.
TEST_F(Sections1to5, ConsistentOrganisationGivesNoFinding)
{
    // A value of 3 lies inside both ranges, [1..10] for row 1 and [1..6] for row 2.
    for (int r = 1; r <= 2; ++r) row(0, 1, r, {{3, 3}});
    for (int r = 1; r <= 17; ++r) row(0, 2, r, {{3, 2}});
    // For rows 1 to 10 of section 2.1, columns 3 ≥ 4 ≥ 5 and 5 ≥ 6, 7 ≥ 8 all hold. Column 9 = 6 =
    // 1+2+3, the sum of columns 10 to 12. Column 13 = 2.5 ≥ column 14 = 2.
    for (int r = 1; r <= 10; ++r)
        row(0, 5, r, {{3, 10}, {4, 8}, {5, 6}, {6, 5}, {7, 4}, {8, 3}, {9, 6}, {10, 1}, {11, 2}, {12, 3}, {13, 2.5}, {14, 2}});
    // Rows 18 to 25 hold 1 and the others hold 2. Row 11 = 2 ≤ rows 3+4 = 20, and row 17 = 2 ≥
    // each of rows 18 to 23 = 1. Row 24 = 1 ≥ row 25 = 1, and rows 26 and 14 are both non-zero.
    // Row 26 = 2 ≤ column 9 of rows 3+4 = 12, and rows 28 and 24 are both non-zero.
    for (int r = 11; r <= 28; ++r) row(0, 5, r, {{3, r >= 18 && r <= 25 ? 1 : 2}});
    row(0, 6, 1, {{3, 1}});  // other sections are left to their own rules
    // The sections that the cross-section rules tie to sections 1.2 and 2.1, filled to match.
    for (int r : {2, 6}) row(0, 45, r, {{5, 1}, {6, 1}});
    // Sections 52, 55 and 56 get one row each, written alongside section 45 in the preceding loop.
    row(0, 52, 11, {{3, 1}});
    row(0, 55, 1, {{3, 2}});
    row(0, 56, 5, {{3, 1}});
    // The fourth argument is the current parent id, given here as Org. Checked means the run went
    // through all its rules.
    ASSERT_EQ(ControlRun(*conn, Org, Form, Org, Separator, checks::RuleBook::builtIn(), form::builtIn()), ControlRunResult::Checked);
    // The cross-section rules find the other sections missing; these sections have no finding.
    EXPECT_EQ(findingsOfSections(), std::vector<Found>{});
}

// A form that holds data only in a section no rule of 1, 2 or 5 reads. It runs with no parent id.
TEST_F(Sections1to5, OrganisationWithTheseSectionsAbsentGivesNoFinding)
{
    row(0, 28, 1, {{3, 4}});  // a fixed row that no rule reads
    ASSERT_EQ(ControlRun(*conn, Org, Form, std::nullopt, Separator, checks::RuleBook::builtIn(), form::builtIn()), ControlRunResult::Checked);
    // errorRows counts the whole of T_ERROR, not only this organisation's rows.
    EXPECT_EQ(errorRows(), 0);
}

// A finding of organisation 777 is placed first, so the test also shows that a refused run empties
// T_ERROR for every organisation.
TEST_F(Sections1to5, OrganisationWithoutDataIsRefusedAndFindingsOfEveryoneGo)
{
    conn->exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) VALUES (777, 670, 0, 1, 1, 0, 'a', 'b')");
    row(0, 1, 1, {{3, 0}, {4, -1}, {5, 1}});       // sums to 0
    row(0, 2, 1, {{3, 5}, {4, db::Value()}});       // a Null among the columns does not count
    row(0, 1, 1, {{3, 5}}, 12);                      // a free row does not count
    row(0, 1, 2, {{3, 5}}, 0, 501);                  // nor another organisation's row
    // None of the four rows counts as data, so the check for a fixed row with data in the form
    // answers false.
    EXPECT_FALSE(report::hasFixedRowWithDataInForm(*conn, Org, Form));
    // The run ends with NoData. It leaves T_ERROR empty, including organisation 777's row, and it
    // leaves no transaction open.
    EXPECT_EQ(ControlRun(*conn, Org, Form, Org, Separator, checks::RuleBook::builtIn(), form::builtIn()), ControlRunResult::NoData);
    EXPECT_EQ(errorRows(), 0);
    EXPECT_EQ(conn->transactionDepth(), 0);
    // The exact texts of the refusal, with a CR LF line break inside the message.
    EXPECT_EQ(NoDataMessage, QStringLiteral("Невозможно провести проверку по формулам контроля, т.к.\r\n"
                                            "отсутствуют данные по выбранной образовательной организации."));
    EXPECT_EQ(NoDataCaption, QStringLiteral("Ошибка"));

    // A single non-zero cell of 0.01 in any column of a fixed row of this organisation is enough
    // to count as data.
    row(0, 3, 1, {{5, 0.01}});
    EXPECT_TRUE(report::hasFixedRowWithDataInForm(*conn, Org, Form));
}

// This test shows that T_ERROR is emptied before the report is read.
TEST_F(Sections1to5, RunThatCannotReadTheReportHasEmptiedTheFindingsAllTheSame)
{
    // The findings of an earlier run of this organisation; the report cannot be read now.
    row(0, 1, 1, {{3, 11}});
    // The first run finds 11 outside [1..10] and writes one finding.
    ASSERT_EQ(ControlRun(*conn, Org, Form, Org, Separator, checks::RuleBook::builtIn(), form::builtIn()), ControlRunResult::Checked);
    ASSERT_EQ(errorRows(), 1);
    // Renaming T_DATA makes the next run fail on its read with db::Error. By that point T_ERROR is
    // already empty and no transaction is left open.
    conn->exec("ALTER TABLE T_DATA RENAME TO T_DATA_GONE");
    EXPECT_THROW(ControlRun(*conn, Org, Form, Org, Separator, checks::RuleBook::builtIn(), form::builtIn()), db::Error);
    EXPECT_EQ(errorRows(), 0);
    EXPECT_EQ(conn->transactionDepth(), 0);
}

// A run deletes the findings of every organisation (here 777's) and then writes its own.
TEST_F(Sections1to5, RunReplacesTheFindingsOfEarlierRuns)
{
    conn->exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) VALUES (777, 670, 0, 1, 1, 0, 'a', 'b')");
    row(0, 1, 1, {{3, 11}});
    ASSERT_EQ(ControlRun(*conn, Org, Form, Org, Separator, checks::RuleBook::builtIn(), form::builtIn()), ControlRunResult::Checked);
    // 11 is outside [1..10]; ERR prints the value after the row label.
    EXPECT_EQ(findings(), (std::vector<Found>{{0, 1, 1, Range10, "Cтрока 01 = 11"}}));
    EXPECT_EQ(errorRows(), 1);
    // Column order of T_ERROR: ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR.
    const auto rows = conn->select("SELECT * FROM T_ERROR");
    EXPECT_EQ(rows[0][0].toInt64(), Org);
    EXPECT_EQ(rows[0][1].toInt(), Form);
    EXPECT_EQ(rows[0][6].toString(), Range10);
}

// Rows are read section by section. Section 1's finding is written before section 5 rule 1 meets
// the Null.
TEST_F(Sections1to5, NullCellEndsTheRunAndKeepsTheFindingsBeforeIt)
{
    row(0, 1, 1, {{3, 0}});                          // section 1: one finding
    row(0, 5, 3, {{3, 1}, {4, db::Value()}});        // section 5 rule 1 reads a Null
    row(0, 5, 9, {{3, db::Value()}});                // never reached
    row(0, 2, 1, {{3, 1}});                          // data in the form
    // The run is expected to throw ConversionError on the Null in column 4 of row 3, with the
    // variant conversion message checked below.
    try {
        ControlRun(*conn, Org, Form, Org, Separator, checks::RuleBook::builtIn(), form::builtIn());
        FAIL() << "the run should end";
    } catch (const ConversionError &e) {
        EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Double)");
    }
    // Findings written before the error stay in T_ERROR. Row 9 of section 5 and row 1 of section 2
    // produce nothing because the run stopped first.
    EXPECT_EQ(conn->transactionDepth(), 0) << "the findings are committed";
    EXPECT_EQ(findings(), (std::vector<Found>{{0, 1, 1, Range10, "Cтрока 01 = 0"}}));
    // The error reaches the application's handler: told in Russian first, with that text as
    // the detail.
    test::Told dialogs;
    // Told records the dialogs raised while the same failing run goes through the application's
    // handler. The shown text is the Russian lead, a line break and NullConversionMessage.
    dialogs.guarded([&] { ControlRun(*conn, Org, Form, Org, Separator, checks::RuleBook::builtIn(), form::builtIn()); });
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Проверка прервана: правило контроля читает пустую ячейку, а пустое значение не "
                             "преобразуется в число.\nСообщение системы: ") +
                  NullConversionMessage);
}

TEST_F(Sections1to5, NullCellThatNoRuleReadsHasNoEffect)
{
    row(0, 5, 3, {{3, 1}, {20, db::Value()}});   // column 20 is not read
    row(0, 5, 40, {{3, db::Value()}});           // row 40 is not read
    row(0, 1, 1, {{4, db::Value()}, {3, 5}});
    row(0, 2, 1, {{3, 1}});
    row(0, 55, 1, {{3, 1}});  // equal, as the cross-section rules want it
    // With row 1 = 5 and row 2 absent, section 1.1 has no finding. Row 1 of section 1.2 holds 1,
    // so the form has data.
    EXPECT_EQ(ControlRun(*conn, Org, Form, Org, Separator, checks::RuleBook::builtIn(), form::builtIn()), ControlRunResult::Checked);
    EXPECT_EQ(findingsOfSections(), std::vector<Found>{});
}

// Drives CheckSets directly, without ControlRun, so no deletion happens between the calls and
// every finding accumulates in T_ERROR.
TEST_F(Sections1to5, SectionsWithoutRulesAndOutOfRangeAddNothing)
{
    row(0, 1, 1, {{3, 0}});
    CheckSets sets(*conn, Separator, checks::RuleBook::builtIn(), form::builtIn());
    sets.load(Org, Form);
    // Identifiers with no within-section rules, including 0, -1 and 60, add nothing. This holds
    // even though row 1 of section 1 holds 0, which section 1's own rule would report.
    for (int s : {0, 3, 4, 60, -1}) sets.checkWithinSection(QString::number(Org), Form, s);
    // The cross-section rules with selector 0, and the free-row checks of sections 0 to 60, also
    // add no row for this data.
    sets.checkAcrossSections(QString::number(Org), Form, 0);
    for (int s = 0; s <= 60; ++s) sets.checkFreeRows(QString::number(Org), Form, s);
    EXPECT_EQ(errorRows(), 0);
    // A section checked twice adds its findings twice.
    sets.checkWithinSection(QString::number(Org), Form, 1);
    // The second call appends a second copy of the out-of-range finding, giving two rows rather
    // than one.
    sets.checkWithinSection(QString::number(Org), Form, 1);
    EXPECT_EQ(errorRows(), 2);
}
