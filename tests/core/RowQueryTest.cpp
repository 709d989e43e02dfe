// Rule queries answered from an organisation's rows in memory: every aggregate query of the
// rules gives what the database gives, for data where the answer is exact, and is left to the
// database where it would not be (fractions such as 0.1, rows in another form).

#include "checks/CheckSets.h"
#include "checks/ControlRun.h"
#include "checks/RowQuery.h"
#include "model/Form.h"
#include "model/Report.h"
#include "support/FilledOrganisation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::checks;

namespace {

constexpr long long Org = 700;

void collectQueries(const std::vector<Stmt> &body, std::vector<const Stmt *> &out)
{
    for (const Stmt &s : body) {
        if (s.type == Stmt::Type::Query) out.push_back(&s);
        collectQueries(s.body, out);
    }
}

std::vector<const Stmt *> ruleQueries()
{
    std::vector<const Stmt *> queries;
    const RuleBook &book = RuleBook::builtIn();
    for (int s = 1; s <= 59; ++s)
        if (const Block *b = book.section(CheckSet::Within, s)) collectQueries(b->body, queries);
    for (const Block &g : book.groups()) collectQueries(g.body, queries);
    for (int s = 6; s <= 54; ++s)
        if (const Block *b = book.section(CheckSet::Dictionary, s)) collectQueries(b->body, queries);
    return queries;
}

std::vector<std::pair<QString, db::Value>> bindingsOf(const Stmt &q, int vo)
{
    std::vector<std::pair<QString, db::Value>> bindings;
    for (const auto &[marker, value] : q.parameters)
        bindings.emplace_back(marker, marker.mid(1).toUpper() == QLatin1String("ID") ? db::Value(QString::number(Org)) : db::Value(vo));
    return bindings;
}

std::vector<db::Value> fromDatabase(db::Connection &conn, const QString &sql, const std::vector<std::pair<QString, db::Value>> &bindings)
{
    db::Statement st = conn.prepare(sql);
    for (const auto &[marker, v] : bindings) st.bind(marker, v);
    std::vector<db::Value> row;
    if (st.next())
        for (int i = 0; i < st.columnCount(); ++i) row.push_back(st.value(i));
    return row;
}

QString describe(const std::vector<db::Value> &row)
{
    QStringList parts;
    for (const db::Value &v : row)
        parts << (v.isNull() ? QStringLiteral("Null") : v.isInteger() ? QStringLiteral("int ") + v.toString() : QStringLiteral("real ") + v.toString());
    return parts.join(QStringLiteral(", "));
}

TEST(RowQueryTest, AnswersEveryAggregateRuleQueryAsTheDatabaseDoes)
{
    const std::vector<const Stmt *> queries = ruleQueries();
    int aggregates = 0;
    for (const Stmt *q : queries) aggregates += q->rowQuery ? 1 : 0;
    // Every query over T_DATA that sums is answered in memory; the others (details of the
    // organisation, single rows) stay with the database.
    for (const Stmt *q : queries)
        EXPECT_EQ(bool(q->rowQuery), q->sql.contains(QLatin1String("Sum("), Qt::CaseInsensitive) && q->sql.contains(QLatin1String("FROM T_DATA")))
            << qPrintable(q->sql);
    ASSERT_GT(aggregates, 40);

    // Whole numbers and halves (exact in any order), zeros, and an organisation without rows
    // in some sections.
    const struct {
        const char *name;
        test::FilledValues values;
        const char *afterwards;  // SQL run after filling
    } cases[] = {
        {"varying halves", test::FilledValues::Varying, ""},
        {"zeros", test::FilledValues::Zeros, ""},
        {"empty cells and sections left out", test::FilledValues::Varying,
         "UPDATE T_DATA SET GR4 = NULL WHERE ID_ROW % 3 = 0; DELETE FROM T_DATA WHERE ID_SECTION IN (10, 22, 45)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ProgramDir dir;
        auto conn = test::openDatabase(dir);
        test::fillOrganisation(*conn, Org, c.values);
        // Another organisation's rows must not count.
        test::fillOrganisation(*conn, Org + 1, test::FilledValues::Varying);
        if (*c.afterwards) conn->execScript(QString::fromUtf8(c.afterwards));
        const Snapshot snapshot = Snapshot::load(*conn, Org, form::builtIn().id);
        const SectionRows rows(snapshot);
        for (const Stmt *q : queries) {
            if (!q->rowQuery) continue;
            for (int vo : {0, 1, 3, 5}) {
                const auto bindings = bindingsOf(*q, vo);
                std::vector<db::Value> answer;
                ASSERT_TRUE(q->rowQuery->answer(rows, Org, form::builtIn().id, bindings, answer)) << qPrintable(q->sql);
                EXPECT_EQ(describe(answer), describe(fromDatabase(*conn, q->sql, bindings))) << qPrintable(q->sql) << " vo " << vo;
            }
        }
    }
}

TEST(RowQueryTest, LeavesToTheDatabaseWhatItCannotAnswerExactly)
{
    test::ProgramDir dir;
    auto conn = test::openDatabase(dir);
    test::fillOrganisation(*conn, Org, test::FilledValues::Varying);
    const auto query = RowQuery::compile(QStringLiteral(
        "SELECT Sum(T_DATA.GR3) AS P1 FROM T_DATA WHERE (((T_DATA.ID)=:ID) AND ((T_DATA.ID_Section)=5) AND ((T_DATA.ID_Row)<=13));"));
    ASSERT_TRUE(query);
    const std::vector<std::pair<QString, db::Value>> own{{QStringLiteral(":ID"), QString::number(Org)}};
    std::vector<db::Value> answer;
    {
        const Snapshot snapshot = Snapshot::load(*conn, Org, form::builtIn().id);
        EXPECT_TRUE(query->answer(SectionRows(snapshot), Org, form::builtIn().id, own, answer));
        // Another organisation, or an identifier that is not a plain whole number.
        EXPECT_FALSE(query->answer(SectionRows(snapshot), Org, form::builtIn().id, {{QStringLiteral(":ID"), QStringLiteral("701")}}, answer));
        EXPECT_FALSE(query->answer(SectionRows(snapshot), Org, form::builtIn().id, {{QStringLiteral(":ID"), QStringLiteral("0700")}}, answer));
    }
    // A tenth is not exact in a double: sums of tenths depend on their order.
    conn->exec(QStringLiteral("UPDATE T_DATA SET GR3 = 0.1 WHERE ID_SECTION = 5 AND ID_ROW = 2"));
    const Snapshot snapshot = Snapshot::load(*conn, Org, form::builtIn().id);
    EXPECT_FALSE(query->answer(SectionRows(snapshot), Org, form::builtIn().id, own, answer));

    // Texts that are not of the simple form are not compiled.
    for (const char *sql : {"SELECT STATUS_RUMC AS P1 FROM T_INSTITUTION WHERE (T_INSTITUTION.ID)=:ID;",
                            "SELECT T_DATA.GR7 AS P1 FROM T_DATA WHERE T_DATA.ID=:ID AND T_DATA.ID_SECTION=54",
                            "SELECT Sum(GR3) AS P1 FROM T_DATA WHERE ID_SECTION=5",
                            "SELECT Sum(GR3 * 2) AS P1 FROM T_DATA WHERE ID=:ID",
                            "SELECT Sum(GR3) AS P1 FROM T_DATA WHERE ID=:ID AND GR3 > 0.5"})
        EXPECT_FALSE(RowQuery::compile(QString::fromUtf8(sql))) << sql;
}

// Sums of CASE WHEN over one section read only that section's rows, yet a row of any other
// section that passes the condition still makes the sum 0 instead of Null.
TEST(RowQueryTest, CaseSumsOverOneSectionAreNullOnlyWithoutAnyRow)
{
    const QString sql = QStringLiteral(
        "SELECT Sum(CASE WHEN [ID_SECTION]=10 And [ID_ROW]=4 THEN [GR4] ELSE 0 END) AS P1,"
        " Sum(CASE WHEN [ID_SECTION] IN (10, 12) And [ID_ROW]=7 THEN [GR5] ELSE 0 END) AS P2"
        " FROM T_DATA WHERE T_DATA.ID=:ID AND T_DATA.ID_VO=:VO AND T_DATA.DIC_VAL=0");
    const auto query = RowQuery::compile(sql);
    ASSERT_TRUE(query);
    const struct {
        const char *name;
        const char *rows;  // (ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4, GR5) of the organisation
    } cases[] = {
        {"no row", ""},
        {"rows of other sections only", "(1, 5, 4, 0, 3, 3), (1, 11, 7, 0, 2, 2)"},
        {"rows of the sections in another form of study", "(2, 10, 4, 0, 3, 3), (2, 12, 7, 0, 2, 2)"},
        {"free rows of the sections only", "(1, 10, 4, 5, 3, 3), (1, 12, 7, 5, 2, 2)"},
        {"the rows summed", "(1, 10, 4, 0, 3, 1.5), (1, 10, 7, 0, 4, 2), (1, 12, 7, 0, 8, 0.5), (1, 30, 1, 0, 9, 9)"},
        {"an empty cell", "(1, 10, 4, 0, NULL, 1), (1, 12, 7, 0, 8, NULL)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ProgramDir dir;
        auto conn = test::openDatabase(dir);
        if (*c.rows)
            conn->execScript(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4, GR5) VALUES ") +
                             QString::fromUtf8(c.rows).replace(QLatin1Char('('), QStringLiteral("(%1, %2, ").arg(Org).arg(form::builtIn().id)));
        const Snapshot snapshot = Snapshot::load(*conn, Org, form::builtIn().id);
        const std::vector<std::pair<QString, db::Value>> bindings{{QStringLiteral(":ID"), QString::number(Org)}, {QStringLiteral(":VO"), 1}};
        std::vector<db::Value> answer;
        ASSERT_TRUE(query->answer(SectionRows(snapshot), Org, form::builtIn().id, bindings, answer));
        EXPECT_EQ(describe(answer), describe(fromDatabase(*conn, sql, bindings)));
    }
}

// Conjuncts that are Null on some rows (an empty cell), written in any order: the answer is
// the database's, whatever conjunct decides a row first.
TEST(RowQueryTest, ConditionsWithEmptyCellsInAnyOrderKeepTheRowsTheDatabaseKeeps)
{
    test::ProgramDir dir;
    auto conn = test::openDatabase(dir);
    // (ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4, GR5) of the organisation.
    conn->execScript(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4, GR5) VALUES "
                                    "(%1, %2, 0, 5, 1, 0, 1, NULL, 1), (%1, %2, 0, 5, 2, 0, 2, 2, NULL), (%1, %2, 0, 5, 3, 0, 4, 3, 1), "
                                    "(%1, %2, 0, 5, 4, 0, 8, NULL, NULL), (%1, %2, 0, 6, 2, 0, 16, 1, 1), (%1, %2, 0, 5, 3, 7, 32, 2, 2)")
                         .arg(Org)
                         .arg(form::builtIn().id));
    const char *conditions[] = {
        "GR4 > 1 AND ID=:ID AND ID_ROW <> 2",
        "ID_ROW <> 2 AND GR4 > 1 AND ID=:ID",
        "ID=:ID AND GR5 = 1 AND ID_ROW >= 1",
        "(GR4 > 1 OR ID_ROW = 4) AND ID=:ID AND ID_SECTION = 5",
        "GR4 IN (1, 2, 3) AND ID_ROW IN (1, 2, 3) AND ID=:ID AND DIC_VAL = 0",
        "ID=:ID AND GR4 + GR5 >= 2 AND ID_ROW <= 3",
        "GR5 = 1 AND GR4 <> 3 AND ID_SECTION IN (5, 6) AND ID=:ID",
        "GR4 < 0 AND ID=:ID",
    };
    const Snapshot snapshot = Snapshot::load(*conn, Org, form::builtIn().id);
    const std::vector<std::pair<QString, db::Value>> bindings{{QStringLiteral(":ID"), QString::number(Org)}};
    for (const char *condition : conditions) {
        const QString sql = QStringLiteral("SELECT Sum(GR3) AS P1, Sum(GR4) AS P2 FROM T_DATA WHERE ") + QString::fromUtf8(condition);
        SCOPED_TRACE(qPrintable(sql));
        const auto query = RowQuery::compile(sql);
        ASSERT_TRUE(query);
        std::vector<db::Value> answer;
        ASSERT_TRUE(query->answer(SectionRows(snapshot), Org, form::builtIn().id, bindings, answer));
        EXPECT_EQ(describe(answer), describe(fromDatabase(*conn, sql, bindings)));
    }
}

// A run whose organisation has rows in another form reads the rule queries from the database,
// and so sees those rows, as the queries over every form do.
TEST(RowQueryTest, RunSeesTheRowsOfAnotherForm)
{
    test::ProgramDir dir;
    auto conn = test::openDatabase(dir);
    conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :ID, 'ОО')", {{":ID", Org}});
    test::fillOrganisation(*conn, Org, test::FilledValues::Varying);
    const auto findingOfRow11 = [&] {
        return conn
            ->scalar(QStringLiteral("SELECT ERR FROM T_ERROR WHERE Section_ID = 38 AND Name = :NAME"),
                     {{":NAME", QStringLiteral("Графа 3 строка 11 <= сумме свободн.стр.11 графы 3")}})
            .toString();
    };
    ControlRun(*conn, Org, form::builtIn().id, Org, QLatin1Char(','), checks::RuleBook::builtIn(), form::builtIn());
    EXPECT_FALSE(findingOfRow11().startsWith(QLatin1String("10")));
    // Row 11 of section 4.1 in another form counts in the sum of the fixed rows over every form.
    conn->exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) VALUES (:ID, 671, 0, 38, 11, 0, 1000)"),
               {{":ID", Org}});
    ControlRun(*conn, Org, form::builtIn().id, Org, QLatin1Char(','), checks::RuleBook::builtIn(), form::builtIn());
    EXPECT_TRUE(findingOfRow11().startsWith(QLatin1String("10"))) << qPrintable(findingOfRow11());
}

}  // namespace

// A value cell holding a text, or a key that is not a whole number, reads otherwise in the rows
// in memory than in SQL: with such a row the run reads the rule queries from the database.
TEST(RowQueryTest, RunReadsTheDatabaseWhereTheRowsInMemoryReadOtherwise)
{
    const struct {
        const char *name;
        const char *freeRow;  // (ID_ROW, GR7) of a free row of section 54
        bool found;           // the finding "2 <= 0" of the fixed row 1 holding 2
    } cases[] = {
        {"a free row of row 1", "1, 3", false},
        {"a text with a number in front, which SQL adds as that number", "1, '3 x'", false},
        {"a row number that is not whole, which SQL does not find", "1.5, 3", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::ProgramDir dir;
        auto conn = test::openDatabase(dir);
        conn->exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR7) VALUES (%1, %2, 0, 54, 1, 0, 2)")
                       .arg(Org)
                       .arg(form::builtIn().id));
        conn->exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR7) VALUES (%1, %2, 0, 54, %3)")
                       .arg(Org)
                       .arg(form::builtIn().id)
                       .arg(QString::fromUtf8(c.freeRow).replace(QLatin1String(", "), QLatin1String(", 101, "))));
        CheckSets sets(*conn, QLatin1Char(','), checks::RuleBook::builtIn(), form::builtIn());
        sets.load(Org, form::builtIn().id);
        sets.checkWithinSection(QString::number(Org), form::builtIn().id, 54);
        const int found = conn->scalar(QStringLiteral("SELECT count(*) FROM T_ERROR WHERE Section_ID = 54 AND STRK = 1 AND ERR = '2 <= 0'")).toInt();
        EXPECT_EQ(found, c.found ? 1 : 0);
    }
}
