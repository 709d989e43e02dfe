// The cross-section rules on the organisation's details and on sections 1.3 to 2.2.7
// (rules 1 to 81), and the frame they run in: the gate, the order of the findings, empty
// cells and empty aggregates.

#include "CheckTestData.h"

#include <QFile>

using namespace kv;
using namespace kv::checks;
using kv::test::Found;

namespace {

const QStringList RuleFiles = {QStringLiteral("details.rules"), QStringLiteral("1.3-2.1.rules"),
                               QStringLiteral("2.2.1.1-2.2.2.2.rules"), QStringLiteral("2.2.3-2.2.7.rules")};

// These rules alone, so that the findings of the other cross-section groups stay out.
const RuleBook &rulesTo81()
{
    // Built on the first call only and kept for the whole test run. If a resource cannot be
    // opened, the runtime_error leaves the static uninitialised, so the language retries the
    // lambda on the next call.
    static const RuleBook book = [] {
        RuleBook b;
        // The four files are parsed into one book in the order of RuleFiles. The run therefore
        // sees the details rules first and the rules of sections 2.2.3 to 2.2.7 last, and the
        // expected findings below follow that order.
        for (const QString &name : RuleFiles) {
            // Reads from the Qt resource system. The ":/" prefix means the rule texts are compiled
            // into the binary, not read from disk.
            QFile f(QStringLiteral(":/checks/rules/cross/") + name);
            if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing rule file");
            // Each file is registered under "cross/" plus its name. That is the same key form the
            // rule-count test looks up in the built-in book.
            b.parse(CheckSet::Cross, QString::fromUtf8(f.readAll()), QStringLiteral("cross/") + name);
        }
        return b;
    }();
    return book;
}

// One row of T_DATA for a case. vo is the form of study, section and row place it, and values maps
// a column number to its cell. dic marks a free row; for section 8 row 02 it carries the region
// number that rule 18 compares. form and org decide which rows the sums take, so a row of another
// form (671) or of the branch (501) tests those filters.
struct Cell {
    int vo;
    int section;
    int row;
    std::map<int, db::Value> values;
    // Zero for an ordinary row. A non-zero value such as 77 makes a second, distinct row with the
    // same form of study, section and row.
    long long dic = 0;
    int form = 670;
    long long org = 500;
};

// The organisation's details row: the three status fields and the region.
struct Details {
    // The statuses default to 0 and the region to an empty value. So a case that gives no details
    // gets an organisation with every status 0 and no region.
    db::Value bpoo = 0, rumc = 0, opck = 0, ter;
    // When false, put deletes the organisation's row from T_INSTITUTION. The rules must then read
    // every status as 0 and the region as absent.
    bool present = true;
};

// A table-driven case. what labels the case, rows are inserted as they stand, and expected lists
// the findings in the exact order the run must produce them.
struct Case {
    const char *what;
    std::vector<Cell> rows;
    std::vector<Found> expected;
    Details details = {};
};

// The fixture adds a branch of the organisation to the data that CheckData sets up, so the tests
// can show that the sums take only the checked organisation's own rows.
struct CrossRules1to81 : kv::test::CheckData {
    static constexpr long long Branch = 501;

    void SetUp() override
    {
        CheckData::SetUp();
        // The branch is inserted once per test, with the organisation as its parent. put never
        // deletes it, so it stays present across every case of a test.
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :P, 'Филиал')", {{":ID", Branch}, {":P", Org}});
    }

    // Rewrites the database for one case: the data rows, the old findings and the organisation's
    // details. Every case therefore starts from the same state, whatever the case before it left.
    void put(const std::vector<Cell> &rows, const Details &d = {})
    {
        // Both tables are emptied first. Rows or findings of the previous case would otherwise add
        // to the sums or to the findings read back.
        conn->exec("DELETE FROM T_DATA");
        conn->exec("DELETE FROM T_ERROR");
        if (d.present) {
            // An earlier case with present == false may have deleted the organisation's row. It is
            // put back with itself as parent before its statuses and region are written.
            if (conn->scalar("SELECT count(*) FROM T_INSTITUTION WHERE ID = :ID", {{":ID", Org}}).toInt() == 0)
                conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :ID, 'ОО')", {{":ID", Org}});
            // An empty db::Value here writes SQL NULL. That is how the case "an empty status reads
            // 0" gets its empty statuses.
            conn->exec("UPDATE T_INSTITUTION SET STATUS_BPOO = :B, STATUS_RUMC = :R, STATUS_OPCK = :O, TER = :T WHERE ID = :ID",
                       {{":B", d.bpoo}, {":R", d.rumc}, {":O", d.opck}, {":T", d.ter}, {":ID", Org}});
        } else {
            conn->exec("DELETE FROM T_INSTITUTION WHERE ID = :ID", {{":ID", Org}});
        }
        // The rows go in in the order the case lists them. The test "rule 19 reads the first row
        // of section and row" depends on this when a section and row appear twice.
        for (const Cell &c : rows) test::insertDataRow(*conn, c.org, c.form, c.vo, c.section, c.row, c.dic, c.values);
    }

    // One run of the cross-section set for an organisation, as the control run makes it.
    std::vector<Found> run(long long org = Org, std::optional<long long> parentId = Org, int selector = 0)
    {
        // Runs the cross-section set over the book of rules 1 to 81 only. The defaults check the
        // organisation itself with itself as parent and selector 0, the only selector that runs
        // the set.
        return runAcross(rulesTo81(), org, parentId, selector);
    }

    // put then run, so a case's findings depend only on its own rows and details.
    std::vector<Found> check(const Case &c)
    {
        put(c.rows, c.details);
        return run();
    }
};

// A Details with the three statuses given, no region, and the row present.
Details status(db::Value bpoo, db::Value rumc, db::Value opck) { return {bpoo, rumc, opck, db::Value(), true}; }
// A Details with every status 0 and only the region set, for the rule 18 cases.
Details region(db::Value ter) { return {0, 0, 0, ter, true}; }

// Texts of the details rules.
const QString N1 = QStringLiteral("Раздел \"Реквизиты\" гр.10 = 0 тогда и только тогда, когда Раздел 3.6 не заполнен");
// These texts must equal the rule texts of the rule files character for character, including the
// double spaces some of them carry, because the findings are compared as whole strings.
const QString N2 = QStringLiteral("Раздел \"Реквизиты\" гр.10 = 0 тогда и только тогда, когда Раздел 5.1 строка 01 графа 13 = 0.0");
const QString N3 = QStringLiteral("Раздел \"Реквизиты\" гр.10 = 0 тогда и только тогда, когда Раздел 5.2.1 строка 01 графа 03 = 0.0");
const QString N4 = QStringLiteral("Раздел \"Реквизиты\" гр.10 = 0 тогда и только тогда, когда Раздел 9 не заполнен");
const QString N5 = QStringLiteral("Раздел \"Реквизиты\" гр.11 = 0 тогда и только тогда, когда Раздел 3.7 не заполнен");
// The two spaces after "гр.11" belong to the rule text and also appear in the expected message of
// rule 6.
const QString N6 = QStringLiteral("Раздел \"Реквизиты\" гр.11  = 0 тогда и только тогда, когда Раздел 5.1 строка 01 графа 14 = 0.0");
const QString N7 = QStringLiteral("Раздел \"Реквизиты\" гр.11 = 0 тогда и только тогда, когда Раздел 5.2.2 строка 01 графа 03 = 0.0");
const QString N8 = QStringLiteral("Раздел \"Реквизиты\" гр.11 = 0 тогда и только тогда, когда Раздел 10.1 не заполнен");
const QString N9 = QStringLiteral("Раздел \"Реквизиты\" гр.11 = 0 тогда и только тогда, когда Раздел 10.2 не заполнен");
// Rules 10, 11 and 14 carry the same double space after "гр.12"; rules 12, 13 and 15 to 17 do not.
const QString N10 = QStringLiteral("Раздел \"Реквизиты\" гр.12  = 0 тогда и только тогда, когда Раздел 2.1 строка 13 = 0");
const QString N11 = QStringLiteral("Раздел \"Реквизиты\" гр.12  = 0 тогда и только тогда, когда Раздел 3.1.1 строка 38 = 0");
const QString N12 = QStringLiteral("Раздел \"Реквизиты\" гр.12 = 0 тогда и только тогда, когда Раздел 3.1.2 строка 20 = 0");
const QString N13 = QStringLiteral("Раздел \"Реквизиты\" гр.12 = 0 тогда и только тогда, когда Раздел 4.1 строка 01 графа 10 = 0.0");
const QString N14 = QStringLiteral("Раздел \"Реквизиты\" гр.12  = 0 тогда и только тогда, когда Раздел 5.1 строка 01 графа 15 = 0.0");
const QString N15 = QStringLiteral("Раздел \"Реквизиты\" гр.12 = 0 тогда и только тогда, когда Раздел 5.2.3 не заполнен");
const QString N16 = QStringLiteral("Раздел \"Реквизиты\" гр.12 = 0 тогда и только тогда, когда Раздел 7.1 строка 03 не заполнена");
const QString N17 = QStringLiteral("Раздел \"Реквизиты\" гр.12 = 0 тогда и только тогда, когда Раздел 7.3 строки (03..25) не заполнены");
// Rule 18 has one rule text (N18) and one message (E18) for every finding. Only the form of study,
// section and row set the findings apart.
const QString N18 = QStringLiteral("Строка 02 - не может быть указан субъект, что и субъект расположения ОО");
const QString E18 = QStringLiteral("Строка 02 - указан тот же субъект, что и субъект расположения ОО");

// Texts of the section rules used more than once.
QString n19(const QString &nn)
{
    // QString::arg replaces every occurrence of %1, so the row number nn appears in both halves of
    // the text. For nn = "05" this gives "... строка 05 = 0 ... строка 05 = 0".
    return QStringLiteral("Раздел 1.3 графа 5 строка %1 = 0 тогда и только тогда, когда Раздел 2.1 графа 3 строка %1 = 0").arg(nn);
}
QString e19(const QString &nn, const QString &a, const QString &b)
{
    // The three-argument arg fills %1, %2 and %3 in one pass, so a value that itself contains "%"
    // is not substituted again.
    return QStringLiteral("Раздел 1.3 графа 5 строка %1 = %2; Раздел 2.1 графа 3 строка %1 = %3").arg(nn, a, b);
}
const QString N25 = QStringLiteral("Раздел 2.1 графа 10 строка 03 = Раздел 2.2.2 графа 11 строка 07 (очная) + Раздел 2.2.5 графа 11 строка 07 (очная)");
const QString N26 = QStringLiteral("Раздел 2.1 графа 11 строка 03 = Раздел 2.2.2 графа 11 строка 07 (вечерняя) + Раздел 2.2.5 графа 11 строка 07 (вечерняя)");
const QString N28 = QStringLiteral("Раздел 2.1 графа 10 строка 04 = Раздел 2.2.2 графа 11 строка 04 (очная) + Раздел 2.2.5 графа 11 строка 04 (очная)");
const QString N31 = QStringLiteral("Если Раздел 2.1 (графа 13 - графа 14) строка 03 = 0, то Раздел 2.2.2 (графа 11 - графа 15) строка 07 + Раздел 2.2.5 графа 11 строка 07 = 0");
QString e31(const char *a, const char *b)
{
    // The values come as plain C strings such as "-3", because the messages print the rounded
    // values as whole numbers.
    return QStringLiteral("Раздел 2.1 (графа 13 - графа 14) строка 03 = %1; Раздел 2.2.2 графа 15 строка 07 = %2").arg(QLatin1String(a), QLatin1String(b));
}
// The chained arg calls fill %1 with the row of section 2.1 and then %2 with the column of section
// 2.2.2.1. For example, n37(19, 21) names row 19 and column 21.
QString n37(int r, int k) { return QStringLiteral("Если Раздел 2.1 строка %1 = 0, то Раздел 2.2.2.1 графа %2 строка 08 = 0").arg(r).arg(k); }
QString e37(int r, int k, const char *b)
{
    return QStringLiteral("Раздел 2.1 строка %1 = 0; Раздел 2.2.2.1 графа %2 строка 08 = %3").arg(r).arg(k).arg(QLatin1String(b));
}
const QString N47 = QStringLiteral("Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.10 <= Раздел 2.2.7 (стр.03+..+стр.07) (гр.3-гр.4-гр.5)");
const QString N53 = QStringLiteral("Раздел 2.2.2.2 графа 4 строка 01 = 0 тогда и только тогда, когда Раздел 2.2.2 Графа 11 строка 04 = 0");
const QString N54 = QStringLiteral("Если Раздел 2.2.2.2 графа 4 строка 02 > 0, то Раздел 2.2.2 Графа 11 строка 07 > 0");
QString e54(const char *a, const char *b)
{
    return QStringLiteral("Раздел 2.2.2.2 графа 4 строка 02 = %1 ; Раздел 2.2.2 графа 11 строка 07 = %2").arg(QLatin1String(a), QLatin1String(b));
}
const QString N55 = QStringLiteral("Если Раздел 2.2.2.2 графа 5 строка 01 > 0, то Раздел 2.2.2 (гр.12+гр.13+гр.14) строка 04 > 0");
// The row is written after a fixed "0", so these helpers give the two-digit row only for rows 1 to
// 9; n61(4) gives "строка 04".
QString n61(int r) { return QStringLiteral("Раздел 2.2.3 Графа 23 строка 0%1 <= Раздел 2.2.2 Графа 11 строка 0%1").arg(r); }
QString n63(int r) { return QStringLiteral("Раздел 2.2.3 (графа 23 - графа 24) строка 0%1 <= Раздел 2.2.2 (графа 11 - графа 16)  строка 0%1").arg(r); }
QString n65(int r) { return QStringLiteral("Раздел 2.2.3 (графа 23 - графа 25) строка 0%1 <= Раздел 2.2.2 (графа 11 - графа 26)  строка 0%1").arg(r); }
QString n67(int r) { return QStringLiteral("Раздел 2.2.3.1 Графа 4 строка 0%1 <= Раздел 2.2.3 Графа 4 строка 0%1").arg(r); }
QString n69(int r) { return QStringLiteral("Раздел 2.2.3.1 (графа 4 - графа 11) строка 0%1 <= Раздел 2.2.3  (графа 4 - графа 13) строка 0%1").arg(r); }
const QString N73 = QStringLiteral("Раздел 2.2.7 Графа 3 строка 01 = Раздел 2.2.8 Графа 4 строка 01");
const QString N81 = QStringLiteral("Раздел 2.2.7 Графа 11 строка 01 = Раздел 2.2.8 Графа 14 строка 04");

// A default-constructed db::Value, written to a cell or a status as an empty (NULL) value in the
// cases below.
const db::Value Null;

}  // namespace

TEST(CrossRuleFiles, RuleCountsOfTheDetailsAndOfSections1_3To2_2_7)
{
    // Uses the built-in book, not rulesTo81(). The counts are checked on the rules the application
    // itself loads.
    const RuleBook &book = RuleBook::builtIn();
    for (const QString &name : RuleFiles) EXPECT_TRUE(book.files().contains(QStringLiteral("cross/") + name)) << name.toStdString();
    // Groups 1-2: the details (18 rules); 3-4: sections 1.3 and 2.1 (21); 5-8: sections
    // 2.2.1.1 to 2.2.2.2 (21); 9-12: sections 2.2.3 to 2.2.7 (21).
    const std::vector<std::pair<std::vector<int>, int>> parts = {{{1, 2}, 18}, {{3, 4}, 21}, {{5, 6, 7, 8}, 21}, {{9, 10, 11, 12}, 21}};
    // Rules per group, 1 to 12. The pairs add up to the totals above (17+1 = 18, 6+15 = 21,
    // 2+6+5+8 = 21, 5+1+6+9 = 21), which make 81 in all.
    const std::map<int, int> perGroup = {{1, 17}, {2, 1}, {3, 6}, {4, 15}, {5, 2}, {6, 6}, {7, 5}, {8, 8}, {9, 5}, {10, 1}, {11, 6}, {12, 9}};
    // The total of each file's groups is compared through ruleCount, which counts by check set and
    // group id.
    for (const auto &[groups, count] : parts) {
        int sum = 0;
        for (int g : groups) sum += book.ruleCount(CheckSet::Cross, g);
        EXPECT_EQ(sum, count) << "groups from " << groups.front();
    }
    std::vector<int> numbers;
    for (const Block &g : book.groups()) {
        // Stops at the first group after 12. This relies on groups() yielding the groups in
        // ascending id, so that the later cross-section groups are never read.
        if (g.id > 12) break;
        // at() throws for a group id missing from perGroup, so an unexpected group below 13 fails
        // the test rather than passing unnoticed.
        EXPECT_EQ(int(g.ruleNumbers.size()), perGroup.at(g.id)) << "group " << g.id;
        // The rule numbers of the groups are appended in group order, so the comparison below also
        // checks their order.
        numbers.insert(numbers.end(), g.ruleNumbers.begin(), g.ruleNumbers.end());
    }
    // 1, 2, ..., 81: the rules must be numbered without gaps or repeats across groups 1 to 12.
    std::vector<int> expected(81);
    for (int i = 0; i < 81; ++i) expected[size_t(i)] = i + 1;
    EXPECT_EQ(numbers, expected);
}

TEST_F(CrossRules1to81, OrganisationDetails)
{
    // The messages name the status column and its value, and say whether the section is filled.
    // Decimal sums print with a comma, as "0,0" and "12,0".
    const QString filled36 = QStringLiteral("Раздел \"Реквизиты\" гр.10 = 0; Раздел 3.6 заполнен частично или полностью");
    // Each expected Found starts with the form of study, section and row. Rule 18 findings carry
    // the free row's own; the other details rules give 0, 0, 0. The rule text and the message
    // follow.
    const Case cases[] = {
        {"no status and empty sections", {}, {}},
        {"no status and section 3.6 filled", {{0, 36, 1, {{3, 5}}}}, {{0, 0, 0, N1, filled36}}},
        {"status 10 with its sections empty",
         {},
         {{0, 0, 0, N1, "Раздел \"Реквизиты\" гр.10 = 1; Раздел 3.6 не заполнен"},
          {0, 0, 0, N2, "Раздел \"Реквизиты\" гр.10 = 1; Раздел 5.1 строка 01 графа 13 = 0,0"},
          {0, 0, 0, N3, "Раздел \"Реквизиты\" гр.10 = 1; Раздел 5.2.1 строка 01 графа 03 = 0,0"},
          {0, 0, 0, N4, "Раздел \"Реквизиты\" гр.10 = 1; Раздел 9 не заполнен"}},
         status(1, 0, 0)},
        {"a negative status 11 with its sections empty",
         {},
         {{0, 0, 0, N5, "Раздел \"Реквизиты\" гр.11 = -1; Раздел 3.7 не заполнен"},
          {0, 0, 0, N6, "Раздел \"Реквизиты\" гр.11  = -1; Раздел 5.1 строка 01 графа 14 = 0,0"},
          {0, 0, 0, N7, "Раздел \"Реквизиты\" гр.11 = -1; Раздел 5.2.2 строка 01 графа 03 = 0,0"},
          {0, 0, 0, N8, "Раздел \"Реквизиты\" гр.11 = -1; Раздел 10.1 не заполнен"},
          {0, 0, 0, N9, "Раздел \"Реквизиты\" гр.11 = -1; Раздел 10.2 не заполнен"}},
         status(0, -1, 0)},
        {"status 12 with its sections empty",
         {},
         {{0, 0, 0, N10, "Раздел \"Реквизиты\" гр.12  = 2; Раздел 2.1 строка 13 = 0"},
          {0, 0, 0, N11, "Раздел \"Реквизиты\" гр.12  = 2; Раздел 3.1.1 строка 38 = 0"},
          {0, 0, 0, N12, "Раздел \"Реквизиты\" гр.12 = 2; Раздел 3.1.2 строка 20 = 0"},
          {0, 0, 0, N13, "Раздел \"Реквизиты\" гр.12 = 2; Раздел 4.1 строка 01 графа 10 = 0,0"},
          {0, 0, 0, N14, "Раздел \"Реквизиты\" гр.12  = 2; Раздел 5.1 строка 01 графа 15 = 0,0"},
          {0, 0, 0, N15, "Раздел \"Реквизиты\" гр.12 = 2; Раздел 5.2.3 не заполнен"},
          {0, 0, 0, N16, "Раздел \"Реквизиты\" гр.12 = 2; Раздел 7.1 строка 03 не заполнена"},
          {0, 0, 0, N17, "Раздел \"Реквизиты\" гр.12 = 2; Раздел 7.3 строки (03..25) не заполнены"}},
         status(0, 0, 2)},
        {"status 12 with its sections filled, section 7.1 row 03 at 0.04 only",
         {{0, 5, 13, {{3, 1}}}, {0, 29, 38, {{3, 1}}}, {0, 30, 20, {{3, 1}}}, {0, 38, 1, {{10, 1}}}, {0, 45, 1, {{15, 1}}},
          {0, 49, 1, {{3, 1}}}, {0, 55, 9, {{3, 1}}}, {0, 53, 3, {{3, 0.04}}}},
         {{0, 0, 0, N16, "Раздел \"Реквизиты\" гр.12 = 2; Раздел 7.1 строка 03 заполнена частично или полностью"}},
         status(0, 0, 2)},
        {"rule 16: an empty cell in row 03 empties the row's sum",
         {{0, 53, 3, {{3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, Null}}}},
         {}},
        {"rule 16: the same row without it",
         {{0, 53, 3, {{3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 0}}}},
         {{0, 0, 0, N16, "Раздел \"Реквизиты\" гр.12 = 0; Раздел 7.1 строка 03 заполнена частично или полностью"}}},
        {"rule 17 sums rows 09 to 25: row 03 does not count", {{0, 55, 3, {{3, 5}}}, {0, 55, 26, {{3, 5}}}}, {}},
        {"rule 17: row 25",
         {{0, 55, 25, {{18, 1}}}},
         {{0, 0, 0, N17, "Раздел \"Реквизиты\" гр.12 = 0; Раздел 7.3 строки (03..25) заполнены частично или полностью"}}},
        {"rule 2: no status and a sum of 12",
         {{0, 45, 1, {{13, 12}}}},
         {{0, 0, 0, N2, "Раздел \"Реквизиты\" гр.10 = 0; Раздел 5.1 строка 01 графа 13 = 12,0"}}},
        {"rule 2: status 1 and a sum of 12",
         {{0, 45, 1, {{13, 12}}}, {0, 36, 1, {{3, 1}}}, {0, 47, 1, {{3, 1}}}, {0, 57, 14, {{3, 1}}}},
         {},
         status(1, 0, 0)},
        {"the sums take every form, form of study and free row", {{3, 36, 1, {{3, 2}}, 7, 671}}, {{0, 0, 0, N1, filled36}}},
        {"the sums take the organisation's own rows only", {{0, 36, 1, {{3, 2}}, 0, 670, Branch}}, {}},
        {"an empty status reads 0", {{0, 36, 1, {{3, 1}}}, {0, 45, 1, {{13, 1}}}, {0, 47, 1, {{3, 1}}}, {0, 57, 1, {{3, 1}}}},
         {{0, 0, 0, N1, filled36},
          {0, 0, 0, N2, "Раздел \"Реквизиты\" гр.10 = 0; Раздел 5.1 строка 01 графа 13 = 1,0"},
          {0, 0, 0, N3, "Раздел \"Реквизиты\" гр.10 = 0; Раздел 5.2.1 строка 01 графа 03 = 1,0"},
          {0, 0, 0, N4, "Раздел \"Реквизиты\" гр.10 = 0; Раздел 9 заполнен частично или полностью"}},
         status(Null, Null, Null)},
        {"no details row: every status 0 and no region",
         {{0, 36, 1, {{3, 1}}}, {1, 8, 2, {}, 77}, {1, 8, 2, {}}},
         {{0, 0, 0, N1, filled36}},
         Details{0, 0, 0, Null, false}},
        // Rule 18
        {"the region among the free rows of forms 1 and 5",
         {{1, 8, 2, {}, 77}, {5, 8, 2, {}, 77}, {3, 8, 2, {}, 78}, {3, 8, 1, {}, 77}},
         {{1, 8, 2, N18, E18}, {5, 8, 2, N18, E18}},
         region("77")},
        {"the region twice in form of study 3 (in two forms)", {{3, 8, 2, {}, 77}, {3, 8, 2, {}, 77, 671}}, {{3, 8, 2, N18, E18}}, region("77")},
        {"the region \"05\" matches 5", {{1, 8, 2, {}, 5}}, {{1, 8, 2, N18, E18}}, region("05")},
        {"a region that is no number matches nothing", {{1, 8, 2, {}}, {1, 8, 2, {}, 5}}, {}, region("abc")},
        {"an empty region matches nothing", {{1, 8, 2, {}}}, {}, region(Null)},
        {"the region 0 matches the fixed row 02 itself", {{1, 8, 2, {}}}, {{1, 8, 2, N18, E18}}, region("0")},
    };
    // Each case is rebuilt in the database by check, and its findings are compared with the case's
    // expected list.
    test::expectCases(cases, [this](const Case &c) { return check(c); });
}

TEST_F(CrossRules1to81, Sections1_3And2_1)
{
    // Section 3 rows 03 to 10, each with column 5 equal to its own row number. With section 2.1
    // absent, each row gives one rule 19 finding.
    std::vector<Cell> rows3to10;
    std::vector<Found> findings3to10;
    for (int r = 3; r <= 10; ++r) {
        rows3to10.push_back({0, 3, r, {{5, r}}});
        // Pads to two digits to match the rule texts: 3 becomes "03" while 10 stays "10".
        const QString nn = QString::number(r).rightJustified(2, QLatin1Char('0'));
        findings3to10.push_back({0, 0, 0, n19(nn), e19(nn, QString::number(r), "0")});
    }
    const Case cases[] = {
        {"rule 19: 0.04 against 0", {{0, 3, 5, {{5, 0.04}}}}, {}},
        {"rule 19: 0.06 against 0", {{0, 3, 5, {{5, 0.06}}}}, {{0, 0, 0, n19("05"), e19("05", "0", "0")}}},
        {"rule 19: 0.05 rounds to a tenth and shows as 0", {{0, 3, 5, {{5, 0.05}}}}, {{0, 0, 0, n19("05"), e19("05", "0", "0")}}},
        {"rule 19: rows 03 to 10 filled and section 2.1 absent", rows3to10, findings3to10},
        {"rule 19 reads the first row of section and row", {{3, 3, 5, {{5, 0}}}, {1, 3, 5, {{5, 2}}}}, {{0, 0, 0, n19("05"), e19("05", "2", "0")}}},
        {"rules 20 to 24 are one-way: 3 against 0", {{0, 3, 11, {{5, 3}}}}, {}},
        {"rule 20: 0 against 2",
         {{0, 25, 10, {{3, 2}}}},
         {{0, 0, 0, "Если Раздел 1.3 графа 5 строка 11 = 0, то Раздел 2.3 графа 3 строка 10 = 0",
           "Раздел 1.3 графа 5 строка 11 = 0; Раздел 2.3 графа 3 строка 10 = 2"}}},
        {"rule 24",
         {{0, 25, 5, {{3, 1}}}},
         {{0, 0, 0, "Если Раздел 1.3 графа 5 строка 17 = 0, то если Раздел 2.3 графа 3 строка 05 = 0",
           "Раздел 1.3 графа 5 строка 17 = 0; Раздел 2.3 графа 3 строка 05 = 1"}}},
        {"rule 25: 10 against 6 and no section 2.2.5 row",
         {{0, 5, 3, {{10, 10}}}, {1, 9, 7, {{11, 6}}}},
         {{1, 0, 0, N25, "10 = 6 + 0"}, {0, 0, 0, N31, e31("0", "6")}}},
        {"rule 25 rounds each operand: 1.0 against 0.44 + 0.54",
         {{0, 5, 3, {{10, 1.0}}}, {1, 9, 7, {{11, 0.44}}}, {1, 15, 7, {{11, 0.54}}}},
         {{1, 0, 0, N25, "1 = 0 + 1"}, {0, 0, 0, N31, e31("0", "1")}}},
        {"rule 25: separately rounded tenths add up exactly, 0.7 against 0.1 + 0.6",
         {{0, 5, 3, {{10, 0.7}, {13, 1}}}, {1, 9, 7, {{11, 0.1}}}, {1, 15, 7, {{11, 0.6}}}},
         {}},
        {"rules 25 to 30 take one form of study each",
         {{0, 5, 4, {{10, 5}, {11, 5}}}, {3, 9, 4, {{11, 5}}}},
         {{1, 0, 0, N28, "5 = 0 + 0"},
          {0, 0, 0, "Если Раздел 2.1 (графа 13 - графа 14) строка 04 = 0, то Раздел 2.2.2 (графа 11 - графа 15) строка 04 + Раздел 2.2.5 графа 11 строка 04 = 0",
           "Раздел 2.1 (графа 13- графа 14) строка 04 = 0; Раздел 2.2.2 графа 15 строка 04 = 5"},
          {3, 0, 0, N53, "Раздел 2.2.2.2 графа 4 строка 01 = 0 ; Раздел 2.2.2 графа 11 строка 04 = 5"}}},
        {"rules 31 and 33 sum over the forms of study",
         {{1, 9, 7, {{15, 2}}}, {3, 9, 7, {{15, 1}}}},
         {{0, 0, 0, N31, e31("0", "-3")},
          {0, 0, 0, "Если Раздел 2.1 графа 14 строка 03 = 0, то Раздел 2.2.2 графа 15 строка 07 = 0",
           "Раздел 2.1 графа 14 строка 03 = 0; Раздел 2.2.2 графа 15 строка 07 = 3"}}},
        {"rule 31: columns 11 and 15 equal in every form, no section 2.2.5 row",
         {{0, 5, 3, {{10, 4}, {11, 2}, {13, 5}, {14, 5}}}, {1, 9, 7, {{11, 4}, {15, 4}}}, {3, 9, 7, {{11, 2}, {15, 2}}}},
         {}},
        {"rule 31: the same with section 2.2.5 row 07 at 2",
         {{0, 5, 3, {{10, 4}, {11, 2}, {13, 5}, {14, 5}}}, {1, 9, 7, {{11, 4}, {15, 4}}}, {3, 9, 7, {{11, 2}, {15, 2}}}, {1, 15, 7, {{11, 2}}}},
         {{1, 0, 0, N25, "4 = 4 + 2"}, {0, 0, 0, N31, e31("0", "2")}}},
        {"rule 37: row 19 against column 21", {{1, 10, 8, {{21, 5}}}}, {{0, 0, 0, n37(19, 21), e37(19, 21, "5")}}},
        {"rule 37 in the order of rows 17 to 23",
         {{3, 10, 8, {{25, 1}, {19, 1}}}},
         {{0, 0, 0, n37(17, 19), e37(17, 19, "1")}, {0, 0, 0, n37(23, 25), e37(23, 25, "1")}}},
        {"rule 38: equal values pass", {{0, 5, 27, {{3, 5}}}, {0, 5, 12, {{3, 1}}}, {1, 9, 8, {{25, 5}}}}, {}},
        {"rule 38: one tenth above fails",
         {{0, 5, 27, {{3, 5.1}}}, {0, 5, 12, {{3, 1}}}, {1, 9, 8, {{25, 5}}}},
         {{0, 0, 0, "Раздел 2.1 строка 27 <= Раздел 2.2.2 строка 08 графа 25", "Раздел 2.1 строка 27 = 5; Раздел 2.2.2 строка 08 графа 25 = 5"}}},
        {"rule 39: one tenth above fails",
         {{0, 5, 28, {{3, 2.1}}}, {0, 5, 17, {{3, 1}}}, {1, 10, 8, {{19, 2}}}},
         {{0, 0, 0, "Раздел 2.1 строка 28 <= Раздел 2.2.2.1 строка 08 графа 19", "Раздел 2.1 строка 28 = 2; Раздел 2.2.2.1 строка 08 графа 19 = 2"}}},
    };
    // Each case is rebuilt in the database by check, and its findings are compared with the case's
    // expected list.
    test::expectCases(cases, [this](const Case &c) { return check(c); });
}

TEST_F(CrossRules1to81, Sections2_2_1_1To2_2_2_2)
{
    // The text of rule 42, used by the case at form of study 3.
    const QString n42 = QStringLiteral("Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.3 <= Раздел 2.2.8 строка 02 графа 4");
    // Row 04 of sections 2.1 and 2.2.2 agreeing, so that only rule 53 speaks.
    const std::vector<Cell> row4 = {{0, 5, 4, {{10, 3}, {13, 2}, {14, 1}}}, {1, 9, 4, {{11, 3}}}};
    // Takes the first list by value and appends the second, so row4 itself stays unchanged for the
    // cases that use it alone.
    auto with = [](std::vector<Cell> a, const std::vector<Cell> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Rule 54: section 2.2.2.2 row 02 column 4 against section 2.2.2 row 07 column 11 (section
    // 2.1 row 03 agreeing with the latter).
    auto rule54 = [](double a, double b) {
        // Section 2.1 row 03 takes column 10 = b and columns 13 and 14 = 2 and 1, so only rule 54
        // can speak. With b = 5, rule 25 reads 5 = 5 + 0 and holds. Rule 31's condition (2 - 1 =
        // 1, not 0) does not apply.
        return std::vector<Cell>{{1, 11, 2, {{4, a}}}, {1, 9, 7, {{11, b}}}, {0, 5, 3, {{10, b}, {13, 2}, {14, 1}}}};
    };
    const Case cases[] = {
        {"rule 41 at form 1",
         {{1, 7, 3, {{6, 12}}}, {1, 6, 3, {{6, 20}, {7, 11}}}},
         {{1, 0, 0, "Раздел 2.2.1.1 Графа 6 строка 03 <= Раздел 2.2.1 Графа 7 строка 03", "12 <= 11"}}},
        {"rule 40 at form 5 comes before rule 41 at form 1",
         {{5, 7, 1, {{4, 1}}}, {1, 7, 2, {{10, 2}}}, {1, 6, 2, {{11, 1}}}},
         {{5, 0, 0, "Раздел 2.2.1.1 Графа 4 строка 01 <= Раздел 2.2.1 Графа 4 строка 01", "1 <= 0"},
          {1, 0, 0, "Раздел 2.2.1.1 Графа 10 строка 02 <= Раздел 2.2.1 Графа 11 строка 02", "2 <= 1"}}},
        {"rule 42 at form 3: other forms of study and free rows add nothing",
         {{3, 8, 1, {{3, 4}}}, {3, 8, 2, {{3, 6}}}, {3, 8, 3, {{3, 5}}}, {3, 19, 2, {{4, 14}}}, {1, 8, 1, {{3, 100}}},
          {1, 19, 2, {{4, 100}}}, {3, 8, 2, {{3, 50}}, 9}},
         {{3, 0, 0, n42, "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.3 = 15; Раздел 2.2.8 строка 02 графа 4 = 14"}}},
        {"rules 43 to 46 read columns 6 to 9",
         {{1, 8, 1, {{6, 1}, {7, 2}, {8, 3}, {9, 4}}}},
         {{1, 0, 0, "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.6 <= Раздел 2.2.8 строка 02 графа 5",
           "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.6 = 1; Раздел 2.2.8 строка 02 графа 5 = 0"},
          {1, 0, 0, "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.7 <= Раздел 2.2.8 строка 02 графа 6",
           "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.7 = 2; Раздел 2.2.8 строка 02 графа 6 = 0"},
          {1, 0, 0, "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.8 <= Раздел 2.2.8 строка 02 графа 7",
           "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.8 = 3; Раздел 2.2.8 строка 02 графа 7 = 0"},
          {1, 0, 0, "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.9 <= Раздел 2.2.8 строка 02 графа 8",
           "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.9 = 4; Раздел 2.2.8 строка 02 графа 8 = 0"}}},
        {"rule 47 with no section 2.2.7 rows",
         {{1, 8, 1, {{10, 2}}}},
         {{1, 0, 0, N47, "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.10 = 2; Раздел 2.2.7 (стр.03+..+стр.07) (гр.3-гр.4-гр.5) = 0"}}},
        {"rule 47 sums rows 02 to 07 of section 2.2.7", {{1, 8, 1, {{10, 2}}}, {1, 17, 2, {{3, 3}, {4, 1}}}, {1, 17, 8, {{4, 9}}}}, {}},
        {"rule 47: a column of section 2.2.7 without any value empties the right side",
         {{1, 8, 1, {{10, 2}}}, {1, 17, 3, {{3, 5}, {5, Null}}}},
         {{1, 0, 0, N47, "Раздел 2.2.1.2 (стр.01+стр.02+стр.03) гр.10 = 2; Раздел 2.2.7 (стр.03+..+стр.07) (гр.3-гр.4-гр.5) = 0"}}},
        {"rules 48 to 50: 10.04 and 0.06 against 9.9 and 0",
         {{1, 10, 1, {{4, 10.04}, {15, 0.06}}}, {1, 9, 1, {{11, 9.9}, {18, 0}}}},
         {{1, 0, 0, "Раздел 2.2.2.1 Графа 4 строка 01 <= Раздел 2.2.2 Графа 11 строка 01", "10 <= 10"},
          {1, 0, 0, "Раздел 2.2.2.1 Графа 15 строка 01 <= Раздел 2.2.2 Графа 18 строка 01", "0 <= 0"},
          {1, 0, 0, "Раздел 2.2.2.1 графа (гр.4 - гр.15) строка 01 <= Раздел 2.2.2 графа (гр.11 - гр.18) строка 01", "10 <= 10"}}},
        {"rules 51 and 52 sum rows 03 to 06 of section 2.2.10",
         {{1, 10, 4, {{16, 3}}}, {1, 10, 7, {{16, 1}}}, {1, 21, 2, {{5, 10}}}, {1, 21, 7, {{5, 10}}}, {1, 21, 3, {{5, 1}}}, {1, 21, 6, {{6, 1}}}},
         {{1, 0, 0, "Раздел 2.2.2.1 стр.04 гр.16 <= Раздел 2.2.10 (стр.03+...+стр.06) графа 5",
           "Раздел 2.2.2.1 стр.04 гр.16 = 3; Раздел 2.2.10 (стр.03+...+стр.06) графа 5 = 1"}}},
        {"rule 53: 0.04 against 0", {{1, 11, 1, {{4, 0.04}}}}, {}},
        {"rule 53: 0.04 against 3",
         with(row4, {{1, 11, 1, {{4, 0.04}}}}),
         {{1, 0, 0, N53, "Раздел 2.2.2.2 графа 4 строка 01 = 0 ; Раздел 2.2.2 графа 11 строка 04 = 3"}}},
        {"rule 53: no row 01 against 3", row4, {{1, 0, 0, N53, "Раздел 2.2.2.2 графа 4 строка 01 = 0 ; Раздел 2.2.2 графа 11 строка 04 = 3"}}},
        {"rule 54: 0 against 5", rule54(0, 5), {}},
        {"rule 54: 5 against 0", rule54(5, 0), {{1, 0, 0, N54, e54("5", "0")}}},
        {"rule 54: 5 against 0.04", rule54(5, 0.04), {{1, 0, 0, N54, e54("5", "0")}}},
        {"rule 54: -2 against 0", rule54(-2, 0), {{1, 0, 0, N54, e54("-2", "0")}}},
        {"rule 54: 5 against -0.04, shown without a sign", rule54(5, -0.04), {{1, 0, 0, N54, e54("5", "0")}}},
        {"rule 55 adds the three columns before rounding", {{1, 11, 1, {{5, 1}}}, {1, 9, 4, {{12, 0.03}, {13, 0.03}, {14, 0.03}}}}, {}},
        {"rule 55: three columns that add up to less than a half tenth",
         {{1, 11, 1, {{5, 1}}}, {1, 9, 4, {{12, 0.01}, {13, 0.01}, {14, 0.01}}}},
         {{1, 0, 0, N55, "Раздел 2.2.2.2 графа 5 строка 01 = 1 ; Раздел 2.2.2 (гр.12+гр.13+гр.14) строка 04 = 0"}}},
        {"rule 60 at form 1 comes before rule 59 at form 3",
         {{1, 11, 2, {{7, 1}}}, {3, 10, 4, {{17, 2}}}},
         {{1, 0, 0, "Раздел 2.2.2.2 графа 7 строка 02 = 0 тогда и только тогда, когда Раздел 2.2.2.1 Графа 17 строка 07 = 0",
           "Раздел 2.2.2.2 графа 7 строка 02 = 1 ; Раздел 2.2.2.1 графа 17 строка 07 = 0"},
          {3, 0, 0, "Раздел 2.2.2.2 графа 7 строка 01 = 0 тогда и только тогда, когда Раздел 2.2.2.1 Графа 17 строка 04 = 0",
           "Раздел 2.2.2.2 графа 7 строка 01 = 0 ; Раздел 2.2.2.1 графа 17 строка 04 = 2"}}},
        {"rows of form of study 7 take no part",
         {{7, 8, 1, {{3, 5}}}, {7, 11, 1, {{4, 1}}}, {7, 7, 1, {{4, 1}}}, {7, 10, 1, {{4, 1}}}},
         {}},
    };
    // Each case is rebuilt in the database by check, and its findings are compared with the case's
    // expected list.
    test::expectCases(cases, [this](const Case &c) { return check(c); });
}

TEST_F(CrossRules1to81, Sections2_2_3To2_2_7)
{
    // The passes run by form of study: a finding at form 1 comes before one at form 3, and one at
    // form 3 before one at form 5. Within a pass, the findings come in rule order.
    const Case cases[] = {
        {"rules 61, 63 and 65 at form 1, row 04", {{1, 12, 4, {{23, 5}}}}, {{1, 0, 0, n61(4), "5 <= 0"}, {1, 0, 0, n63(4), "5 <= 0"}, {1, 0, 0, n65(4), "5 <= 0"}}},
        {"rules 61 to 65 round the differences as a whole",
         {{1, 12, 1, {{23, 10.04}, {24, 0.06}}}, {1, 9, 1, {{11, 9.9}, {16, 0}}}},
         {{1, 0, 0, n61(1), "10 <= 10"},
          {1, 0, 0, "Раздел 2.2.3 Графа 24 строка 01 <= Раздел 2.2.2 Графа 16 строка 01", "0 <= 0"},
          {1, 0, 0, n63(1), "10 <= 10"},
          {1, 0, 0, n65(1), "10 <= 10"}}},
        {"rule 66 reads section 2.2.9 at form of study 0 in every pass",
         {{0, 20, 2, {{5, 3}}}, {1, 20, 3, {{3, 9}}}, {1, 9, 2, {{11, 3}}}, {3, 9, 2, {{11, 2}}}},
         {{3, 0, 0, "Раздел 2.2.9 Графа 5 строка 02 <= Раздел 2.2.2 Графа 11 строка 02", "3 <= 2"},
          {5, 0, 0, "Раздел 2.2.9 Графа 5 строка 02 <= Раздел 2.2.2 Графа 11 строка 02", "3 <= 0"}}},
        {"rules 67 to 71 run row by row",
         {{1, 13, 1, {{4, 2}}}, {1, 13, 2, {{11, 1}}}},
         {{1, 0, 0, n67(1), "2 <= 0"},
          {1, 0, 0, n69(1), "2 <= 0"},
          {1, 0, 0, "Раздел 2.2.3.1 Графа 11 строка 02 <= Раздел 2.2.3 Графа 13 строка 02", "1 <= 0"}}},
        {"rules 70 and 71",
         {{5, 13, 8, {{12, 1}}}, {5, 12, 8, {{23, 1}}}, {5, 9, 8, {{11, 1}}}},
         {{5, 0, 0, "Раздел 2.2.3.1 Графа 12 строка 08 <= Раздел 2.2.2.1 Графа 4 строка 08", "1 <= 0"}}},
        {"rule 72 follows every pass of rules 67 to 71",
         {{1, 13, 1, {{13, 1}}}, {3, 13, 1, {{4, 1}}}},
         {{3, 0, 0, n67(1), "1 <= 0"},
          {3, 0, 0, n69(1), "1 <= 0"},
          {1, 0, 0, "Раздел 2.2.3.1 Графа 13 строка 01 <= Раздел 2.2.2.1 Графа  9  строка 01", "1 <= 0"}}},
        {"rule 72: column 18 against column 14",
         {{5, 13, 6, {{18, 2}}}, {5, 10, 6, {{14, 1}, {18, 5}}}},
         {{5, 0, 0, "Раздел 2.2.3.1 Графа 18 строка 06 <= Раздел 2.2.2.1 Графа  14  строка 06", "2 <= 1"}}},
        {"rule 73: 12.04 against 12", {{1, 17, 1, {{3, 12.04}}}, {1, 19, 1, {{4, 12}}}}, {}},
        {"rule 73: 12.2 against 12", {{1, 17, 1, {{3, 12.2}}}, {1, 19, 1, {{4, 12}}}}, {{1, 0, 0, N73, "12 = 12"}}},
        {"rules 73 to 81 at form 7, a row missing on either side",
         {{7, 19, 3, {{9, 2}}}, {7, 17, 1, {{11, 1}}}},
         {{7, 0, 0, "Раздел 2.2.7 Графа 7 строка 01 = Раздел 2.2.8 Графа 9 строка 03", "0 = 2"}, {7, 0, 0, N81, "1 = 0"}}},
        {"rules 73 to 81 pass by pass", {{3, 17, 1, {{3, 1}}}, {1, 17, 1, {{11, 1}}}}, {{1, 0, 0, N81, "1 = 0"}, {3, 0, 0, N73, "1 = 0"}}},
        {"rows of form of study 7 of sections 2.2.3 and 2.2.3.1 are not compared", {{7, 12, 1, {{23, 5}}}, {7, 13, 1, {{4, 5}, {13, 5}}}}, {}},
    };
    // Each case is rebuilt in the database by check, and its findings are compared with the case's
    // expected list.
    test::expectCases(cases, [this](const Case &c) { return check(c); });
}

TEST_F(CrossRules1to81, OnlySelectorZeroRunsTheSet)
{
    // Section 1.3 row 05 at 3 with no section 2.1 gives exactly one finding of rule 19 under
    // selector 0.
    put({{0, 3, 5, {{5, 3}}}});
    // The baseline: the same data must give nothing under any other selector.
    EXPECT_EQ(run().size(), 1u);
    for (int selector : {-1, 1, 59}) {
        // Negative, other positive and large selectors alike must skip the set entirely.
        EXPECT_EQ(run(Org, Org, selector), std::vector<Found>{}) << selector;
        // No rows in T_ERROR either: a skipped run writes nothing, not even an empty result.
        EXPECT_EQ(errorRows(), 0);
    }
    // No rows and no details row: every operand reads 0.
    put({}, Details{0, 0, 0, Null, false});
    // With no data and no details row, every sum and status reads 0, and every rule with 0 on both
    // sides holds.
    EXPECT_EQ(run(), std::vector<Found>{});
}

TEST_F(CrossRules1to81, EmptyCellEndsTheRunAndKeepsTheFindingsBeforeIt)
{
    // The finding that section 1.3 row 05 at 3 gives before any empty cell is read. The first two
    // cases keep it because rule 19 runs before rules 25 and 31.
    const Found rule19 = {0, 0, 0, n19("05"), e19("05", "3", "0")};
    struct NullCase {
        const char *what;
        std::vector<Cell> rows;
        std::vector<Found> before;
    } cases[] = {
        {"section 2.1 row 03 column 10, read by rule 25", {{0, 3, 5, {{5, 3}}}, {0, 5, 3, {{10, Null}}}}, {rule19}},
        {"section 2.1 row 03 column 14, the second column of rule 31's difference",
         {{0, 3, 5, {{5, 3}}}, {1, 9, 4, {{11, 1}}}, {0, 5, 3, {{14, Null}}}},
         {rule19, {1, 0, 0, N28, "0 = 1 + 0"}}},
        {"section 2.2.2 row 07 column 15 at form 1: skipped by the sums of rules 31 and 33, read by rule 48",
         {{1, 9, 7, {{11, 4}, {15, Null}}}, {0, 5, 3, {{10, 4}}}, {1, 7, 1, {{6, 1}}}, {1, 10, 1, {{15, 1}}}},
         {{1, 0, 0, "Раздел 2.2.1.1 Графа 6 строка 01 <= Раздел 2.2.1 Графа 7 строка 01", "1 <= 0"}}},
    };
    // Each case must end its run with a ConversionError when a rule reads the empty cell directly.
    for (const NullCase &c : cases) {
        // put also empties T_ERROR, so the findings read after the throw are those of this case's
        // run only.
        put(c.rows);
        try {
            run();
            // Reached only if run() returned normally, which these rows must not allow.
            ADD_FAILURE() << c.what << ": the run should end";
        } catch (const ConversionError &e) {
            // The message must be the one for an empty value, not some other conversion failure.
            EXPECT_EQ(QString::fromUtf8(e.what()), NullConversionMessage);
        }
        // Findings written before the empty cell was read stay in the table. The order of the
        // rules decides exactly which findings survive.
        EXPECT_EQ(findings(), c.before) << c.what;
    }

    // An empty cell in a row that only the sums take (form of study 7) adds nothing to them.
    put({{7, 9, 7, {{11, 4}, {15, Null}}}, {3, 9, 7, {{11, 2}}}});
    // The row of form of study 7 enters only the sums over all forms of study, where its empty
    // column 15 adds nothing. Rule 26 reads 0 = 2 + 0 from form 3. Rule 31 then sees (0 - 0) = 0
    // and a sum of 2 at column 11 with nothing taken off.
    EXPECT_EQ(run(), (std::vector<Found>{{3, 0, 0, N26, "0 = 2 + 0"}, {0, 0, 0, N31, e31("0", "2")}}));
}

namespace {

// An organisation whose details and sections agree with every one of these rules.
std::vector<Cell> consistentOrganisation(long long org)
{
    // Built to satisfy every rule at once when all three statuses are set. Each status has some of
    // its sections filled, and the paired sections of 2.1, 2.2.2 and the others agree row by row.
    std::vector<Cell> rows = {
        // sections governed by the three statuses
        {0, 36, 1, {{3, 1}}}, {0, 45, 1, {{13, 1}, {14, 1}, {15, 1}}}, {0, 47, 1, {{3, 1}}}, {0, 57, 1, {{3, 1}}},
        {0, 37, 1, {{3, 1}}}, {0, 48, 1, {{3, 1}}}, {0, 58, 1, {{3, 1}}}, {0, 59, 1, {{3, 1}}}, {0, 29, 38, {{3, 1}}},
        {0, 30, 20, {{3, 1}}}, {0, 38, 1, {{10, 1}}}, {0, 49, 1, {{3, 1}}}, {0, 53, 3, {{3, 1}}}, {0, 55, 9, {{3, 1}}},
        // 2.1
        {0, 5, 3, {{3, 10}, {10, 6}, {11, 2}, {13, 5}, {14, 1}}},
        {0, 5, 4, {{3, 10}, {10, 3}, {13, 2}, {14, 1}}},
        {0, 5, 11, {{3, 1}}}, {0, 5, 12, {{3, 1}}}, {0, 5, 13, {{3, 1}}}, {0, 5, 27, {{3, 2}}}, {0, 5, 28, {{3, 1}}},
        // 2.2.2, 2.2.5, 2.2.2.1, 2.2.2.2, 2.2.10
        {1, 9, 1, {{11, 5}, {16, 1}, {26, 1}}}, {1, 9, 4, {{11, 3}, {12, 1}, {15, 1}}}, {1, 9, 7, {{11, 4}, {12, 1}, {15, 1}}},
        {1, 9, 8, {{11, 5}, {24, 1}, {25, 3}}}, {3, 9, 1, {{11, 5}}}, {3, 9, 7, {{11, 2}}}, {5, 9, 1, {{11, 5}}},
        {1, 15, 7, {{11, 2}}},
        {1, 10, 1, {{4, 1}, {9, 1}}}, {1, 10, 4, {{16, 1}, {17, 1}}}, {1, 10, 7, {{16, 1}, {17, 1}}},
        {1, 10, 8, {{19, 2}, {20, 2}, {21, 2}, {22, 2}, {23, 2}, {24, 2}, {25, 2}}},
        {1, 11, 1, {{4, 1}, {5, 1}, {6, 1}, {7, 1}}}, {1, 11, 2, {{4, 1}, {5, 1}, {6, 1}, {7, 1}}},
        {1, 21, 3, {{5, 1}, {6, 1}}},
        // 2.2.1, 2.2.1.1, 2.2.1.2 with a free row of another region, 2.2.8 row 02, 2.2.7 row 02
        {1, 6, 1, {{4, 2}, {7, 2}}}, {1, 7, 1, {{4, 1}, {6, 1}}},
        {1, 8, 1, {{3, 2}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}}, {1, 8, 2, {}}, {1, 8, 2, {}, 50},
        {1, 19, 2, {{4, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}}, {1, 17, 2, {{3, 3}, {4, 1}, {5, 1}}},
        // 2.2.3, 2.2.3.1, 2.2.9
        {1, 12, 1, {{4, 2}, {13, 1}, {23, 3}, {24, 1}, {25, 1}}}, {1, 13, 1, {{4, 1}, {11, 1}, {12, 1}, {13, 1}}},
        {0, 20, 1, {{3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}},
    };
    // Section 1.3 rows 03 to 10 are non-zero, matching section 2.1 rows 05 to 10 below, as rule 19
    // requires in both directions.
    for (int r = 3; r <= 10; ++r) rows.push_back({0, 3, r, {{5, 10}}});
    for (int r : {11, 12, 13, 16, 17}) rows.push_back({0, 3, r, {{5, 1}}});
    for (int r = 5; r <= 10; ++r) rows.push_back({0, 5, r, {{3, 10}}});
    for (int r = 17; r <= 23; ++r) rows.push_back({0, 5, r, {{3, 1}}});
    // Section 2.3 rows, each at 1, next to the non-zero rows of section 1.3 that rules 20 to 24
    // tie them to.
    for (int r : {2, 5, 10, 11, 12}) rows.push_back({0, 25, r, {{3, 1}}});
    // 2.2.7 row 01 and 2.2.8 rows 01, 03, 04 in forms of study 1 and 7
    for (int vo : {1, 7}) {
        // Section 2.2.7 row 01 holds 11 columns, matched one by one by section 2.2.8 rows 01, 03
        // and 04. Column 11 = 1 equals 2.2.8 row 04 column 14 = 1, as rule 81 asks.
        rows.push_back({vo, 17, 1, {{3, 4}, {4, 2}, {5, 1}, {6, 3}, {7, 2}, {8, 1}, {9, 2}, {10, 1}, {11, 1}}});
        rows.push_back({vo, 19, 1, {{4, 4}, {9, 3}, {14, 2}}});
        rows.push_back({vo, 19, 3, {{4, 2}, {9, 2}, {14, 1}}});
        rows.push_back({vo, 19, 4, {{4, 1}, {9, 1}, {14, 1}}});
    }
    // Every row is moved to the given organisation, so the same data can be put under another ID.
    for (Cell &c : rows) c.org = org;
    return rows;
}

}  // namespace

TEST_F(CrossRules1to81, ConsistentOrganisationGivesNoFinding)
{
    // All three statuses are 1 and the region is "77". The only free row of section 8 carries
    // region 50, so rule 18 finds nothing.
    put(consistentOrganisation(Org), Details{1, 1, 1, "77", true});
    EXPECT_EQ(run(), std::vector<Found>{});
}

TEST_F(CrossRules1to81, HeadOrganisationAndItsBranch)
{
    // The head: the consistent organisation with four faults, one of them in a row of
    // another form that the sums take.
    std::vector<Cell> rows = consistentOrganisation(Org);
    // Raises section 2.2.8 row 04 column 14 at form of study 7 from 1 to 2. Rule 81 then reads 1 =
    // 2 in that pass.
    for (Cell &c : rows)
        if (c.vo == 7 && c.section == 19 && c.row == 4) c.values[14] = 2;
    // A free row carrying the organisation's own region 77 at form of study 3 gives one rule 18
    // finding there.
    rows.push_back({3, 8, 2, {}, 77});                      // its own region
    rows.push_back({5, 7, 2, {{5, 1}}});                    // 2.2.1.1 above 2.2.1
    // A row of another form that the sums take: section 2.2.2 row 08 column 25 falls from 3 to 3 -
    // 2 = 1. Rule 38 then fails with section 2.1 row 27 = 2.
    rows.push_back({1, 9, 8, {{25, -2}}, 0, 671});          // section 2.2.2 of another form
    // The branch, in the same database, with the same region.
    const std::vector<Cell> branch = {{0, 3, 5, {{5, 3}}, 0, Form, Branch},
                                      {0, 36, 1, {{3, 1}}, 0, Form, Branch},
                                      {1, 8, 2, {}, 77, Form, Branch},
                                      {0, 5, 27, {{3, 1}}, 0, Form, Branch}};
    // The branch rows sit in the same T_DATA as the head's. The head's run must ignore them, and
    // the branch's run must ignore the head's.
    rows.insert(rows.end(), branch.begin(), branch.end());
    put(rows, Details{1, 1, 1, "77", true});
    // put only writes the head's details. The branch keeps the statuses it was inserted with in
    // SetUp and gets region 77 here, so its free row with 77 meets rule 18.
    conn->exec("UPDATE T_INSTITUTION SET TER = '77' WHERE ID = :ID", {{":ID", Branch}});

    EXPECT_EQ(run(Org, Org), (std::vector<Found>{
                                 {3, 8, 2, N18, E18},
                                 {0, 0, 0, "Раздел 2.1 строка 27 <= Раздел 2.2.2 строка 08 графа 25",
                                  "Раздел 2.1 строка 27 = 2; Раздел 2.2.2 строка 08 графа 25 = 1"},
                                 {5, 0, 0, "Раздел 2.2.1.1 Графа 5 строка 02 <= Раздел 2.2.1 Графа 5 строка 02", "1 <= 0"},
                                 {7, 0, 0, N81, "1 = 2"},
                             }));
    // The branch is checked with its head's ID as the selected organisation's PARENT_ID.
    EXPECT_EQ(run(Branch, Org), (std::vector<Found>{
                                    {0, 0, 0, N1, "Раздел \"Реквизиты\" гр.10 = 0; Раздел 3.6 заполнен частично или полностью"},
                                    {1, 8, 2, N18, E18},
                                    {0, 0, 0, n19("05"), e19("05", "3", "0")},
                                    {0, 0, 0, "Раздел 2.1 строка 27 <= Раздел 2.2.2 строка 08 графа 25",
                                     "Раздел 2.1 строка 27 = 1; Раздел 2.2.2 строка 08 графа 25 = 0"},
                                }));
}
