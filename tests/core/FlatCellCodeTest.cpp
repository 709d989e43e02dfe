// The flat form of the expressions of cells finds what walking their trees finds: the shipped
// rules, laid out (flat) and only parsed (trees), run over organisations whose rows take the
// paths where the two could part: varying values, zeros, absent rows, empty cells, texts in
// value cells, odd keys and another organisation's rows.

#include "CheckTestData.h"
#include "checks/ControlRun.h"
#include "checks/RuleFiles.h"
#include "support/FilledOrganisation.h"

#include <functional>

using namespace kv;
using namespace kv::checks;

namespace {

const RuleBook &shippedTrees()
{
    static const RuleBook book = [] {
        RuleBook b;
        const std::pair<CheckSet, QString> sets[] = {
            {CheckSet::Within, QStringLiteral("within")}, {CheckSet::Cross, QStringLiteral("cross")}, {CheckSet::Dictionary, QStringLiteral("dictionary")}};
        for (const RuleFile &file : readRuleFiles(QStringLiteral(":/checks/rules"), {QStringLiteral("within"), QStringLiteral("cross"), QStringLiteral("dictionary")}))
            for (const auto &[set, name] : sets)
                if (name == file.folder) b.parse(set, file.text, file.name);
        return b;
    }();
    return book;
}

// How many expressions reachable from the statements have a flat form.
int flatExpressions(const std::vector<Stmt> &body)
{
    int n = 0;
    std::function<void(const ExprP &)> count = [&](const ExprP &e) {
        if (!e) return;
        if (e->code) ++n;
        for (const ExprP &a : e->args) count(a);
        count(e->body);
    };
    for (const Stmt &s : body) {
        count(s.condition);
        if (s.rule) {
            for (const ExprP &o : s.rule->operands) count(o);
            count(s.rule->condition);
        }
        n += flatExpressions(s.body);
    }
    return n;
}

int flatExpressions(const RuleBook &book)
{
    int n = 0;
    for (int s = 0; s <= 60; ++s)
        for (CheckSet set : {CheckSet::Within, CheckSet::Dictionary})
            if (const Block *b = book.section(set, s)) n += flatExpressions(b->body);
    for (const Block &g : book.groups()) n += flatExpressions(g.body);
    return n;
}

struct Outcome {
    QString result;  // the run's result, or the message it ended with
    std::vector<db::Row> rows;  // T_ERROR whole, in its order
};

struct FlatCellCode : test::CheckData {
    Outcome run(const RuleBook &rules)
    {
        Outcome o;
        try {
            o.result = QString::number(int(ControlRun(*conn, Org, Form, Org, Separator, rules)));
        } catch (const Failure &e) {
            o.result = e.message();
        }
        o.rows = conn->select("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR ORDER BY rowid");
        return o;
    }
};

}  // namespace

TEST(FlatCellCodeBook, TheShippedRulesAreFlatOnceLaidOutAndTreesWhenOnlyParsed)
{
    EXPECT_GT(flatExpressions(RuleBook::builtIn()), 1000);
    EXPECT_EQ(flatExpressions(shippedTrees()), 0);
}

TEST_F(FlatCellCode, TheShippedRulesFindWhatTheirTreesFind)
{
    const struct {
        const char *what;
        test::FilledValues values;
        std::function<void(db::Connection &)> change;
    } cases[] = {
        {"varying values", test::FilledValues::Varying, {}},
        {"zeros but one cell", test::FilledValues::Zeros,
         [](db::Connection &c) { c.exec("UPDATE T_DATA SET GR3 = 1 WHERE ID_SECTION = 5 AND DIC_VAL = 0 AND ID_ROW = 1"); }},
        {"every third fixed row absent", test::FilledValues::Varying,
         [](db::Connection &c) { c.exec("DELETE FROM T_DATA WHERE DIC_VAL = 0 AND ID_ROW % 3 = 1"); }},
        {"every free row absent", test::FilledValues::Varying, [](db::Connection &c) { c.exec("DELETE FROM T_DATA WHERE DIC_VAL <> 0"); }},
        {"an empty cell in a late section", test::FilledValues::Varying,
         [](db::Connection &c) { c.exec("UPDATE T_DATA SET GR5 = NULL WHERE ID_SECTION = 29 AND ID_ROW = 3 AND DIC_VAL = 0"); }},
        {"an empty cell in a free row", test::FilledValues::Varying,
         [](db::Connection &c) { c.exec("UPDATE T_DATA SET GR7 = NULL WHERE ID_SECTION = 6 AND DIC_VAL = 1010"); }},
        {"texts in value cells", test::FilledValues::Varying,
         [](db::Connection &c) { c.exec("UPDATE T_DATA SET GR4 = '12,5', GR6 = 'x' WHERE ID_ROW % 4 = 2"); }},
        {"odd keys and another organisation's rows", test::FilledValues::Varying, [](db::Connection &c) {
             c.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) "
                    "SELECT ID, ID_FORM, ID_VO + 9, ID_SECTION, ID_ROW + 2000, DIC_VAL, GR3 + 1 FROM T_DATA WHERE ID_ROW % 5 = 0");
             c.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4) "
                    "SELECT 501, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3 + 3, GR4 * 2 FROM T_DATA WHERE ID = 500");
         }},
    };
    int ended = 0;
    for (const auto &c : cases) {
        conn->exec("DELETE FROM T_DATA");
        test::fillOrganisation(*conn, Org, c.values);
        if (c.change) c.change(*conn);
        const Outcome trees = run(shippedTrees());
        const Outcome flat = run(RuleBook::builtIn());
        EXPECT_EQ(flat.result, trees.result) << c.what;
        ASSERT_EQ(flat.rows.size(), trees.rows.size()) << c.what;
        for (size_t i = 0; i < flat.rows.size(); ++i)
            for (int k = 0; k < trees.rows[i].size(); ++k)
                ASSERT_EQ(flat.rows[i][k], trees.rows[i][k]) << c.what << ", finding " << i << ": " << trees.rows[i][k].toString().toStdString();
        if (trees.result.size() > 2) ++ended;
    }
    EXPECT_EQ(ended, 2);  // the two empty cells end their runs
}
