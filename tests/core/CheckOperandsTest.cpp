// The named operands of a rule: all of them are read before the rule is decided.

#include "CheckTestData.h"

using namespace kv;
using namespace kv::checks;
using kv::test::Found;

namespace {

struct CheckOperands : kv::test::CheckData {
    std::vector<Found> cross(const QString &text)
    {
        conn->exec("DELETE FROM T_ERROR");
        RuleBook book;
        book.parse(CheckSet::Cross, text, QStringLiteral("test.rules"));
        CheckSets sets(*conn, Separator, book, form::builtIn());
        sets.load(Org, Form);
        sets.checkAcrossSections(QString::number(Org), Form, 0);
        return findings();
    }
};

}  // namespace

TEST_F(CheckOperands, AnEmptyCellAmongTheOperandsEndsTheRunEvenWhereTheConditionDoesNotNeedIt)
{
    // Rule 2's condition reads A only; its operand B, shown in nothing, is read all the same.
    const QString rules = QStringLiteral(
        "group 1\n"
        "| No. | Rows / columns | Operands | Finding when | Name | ERR |\n"
        "| 1 | once | A = C(0, 5, 1, 3) | R1(A) > 0 | \"первое\" | f0(A) |\n"
        "| 2 | once | A = C(0, 5, 1, 3); B = C(0, 5, 2, 3) | R1(A) > 5 | \"второе\" | f0(A) |\n"
        "| 3 | once | A = C(0, 5, 1, 3) | R1(A) > 0 | \"третье\" | f0(A) |\n");
    row(0, 5, 1, {{3, 1}});
    row(0, 5, 2, {{3, 2}});
    EXPECT_EQ(cross(rules), (std::vector<Found>{{0, 0, 0, "первое", "1"}, {0, 0, 0, "третье", "1"}}));

    conn->exec("UPDATE T_DATA SET GR3 = NULL WHERE ID_ROW = 2");
    EXPECT_THROW(cross(rules), ConversionError);
    EXPECT_EQ(findings(), (std::vector<Found>{{0, 0, 0, "первое", "1"}})) << "the findings before it stay";

    conn->exec("DELETE FROM T_DATA WHERE ID_ROW = 2");  // an absent row reads 0
    EXPECT_EQ(cross(rules).size(), 2u);
}
