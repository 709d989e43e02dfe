/*
 * Tests the dictionary-backed sections of the main window against the built-in form description
 * and the database behind it. The checks cover the grid layout of each sub-page, picks from the
 * reference-book window that add free rows to T_DATA, totals and footers that follow typed and
 * posted values, and cells protected by the organisation's P1. The fixture helpers write P1
 * straight into T_INSTITUTION, clear or count free rows, and find grid rows by their dictionary
 * entry. Each test sets its organisation and P1 before opening a sub-page, because the pages read
 * that state when they are shown.
 */
#include "model/Form.h"
#include "model/Workspace.h"
#include "gui/refbooks/DictionaryPages.h"
#include "refbooks/RefBooks.h"
#include "gui/refbooks/ReferenceBookWindow.h"
#include "support/MainWindowFixture.h"
#include "gui/grid/MultiLevelHeader.h"
#include "gui/mainwindow/RadioGroup.h"
#include "gui/grid/SectionGrid.h"
#include "gui/grid/SectionModel.h"
#include "gui/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;
using designed::GridKind;

namespace {

struct DictionarySections : test::MainWindowTest {


    // P1 of an organisation ("NULL", "0" or "1"), which becomes the current one.
    void setP1(long long id, const char *p1)
    {
        // P1 is spliced into the SQL text rather than bound, so that "NULL" becomes an SQL null
        // and not the string. reconnect and choose run after the UPDATE so that they work on the
        // changed row.
        conn().exec(QStringLiteral("UPDATE T_INSTITUTION SET P1 = %1 WHERE ID = :ID").arg(QLatin1String(p1)), {{":ID", id}});
        parts(w).reconnect();
        choose(id);
    }
    // Removes the organisation's free rows of the sections, so that a test starts from
    // sections where nothing has been picked yet (the shipped sample fills them).
    void withoutFreeRows(long long id, std::initializer_list<int> sections)
    {
        // Only rows with a nonzero DIC_VAL are deleted. These are the rows that carry a picked
        // entry, so rows with DIC_VAL 0 stay.
        for (int section : sections)
            conn().exec("DELETE FROM T_DATA WHERE ID = :ID AND ID_SECTION = :S AND DIC_VAL <> 0", {{":ID", id}, {":S", section}});
    }
    // Counts the form-670 rows of one organisation, study form (ID_VO), section, row and entry.
    // Tests expect 1 after a pick and 0 after a delete; for example, freeRows(kOther, 0, 26, 1,
    // 10942) checks entry 10942 in row 1 of section 26.
    int freeRows(long long org, int vo, int section, int row, long long entry)
    {
        return conn()
            .scalar("SELECT count(*) FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = :VO AND ID_SECTION = :S "
                    "AND ID_ROW = :R AND DIC_VAL = :D",
                    {{":ID", org}, {":VO", vo}, {":S", section}, {":R", row}, {":D", entry}})
            .toInt();
    }
    // The grid row showing a free row's entry; -1 when none does.
    int rowOf(SectionModel *m, long long entry)
    {
        // This is a linear scan of the data set; when an entry appears more than once, the first
        // matching row is returned.
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->dataSet()->value(r, "DIC_VAL").toInt64() == entry) return r;
        return -1;
    }
    void type(SectionModel *m, int row, const QString &field, const QString &text)
    {
        // A failing ASSERT here returns only from this helper, so the calling test goes on after
        // the failure is reported.
        ASSERT_TRUE(m->setData(m->index(row, columnOf(m, field)), text, Qt::EditRole)) << field.toStdString();
    }
    // Runs a command that may open the reference-book window; true when it did (closed at once).
    bool opensClassifier(const std::function<void()> &command)
    {
        // The zero-delay timer is queued before the command runs. If the command opens a modal
        // window, the timer fires inside that window's event loop and closes it, which lets the
        // command return.
        bool opened = false;
        QTimer::singleShot(0, [&opened] {
            if (auto *c = qobject_cast<ReferenceBookWindow *>(QApplication::activeModalWidget())) {
                opened = true;
                c->close();
            }
        });
        command();
        // When the command opens nothing, the timer only runs here and finds no modal window, so
        // opened stays false. This also makes sure the lambda, which captures opened by reference,
        // runs before the function returns.
        QApplication::processEvents();
        return opened;
    }
};

}  // namespace

TEST_F(DictionarySections, EverySubPageHoldsItsDesignedGrid)
{
    // The designed grids built from the built-in form are the expected layout; every grid on the
    // pages is compared with its description.
    const designed::DesignedGrids grids(form::builtIn());
    EXPECT_EQ(pages().gridCount(), int(grids.all().size()));
    for (const auto &g : grids.all()) {
        SectionGrid *grid = pages().grid(g.name);
        ASSERT_NE(grid, nullptr) << g.name.toStdString();
        EXPECT_TRUE(parts(w).subPages(g.section)->widget(g.subPage)->isAncestorOf(grid)) << g.name.toStdString();
        EXPECT_EQ(grid->frozenColumnCount(), g.frozenColumns()) << g.name.toStdString();
        SectionModel *m = pages().model(g.name);
        // Free-row grids start with the dictionary entry name. Other grids start with the row
        // name, followed by the row number at position 1.
        EXPECT_EQ(m->fieldOf(0), g.kind == GridKind::FreeRows ? "Dic_Val_Name" : "ID_ROW_NAME") << g.name.toStdString();
        if (g.kind != GridKind::FreeRows) {
            EXPECT_EQ(m->fieldOf(1), "ID_ROW_NUM_Display");
        }
        // From firstValuePosition onward, column c shows the field GR<fieldAt(c)>.
        for (int c = g.firstValuePosition(); c < m->columnCount(); ++c)
            EXPECT_EQ(m->fieldOf(c), QStringLiteral("GR%1").arg(g.fieldAt(c))) << g.name.toStdString() << " " << c;
        EXPECT_EQ(m->hasFooter(), g.footer) << g.name.toStdString();
    }
    // Value columns keep the titles of the form description; the last title level is the
    // report column's number.
    SectionModel *row2 = pages().model("DBGrid_R_2_2_1_STR02");
    // A header joins its title levels with '|'; here the last level, 4, is the report column's
    // number.
    EXPECT_EQ(row2->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Подано заявлений о приеме на обучение|за счет бюджетных ассигнований|4");
    // 26 = one name column plus the 25 value columns GR4 to GR28 (28 − 4 + 1).
    EXPECT_EQ(row2->columnCount(), 26) << "GR4 to GR28 after the name";
    EXPECT_EQ(pages().model("DBGridEh24")->fieldOf(1), "GR3");
    EXPECT_EQ(pages().model("DBGrid_R_4_1_ALL")->fieldOf(2), "GR3");

    // The founders' page.
    SectionModel *f = pages().foundersModel();
    ASSERT_NE(f, nullptr);
    // Each pair holds the joined header of a founders column and its expected width in pixels, in
    // column order.
    const std::pair<const char *, int> founders[] = {
        {"Для юридических лиц - полное наименование учредителя по Уставу; для физических лиц - фамилия, имя, отчество учредителя|1", 247},
        {"Адрес|2", 235},
        {"Междугородний телефонный код|3", 97},
        {"Контактный телефон|4", 98},
        {"Адрес электронной почты|5", 100}};
    ASSERT_EQ(f->columnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(f->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8(founders[c].first));
        EXPECT_EQ(pages().foundersGrid()->columnWidth(c), founders[c].second);
    }
    EXPECT_EQ(pages().addFounderButton()->text(), "Добавить");
    EXPECT_EQ(pages().deleteFounderButton()->text(), "Удалить");
    EXPECT_EQ(pages().addRowAction()->text(), "Добавить запись");
    EXPECT_EQ(pages().deleteRowAction()->text(), "Удалить запись");
}

TEST_F(DictionarySections, APickAddsAFreeRowUnderTheRowOfTheSubPage)
{
    // With P1 NULL the organisation has no loaded data, so every pick in the table is allowed.
    setP1(kOther, "NULL");
    struct Case {
        int tag, radio, subPage;
        long long entry;
        int row, vo;
        const char *name, *caption;
    };
    // The radio choice sets the study form: for example, tag 12 with radio 1 gives vo 3, tag 16
    // with radio 0 gives vo 1 and tag 11 with radio 2 gives vo 5. The cases with radio -1 expect
    // vo 0.
    const Case cases[] = {
        {12, 1, 3, 1050101, 5, 3, "05.01.01 Гидрометнаблюдатель", "Справочник профессий"},
        {16, 0, 4, 1050101, 6, 1, "05.01.01 Гидрометнаблюдатель", "Справочник профессий"},
        {6, 1, 0, 2050201, 1, 3, "05.02.01 Картография", "Справочник специальностей"},
        {11, 2, 0, 2050201, 1, 5, "05.02.01 Картография", "Справочник специальностей"},
        {8, 0, 0, 79000, 2, 1, "01 Республика Адыгея (Адыгея)", "Справочник субъектов РФ"},
        {19, 3, 1, 4, 6, 7, "004 Афганистан", "Справочник по государствам"},
        {22, 0, 5, 33005, 9, 1, "Чемпионат по профессиональному мастерству «Профессионалы» (финал)", "Справочник мероприятий"},
        {26, -1, 1, 10047, 2, 0, "10047 Аккумуляторщик", "Справочник профессий рабочих/должностей служащих"},
        {28, -1, 2, 10942, 3, 0, "10942 Арматурщик", "Справочник профессий рабочих/должностей служащих"},
        {38, -1, 0, 5, 11, 0, "05.00.00 Науки о земле", "Справочник УГС профессий и специальностей"},
        {54, -1, 1, 7, 2, 0, "07.00.00 Архитектура", "Справочник УГС профессий и специальностей"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + "/" + std::to_string(c.subPage));
        open(c.tag, c.subPage, c.radio);
        EXPECT_EQ(parts(w).session().workspace().studyForm, c.vo);
        {
            // The window lives only in this block, so it is destroyed before pick runs.
            ReferenceBookWindow window(parts(w).session(), dialogs, w);
            window.show();
            EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.caption));
            EXPECT_EQ(window.grid()->model()->headerData(0, Qt::Horizontal).toString(), "Код");
            // Of these cases, only the events book (tag 22) hides its code column.
            EXPECT_EQ(window.grid()->isColumnHidden(0), c.tag == 22) << "the events hide their code";
        }
        pick(c.entry);
        EXPECT_EQ(freeRows(kOther, c.vo, c.tag, c.row, c.entry), 1);
        SectionModel *m = pages().model(c.tag, c.subPage);
        const int r = rowOf(m, c.entry);
        ASSERT_GE(r, 0);
        EXPECT_EQ(m->index(r, 0).data().toString(), QString::fromUtf8(c.name));
        // The new row must belong to kOther, the organisation made current by setP1.
        EXPECT_EQ(m->dataSet()->value(r, "ID").toInt64(), kOther);
    }
}

TEST_F(DictionarySections, TheCommandOpensTheWindowModallyAndItAddsOneRowPerPick)
{
    // The old free rows of section 26 are cleared first, so the row count of 2 checked below
    // counts only this test's two picks.
    withoutFreeRows(kOther, {26});
    setP1(kOther, "0");
    open(26, 0);
    int picks = 0;
    // The lambda runs inside the modal loop that the add-row action starts below. picks counts a
    // pick only when the window is still visible after it, so a total of 2 means the window stayed
    // open between picks.
    QTimer::singleShot(0, [&picks] {
        auto *c = qobject_cast<ReferenceBookWindow *>(QApplication::activeModalWidget());
        if (!c) return;
        for (long long id : {10047, 10942}) {
            c->selectEntry(id);
            c->addChosenEntry();
            picks += c->isVisible() ? 1 : 0;
        }
        // Closing ends the modal loop, which lets trigger() return to the test.
        c->onCloseClicked();
    });
    pages().addRowAction()->trigger();
    // When no modal window was found, the lambda returns early and picks stays 0, which fails
    // here.
    EXPECT_EQ(picks, 2);
    EXPECT_EQ(pages().model(26, 0)->rowCount(), 2);
    EXPECT_EQ(freeRows(kOther, 0, 26, 1, 10942), 1);
}

TEST_F(DictionarySections, TotalsShowTheSumsAfterPostingAndRebinding)
{
    withoutFreeRows(kOther, {8, 26, 54});
    setP1(kOther, "NULL");
    // 2.2.1.2, regions under row 02, full-time.
    open(8, 0, 0);
    // Two regions are picked and given 4 and 5, so the footer of the regions grid shows their sum,
    // 9.
    pick(79000);
    pick(80000);
    SectionModel *regions = pages().model(8, 0);
    type(regions, rowOf(regions, 79000), "GR3", "4");
    type(regions, rowOf(regions, 80000), "GR3", "5");
    EXPECT_EQ(pages().footer("DBGrid_R_2_2_1_2_STR02")->text(0), "Итого");
    EXPECT_EQ(pages().footer("DBGrid_R_2_2_1_2_STR02")->text(1), "9");
    // The edit is posted before the totals sub-page is opened, so the totals are computed from
    // saved data.
    parts(w).postPendingEdit();
    open(8, 1);
    SectionModel *totals = pages().model(8, 1, GridKind::Totals);
    // rowNumbered finds the totals row numbered 2; column 1 of that row shows the same number as
    // "02".
    const int row2 = rowNumbered(totals, 2);
    ASSERT_GE(row2, 0);
    EXPECT_EQ(totals->index(row2, columnOf(totals, "GR3")).data().toString(), "9");
    EXPECT_EQ(totals->index(row2, 1).data().toString(), "02");

    // 2.4.1 (not split by form of study): rows 01 and 02 and their sum in row 04.
    open(26, 0);
    pick(10047);
    type(pages().model(26, 0), 0, "GR4", "3");
    parts(w).postPendingEdit();
    open(26, 1);
    pick(10942);
    type(pages().model(26, 1), 0, "GR4", "6");
    parts(w).postPendingEdit();
    open(26, 3);
    SectionModel *t = pages().model(26, 3, GridKind::Totals);
    EXPECT_EQ(t->index(rowNumbered(t, 1), columnOf(t, "GR4")).data().toString(), "3");
    EXPECT_EQ(t->index(rowNumbered(t, 2), columnOf(t, "GR4")).data().toString(), "6");
    EXPECT_EQ(t->index(rowNumbered(t, 4), columnOf(t, "GR4")).data().toString(), "9");
    // Row 04 is computed from rows 01 and 02, so its cell does not take input.
    EXPECT_FALSE(t->flags(t->index(rowNumbered(t, 4), columnOf(t, "GR4"))) & Qt::ItemIsEditable);
    ASSERT_NE(pages().model(26, 3, GridKind::Appendix), nullptr);
    EXPECT_GT(pages().model(26, 3, GridKind::Appendix)->rowCount(), 0) << "the appendix rows 05 to 15";
    // The appendix grid of the same sub-page begins at row number 5.
    EXPECT_EQ(pages().model(26, 3, GridKind::Appendix)->rowNumber(0), 5);

    // 7.2: column 7 of the total rows is entered by hand and survives the recomputation.
    open(54, 2);
    SectionModel *groups = pages().model(54, 2, GridKind::Totals);
    // GR7 of total row 01 is typed and posted first. GR3 of that row then comes to 2 from the
    // picked entry while the typed 15 is kept.
    type(groups, rowNumbered(groups, 1), "GR7", "15");
    parts(w).postPendingEdit();
    open(54, 0);
    pick(5);
    type(pages().model(54, 0), 0, "GR3", "2");
    parts(w).postPendingEdit();
    open(54, 2);
    EXPECT_EQ(groups->index(rowNumbered(groups, 1), columnOf(groups, "GR3")).data().toString(), "2");
    EXPECT_EQ(groups->index(rowNumbered(groups, 1), columnOf(groups, "GR7")).data().toString(), "15");
}

TEST_F(DictionarySections, AnEditLeftPendingOnAFreeRowIsSavedWhenThePageChanges)
{
    withoutFreeRows(kOther, {8});
    setP1(kOther, "NULL");
    open(8, 0, 0);
    pick(79000);
    type(pages().model(8, 0), 0, "GR3", "7");
    // The page is changed while the typed 7 is still pending, and the totals must still show it.
    open(8, 1);  // without posting first
    SectionModel *totals = pages().model(8, 1, GridKind::Totals);
    EXPECT_EQ(totals->index(rowNumbered(totals, 2), columnOf(totals, "GR3")).data().toString(), "7");
}

TEST_F(DictionarySections, FoundersAreAddedAndRemovedUnderTheHeadOrganisation)
{
    choose(kHead);
    open(4, 0);
    // Page 3 of the page control is the founders page; it is enabled while the head organisation
    // is current.
    EXPECT_TRUE(parts(w).pageControl()->widget(3)->isEnabled());
    pages().addFounderButton()->click();
    pages().addFounderButton()->click();
    // Each click of the add button inserts one T_LIST_UCH row for kHead.
    EXPECT_EQ(conn().scalar("SELECT count(*) FROM T_LIST_UCH WHERE ID = :ID", {{":ID", kHead}}).toInt(), 2);
    SectionModel *m = pages().foundersModel();
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->headerData(1, Qt::Vertical, Qt::DisplayRole).toInt(), 2) << "record numbers";
    // Column 0 holds the founder's name and column 4 the e-mail address, matching the header order
    // checked in the first test.
    ASSERT_TRUE(m->setData(m->index(1, 0), "ООО \"Учредитель\"", Qt::EditRole));
    ASSERT_TRUE(m->setData(m->index(1, 4), "mail@example.ru", Qt::EditRole));
    parts(w).postPendingEdit();
    EXPECT_EQ(conn().scalar("SELECT Name FROM T_LIST_UCH WHERE EMAIL = 'mail@example.ru'").toString(), "ООО \"Учредитель\"");

    // The first delete confirmation is answered with Cancel, so the row count must stay 2.
    dialogs.answers = {Cancel};
    pages().foundersGrid()->setCurrentIndex(m->index(0, 0));
    pages().deleteFounderButton()->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Удалить запись?");
    EXPECT_EQ(dialogs.messages[0].caption, "Сообщение");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(dialogs.messages[0].buttons, Ok | Cancel);
    EXPECT_EQ(m->rowCount(), 2) << "cancelled";
    // The second click removes row 0. The founder left in the database is the one renamed above.
    pages().deleteFounderButton()->click();
    EXPECT_EQ(m->rowCount(), 1);
    EXPECT_EQ(conn().scalar("SELECT Name FROM T_LIST_UCH WHERE ID = :ID", {{":ID", kHead}}).toString(), "ООО \"Учредитель\"");

    // A branch's founders are its head's: the page is not available while a branch is current.
    choose(kBranch);
    EXPECT_FALSE(parts(w).pageControl()->widget(3)->isEnabled());
}

TEST_F(DictionarySections, LoadedDataRefuseChangesOnlyWhereTheyAreLoaded)
{
    struct Case {
        int tag, subPage;
        const char *p1;
        bool add;
        enum { Refused, Allowed } outcome;
    };
    const Case cases[] = {
        {12, 0, "1", true, Case::Allowed},  {12, 0, "1", false, Case::Allowed},
        {12, 3, "1", true, Case::Refused},  {12, 3, "1", false, Case::Refused},
        {19, 0, "1", true, Case::Refused},  {19, 1, "1", false, Case::Refused},
        {9, 2, "1", true, Case::Refused},   {6, 2, "1", true, Case::Allowed},
        {8, 0, "1", true, Case::Allowed},   {8, 0, "1", false, Case::Allowed},
        {54, 1, "1", false, Case::Allowed}, {12, 3, "0", true, Case::Allowed},
        {12, 3, "0", false, Case::Allowed}, {19, 1, "NULL", true, Case::Allowed},
        {19, 1, "NULL", false, Case::Allowed},
    };
    // setP1 reconnects, so it runs only when P1 differs from the previous case's value.
    const char *current = "";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + "/" + std::to_string(c.subPage) + " P1 " + c.p1 + (c.add ? " add" : " delete"));
        if (QString::fromLatin1(current) != QLatin1String(c.p1)) {
            setP1(kOther, c.p1);
            current = c.p1;
        }
        // Section 54 is opened with radio -1, as it is in the pick test, where its study form is
        // 0.
        open(c.tag, c.subPage, c.tag == 54 ? -1 : 0);
        dialogs.messages.clear();
        // Cancel answers the delete confirmation, so allowed deletes ask but remove nothing.
        // Allowed adds are detected through the modal window that opensClassifier closes.
        dialogs.answers = {Cancel};
        bool opened = false;
        if (c.add)
            opened = opensClassifier([this] { pages().addRowAction()->trigger(); });
        else
            pages().deleteRowAction()->trigger();
        // A refused change shows only the loaded-data warning and never opens the book.
        if (c.outcome == Case::Refused) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text, refbooks::MsgLoadedData);
            EXPECT_EQ(dialogs.messages[0].caption, "Сообщение");
            EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
            EXPECT_FALSE(opened);
        } else if (c.add) {
            EXPECT_TRUE(opened);
            EXPECT_TRUE(dialogs.messages.empty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text, "Удалить запись?");
        }
    }
}

TEST_F(DictionarySections, SectionSixDeletesLoadedRowsOnlyWhileTheyHoldNoValue)
{
    // Row 3 of section 6 (study form 1) gets two free rows: 2050201 with no values and 2190203
    // with GR5 = 3.
    conn().exec("DELETE FROM T_DATA WHERE ID = 101502 AND ID_SECTION = 6 AND ID_VO = 1 AND ID_ROW = 3 AND DIC_VAL <> 0");
    conn().exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL) VALUES (101502, 670, 1, 6, 3, 2050201)");
    conn().exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR5) VALUES (101502, 670, 1, 6, 3, 2190203, 3)");
    // P1 = 1 marks the data as loaded, so the deletes below are subject to the value check.
    setP1(kOther, "1");
    open(6, 2, 0);
    SectionModel *m = pages().model(6, 2);
    SectionGrid *g = pages().grid(6, 2);
    const int rows = m->rowCount();

    dialogs.messages.clear();
    // The row with a value cannot be deleted, and the refusal leaves the row count unchanged.
    g->setCurrentIndex(m->index(rowOf(m, 2190203), 0));
    pages().deleteRowAction()->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, refbooks::MsgLoadedData);
    EXPECT_EQ(m->rowCount(), rows);

    dialogs.messages.clear();
    dialogs.answers = {Cancel};
    // The empty row asks for confirmation instead. The first attempt is cancelled and the second,
    // answered Ok, removes it from the grid and from T_DATA.
    g->setCurrentIndex(m->index(rowOf(m, 2050201), 0));
    pages().deleteRowAction()->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Удалить запись?");
    EXPECT_EQ(m->rowCount(), rows) << "cancelled";

    dialogs.answers = {Ok};
    pages().deleteRowAction()->trigger();
    EXPECT_EQ(m->rowCount(), rows - 1);
    EXPECT_EQ(freeRows(kOther, 1, 6, 3, 2050201), 0);
    EXPECT_EQ(freeRows(kOther, 1, 6, 3, 2190203), 1);
}

TEST_F(DictionarySections, ASecondPickOfAnEntryIsRefusedReadablyAndNothingIsLost)
{
    withoutFreeRows(kOther, {19});
    setP1(kOther, "NULL");
    open(19, 0, 0);
    pick(4);
    SectionModel *m = pages().model(19, 0);
    // The value is typed but not posted before the second pick of the same entry.
    type(m, rowOf(m, 4), "GR4", "12");  // typed, not yet posted
    dialogs.messages.clear();
    pick(4);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Сообщение");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
    // The refusal names the entry and row 3, the row of sub-page 0 in section 19.
    EXPECT_EQ(dialogs.messages[0].text, refbooks::duplicateMessage("004 Афганистан", 3));
    // The second pick adds nothing, and the typed 12 reaches both the database and the grid.
    EXPECT_EQ(freeRows(kOther, 1, 19, 3, 4), 1);
    EXPECT_EQ(m->rowCount(), 1);
    EXPECT_EQ(conn().scalar("SELECT GR4 FROM T_DATA WHERE ID = 101502 AND ID_SECTION = 19 AND DIC_VAL = 4").toInt(), 12);
    EXPECT_EQ(m->index(0, columnOf(m, "GR4")).data().toString(), "12");
}

TEST_F(DictionarySections, TheFamiliesPaintAndProtectTheCellsOfTheVisibleOrganisation)
{
    setP1(kOther, "1");
    open(6, 1, 0);  // "ППССЗ (осн.общ.), стр.02"
    SectionModel *m = pages().model(6, 1);
    ASSERT_GT(m->rowCount(), 0);
    const QModelIndex gr7 = m->index(0, columnOf(m, "GR7")), gr22 = m->index(0, columnOf(m, "GR22")),
                      gr4 = m->index(0, columnOf(m, "GR4"));
    // With P1 = 1, the loaded cell GR7 is painted, keeps its value and does not take input, while
    // GR4 stays editable.
    EXPECT_EQ(gr7.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 220, 192));
    EXPECT_NE(gr7.data().toString(), "X");
    EXPECT_FALSE(m->flags(gr7) & Qt::ItemIsEditable);
    // GR22 shows "X" and is protected.
    EXPECT_EQ(gr22.data().toString(), "X");
    EXPECT_FALSE(m->flags(gr22) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->flags(gr4) & Qt::ItemIsEditable);

    // A key typed into a loaded cell changes nothing.
    SectionGrid *g = pages().grid(6, 1);
    const double before = m->dataSet()->value(0, "GR7").toDouble();
    g->setFocus();
    g->setCurrentIndex(gr7);
    // A key press on the protected cell opens no editor and leaves the stored value unchanged.
    QTest::keyClick(g, Qt::Key_9);
    EXPECT_EQ(g->cellEditor(), nullptr);
    EXPECT_DOUBLE_EQ(m->dataSet()->value(0, "GR7").toDouble(), before);

    // The same sub-page of an organisation without loaded data: only GR22 and GR23 are crossed.
    setP1(kOther, "NULL");
    open(6, 1, 0);
    EXPECT_FALSE(gr7.data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(m->flags(m->index(0, columnOf(m, "GR7"))) & Qt::ItemIsEditable);
    EXPECT_EQ(m->index(0, columnOf(m, "GR23")).data().toString(), "X");

    // 2.2.8 totals, P1 not 1: row 04 takes input, row 05 not in GR6 but in GR4, row 03 nowhere.
    open(19, 2, 0);
    SectionModel *t = pages().model(19, 2, GridKind::Totals);
    auto editable = [&](int row, const char *field) {
        return bool(t->flags(t->index(rowNumbered(t, row), columnOf(t, field))) & Qt::ItemIsEditable);
    };
    EXPECT_TRUE(editable(4, "GR4"));
    EXPECT_FALSE(editable(5, "GR6"));
    EXPECT_TRUE(editable(5, "GR4"));
    EXPECT_FALSE(editable(3, "GR4"));
    EXPECT_FALSE(editable(3, "GR10"));

    // 4.1 totals: GR8 of rows 01, 02, 08, 09 is crossed, of row 03 open.
    open(38, 1);
    SectionModel *groups = pages().model(38, 1, GridKind::Totals);
    // In 4.1 totals, row 08 is crossed in GR8 while row 03 stays editable there.
    EXPECT_EQ(groups->index(rowNumbered(groups, 8), columnOf(groups, "GR8")).data().toString(), "X");
    EXPECT_TRUE(groups->flags(groups->index(rowNumbered(groups, 3), columnOf(groups, "GR8"))) & Qt::ItemIsEditable);
}

TEST_F(DictionarySections, FootersSumTheShownRowsAndCrossWhatTheyDoNotSum)
{
    setP1(kOther, "NULL");
    open(6, 0, 0);
    FooterBar *footer = pages().footer("DBGrid_R_2_2_1_STR01");
    ASSERT_NE(footer, nullptr);
    SectionModel *m = pages().model(6, 0);
    ASSERT_GT(m->rowCount(), 0);
    double sum = 0;
    // The expected footer value is the sum of GR4 over all rows of the model, formatted with
    // QString::number as the footer text is.
    for (int r = 0; r < m->rowCount(); ++r) sum += m->dataSet()->value(r, "GR4").toDouble();
    EXPECT_EQ(footer->text(0), "Итого");
    EXPECT_EQ(footer->text(columnOf(m, "GR4")), QString::number(sum));
    // These columns are not summed and show "X"; GR16 is summed.
    for (const char *crossed : {"GR15", "GR20", "GR21", "GR22", "GR23", "GR28"})
        EXPECT_EQ(footer->text(columnOf(m, crossed)), "X") << crossed;
    EXPECT_NE(footer->text(columnOf(m, "GR16")), "X");
    // Adding 5 to row 0 without posting must move the footer by the same 5.
    type(m, 0, "GR4", QString::number(m->dataSet()->value(0, "GR4").toInt() + 5));
    EXPECT_EQ(footer->text(columnOf(m, "GR4")), QString::number(sum + 5)) << "follows the typed value";
    // Grids without a footer give nullptr.
    EXPECT_EQ(pages().footer("DBGridEh24"), nullptr);
    EXPECT_EQ(pages().footer("DBGrid_R_4_1_STR11"), nullptr);
}

TEST_F(DictionarySections, TheBookWindowSortsSearchesAndClosesWhenEmpty)
{
    setP1(kOther, "NULL");
    open(19, 0, 0);
    ReferenceBookWindow c(parts(w).session(), dialogs, w);
    c.show();
    ASSERT_GT(c.entryCount(), 10);
    using M = ReferenceBookWindow::Marker;
    // Both sort markers start Up.
    EXPECT_EQ(c.sortMarker(0), M::Up);
    EXPECT_EQ(c.sortMarker(1), M::Up);
    // The check compares neighbouring entries case-insensitively by code (column 0) or name. One
    // pair out of order in the requested direction makes it false.
    auto sorted = [&c](int column, bool ascending) {
        for (int r = 1; r < c.entryCount(); ++r) {
            const QString a = column == 0 ? c.entry(r - 1).code : c.entry(r - 1).name;
            const QString b = column == 0 ? c.entry(r).code : c.entry(r).name;
            const int cmp = QString::compare(a, b, Qt::CaseInsensitive);
            if (ascending ? cmp > 0 : cmp < 0) return false;
        }
        return true;
    };
    // A title click reverses only that column's marker and order: Down after the first click, Up
    // after the second.
    c.titleClicked(0);
    EXPECT_EQ(c.sortMarker(0), M::Down);
    EXPECT_EQ(c.sortMarker(1), M::Up) << "the other marker stays";
    EXPECT_TRUE(sorted(0, false));
    c.titleClicked(0);
    EXPECT_EQ(c.sortMarker(0), M::Up);
    EXPECT_TRUE(sorted(0, true));
    c.titleClicked(1);
    EXPECT_EQ(c.sortMarker(1), M::Down);
    EXPECT_TRUE(sorted(1, false));

    // The search finds by name or code, after the cursor and round again.
    ASSERT_TRUE(c.findNext("азерб"));
    EXPECT_EQ(c.entry(c.currentRow()).name, "Азербайджан");
    ASSERT_TRUE(c.findNext("004"));
    EXPECT_EQ(c.entry(c.currentRow()).id, 4);
    // A search with no match returns false and leaves the cursor on entry 4.
    EXPECT_FALSE(c.findNext("нет такого государства"));
    EXPECT_EQ(c.entry(c.currentRow()).id, 4);

    // A pick after sorting adds the entry under the cursor.
    c.addChosenEntry();
    EXPECT_EQ(freeRows(kOther, 1, 19, 3, 4), 1);

    // On the totals sub-page there is no book: "Добавить" closes the window, silently.
    open(19, 2);
    ReferenceBookWindow empty(parts(w).session(), dialogs, w);
    empty.show();
    // On the totals sub-page the book has no entries, and the window gets the generic title.
    EXPECT_EQ(empty.entryCount(), 0);
    EXPECT_EQ(empty.windowTitle(), "Классификатор");
    dialogs.messages.clear();
    // Adding from an empty book hides the window without any message.
    empty.addChosenEntry();
    EXPECT_FALSE(empty.isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DictionarySections, TheEventsBookShowsThreeLinesAndNoCode)
{
    setP1(kOther, "NULL");
    open(22, 5, 0);
    ReferenceBookWindow c(parts(w).session(), dialogs, w);
    c.show();
    EXPECT_TRUE(c.grid()->isColumnHidden(0));
    // The row height leaves room for at least three lines of the window's font.
    EXPECT_GE(c.grid()->verticalHeader()->defaultSectionSize(), 3 * c.fontMetrics().lineSpacing());
    EXPECT_EQ(c.grid()->model()->headerData(1, Qt::Horizontal).toString(),
              "Наименование чемпионата, олимпиады, конкурса профессионального мастерства");
    // The name header of the events book is centred.
    EXPECT_EQ(c.grid()->model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}
