// The engine's forms that the dictionary-row rules rely on, on rule texts of their own.

#include "FreeRowTestData.h"

using namespace kv;
using kv::test::Found;

namespace {

using FreeRowEngine = kv::test::FreeRowData;

}  // namespace

TEST_F(FreeRowEngine, FixedAmountsRoundAsTheirDoubleAndPrintExactly)
{
    // R1 of 0.1 * GR11 rounds the double of the four-decimal product; f1 prints the product
    // itself with its half going away from zero.
    const QString rules = QStringLiteral(
        "section 9 (2.2.2)\n"
        "rows\n"
        "| No. | Rows / columns | Operands | Finding when | Name | ERR |\n"
        "| 1 | once | P = 0.1 * GR11 | R1(P) = R1(GR12) | \"r\" + row | f1(P) |\n"
        "end\n");
    struct Case {
        double gr11;
        double rounded;  // R1 of the product's double
        const char *text;
    } cases[] = {
        {24.5, 2.5, "2,5"},     // 2.45 is stored above the half
        {1.5, 0.1, "0,2"},      // 0.15 is stored below the half
        {873.5, 87.3, "87,4"},  // 87.35 is stored below the half
        {-0.4, 0, "0,0"},       // -0.04 prints without a minus sign
    };
    for (const Case &c : cases) {
        conn->exec("DELETE FROM T_DATA");
        row(0, 9, 1, {{11, c.gr11}, {12, c.rounded}}, 7);
        EXPECT_EQ(runFreeRows(rules, {9}), (std::vector<Found>{{0, 9, 1, "r1", c.text, 7}})) << c.gr11;
    }
}

TEST_F(FreeRowEngine, AFindingKeepsTheRowNumberInEightBits)
{
    // STRK and the row in the texts take the low 8 bits of ID_ROW; the row guard compares the
    // whole number.
    const QString rules = QStringLiteral(
        "section 6 (2.2.1)\n"
        "for vo = 1\n"
        "rows\n"
        "| No. | Rows | Finding when | Name | ERR |\n"
        "| 1 | all | row > 0 | \"строка 0\" + row | nn(row) |\n"
        "| 2 | 2 | row > 0 | \"только строка 2\" | \"\" |\n"
        "end\n"
        "end\n");
    row(1, 6, 2, {}, 11);
    row(1, 6, 258, {}, 12);
    EXPECT_EQ(runFreeRows(rules, {6}), (std::vector<Found>{
                                           {1, 6, 2, "строка 02", "02", 11},
                                           {1, 6, 2, "только строка 2", "", 11},
                                           {1, 6, 2, "строка 02", "02", 12},
                                       }));
}
