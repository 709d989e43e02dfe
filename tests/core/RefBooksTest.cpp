/*
 * Tests the reference books and designed grids of the built-in form. It checks that each free
 * sub-page maps to a dictionary row and book, and that each book loads entries from the test
 * database. It checks that free rows open with their entry's name and refuse a second pick of one
 * entry, and it checks the verdicts on adding or deleting free rows where data are loaded. The
 * grid table's names, families and per-cell painting are checked too. grids() builds one
 * DesignedGrids from form::builtIn() for the whole file. The Books fixture gives each test a fresh
 * database plus helpers that read a book's keys and insert T_DATA rows.
 */
#include "model/Form.h"
#include "model/Report.h"
#include "refbooks/DesignedGrids.h"
#include "refbooks/RefBooks.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using namespace kv;
using namespace kv::refbooks;
using designed::GridKind;

namespace {

// The designed grids of the program's own form.
const designed::DesignedGrids &grids()
{
    // A function-local static, built on first call and shared by every test here. The test that
    // edits a copy of the description builds its own table instead.
    static const designed::DesignedGrids own(form::builtIn());
    return own;
}

// dir is declared before conn so the database can be opened in it, and conn is destroyed first.
struct Books : testing::Test {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);

    // The set of ID_DIC keys of a book's rows; keys that appear twice collapse into one.
    std::set<long long> ids(Book book)
    {
        std::set<long long> out;
        for (const auto &r : loadBook(*conn, book)) out.insert(r[QStringLiteral("ID_DIC")].toInt64());
        return out;
    }
    void addFreeRow(int section, int row, long long dicVal, double gr4 = 0)
    {
        // The ID 7, ID_FORM 670 and ID_VO 1 written here match the arguments the tests pass to
        // openFreeRows and to FreeRowKey.
        conn->exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) VALUES (7, 670, 1, :S, :R, :D, :G)",
                   {{":S", section}, {":R", row}, {":D", dicVal}, {":G", gr4}});
    }
};

}  // namespace

TEST(RefBookTable, EverySubPageOfTheDesignedPagesHasItsRowAndBook)
{
    // The captions of the designed sub-pages name the row ("стр.05", "(стр.11)"); the form's
    // description must agree with them, and its totals sub-page is "Итоговые строки".
    const form::Form &form = form::builtIn();
    const QRegularExpression rowInCaption(QStringLiteral("стр\\.(\\d\\d)"));
    int sections = 0;
    for (const form::Page &page : form.pages) {
        // Every page except the founders' must have a dictionary section; the count of those pages
        // must come to 19.
        const form::Page *s = form.dictionarySection(page.section);
        if (page.section == form.foundersSection) {
            EXPECT_EQ(s, nullptr) << "the founders have no free rows";
            continue;
        }
        ASSERT_NE(s, nullptr) << page.section;
        ++sections;
        const int totals = form.totalsSubPage(page.section);
        // The totals sub-page index equals the number of free sub-pages, so free sub-pages are 0
        // to totals-1 and the totals one follows them.
        EXPECT_EQ(totals, page.freeSubPageCount()) << page.section;
        EXPECT_EQ(page.subPages[size_t(totals)].title, "Итоговые строки");
        EXPECT_EQ(form.freeSubPage(page.section, totals), nullptr);
        for (int i = 0; i < totals; ++i) {
            const QString &title = page.subPages[size_t(i)].title;
            const auto m = rowInCaption.match(title);
            ASSERT_TRUE(m.hasMatch()) << title.toStdString();
            // The two captured digits give the row through toInt, so "(стр.11)" yields 11 and must
            // equal the free sub-page's row.
            EXPECT_EQ(form.freeSubPage(page.section, i)->row, m.captured(1).toInt()) << title.toStdString();
            EXPECT_NE(form.freeSubPage(page.section, i)->book, Book::None);
        }
    }
    EXPECT_EQ(sections, 19);
    // Section 25 has no free sub-page, and the founders' section has no totals sub-page, reported
    // as -1.
    EXPECT_EQ(form.freeSubPage(25, 0), nullptr) << "a generic section";
    EXPECT_EQ(form.totalsSubPage(form.foundersSection), -1);
}

TEST(RefBookTable, BooksBySectionAndSubPage)
{
    struct Case {
        int section, subPage, row;
        Book book;
        const char *query;
        int parameter;
    };
    // Sub-page index and row differ, as in 12/3 on row 5. Specialties and professions share the
    // query Q_DIC_NPS and differ only in its parameter, 1 or 2; one book may serve several
    // sections.
    const Case cases[] = {
        {12, 3, 5, Book::Professions, "Q_DIC_NPS", 2},  {16, 4, 6, Book::Professions, "Q_DIC_NPS", 2},
        {6, 0, 1, Book::Specialties, "Q_DIC_NPS", 1},   {23, 2, 3, Book::Specialties, "Q_DIC_NPS", 1},
        {11, 0, 1, Book::Specialties, "Q_DIC_NPS", 1},  {11, 1, 2, Book::Professions, "Q_DIC_NPS", 2},
        {22, 5, 9, Book::Events, "Q_DIC_Konkurs", 0},   {8, 0, 2, Book::Regions, "Q_DIC_REGION", 0},
        {19, 0, 3, Book::ForeignStates, "Q_Republic_Str", 0}, {19, 1, 6, Book::ForeignStates, "Q_Republic_Str", 0},
        {27, 2, 3, Book::WorkerProfessions, "Q_DIC_PROF", 0}, {38, 0, 11, Book::EnlargedGroups, "Q_DIC_UGS", 0},
        {54, 1, 2, Book::EnlargedGroups, "Q_DIC_UGS", 0},
    };
    for (const auto &c : cases) {
        const FreeSubPage *p = form::builtIn().freeSubPage(c.section, c.subPage);
        ASSERT_NE(p, nullptr) << c.section << "/" << c.subPage;
        EXPECT_EQ(p->row, c.row) << c.section << "/" << c.subPage;
        EXPECT_EQ(p->book, c.book) << c.section << "/" << c.subPage;
        EXPECT_EQ(bookInfo(p->book).queryName, QString::fromLatin1(c.query));
        EXPECT_EQ(bookInfo(p->book).parameter, c.parameter);
    }
    EXPECT_EQ(bookInfo(Book::Events).caption, "Справочник мероприятий");
    EXPECT_TRUE(bookInfo(Book::Events).eventsLayout);
    EXPECT_EQ(bookInfo(Book::EnlargedGroups).nameTitle, "Справочник УГС профессий и специальностей");
    EXPECT_EQ(bookInfo(Book::WorkerProfessions).caption, "Справочник профессий рабочих/должностей служащих");
}

TEST_F(Books, EveryBookGivesItsEntriesAndTheSpecialtiesAndProfessionsSplitTheProgrammes)
{
    for (Book b : {Book::Specialties, Book::Professions, Book::Events, Book::Regions, Book::ForeignStates,
                   Book::WorkerProfessions, Book::EnlargedGroups}) {
        const auto rows = loadBook(*conn, b);
        ASSERT_FALSE(rows.empty()) << bookInfo(b).queryName.toStdString();
        for (const auto &r : rows) {
            EXPECT_NE(r[QStringLiteral("ID_DIC")].toInt64(), 0);
            EXPECT_FALSE(r[QStringLiteral("KOD_NAME")].toString().isEmpty());
            EXPECT_FALSE(r[QStringLiteral("NAME")].toString().isEmpty());
        }
    }
    const auto specialties = ids(Book::Specialties), professions = ids(Book::Professions);
    for (long long id : professions) EXPECT_EQ(specialties.count(id), 0u) << id;
    // The sizes are of key sets, so the sum equals the row count of T_DIC_SPEC only if the two
    // books are disjoint, free of repeated keys within a book, and together cover every programme.
    EXPECT_EQ(int(specialties.size() + professions.size()), conn->scalar("SELECT count(*) FROM T_DIC_SPEC").toInt());
    EXPECT_EQ(specialties.count(2050201), 1u);
    EXPECT_EQ(professions.count(1050101), 1u);
    EXPECT_EQ(ids(Book::Regions).count(79000), 1u) << "regions are keyed by their region code";
}

TEST_F(Books, FreeRowsShowTheNameOfTheirEntryAndPostWithoutIt)
{
    // Three rows share ID, form and form of study; only the first two are on section 12, row 5.
    addFreeRow(12, 5, 1050101);  // a profession
    addFreeRow(12, 5, 2050201);  // a specialty: not in the book of professions
    addFreeRow(12, 6, 1050101);  // another fixed row
    DataSet rows(QStringLiteral("T_DATA"), report::DataKeyFields);
    openFreeRows(rows, *conn, Book::Professions, 7, 670, 1, 12, 5);
    // The row on row 6 is left out. The specialty's row is still shown, with a NULL lookup,
    // because its key is not in the Professions book.
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.value(0, LookupField).toString(), "05.01.01 Гидрометнаблюдатель");
    EXPECT_TRUE(rows.value(1, LookupField).isNull());
    EXPECT_EQ(rows.value(0, "ID_ROW").toInt(), 5);

    // Posting writes GR4 back to the database row with the profession's key.
    rows.setValue(0, rows.fieldIndex("GR4"), 12.0);
    rows.post();
    EXPECT_EQ(conn->scalar("SELECT GR4 FROM T_DATA WHERE ID_SECTION = 12 AND ID_ROW = 5 AND DIC_VAL = 1050101").toInt(), 12);

    // Reopening the same DataSet for another book and row replaces its rows; no event row was
    // inserted, so none is shown.
    openFreeRows(rows, *conn, Book::Events, 7, 670, 1, 22, 9);
    EXPECT_EQ(rows.rowCount(), 0);
}

TEST_F(Books, ASecondPickOfOneEntryUnderOneRowIsRefusedAndNothingIsLost)
{
    addFreeRow(8, 2, 79000, 0);
    DataSet rows(QStringLiteral("T_DATA"), report::DataKeyFields);
    openFreeRows(rows, *conn, Book::Regions, 7, 670, 1, 8, 2);
    rows.setValue(0, rows.fieldIndex("GR3"), 4.0);  // typed, not yet posted

    const FreeRowKey again{7, 670, 1, 8, 2, 79000};
    // The key repeats the existing row. The append is refused, the row count stays 1, and the
    // unposted GR3 edit ends up in the database, not dropped.
    EXPECT_EQ(appendFreeRow(rows, again), AppendResult::Duplicate);
    EXPECT_EQ(rows.rowCount(), 1);
    EXPECT_FALSE(rows.isModified());
    EXPECT_EQ(conn->scalar("SELECT GR3 FROM T_DATA WHERE ID_SECTION = 8 AND DIC_VAL = 79000").toInt(), 4) << "the typed value is kept";

    // A new DIC_VAL under the same row is added. The same entry under another ID_VO is also added,
    // so the form of study is part of the key.
    EXPECT_EQ(appendFreeRow(rows, {7, 670, 1, 8, 2, 80000}), AppendResult::Added);
    EXPECT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(appendFreeRow(rows, {7, 670, 3, 8, 2, 79000}), AppendResult::Added) << "another form of study";

    // Any other refusal of the database is an error.
    conn->execScript("CREATE TEMP TRIGGER refuse BEFORE INSERT ON T_DATA WHEN NEW.DIC_VAL = 81000 "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger refuses only DIC_VAL 81000, which is not a duplicate, so the refusal surfaces as
    // db::Error rather than as Duplicate.
    EXPECT_THROW(appendFreeRow(rows, {7, 670, 1, 8, 2, 81000}), db::Error);
    // The row number is shown with two digits: 2 becomes "02".
    EXPECT_TRUE(duplicateMessage("01 Республика Адыгея (Адыгея)", 2).contains("строке 02"));
}

TEST(FreeRowCommands, LoadedDataRefuseChangesWhereTheyAreLoaded)
{
    struct Case {
        int section, subPage;
        bool p1;
        FreeRowCommand command;
        Verdict verdict;
    };
    const auto Add = FreeRowCommand::Add, Del = FreeRowCommand::Delete;
    // P1 true refuses changes on the loaded sub-pages, such as 12/3, 19/0 and 19/1, while P1 false
    // allows them. 6/2 refuses deletion only when values exist. Section 25 is ignored only with P1
    // true.
    const Case cases[] = {
        {12, 0, true, Add, Verdict::Allow},   {12, 0, true, Del, Verdict::Allow},
        {12, 3, true, Add, Verdict::Refuse},  {12, 3, true, Del, Verdict::Refuse},
        {12, 3, false, Add, Verdict::Allow},  {12, 3, false, Del, Verdict::Allow},
        {7, 1, true, Add, Verdict::Refuse},   {16, 4, true, Del, Verdict::Refuse},
        {9, 0, true, Del, Verdict::Allow},    {19, 0, true, Add, Verdict::Refuse},
        {19, 1, true, Del, Verdict::Refuse},  {19, 1, false, Add, Verdict::Allow},
        {6, 2, true, Add, Verdict::Allow},    {6, 2, true, Del, Verdict::RefuseWhenValues},
        {6, 0, true, Del, Verdict::Allow},    {6, 2, false, Del, Verdict::Allow},
        {8, 0, true, Add, Verdict::Allow},    {22, 5, true, Del, Verdict::Allow},
        {38, 0, true, Del, Verdict::Allow},   {54, 1, true, Add, Verdict::Allow},
        {25, 0, true, Add, Verdict::Ignore},  {25, 0, false, Add, Verdict::Allow},
    };
    for (const auto &c : cases)
        EXPECT_EQ(freeRowVerdict(form::builtIn(), c.section, c.subPage, c.p1, c.command), c.verdict)
            << c.section << "/" << c.subPage << " P1 " << c.p1 << (c.command == Add ? " add" : " delete");
    // indexOf("№ ") + 2 places the match directly after the number sign and its space.
    EXPECT_EQ(MsgLoadedData.indexOf(QStringLiteral("CПО")), MsgLoadedData.indexOf(QStringLiteral("№ ")) + 2);
    EXPECT_EQ(MsgLoadedData.at(MsgLoadedData.indexOf(QStringLiteral("ПО-1")) - 1), QLatin1Char('C')) << "a Latin C";
}

TEST(DesignedGridTable, OneGridPerSubPageWithTheGivenNames)
{
    std::set<QString> names;
    int free = 0, totals = 0, appendix = 0;
    // Inserting into a set returns false for a name already seen, so every grid name must be
    // unique.
    for (const auto &g : grids().all()) {
        EXPECT_TRUE(names.insert(g.name).second) << g.name.toStdString();
        (g.kind == GridKind::FreeRows ? free : g.kind == GridKind::Totals ? totals : appendix)++;
    }
    // There are 19 totals grids, one per section with free rows.
    EXPECT_EQ(free, 73);
    EXPECT_EQ(totals, 19);
    EXPECT_EQ(appendix, 5);

    struct Named {
        const char *name;
        int section, subPage;
        GridKind kind;
        int firstField;
        bool footer;
    };
    const Named named[] = {
        {"DBGrid_R_2_2_1_STR02", 6, 1, GridKind::FreeRows, 4, true},
        {"DBGrid_R_2_2_1_ALL", 6, 5, GridKind::Totals, 4, false},
        {"DBGrid_R_7_2_STR_ALL", 54, 2, GridKind::Totals, 3, false},
        {"DBGrid_R_7_2_STR02", 54, 1, GridKind::FreeRows, 3, true},
        {"DBGridEh24", 22, 5, GridKind::FreeRows, 3, false},
        {"DBGrid_R_2_2_11_spravka", 22, 6, GridKind::Appendix, 3, false},
        {"DBGrid_R_2_2_11_ALL", 22, 6, GridKind::Totals, 4, false},
        {"DBGridEh1", 38, 1, GridKind::Appendix, 3, false},
        {"DBGrid_R_4_1_STR11", 38, 0, GridKind::FreeRows, 3, false},
        {"DBGrid_R_2_2_1_2_STR02", 8, 0, GridKind::FreeRows, 3, true},
        {"DBGrid_R_2_2_8_STR06", 19, 1, GridKind::FreeRows, 4, true},
        {"DBGrid_R_2_4_2_spravka", 27, 3, GridKind::Appendix, 4, false},
        {"DBGrid_R_2_2_2_2_spravka", 11, 2, GridKind::Appendix, 4, false},
    };
    for (const auto &n : named) {
        const auto *g = grids().find(QString::fromLatin1(n.name));
        ASSERT_NE(g, nullptr) << n.name;
        EXPECT_EQ(g->section, n.section) << n.name;
        EXPECT_EQ(g->subPage, n.subPage) << n.name;
        EXPECT_EQ(g->kind, n.kind) << n.name;
        EXPECT_EQ(g->firstField, n.firstField) << n.name;
        EXPECT_EQ(g->footer, n.footer) << n.name;
        // Free-row grids freeze one column and the others two. The first value position must map
        // back to firstField.
        EXPECT_EQ(g->frozenColumns(), n.kind == GridKind::FreeRows ? 1 : 2) << n.name;
        EXPECT_EQ(g->fieldAt(g->firstValuePosition()), n.firstField) << n.name;
    }
    // footerCrossed is a field set combined with | and compared with 0u, so 0u means no footer
    // field is crossed.
    EXPECT_EQ(grids().find("DBGrid_R_2_2_1_STR01")->footerCrossed, designed::fields({15, 20, 21, 22, 23, 28}));
    EXPECT_EQ(grids().find("DBGrid_R_2_2_2_STR02")->footerCrossed, designed::fields({4}));
    EXPECT_EQ(grids().find("DBGrid_R_2_2_2_STR01")->footerCrossed, 0u);
    EXPECT_EQ(grids().find("DBGrid_R_2_2_3_STR01")->footerCrossed, designed::fields({9, 19}));
    EXPECT_FALSE(grids().find("DBGrid_R_2_2_1_ALL")->editable);
    EXPECT_TRUE(grids().find("DBGrid_R_2_2_2_ALL")->editable);
}

// The grids are those of the pages of the form's description handed in.
TEST(DesignedGridTable, GridsFollowThePagesOfTheDescriptionHandedIn)
{
    // A copy of the description gets a clone of section 8 as section 60, numbered "7.3", and loses
    // section 9. The grid names follow the page number: 7.3 gives DBGrid_R_7_3_STR02 and
    // DBGrid_R_7_3_ALL.
    form::Form description = form::builtIn();
    form::Page added = *description.page(8);
    added.section = 60;
    added.number = QStringLiteral("7.3");
    description.pages.push_back(added);
    std::erase_if(description.pages, [](const form::Page &p) { return p.section == 9; });
    const designed::DesignedGrids grids(description);

    const auto *free = grids.find(60, 0, GridKind::FreeRows);
    ASSERT_TRUE(free);
    EXPECT_EQ(free->name, "DBGrid_R_7_3_STR02");
    EXPECT_EQ(free->row, 2);
    ASSERT_TRUE(grids.find(60, 1, GridKind::Totals));
    EXPECT_EQ(grids.find(60, 1, GridKind::Totals)->name, "DBGrid_R_7_3_ALL");
    EXPECT_FALSE(grids.find("DBGrid_R_2_2_2_STR01")) << "a page taken out has no grids";
    // The local grids hides the file's function, so :: reaches the shared table built from the
    // unchanged form.
    EXPECT_TRUE(::grids().find("DBGrid_R_2_2_2_STR01"));
    // The clone adds section 8's two grids (free rows and totals), and removing section 9 takes
    // away six.
    EXPECT_EQ(grids.all().size(), ::grids().all().size() + 2 - 6);
}

TEST(DesignedGridTable, FamiliesServeTheGridsTheyAreGiven)
{
    // A family's name need not be one of its grids. The family DBGrid_R_2_2_4_STR01 serves STR02
    // to STR06, while the STR01 grid itself has no family.
    std::map<QString, std::vector<QString>> expected = {
        {"DBGrid_R_2_2_1_STR02", {"DBGrid_R_2_2_1_STR02", "DBGrid_R_2_2_1_STR03", "DBGrid_R_2_2_1_STR05", "DBGrid_R_2_2_1_STR06"}},
        {"DBGrid_R_2_2_2_ALL", {"DBGrid_R_2_2_2_ALL", "DBGrid_R_2_2_5_ALL"}},
        {"DBGrid_R_2_2_2_1_ALL", {"DBGrid_R_2_2_2_1_ALL", "DBGrid_R_2_2_12_ALL"}},
        {"DBGrid_R_2_2_4_STR01", {"DBGrid_R_2_2_4_STR02", "DBGrid_R_2_2_4_STR03", "DBGrid_R_2_2_4_STR05", "DBGrid_R_2_2_4_STR06"}},
        {"DBGrid_R_2_2_4_ALL", {"DBGrid_R_2_2_4_ALL", "DBGrid_R_2_2_6_ALL"}},
        {"DBGrid_R_2_4_1_ALL", {"DBGrid_R_2_4_1_ALL", "DBGrid_R_2_4_2_ALL", "DBGrid_R_2_4_3_ALL"}},
        {"DBGrid_R_2_2_11_spravka", {"DBGrid_R_2_2_11_spravka"}},
    };
    int families = 0;
    for (const auto &f : grids().families()) {
        ++families;
        EXPECT_FALSE(f.grids.empty()) << f.name.toStdString();
        if (const auto it = expected.find(f.name); it != expected.end()) {
            EXPECT_EQ(f.grids, it->second) << f.name.toStdString();
        }
    }
    EXPECT_EQ(families, 28);
    // Grids without handlers.
    for (const char *name : {"DBGrid_R_2_2_1_1_STR01", "DBGrid_R_2_2_4_STR01", "DBGrid_R_2_2_12_STR03", "DBGridEh24",
                             "DBGrid_R_4_1_STR11", "DBGridEh1", "DBGrid_R_2_4_1_spravka", "DBGrid_R_7_2_STR01"})
        EXPECT_TRUE(grids().find(QString::fromLatin1(name))->family.isEmpty()) << name;
}

namespace {

// Cell classes the painting test expects; Inconsistent marks a look no rule produces.
enum class Cell { Editable, NotApplicable, Computed, Loaded, Locked, Inconsistent };

// Folds a cell's look into one class. An editable cell must be unfilled and uncrossed. A read-only
// grey cell is NotApplicable when crossed and Computed when not, and a green one is Loaded whether
// crossed or not. Any other read-only cell must be uncrossed.
Cell classify(const designed::CellLook &l)
{
    using designed::Fill;
    if (!l.readOnly) return l.fill == Fill::None && !l.cross ? Cell::Editable : Cell::Inconsistent;
    if (l.fill == Fill::Grey) return l.cross ? Cell::NotApplicable : Cell::Computed;
    if (l.fill == Fill::Green) return Cell::Loaded;
    return l.cross ? Cell::Inconsistent : Cell::Locked;
}

}  // namespace

TEST(DesignedGridTable, PaintingAndProtectionBySectionSubPageRowAndP1)
{
    using designed::fieldRange;
    using designed::fields;
    // GR6 to GR8, GR11 to GR13 and GR16 to GR18, the columns of 2.2.8 that some rows cross.
    constexpr designed::FieldSet Crossed = fieldRange(6, 8) | fieldRange(11, 13) | fieldRange(16, 18);
    struct Case {
        int section, subPage;
        GridKind kind;
        int row;        // totals and appendix grids: the row's number
        bool p1;
        int lastField;  // the grid shows its first field to this one
        designed::FieldSet notApplicable, computed, loaded, locked;  // every other field is editable
    };
    const GridKind F = GridKind::FreeRows, T = GridKind::Totals, A = GridKind::Appendix;
    // Free-row grids use row 0, since their look does not depend on a fixed row.
    const Case cases[] = {
        // 2.2.1: rows 02 to 06 cross GR22, GR23; with P1 = 1 GR7 to GR11 are loaded.
        {6, 1, F, 0, false, 28, fields({22, 23}), 0, 0, 0},
        {6, 1, F, 0, true, 28, fields({22, 23}), 0, fieldRange(7, 11), 0},
        {6, 0, F, 0, true, 28, fields({15, 20, 21}), 0, 0, 0},
        {6, 5, T, 1, false, 28, fields({15, 20, 21, 22, 23, 28}), fieldRange(4, 14) | fieldRange(16, 19) | fieldRange(24, 27), 0, 0},
        {6, 5, T, 4, true, 28, fields({20, 21, 22, 23, 28}), fieldRange(4, 19) | fieldRange(24, 27), 0, 0},
        {7, 0, F, 0, true, 17, 0, 0, 0, 0},
        {7, 2, F, 0, true, 17, 0, 0, fields({6}), 0},
        {7, 5, T, 3, false, 17, 0, fieldRange(4, 17), 0, 0},
        // 2.2.1.2: rows 1 and 3 of the totals are entered, row 2 sums the regions.
        {8, 1, T, 1, true, 10, 0, 0, 0, 0},
        {8, 1, T, 2, false, 10, 0, fieldRange(3, 10), 0, 0},
        {8, 0, F, 0, true, 10, 0, 0, 0, 0},
        {9, 3, F, 0, false, 30, fields({4}), 0, 0, 0},
        {9, 3, F, 0, true, 30, fields({4}), 0, fieldRange(5, 15) | fields({18}), 0},
        {9, 0, F, 0, true, 30, 0, 0, 0, 0},
        {9, 5, T, 4, false, 30, 0, fieldRange(4, 30), 0, 0},
        {9, 5, T, 5, true, 30, fields({4}), fieldRange(5, 30), 0, 0},
        // 2.2.3: the loaded columns only on sub-pages 1 to 4.
        {12, 0, F, 0, true, 25, fields({9}), 0, 0, 0},
        {12, 3, F, 0, true, 25, fields({9}), 0, fieldRange(4, 8) | fieldRange(11, 13) | fields({23, 25}), 0},
        {12, 3, F, 0, false, 25, fields({9}), 0, 0, 0},
        {12, 5, T, 2, false, 25, fields({18}), fieldRange(4, 17) | fieldRange(19, 25), 0, 0},
        {14, 0, F, 0, true, 4, 0, 0, 0, 0},
        {14, 1, F, 0, true, 4, 0, 0, fields({4}), 0},
        {14, 1, F, 0, false, 4, 0, 0, 0, 0},
        {15, 0, F, 0, true, 11, 0, 0, 0, 0},
        {15, 2, F, 0, true, 11, fields({4}), 0, fieldRange(5, 11), 0},
        {15, 2, F, 0, false, 11, fields({4}), 0, 0, 0},
        {15, 5, T, 3, false, 11, fields({4}), fieldRange(5, 11), 0, 0},
        {16, 4, F, 0, true, 5, 0, 0, fields({4}), fields({5})},
        {16, 0, F, 0, true, 5, 0, 0, 0, 0},
        // 2.2.8.
        {19, 0, F, 0, true, 18, 0, 0, fields({4, 9, 14}), 0},
        {19, 1, F, 0, false, 18, Crossed, 0, 0, 0},
        {19, 1, F, 0, true, 18, 0, 0, fields({4, 9, 14}) | Crossed, fields({5, 10, 15})},
        {19, 2, T, 4, false, 18, 0, 0, 0, 0},
        {19, 2, T, 5, false, 18, Crossed, 0, 0, 0},
        {19, 2, T, 3, false, 18, 0, fieldRange(4, 18), 0, 0},
        {19, 2, T, 6, false, 18, Crossed, fieldRange(4, 18) & ~Crossed, 0, 0},
        {19, 2, T, 0, false, 18, 0, 0, 0, fieldRange(4, 18)},
        {19, 2, T, 4, true, 18, 0, fieldRange(4, 18), 0, 0},
        {19, 2, T, 7, true, 18, Crossed, fieldRange(4, 18) & ~Crossed, 0, 0},
        // 2.2.11: the events, and the appendix rows 09 to 12.
        {22, 5, F, 0, true, 8, 0, 0, 0, 0},
        {22, 6, A, 9, true, 8, 0, 0, 0, 0},
        {22, 6, A, 10, false, 8, fieldRange(4, 8), 0, 0, 0},
        {22, 6, A, 4, false, 8, 0, 0, 0, fieldRange(3, 8)},
        {22, 6, T, 8, false, 8, 0, fieldRange(4, 8), 0, 0},
        {26, 3, T, 2, false, 9, 0, fieldRange(4, 9), 0, 0},
        {26, 3, A, 5, true, 9, 0, 0, 0, 0},
        {38, 1, T, 1, false, 10, fields({8}), 0, 0, 0},
        {38, 1, T, 3, true, 10, 0, 0, 0, 0},
        {54, 2, T, 1, false, 7, 0, fieldRange(3, 6), 0, 0},
        {54, 2, T, 3, false, 7, 0, fieldRange(3, 6), 0, fields({7})},
        {54, 0, F, 0, true, 7, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        const auto *g = grids().find(c.section, c.subPage, c.kind);
        ASSERT_NE(g, nullptr) << c.section << "/" << c.subPage;
        // Every field from the grid's first to lastField is checked, so a field missing from all
        // four sets must be editable.
        for (int field = g->firstField; field <= c.lastField; ++field) {
            Cell expected = Cell::Editable;
            // The sets are applied in order and a later one wins. In 19/1 with P1, the Crossed
            // fields sit in loaded and so expect Loaded.
            if (designed::has(c.notApplicable, field)) expected = Cell::NotApplicable;
            if (designed::has(c.computed, field)) expected = Cell::Computed;
            if (designed::has(c.loaded, field)) expected = Cell::Loaded;
            if (designed::has(c.locked, field)) expected = Cell::Locked;
            EXPECT_EQ(classify(designed::cellLook(*g, c.row, c.p1, field)), expected)
                << g->name.toStdString() << " row " << c.row << " P1 " << c.p1 << " GR" << field;
        }
    }
    // Loaded cells of 2.2.8 row 06 show "X" where the column does not apply.
    const auto *row6 = grids().find(19, 1, GridKind::FreeRows);
    // On 2.2.8's row-06 grid with P1, GR7 is loaded and in Crossed, so it shows a cross; GR9 is
    // loaded but not in Crossed and shows none.
    EXPECT_TRUE(designed::cellLook(*row6, 0, true, 7).cross);
    EXPECT_FALSE(designed::cellLook(*row6, 0, true, 9).cross);
}

// The details' lookups: every field with its book, the territories by their sort key first.
TEST_F(Books, TheDetailsLookupsGiveEachFieldItsBookInOrder)
{
    conn->exec("DELETE FROM T_REGION");
    // Two regions share sort key 1 and one has key 2, so TER 01, the smallest code, must come
    // last.
    conn->exec("INSERT INTO T_REGION (TER, Name, SortingAZ) VALUES ('92', 'Бета', 1), ('01', 'Альфа', 2), ('45', 'Гамма', 1)");
    const std::vector<DetailsLookup> lookups = loadDetailsLookups(*conn);
    QStringList fields;
    for (const DetailsLookup &l : lookups) fields << l.field;
    // The order of fields is fixed, which is why the checks below pick TER as [0], STATUS_RUMC as
    // [5] and STATUS_OPCK as [6].
    EXPECT_EQ(fields, QStringList({"TER", "TYPE_OU", "STATUS_OU", "KAT_OU", "STATUS_BPOO", "STATUS_RUMC", "STATUS_OPCK"}));
    QStringList territories;
    for (const Choice &c : lookups[0].choices) territories << c.key.toString() + " " + c.name;
    EXPECT_EQ(territories, QStringList({"92 Бета", "45 Гамма", "01 Альфа"}));
    for (const DetailsLookup &l : lookups) EXPECT_FALSE(l.choices.empty()) << l.field.toStdString();
    // The cluster status takes its entries from the book of the methodical centres.
    ASSERT_EQ(lookups[6].choices.size(), lookups[5].choices.size());
    for (size_t i = 0; i < lookups[6].choices.size(); ++i) EXPECT_EQ(lookups[6].choices[i].name, lookups[5].choices[i].name);
}
