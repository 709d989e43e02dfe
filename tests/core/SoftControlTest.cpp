/*
 * Tests of the soft control, in three parts: the reading of the rule files and code-list files
 * into SoftRule and CodeList entries, with each format error raised as a RuleError that names its
 * file and line; the running of every built-in rule; and the report dataset. The SoftControl
 * fixture builds on test::CheckData, which supplies Org and row(). checkFile first requires the
 * cases to match the codes of one rule file in file order. Then, for each case, it clears T_DATA
 * and writes the firing rows for Org and the quiet rows for a second organisation. It expects
 * exactly one finding for Org and none for the second one.
 */
#include "reports/SoftControl.h"

#include "CheckTestData.h"
#include "checks/RuleBook.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

using namespace kv;
using namespace kv::reports;

namespace {

// One T_DATA row to insert. The keys of values are column numbers: {3, 1500} fills GR3. Since form
// comes last with a default of 670, a braced row such as {0, 1, 1, 0, {}, 671} is the only way a
// case writes to another form.
struct DataRow {
    int vo, section, row;
    long long dic;
    std::map<int, db::Value> values;
    int form = 670;
};
using Rows = std::vector<DataRow>;

constexpr long long Spec = 2090207;  // 09.02.07, enlarged group 09

// Per rule: data that make it report (its first row's address given when it matters) and
// data that keep it quiet. The quiet data are written for a second organisation.
struct Case {
    QString code;
    Rows fires;
    Rows quiet;
    // A default-constructed QString is null, so a case that gives no address is not checked. An
    // explicit "" is an empty but non-null string, and it requires an empty address; R02 relies on
    // this.
    QString adress = {};
    QString comment = {};
};

struct SoftControl : test::CheckData {
    // Both organisations get TER '10101', the quiet one by its INSERT in checkFile. R04 fires for
    // a row whose DIC_VAL equals this 10101 and stays quiet with 10102.
    void SetUp() override
    {
        test::CheckData::SetUp();
        conn->exec("UPDATE T_INSTITUTION SET TER = '10101' WHERE ID = :ID", {{":ID", Org}});
    }
    void write(const Rows &rows, long long org)
    {
        // Each row is written under the organisation given, not the one of the case; this lets one
        // Rows list serve either role.
        for (const DataRow &r : rows) test::insertDataRow(*conn, org, r.form, r.vo, r.section, r.row, r.dic, r.values);
    }
    // The cases of one rule file: one per rule, in the file's order.
    void checkFile(const QString &file, const std::vector<Case> &cases)
    {
        // The cases must name exactly the codes that softRules() reads from this file, in the same
        // order. A missing, extra or reordered case fails here, before any rule runs.
        QStringList inFile, covered;
        for (const SoftRule &r : softRules())
            if (r.file == file) inFile << r.code;
        for (const Case &c : cases) covered << c.code;
        ASSERT_EQ(covered, inFile) << file.toStdString();

        constexpr long long Quiet = 501;
        // The quiet organisation is its own parent and is added once per checkFile call.
        // T_INSTITUTION keeps both organisations while T_DATA is cleared for each case.
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, TER) VALUES (501, 501, 'ОО 2', '10101')");
        for (const Case &c : cases) {
            SCOPED_TRACE(c.code.toStdString());
            // Each rule sees only the rows of its own case, because rows of earlier cases could
            // make it fire or stay quiet.
            conn->exec("DELETE FROM T_DATA");
            write(c.fires, Org);
            write(c.quiet, Quiet);
            const SoftRule *rule = softRule(c.code);
            ASSERT_NE(rule, nullptr);
            const auto found = runSoftRule(*conn, *rule, Org);
            // A rule must report exactly once for the firing data. A second finding, for example
            // one per row, fails the case even if the first finding matches.
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].kod, c.code);
            EXPECT_EQ(found[0].id, Org);
            EXPECT_EQ(found[0].name, rule->name);
            if (!c.adress.isNull()) {
                EXPECT_EQ(found[0].adress, c.adress);
            }
            if (!c.comment.isNull()) {
                EXPECT_EQ(found[0].comment, c.comment);
            }
            // The quiet data live under organisation 501, so this also checks that the rule reads
            // only the organisation passed as :p_id.
            EXPECT_TRUE(runSoftRule(*conn, *rule, Quiet).empty());
        }
    }
};

// A rule file's text read alone; the error's place and message, or none.
struct RuleFailure {
    QString file;
    int line = 0;
    QString message;
    QString what;
};
// Runs read and turns a RuleError into its parts. No throw gives nullopt, so ASSERT_TRUE(f) fails
// when malformed text is accepted. Exceptions of any other type pass through uncaught.
std::optional<RuleFailure> failure(const std::function<void()> &read)
{
    try {
        read();
    } catch (const RuleError &e) {
        return RuleFailure{e.file(), e.line(), e.reason(), QString::fromUtf8(e.what())};
    }
    return std::nullopt;
}

}  // namespace

// The 64 rules of the title are 33 in query1 (5 + 1 + 27) and 31 in query2 (12 + 5 + 5 + 9).
TEST(SoftRuleFiles, BuiltInFilesHoldTheSixtyFourRulesOfBothQueries)
{
    const std::vector<std::pair<QString, QStringList>> expected = {
        {"query1/D07-D15.rules", {"D07", "D08", "D09", "D14", "D15"}},
        {"query1/F01.rules", {"F01"}},
        {"query1/K01-K60.rules", {"K01", "K02", "K03", "K04", "K16", "K21", "K22", "K23", "K25", "K32", "K36", "K41", "K42", "K43",
                                  "K44", "K45", "K46", "K47", "K48", "K49", "K51", "K52", "K53", "K54", "K57", "K58", "K60"}},
        {"query2/K61-K77.rules", {"K61", "K62", "K63", "K66", "K67", "K68", "K70", "K72", "K73", "K75", "K76", "K77"}},
        {"query2/L01-L09.rules", {"L01", "L05", "L06", "L07", "L09"}},
        {"query2/R02-R08.rules", {"R02", "R04", "R06", "R07", "R08"}},
        {"query2/S04-S56.rules", {"S04", "S05", "S06", "S07", "S08", "S09", "S10", "S26", "S56"}},
    };
    std::vector<std::pair<QString, QStringList>> read;
    int first = 0, second = 0;
    for (const SoftRule &r : softRules()) {
        // A new file entry starts whenever the file changes. If the rules of one file were not
        // contiguous, that file would appear twice and the comparison with expected would fail.
        if (read.empty() || read.back().first != r.file) read.push_back({r.file, {}});
        read.back().second << r.code;
        // A rule's query number follows the folder of its file: 1 for query1/, 2 otherwise.
        EXPECT_EQ(r.query, r.file.startsWith("query1/") ? 1 : 2) << r.code.toStdString();
        ++(r.query == 1 ? first : second);
        EXPECT_FALSE(r.name.isEmpty()) << r.code.toStdString();
        EXPECT_GT(r.line, 0) << r.code.toStdString();
    }
    EXPECT_EQ(read, expected);
    EXPECT_EQ(first, 33);
    EXPECT_EQ(second, 31);
    // The stored SQL is a single line, because the continued lines of the file are joined with
    // single spaces. Its literal address and the threshold of 1000 on SUM(GR3) of section 39 row
    // 13 are the values the K44 cases below are built around.
    EXPECT_EQ(softRule("K44")->sql,
              "SELECT 'раздел 4.2 строка 13' AS adress FROM (SELECT ID, SUM(GR3) AS A FROM T_DATA WHERE ID = :p_id AND "
              "((ID_SECTION=39 AND ID_ROW=13)) GROUP BY ID) WHERE A > 1000");
    // A name's trailing blank and double quotes are kept.
    EXPECT_TRUE(softRule("K36")->name.endsWith("ТОП-50 "));
    EXPECT_EQ(softRule("S07")->name, "Расхождение данных по участникам \"Абилимпикс\" в разрезе специальностей и профессий");
    // A code without a rule, here K59, yields nullptr rather than throwing.
    EXPECT_EQ(softRule("K59"), nullptr);
}

// The code lists' files, one list each, and the rule that reads it.
TEST(CodeListFiles, EachFileHoldsItsListAndItsRuleReadsIt)
{
    const struct {
        const char *file, *name, *rule;
        size_t count;
        long long first, last;
    } expected[] = {
        {"lists/D09.rules", "distanceOnlyForbiddenCodes", "D09", 1, 2050201, 2050201},
        {"lists/K25.rules", "eventLevelCodes", "K25", 48, 33005, 33130},
        {"lists/K36.rules", "top50Codes", "K36", 43, 1080124, 2430215},
    };
    // codeLists() must hold exactly these three lists, in the table's order, since each is
    // compared with expected[i].
    ASSERT_EQ(codeLists().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto &e = expected[i];
        const CodeList &l = codeLists()[i];
        SCOPED_TRACE(e.file);
        EXPECT_EQ(l.file, e.file);
        EXPECT_EQ(l.name, e.name);
        EXPECT_GT(l.line, 0);
        ASSERT_EQ(l.codes.size(), e.count);
        EXPECT_EQ(l.codes.front(), e.first);
        EXPECT_EQ(l.codes.back(), e.last);
        EXPECT_TRUE(std::is_sorted(l.codes.begin(), l.codes.end()));
        // codeList returns a pointer into codeLists() itself, not a copy, so the addresses must be
        // equal.
        EXPECT_EQ(codeList(e.name), &l);
        QStringList codes;
        for (long long c : l.codes) codes << QString::number(c);
        // A list reaches its rule's SQL as "IN (" plus the codes joined by commas with no spaces;
        // for D09 that is IN (2050201).
        EXPECT_TRUE(softRule(e.rule)->sql.contains("IN (" + codes.join(',') + ")")) << softRule(e.rule)->sql.toStdString();
    }
    EXPECT_EQ(codeList("top5Codes"), nullptr);
    // K36: 19 professions, then 24 specialties.
    const auto &top50 = codeList("top50Codes")->codes;
    // Of the 43 codes, 19 are below 2000000, which leaves 24 at or above it.
    EXPECT_EQ(std::count_if(top50.begin(), top50.end(), [](long long c) { return c < 2000000; }), 19);
}

TEST(CodeListFiles, ReadsRangesAndContinuedLinesAndNamesTheLineOfAFault)
{
    const auto lists = parseCodeLists("# a comment\n"
                                      "list a\n"
                                      "codes 5, 7..9,\r\n"
                                      "# between the lines\n"
                                      "      12\n"
                                      "\n"
                                      "list b\n"
                                      "codes 1\n",
                                      "lists/x.rules");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].name, "a");
    EXPECT_EQ(lists[0].codes, (std::vector<long long>{5, 7, 8, 9, 12}));
    EXPECT_EQ(lists[0].line, 2);
    EXPECT_EQ(lists[1].codes, (std::vector<long long>{1}));

    const struct {
        QString text;
        int line;
        const char *message;
    } cases[] = {
        {"codes 1\n", 1, "перед \"codes\" ожидается \"list\""},
        {"list a\n  1\n", 2, "строка с отступом продолжает \"codes\""},
        {"list a b\ncodes 1\n", 1, "ожидается имя списка кодов"},
        {"list a\nlist b\ncodes 1\n", 1, "у списка a нет кодов"},
        {"list a\ncodes 1\ncodes 2\n", 3, "\"codes\" указано дважды"},
        {"list a\ncodes 1, x\n", 2, "ожидается список чисел и диапазонов"},
        {"list a\ncodes 3,\n  2\n", 2, "должен возрастать"},
        {"list a\ncodes 9..7\n", 2, "пустой диапазон"},
        {"list a\nname \"b\"\n", 2, "ожидается \"list\" или \"codes\""},
    };
    for (const auto &c : cases) {
        const auto f = failure([&] { parseCodeLists(c.text, "lists/x.rules"); });
        ASSERT_TRUE(f) << "accepted: " << c.text.toStdString();
        EXPECT_EQ(f->line, c.line) << c.text.toStdString() << " -> " << f->what.toStdString();
        EXPECT_TRUE(f->message.contains(QString::fromUtf8(c.message))) << f->what.toStdString() << " lacks " << c.message;
        EXPECT_TRUE(f->what.startsWith(QStringLiteral("Ошибка в файле правил lists/x.rules, строка %1: ").arg(c.line))) << f->what.toStdString();
    }
}

TEST(SoftRuleFiles, ReadsTextsSqlAndCodeLists)
{
    // The features traced here: a doubled quote inside a quoted text reads as one quote. Quoted
    // pieces, on one line or on an indented continuation, are concatenated with nothing between
    // them. The sql lines, indented by tab or spaces and ending in CRLF, are joined with single
    // spaces. The {distanceOnlyForbiddenCodes} placeholder becomes the built-in list's 2050201.
    // ':y' inside a string literal is left alone. A rule's line is the line of its "rule" keyword:
    // 3 and 10.
    const auto rules = parseSoftRules("# a comment\n"
                                      "\n"
                                      "rule X01\n"
                                      "name \"Имя с \"\"кавычками\"\" \"\n"
                                      "     \"и продолжением\"\n"
                                      "comment \"<b>Строка</b><br>\" \"вторая \"\n"
                                      "sql SELECT 'x :y' AS adress\n"
                                      "\tFROM T_DATA\r\n"
                                      "      WHERE ID = :p_id AND DIC_VAL IN ({distanceOnlyForbiddenCodes})\n"
                                      "rule X02\n"
                                      "name \"b\"\n"
                                      "sql\n"
                                      "  SELECT '' AS adress, NAME AS comment FROM T_INSTITUTION WHERE ID = :p_id\n",
                                      "query2/x.rules", 2);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].code, "X01");
    EXPECT_EQ(rules[0].name, "Имя с \"кавычками\" и продолжением");
    EXPECT_EQ(rules[0].comment, "<b>Строка</b><br>вторая ");
    EXPECT_EQ(rules[0].sql, "SELECT 'x :y' AS adress FROM T_DATA WHERE ID = :p_id AND DIC_VAL IN (2050201)");
    EXPECT_EQ(rules[0].query, 2);
    EXPECT_EQ(rules[0].file, "query2/x.rules");
    EXPECT_EQ(rules[0].line, 3);
    // A rule without a comment line keeps a null comment, not an empty one.
    EXPECT_TRUE(rules[1].comment.isNull());
    EXPECT_EQ(rules[1].line, 10);
}

TEST(SoftRuleFiles, MalformedRulesNameTheFileAndTheLine)
{
    const QString head = "rule X01\nname \"a\"\n";
    const struct {
        QString text;
        int line;
        const char *message;
    } cases[] = {
        {"name \"a\"\n", 1, "ожидается \"rule\""},
        {"  \"a\"\n", 1, "строка с отступом продолжает"},
        {"rule x1\n", 1, "ожидается код правила вида D07"},
        {"rule X01\nfrobnicate\n", 2, "неизвестная строка"},
        {"rule X01\nname a\n", 2, "ожидается текст в двойных кавычках"},
        {"rule X01\nname \"a\n", 2, "текст в кавычках не закрыт"},
        {"rule X01\nname \"a\" b\n", 2, "ожидается текст в двойных кавычках"},
        {head + "name \"b\"\n", 3, "\"name\" указано дважды"},
        {"rule X01\nsql SELECT '' AS adress WHERE 1 = :p_id\n", 1, "у правила X01 нет названия"},
        {head + "comment \"c\"\nrule X02\n", 1, "у правила X01 нет запроса"},
        {head + "sql SELECT '' AS adress\n  FROM T_DATA\n  WHERE ID = :p_id\n  AND GR31 > 0\n", 6, "no such column: GR31"},
        {head + "sql SELECT '' AS adress\n  FROM T_DATA\n  WHERE ID = :p_id FRM\n", 5, "near \"FRM\": syntax error"},
        {head + "sql SELECT '' AS adress\n  FROM T_DATUM WHERE ID = :p_id\n", 4, "no such table: T_DATUM"},
        {head + "sql SELECT '' AS adress\n  FROM T_DATA WHERE ID = :p_id AND ID_VO = :vo\n", 4, "у параметра :vo нет значения"},
        {head + "sql SELECT '' AS adress FROM T_DATA WHERE ID = 1\n", 3, "не принимает организацию :p_id"},
        {head + "sql SELECT '' AS adres FROM T_DATA WHERE ID = :p_id\n", 3, "не возвращает столбец \"adress\""},
        {head + "sql SELECT '' AS adress FROM T_DATA\n  WHERE ID = :p_id AND DIC_VAL IN ({top5Codes})\n", 4, "неизвестный список кодов {top5Codes}"},
    };
    for (const auto &c : cases) {
        const auto f = failure([&] { parseSoftRules(c.text, "query1/x.rules", 1); });
        ASSERT_TRUE(f) << "accepted: " << c.text.toStdString();
        EXPECT_EQ(f->file, "query1/x.rules");
        EXPECT_EQ(f->line, c.line) << c.text.toStdString() << " -> " << f->what.toStdString();
        EXPECT_TRUE(f->message.contains(QString::fromUtf8(c.message))) << f->what.toStdString() << " lacks " << c.message;
        EXPECT_TRUE(f->what.startsWith(QStringLiteral("Ошибка в файле правил query1/x.rules, строка %1: ").arg(c.line))) << f->what.toStdString();
    }
}

TEST(SoftRuleFiles, DirectoryOfListsAndBothQueriesAndANameDefinedTwice)
{
    // Files are read from query1 before query2 and alphabetically within each folder, so a.rules
    // comes before b.rules. Files not ending in .rules are skipped. The query number comes from
    // the folder, not from the code's letter.
    const test::RuleFolder dir;
    const auto put = [&](const QString &name, const QByteArray &text) { dir.put(name, text); };
    const QByteArray sql = "sql SELECT '' AS adress FROM T_DATA WHERE ID = :p_id\n";
    put("query2/a.rules", "rule B01\nname \"b\"\n" + sql);
    put("query1/b.rules", "rule A02\nname \"a\"\n" + sql);
    put("query1/a.rules", "rule A01\nname \"a\"\n" + sql);
    put("query1/notes.txt", "not a rule file");
    std::vector<std::pair<QString, int>> read;
    for (const SoftRule &r : loadSoftRules(dir.path())) read.emplace_back(r.code, r.query);
    EXPECT_EQ(read, (std::vector<std::pair<QString, int>>{{"A01", 1}, {"A02", 1}, {"B01", 2}}));

    // The rules of a folder read its own code lists, not the built-in ones.
    put("query2/c.rules", "rule C01\nname \"c\"\nsql SELECT '' AS adress FROM T_DATA WHERE ID = :p_id AND DIC_VAL IN ({own})\n");
    // A folder's rules resolve placeholders only against the folder's own lists/ files; the
    // built-in lists are not consulted even when a name matches.
    EXPECT_EQ(failure([&] { loadSoftRules(dir.path()); })->what,
              "Ошибка в файле правил query2/c.rules, строка 3: неизвестный список кодов {own}");
    put("lists/own.rules", "list own\ncodes 4, 6\n");
    // "4, 6" is written out as 4,6 once the list file exists.
    EXPECT_TRUE(loadSoftRules(dir.path()).back().sql.endsWith("DIC_VAL IN (4,6)"));
    put("lists/own2.rules", "\nlist own\ncodes 5\n");
    EXPECT_EQ(failure([&] { loadSoftRules(dir.path()); })->what,
              "Ошибка в файле правил lists/own2.rules, строка 2: список own определён дважды (впервые в файле lists/own.rules, строка 1)");
    // Removing the duplicate list lets the next load get past the lists and reach the duplicate
    // rule.
    QFile::remove(dir.path() + "/lists/own2.rules");

    put("query2/b.rules", "# the same code again\n\nrule A02\nname \"x\"\n" + sql);
    const auto f = failure([&] { loadSoftRules(dir.path()); });
    ASSERT_TRUE(f);
    EXPECT_EQ(f->what, "Ошибка в файле правил query2/b.rules, строка 3: правило A02 определено дважды (впервые в файле query1/b.rules, строка 1)");
}

TEST(SoftRules, EventLevelCodesInAscendingOrderFromTheNamedStart)
{
    const auto &c = codeList("eventLevelCodes")->codes;
    ASSERT_GE(c.size(), 7u);
    EXPECT_EQ(std::vector<long long>(c.begin(), c.begin() + 7), (std::vector<long long>{33005, 33008, 33011, 33012, 33018, 33019, 33020}));
    EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
    // A set the size of the vector means no code occurs twice.
    EXPECT_EQ(std::set<long long>(c.begin(), c.end()).size(), c.size());
    EXPECT_EQ(c.back(), 33130);
}

// D09 fires with 2050201, the only code of its list, and stays quiet with Spec. D14 and D15 fire
// when the first column given holds 5 and the second 3, and stay quiet with the two values
// swapped.
TEST_F(SoftControl, RulesOfD07toD15)
{
    checkFile("query1/D07-D15.rules", {
            {"D07", {{0, 27, 1, 1010101, {{4, 5}}}}, {{0, 27, 1, 1010101, {{4, 5}, {17, 5}}}}, "раздел 2.4.2 строка 01",
             "Не указаны источники финансирования программ профессионального обучения для лиц с ОВЗ и инвалидов."},
            {"D08", {{0, 28, 12, 1010101, {{4, 5}}}}, {{0, 28, 12, 1010101, {{4, 5}, {20, 1}}}}, "раздел 2.4.3 строка 012"},
            {"D09", {{1, 10, 2, 2050201, {{26, 1}}}}, {{1, 10, 2, Spec, {{26, 1}}}}, "раздел 2.2.2.1 графа 26"},
            {"D14", {{1, 21, 2, 0, {{9, 5}, {5, 3}}}}, {{1, 21, 2, 0, {{9, 3}, {5, 5}}}}, "раздел 2.2.10 (очная форма обучения)"},
            {"D15", {{3, 21, 5, 0, {{10, 5}, {6, 3}}}}, {{3, 21, 5, 0, {{10, 3}, {6, 5}}}}, "раздел 2.2.10 (очно-заочная форма обучения)"},
    });
}

// A value of 10 in column 5 of section 45 row 2 makes F01 report; the same row with no values
// keeps it quiet.
TEST_F(SoftControl, RulesOfF01)
{
    checkFile("query1/F01.rules", {
            {"F01", {{0, 45, 2, 0, {{5, 10}}}}, {{0, 45, 2, 0, {}}}, "раздел 5.1 <=> разделы 1.3, 2.1"},
    });
}

// These cases are traced against the rules' SQL where it is shown. K44 sums GR3 of section 39 row
// 13 against 1000, so 1500 fires and 10 stays quiet. K25 fires for 33006, which is not among the
// list's first codes (33005, 33008 and so on), and stays quiet for 33005, the list's first code.
// K01 stays quiet when only column 20 changes from 4 to 4.25.
TEST_F(SoftControl, RulesOfK01toK60)
{
    checkFile("query1/K01-K60.rules", {
            {"K01", {{1, 6, 2, Spec, {{7, 5}, {20, 4}, {21, 4}}}}, {{1, 6, 2, Spec, {{7, 5}, {20, 4.25}, {21, 4}}}}, "раздел 2.2.1"},
            {"K02", {{1, 6, 2, Spec, {{7, 20}, {20, 5}}}, {1, 6, 3, Spec, {{7, 20}, {20, 5}}}},
             {{1, 6, 2, Spec, {{7, 20}, {20, 4.5}}}, {1, 6, 3, Spec, {{7, 20}, {20, 5}}}}},
            {"K03", {{0, 6, 8, 0, {}}}, {{0, 6, 8, 0, {{24, 10}}}}, "раздел 2.2.1 графы 24 - 27", ""},
            {"K04", {{1, 6, 2, 2050201, {{7, 20}}}}, {{1, 6, 2, 2050201, {{7, 20}}}, {1, 9, 2, 2050201, {{5, 20}}}},
             "разделы 2.2.1, 2.2.2 (очная форма обучения)",
             "Существенное расхождение по специальности/профессии 05.02.01 приема (20 чел.) и контингента 1 курса (0 чел.)"},
            {"K16", {{1, 9, 2, Spec, {{23, 5}}}}, {{1, 9, 2, Spec, {{23, 5}, {24, 5}}}}},
            {"K21", {{0, 19, 1, 0, {{9, 10}}}, {0, 19, 3, 0, {{9, 6}}}}, {{0, 19, 1, 0, {{9, 10}}}, {0, 19, 3, 0, {{9, 4}}}}},
            {"K22", {{1, 19, 5, 0, {{9, 1}}}}, {{1, 19, 5, 0, {{9, 1}, {10, 1}}}, {1, 19, 3, 0, {{9, 2}, {10, 3}}}, {1, 19, 7, 0, {{10, 2}}}}},
            {"K23", {{1, 9, 1, Spec, {{11, 5}}}}, {{1, 9, 1, 2530201, {{11, 5}}}}},
            {"K25", {{0, 22, 9, 33006, {{7, 1}}}}, {{0, 22, 9, 33005, {{7, 1}}}, {0, 22, 9, 33007, {{8, 1}}}}},
            {"K32", {{0, 29, 7, 0, {{3, 2}}}}, {{0, 29, 7, 0, {{3, 2}}}, {0, 31, 1, 0, {{3, 1}}}}},
            {"K36", {{1, 9, 2, 1150105, {{11, 3}}}, {0, 29, 2, 0, {{3, 1}}}},
             {{1, 9, 2, 1150105, {{11, 3}}}, {0, 29, 2, 0, {{3, 1}}}, {0, 32, 7, 0, {{3, 1}}}}},
            {"K41", {{0, 39, 1, 0, {}}}, {{0, 38, 1, 0, {{3, 1}}}, {0, 39, 1, 0, {{3, 5}}}}},
            {"K42", {{0, 2, 6, 0, {{3, 1}}}, {0, 39, 9, 0, {}}}, {{0, 2, 6, 0, {{3, 1}}}, {0, 39, 9, 0, {{9, 100}}}}},
            {"K43", {{0, 39, 2, 0, {{3, 1000}}}, {0, 5, 3, 0, {{13, 1}}}}, {{0, 39, 2, 0, {{3, 50}}}, {0, 5, 3, 0, {{13, 1}}}}},
            {"K44", {{0, 39, 13, 0, {{3, 1500}}}}, {{0, 39, 13, 0, {{3, 10}}}}},
            {"K45", {{0, 39, 17, 0, {{3, 10}}}}, {{0, 39, 17, 0, {{3, 10}}}, {0, 39, 9, 0, {{3, 100}}}, {0, 39, 11, 0, {{9, 50}}}}},
            {"K46", {{0, 39, 17, 0, {{3, 10}}}, {0, 39, 9, 0, {{3, 100}}}},
             {{0, 39, 17, 0, {{3, 10}}}, {0, 39, 9, 0, {{3, 100}}}, {0, 39, 11, 0, {{3, 50}}}}},
            {"K47", {{0, 39, 19, 0, {{3, 5}}}}, {{0, 39, 19, 0, {{3, 5}}}, {0, 2, 5, 0, {{3, 1}}}}},
            {"K48", {{0, 39, 19, 0, {{3, 5}}}}, {{0, 39, 19, 0, {{3, 5}}}, {1, 9, 1, 2530201, {{11, 3}}}}},
            {"K49", {{0, 39, 21, 0, {{3, 60}}}}, {{0, 39, 21, 0, {{3, 10}}}}},
            {"K51", {{0, 38, 1, 0, {{3, 1}}}},
             {{0, 38, 1, 0, {{3, 1}}}, {0, 45, 1, 0, {{3, 1}}}, {0, 46, 1, 0, {{3, 1}}}, {0, 51, 1, 0, {{3, 1}}}}},
            {"K52", {{0, 38, 1, 0, {{7, 20000}}}, {0, 5, 3, 0, {{13, 1}}}}, {{0, 38, 1, 0, {{7, 5000}}}, {0, 5, 3, 0, {{13, 1}}}}},
            {"K53", {{0, 38, 11, 0, {{7, 2000}}}, {0, 5, 3, 0, {{13, 1}}}}, {{0, 38, 11, 0, {{7, 500}}}, {0, 5, 3, 0, {{13, 1}}}}},
            {"K54", {{0, 38, 10, 0, {{7, 500}}}}, {{0, 38, 10, 0, {{7, 1500}}}}},
            {"K57", {{0, 45, 2, 0, {{5, 10000}}}, {0, 5, 3, 0, {{13, 10}}}}, {{0, 45, 2, 0, {{5, 2000}}}, {0, 5, 3, 0, {{13, 10}}}},
             "раздел 5.1 - свод с учетом филиалов (при наличии) "},
            {"K58", {{0, 45, 2, 0, {{6, 10000}}}, {0, 5, 4, 0, {{13, 10}}}}, {{0, 45, 2, 0, {{6, 2000}}}, {0, 5, 4, 0, {{13, 10}}}}},
            {"K60", {{0, 45, 6, 0, {{5, 3000}}}, {0, 5, 3, 0, {{14, 10}}}}, {{0, 45, 6, 0, {{5, 1000}}}, {0, 5, 3, 0, {{14, 10}}}}},
    });
}

TEST_F(SoftControl, RulesOfK61toK77)
{
    // K63 fires for a value in column 5 of section 50 row 2 and stays quiet for the same row left
    // empty. K68 and K70 also check the exact address and comment texts.
    checkFile("query2/K61-K77.rules", {
            {"K61", {{0, 45, 6, 0, {{6, 3000}}}, {0, 5, 4, 0, {{14, 10}}}}, {{0, 45, 6, 0, {{6, 1000}}}, {0, 5, 4, 0, {{14, 10}}}}},
            {"K62", {{0, 46, 1, 0, {{3, 5}}}}, {{0, 46, 1, 0, {{3, 5}}}, {0, 45, 1, 0, {{3, 10}}}}},
            {"K63", {{0, 50, 2, 0, {{5, 1}}}}, {{0, 50, 2, 0, {}}}},
            {"K66", {{0, 46, 2, 0, {{3, 100}}}}, {{0, 46, 2, 0, {{3, 100}}}, {0, 51, 1, 0, {{5, 100}}}}},
            {"K67", {{0, 45, 1, 0, {{8, 5}}}}, {{0, 45, 1, 0, {{8, 5}}}, {0, 25, 1, 0, {{3, 3}}}}},
            {"K68", {{0, 45, 1, 0, {{7, 5}}}}, {{0, 45, 1, 0, {{7, 5}}}, {0, 25, 9, 0, {{3, 3}}}}, "раздел 2.3 строка 09",
             "Не заполнены данные раздела 2.3 в части численности обученных по  программам профессионального обучения"},
            {"K70", {{0, 5, 3, 0, {{13, 100}}}}, {{0, 5, 3, 0, {{13, 100}}}, {1, 9, 7, 0, {{4, 100}}}}, "раздел 2.1 строка 03"},
            {"K72", {{0, 5, 3, 0, {{13, 100}, {9, 10}, {10, 10}}}}, {{0, 5, 3, 0, {{13, 100}, {9, 10}, {10, 10}}}, {0, 50, 18, 0, {{3, 90}}}}},
            {"K73", {{0, 50, 10, 0, {{5, 3}}}, {1, 9, 7, 0, {{11, 5}}}}, {{0, 50, 10, 0, {{5, 3}}}, {1, 9, 7, 0, {{11, 5}}}, {0, 50, 20, 0, {{3, 3}}}}},
            {"K75", {{0, 50, 9, 0, {{5, 5}}}},
             {{0, 50, 9, 0, {{5, 5}, {7, 5}}}, {0, 50, 10, 0, {{5, 1}, {7, 1}}}, {0, 50, 18, 0, {{3, 5}}}, {0, 50, 19, 0, {{3, 5}}}}},
            // Column 3 of the rows of section 2.2.2 adds to the target code of row 1.1.02: 2 + 5 is no longer 2.
            {"K76", {{0, 1, 2, 0, {{3, 2}}}, {1, 9, 2, Spec, {{11, 10}}}}, {{0, 1, 2, 0, {{3, 2}}}, {1, 9, 2, Spec, {{3, 5}, {11, 10}}}},
             "раздел 1.1 строка 02"},
            {"K77", {{0, 1, 1, 0, {{3, 2}}}}, {{0, 1, 1, 0, {{3, 2}}}, {1, 9, 2, Spec, {{11, 10}}}}, "раздел 1.1 строка 01"},
    });
}

TEST_F(SoftControl, RulesOfL01toL09)
{
    // L09 fires when section 56 row 1 has only column 3 filled, and stays quiet once columns 5 and
    // 8 also hold 1.
    checkFile("query2/L01-L09.rules", {
            {"L01", {{0, 3, 11, 0, {{5, 1}}}}, {{0, 3, 11, 0, {{5, 1}}}, {0, 25, 10, 0, {{3, 1}}}}},
            {"L05", {{0, 56, 3, 0, {{3, 1}}}}, {{0, 56, 3, 0, {{3, 1}}}, {0, 9, 8, 0, {{24, 5}}}}},
            {"L06", {{0, 5, 11, 0, {{3, 1}}}}, {{0, 5, 11, 0, {{3, 1}}}, {0, 9, 8, 0, {{24, 3}}}}},
            {"L07", {{0, 5, 23, 0, {{3, 1}}}}, {{0, 5, 23, 0, {{3, 1}}}, {0, 10, 8, 0, {{25, 2}}}}},
            {"L09", {{0, 56, 1, 0, {{3, 1}}}}, {{0, 56, 1, 0, {{3, 1}, {5, 1}, {8, 1}}}}, "раздел 8 строка 01"},
    });
}

TEST_F(SoftControl, RulesOfR02toR08)
{
    // R02 fires on -1 in column 30 and stays quiet on 1. R06 fires when the same section and row
    // exist under form 670 and form 671, and stays quiet for two rows of form 670. R08 fires for
    // column 15 and stays quiet for column 4 of the same row.
    checkFile("query2/R02-R08.rules", {
            {"R02", {{0, 5, 3, 0, {{30, -1}}}}, {{0, 5, 3, 0, {{30, 1}}}}, "", ""},
            {"R04", {{1, 8, 2, 10101, {{3, 5}}}}, {{1, 8, 2, 10102, {{3, 5}}}}, "раздел 2.2.1.2 строка 02 очная форма обучения",
             "По строке 02 раздела 2.2.1.2 показываются данные по <b>иным</b> субъектам Российской Федерации"},
            {"R06", {{0, 1, 1, 0, {}}, {0, 1, 1, 0, {}, 671}}, {{0, 1, 1, 0, {}}, {0, 1, 2, 0, {}}}, "",
             "Нарушение целостности базы данных отчета. Для устранения ошибки обратитесь в КВЕЛЬТ."},
            {"R07", {{1, 9, 1, 1150105, {}}}, {{1, 9, 1, Spec, {}}, {1, 11, 2, 1150105, {}}}},
            {"R08", {{0, 6, 1, 0, {{15, 1}}}}, {{0, 6, 1, 0, {{4, 1}}}}},
    });
}

TEST_F(SoftControl, RulesOfS04toS56)
{
    // The S rules report addresses that name form of study, section, row and specialty or group.
    // Each quiet case adds a matching row in another section, which keeps the rule silent.
    checkFile("query2/S04-S56.rules", {
            {"S04", {{1, 12, 2, Spec, {{23, 5}}}}, {{1, 12, 2, Spec, {{23, 5}}}, {1, 9, 2, Spec, {{11, 5}}}},
             "раздел 2.2.3 (очная форма обучения) строка 02 по специальности/профессии 09.02.07"},
            {"S05", {{5, 7, 2, Spec, {{4, 3}}}}, {{5, 7, 2, Spec, {{4, 3}}}, {5, 6, 2, Spec, {{4, 3}}}},
             "раздел 2.2.1.1 (заочная форма обучения) строка 02 по специальности/профессии 09.02.07"},
            {"S06", {{1, 22, 2, Spec, {{4, 3}}}}, {{1, 22, 2, Spec, {{4, 3}}}, {1, 9, 2, Spec, {{11, 3}}}}},
            {"S07", {{1, 23, 2, Spec, {{8, 3}}}}, {{1, 23, 2, Spec, {{8, 3}}}, {1, 12, 2, Spec, {{4, 3}}}},
             "раздел 2.2.12 (очная форма обучения) строка 02 по специальности/профессии 09.02.07"},
            {"S08", {{0, 54, 1, 9, {{3, 2}}}}, {{0, 54, 1, 9, {{3, 2}}}, {1, 9, 2, Spec, {{11, 3}}}}, "раздел 7.2 строка 01",
             "Указана численность обучающихся по индивидуальному плану по УГС 09.00.00, по которой отсутствует контингент студентов."},
            // Quiet: fewer groups than students, and students of row 2 (and of 09.02.01) without groups.
            {"S09", {{1, 11, 1, Spec, {{4, 1}}}},
             {{1, 11, 1, Spec, {{4, 1}, {5, 1}}}, {1, 9, 2, Spec, {{11, 3}, {12, 2}}}, {1, 9, 5, Spec, {{11, 4}, {15, 1}}},
              {3, 9, 2, 2090201, {{11, 2}, {13, 1}, {15, 1}}}},
             "раздел 2.2.2.2 (очная форма обучения) графы 4, 5, 6 строка 01 по специальности/профессии 09.02.07"},
            {"S10", {{1, 11, 1, Spec, {{7, 1}}}}, {{1, 11, 1, Spec, {{7, 1}}}, {1, 10, 2, Spec, {{17, 2}}}},
             "раздел 2.2.2.2 (очная форма обучения) графа 7 строка 01 по специальности/профессии 09.02.07"},
            {"S26", {{0, 27, 1, 1010101, {{4, 2}}}}, {{0, 27, 1, 1010101, {{4, 2}}}, {0, 26, 1, 1010101, {{4, 2}}}}},
            {"S56", {{0, 38, 11, 9, {{7, 5}}}}, {{0, 38, 11, 9, {{7, 5}}}, {1, 9, 2, Spec, {{11, 3}}}}, "раздел 4.1 строка 11 (УГС 09.00.00)"},
    });
}

// S09, pair by pair: groups without students, or more groups than students, are reported;
// students without groups, and as many groups as students or fewer, are not.
TEST_F(SoftControl, S09ReportsGroupsWithoutStudentsOrMoreGroupsThanStudents)
{
    // The groups row is section 11 row 1 and the students row is section 9 row 2; both are written
    // for study form 1 and Spec. For "column 5 against 12 to 14", 3 groups against 1 + 1 = 2
    // students is reported, while 2 groups against 1 + 1 students is not.
    const SoftRule *rule = softRule("S09");
    ASSERT_NE(rule, nullptr);
    const struct {
        const char *what;
        std::map<int, db::Value> groups, students;
        bool reported;
    } cases[] = {
        {"groups, no students", {{4, 2}}, {}, true},
        {"more groups than students", {{4, 3}}, {{11, 2}}, true},
        {"column 5 against 12 to 14", {{5, 3}}, {{12, 1}, {13, 1}}, true},
        {"column 6 against 15, no students", {{6, 1}}, {{11, 4}}, true},
        {"as many groups as students", {{5, 2}}, {{11, 2}, {12, 1}, {14, 1}}, false},
        {"students without groups", {}, {{11, 5}, {12, 1}, {15, 2}}, false},
        {"fewer groups, and students of a column without groups", {{4, 1}}, {{11, 20}, {15, 3}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        conn->exec("DELETE FROM T_DATA");
        // An empty map writes no row at all, so "no students" means the students row is missing,
        // not present with zeros.
        if (!c.groups.empty()) row(1, 11, 1, c.groups, Spec);
        if (!c.students.empty()) row(1, 9, 2, c.students, Spec);
        EXPECT_EQ(runSoftRule(*conn, *rule, Org).size(), c.reported ? 1u : 0u);
    }
}

TEST_F(SoftControl, NoDataNoFindingsAndOtherFormsCount)
{
    // With no rows in T_DATA, neither query reports anything.
    for (int q = 1; q <= 2; ++q) EXPECT_TRUE(softControlFindings(*conn, Org, q).empty());
    // K03 reads nothing when section 2.2.1 has no row 08, though its sum would be 0.
    row(0, 6, 1, {});
    EXPECT_TRUE(runSoftRule(*conn, *softRule("K03"), Org).empty());
    // Rows of another form of the organisation are read like the form's own.
    test::insertDataRow(*conn, Org, 671, 0, 39, 13, 0, {{3, 800}});
    row(0, 39, 13, {{3, 300}});
    // The form-671 row is not filtered out, so 800 + 300 = 1100 exceeds 1000 and K44 reports,
    // although the 300 of form 670 alone would not.
    EXPECT_EQ(runSoftRule(*conn, *softRule("K44"), Org).size(), 1u);
}

TEST_F(SoftControl, RowsOrderedByCodeThenAddress)
{
    // D07 reports one row per row and book entry, K49 one per organisation.
    row(0, 39, 21, {{3, 60}});
    row(0, 27, 12, {{4, 1}}, 1010101);
    row(0, 27, 2, {{4, 1}}, 1010101);
    row(0, 27, 2, {{4, 1}}, 1010102);
    row(0, 27, 9, {{4, 1}}, 1010101);
    std::vector<std::pair<QString, QString>> got;
    for (const SoftFinding &f : softControlFindings(*conn, Org, 1))
        if (f.kod == "D07" || f.kod == "K49") got.emplace_back(f.kod, f.adress);
    // Findings are ordered by code, then by address as text. "строка 012" therefore comes before
    // "строка 02", row 12 ahead of row 2. Rows 2 of the two book entries give two equal addresses.
    const std::vector<std::pair<QString, QString>> expected = {{"D07", "раздел 2.4.2 строка 012"},
                                                               {"D07", "раздел 2.4.2 строка 02"},
                                                               {"D07", "раздел 2.4.2 строка 02"},
                                                               {"D07", "раздел 2.4.2 строка 09"},
                                                               {"K49", "раздел 4.2 строки 21 - 28"}};
    EXPECT_EQ(got, expected);
}

TEST_F(SoftControl, ReportDataOfBothQueriesWithCommentsAsText)
{
    row(0, 5, 3, {{3, -1}});       // R02, second query
    row(1, 8, 2, {{3, 5}}, 10101);  // R04, second query, comment with emphasis
    row(0, 39, 13, {{3, 2000}});   // K44, first query
    const ReportData data = softControlData(*conn, Org);
    EXPECT_EQ(data.name, SoftControlDataset);
    QStringList kods;
    for (const QStringList &r : data.rows) kods << r[data.fieldIndex("kod")];
    // K44 of the first query comes before R02 and R04 of the second, so the dataset lists the
    // first query's findings first.
    EXPECT_EQ(kods, QStringList({"K44", "R02", "R04"}));
    EXPECT_EQ(data.rows[2][data.fieldIndex("comment")],
              "По строке 02 раздела 2.2.1.2 показываются данные по <b>иным</b> субъектам Российской Федерации");
    EXPECT_EQ(data.rows[0][data.fieldIndex("INSTITUTION")], "ОО");
    // <br> and <br/> become newlines, other tags are dropped and &amp; becomes &; the leading
    // blank and the " - " are kept.
    EXPECT_EQ(commentText(" a<br> - b<br/><i>c &amp; d</i>"), " a\n - b\nc & d");
}
