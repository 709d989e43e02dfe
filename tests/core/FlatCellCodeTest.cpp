// The flat form of the expressions of cells finds what walking their trees finds: the shipped
// rules, laid out (flat) and only parsed (trees), run over organisations whose rows take the
// paths where the two could part: varying values, zeros, absent rows, empty cells, texts in
// value cells, odd keys and another organisation's rows. Rules written for the test reach the
// parts of the flat form that the shipped rules do not use: calls whose arguments are computed,
// expressions too deep for its stack, and the errors a step raises.

#include "CheckTestData.h"
#include "MemoryCells.h"
#include "checks/ControlRun.h"
#include "checks/Evaluator.h"
#include "platform/RuleFiles.h"
#include "support/FilledOrganisation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace kv;
using namespace kv::checks;

namespace {

// Builds the shipped rules by parsing each file under the resource folder ":/checks/rules"
// directly, without the loading that lays expressions out flat. The test below expects this book
// to hold no flat expression at all.
const RuleBook &shippedTrees()
{
    // A function-local static is built on the first call only, so every test in the run shares one
    // parsed book.
    static const RuleBook book = [] {
        RuleBook b;
        // Maps each folder name to its check set; a file read from a folder that matches none of
        // the three is left out of the book.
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
    // The counter is held in a std::function so that the lambda can call itself. A null pointer
    // ends a branch, and every expression with code set counts once before its arguments and body
    // are walked. For example, one coded call with two coded arguments counts 3.
    std::function<void(const ExprP &)> count = [&](const ExprP &e) {
        if (!e) return;
        if (e->code) ++n;
        for (const ExprP &a : e->args) count(a);
        count(e->body);
    };
    // For each statement, the loop's condition, the rule's operands and its condition are counted,
    // and nested statement bodies are counted by recursion.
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

// Walks the same places as walk below: sections 0 to 60 of the within and dictionary sets, then
// every group of the cross set. A section numbered above 60 would not be counted.
int flatExpressions(const RuleBook &book)
{
    int n = 0;
    for (int s = 0; s <= 60; ++s)
        for (CheckSet set : {CheckSet::Within, CheckSet::Dictionary})
            if (const Block *b = book.section(set, s)) n += flatExpressions(b->body);
    for (const Block &g : book.groups()) n += flatExpressions(g.body);
    return n;
}

// Everything one control run leaves behind, so that the run over trees and the run over the flat
// form can be compared field by field.
struct Outcome {
    QString result;  // the run's result, or the message it ended with
    std::vector<db::Row> rows;  // T_ERROR whole, in its order
};

struct FlatCellCode : test::CheckData {
    // Runs the whole control over the fixture's organisation. A result ends up as the number of
    // the enum value, and a Failure ends up as its message. The test below relies on a result
    // longer than two characters being a message.
    Outcome run(const RuleBook &rules)
    {
        Outcome o;
        try {
            o.result = QString::number(int(ControlRun(*conn, Org, Form, Org, Separator, rules, form::builtIn())));
        } catch (const Failure &e) {
            o.result = e.message();
        }
        // All findings are read in insertion order, so the two runs must write the same rows in
        // the same sequence for the comparison to pass.
        o.rows = conn->select("SELECT ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR ORDER BY rowid");
        return o;
    }
};

// Every instance as one line: the rule, its outcome, the loop variables and parameters as the
// evaluator holds them, and the finding of a failed instance.
class InstanceLines final : public InstanceReport {
public:
    QStringList lines;
    // Called once per rule instance. A rule numbered 7 that fails with slot values 3 and 1 gives
    // "7 failed 3 1 | vo section strk | name | err". A passed instance has no part after the slot
    // values.
    void instance(Evaluator &at, const Rule &rule, bool failed) override
    {
        QString s = QString::number(rule.number) + (failed ? QStringLiteral(" failed") : QStringLiteral(" passed"));
        for (int64_t v : at.slotValues()) s += QLatin1Char(' ') + QString::number(v);
        if (failed) {
            const Finding f = at.finding();
            // The multi-argument arg fills %4 with the name and %5 with the error text in one
            // pass.
            s += QStringLiteral(" | %1 %2 %3 | %4 | %5").arg(f.vo).arg(f.section).arg(f.strk).arg(f.name, f.err);
        }
        lines << s;
    }
};

// Every block of the book over the rows, each walk ending with "end" or the message it ended with.
QStringList walk(const RuleBook &book, const std::vector<DataRow> &rows)
{
    QStringList out;
    // Each block gets its own cells and report, so nothing one block leaves in them reaches the
    // next. The evaluator always runs as organisation "500" with form 670 and a comma separator.
    const auto run = [&](CheckSet set, const Block &block, int section) {
        MemoryCells cells(rows);
        InstanceLines report;
        try {
            Evaluator(cells, report, set, block, QStringLiteral("500"), 670, section, 500LL, QLatin1Char(',')).run();
            // Placed after run returns and skipped when a Failure is thrown, so the last line of
            // each walk shows whether the block finished or stopped, and with which message.
            report.lines << QStringLiteral("end");
        } catch (const Failure &e) {
            report.lines << e.message();
        }
        out << report.lines;
    };
    // Blocks are visited in a fixed order: sections by number, within before dictionary, then
    // groups. This keeps the two walks' lines comparable line by line.
    for (int s = 0; s <= 60; ++s)
        for (CheckSet set : {CheckSet::Within, CheckSet::Dictionary})
            if (const Block *b = book.section(set, s)) run(set, *b, s);
    // Groups run as the cross set, with section 0.
    for (const Block &g : book.groups()) run(CheckSet::Cross, g, 0);
    return out;
}

struct WrittenRules {
    const char *what;
    QString text;
    // Matched as a substring of the last line of all the walks, not as the whole line.
    const char *ending;  // what the last walk ends with
};

// The rules read from a folder as the program reads its own (flat) and only parsed (trees)
// walk the rows alike.
void expectFlatAsTrees(const QString &folder, CheckSet set, const WrittenRules &rules, const std::vector<DataRow> &rows)
{
    // The rules are written as folder/test.rules in a temporary directory, because loadDirectory
    // reads a folder tree the way the program reads its own. The same text parsed directly gives
    // the tree form.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    QFile file(dir.filePath(folder + QStringLiteral("/test.rules")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(rules.text.toUtf8());
    file.close();
    const RuleBook flat = RuleBook::loadDirectory(dir.path());
    RuleBook trees;
    trees.parse(set, rules.text, folder + QStringLiteral("/test.rules"));
    // Guards the comparison. Without any flat expression, the flat book would only be compared
    // with trees against trees.
    EXPECT_GT(flatExpressions(flat), 0) << rules.what;
    const QStringList byFlat = walk(flat, rows), byTrees = walk(trees, rows);
    // On a mismatch, both walks are printed in full, one line per instance.
    EXPECT_EQ(byFlat, byTrees) << rules.what << "\nflat:\n" << byFlat.join(QLatin1Char('\n')).toStdString() << "\ntrees:\n"
                               << byTrees.join(QLatin1Char('\n')).toStdString();
    // Asserted before back(), which must not be called on an empty list.
    ASSERT_FALSE(byTrees.isEmpty());
    EXPECT_TRUE(byTrees.back().contains(QString::fromUtf8(rules.ending))) << rules.what << ": " << byTrees.back().toStdString();
}

}  // namespace

TEST(FlatCellCodeBook, TheShippedRulesAreFlatOnceLaidOutAndTreesWhenOnlyParsed)
{
    // The built-in book is laid out at load, so its shipped rules give more than a thousand flat
    // expressions.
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
             // Copies every fifth row as another form of study, shifted by 9, with its row number
             // raised by 2000, so keys appear that no rule names.
             c.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) "
                    "SELECT ID, ID_FORM, ID_VO + 9, ID_SECTION, ID_ROW + 2000, DIC_VAL, GR3 + 1 FROM T_DATA WHERE ID_ROW % 5 = 0");
             // Copies organisation 500's rows as organisation 501 with different values; a run
             // that read them would find differently.
             c.exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4) "
                    "SELECT 501, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3 + 3, GR4 * 2 FROM T_DATA WHERE ID = 500");
         }},
    };
    int ended = 0;
    for (const auto &c : cases) {
        // T_DATA is emptied before each case so that rows from the previous case's changes do not
        // carry over.
        conn->exec("DELETE FROM T_DATA");
        test::fillOrganisation(*conn, Org, c.values);
        if (c.change) c.change(*conn);
        // Trees and flat form run on the same data, one after the other, and each reads T_ERROR
        // right after its own run.
        const Outcome trees = run(shippedTrees());
        const Outcome flat = run(RuleBook::builtIn());
        EXPECT_EQ(flat.result, trees.result) << c.what;
        // Asserted so that the cell-by-cell loop below never indexes past the shorter list.
        ASSERT_EQ(flat.rows.size(), trees.rows.size()) << c.what;
        for (size_t i = 0; i < flat.rows.size(); ++i)
            for (int k = 0; k < trees.rows[i].size(); ++k)
                ASSERT_EQ(flat.rows[i][k], trees.rows[i][k]) << c.what << ", finding " << i << ": " << trees.rows[i][k].toString().toStdString();
        // Counts the cases whose run ended with a message rather than an enum number.
        if (trees.result.size() > 2) ++ended;
    }
    EXPECT_EQ(ended, 2);  // the two empty cells end their runs
}

TEST(FlatCellCodeBook, WrittenRulesWithinASectionFindWhatTheirTreesFind)
{
    // The header of section 5 that every case below is appended to before it is written and
    // parsed.
    const QString head = QStringLiteral("section 5 (2.1)\n| No. | Rows / columns | Operands | Condition | Missing | STRK | Name | ERR |\n");
    // Row 4 is absent; GR6 of row 3 is empty.
    const std::vector<DataRow> rows = {dataRow(0, 5, 1, 0, {{3, 10}, {4, 0}, {5, 2.5}}), dataRow(0, 5, 2, 0, {{3, 4}, {4, 2}, {5, 0.35}}),
                                       dataRow(0, 5, 3, 0, {{3, 12}, {4, 3}}, {6}), dataRow(0, 5, 5, 0, {{3, 1}, {4, 1}, {14, 0.25}})};
    // Builds an expression nested 38 levels deep. i = 2 gives "c3[3] - (c3[1])" and i = 3 gives
    // "c3[4] - (c3[3] - (c3[1]))", the row cycling through 1 + i % 5.
    QString deep = QStringLiteral("c3[1]");
    for (int i = 2; i < 40; ++i) deep = QStringLiteral("c3[%1] - (%2)").arg(1 + i % 5).arg(deep);
    // Each case names the text its last walk must contain: a message from a failing step, or "end"
    // when every block finishes.
    const WrittenRules cases[] = {
        {"a division by zero", QStringLiteral("| 1 | r = 1..3 | A = c3[r] | R1(c3[r] / c4[r]) >= 0 | zero | r | \"n\" + r | f1(c3[r] / c4[r]) |\n"),
         "деление на ноль"},
        {"a division by zero where the row is absent and skips", QStringLiteral("| 1 | r = 4, 5 | A = c3[r] | c3[r] / c4[r] >= 0 | skip | r | \"n\" + r | f1(A) |\n"),
         "деление на ноль"},
        {"columns of a loop beyond the last", QStringLiteral("for k = 28..32\n| 1 | k | A = ck[1] | R1(ck[2]) >= R1(ck[1]) | zero | 0 | \"n\" + k | f0(ck[1]) |\nend\n"),
         "столбец 31 вне диапазона 3..30"},
        {"calls with computed arguments, many arguments and calls in calls",
         QStringLiteral("def A[i] = c3[i] + c4[i]\ndef B[j] = A[j] - A[j + 1]\ndef C[i, j] = A[i] * c5[j]\n"
                        "def N[a, b, c, d, e, f, g, h, i] = c3[a] + c3[b] + c3[c] + c3[d] + c3[e] + c3[f] + c3[g] + c3[h] + c4[i]\n"
                        "def T = c3[1] + c4[2]\ndef P[i] = c3[i] * T\ndef Q[j] = P[j + 1] - P[j]\ndef S[k] = sum(Q[i] + k; i = 1..3)\n"
                        "| 1 | r = 1..5 | X = B[r] | R1(B[r]) >= R1(C[r, 1]) | zero | r | \"n\" + r | f1(B[r]) + \"/\" + f2(C[1, r]) |\n"
                        "| 2 | r = 1..5 | X = C[2, r] | R2(C[r, 2] + A[1]) < R1(A[r]) | skip | r | \"n\" + r | f1(C[r, 2]) + J1(A[i]; i = 1..5) |\n"
                        "| 3 | r = 1..5 | X = N[r, 1, 2, 3, 5, 1, 2, r, 2] | R1(N[1, 2, 3, 5, 1, 2, r, 2, r]) >= R1(S[r] + Q[r * 0 + 1]) | zero | r | \"n\" + r | f1(N[r, r, r, r, r, r, r, r, r]) + f1(S[r]) |\n"),
         "end"},
        {"negated and mixed comparisons",
         QStringLiteral("def ok[i] = R1(c3[i]) >= R1(c4[i])\n"
                        "| 1 | r = 1..5 | X = -c3[r] | ok[r] and -R1(c3[r]) <= R2(c4[r]) and R1(c3[r]) >= 5 | zero | r | \"n\" + r | f1(-c3[r] - c4[r]) |\n"
                        "| 2 | r = 1..5 | X = c3[r] | not (-(c3[r] + c4[r]) < -11) | zero | r | \"n\" + r | int(-c4[r]) |\n"),
         "end"},
        {"an empty cell read inside a call", QStringLiteral("def A[i] = c3[i] + c6[i]\n| 1 | r = 1..4 | X = c3[r] | R1(A[r]) >= 0 | zero | r | \"n\" + r | f1(A[r]) |\n"),
         "Could not convert variant of type (Null) into type (Double)"},
        {"an absent row that skips before an empty cell",
         QStringLiteral("| 1 | r = 1..4 | A = c3[4] + c6[3] | R1(c6[r]) >= 0 | skip | r | \"n\" + r | f1(c6[r]) |\n"
                        "| 2 | r = 3..5 | A = c3[r] | R1(c3[4] + c6[r]) >= 0 | skip | r | \"n\" + r | f1(c6[r]) |\n"),
         "end"},
        {"an expression deeper than the stack of steps", QStringLiteral("| 1 | r = 1..5 | X = %1 | R1(%1) >= R1(c4[r]) | zero | r | \"n\" + r | f1(%1) |\n").arg(deep), "end"},
        {"sums over loops with absent rows",
         QStringLiteral("| 1 | r = 1..5 | X = c3[r] | R1(sum(c3[i] - c4[r]; i = 2..5)) = R1(c3[r] + c4[4]) | zero-E | r | \"n\" + r | f0(c4[4]) + \" <= \" + J0(c3[1..5]) |\n"
                        "for k = 3..5\n| 2 | k | X = ck[1] | R1(ck[1]) <= R1(sum(ck[r]; r = 1..5)) | zero-E | 0 | \"n\" + k | f0(sum(ck[r] * 2; r = 1, 2, 4)) |\nend\n"),
         "end"},
        {"rows beyond 32 bits and computed rows",
         QStringLiteral("| 1 | once | X = c3[3000000000] | R1(c3[-1]) = R1(c3[4294967301]) | zero | 0 | \"n\" | f0(c3[4294967301]) |\n"
                        "| 2 | r = 1..3 | X = c3[r + 1] | R1(c3[r + 1]) >= R1(c4[r * 2 - 1]) | zero-E | 0 | \"n\" | f0(c3[r + 1]) |\n"),
         "end"},
        {"chains, logic and fixed amounts",
         QStringLiteral("| 1 | r = 1..5 | X = c3[r] | 0 < R1(c3[r]) <= 10 | zero | r | \"n\" | \"e\" |\n"
                        "| 2 | r = 1..5 | X = c3[r] | if R1(c4[r]) = 0 then R1(c5[r]) = 0 | zero | r | \"n\" | \"e\" |\n"
                        "| 3 | r = 1..5 | X = c3[r] | R1(c4[r]) = 0 iff R2(c5[r]) = 0 | zero | r | \"n\" | \"e\" |\n"
                        "| 4 | r = 1..5 | X = c3[r] | R1(c3[r]) + R1(c4[r]) = R1(c5[r]) or c3[r] - c4[r] > 7 | zero | r | \"n\" | \"e\" |\n"
                        "| 5 | r = 1..5 | X = c3[r] | (c14[r] + 0.5) * c3[r] >= c4[r] * 2 - 0.05 | zero | r | \"n\" | f2((c14[r] + 0.5) * c3[r]) |\n"
                        "| 6 | r = 1..5 | X = c3[r] | r in (1, 3) or c3[r] / 1440 * 15 > 0.0001 | zero | r | \"n\" | \"e\" |\n"
                        "lookup section, row\n"
                        "| 7 | r = 1..5 | X = c3[r] | R1(c3[r]) >= R1(c4[r]) | zero | r | \"n\" | int(c3[r]) |\n"),
         "end"},
    };
    // Every case goes into the within folder under the same section header, over the same four
    // rows.
    for (const WrittenRules &c : cases) expectFlatAsTrees(QStringLiteral("within"), CheckSet::Within, {c.what, head + c.text, c.ending}, rows);
}

TEST(FlatCellCodeBook, WrittenRulesAcrossSectionsAndOnFreeRowsFindWhatTheirTreesFind)
{
    // The header of group 1, prefixed to every cross case; its table has a VO_ID column in place
    // of STRK and Missing.
    const QString group = QStringLiteral("group 1 (x)\n| No. | Rows / columns | Operands | Finding when | VO_ID | Name | ERR |\n");
    // Section 8 has a row 1 in each form of study and a row 2 with an empty GR4 in form 5.
    const std::vector<DataRow> fixed = {dataRow(0, 5, 1, 0, {{3, 10}, {4, 0}}), dataRow(1, 8, 1, 0, {{3, 4}, {4, 2}}), dataRow(3, 8, 1, 0, {{3, 7}, {4, 2}}),
                                        dataRow(5, 8, 2, 0, {{3, 12}, {4, 3}}, {4}), dataRow(7, 8, 1, 0, {{3, 99}})};
    // The cross cases walk the rows of section 8 in several forms of study, and row 1 of section
    // 5.
    const WrittenRules cross[] = {
        {"cells of the current form of study, by call and of any form",
         QStringLiteral("def D[v, k] = C(v, 8, 1, k) + C(0, 5, 1, k)\n"
                        "for vo = 1, 3, 5, 7\n"
                        "| 1 | once | A = C(vo, 8, 1, 3); B = C(vo, 8, 2, 3) | R1(A) > R1(B) | vo | \"n\" + vo | f0(A) + \" \" + f0(B) |\n"
                        "| 2 | k = 3, 4 | A = C(vo, 8, 1, k) | R1(C(*, 8, 1, k)) <> R1(D[vo, k]) | vo | \"n\" + vo | f0(A) |\n"
                        "| 3 | once | A = C(vo + 2, 8, 1, 3) | R1(A) > R1(C(vo * 1, 8, 1, 3)) | vo | \"n\" + vo | f0(A) |\n"
                        "end\n"),
         "end"},
        {"an empty cell in a later pass",
         QStringLiteral("for vo = 1, 3, 5\n| 1 | k = 3, 4 | A = C(vo, 8, 1, k) | R1(C(vo, 8, 2, k)) > 0 | vo | \"n\" + vo | f0(A) |\nend\n"),
         "Could not convert variant of type (Null) into type (Double)"},
        {"columns beyond the last", QStringLiteral("| 1 | k = 29..31 | A = C(0, 5, 1, k) | R1(A) > 0 | 0 | \"n\" + k | f0(A) |\n"), "столбец 31 вне диапазона 3..30"},
    };
    // Every cross case goes into the cross folder and is walked over the fixed rows.
    for (const WrittenRules &c : cross) expectFlatAsTrees(QStringLiteral("cross"), CheckSet::Cross, {c.what, group + c.text, c.ending}, fixed);

    // Opens section 6 with a loop over forms of study 1 and 3 and a rows block. Each case is
    // closed by the two "end" lines added below.
    const QString section = QStringLiteral("section 6 (2.2.1)\nfor vo = 1, 3\nrows\n| No. | Forms of study | Rows | Relation that must hold | Name | ERR | Rows / columns |\n");
    // The second free row has an empty GR8 and a zero GR4; the third an ID_ROW beyond 8 bits.
    const std::vector<DataRow> freeRows = {dataRow(1, 6, 1, 1001, {{3, 10}, {4, 1}, {5, 1}}), dataRow(1, 6, 2, 1002, {{3, 4}}, {8}),
                                       dataRow(3, 6, 258, 1003, {{3, 7}, {4, 2}})};
    // The free-row cases: a loop over columns, fixed amounts and a division by zero, an empty
    // cell, and columns past 30.
    const WrittenRules dictionary[] = {
        {"columns of a loop, fixed amounts and a division by zero",
         QStringLiteral("| 1 | 1, 3 | all | R1(GRk) <= R1(GR3 + GR4) | \"n\" + k + \" \" + row | F0(GRk) | k = 3..5 |\n"
                        "| 2 | 1, 3 | all | R2(GR3 * 4 + (GR4 - GR5) * 0.1) >= R2(GR3 / GR4) | \"n\" + row | F2(GR3 * 0.05) | once |\n"),
         "деление на ноль"},
        {"an empty free cell", QStringLiteral("| 1 | 1, 3 | all | R1(GRk) >= 0 | \"n\" + k | F0(GRk) | k = 3..9 |\n"),
         "Could not convert variant of type (Null) into type (Double)"},
        {"free columns beyond the last", QStringLiteral("| 1 | 1, 3 | all | R1(-GRk) <= 0 | \"n\" + k | F0(GRk) | k = 29..31 |\n"), "столбец 31 вне диапазона 3..30"},
    };
    // The two "end" lines close the rows block first and then the form-of-study loop opened in the
    // section header.
    for (const WrittenRules &c : dictionary)
        expectFlatAsTrees(QStringLiteral("dictionary"), CheckSet::Dictionary, {c.what, section + c.text + QStringLiteral("end\nend\n"), c.ending}, freeRows);
}
