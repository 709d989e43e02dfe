/*
 * Tests how the workspace binds form sections to stored data, using a freshly opened program
 * database. It covers the study-form code, suffix and colour a page's radio item selects, creating
 * fixed T_DATA rows from form 670's row description, row ranges, protected cells, and the grids of
 * generic sections. The Binding fixture gives each test its own directory and connection, and its
 * helpers count organisation 7's stored rows against the rows T_Form_Row lists, so createFixedRows
 * can be checked against the description. The grid tests compare loadGenericSections, which reads
 * every section at once, with loadGrid called section by section, on both an intact and a damaged
 * description.
 */
#include "model/FormDescription.h"
#include "support/TestSupport.h"
#include "workspace/SectionBinding.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Members are initialised in declaration order, so dir exists before openDatabase receives it;
// gtest builds a new fixture for each test, so one test's writes never reach another.
struct Binding : testing::Test {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
    // Counts the stored rows of organisation 7, the ID every Binding test writes under, for one
    // ID_VO and section.
    int rows(int vo, int section)
    {
        return conn->scalar("SELECT count(*) FROM T_DATA WHERE ID = 7 AND ID_VO = :VO AND ID_SECTION = :S",
                            {{":VO", vo}, {":S", section}}).toInt();
    }
    // Counts the rows form 670's description lists for a section, which is the number
    // createFixedRows is expected to leave in T_DATA.
    int described(int section)
    {
        return conn->scalar("SELECT count(*) FROM T_Form_Row WHERE ID_FORM = 670 AND ID_SECTION = :S", {{":S", section}}).toInt();
    }
};

}  // namespace

TEST(StudyForm, RadioItemsGiveCodesSuffixesAndColours)
{
    // Each case pairs a page tag and the chosen item with the code, suffix and colour expected
    // from the built-in description; tags 20 and 25 yield code 0, an empty suffix and Maroon.
    struct Case {
        int tag, item, code;
        const char *suffix;
        InfoColour colour;
    };
    // The code is not the item index: on tag 9, item 0 gives 1 and item 2 gives 5.
    const Case cases[] = {
        {9, 2, 5, ". Заочная форма обучения", InfoColour::Purple},
        {9, 0, 1, ". Очная форма обучения", InfoColour::Blue},
        {21, 1, 3, ". Очно-заочная (вечерняя) форма обучения", InfoColour::Teal},
        {17, 3, 7, ". Аттестация экстернов", InfoColour::Red},
        {20, 2, 0, "", InfoColour::Maroon},
        {25, 0, 0, "", InfoColour::Maroon},
    };
    for (const auto &c : cases) {
        const auto f = studyFormFor(form::builtIn(), c.tag, c.item);
        EXPECT_EQ(f.code, c.code) << c.tag;
        EXPECT_EQ(f.suffix, QString::fromUtf8(c.suffix)) << c.tag;
        EXPECT_EQ(f.colour, c.colour) << c.tag;
    }
}

// Whether a page offers a choice and what an item chooses are the description's.
TEST(StudyForm, ChoicesAndFormsAreThoseOfTheDescriptionHandedIn)
{
    // A local copy, so the edits below leave form::builtIn() as it was, which the two checks after
    // the loop depend on.
    form::Form description = form::builtIn();
    // Page 21 loses its choice and then yields code 0, while page 20, which had none, gains a
    // two-item list.
    description.builtPageStudyForms.erase(21);
    description.builtPageStudyForms[20] = {"Очная", "Сетевая"};
    // Replacing entry 1 changes what item 1 selects on both page 20 and page 9 (code 9, the new
    // suffix, Red), while item -1 on page 9 yields the empty result.
    description.formsOfStudy[1] = {9, ". Сетевая форма обучения", form::InfoColour::Red};
    struct Case {
        int tag;
        bool choice;
        int item, code;
        const char *suffix;
        InfoColour colour;
    };
    const Case cases[] = {
        {20, true, 1, 9, ". Сетевая форма обучения", InfoColour::Red},
        {20, true, 0, 1, ". Очная форма обучения", InfoColour::Blue},
        {21, false, 1, 0, "", InfoColour::Maroon},
        {9, true, 1, 9, ". Сетевая форма обучения", InfoColour::Red},
        {9, true, -1, 0, "", InfoColour::Maroon},
    };
    for (const auto &c : cases) {
        // Names the tag in every failure reported inside this iteration.
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(hasStudyFormChoice(description, c.tag), c.choice);
        const auto f = studyFormFor(description, c.tag, c.item);
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.suffix, QString::fromUtf8(c.suffix));
        EXPECT_EQ(f.colour, c.colour);
    }
    // The built-in description is unchanged: page 21 still offers a choice and page 20 still does
    // not.
    EXPECT_TRUE(hasStudyFormChoice(form::builtIn(), 21));
    EXPECT_FALSE(hasStudyFormChoice(form::builtIn(), 20));
}

TEST_F(Binding, MissingFixedRowsAreCreatedOnce)
{
    // Each section is filled twice, and the second call must leave the count equal to the
    // description's, so rows already present are not inserted again.
    for (int section : {1, 5, 22, 55}) {
        createFixedRows(*conn, 7, 670, 0, section);
        EXPECT_EQ(rows(0, section), described(section)) << section;
        createFixedRows(*conn, 7, 670, 0, section);
        EXPECT_EQ(rows(0, section), described(section)) << "no duplicates in " << section;
    }
    // ID_VO 5 with section 9 checks that the rows are created under the ID_VO passed in, not only
    // under 0.
    createFixedRows(*conn, 7, 670, 5, 9);
    EXPECT_EQ(rows(5, 9), described(9));
    // A NULL cell makes these comparisons unknown rather than true, so the count rules out nonzero
    // values but not empty cells.
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_DATA WHERE ID = 7 AND (DIC_VAL <> 0 OR GR3 <> 0 OR GR30 <> 0)").toInt(), 0);
    // A deleted row comes back; the others keep their values.
    conn->exec("UPDATE T_DATA SET GR3 = 4 WHERE ID = 7 AND ID_SECTION = 1 AND ID_ROW = 1");
    // After row 1's GR3 is set to 4 and row 2 is deleted, the next call brings back only row 2
    // (two rows again) and leaves row 1's 4 untouched.
    conn->exec("DELETE FROM T_DATA WHERE ID = 7 AND ID_SECTION = 1 AND ID_ROW = 2");
    createFixedRows(*conn, 7, 670, 0, 1);
    EXPECT_EQ(rows(0, 1), 2);
    EXPECT_EQ(conn->scalar("SELECT GR3 FROM T_DATA WHERE ID = 7 AND ID_SECTION = 1 AND ID_ROW = 1").toInt(), 4);
}

TEST_F(Binding, RowRangesSplitMainAndAppendixRows)
{
    // In section 5, numAppendix equals num + 1; section 1 has two main rows and numAppendix 0;
    // section 4 has no rows at all.
    const RowRange five = sectionRowRange(*conn, 670, 5);
    EXPECT_GT(five.num, 0);
    EXPECT_EQ(five.numAppendix, five.num + 1);
    const RowRange one = sectionRowRange(*conn, 670, 1);
    EXPECT_EQ(one.num, 2);
    EXPECT_EQ(one.numAppendix, 0);
    const RowRange none = sectionRowRange(*conn, 670, 4);
    EXPECT_EQ(none.num, 0);
}

TEST_F(Binding, ProtectedCellsComeFromTheTableThatFitsTheOrganisation)
{
    // T_Cell_ReadOnly rows carry four values and the _KOR rows a fifth, the status; the flag
    // passed to protectedCells picks the table.
    conn->execScript("DELETE FROM T_Cell_ReadOnly; DELETE FROM T_Cell_ReadOnly_KOR;"
                     "INSERT INTO T_Cell_ReadOnly VALUES (670, 1, 1, 3);"
                     "INSERT INTO T_Cell_ReadOnly_KOR VALUES (670, 1, 2, 3, 2);"
                     "INSERT INTO T_Cell_ReadOnly_KOR VALUES (670, 1, 1, 3, 1);");
    // The plain table yields one cell with status 0, while the _KOR table yields both entries, the
    // row-2 one with status 2 first.
    const auto plain = protectedCells(*conn, 670, 1, false);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].row, 1);
    EXPECT_EQ(plain[0].status, 0);
    const auto loaded = protectedCells(*conn, 670, 1, true);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].row, 2);
    EXPECT_EQ(loaded[0].status, 2);
    // Section 3 has no entry in the plain table, so the result is empty.
    EXPECT_TRUE(protectedCells(*conn, 670, 3, false).empty());
}

TEST_F(Binding, GenericSectionsAreDescribedForTheirPages)
{
    // Form 670 has 39 generic sections; each grid freezes at least two columns and has an ID_ROW
    // column whose first pick-list entry shows "01".
    const auto sections = loadGenericSections(*conn, 670);
    EXPECT_EQ(sections.size(), 39u);
    bool threeLevels = false;
    for (const auto &s : sections) {
        EXPECT_GE(s.grid.frozenColumns, 2) << s.id;
        const auto rowColumn = std::find_if(s.grid.columns.begin(), s.grid.columns.end(),
                                            [](const GridColumn &c) { return c.field == "ID_ROW"; });
        ASSERT_NE(rowColumn, s.grid.columns.end()) << s.id;
        EXPECT_EQ(rowColumn->pickList.front().second, "01") << s.id;
        // A title with two or more '|' separators counts toward threeLevels, and at least one such
        // title must appear across all grids.
        for (const auto &c : s.grid.columns) threeLevels |= c.title.count('|') >= 2;
    }
    EXPECT_TRUE(threeLevels);
    // With column position 2 of section 1 removed, loading must throw db::Error rather than return
    // a grid with a missing column.
    conn->exec("DELETE FROM T_Form_Col WHERE ID_SECTION = 1 AND ID_COLUMN_NUM = 2");
    EXPECT_THROW(loadGenericSections(*conn, 670), db::Error) << "a gap in the column positions";
}

// The sections' grids, read for the whole form at once, are those read section by section:
// every column with its row numbers (main table and appendix apart), nothing of a neighbour.
TEST_F(Binding, SectionsReadTogetherHaveTheGridsOfEachSectionReadAlone)
{
    // Compares two grids column by column and field by field; the ASSERT on size stops before
    // indexing when the counts differ.
    const auto same = [](const GridDescription &together, const GridDescription &alone, const QString &what) {
        EXPECT_EQ(together.frozenColumns, alone.frozenColumns) << what.toStdString();
        ASSERT_EQ(together.columns.size(), alone.columns.size()) << what.toStdString();
        for (size_t i = 0; i < alone.columns.size(); ++i) {
            const GridColumn &a = together.columns[i], &b = alone.columns[i];
            EXPECT_TRUE(a.position == b.position && a.type == b.type && a.title == b.title && a.width == b.width &&
                        a.field == b.field && a.alignment == b.alignment && a.displayFormat == b.displayFormat &&
                        a.editFormat == b.editFormat && a.pickList == b.pickList)
                << what.toStdString() << ", column " << i + 1;
        }
    };
    // A designed section's broken columns are none of the generic pages' business.
    conn->exec("DELETE FROM T_Form_Col WHERE ID_FORM = 670 AND ID_COLUMN_NUM = 2 AND ID_SECTION IN "
               "(SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = 670 AND ID_TYPE <> 2)");
    // This read succeeds despite the deletion above, so the damaged sections of other ID_TYPE
    // values are not read here.
    const auto sections = loadGenericSections(*conn, 670);
    int appendices = 0;
    for (const GenericSection &s : sections) {
        same(s.grid, loadGrid(*conn, 670, s.id, false), QStringLiteral("section %1").arg(s.id));
        // Appendix grids are compared only where hasAppendix is set, and at least one must exist
        // so that this branch is exercised.
        if (!s.hasAppendix) continue;
        ++appendices;
        same(s.appendixGrid, loadGrid(*conn, 670, s.id, true), QStringLiteral("appendix of section %1").arg(s.id));
    }
    EXPECT_GT(appendices, 0);
}

// A damaged description reads the same whole as section by section: a section without row
// numbers (main table or appendix) gets none while its neighbours keep theirs, and of several
// broken sections the first in order is the one named, in the same words.
TEST(GenericSections, ReadTogetherTheyFailAndLackRowsAsEachSectionAlone)
{
    // Each case damages a fresh database, reads the grids section by section and then all at once,
    // and expects either the same failure message or the same fields and pick lists.
    struct Case {
        const char *what;
        const char *damage;
    };
    const Case cases[] = {
        {"a section without row numbers",
         "DELETE FROM T_Form_Row WHERE ID_FORM = 670 AND SECTION_TYPE = 1 AND ID_SECTION = "
         "(SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = 670 AND ID_TYPE = 2 ORDER BY ID_SECTION LIMIT 1 OFFSET 1)"},
        {"an appendix without row numbers",
         "DELETE FROM T_Form_Row WHERE ID_FORM = 670 AND SECTION_TYPE = 2 AND ID_SECTION = "
         "(SELECT min(ID_SECTION) FROM T_SECTION_Appendix WHERE ID_FORM = 670 AND ID_TYPE = 2)"},
        {"two sections with a gap in their columns",
         "DELETE FROM T_FORM_COL WHERE ID_FORM = 670 AND ID_COLUMN_NUM = 3 AND ID_SECTION IN "
         "(SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = 670 AND ID_TYPE = 2 ORDER BY ID_SECTION DESC LIMIT 2)"},
        {"an appendix with a gap in its columns",
         "DELETE FROM T_FORM_COL_Appendix WHERE ID_FORM = 670 AND ID_COLUMN_NUM = 2 AND ID_SECTION = "
         "(SELECT max(ID_SECTION) FROM T_SECTION_Appendix WHERE ID_FORM = 670 AND ID_TYPE = 2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory and connection per case, so one case's damage never carries into the
        // next.
        test::ProgramDir dir;
        auto conn = test::openDatabase(dir);
        conn->execScript(c.damage);
        // Section by section, as the description was read before: the first failure ends it.
        std::vector<std::pair<int, GridDescription>> alone;
        QString aloneFailure;
        try {
            // Main sections come first in ascending ID, then appendices keyed by their negative
            // ID, so a section and its appendix stay apart; together is built in the same order.
            for (const auto &r : conn->select("SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = 670 AND ID_TYPE = 2 ORDER BY ID_SECTION"))
                alone.emplace_back(r[0].toInt(), loadGrid(*conn, 670, r[0].toInt(), false));
            for (const auto &r : conn->select("SELECT ID_SECTION FROM T_SECTION_Appendix WHERE ID_FORM = 670 AND ID_TYPE = 2 "
                                              "ORDER BY ID_SECTION"))
                alone.emplace_back(-r[0].toInt(), loadGrid(*conn, 670, r[0].toInt(), true));
        } catch (const db::Error &e) {
            aloneFailure = e.message();
        }
        try {
            const auto sections = loadGenericSections(*conn, 670);
            // If the combined read succeeds, the separate read must also have succeeded, and
            // exactly one ID_ROW column across all grids may have an empty pick list.
            EXPECT_TRUE(aloneFailure.isEmpty()) << aloneFailure.toStdString();
            std::vector<std::pair<int, GridDescription>> together;
            for (const auto &s : sections) together.emplace_back(s.id, s.grid);
            for (const auto &s : sections)
                if (s.hasAppendix) together.emplace_back(-s.id, s.appendixGrid);
            ASSERT_EQ(together.size(), alone.size());
            int withoutRows = 0;
            for (size_t i = 0; i < alone.size(); ++i) {
                SCOPED_TRACE(alone[i].first);
                EXPECT_EQ(together[i].first, alone[i].first);
                const auto &a = together[i].second.columns, &b = alone[i].second.columns;
                ASSERT_EQ(a.size(), b.size());
                for (size_t k = 0; k < a.size(); ++k) {
                    EXPECT_EQ(a[k].field, b[k].field);
                    EXPECT_EQ(a[k].pickList, b[k].pickList);
                    if (a[k].field == "ID_ROW" && a[k].pickList.empty()) ++withoutRows;
                }
            }
            EXPECT_EQ(withoutRows, 1) << "the damaged one only";
        } catch (const db::Error &e) {
            // The combined read must fail with the very message of the separate one; that loop
            // stops at the lowest failing ID, so of the two sections with gaps the lower one is
            // named.
            EXPECT_EQ(e.message(), aloneFailure);
            EXPECT_TRUE(e.message().startsWith("Описание формы: раздел ")) << e.message().toStdString();
        }
    }
}
