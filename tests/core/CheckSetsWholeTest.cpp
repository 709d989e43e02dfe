// The three check sets as a whole: their rule counts, a run over an organisation with every
// section filled, and the value texts computed in integers against the C library's digits.

#include "CheckTestData.h"
#include "checks/Arithmetic.h"
#include "checks/ControlRun.h"
#include "support/FilledOrganisation.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

using namespace kv;
using namespace kv::checks;

namespace {

// The text that formatValue gives, worked out here from the C library's digits: the 18
// significant digits of "%.17Le" written out in fixed point, rounded at the last place shown
// with a half going away from zero, and no minus on a zero.
QString printfValueText(long double x, int decimals)
{
    // The buffer has room for what "%.17Le" writes: a sign, eighteen digits, a point and an
    // exponent of a few digits.
    char buffer[64];
    // "%.17Le" gives one digit before the point and seventeen after, so every value carries
    // eighteen significant digits whatever its size.
    std::snprintf(buffer, sizeof buffer, "%.17Le", x);
    std::string s = buffer;
    // The sign is taken off so that the rounding below works on the magnitude alone. -0.0 also
    // prints with a minus, so it lands here as negative too.
    const bool negative = s.front() == '-';
    if (negative) s.erase(0, 1);
    const size_t e = s.find('e');
    // Dropping the point at index 1 leaves the eighteen digits as one string. For example, 2.45 as
    // a double prints as "2.45000000000000018e+00" and gives "245000000000000018".
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    // For an exponent of 0 the point sits after one digit. For "e-05" it sits at -4, that is, four
    // places left of the first digit.
    int point = std::stoi(s.substr(e + 1)) + 1;  // digits before the decimal point
    // For a value below 1, leading zeros are inserted so that at least one digit stands before the
    // point. At -4, five zeros are inserted and point becomes 1, so the digits read as 0.00001…
    if (point < 1) {
        digits.insert(0, size_t(1 - point), '0');
        point = 1;
    }
    // The number of digits kept is the integer digits plus the decimals asked for.
    const size_t shown = size_t(point + decimals);
    // When there are too few digits, as for 1e300, zeros are padded in so that digits[shown]
    // exists. A padded '0' never rounds up.
    if (digits.size() <= shown) digits.append(shown + 1 - digits.size(), '0');
    // Only the first dropped digit decides the rounding, so a half goes away from zero. For 0.35,
    // which as a double is "3.49999999999999978e-01", one decimal keeps "03" and the next digit is
    // '4', so the text is "0,3".
    const bool up = digits[shown] >= '5';
    digits.resize(shown);
    // The carry runs from the last kept digit: trailing nines turn to zeros. For 99.95 (digits
    // "999500…", point 2) at one decimal, "999" becomes "000", then a '1' is prepended and point
    // moves to 3, giving "100,0".
    if (up) {
        size_t i = shown;
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(0, 1, '1');
            ++point;
        } else {
            ++digits[i - 1];
        }
    }
    // Since point is at least 1 here, the integer part is never empty; a value below 1 gives "0".
    QString text = QString::fromStdString(digits.substr(0, size_t(point)));
    // The decimal separator is the fixture's, the same one formatValue is handed in the test
    // below.
    if (decimals > 0) text += test::CheckData::Separator + QString::fromStdString(digits.substr(size_t(point)));
    // The minus is kept only when a non-zero digit is left. So -0.0, or -0.04 at one decimal,
    // prints as "0,0" with no sign.
    if (negative && digits.find_first_not_of('0') != std::string::npos) text.prepend(QLatin1Char('-'));
    return text;
}

}  // namespace

// The built-in rule book is expected to hold fixed rule counts per check set.
TEST(CheckSetsWhole, RuleCountsOfTheThreeSets)
{
    const RuleBook &book = RuleBook::builtIn();
    int within = 0, dictionary = 0, cross = 0;
    // The within-section and dictionary rules are counted per section, over sections 0 to 60.
    for (int s = 0; s <= 60; ++s) within += book.ruleCount(CheckSet::Within, s);
    for (int s = 0; s <= 60; ++s) dictionary += book.ruleCount(CheckSet::Dictionary, s);
    // Cross-section rules are not counted by section but by the rule numbers of each group.
    for (const Block &g : book.groups()) cross += int(g.ruleNumbers.size());
    EXPECT_EQ(within, 438);
    EXPECT_EQ(cross, 187);
    EXPECT_EQ(dictionary, 138);
}

struct FilledCheckData : test::CheckData {};

TEST_F(FilledCheckData, EverySetRunsOverAnOrganisationWithEverySectionFilled)
{
    // Every section of the organisation is filled with varying values, so that the rules have data
    // to break.
    test::fillOrganisation(*conn, Org, test::FilledValues::Varying);
    // All three sets write inside one transaction. It is committed only after the counts are
    // checked, so that findings() below reads the finished table.
    db::Transaction transaction(*conn);
    CheckSets sets(*conn, Separator, checks::RuleBook::builtIn(), form::builtIn());
    sets.setCurrentParentId(Org);
    sets.load(Org, Form);
    const QString errId = QString::number(Org);
    for (int section = 1; section <= 59; ++section) ASSERT_NO_THROW(sets.checkWithinSection(errId, Form, section)) << section;
    // findingsWritten keeps counting across calls, so each set's share is taken as a difference
    // from the earlier totals.
    const int within = sets.findingsWritten();
    EXPECT_GT(within, 1000);
    ASSERT_NO_THROW(sets.checkAcrossSections(errId, Form, 0));
    const int cross = sets.findingsWritten() - within;
    EXPECT_GT(cross, 100);
    for (int section = 6; section <= 54; ++section) ASSERT_NO_THROW(sets.checkFreeRows(errId, Form, section)) << section;
    EXPECT_GT(sets.findingsWritten() - within - cross, 100);
    // Each finding the sets counted is expected as one row of T_ERROR.
    EXPECT_EQ(errorRows(), sets.findingsWritten());
    transaction.commit();

    // The whole run writes the same findings in the same order.
    const std::vector<test::Found> bySet = findings();
    // The control run is called with the same book and description. It must reproduce, row for row
    // and in order, what the three sets wrote one after another.
    EXPECT_EQ(ControlRun(*conn, Org, Form, Org, Separator, checks::RuleBook::builtIn(), form::builtIn()), ControlRunResult::Checked);
    EXPECT_EQ(findings(), bySet);
}

// There is no ASSERT_NO_THROW here, so a throw from any set still fails the test, just without
// naming the section.
TEST_F(FilledCheckData, AnOrganisationOfZerosBreaksAlmostNoRule)
{
    test::fillOrganisation(*conn, Org, test::FilledValues::Zeros);
    CheckSets sets(*conn, Separator, checks::RuleBook::builtIn(), form::builtIn());
    sets.setCurrentParentId(Org);
    sets.load(Org, Form);
    const QString errId = QString::number(Org);
    for (int section = 1; section <= 59; ++section) sets.checkWithinSection(errId, Form, section);
    sets.checkAcrossSections(errId, Form, 0);
    for (int section = 6; section <= 54; ++section) sets.checkFreeRows(errId, Form, section);
    // With every cell zero, fewer than ten findings are expected across all three sets.
    EXPECT_LT(sets.findingsWritten(), 10);
}

// The sets walk the sections of the form's description they are handed, and so does the
// control run: a section taken out of a walk gives no findings of that set, every other finding
// stays as it was, and the sections are walked in the description's order.
TEST_F(FilledCheckData, TheSetsWalkTheSectionsOfTheDescriptionHandedIn)
{
    test::fillOrganisation(*conn, Org, test::FilledValues::Varying);
    const QString errId = QString::number(Org);
    // The findings of one run over the organisation with a description.
    const auto run = [&](const form::Form &description, const std::function<void(CheckSets &)> &what) {
        conn->exec("DELETE FROM T_ERROR");
        db::Transaction transaction(*conn);
        CheckSets sets(*conn, Separator, RuleBook::builtIn(), description);
        sets.setCurrentParentId(Org);
        sets.load(Org, Form);
        what(sets);
        transaction.commit();
        return findings();
    };
    // The whole control run, as the program makes it.
    const auto controlRun = [&](const form::Form &description) {
        // The whole control run is expected to end as Checked for each description it is given.
        EXPECT_EQ(ControlRun(*conn, Org, Form, Org, Separator, RuleBook::builtIn(), description), ControlRunResult::Checked);
        return findings();
    };
    // This baseline is taken with the unchanged description; each case below compares against it.
    const std::vector<test::Found> all = controlRun(form::builtIn());

    // without works on a copy, and std::erase removes every occurrence of the section from it.
    const auto without = [](std::vector<int> sections, int section) {
        std::erase(sections, section);
        return sections;
    };
    struct Case {
        const char *walk;
        int section;
        std::function<void(form::Form &, int)> takeOut;
        std::function<void(CheckSets &, int)> set;
    };
    // Each case names a walk, a section, how to take that section out of the description, and how
    // to run that one set on it.
    const Case cases[] = {
        {"within", 5, [&](form::Form &f, int s) { f.withinSections = without(f.withinSections, s); },
         [&](CheckSets &sets, int s) { sets.checkWithinSection(errId, Form, s); }},
        {"free rows", 9, [&](form::Form &f, int s) { f.freeRowSections = without(f.freeRowSections, s); },
         [&](CheckSets &sets, int s) { sets.checkFreeRows(errId, Form, s); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.walk) + " " + std::to_string(c.section));
        // These are the findings of the one section under the full description, which is what
        // taking the section out has to remove.
        const std::vector<test::Found> ofTheSection = run(form::builtIn(), [&](CheckSets &sets) { c.set(sets, c.section); });
        // Without findings of its own, the section's removal could not be seen, so the rest of the
        // case would prove nothing.
        ASSERT_FALSE(ofTheSection.empty()) << "the section must have findings of its own to take out";
        form::Form description = form::builtIn();
        c.takeOut(description, c.section);
        // Even a direct call for the section gives nothing once the description lacks it. The set
        // itself consults the description, not only the control run.
        EXPECT_TRUE(run(description, [&](CheckSets &sets) { c.set(sets, c.section); }).empty());
        std::vector<test::Found> expected = all;
        // Each finding of the section is removed once, at its first match. Two equal findings
        // therefore take out two rows of the baseline, and the remaining rows keep their order.
        for (const test::Found &f : ofTheSection) {
            const auto it = std::find(expected.begin(), expected.end(), f);
            ASSERT_NE(it, expected.end());
            expected.erase(it);
        }
        EXPECT_EQ(controlRun(description), expected);
    }

    // Two sections walked the other way round, within them and by their free rows: their
    // findings come in that order, the cross-section ones between.
    form::Form backwards = form::builtIn();
    // Both walks are listed in reverse of the built-in order, to show that the description's order
    // is the one followed.
    backwards.withinSections = {8, 5};
    backwards.freeRowSections = {9, 6};
    // The expected findings are produced by calling the sets by hand in that same order, with the
    // cross-section check between the two walks.
    const std::vector<test::Found> inThatOrder = run(form::builtIn(), [&](CheckSets &sets) {
        for (int s : {8, 5}) {
            // Each section must add findings; otherwise a wrong order could go unnoticed.
            const int before = sets.findingsWritten();
            sets.checkWithinSection(errId, Form, s);
            EXPECT_GT(sets.findingsWritten(), before) << "within " << s << " must have findings of its own";
        }
        sets.checkAcrossSections(errId, Form, 0);
        for (int s : {9, 6}) {
            const int before = sets.findingsWritten();
            sets.checkFreeRows(errId, Form, s);
            EXPECT_GT(sets.findingsWritten(), before) << "free rows " << s << " must have findings of their own";
        }
    });
    EXPECT_EQ(controlRun(backwards), inThatOrder);
}

TEST(CheckSetsWhole, ValueTextsComputedInIntegersMatchTheCLibraryDigits)
{
    // The fixed values include both zeros, halves, decimal amounts that are inexact in binary,
    // integers of eighteen to twenty digits near the precision of long double, values just under a
    // carry, powers of two, and very large and very small magnitudes.
    std::vector<long double> values = {0.0L, -0.0L, 0.5L, 2.45, 0.35, 0.05, 99.95, 1e15, 1e17, 1e18, 1e19, 123456789012345678.0L,
                                       1234567890123456785.0L, 1234567890123456775.0L, 999999999999999999.5L, 0.999999999999999999L,
                                       1.0L / 3, 2.0L / 3, 1e-5L, 5e-5L, 0x1p-27L, 0x1p-28L, 0x3p-27L, 1e300, 1e-300,
                                       std::ldexp(1.0L, 126), std::ldexp(1.0L, 127), 18446744073709551615.0L, 0.125L, 7.5e-9L};
    // The fixed seed makes the random values the same on every run.
    std::mt19937_64 random(42);
    for (int i = 0; i < 20000; ++i) {
        // units is drawn from -10000000 to 10000000, both ends included.
        const int64_t units = int64_t(random() % 20000001) - 10000000;
        values.push_back(double(units) / 2);           // halves, as cells often hold
        values.push_back(double(units) / 8);
        values.push_back(double(units) / 100);         // decimal amounts (inexact in binary)
        values.push_back(static_cast<long double>(units) / 3);
        // This adds a 63-bit mantissa scaled by a power of two from 2^-70 to 2^9, to cover
        // arbitrary binary fractions.
        values.push_back(std::ldexp(static_cast<long double>(random() >> 1), int(random() % 80) - 70));
    }
    for (long double v : values)
        for (int decimals : {0, 1, 2, 3}) {
            // Each value and its negation is checked at zero to three decimals. ASSERT stops at
            // the first mismatch and reports the value.
            ASSERT_EQ(formatValue(v, decimals, test::CheckData::Separator), printfValueText(v, decimals)) << double(v) << " at " << decimals;
            ASSERT_EQ(formatValue(-v, decimals, test::CheckData::Separator), printfValueText(-v, decimals)) << double(-v) << " at " << decimals;
        }
}

TEST_F(FilledCheckData, ManyFindingsBeforeAnEmptyCellAreAllKeptInOrder)
{
    // Rule 1 yields a finding for every row from 1 to 130, because column 3 is never filled and
    // reads as zero. Rule 2 then meets column 4 of row 1, which is stored empty.
    RuleBook book;
    book.parse(CheckSet::Within,
               QStringLiteral("section 33 (3.4.1)\n"
                              "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n"
                              "| 1 | r = 1..130 | c3[r] > 0 | zero | r | \"строка \" + r | f0(c3[r]) |\n"
                              "| 2 | once | c4[1] > 0 | zero | 0 | \"пустая\" | \"\" |\n"),
               QStringLiteral("test.rules"));
    // Row 1 exists with column 4 held as Null, and that empty cell ends the run with
    // ConversionError even though the rule says zero.
    row(0, 33, 1, {{4, db::Value()}});
    CheckSets sets(*conn, Separator, book, form::builtIn());
    sets.load(Org, Form);
    // The transaction is committed after the throw, and the 130 findings written before it are
    // expected to be in the table.
    db::Transaction transaction(*conn);
    EXPECT_THROW(sets.checkWithinSection(QString::number(Org), Form, 33), ConversionError);
    transaction.commit();
    const std::vector<test::Found> found = findings();
    ASSERT_EQ(found.size(), 130u);
    for (int r = 1; r <= 130; ++r) EXPECT_EQ(found[size_t(r - 1)], (test::Found{0, 33, r, QStringLiteral("строка %1").arg(r), "0"}));

    // A finding written from outside the sets is in the table at once.
    Finding extra;
    extra.id = Org;
    extra.formId = Form;
    extra.name = QStringLiteral("извне");
    // write, unlike hold, is expected to put the row in the table at once, with no flush.
    sets.writer().write(extra);
    EXPECT_EQ(errorRows(), 131);
}

TEST_F(FilledCheckData, FindingsAreStoredWithTheirTextsAcrossEveryBatchSize)
{
    // Enough findings for each statement size (50 held, then 16, 4 and 1), with texts that
    // are empty, absent, Cyrillic and longer than the column.
    const QString longText = QStringLiteral("ж").repeated(300);
    const struct {
        QString name;
        QString err;
        QString storedName;
        QString storedErr;
    } texts[] = {
        {QString(), QStringLiteral(""), QString(), QString()},
        {QStringLiteral("Раздел 2.1 строка 03"), QStringLiteral("1,5 > 0,25"), QStringLiteral("Раздел 2.1 строка 03"), QStringLiteral("1,5 > 0,25")},
        {longText, QStringLiteral("a") + longText, longText.left(255), (QStringLiteral("a") + longText).left(255)},
    };
    // The count is 73: enough for one statement of each size named above, with rows left over.
    const int count = 50 + 16 + 4 + 1 + 2;
    FindingWriter writer(*conn);
    for (int i = 0; i < count; ++i) {
        Finding f;
        f.id = Org;
        f.formId = Form;
        f.vo = i % 3;
        f.section = 33;
        f.strk = i;
        f.dicVal = 1000 + i;
        f.name = texts[i % 3].name;
        f.err = texts[i % 3].err;
        // hold only queues the finding; nothing is expected in the table before the flush.
        writer.hold(f);
    }
    writer.flush();
    const auto rows = conn->select("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR, typeof(Name), typeof(ERR) "
                                   "FROM T_ERROR ORDER BY rowid");
    ASSERT_EQ(int(rows.size()), count);
    for (int i = 0; i < count; ++i) {
        const db::Row &r = rows[size_t(i)];
        EXPECT_EQ(r[0].toInt64(), Org);
        EXPECT_EQ(r[1].toInt(), Form);
        EXPECT_EQ(r[2].toInt(), i % 3);
        EXPECT_EQ(r[3].toInt(), 33);
        EXPECT_EQ(r[4].toInt(), i) << "in the order held";
        EXPECT_EQ(r[5].toInt64(), 1000 + i);
        // Texts are cut to 255 characters. The Cyrillic text is counted in characters, not in
        // bytes.
        EXPECT_EQ(r[6].toString(), texts[i % 3].storedName) << i;
        EXPECT_EQ(r[7].toString(), texts[i % 3].storedErr) << i;
        // Even a null QString name is expected to be stored as an empty text, not as Null.
        EXPECT_EQ(r[8].toString(), QStringLiteral("text")) << "an empty text is not Null";
        EXPECT_EQ(r[9].toString(), QStringLiteral("text"));
    }
}

// T_ERROR whole, in rowid order: each row's rowid, columns and how its texts are stored.
std::vector<QStringList> errorTable(db::Connection &conn)
{
    // Every value is compared as a string, with typeof of the texts and of STRK included, so a
    // blob, a Null or a changed rowid shows up as a difference.
    std::vector<QStringList> out;
    for (const db::Row &r : conn.select("SELECT rowid, ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR, typeof(Name), "
                                        "typeof(ERR), typeof(STRK) FROM T_ERROR ORDER BY rowid")) {
        QStringList row;
        for (int i = 0; i < r.size(); ++i) row << r[i].toString();
        out.push_back(row);
    }
    return out;
}

TEST_F(FilledCheckData, ARunLeavesTheFindingsOfAnEmptiedTableWhateverTheTableHeldBefore)
{
    // 129 findings (rows 2 to 130); with row 1's column 4 empty the run ends after them.
    RuleBook book;
    book.parse(CheckSet::Within,
               QStringLiteral("section 33 (3.4.1)\n"
                              "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n"
                              "| 1 | r = 1..130 | c3[r] > 0 | zero | r | \"строка \" + r | f0(c3[r]) |\n"
                              "| 2 | once | c4[1] >= 0 | zero | 0 | \"пустая\" | \"\" |\n"),
               QStringLiteral("test.rules"));
    // Column 3 of row 1 is 5, so rule 1 gives no finding there and its 129 findings come from rows
    // 2 to 130.
    row(0, 33, 1, {{3, 5}});
    row(0, 34, 1, {{3, 1}});  // data in the form, when row 1 has an empty cell
    // run reports false when a ConversionError ends the control run, and true when the run ends
    // normally.
    const auto run = [&] {
        try {
            ControlRun(*conn, Org, Form, Org, Separator, book, form::builtIn());
        } catch (const ConversionError &) {
            return false;
        }
        return true;
    };
    // What T_ERROR held before the run, made from the findings of the same run.
    const struct {
        const char *before;
        const char *sql;
    } cases[] = {
        {"the same findings", ""},
        {"nothing", "DELETE FROM T_ERROR"},
        {"the same findings and more rows after them",
         "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
         "SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR"},
        {"only the first findings", "DELETE FROM T_ERROR WHERE rowid > 50"},
        {"a text that differs in the middle", "UPDATE T_ERROR SET ERR = ERR || '0' WHERE rowid = 60"},
        {"a number that differs at the end", "UPDATE T_ERROR SET DIC_VAL = 1 WHERE rowid = 129"},
        {"the same text stored as a blob", "UPDATE T_ERROR SET Name = CAST(Name AS BLOB) WHERE rowid = 70"},
        {"an empty column", "UPDATE T_ERROR SET VO_ID = NULL WHERE rowid = 1"},
        {"a row missing in the middle", "DELETE FROM T_ERROR WHERE rowid = 40"},
        {"the same findings at later rowids", "UPDATE T_ERROR SET rowid = rowid + 1000"},
        {"another organisation's findings", "UPDATE T_ERROR SET ID = 777"},
    };
    // The cases are run twice: first with the run finishing, then with column 4 of row 1 made
    // empty so that rule 2 ends the run after rule 1's findings.
    for (const bool ends : {false, true}) {
        if (ends) conn->exec("UPDATE T_DATA SET GR4 = NULL WHERE ID_SECTION = 33 AND ID_ROW = 1");
        // The expected table comes from a run on an empty T_ERROR, and its rowids start at 1.
        conn->exec("DELETE FROM T_ERROR");
        ASSERT_EQ(run(), !ends);
        const std::vector<QStringList> expected = errorTable(*conn);
        ASSERT_EQ(expected.size(), 129u);
        ASSERT_EQ(expected.front()[0], "1");
        for (const auto &c : cases) {
            conn->exec("DELETE FROM T_ERROR");
            // Each case begins from the same findings, and then its SQL changes them into the
            // state the next run starts from.
            ASSERT_EQ(run(), !ends);
            if (*c.sql) conn->execScript(QString::fromUtf8(c.sql));
            // The change count is taken after the case's SQL, so only the next run's writes are
            // counted.
            const int changesBefore = sqlite3_total_changes(conn->handle());
            EXPECT_EQ(run(), !ends) << c.before;
            // Whatever the table held before, the run must leave exactly the rows, rowids and
            // storage types of a run on an empty table.
            EXPECT_EQ(errorTable(*conn), expected) << c.before << (ends ? ", the run ending" : "");
            // No transaction may be left open, even when the run ends with an exception.
            EXPECT_EQ(conn->transactionDepth(), 0);
            // When the table already holds exactly these findings, the run is expected to write
            // nothing at all.
            if (!*c.sql) {
                EXPECT_EQ(sqlite3_total_changes(conn->handle()), changesBefore) << "the rows that hold the findings stay";
            }
        }
    }
}

TEST(CheckSetsWhole, SnapshotFindsRowsOfAnyKeyTheFirstOneCounting)
{
    // gr[0] holds the value that value(3) reads back, that is, column 3.
    auto row = [](int vo, int section, int row, long long dic, double gr3) {
        DataRow r;
        r.vo = vo;
        r.section = section;
        r.row = row;
        r.dic = dic;
        r.gr[0] = gr3;
        return r;
    };
    // Section 5 row 2 appears with vo 3, 1, 9 and -1, and section 70 row 2 with vo 1 and 0. Rows
    // with large or negative numbers, and a row with a non-zero dic, are included as well.
    const Snapshot snap = Snapshot::fromRows({row(3, 5, 2, 0, 1), row(1, 5, 2, 0, 2), row(9, 5, 2, 0, 3), row(-1, 5, 2, 0, 4),
                                              row(1, 70, 2, 0, 5), row(1, 5, 5000, 0, 6), row(1, 5, -2, 0, 7), row(1, -3, 1, 0, 8),
                                              row(1, 5, 3, 7, 9), row(0, 70, 2, 0, 10)});
    struct Case {
        int vo, section, row;  // vo -100: whatever the form of study
        double gr3;            // 0: none
    } cases[] = {
        {1, 5, 2, 2},   {3, 5, 2, 1},  {9, 5, 2, 3},  {-1, 5, 2, 4},   {-100, 5, 2, 4}, {1, 70, 2, 5},   {0, 70, 2, 10},
        {-100, 70, 2, 10}, {1, 5, 5000, 6}, {-100, 5, 5000, 6}, {1, 5, -2, 7}, {1, -3, 1, 8}, {-100, -3, 1, 8},
        {1, 5, 3, 0},   {-100, 5, 3, 0}, {2, 5, 2, 0},  {1, 5, 4999, 0}, {1, 6, 2, 0},    {8, 5, 2, 0},
    };
    for (const Case &c : cases) {
        // Without a vo, the expected values are those of the row with the lowest vo for that
        // section and row: -1 for section 5 row 2 and 0 for section 70 row 2.
        const DataRow *r = c.vo == -100 ? snap.fixedRow(c.section, c.row) : snap.fixedRow(c.vo, c.section, c.row);
        // A missing row compares as 0.0, which is why every row in the snapshot has a non-zero
        // column 3. The row with dic 7 is not expected by either call.
        EXPECT_EQ(r ? r->value(3) : 0.0, c.gr3) << c.vo << " " << c.section << " " << c.row;
    }
    // The range that freeRows(5, 1) returns is expected to hold exactly one row, counted as the
    // difference of its two ends.
    EXPECT_EQ(snap.freeRows(5, 1).second - snap.freeRows(5, 1).first, 1);
}
