/*
 * Tests the self-evaluation report, whose indicators are read from rule files holding a query
 * template, named columns, sums over T_DATA cells and amounts per region code. The first tests
 * check what each shipped file holds, compare the assembled query with a golden file, parse small
 * folders to check how the SQL is built, and expect each malformed input to raise a RuleError that
 * names the file and line. The SelfEvaluation fixture builds on test::CheckData and runs the
 * report for organisation Org through rows(). The last tests trace computed indicators, the region
 * amount, and the row produced for each branch.
 */
#include "reports/SelfEvaluation.h"

#include "CheckTestData.h"
#include "platform/RuleFiles.h"

#include <QFile>

#include <optional>

using namespace kv;
using namespace kv::reports;

namespace {

struct SelfEvaluation : test::CheckData {
    // Returns one db::Row per report row; the tests below read its values by column name.
    std::vector<db::Row> rows() { return selfEvaluationRows(*conn, Org); }
};

}  // namespace

// The indicators' files: what each holds, and the query they make.
TEST(SelfEvaluationFiles, EachFileHoldsItsPartAndTheQueryIsTheReportsOwn)
{
    // Entries record the file and line they came from; for each file the test counts entries of
    // each kind and checks the first and last names, scanning sums, then columns, then regions.
    const SelfEvaluationIndicators &ind = selfEvaluationIndicators();
    const struct {
        const char *file;
        int sums, columns, regions;
        const char *first, *last;
    } expected[] = {
        {"selfevaluation/query.rules", 0, 130, 0, "pzk", "p4_7b"},
        {"selfevaluation/regions.rules", 0, 0, 85, "10101", "11302"},
        {"selfevaluation/sums.rules", 122, 0, 0, "s1_1", "s4_7b"},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.file);
        QStringList names;
        int counts[3] = {0, 0, 0};
        const std::vector<SelfEvaluationEntry> *kinds[] = {&ind.sums, &ind.columns, &ind.regions};
        for (int k = 0; k < 3; ++k)
            for (const SelfEvaluationEntry &entry : *kinds[k])
                if (entry.file == e.file) {
                    ++counts[k];
                    names << entry.name;
                    EXPECT_GT(entry.line, 0);
                }
        EXPECT_EQ(counts[0], e.sums);
        EXPECT_EQ(counts[1], e.columns);
        EXPECT_EQ(counts[2], e.regions);
        ASSERT_FALSE(names.isEmpty());
        EXPECT_EQ(names.front(), e.first);
        EXPECT_EQ(names.back(), e.last);
    }
    // The overall total equals the per-file counts added together, so every entry comes from one
    // of the three files.
    EXPECT_EQ(ind.sums.size() + ind.columns.size() + ind.regions.size(), 122u + 130u + 85u);

    // The query the report runs, character for character.
    QFile golden(QStringLiteral(KV_GOLDEN_DIR "/selfevaluation.sql"));
    // KV_GOLDEN_DIR is a string-literal macro joined to the file name; the comparison is exact, so
    // a change in whitespace alone also fails.
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(selfEvaluationSql(), QString::fromUtf8(golden.readAll()));
}

namespace {

// The indicators of one folder's files; the error's text, or none.
std::optional<QString> selfEvaluationFailure(const std::map<QString, QByteArray> &files)
{
    // Writes the given files into a new rule folder and loads it; only RuleError is caught, so any
    // other exception fails the calling test.
    const test::RuleFolder dir;
    for (const auto &[name, text] : files) dir.put(name, text);
    try {
        loadSelfEvaluation(dir.path());
    } catch (const RuleError &e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

}  // namespace

TEST(SelfEvaluationFiles, ReadsSumsColumnsAndRegionsAcrossFiles)
{
    const test::RuleFolder dir;
    const auto put = [&](const QString &name, const QByteArray &text) { dir.put(name, text); };
    // The query's quoted parts are joined across lines by "/" and by indented continuation lines,
    // and {columns}, {sums} and {zeros} are filled from the tables below.
    put("selfevaluation/a.rules", "query \"SELECT {columns}\"\n"
                                  "  / \"FROM (SELECT {sums} FROM T_DATA WHERE ID = :p_id\" /\n"
                                  "    \"  UNION ALL SELECT {zeros}) b\"\n"
                                  "columns\n"
                                  "| Column | Value |\n"
                                  "| x | b.s |\n"
                                  "| y | R(b.s, b.t + 1) - Q(b.t, 2) |\n");
    // Two rows named s add up into one sum, the "#" line still counts toward line numbers, a range
    // such as 1..3 expands to 1,2,3, and a Where value is joined with AND.
    put("selfevaluation/b.rules", "sums\n"
                                  "| Sum | Rows | Where | Value |\n"
                                  "# a term of its own\n"
                                  "| s | 5: 3, 4 |  | GR6 |\n"
                                  "| s | 22: 6 or 23: 1..3 | ID_VO=1 | GR4+GR5 |\n"
                                  "| t | 8, 13: 8 |  | GR11 |\n"
                                  "regions\n"
                                  "| TER | ZP_REGION |\n"
                                  "| 10101 | 42105.5 |\n");
    const SelfEvaluationIndicators ind = loadSelfEvaluation(dir.path());
    // R(a, b) becomes a / b * 100 rounded to two places and Q(a, b) becomes a / b rounded to two
    // places, with 0 for a zero divisor, and {zeros} becomes 0 AS each sum.
    EXPECT_EQ(ind.sql,
              "SELECT b.s AS x,\n"
              "  (CASE WHEN (b.t + 1) = 0 THEN 0 ELSE ROUND((b.s) * 1.0 / (b.t + 1) * 100, 2) END) - "
              "(CASE WHEN (2) = 0 THEN 0 ELSE ROUND((b.t) * 1.0 / (2), 2) END) AS y\n"
              "FROM (SELECT SUM(CASE WHEN (ID_SECTION IN (5) AND ID_ROW IN (3,4)) THEN GR6 ELSE 0 END) + "
              "SUM(CASE WHEN (((ID_SECTION IN (22) AND ID_ROW IN (6)) OR (ID_SECTION IN (23) AND ID_ROW IN (1,2,3))) AND ID_VO=1) "
              "THEN GR4+GR5 ELSE 0 END) AS s, SUM(CASE WHEN (ID_SECTION IN (8,13) AND ID_ROW IN (8)) THEN GR11 ELSE 0 END) AS t "
              "FROM T_DATA WHERE ID = :p_id\n"
              "  UNION ALL SELECT 0 AS s, 0 AS t) b");
    ASSERT_EQ(ind.sums.size(), 2u);
    EXPECT_EQ(ind.sums[0].line, 4);
    EXPECT_EQ(ind.columns[1].file, "selfevaluation/a.rules");
    ASSERT_EQ(ind.regions.size(), 1u);
    EXPECT_DOUBLE_EQ(ind.regions[0].amount, 42105.5);
}

TEST(SelfEvaluationFiles, MalformedFilesNameTheFileAndTheLine)
{
    // Each text is the only file, a.rules; the message must contain the expected part and begin
    // with the common prefix.
    const QByteArray query = "query \"SELECT {columns} FROM (SELECT {sums} FROM T_DATA WHERE ID = :p_id) b\"\n";
    const QByteArray columns = "columns\n| Column | Value |\n| x | b.s |\n";
    const QByteArray sums = "sums\n| Sum | Rows | Where | Value |\n| s | 5: 3 |  | GR6 |\n";
    const struct {
        QByteArray text;
        const char *what;
    } cases[] = {
        {columns + sums, "Ошибка в файле правил selfevaluation: нет запроса (query)"},
        {query + query, "строка 2: \"query\" указано дважды"},
        {"query \"a\" \"b\"\n", "строка 1: ожидается query \"строка\" / \"строка\" ..."},
        {"query \"a\" /\n", "строка 1: ожидается query \"строка\" / \"строка\" ..."},
        {"query \"a\n", "строка 1: текст в кавычках не закрыт"},
        {"  \"a\"\n", "строка 1: строка с отступом продолжает \"query\""},
        {"frobnicate\n", "строка 1: неизвестная строка"},
        {"sums 5\n", "строка 1: после \"sums\" ничего не пишется"},
        {"| Column | Value |\n", "строка 1: перед таблицей ожидается"},
        {query + "columns\n| Name | Value |\n", "строка 3: ожидается заголовок | Column | Value |"},
        {query + "columns\n| Column | Value |\n| x |\n", "строка 4: ячеек 1, а в заголовке 2"},
        {query + columns + "| x | b.s |\n", "строка 5: столбец x уже задан (файл selfevaluation/a.rules, строка 4)"},
        {query + "columns\n| Column | Value |\n| 1x | b.s |\n", "строка 4: ожидается имя столбца"},
        {query + "sums\n| Sum | Rows | Where | Value |\n| s | 5 3 |  | GR6 |\n", "строка 4: ожидается \"разделы: строки\""},
        {query + "sums\n| Sum | Rows | Where | Value |\n| s | 5: 4, 3 |  | GR6 |\n", "строка 4: список \"4, 3\" должен возрастать"},
        {query + "sums\n| Sum | Rows | Where | Value |\n| s | 5: 3 |  |  |\n", "строка 4: ожидается суммируемое значение"},
        {query + sums + "| t | 5: 3 |  | GR6 |\n| s | 5: 4 |  | GR6 |\n", "строка 6: сумма s уже задана (файл selfevaluation/a.rules, строка 4)"},
        {"regions\n| TER | ZP_REGION |\n| 1 | 2 |\n| 1 | 3 |\n", "строка 4: регион 1 уже задан"},
        {"regions\n| TER | ZP_REGION |\n| x | 2 |\n", "строка 3: ожидается код региона"},
        {"regions\n| TER | ZP_REGION |\n| 1 | 2,5 |\n", "строка 3: ожидается сумма"},
        {"query \"SELECT {rows}\"\n", "строка 1: неизвестная вставка {rows}"},
        // The database's message is placed at the row that holds the token it names.
        {query + columns + "| y | b.s + b.u |\n" + sums, "строка 5: запрос не разбирается базой данных: no such column: b.u"},
        {query + columns + "sums\n| Sum | Rows | Where | Value |\n| s | 5: 3 |  | GR31 |\n",
         "строка 7: запрос не разбирается базой данных: no such column: GR31"},
        {query + columns, "строка 1: запрос не разбирается базой данных"},
    };
    // A text that loads without error fails the ASSERT at once, since there would be no message to
    // check.
    for (const auto &c : cases) {
        const auto f = selfEvaluationFailure({{"selfevaluation/a.rules", c.text}});
        ASSERT_TRUE(f) << "accepted: " << c.text.toStdString();
        EXPECT_TRUE(f->contains(QString::fromUtf8(c.what))) << f->toStdString() << " lacks " << c.what;
        EXPECT_TRUE(f->startsWith(QStringLiteral("Ошибка в файле правил selfevaluation"))) << f->toStdString();
    }
}

TEST(SelfEvaluationRegion, AmountByRegionCode)
{
    // Codes missing from the table, the empty string, and a code with the letter O in place of
    // zero all give 0.
    const std::vector<std::pair<QString, double>> cases = {{"10101", 42105}, {"11302", 28481}, {"10909", 90791}, {"10203", 0},
                                                           {"10707", 0},     {"99999", 0},     {"", 0},           {"1O1O1", 0}};
    for (const auto &[ter, amount] : cases) EXPECT_DOUBLE_EQ(regionAmount(ter), amount) << ter.toStdString();
}

TEST_F(SelfEvaluation, OneRowWithoutBranchesAndIndicators)
{
    // Gives organisation 500 region 10101, so Region shows the inserted name and ZP_REGION shows
    // that region's amount.
    conn->exec("UPDATE T_INSTITUTION SET TER = '10101', POST = 'Адрес' WHERE ID = 500");
    conn->exec("INSERT INTO T_REGION (TER, Name) VALUES ('10101', 'Регион')");
    row(0, 5, 3, {{6, 30}, {7, 10}, {3, 2}});
    row(0, 5, 4, {{6, 10}, {3, 1}});
    row(0, 10, 8, {{9, 1}, {4, 4}});
    row(0, 39, 4, {{5, 12}, {3, 1}});
    row(0, 9, 8, {{4, 8}});
    const auto r = rows();
    // Without branches there is a single row, with pzk 1 and "-" for fil_name.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["pzk"].toInt(), 1);
    EXPECT_EQ(r[0]["Region"].toString(), "Регион");
    EXPECT_EQ(r[0]["fil_name"].toString(), "-");
    EXPECT_EQ(r[0]["p1_13"].toString(), "-");
    EXPECT_DOUBLE_EQ(r[0]["p1_1"].toDouble(), 30);
    EXPECT_DOUBLE_EQ(r[0]["p1_1_1"].toDouble(), 10);
    EXPECT_DOUBLE_EQ(r[0]["p1_3"].toDouble(), 3);
    EXPECT_DOUBLE_EQ(r[0]["p1_5a"].toDouble(), 1);
    EXPECT_DOUBLE_EQ(r[0]["p1_5b"].toDouble(), 25);             // 1 / 4 * 100
    EXPECT_DOUBLE_EQ(r[0]["p1_6b"].toDouble(), 0);              // divisor 0
    EXPECT_DOUBLE_EQ(r[0]["p2_4"].toDouble(), 100000);          // 12 / 1 / 12 * 100 * 1000
    EXPECT_DOUBLE_EQ(r[0]["p4_1b"].toDouble(), 20);             // 8 / (30 + 10) * 100
    EXPECT_EQ(r[0].names().last(), "p4_7b");

    // The report data lists ZP_REGION as its last field and holds the amount as the text "42105".
    const ReportData data = selfEvaluationData(*conn, Org);
    EXPECT_EQ(data.fields.last(), "ZP_REGION");
    EXPECT_EQ(data.rows.at(0).last(), "42105");
}

TEST_F(SelfEvaluation, OneRowPerBranchAndZerosWithoutData)
{
    // Two branches and no data give one row of zeros per branch, with 501 before 502.
    conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (501, 500, 'Филиал 1'), (502, 500, 'Филиал 2')");
    auto r = rows();  // no data of its own: one group of zeros per branch
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["fil_name"].toString(), "Филиал 1");
    EXPECT_EQ(r[1]["fil_name"].toString(), "Филиал 2");
    EXPECT_DOUBLE_EQ(r[0]["p1_1"].toDouble(), 0);

    // Data written with 501 as the last argument appears only in that branch's row: p1_13 becomes
    // 7 there and stays 0 for 502.
    row(0, 5, 3, {{6, 4}}, 0, 501);
    row(0, 5, 4, {{6, 3}}, 0, 501);
    r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_DOUBLE_EQ(r[0]["p1_13"].toDouble(), 7);
    EXPECT_DOUBLE_EQ(r[1]["p1_13"].toDouble(), 0);
    // A branch has no branches of its own.
    const auto branch = selfEvaluationRows(*conn, 501);
    ASSERT_EQ(branch.size(), 1u);
    EXPECT_EQ(branch[0]["pzk"].toInt(), 0);
    EXPECT_DOUBLE_EQ(branch[0]["p1_1"].toDouble(), 4);
}
