// Invariants of the shipped form description that the workspace relies on.

#include "model/Form.h"
#include "model/Report.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Each test gets a fresh program directory and a database opened from it; dir is declared before
// conn so it exists when openDatabase runs, and select binds :F to the built-in form's id so
// queries see only that form's rows.
struct FormDescription : testing::Test {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
    std::vector<db::Row> select(const QString &sql) { return conn->select(sql, {{":F", form::builtIn().id}}); }
};

}  // namespace

TEST_F(FormDescription, OnePagePerSectionGenericOrDesigned)
{
    // The kinds of T_SECTION and the designed pages of the form files agree, and so do the
    // designed pages' numbers.
    const form::Form &form = form::builtIn();
    // Ordering by ID_SECTION lets the loop compare each row with its index: 59 rows must carry
    // sections 1 to 59 with no gap or duplicate.
    const auto rows = select("SELECT ID_SECTION, ID_TYPE, NAME, NAME_SHORT FROM T_SECTION WHERE ID_FORM = :F ORDER BY ID_SECTION");
    ASSERT_EQ(rows.size(), 59u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const int section = rows[i]["ID_SECTION"].toInt();
        EXPECT_EQ(section, int(i) + 1);
        const form::Page *page = form.page(section);
        // Type 2 marks a generic section; a section must be type 2 exactly when the form has no
        // designed page for it.
        EXPECT_EQ(rows[i]["ID_TYPE"].toInt() == 2, page == nullptr) << section;
        EXPECT_FALSE(rows[i]["NAME"].toString().isEmpty()) << section;
        if (page) {
            EXPECT_EQ(rows[i]["NAME_SHORT"].toString(), page->number) << section;
        }
    }
    // Every printed-size key must fall in 1..59, and the next line requires 59 entries.
    for (const auto &[section, size] : form.printedSizes) EXPECT_TRUE(section >= 1 && section <= 59) << section;
    EXPECT_EQ(form.printedSizes.size(), 59u);
    // Every section a finding can name has a protocol name, 0 included.
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_SECTION_ERR WHERE ID_SECTION BETWEEN 0 AND 59").toInt(), 60);
    // Appendix blocks only for generic sections.
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_SECTION_Appendix a LEFT JOIN T_SECTION s "
                           "ON s.ID_FORM = a.ID_FORM AND s.ID_SECTION = a.ID_SECTION AND s.ID_TYPE = 2 "
                           "WHERE s.ID_SECTION IS NULL")
                  .toInt(),
              0);
    // The inner ORDER BY fixes the concatenation order, so the study-form codes must be exactly 0,
    // 1, 3, 5 and 7, in that order.
    EXPECT_EQ(conn->scalar("SELECT group_concat(VO) FROM (SELECT VO FROM T_VO ORDER BY VO)").toString(), "0,1,3,5,7");
    // This checks the form id by its literal number, not through :F.
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_Forms WHERE ID = 670").toInt(), 1);
}

TEST_F(FormDescription, ColumnsAreContiguousWithHeadingsFirst)
{
    // Accepts GR3 up to GR30 only: one digit 3-9, or two digits from 10 to 29, or 30.
    static const QRegularExpression valueField("^GR([3-9]|[12][0-9]|30)$");
    // The main grid columns and the appendix columns must both follow the same layout.
    for (const QString table : {"T_Form_Col", "T_Form_Col_Appendix"}) {
        std::map<int, std::vector<db::Row>> bySection;
        // Rows come sorted by section and column number, so each section's vector is in column
        // order.
        for (auto &r : select("SELECT * FROM " + table + " WHERE ID_FORM = :F ORDER BY ID_SECTION, ID_COLUMN_NUM"))
            bySection[r["ID_SECTION"].toInt()].push_back(r);
        for (const auto &[section, cols] : bySection) {
            // valuesStarted turns on at the first type 2 column; from then on a type 1 heading
            // column fails the test.
            bool valuesStarted = false, hasRowColumn = false;
            for (size_t i = 0; i < cols.size(); ++i) {
                const auto &c = cols[i];
                // Column numbers start at 1 and rise by one with no gaps.
                EXPECT_EQ(c["ID_COLUMN_NUM"].toInt(), int(i) + 1) << table.toStdString() << " section " << section;
                const int type = c["ID_Type_Col"].toInt();
                const QString field = c["Field"].toString();
                if (type == 2) {
                    valuesStarted = true;
                    EXPECT_TRUE(valueField.match(field).hasMatch()) << section << " " << field.toStdString();
                } else {
                    EXPECT_EQ(type, 1);
                    EXPECT_FALSE(valuesStarted) << "heading column after a value column in section " << section;
                }
                hasRowColumn |= field == "ID_ROW";
                EXPECT_FALSE(c["NAME"].toString().isEmpty()) << "untitled column in section " << section;
            }
            // Designed sections are not required to have an ID_ROW column.
            if (!form::builtIn().isDesigned(section)) {
                EXPECT_TRUE(hasRowColumn) << "no ID_ROW column in " << table.toStdString() << " section " << section;
            }
        }
    }
    // Every generic section has its grid described.
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_SECTION s WHERE s.ID_TYPE = 2 AND NOT EXISTS "
                           "(SELECT 1 FROM T_Form_Col c WHERE c.ID_FORM = s.ID_FORM AND c.ID_SECTION = s.ID_SECTION "
                           "AND c.Field = 'ID_ROW')")
                  .toInt(),
              0);
}

TEST_F(FormDescription, RowsExistForEveryDataSectionAndProtectedCellsPointAtThem)
{
    // Only 58 of the 59 sections have rows in T_Form_Row.
    EXPECT_EQ(conn->scalar("SELECT count(DISTINCT ID_SECTION) FROM T_Form_Row WHERE ID_FORM = 670").toInt(), 58)
        << "every section but the founders' list";
    // A read-only cell is an orphan when its row is missing from T_Form_Row or its column number
    // is missing from both column tables; UNION ALL pools the two column tables.
    for (const QString table : {"T_Cell_ReadOnly", "T_Cell_ReadOnly_KOR"}) {
        const auto orphans = select(
            "SELECT c.ID_Section, c.ID_Row, c.ID_Col FROM " + table +
            " c WHERE c.ID_Form = :F AND (NOT EXISTS (SELECT 1 FROM T_Form_Row r WHERE r.ID_FORM = c.ID_Form "
            "AND r.ID_SECTION = c.ID_Section AND r.ID_ROW_NUM = c.ID_Row) OR NOT EXISTS (SELECT 1 FROM ("
            "SELECT ID_FORM, ID_SECTION, ID_COLUMN_NUM FROM T_Form_Col UNION ALL "
            "SELECT ID_FORM, ID_SECTION, ID_COLUMN_NUM FROM T_Form_Col_Appendix) k WHERE k.ID_FORM = c.ID_Form "
            "AND k.ID_SECTION = c.ID_Section AND k.ID_COLUMN_NUM = c.ID_Col))");
        // Each orphan is its own failure, so one run lists all of them.
        for (const auto &o : orphans)
            ADD_FAILURE() << table.toStdString() << ": section " << o[0].toInt() << " row " << o[1].toInt() << " col "
                          << o[2].toInt();
    }
}
