// The cross-section rules of sections 2.2.7.1 to 8 (rules 82 to 187): their counts, and
// golden findings (form of study, Section_ID, STRK, Name, ERR in the order written) for small
// organisations. The rules run alone, read from the built-in rule files, so that the findings
// of the other cross-section groups do not mix in.

#include "CheckTestData.h"

#include <QFile>

#include <functional>

using namespace kv;
using namespace kv::checks;
using kv::test::Found;

namespace {

// The four cross-section rule files under test. ownRules parses them and the count test looks for
// them in the built-in book, both in this order.
const char *const OwnFiles[] = {"2.2.7.1-2.2.8", "2.2.10-2.2.12", "3.1.1-4.3", "5.1-8"};

const RuleBook &ownRules()
{
    // Parsed once, on first use, into one RuleBook holding only these files' rules. A resource
    // that cannot be opened throws, so every test that runs rules fails instead of checking
    // against an empty book.
    static const RuleBook book = [] {
        RuleBook b;
        for (const char *name : OwnFiles) {
            QFile file(QStringLiteral(":/checks/rules/cross/%1.rules").arg(QLatin1String(name)));
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("missing rule file ") + name);
            b.parse(CheckSet::Cross, QString::fromUtf8(file.readAll()), QStringLiteral("cross/%1.rules").arg(QLatin1String(name)));
        }
        return b;
    }();
    return book;
}

struct CrossRules82to187 : kv::test::CheckData {
    // Form identifier given to rows written by otherForm. It only has to differ from the one row()
    // writes under.
    static constexpr int OtherForm = 671;

    // Runs only this file's rules for Org. The parent id decides whether group 27 (section 5.1)
    // runs: only run(Org) produces its findings in
    // Section5_1RunsForTheHeadOrganisationOfTheSelectedOne.
    std::vector<Found> run(std::optional<long long> parentId = std::nullopt) { return runAcross(ownRules(), Org, parentId); }

    // A row of the same organisation under another form identifier: the aggregate queries
    // add it, the located cells never see it.
    void otherForm(int vo, int section, int r, const std::map<int, db::Value> &values, long long dic = 0)
    {
        // dic is the row's DIC_VAL. 0 makes a fixed row and any other value a free row under row
        // r, as the DIC_VAL filters in the SQL below show.
        test::insertDataRow(*conn, Org, OtherForm, vo, section, r, dic, values);
    }
};

// A named scenario: what writes its rows, and expected holds the findings in the order the rules
// report them.
struct Case {
    const char *what;
    std::function<void(CrossRules82to187 &)> data;
    std::vector<Found> expected;
};

// Each case's data written anew.
void runCases(CrossRules82to187 &t, const std::vector<Case> &cases)
{
    test::expectCases(cases, [&t](const Case &c) {
        // Clearing T_DATA first keeps one case's rows out of the next case's findings.
        t.conn->exec("DELETE FROM T_DATA");
        c.data(t);
        return t.run();
    });
}

// An empty cell. Unlike 0, it can make a row add nothing to a sum of columns, and reading it in a
// located cell can end the run.
const db::Value Null;

}  // namespace

TEST(CrossRuleFiles, CountsPerGroupOfSections2_2_7_1To8)
{
    const RuleBook &book = RuleBook::builtIn();
    // The built-in book must contain the same four files that ownRules reads by hand.
    for (const char *name : OwnFiles) EXPECT_TRUE(book.files().contains(QStringLiteral("cross/%1.rules").arg(QLatin1String(name))));

    // Group number, title, first and last rule.
    struct Group {
        int id;
        const char *title;
        int first, last;
    };
    const Group groups[] = {
        {13, "2.2.7.1", 82, 96},   {14, "2.2.8", 97, 102},    {15, "2.2.10", 103, 112},
        {16, "2.2.11", 113, 116},  {17, "2.2.12", 117, 118},  {18, "2.2.11, rows 08 and 09", 119, 127},
        {19, "3.1.1", 128, 129},   {20, "3.2", 130, 130},     {21, "3.3", 131, 141},
        {22, "3.4.1", 142, 142},   {23, "3.4.2", 143, 146},   {24, "3.5", 147, 153},
        {25, "4.1, row 11 against its free rows", 154, 154},  {26, "4.3", 155, 155},
        {27, "5.1", 156, 161},     {28, "5.2.1", 162, 162},   {29, "5.2.2", 163, 163},
        {30, "5.2.3", 164, 164},   {31, "5.3", 165, 172},     {32, "6", 173, 176},
        {33, "7.1", 177, 178},     {34, "7.2", 179, 183},     {35, "7.3", 184, 184},
        {36, "8", 185, 187},
    };
    for (const Group &g : groups) {
        // ASSERT_NE stops this test on an unknown group, since the next lines dereference it.
        const auto it = std::find_if(book.groups().begin(), book.groups().end(), [&](const Block &b) { return b.id == g.id; });
        ASSERT_NE(it, book.groups().end()) << "group " << g.id;
        EXPECT_EQ(it->title, QString::fromUtf8(g.title));
        std::vector<int> numbers;
        // Each group holds consecutive rule numbers, first to last inclusive.
        for (int n = g.first; n <= g.last; ++n) numbers.push_back(n);
        EXPECT_EQ(it->ruleNumbers, numbers) << "group " << g.id;
    }
    // Rules per block of sections: 2.2.7.1-2.2.8, 2.2.10-2.2.12, 3.1.1-4.3, 5.1-8.
    auto count = [&](int from, int to) {
        int n = 0;
        // Adds the rules of groups from..to. For example, groups 13 and 14 hold rules 82 to 96 and
        // 97 to 102, so 15 + 6 = 21.
        for (int g = from; g <= to; ++g) n += book.ruleCount(CheckSet::Cross, g);
        return n;
    };
    EXPECT_EQ(count(13, 14), 21);
    EXPECT_EQ(count(15, 18), 25);
    EXPECT_EQ(count(19, 26), 28);
    // 6+1+1+1+8+4+2+5+1+3 rules in groups 27 to 36, that is rules 156 to 187.
    EXPECT_EQ(count(27, 36), 32);
}

TEST_F(CrossRules82to187, AnOrganisationWithoutDataHasNoFindings)
{
    // Every aggregate query runs and reads 0; every cell is absent.
    EXPECT_EQ(run(Org), std::vector<Found>{});
    // Even with the organisation row gone, the rules run without throwing and find nothing.
    conn->exec("DELETE FROM T_INSTITUTION");
    EXPECT_EQ(run(Org), std::vector<Found>{});
}

TEST_F(CrossRules82to187, Sections2_2_7_1And2_2_8)
{
    runCases(*this, {
        {"rows 01 to 23 against 2.2.7: the three rules row by row, pass by pass, rounded",
         [](CrossRules82to187 &t) {
             // Row 09 compares 5.06 with 5. Rounded to one decimal that is 5.1 against 5, so it
             // fails, although the integer display reads "5 <= 5". Row 10's 5.04 rounds to 5.0 and
             // passes.
             t.row(1, 18, 9, {{3, 5.06}});
             t.row(1, 17, 9, {{3, 5}});
             // Column 12 of row 10 meets an absent column 6 in 2.2.7, which reads as 0.
             t.row(1, 18, 10, {{3, 5.04}, {12, 1}});
             t.row(1, 17, 10, {{3, 5}});
             t.row(3, 18, 23, {{21, 2}});
             t.row(0, 18, 1, {{3, 7}});  // form of study 0 is not looked at
         },
         {
             {1, 0, 0, "Раздел 2.2.7.1 Графа 3 строка 09 <= Раздел 2.2.7 Графа 3 строка 09", "5 <= 5"},
             {1, 0, 0, "Раздел 2.2.7.1 Графа 12 строка 10 <= Раздел 2.2.7 Графа 6 строка 10", "1 <= 0"},
             {3, 0, 0, "Раздел 2.2.7.1 Графа 21 строка 23 <= Раздел 2.2.7 Графа 9 строка 23", "2 <= 0"},
         }},
        {"row 01 against the totals: two columns of 2.2.10 row 02 summed before rounding; column loops",
         [](CrossRules82to187 &t) {
             t.row(1, 18, 1, {{4, 0.1}, {13, 0.2}, {6, 3}, {15, 4}, {24, 1}});
             t.row(1, 21, 2, {{3, 0.04}, {4, 0.04}, {5, 0.1}, {6, 0.04}});
             t.row(1, 10, 8, {{9, 4}});
         },
         {
             {1, 0, 0, "Раздел 2.2.7.1 Графа 6 строка 01 = Раздел 2.2.1.1 Графа 11 строка 08", "3 = 0"},
             {1, 0, 0, "Раздел 2.2.7.1 Графа 13 строка 01 = Раздел 2.2.10 Графа 5 строка 02 + Раздел 2.2.10 Графа 6 строка 02", "0 = 0"},
             {1, 0, 0, "Раздел 2.2.7.1 Графа 24 строка 01 = Раздел 2.2.3.1 Графа 5 строка 08", "1 = 0"},
         }},
        {"rows 03 to 06 of 2.2.10 summed by the database per form of study",
         [](CrossRules82to187 &t) {
             // For form 5, column 14 (3) is compared with 2: row 03's 2 in column 5 drops out with
             // its empty column 6, and only row 06's 1 + 1 counts. Column 5 (7) equals 1+2+3 in
             // column 3, otherForm row included, plus row 03's 1 in column 4, so it passes.
             t.row(5, 18, 1, {{5, 7}, {14, 3}});
             t.row(5, 21, 3, {{3, 1}, {4, 1}, {5, 2}, {6, Null}});  // adds nothing to the sum of columns 5 and 6
             t.row(5, 21, 6, {{3, 2}, {5, 1}, {6, 1}});
             t.otherForm(5, 21, 5, {{3, 3}});
             t.row(5, 21, 7, {{3, 100}});      // another row
             t.row(5, 21, 4, {{3, 50}}, 9);    // a free row
             t.row(3, 21, 5, {{3, 10}});       // another form of study
         },
         {
             {3, 0, 0, "Раздел 2.2.7.1 стр.01 гр.5 = Раздел 2.2.10 (стр.03+...+стр.06) графа 3 + Раздел 2.2.10 (стр.03+...+стр.06) графа 4",
              "Раздел 2.2.7.1 стр.01 гр.5 = 0; Раздел 2.2.10 (стр.03+...+стр.06) графа 3 + Раздел 2.2.10 (стр.03+...+стр.06) графа 4 = 10"},
             {5, 0, 0, "Раздел 2.2.7.1 стр.01 гр.14 = Раздел 2.2.10 (стр.03+...+стр.06) графа 5 + Раздел 2.2.10 (стр.03+...+стр.06) графа 6",
              "Раздел 2.2.7.1 стр.01 гр.14 = 3; Раздел 2.2.10 (стр.03+...+стр.06) графа 5 + Раздел 2.2.10 (стр.03+...+стр.06) графа 6 = 2"},
         }},
        {"2.2.7.1 runs at form of study 7, 2.2.8 does not; 2.2.8 rows 01 and 05",
         [](CrossRules82to187 &t) {
             // The form-7 row of 2.2.8 has no matching 2.2.6 value yet gives no finding, because
             // 2.2.8 does not run at form 7. The form-1 row equals its 5 and passes.
             t.row(7, 18, 1, {{3, 2}});
             t.row(7, 19, 1, {{4, 5}});
             t.row(1, 19, 1, {{4, 5}});
             t.row(1, 6, 8, {{7, 5}});
             t.row(3, 19, 5, {{9, 1}});
             t.row(5, 19, 1, {{13, 1}, {14, 2}});
             // 2.04 rounds to 2.0 and matches column 14's 2. Column 13 finds nothing in 2.2.2 and
             // fails.
             t.row(5, 12, 8, {{4, 2.04}});
         },
         {
             {7, 0, 0, "Раздел 2.2.7.1 Графа 3 строка 01 <= Раздел 2.2.7 Графа 3 строка 01", "2 <= 0"},
             {7, 0, 0, "Раздел 2.2.7.1 Графа 3 строка 01 = Раздел 2.2.1.1 Графа 6 строка 08", "2 = 0"},
             {3, 0, 0, "Раздел 2.2.8 Графа 9 строка 05 = Раздел 2.2.5 Графа 11 строка 08", "1 = 0"},
             {5, 0, 0, "Раздел 2.2.8 Графа 13 строка 01 = Раздел 2.2.2 Графа 15 строка 08", "1 = 0"},
         }},
    });
}

TEST_F(CrossRules82to187, Sections2_2_10To2_2_12)
{
    runCases(*this, {
        {"each operand rounded by itself; the passes one after the other",
         [](CrossRules82to187 &t) {
             // 12.06 rounds to 12.1 against 12 and fails, shown as "12 = 12". The form-5 value
             // 12.04 rounds to 12.0 and passes.
             t.row(3, 21, 1, {{3, 12.06}});
             t.row(3, 7, 4, {{6, 12}});
             t.row(5, 21, 1, {{13, 12.04}});
             t.row(5, 23, 8, {{4, 12}});
             // 5.1 against 2.04 and 3.04 rounded one by one: 2.0 + 3.0 = 5.0, so it fails. Summing
             // first would give 5.08 → 5.1 and pass.
             t.row(1, 22, 10, {{3, 5.1}});
             t.row(1, 9, 8, {{11, 2.04}});
             t.row(1, 12, 8, {{4, 3.04}});
             t.row(1, 19, 1, {{9, 2}, {14, 3}});
         },
         {
             {3, 0, 0, "Раздел 2.2.10 Графа 3 строка 01 = Раздел 2.2.1.1 Графа 6 строка 04", "12 = 12"},
             {1, 0, 0, "Раздел 2.2.11 графа 3 строка 10 <= Раздел 2.2.2 графа 11 строка 08 + Раздел 2.2.3 графа 4 строка 08", "5 <= 2 + 3"},
             {5, 0, 0, "Раздел 2.2.12 графа 4 строка 08 <= Раздел 2.2.2 графа 11 строка 08 Раздел 2.2.3 графа 4 строка 08", "12 <= 0 + 0"},
         }},
        {"the loops of 2.2.11 and 2.2.12 and their texts; forms of study 0 and 7 are not read",
         [](CrossRules82to187 &t) {
             // In 2.2.11, rows 01 to 07 are compared with the same row of 2.2.2 and 2.2.3, while
             // rows 09, 10 and 11 are compared with row 08.
             t.row(1, 22, 3, {{6, 1}});
             t.row(1, 22, 7, {{4, 1}});
             t.row(1, 22, 11, {{3, 1}});
             // Row 09 also triggers two checks inside section 22, reported with Section_ID 22: row
             // 08 against row 09, and row 09 against its (absent) free rows.
             t.row(3, 22, 9, {{5, 1}});
             t.row(5, 23, 2, {{4, 1}, {8, 1}});
             t.row(5, 23, 3, {{4, 1}});
             // Both of these would fail at 9 against 0 if their forms were read.
             t.row(0, 22, 11, {{3, 9}});
             t.row(7, 22, 11, {{3, 9}});
         },
         {
             {1, 0, 0, "Раздел 2.2.11 графа 3 строка 11 <= Раздел 2.2.2 графа 11 строка 08 ", "1 <= 0"},
             {1, 0, 0, "Раздел 2.2.11 графа 4 строка 07 <= Раздел 2.2.2 графа 11 строка 07 + Раздел 2.2.3 графа 4 строка 07", "1 <= 0 + 0"},
             {1, 0, 0, "Раздел 2.2.11 графа 6 строка 03 <= Раздел 2.2.2 графа 11 строка 03 + Раздел 2.2.3 графа 4 строка 03", "1 <= 0 + 0"},
             {3, 0, 0, "Раздел 2.2.11 графа 5 строка 09 <= Раздел 2.2.2 графа 11 строка 08 + Раздел 2.2.3 графа 4 строка 08", "1 <= 0 + 0"},
             {5, 0, 0, "Раздел 2.2.12 графа 4 строка 02 <= Раздел 2.2.2 графа 11 строка 02 Раздел 2.2.3 графа 4 строка 02", "1 <= 0 + 0"},
             {5, 0, 0, "Раздел 2.2.12 графа 8 строка 02 <= Раздел 2.2.2 графа 11 строка 02 Раздел 2.2.3 графа 4 строка 02", "1 <= 0 + 0"},
             {5, 0, 0, "Раздел 2.2.12 графа 4 строка 03 <= Раздел 2.2.2 графа 11 строка 03 Раздел 2.2.3 графа 4 строка 03", "1 <= 0 + 0"},
             {3, 22, 0, "графа 6 строка 08 = графа 5 строка 09 + графа 7 строка 09", "0 = 1 + 0"},
             {3, 22, 0, "графа 5 строка 09 (всего) <= графа 5 cтрока 09 (сумма свободных строк)", "1 <= 0"},
         }},
        {"row 09 without free rows: its columns one by one",
         [](CrossRules82to187 &t) { t.row(1, 22, 9, {{3, 4}, {8, 2}}); },
         {
             {1, 0, 0, "Раздел 2.2.11 графа 3 строка 09 <= Раздел 2.2.2 графа 11 строка 08 + Раздел 2.2.3 графа 4 строка 08", "4 <= 0 + 0"},
             {1, 22, 0, "графа 3 строка 09 = графа 4 строка 08", "4 = 0"},
             {1, 22, 0, "графа 7 строка 08 = графа 6 строка 09 + графа 8 строка 09", "0 = 0 + 2"},
             {1, 22, 0, "графа 3 строка 09 (всего) <= графа 3 cтрока 09 (сумма свободных строк)", "4 <= 0"},
             {1, 22, 0, "графа 8 строка 09 (всего) <= графа 8 cтрока 09 (сумма свободных строк)", "2 <= 0"},
         }},
    });

    // Row 08 (its fixed and free rows) against the free rows under row 09: a free row with an
    // empty column 7 adds nothing to the sum of columns 5 and 7, with 0 there it adds its 5.
    conn->exec("DELETE FROM T_DATA");
    // Row 08 is the fixed 3 plus the free row's 1, which makes 4. Under row 09, free row 12 adds 1
    // + 0 = 1, and free row 11 adds nothing because its column 7 is empty, so 4 <= 1 fails.
    row(5, 22, 8, {{6, 3}});
    row(5, 22, 8, {{6, 1}}, 13);
    row(5, 22, 9, {{5, 3}, {7, Null}}, 11);
    row(5, 22, 9, {{5, 1}, {7, 0}}, 12);
    const std::vector<Found> fixedRow08 = {
        {5, 0, 0, "Раздел 2.2.11 графа 6 строка 08 <= Раздел 2.2.2 графа 11 строка 08 + Раздел 2.2.3 графа 4 строка 08", "3 <= 0 + 0"},
        {5, 22, 0, "графа 6 строка 08 = графа 5 строка 09 + графа 7 строка 09", "3 = 0 + 0"},
    };
    auto expected = fixedRow08;
    expected.push_back({5, 22, 0, "Строка 08 графа 6 <= сумме свободн. строк 09 графы (5 + 7)", "4 <= 1"});
    EXPECT_EQ(run(), expected);
    // Free row 11 now adds 3 + 0, so 4 <= 4 holds and only the fixed-row findings remain.
    conn->exec("UPDATE T_DATA SET GR7 = 0 WHERE DIC_VAL = 11");
    EXPECT_EQ(run(), fixedRow08);
}

TEST_F(CrossRules82to187, Sections3_1_1To4_3)
{
    runCases(*this, {
        {"3.1.1 against totals the database adds up",
         [](CrossRules82to187 &t) {
             // The aggregates give 3 from row 07 and 3 from the otherForm row 12. The fixture's
             // own row 12 adds nothing because of its empty column 5. Row 50's 7 exceeds them.
             t.row(0, 29, 50, {{3, 7}});
             t.row(0, 33, 7, {{4, 1}, {5, 1}, {6, 1}});
             t.row(0, 33, 12, {{4, 2}, {5, Null}, {6, 2}});  // adds nothing
             t.otherForm(0, 33, 12, {{4, 1}, {5, 1}, {6, 1}});
             t.row(1, 33, 7, {{4, 0.4}});                     // any form of study
             // 18.1 against 10 + 5 + 3 = 18 summed over the forms of study fails. Both sides are
             // shown as integers.
             t.row(0, 29, 49, {{3, 18.1}});
             for (auto [vo, v] : {std::pair{1, 10.0}, {3, 5.0}, {5, 3.0}}) t.otherForm(vo, 10, 8, {{4, v}});
         },
         {
             {0, 0, 0, "Раздел 3.1.1 строка 50 <= Раздел 3.4.1 строка 07 сумма граф (4+5+6) + Раздел 3.4.1 строка 12 сумма граф (4+5+6)", "7 <= 6"},
             {0, 0, 0, "Раздел 3.1.1 строка 49 <= Раздел 2.2.2.1 строка 08 графа 4", "Раздел 3.1.1 строка 49 = 18; Раздел 2.2.2.1 строка 08 графа 4 = 18"},
         }},
        {"free rows: rule 128 adds those of 3.4.1, rule 129 only the fixed rows of 2.2.2.1",
         [](CrossRules82to187 &t) {
             t.row(0, 29, 50, {{3, 8}});
             t.row(0, 33, 7, {{4, 2}});
             // A free row of 3.4.1 row 12 brings rule 128's right side to 2 + 5 = 7.
             t.row(0, 33, 12, {{5, 5}}, 3);
             t.row(0, 29, 49, {{3, 5.1}});
             t.row(0, 10, 8, {{4, 5}});
             // Rule 129 ignores this free row, so it compares 5.1 with 5. Counting the free row
             // would give 14 and pass.
             t.row(0, 10, 8, {{4, 9}}, 2);
         },
         {
             {0, 0, 0, "Раздел 3.1.1 строка 50 <= Раздел 3.4.1 строка 07 сумма граф (4+5+6) + Раздел 3.4.1 строка 12 сумма граф (4+5+6)", "8 <= 7"},
             {0, 0, 0, "Раздел 3.1.1 строка 49 <= Раздел 2.2.2.1 строка 08 графа 4", "Раздел 3.1.1 строка 49 = 5; Раздел 2.2.2.1 строка 08 графа 4 = 5"},
         }},
        {"rule 129 holds at 18",
         [](CrossRules82to187 &t) {
             t.row(0, 29, 49, {{3, 18}});
             for (auto [vo, v] : {std::pair{1, 10.0}, {3, 5.0}, {5, 3.0}}) t.otherForm(vo, 10, 8, {{4, v}});
         },
         {}},
        {"rows named with two digits between double blanks; rounded operands added; rounded equality",
         [](CrossRules82to187 &t) {
             t.row(0, 31, 9, {{3, 1}});
             t.row(0, 31, 22, {{3, 1}});
             // 0.3 against 0.14 and 0.14, each rounded to 0.1, gives 0.2, so it fails. The equal
             // 3.4.1 rows 02 and 06 raise nothing.
             t.row(0, 32, 7, {{3, 0.3}});
             for (int r : {2, 6}) {
                 t.row(0, 29, r, {{3, 0.14}});
                 t.row(0, 33, r, {{3, 0.14}});
             }
             // Row 03 is 10.06 → 10.1 against 10 and fails. Row 04 is 10.04 → 10.0 and passes.
             t.row(0, 33, 3, {{3, 10.06}});
             t.row(0, 29, 3, {{3, 10}});
             t.row(0, 33, 4, {{3, 10.04}});
             t.row(0, 29, 4, {{3, 10}});
             t.row(0, 34, 1, {{3, 2}});
         },
         {
             {0, 0, 0, "Раздел 3.2 графа 3 строка  09  <= Раздел 3.1.1 графа 3 строка  09", "1 <= 0"},
             {0, 0, 0, "Раздел 3.2 графа 3 строка  22  <= Раздел 3.1.1 графа 3 строка  22", "1 <= 0"},
             {0, 0, 0, "Раздел 3.3 строка 07 <= Раздел 3.1.1 графа 3 строка 02 + Раздел 3.1.1 графа 3 строка 06", "0 <= 0 + 0"},
             {0, 0, 0, "Раздел 3.4.1 графа 3 строка  03  = Раздел 3.1.1 графа 3 строка  03", "10 = 10"},
             {0, 0, 0, "Раздел 3.4.2 графа 3 строка  01 = Раздел 3.1.2 графа 3 строка 03", "2 = 0"},
         }},
        {"3.5 against 3.1.1 and 3.1.2",
         [](CrossRules82to187 &t) {
             // Column 4 is 0.3 against 0.1 + 0.1 after rounding and fails. Column 7 (2) against
             // 3.1.1 column 16 (2.04 → 2.0) passes.
             t.row(0, 35, 1, {{4, 0.3}, {7, 2}});
             t.row(0, 29, 1, {{4, 0.14}, {16, 2.04}});
             t.row(0, 30, 1, {{4, 0.14}});
         },
         {
             {0, 0, 0, "Раздел 3.5 графа 4 строка 01 <= Раздел 3.1.1 графа 4 строка 01 + Раздел 3.1.2 графа 4 строка 01", "0 <= 0 + 0"},
         }},
        {"4.1 row 11 without free rows: each column, Section_ID 38, STRK 11, one decimal",
         [](CrossRules82to187 &t) {
             // Column 4's 0.04 rounds to 0.0 and passes. Columns 3 and 10 fail against no free
             // rows, shown with one decimal and a comma.
             t.row(0, 38, 11, {{3, 12.5}, {4, 0.04}, {10, 1}});
             // Not counted: column 3's right side stays 0,0.
             t.row(1, 38, 11, {{3, 50}}, 8);  // a free row of another form of study
         },
         {
             {0, 38, 11, "Графа 3 строка 11 <= сумме свободн.стр.11 графы 3", "12,5 <= 0,0"},
             {0, 38, 11, "Графа 10 строка 11 <= сумме свободн.стр.11 графы 10", "1,0 <= 0,0"},
         }},
        {"4.1 row 11 against free rows of every form identifier",
         [](CrossRules82to187 &t) {
             // The fixed 5 equals free rows 3 + 2 across both form identifiers, so nothing is
             // found. The row-12 free row is left out of the sum.
             t.row(0, 38, 11, {{3, 5}});
             t.row(0, 38, 11, {{3, 3}}, 7);
             t.otherForm(0, 38, 11, {{3, 2}}, 7);
             t.row(0, 38, 12, {{3, 40}}, 7);  // another row
         },
         {}},
    });

    // 4.3 row 08 = 0 if and only if 4.2 row 10 column 9 = 0.
    const struct {
        double a, b;
        bool finding;
    } zeroes[] = {{0.04, 3, true}, {0.04, 0.02, false}, {5, 3, false}, {5, 0, true}, {0, 0.05, true}};
    for (const auto &z : zeroes) {
        conn->exec("DELETE FROM T_DATA");
        row(0, 40, 8, {{3, z.a}});
        row(3, 39, 10, {{9, z.b}});  // found by section and row whatever the form of study
        const auto found = run();
        EXPECT_EQ(found.size(), z.finding ? 1u : 0u) << z.a << " " << z.b;
        // Checks the text only when the count already matched, so a miss is reported once.
        if (z.finding && found.size() == 1) {
            EXPECT_EQ(found[0], (Found{0, 0, 0, "Раздел 4.3 строка 08 = 0 тогда и только тогда, когда Раздел 4.2 графа 9 строка 10 = 0",
                                       QStringLiteral("Раздел 4.3 строка 08 = %1; Раздел 4.2 графа 9 строка 10 = %2")
                                           .arg(QLatin1String(z.a == 5 ? "5" : "0"), QLatin1String(z.b == 3 ? "3" : "0"))}));
        }
    }
}

TEST_F(CrossRules82to187, Section5_1RunsForTheHeadOrganisationOfTheSelectedOne)
{
    // Rule 156: row 02 is absent (0) against 25 − 20 = 5 and fails. Rule 158: row 06 is 0 against
    // 20 and fails. Rule 160: 2 + 0.4 + absent row 12 → 2.4, non-zero against a zero row 01 column
    // 7, fails. Rule 161: column 8 is 1 against 0.02 and 0.02 each rounded to 0, fails.
    row(0, 45, 1, {{8, 1}});
    row(0, 5, 3, {{13, 25}, {14, 20}});
    row(0, 3, 11, {{5, 2}});
    row(0, 3, 13, {{5, 0.4}});
    row(0, 3, 16, {{5, 0.02}});
    row(0, 3, 17, {{5, 0.02}});
    const std::vector<Found> group51 = {
        {0, 0, 0, "(Раздел 5.1 строка 02 графа 5 = 0) тогда и только тогда, когда (Раздел 2.1 строка 03 графа 13 - Раздел 2.1 строка 03 графа 14) = 0",
         "Раздел 5.1 строка 02 графа 5 = 0,0; Раздел 2.1 строка 03 графа 13 - Раздел 2.1 строка 03 графа 14 = 25,0 - 20,0"},
        {0, 0, 0, "(Раздел 5.1 строка 06 графа 5 = 0) тогда и только тогда, когда (Раздел 2.1 строка 03 графа 14) = 0",
         "Раздел 5.1 строка 06 графа 5 = 0,0; Раздел 2.1 строка 03 графа 14 = 20,0"},
        // the sum of the three cells is rounded: 2.4; an absent row shows 0
        {0, 0, 0,
         "(Раздел 5.1 строка 01 графа 7 = 0) тогда и только тогда, когда (Раздел 1.3 строка 11 графа 5 + Раздел 1.3 строка 12 графа 5 + Раздел 1.3 строка 13 графа 5 = 0)",
         "Раздел 5.1 строка 01 графа 7 = 0,0; Раздел 1.3 строка 11 графа 5 + Раздел 1.3 строка 12 графа 5 + Раздел 1.3 строка 13 графа 5 = 2+0+0"},
        // each addend is rounded: 0 + 0
        {0, 0, 0, "(Раздел 5.1 строка 01 графа 8 = 0) тогда и только тогда, когда (Раздел 1.3 строка 16 графа 5 + Раздел 1.3 строка 17 графа 5 = 0)",
         "Раздел 5.1 строка 01 графа 8 = 1,0; Раздел 1.3 строка 16 графа 5 + Раздел 1.3 строка 17 графа 5 = 0 + 0"},
    };
    // PARENT_ID of the selected organisation: the organisation itself (a head organisation, or
    // one of its branches selected), another head, 0 (a branch installation), empty.
    EXPECT_EQ(run(Org), group51);
    // Any parent id other than Org itself leaves this data without findings.
    EXPECT_EQ(run(Org + 1), std::vector<Found>{});
    EXPECT_EQ(run(0), std::vector<Found>{});
    EXPECT_EQ(run(std::nullopt), std::vector<Found>{});

    // Rule 160 with 0.02 in each of its three rows: the rounded sum is 0.1.
    conn->exec("UPDATE T_DATA SET GR5 = 0.02 WHERE ID_SECTION = 3 AND ID_ROW IN (11, 13)");
    row(0, 3, 12, {{5, 0.02}});
    auto found = run(Org);
    // The rule-160 finding stays third, and each addend is shown rounded to 0.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[2].err, QStringLiteral("Раздел 5.1 строка 01 графа 7 = 0,0; Раздел 1.3 строка 11 графа 5 + Раздел 1.3 строка 12 графа 5 + "
                                           "Раздел 1.3 строка 13 графа 5 = 0+0+0"));
}

TEST_F(CrossRules82to187, Rule156ComparesTheDifferenceOfRoundedValuesWithZero)
{
    const struct {
        double a, b, d;
        // a is row 02 column 5; b and d are 2.1 row 03 columns 13 and 14.
        const char *err;  // empty: no finding
    } cases[] = {
        {0, 25, 25, ""},
        {0, 25, 20, "Раздел 5.1 строка 02 графа 5 = 0,0; Раздел 2.1 строка 03 графа 13 - Раздел 2.1 строка 03 графа 14 = 25,0 - 20,0"},
        {1, 25, 25, "Раздел 5.1 строка 02 графа 5 = 1,0; Раздел 2.1 строка 03 графа 13 - Раздел 2.1 строка 03 графа 14 = 25,0 - 25,0"},
        {0, 25.04, 25, ""},
        {0.04, 0.3, 0.1, "Раздел 5.1 строка 02 графа 5 = 0,0; Раздел 2.1 строка 03 графа 13 - Раздел 2.1 строка 03 графа 14 = 0,3 - 0,1"},
    };
    for (const auto &c : cases) {
        conn->exec("DELETE FROM T_DATA");
        row(0, 45, 2, {{5, c.a}});
        // Every d here is non-zero, so a non-zero row 06 satisfies rule 158 in each case.
        row(0, 45, 6, {{5, 1}});  // keeps rule 158 quiet
        row(0, 5, 3, {{13, c.b}, {14, c.d}});
        std::vector<Found> expected;
        // An empty err means the case expects no finding.
        if (*c.err)
            expected.push_back({0, 0, 0,
                                "(Раздел 5.1 строка 02 графа 5 = 0) тогда и только тогда, когда (Раздел 2.1 строка 03 графа 13 - Раздел 2.1 строка 03 графа 14) = 0",
                                QString::fromUtf8(c.err)});
        EXPECT_EQ(run(Org), expected) << c.a << " " << c.b << " " << c.d;
    }
}

TEST_F(CrossRules82to187, Sections5_2To8)
{
    runCases(*this, {
        {"5.2 subsections and 5.3 with one decimal where the rule says so",
         [](CrossRules82to187 &t) {
             // 5.2.2 at 2.06 → 2.1 exceeds 5.2's 2.0 and fails. 5.2.1's 2.04 → 2.0 raises nothing.
             // 5.3 row 18 is 5.1 against 5.04 − 0.02 = 5.02 → 5.0 and fails.
             t.row(0, 46, 1, {{3, 2}});
             t.row(0, 47, 1, {{3, 2.04}});
             t.row(0, 48, 1, {{3, 2.06}});
             t.row(0, 5, 3, {{13, 5.04}, {14, 0.02}});
             t.row(0, 50, 9, {{5, 5.04}});
             t.row(0, 50, 18, {{3, 5.1}});
         },
         {
             {0, 0, 0, "Раздел 5.2.2 строка 01 графа 3 <= Раздел 5.2 строка 01 графа 3", "2,1 <= 2,0"},
             // the difference is rounded: r(5.02) = 5.0
             {0, 0, 0, "Раздел 5.3 строка 18 <= Раздел 2.1 графа 13 строка 03 - Раздел 2.1 графа 14 строка 03", "5,1 <= 5,0 - 0,0"},
         }},
        {"section 6: rule 173 rounds the addends, rule 175 the sum and skips row 13; rule 183 rows without a leading zero",
         [](CrossRules82to187 &t) {
             // Rule 173: 0.1 against 0.04 and 0.04 each rounded to 0, fails. Rule 175: row 12 is
             // 0.1 against 0.08 rounded to 0.1 and passes. Row 13's 5 raises nothing, and row 17's
             // 1 fails.
             t.row(0, 5, 3, {{9, 0.04}});
             t.row(0, 5, 4, {{9, 0.04}});
             t.row(0, 52, 5, {{5, 0.1}});
             t.row(0, 52, 12, {{3, 0.1}});
             t.row(0, 52, 13, {{3, 5}});
             t.row(0, 52, 17, {{3, 1}});
             // Rule 183's text names row 1, not 01.
             t.row(0, 54, 1, {{7, 1}});
         },
         {
             {0, 0, 0, "Раздел 6 графа 5 строка 05 <= Раздел 2.1 графа 9 строка 03 + Раздел 2.1 графа 9 строка 04", "0 <= 0 + 0"},
             {0, 0, 0, "Раздел 6 строка 17 <= Раздел 2.1 графа 9 строка 03 + Раздел 2.1 графа 9 строка 04", "1 <= 0 + 0"},
             {0, 0, 0, "Раздел 7.2 графа 7 строка 1 <= Раздел 3.1.1 графа 3 строка 06 + Раздел 3.1.2 графа 3 строка 03", "1 <= 0 + 0"},
         }},
        {"section 6 rows 10 and 11, 7.1",
         [](CrossRules82to187 &t) {
             // Row 10 and row 09 column 5 (0.16 each) exceed 0.1 + 0.1, so this fails, with every
             // operand shown as 0.
             t.row(0, 52, 10, {{3, 0.16}});
             t.row(0, 52, 9, {{5, 0.16}});
             t.row(0, 5, 3, {{9, 0.1}});
             t.row(0, 5, 4, {{9, 0.1}});
             // Row 11 at 0.1 against an absent 1.2 row 08 fails the if-and-only-if rule.
             t.row(0, 52, 11, {{3, 0.1}});
             t.row(0, 53, 5, {{3, 0.3}});
             t.row(0, 53, 1, {{4, 1}});
             t.row(0, 29, 1, {{3, 0.5}});
             t.row(0, 30, 1, {{3, 0.5}});
             t.row(0, 33, 1, {{3, 0.5}});  // keeps 3.4.1 equal to 3.1.1
         },
         {
             {0, 0, 0, "Раздел 6 строка 10 + Раздел 6 графа 5 строка 09 <= Раздел 2.1 графа 9 строка 03 + Раздел 2.1 графа 9 строка 04", "0 + 0 <= 0 + 0"},
             {0, 0, 0, "Раздел 6 строка 11 = 0 тогда и только тогда, когда Раздел 1.2 графа 3 строка 08 = 0", "Раздел 6 строка 11 = 0; Раздел 1.2 графа 3 строка 08 = 0"},
             {0, 0, 0, "Раздел 7.1 строка 05 <= Раздел 2.1 графа 9 строка 03 + Раздел 2.1 графа 9 строка 04", "0 <= 0 + 0"},
         }},
        {"7.2 against 2.2.2.1 added over the forms of study",
         [](CrossRules82to187 &t) {
             // The left side, 7.2 row 01 column 4, is 18.1 against 10 + 5 + 3 = 18 summed over
             // forms and fails. Row 02's 0.04 against an absent row 07 rounds to 0 and passes.
             for (auto [vo, v] : {std::pair{1, 10.0}, {3, 5.0}, {5, 3.0}}) {
                 t.row(vo, 10, 4, {{4, v}});
                 t.row(vo, 21, 1, {{5, v}});  // keeps 2.2.10 row 01 equal to it
             }
             t.row(0, 54, 1, {{4, 18.1}});
             t.row(0, 54, 2, {{4, 0.04}});
         },
         {
             {0, 0, 0, "Раздел 7.2 строка 01 графа 4 <= Раздел 2.2.2.1 строка 04 графа 4", "Раздел 7.2 строка 01 графа 4 = 18; Раздел 2.2.2.1 строка 04 графа 4 = 18"},
         }},
        {"free rows: rule 185 adds those of 2.2.2 row 08, rule 181 only the fixed rows of 2.2.2.1",
         [](CrossRules82to187 &t) {
             t.row(0, 54, 1, {{4, 5.1}});
             t.row(0, 10, 4, {{4, 5}});
             // Rule 181 ignores this free row, so 5.1 against 5 fails.
             t.row(0, 10, 4, {{4, 9}}, 2);
             // Rule 185 counts this free row of 2.2.2 row 08, so 1 against an absent (zero) 8 row
             // 03 fails.
             t.row(0, 9, 8, {{24, 1}}, 4);
         },
         {
             {0, 0, 0, "Раздел 7.2 строка 01 графа 4 <= Раздел 2.2.2.1 строка 04 графа 4", "Раздел 7.2 строка 01 графа 4 = 5; Раздел 2.2.2.1 строка 04 графа 4 = 5"},
             {0, 0, 0, "Если Раздел 8 строка 03 = 0, то Раздел 2.2.2 графа 24 строка 08 = 0", "Раздел 8 строка 03 = 0; Раздел 2.2.2 графа 24 строка 08 = 1"},
         }},
        {"7.3 rounded equality; 8: only a zero left side fails, on a right side that rounds to non-zero",
         [](CrossRules82to187 &t) {
             // 12.06 → 12.1 against 12 fails. Row 04 of section 8 is absent, and column 25 sums to
             // 1 + 1 from form 3 and the otherForm row, giving 2, so it fails.
             t.row(0, 55, 1, {{3, 12.06}});
             t.row(0, 2, 1, {{3, 12}});
             // Rounds to 0, so the row-03 rule passes although its left side is also 0.
             t.row(1, 9, 8, {{24, 0.04}});
             t.row(3, 9, 8, {{25, 1}});
             t.otherForm(0, 9, 8, {{25, 1}});
             // 0.04 rounds to a zero left side, and 2.1 row 27 is 1, so it fails.
             t.row(0, 56, 5, {{3, 0.04}});
             t.row(0, 5, 27, {{3, 1}});
         },
         {
             {0, 0, 0, "Раздел 7.3 графа 3 строка 01 = Раздел 1.2 графа 3 строка 01", "12 = 12"},
             {0, 0, 0, "Если Раздел 8 строка 04 = 0, то Раздел 2.2.2 графа 25 строка 08 = 0", "Раздел 8 строка 04 = 0; Раздел 2.2.2 графа 25 строка 08 = 2"},
             {0, 0, 0, "Если Раздел 8 строка 05 = 0, то Раздел 2.1 строка 27 = 0", "Раздел 8 графа 05 = 0; Раздел 2.1 строка 27 = 1"},
         }},
        {"8: a non-zero left side never fails",
         [](CrossRules82to187 &t) {
             t.row(0, 56, 3, {{3, 2}});
             t.row(0, 56, 4, {{3, 2}});
             t.row(0, 56, 5, {{3, 2}});
             t.row(5, 9, 8, {{24, 7}, {25, 7}});
             t.row(0, 5, 27, {{3, 1}});
             // 12.04 → 12.0 matches 12, so 7.3 stays quiet too.
             t.row(0, 55, 1, {{3, 12.04}});
             t.row(0, 2, 1, {{3, 12}});
         },
         {}},
    });
}

TEST_F(CrossRules82to187, AnEmptyCellEndsTheRunWithTheEarlierFindingsKept)
{
    row(1, 18, 9, {{3, 1}});
    // Reading this empty cell throws ConversionError and stops the run.
    row(0, 35, 1, {{3, Null}});  // read by rule 147, which would pass
    row(0, 55, 1, {{3, 1}});     // rule 184 would fail
    EXPECT_THROW(run(), ConversionError);
    // Only the finding reported before the throw is kept. Rule 184 is never reached.
    EXPECT_EQ(findings(), (std::vector<Found>{{1, 0, 0, "Раздел 2.2.7.1 Графа 3 строка 09 <= Раздел 2.2.7 Графа 3 строка 09", "1 <= 0"}}));
}

TEST_F(CrossRules82to187, AConsistentOrganisationHasNoFindings)
{
    // Every cell that these rules read, with values that differ from cell to cell and meet
    // the rules, most of them exactly at the bound.
    std::map<std::tuple<int, int, int, long long>, std::map<int, db::Value>> rows;
    // Values build up per (form, section, row, dic) key, one column at a time. Setting the same
    // key and column twice keeps the later value, and all rows are written together at the end.
    auto set = [&](int vo, int s, int r, int k, double v, long long dic = 0) { rows[{vo, s, r, dic}][k] = v; };

    for (int vo : {1, 3, 5, 7}) {
        // 2.2.7.1 against 2.2.7 row by row, and its row 01 against the totals.
        for (int n = 2; n <= 23; ++n)
            for (auto [left, right] : {std::pair{3, 3}, {12, 6}, {21, 9}}) {
                set(vo, 18, n, left, n);
                set(vo, 17, n, right, n);
            }
        // Values differ by form and column, e.g. form 3 column 12 → 312.
        auto v18 = [vo](int k) { return 100.0 * vo + k; };
        for (int k = 3; k <= 29; ++k) set(vo, 18, 1, k, v18(k));
        set(vo, 17, 1, 3, v18(3));
        set(vo, 17, 1, 6, v18(12));
        set(vo, 17, 1, 9, v18(21));
        set(vo, 7, 8, 6, v18(3));
        for (int k = 6; k <= 11; ++k) set(vo, 7, 8, k + 5, v18(k));
        set(vo, 10, 8, 4, v18(12));
        for (int k = 15; k <= 20; ++k) set(vo, 10, 8, k - 6, v18(k));
        set(vo, 13, 8, 4, v18(21));
        for (int k = 24; k <= 29; ++k) set(vo, 13, 8, k - 19, v18(k));
        for (auto [k, pair] : {std::pair{4, 3}, {13, 5}, {22, 7}}) {
            set(vo, 21, 2, pair, v18(k) - 1);
            set(vo, 21, 2, pair + 1, 1);
        }
        set(vo, 21, 3, 3, v18(5) - 2);
        set(vo, 21, 6, 4, 2);
        set(vo, 21, 4, 5, v18(14));
        set(vo, 21, 5, 7, v18(23));
    }
    for (int vo : {1, 3, 5}) {
        // 2.2.8 against row 08 of 2.2.1 to 2.2.6.
        auto v19 = [vo](int k) { return 100.0 * vo + 50 + k; };
        // For example, form 1 column 9 → 159.
        for (int k = 4; k <= 18; ++k) set(vo, 19, 1, k, v19(k));
        for (int k = 4; k <= 8; ++k) set(vo, 6, 8, k + 3, v19(k));
        for (int k = 9; k <= 13; ++k) set(vo, 9, 8, k + 2, v19(k));
        for (int k = 14; k <= 18; ++k) set(vo, 12, 8, k - 10, v19(k));
        set(vo, 19, 5, 4, 100.0 * vo + 60);
        set(vo, 14, 8, 4, 100.0 * vo + 60);
        set(vo, 19, 5, 9, 100.0 * vo + 61);
        set(vo, 15, 8, 11, 100.0 * vo + 61);
        set(vo, 19, 5, 14, 100.0 * vo + 62);
        set(vo, 16, 8, 4, 100.0 * vo + 62);
        // 2.2.10 row 01 against the total rows.
        auto v21 = [vo](int k) { return 100.0 * vo + 30 + k; };
        for (int k : {3, 4, 5, 6, 7, 8, 9, 10, 13, 14}) set(vo, 21, 1, k, v21(k));
        set(vo, 7, 4, 6, v21(3));
        set(vo, 7, 7, 6, v21(4));
        set(vo, 10, 4, 4, v21(5));
        set(vo, 10, 7, 4, v21(6));
        set(vo, 13, 4, 4, v21(7));
        set(vo, 13, 7, 4, v21(8));
        set(vo, 13, 4, 12, v21(9));
        set(vo, 13, 7, 12, v21(10));
        set(vo, 23, 8, 4, v21(13));
        set(vo, 23, 8, 8, v21(14));
        // 2.2.11 and 2.2.12 against 2.2.2 column 11 plus 2.2.3 column 4.
        const double total8 = v19(9) + v19(14);
        set(vo, 22, 10, 3, total8);
        set(vo, 22, 11, 3, v19(9));
        // 2.2.11 and 2.2.12 rows 01 to 07 stay below 2.2.2 column 11 plus 2.2.3 column 4 of the
        // same row, 11r against r + 10r, and 2.2.11 column 4 sits exactly at that bound.
        for (int r = 1; r <= 7; ++r) {
            set(vo, 9, r, 11, r);
            set(vo, 12, r, 4, 10 * r);
            set(vo, 22, r, 4, 11 * r);
            set(vo, 22, r, 6, 11 * r - 1);
            set(vo, 23, r, 4, 11 * r);
            set(vo, 23, r, 8, 5 * r);
        }
        // Rows 08 and 09 of 2.2.11 and two free rows under row 09 that add up to row 09.
        auto a = [vo](int k) { return 10.0 * vo + k; };
        // Free rows 1 and 2 under row 09 hold a(k) − 1 and 1, adding up to the fixed row 09.
        for (int k = 3; k <= 8; ++k) {
            set(vo, 22, 9, k, a(k));
            set(vo, 22, 9, k, a(k) - 1, 1);
            set(vo, 22, 9, k, 1, 2);
        }
        set(vo, 22, 8, 4, a(3));
        set(vo, 22, 8, 5, a(4));
        set(vo, 22, 8, 6, a(5) + a(7));
        set(vo, 22, 8, 6, 1, 5);  // a free row under row 08 counts with it ...
        set(vo, 22, 9, 5, 2, 2);  // ... against one more in the free rows under row 09
        set(vo, 22, 8, 7, a(6) + a(8));
        set(vo, 9, 8, 25, 1);
    }
    // 3.1.1 to 4.3 (form of study 0).
    for (int r = 1; r <= 22; ++r)
        for (int s : {29, 31, 33}) set(0, s, r, 3, 100 + r);
    set(0, 33, 7, 4, 1), set(0, 33, 7, 5, 2), set(0, 33, 7, 6, 3);
    set(0, 33, 12, 4, 4), set(0, 33, 12, 5, 5), set(0, 33, 12, 6, 6);
    set(0, 29, 50, 3, 21);
    set(0, 29, 49, 3, 112 + 312 + 512 + 712);
    // 3.2 row values chosen to meet rules 130 to 141 against the 3.1.1 rows 101 to 122 above.
    for (auto [r, v] : {std::pair{1, 101}, {2, 102}, {3, 106}, {4, 107}, {5, 112}, {6, 121}, {7, 208}, {10, 208}, {11, 106}, {13, 106}, {14, 106}})
        set(0, 32, r, 3, v);
    // 3.1.2 rows 01 to 14 hold 201 to 214, read by 3.4.2 and 7.1.
    for (int r = 1; r <= 14; ++r) set(0, 30, r, 3, 200 + r);
    for (auto [r, v] : {std::pair{1, 203}, {2, 204}, {3, 205}, {4, 214}}) set(0, 34, r, 3, v);
    set(0, 29, 1, 4, 11), set(0, 29, 1, 5, 12), set(0, 29, 1, 16, 13);
    set(0, 30, 1, 4, 21), set(0, 30, 1, 5, 22), set(0, 30, 1, 16, 23);
    for (auto [k, v] : {std::pair{3, 302}, {4, 32}, {5, 34}, {6, 101}, {7, 13}, {8, 201}, {9, 23}}) set(0, 35, 1, k, v);
    // 4.1 row 11 and its one free row (dic 4) are equal in every column, at the bound of rule 154.
    for (int k = 3; k <= 10; ++k) {
        set(0, 38, 11, k, 10 + k);
        set(0, 38, 11, k, 10 + k, 4);
    }
    set(0, 40, 8, 3, 5);
    set(0, 39, 10, 9, 7);
    // 5.1 to 8.
    for (auto [k, v] : {std::pair{9, 40}, {10, 30}, {13, 50}, {14, 20}}) set(0, 5, 3, k, v), set(0, 5, 4, k, v + 1);
    // 5.1 rows 02 and 06 are non-zero because 2.1 row 03 gives 50 − 20 ≠ 0 and 20 ≠ 0.
    for (int r : {2, 6})
        for (int k : {5, 6}) set(0, 45, r, k, 1);
    set(0, 45, 1, 7, 1), set(0, 45, 1, 8, 1);
    // 1.3 rows 11 to 17 are non-zero, as are 5.1 row 01 columns 7 and 8.
    for (auto [r, v] : {std::pair{11, 1}, {12, 2}, {13, 3}, {16, 4}, {17, 5}}) set(0, 3, r, 5, v);
    set(0, 46, 1, 3, 10), set(0, 47, 1, 3, 10), set(0, 48, 1, 3, 9), set(0, 49, 1, 3, 8);
    set(0, 50, 9, 5, 50), set(0, 50, 9, 7, 51), set(0, 50, 17, 5, 50), set(0, 50, 17, 7, 51);
    set(0, 50, 18, 3, 30), set(0, 50, 19, 3, 30), set(0, 50, 20, 3, 30), set(0, 50, 21, 3, 31);
    // Section 6 rows 01 to 08 sit at 81, against 2.1 column 9: 40 + 41 in rows 03 and 04.
    for (int r = 1; r <= 8; ++r) set(0, 52, r, 5, 81);
    set(0, 52, 9, 5, 40), set(0, 52, 10, 3, 41);
    for (int r : {11, 12, 14, 15, 16, 17}) set(0, 52, r, 3, 81);
    set(0, 52, 13, 3, 500);
    set(0, 2, 8, 3, 3);
    set(0, 53, 5, 3, 81), set(0, 53, 1, 4, 302);
    set(0, 54, 1, 3, 41), set(0, 54, 2, 3, 40);
    set(0, 54, 1, 4, 135 + 335 + 535), set(0, 54, 2, 4, 136 + 336 + 536);
    set(0, 54, 1, 7, 309), set(0, 54, 2, 7, 309);
    set(0, 55, 1, 3, 7), set(0, 2, 1, 3, 7);
    set(0, 56, 4, 3, 2), set(0, 56, 5, 3, 1), set(0, 5, 27, 3, 1);

    // One row per key, with dic 0 for fixed rows.
    for (const auto &[key, values] : rows) {
        const auto &[vo, s, r, dic] = key;
        row(vo, s, r, values, dic);
    }
    // With every bound met, nothing is found for the head organisation.
    EXPECT_EQ(run(Org), std::vector<Found>{});

    // The same data one tenth off at a bound: each of these breaks exactly one rule.
    const struct {
        const char *sql;
        const char *name;
    } breaks[] = {
        {"UPDATE T_DATA SET GR11 = GR11 + 0.1 WHERE ID_VO = 3 AND ID_SECTION = 7 AND ID_ROW = 8", "Раздел 2.2.7.1 Графа 6 строка 01 = Раздел 2.2.1.1 Графа 11 строка 08"},
        {"UPDATE T_DATA SET GR5 = GR5 + 0.1 WHERE ID_VO = 7 AND ID_SECTION = 21 AND ID_ROW = 4", "Раздел 2.2.7.1 стр.01 гр.14 = Раздел 2.2.10 (стр.03+...+стр.06) графа 5 + Раздел 2.2.10 (стр.03+...+стр.06) графа 6"},
        {"UPDATE T_DATA SET GR3 = GR3 + 0.1 WHERE ID_VO = 5 AND ID_SECTION = 22 AND ID_ROW = 10", "Раздел 2.2.11 графа 3 строка 10 <= Раздел 2.2.2 графа 11 строка 08 + Раздел 2.2.3 графа 4 строка 08"},
        {"UPDATE T_DATA SET GR6 = GR6 + 0.1 WHERE ID_VO = 1 AND ID_SECTION = 22 AND ID_ROW = 8 AND DIC_VAL = 5", "Строка 08 графа 6 <= сумме свободн. строк 09 графы (5 + 7)"},
        {"UPDATE T_DATA SET GR3 = GR3 + 0.1 WHERE ID_SECTION = 29 AND ID_ROW = 49", "Раздел 3.1.1 строка 49 <= Раздел 2.2.2.1 строка 08 графа 4"},
        {"UPDATE T_DATA SET GR10 = GR10 + 0.1 WHERE ID_SECTION = 38 AND DIC_VAL = 0", "Графа 10 строка 11 <= сумме свободн.стр.11 графы 10"},
        {"UPDATE T_DATA SET GR4 = GR4 + 0.1 WHERE ID_SECTION = 54 AND ID_ROW = 2", "Раздел 7.2 строка 02 графа 4 <= Раздел 2.2.2.1 строка 07 графа 4"},
        {"UPDATE T_DATA SET GR3 = 0 WHERE ID_SECTION = 56 AND ID_ROW = 4", "Если Раздел 8 строка 04 = 0, то Раздел 2.2.2 графа 25 строка 08 = 0"},
    };
    for (const auto &b : breaks) {
        // Each change runs inside a savepoint and is undone after its run, so every break starts
        // from the consistent data.
        conn->exec("SAVEPOINT b");
        conn->exec(QString::fromUtf8(b.sql));
        const auto found = run(Org);
        // Exactly one finding shows that the 0.1 reaches past its rule's rounding and trips no
        // other rule.
        ASSERT_EQ(found.size(), 1u) << b.sql;
        EXPECT_EQ(found[0].name, QString::fromUtf8(b.name));
        // ROLLBACK TO keeps the savepoint, and RELEASE removes it before the next one is opened.
        conn->exec("ROLLBACK TO b");
        conn->exec("RELEASE b");
    }
}
