// Posting an edited row writes only what was edited, so two windows on one database do not
// undo each other's values, and a value the database refuses is named in Russian.

#include "model/DataSet.h"
#include "model/Report.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

constexpr long long kOrg = 101502;

const QString kRowSql = QStringLiteral(
    "SELECT * FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND ID_SECTION = 1 AND DIC_VAL = 0 "
    "ORDER BY ID_ROW");

struct TwoWindows : testing::Test {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> first = test::openDatabase(dir);
    std::unique_ptr<db::Connection> second = test::openDatabase(dir);

    void SetUp() override
    {
        test::insertDataRow(*first, kOrg, 670, 0, 1, 1, 0, {{3, 1.0}, {4, 2.0}, {5, 3.0}});
        test::insertDataRow(*first, kOrg, 670, 0, 1, 2, 0, {{3, 4.0}});
    }
    db::Value stored(int row, int column)
    {
        return first->scalar(QStringLiteral("SELECT GR%1 FROM T_DATA WHERE ID = :ID AND ID_SECTION = 1 AND ID_ROW = :R").arg(column),
                             {{":ID", kOrg}, {":R", row}});
    }
};

}  // namespace

TEST_F(TwoWindows, EachPostWritesOnlyTheCellsItsWindowEdited)
{
    DataSet a(QStringLiteral("T_DATA"), report::DataKeyFields), b(QStringLiteral("T_DATA"), report::DataKeyFields);
    a.open(*first, kRowSql, {{":ID", kOrg}});
    b.open(*second, kRowSql, {{":ID", kOrg}});
    ASSERT_EQ(a.rowCount(), 2);
    ASSERT_EQ(b.rowCount(), 2);
    // Both windows read the same row; each changes another cell of it.
    a.setValue(0, a.fieldIndex("GR3"), 10.0);
    b.setValue(0, b.fieldIndex("GR4"), 20.0);
    b.setValue(0, b.fieldIndex("GR5"), 3.0);  // the value it already had: nothing to write
    a.post();
    first->exec("UPDATE T_DATA SET GR5 = 30 WHERE ID = :ID AND ID_SECTION = 1 AND ID_ROW = 1", {{":ID", kOrg}});
    b.post();
    EXPECT_EQ(stored(1, 3).toDouble(), 10);
    EXPECT_EQ(stored(1, 4).toDouble(), 20);
    EXPECT_EQ(stored(1, 5).toDouble(), 30) << "an unchanged cell is not written back";
    EXPECT_EQ(stored(2, 3).toDouble(), 4) << "only the keyed row";

    // The same cell edited in both: the later post wins, nothing else moves.
    a.setValue(1, a.fieldIndex("GR3"), 5.0);
    b.setValue(1, b.fieldIndex("GR3"), 6.0);
    a.post();
    b.post();
    EXPECT_EQ(stored(2, 3).toDouble(), 6);
    EXPECT_EQ(stored(1, 3).toDouble(), 10);
}

TEST_F(TwoWindows, ARefusedValueNamesItsFieldInRussianAndStaysPending)
{
    DataSet founders(QStringLiteral("T_LIST_UCH"), {QStringLiteral("REC")});
    first->exec("INSERT INTO T_LIST_UCH (ID, TEL) VALUES (:ID, '1')", {{":ID", kOrg}});
    founders.open(*first, QStringLiteral("SELECT REC, ID, Name, POST, KOD_TEL, TEL, EMAIL FROM T_LIST_UCH"));
    founders.setFieldCaptions({{QStringLiteral("POST"), QStringLiteral("Адрес")}});
    founders.setValue(0, founders.fieldIndex("TEL"), QStringLiteral("2"));
    founders.setValue(0, founders.fieldIndex("POST"), QString(256, QLatin1Char('a')));
    try {
        founders.post();
        FAIL() << "the database refuses an address of 256 characters";
    } catch (const db::Error &e) {
        EXPECT_TRUE(e.message().startsWith("Не удалось сохранить значение поля «Адрес»")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("TEL")) << "the field the database accepts is not named";
        EXPECT_TRUE(e.detail().contains("CHECK constraint failed")) << e.detail().toStdString();
    }
    EXPECT_TRUE(founders.isModified());
    EXPECT_EQ(second->scalar("SELECT TEL FROM T_LIST_UCH").toString(), "1") << "nothing of the row is written";
    founders.cancel();
    EXPECT_FALSE(founders.isModified());
}
