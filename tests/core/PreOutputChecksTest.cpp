/*
 * Tests the checks run before an output file is written: `checkMinistryOutput` walks every
 * organisation with data in the form, and `checkBranchOutput` walks one branch. The `PreOutput`
 * fixture parses one rule into each of the three check sets of a `RuleBook` and seeds one earlier
 * finding in `T_ERROR`. It also records every progress callback as a (done, total) pair, so a test
 * can count how many organisations a check walked. Each check ends as Pass, Findings with a fixed
 * message, or Refused. Tests then read `T_ERROR` to see which organisations got findings, and the
 * last test calls `organisationsWithDataInForm` directly.
 */
#include "model/ReportRows.h"
#include "output/PreOutputChecks.h"

#include "OutputTestData.h"

#include <functional>

using namespace kv;
using namespace kv::output;
using Outcome = PreOutputResult::Outcome;

namespace {

// Fixture on top of the shared output data: each test gets the rule book below and a `T_ERROR`
// holding one stale finding of organisation 500.
struct PreOutput : test::OutputData {
    // Rules shared by every check the tests run; it is filled once per test in `SetUp`.
    checks::RuleBook book;
    // Every (done, total) pair the last check reported, in call order; the first pair is (0,
    // total), sent before any organisation is checked.
    std::vector<std::pair<int, int>> progress;

    void SetUp() override
    {
        // The base data is loaded before the rules and the stale finding are added on top of it.
        OutputData::SetUp();
        // One rule of each set: column 3 of row 1 of section 1 at most 10; the head
        // organisation's group: column 4 of that row is not 7; free rows of section 6:
        // column 3 at most 10.
        book.parse(checks::CheckSet::Within,
                   "section 1 (1.1)\n"
                   "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n"
                   "| 1 | r = 1 | R1(c3[r]) <= 10 | skip | r | \"Раздел 1.1\" | f0(c3[r]) |\n",
                   "within.rules");
        // The `if head` block limits this rule to the head organisation, so setting `GR4` to 7 for
        // every organisation finds only the head.
        book.parse(checks::CheckSet::Cross,
                   "group 27 (5.1)\n"
                   "if head\n"
                   "| No. | Rows / columns | Finding when | Name | ERR |\n"
                   "| 1 | once | C(0, 1, 1, 4) = 7 | \"головная\" | f0(C(0, 1, 1, 4)) |\n"
                   "end\n",
                   "cross.rules");
        // The `for vo = 1` block and `rows` limit this rule to free rows of form of study 1 in
        // section 6.
        book.parse(checks::CheckSet::Dictionary,
                   "section 6 (2.2.1)\n"
                   "for vo = 1\n"
                   "rows\n"
                   "| No. | Forms of study | Rows | Rows / columns | Condition | Name | ERR |\n"
                   "| 1 | all | all | once | R1(GR3) <= 10 | \"свободная\" | f0(GR3) |\n"
                   "end\n"
                   "end\n",
                   "dictionary.rules");
        // A finding of an earlier control run.
        conn->exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                   "VALUES (500, 670, 0, 1, 1, 0, 'старая', '')");
    }

    // Clears `progress` first, so the recorded pairs belong to this call only; by default the
    // checks walk the program's built-in form description.
    PreOutputResult ministry(const form::Form &description = form::builtIn())
    {
        progress.clear();
        return checkMinistryOutput(*conn, Head, Form, Separator, book, description, [this](int done, int total) { progress.emplace_back(done, total); });
    }
    // Same as `ministry`, but checks one organisation, by default the fixture's branch.
    PreOutputResult branch(long long id = Branch, const form::Form &description = form::builtIn())
    {
        progress.clear();
        return checkBranchOutput(*conn, id, Head, Form, Separator, book, description, [this](int done, int total) { progress.emplace_back(done, total); });
    }
    // Organisation IDs of all findings in insertion order (`rowid`), with one entry per finding,
    // so two findings of one organisation give the ID twice.
    std::vector<long long> findingOrganisations()
    {
        std::vector<long long> ids;
        for (const db::Row &r : conn->select("SELECT ID FROM T_ERROR ORDER BY rowid")) ids.push_back(r[0].toInt64());
        return ids;
    }
};

// The messages are compared in full, including the "\n\r" between their two sentences.
const QString MinistryFindings = QStringLiteral("Данные для Минвелтор России не формируются.\n\rНаличие ошибок в протоколе контроля.");
const QString BranchFindings =
    QStringLiteral("Данные для головной образовательной организации не формируются.\n\rНаличие ошибок в протоколе контроля.");

}  // namespace

// Three organisations have data, so progress goes 0 of 3 to 3 of 3. A passing check also removes
// the stale finding, leaving `T_ERROR` empty.
TEST_F(PreOutput, MinistryCheckPassesAndEmptiesTheFindings)
{
    const PreOutputResult r = ministry();
    EXPECT_EQ(r.outcome, Outcome::Pass);
    EXPECT_FALSE(r.headWithoutOwnData);
    EXPECT_EQ(errorRows(), 0);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
}

// One change per rule kind. The expected IDs are 500 (the head-only group rule), 501 twice
// (missing details and the free row with 12 in column 3) and 600 (11 in column 3). The stale
// finding must be gone, so the table is emptied before the check writes.
TEST_F(PreOutput, MinistryCheckCoversEveryOrganisationWithData)
{
    conn->exec("UPDATE T_DATA SET GR3=11 WHERE ID=600");  // the organisation of another head
    conn->exec("UPDATE T_INSTITUTION SET Leader_Fio=NULL WHERE ID=501");  // a details finding
    row(1, 6, 1, {{3, 12}}, 2001, Branch);                                   // a free-row finding
    conn->exec("UPDATE T_DATA SET GR4=7 WHERE ID_SECTION=1 AND ID_ROW=1");  // head group: the head only
    const PreOutputResult r = ministry();
    EXPECT_EQ(r.outcome, Outcome::Findings);
    EXPECT_EQ(r.message, MinistryFindings);
    EXPECT_EQ(findingOrganisations(), (std::vector<long long>{500, 501, 501, 600}));
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_ERROR WHERE Name='старая'").toInt(), 0);
}

TEST_F(PreOutput, HeadWithoutOwnData)
{
    // With the head's rows gone, the outcome depends on the head's `ORG_TYPE`.
    conn->exec("DELETE FROM T_DATA WHERE ID=500");
    const QString noHeadData = QStringLiteral(
        "Выходной файл для Минвелтор России не формируется.\n\rОтсутствуют данные по головной образовательной организации.");
    // Each of these values refuses, including null, an empty text and one with a trailing space;
    // only the exact value set after the loop lets the check go on.
    for (const db::Value &type : {db::Value(), db::Value("ВУЗ"), db::Value(""), db::Value("ВПО ")}) {
        conn->exec("UPDATE T_INSTITUTION SET ORG_TYPE=:T WHERE ID=500", {{":T", type}});
        const PreOutputResult r = ministry();
        EXPECT_EQ(r.outcome, Outcome::Refused) << type.toString().toStdString();
        EXPECT_EQ(r.message, noHeadData);
        // The refusal comes before any checking, so only the stale finding remains.
        EXPECT_EQ(errorRows(), 1) << "nothing checked";
    }
    conn->exec("UPDATE T_INSTITUTION SET ORG_TYPE='ВПО' WHERE ID=500");
    PreOutputResult r = ministry();
    EXPECT_EQ(r.outcome, Outcome::Pass);
    EXPECT_TRUE(r.headWithoutOwnData);
    // The head has no data, so it is not walked: the total is 2, not 3.
    EXPECT_EQ(progress.back(), std::make_pair(2, 2));  // the branch and the other organisation

    // No organisation with data at all: the head alone passes.
    conn->exec("DELETE FROM T_DATA");
    r = ministry();
    EXPECT_EQ(r.outcome, Outcome::Pass);
    EXPECT_TRUE(r.headWithoutOwnData);
}

// A mandatory section counts as empty both when its column-3 sum is zero and when it has no rows.
// The message lists the short section names in form order, joined by ", ".
TEST_F(PreOutput, EmptyMandatorySectionsAreListed)
{
    const std::vector<int> mandatory = mandatorySections();
    // At least three mandatory sections are needed so that section 1.1 and the last one are two
    // different, non-adjacent entries.
    ASSERT_GE(mandatory.size(), 3u);
    // Section 1.1 with a zero sum, the last mandatory section without rows.
    conn->exec("UPDATE T_DATA SET GR3=0 WHERE ID=500 AND ID_SECTION=1");
    conn->exec("DELETE FROM T_DATA WHERE ID=500 AND ID_SECTION=:S", {{":S", mandatory.back()}});
    const QString last = conn->scalar("SELECT NAME_SHORT FROM T_SECTION WHERE ID_FORM=670 AND ID_SECTION=:S", {{":S", mandatory.back()}})
                             .toString();
    const PreOutputResult r = ministry();
    EXPECT_EQ(r.outcome, Outcome::Refused);
    EXPECT_EQ(r.message, "Данные для Минвелтор России не формируются.\n\rНе заполнены следующие разделы по головной "
                         "образовательной организации:\n\r1.1, " +
                             last);
    // The refusal comes before the walk, so no progress is reported.
    EXPECT_TRUE(progress.empty());
}

// The branch check reads only the branch's own data and details: bad details of 600 and an INN
// value this check does not test leave it passing.
TEST_F(PreOutput, BranchCheckCoversTheCurrentOrganisationOnly)
{
    conn->exec("UPDATE T_INSTITUTION SET Leader_Fio=NULL, INN=NULL WHERE ID=600");  // not checked
    conn->exec("UPDATE T_INSTITUTION SET INN='bad' WHERE ID=501");                  // not a branch-file test
    PreOutputResult r = branch();
    EXPECT_EQ(r.outcome, Outcome::Pass);
    EXPECT_EQ(errorRows(), 0);
    // A single organisation is walked: (0, 1) then (1, 1).
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}));

    // A bad phone number and 15 in column 3 each give the branch one finding. The 20 in column 3
    // of organisation 600 is outside this check and gives nothing.
    conn->exec("UPDATE T_INSTITUTION SET Responsible_Tel='12' WHERE ID=501");
    conn->exec("UPDATE T_DATA SET GR3=20 WHERE ID=600");
    conn->exec("UPDATE T_DATA SET GR3=15 WHERE ID=501");
    r = branch();
    EXPECT_EQ(r.outcome, Outcome::Findings);
    EXPECT_EQ(r.message, BranchFindings);
    EXPECT_EQ(findingOrganisations(), (std::vector<long long>{501, 501}));

    // Zeroing column 3 of all the branch's rows leaves it without data, which refuses rather than
    // passing.
    conn->exec("UPDATE T_DATA SET GR3=0 WHERE ID=501");
    r = branch();
    EXPECT_EQ(r.outcome, Outcome::Refused);
    EXPECT_EQ(r.message, "Данные для головной образовательной организации не формируются.\n\rОтсутствуют данные по филиалу.");
}

// Both checks walk the sections of the form's description they are handed: with the branch's
// section 1.1 and its free rows of section 6 taken out of the walks, their findings are not made.
TEST_F(PreOutput, ChecksWalkTheSectionsOfTheDescriptionHandedIn)
{
    conn->exec("UPDATE T_DATA SET GR3=15 WHERE ID=501");  // within section 1
    row(1, 6, 1, {{3, 12}}, 2001, Branch);                  // a free row of section 6
    // Removing section 1 from the within-section walk and section 6 from the free-row walk skips
    // exactly the two rules that find the branch.
    form::Form description = form::builtIn();
    std::erase(description.withinSections, 1);
    std::erase(description.freeRowSections, 6);
    const std::pair<const char *, std::function<PreOutputResult(const form::Form &)>> checks[] = {
        {"ministry", [this](const form::Form &f) { return ministry(f); }},
        {"branch", [this](const form::Form &f) { return branch(Branch, f); }},
    };
    for (const auto &[name, check] : checks) {
        // Labels any failure inside the loop with the check's name.
        SCOPED_TRACE(name);
        EXPECT_EQ(check(form::builtIn()).outcome, Outcome::Findings);
        // The ministry check also finds only the branch here, because the changes touch only
        // organisation 501.
        EXPECT_EQ(findingOrganisations(), (std::vector<long long>{501, 501}));
        EXPECT_EQ(check(description).outcome, Outcome::Pass);
        EXPECT_EQ(errorRows(), 0);
    }
}

// Organisations 700 to 705 probe what counts as data. A row counts only when its value columns are
// all filled and their sum is not zero, for example 4 plus -4 is 0. Any one counting row in the
// form is enough, as with 702's 0.5 in section 2. Rows of an organisation without a details record
// are left out. Data in form 671 counts only for that form.
TEST_F(PreOutput, OrganisationsWithDataInTheForm)
{
    conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (700, 700, 'a'), (701, 701, 'b'), (702, 702, 'c'), "
               "(703, 703, 'd'), (705, 705, 'e')");
    row(0, 1, 1, {{3, 0}}, 0, 700);                       // zeros only
    row(0, 1, 1, {{3, 5}, {4, db::Value()}}, 0, 701);     // an empty value column: the row does not count
    row(0, 1, 1, {{3, 0}}, 0, 702);                       // a row with data after one without
    row(0, 2, 1, {{3, 0.5}}, 0, 702);
    test::insertDataRow(*conn, 703, 671, 0, 1, 1, 0, {{3, 4}});  // data in another form
    row(0, 1, 1, {{3, 4}}, 0, 704);                       // rows without a details record
    row(0, 1, 1, {{3, 4}, {5, -4}}, 0, 705);              // a sum of 0
    EXPECT_EQ(report::organisationsWithDataInForm(*conn, Form), (std::vector<long long>{Head, Branch, 600, 702}));
    EXPECT_EQ(report::organisationsWithDataInForm(*conn, 671), (std::vector<long long>{703}));
}
