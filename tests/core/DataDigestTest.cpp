#include "output/DataDigest.h"

#include "CheckTestData.h"
#include "support/SqlDigest.h"

#include <algorithm>

using namespace kv;
using namespace kv::output;

namespace {

QString zeros(int n) { return QString(n, QLatin1Char('0')); }

const QString DigestOfNothing = QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");

struct DataDigest : test::CheckData {
    std::vector<report::DataRow> rowsOf(long long id) { return report::readDataRows(*conn, id, Form); }
};

}  // namespace

TEST(Md5Hex, UpperCaseHexOfTheBytes)
{
    EXPECT_EQ(test::md5Hex(QString()), DigestOfNothing);
    EXPECT_EQ(test::md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

TEST_F(DataDigest, NoRowWithDataGivesTheDigestOfNothing)
{
    row(0, 1, 1, {});  // all zeros
    EXPECT_EQ(digestText(rowsOf(Org), DigestScope::Organisation), "");
    EXPECT_EQ(digestOf(rowsOf(Org), DigestScope::Organisation), DigestOfNothing);
    EXPECT_EQ(organisationDigest(*conn, Org, Form), DigestOfNothing);
    SummedRows group;
    group.add(rowsOf(Org));
    EXPECT_EQ(group.digest(), DigestOfNothing);
}

TEST_F(DataDigest, RowsWithDataInKeyOrder)
{
    row(1, 6, 1, {{3, 5}, {4, 2.5}});
    row(1, 6, 1, {{3, 1}}, 2001);              // free row after the fixed row
    row(0, 5, 2, {{3, 12.75}});                // form of study 0 comes first
    row(0, 5, 3, {{3, 5}, {4, -5}});           // sum 0: left out
    row(0, 5, 4, {{3, 5}, {4, db::Value()}});  // no sum: left out
    row(0, 5, 5, {{3, -1}});                   // negative sum: left out
    test::insertDataRow(*conn, Org, 671, 0, 5, 6, 0, {{3, 9}});  // another form
    row(0, 5, 4, {{3, 9}}, 0, Org + 1);                          // another organisation
    const QString expected = "0512,75" + zeros(27) + "1652,5" + zeros(26) + "161" + zeros(27);
    std::vector<report::DataRow> rows = rowsOf(Org);
    EXPECT_EQ(digestText(rows, DigestScope::Organisation), expected);
    std::reverse(rows.begin(), rows.end());  // rows in another order are put in key order
    EXPECT_EQ(digestText(rows, DigestScope::Organisation), expected);
    EXPECT_EQ(test::sqlDigestText(*conn, Org, Form, DigestScope::Organisation), expected);
    EXPECT_EQ(digestOf(rows, DigestScope::Organisation), test::sqlDigest(*conn, Org, Form, DigestScope::Organisation));
    EXPECT_EQ(organisationDigest(*conn, Org, Form), test::sqlDigest(*conn, Org, Form, DigestScope::Organisation));
}

// The digest of rows read one after another is the digest of the rows kept and put in key
// order, also where a key is stored so that it reads differently than the database orders it.
TEST_F(DataDigest, RowsReadOneAfterAnotherGiveTheDigestOfTheRowsKept)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"plain keys", nullptr},
        {"a row number stored as a text", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, GR3) VALUES (500, 670, 0, 5, 'x', 4)"},
        {"a form of study beyond the row type's range", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, GR3) "
                                                        "VALUES (500, 670, 4294967297, 5, 1, 4)"},
        {"a row number with a fraction", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, GR3) VALUES (500, 670, 1, 6, 2.5, 4)"},
        {"a section read as a row's key twice", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, GR3) "
                                                "VALUES (500, 670, 0, 4294967301, 2, 4)"},
        {"a value cell holding a text", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, GR3, GR4) VALUES (500, 670, 1, 6, 2, 'x', 4)"},
        {"a form of study below zero", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, GR3) VALUES (500, 670, -1, 7, 1, 4)"},
    };
    for (const auto &[name, sql] : cases) {
        conn->exec("DELETE FROM T_DATA");
        row(0, 5, 2, {{3, 12.75}});
        row(0, 5, 3, {{3, 5}, {4, -5}});  // no data
        row(1, 6, 1, {{3, 5}, {4, 2.5}});
        row(1, 6, 1, {{3, 1}}, 2001);
        row(1, 6, 3, {{3, 7}});
        if (sql) conn->exec(QString::fromLatin1(sql));
        const std::vector<report::DataRow> rows = rowsOf(Org);
        EXPECT_EQ(organisationDigest(*conn, Org, Form), digestOf(rows, DigestScope::Organisation)) << name;
        EXPECT_NE(digestOf(rows, DigestScope::Organisation), DigestOfNothing) << name;
    }
}

TEST_F(DataDigest, HeadWithBranchesSumsPerKeyAndOrdersBySectionFirst)
{
    constexpr long long Branch = 501, Foreign = 600;
    conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (501, 500, 'Ф'), (600, 600, 'Чужая')");
    row(3, 6, 1, {{3, 1}});
    row(1, 6, 1, {{3, 2}});
    row(1, 6, 1, {{3, 0.5}, {5, 1}}, 0, Branch);
    row(0, 5, 1, {{3, 7}}, 0, Branch);
    row(1, 6, 2, {{3, 3}});
    row(0, 5, 1, {{3, 100}}, 0, Foreign);
    row(0, 5, 2, {{3, 1}, {4, -1}});  // no data: left out before summing
    // Section 5 before 6; row 1 of section 6: form of study 1 (summed with the branch) before 3.
    SummedRows group;
    group.add(rowsOf(Org));
    group.add(rowsOf(Branch));
    const QString expected = "057" + zeros(27) + "162,501" + zeros(25) + "361" + zeros(27) + "163" + zeros(27);
    EXPECT_EQ(group.digestText(), expected);
    // A head without branches: its own rows, ordered by section before form of study.
    SummedRows alone;
    alone.add(rowsOf(Foreign));
    EXPECT_EQ(alone.digestText(), "05100" + zeros(27));

    // The database's own selection, sums and order give the same texts.
    EXPECT_EQ(test::sqlDigestText(*conn, Org, Form, DigestScope::HeadWithBranches), expected);
    EXPECT_EQ(group.digest(), test::sqlDigest(*conn, Org, Form, DigestScope::HeadWithBranches));
    EXPECT_EQ(alone.digest(), test::sqlDigest(*conn, Foreign, Form, DigestScope::HeadWithBranches));
    EXPECT_EQ(digestOf(rowsOf(Org), DigestScope::Organisation), test::sqlDigest(*conn, Org, Form, DigestScope::Organisation));
}
