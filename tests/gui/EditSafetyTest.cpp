// Typed values are neither lost nor changed behind the user's back: edits survive leaving
// their row, sub-page or section, Escape takes them back, a refused value says so.

#include "gui/refbooks/DictionaryPages.h"
#include "gui/refbooks/ReferenceBookWindow.h"
#include "support/FullDisk.h"
#include "support/MainWindowFixture.h"
#include "gui/grid/SectionGrid.h"
#include "gui/grid/SectionModel.h"
#include "gui/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <tuple>
#include <vector>

using namespace kv;
using designed::GridKind;

namespace {

// Fixture for the edit-safety tests, built on test::MainWindowTest. useOrganisation switches the
// window to another institution. typeInto, press and enter drive a SectionGrid through real key
// events. storedData reads one T_DATA value through a database connection opened anew on dir for
// each call, with ID_VO fixed at 0.
struct EditSafety : test::MainWindowTest {

    void useOrganisation(long long id)
    {
        // P1 is cleared on the shared connection before reconnect and selectInstitution, so the
        // window starts from that row as changed. This helper is inside a void function, so a
        // failed ASSERT_TRUE ends only the helper; the test goes on with the failure recorded.
        conn().exec("UPDATE T_INSTITUTION SET P1 = NULL WHERE ID = :ID", {{":ID", id}});
        // Reconnecting is what makes a test::FullDisk created earlier take effect. The full-disk
        // tests therefore construct the disk before calling this.
        parts(w).reconnect();
        ASSERT_TRUE(parts(w).session().selectInstitution(id));
        parts(w).bindCurrentPage();
    }
    // Types text into a cell as the user does: the first key opens the editor.
    static void typeInto(SectionGrid *g, const QModelIndex &cell, const QString &text)
    {
        g->setFocus();
        g->setCurrentIndex(cell);
        // The first key goes to the grid, which opens the cell editor. Every later key goes to
        // that editor. For "20", '2' goes to the grid and '0' to the editor it opened.
        for (const QChar c : text) press(g->cellEditor() ? g->cellEditor() : static_cast<QWidget *>(g), c);
    }
    // A key that types a character, Cyrillic ones included.
    static void press(QWidget *target, QChar c)
    {
        // For ASCII, the upper-case code equals the Qt key code, so 'a' becomes Qt::Key_A (0x41)
        // and '7' becomes Qt::Key_7. Other characters are sent as Key_unknown and carried only by
        // the event text, which is how Cyrillic letters arrive.
        const int key = c.unicode() < 128 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key(key), QString(c), Qt::NoModifier);
    }
    static void enter(SectionGrid *g)
    {
        // Enter needs an open editor. If none is open, the fatal assertion returns from this
        // helper only and the test records the failure.
        ASSERT_NE(g->cellEditor(), nullptr);
        QTest::keyClick(g->cellEditor(), Qt::Key_Return);
    }
    db::Value storedData(long long id, int section, int row, const QString &field, long long dic = 0)
    {
        // The field name is spliced into the SQL with arg because a column name cannot be a bound
        // parameter. dic 0 selects the section's own row; a nonzero dic selects the free row
        // stored under that DIC_VAL.
        return test::openDatabase(dir)->scalar(
            QStringLiteral("SELECT %1 FROM T_DATA WHERE ID = :ID AND ID_SECTION = :S AND ID_ROW = :R AND DIC_VAL = :D "
                           "AND ID_VO = 0").arg(field),
            {{":ID", id}, {":S", section}, {":R", row}, {":D", dic}});
    }
};

}  // namespace

TEST_F(EditSafety, ATotalsEditSurvivesLeavingItsSubPageOrSection)
{
    // Totals edits must reach both the data set and T_DATA, whether the user moves to another
    // sub-page or to another section.
    useOrganisation(kOther);
    struct Case {
        int tag, totals, other, row;
        const char *field;
        bool leaveSection;  // leave for another section instead of another sub-page
    };
    // Each case gives the section tag, the totals sub-page and the sub-page to switch to, the
    // printed row number, the field, and whether to leave the section instead of the sub-page.
    const Case cases[] = {
        {54, 2, 0, 1, "GR7", false},  // 7.2, row 01 column 7
        {38, 1, 0, 3, "GR3", false},  // 4.1, row 03 column 3
        {54, 2, 0, 2, "GR7", true},
    };
    for (const Case &c : cases) {
        open(c.tag, c.totals);
        SectionModel *m = pages().model(c.tag, c.totals, GridKind::Totals);
        SectionGrid *g = pages().grid(c.tag, c.totals, GridKind::Totals);
        // rowNumbered maps a printed row number to the model row; a negative result means the row
        // is not shown, which ends the test.
        const int row = rowNumbered(m, c.row);
        ASSERT_GE(row, 0) << c.tag;
        const QModelIndex cell = m->index(row, columnOf(m, c.field));
        // A cell that cannot be edited would swallow the typed keys, so this is checked first to
        // keep a failure readable.
        ASSERT_TRUE(m->flags(cell) & Qt::ItemIsEditable) << c.tag;
        typeInto(g, cell, "20");
        enter(g);
        if (c.leaveSection) {
            // Tab 0 is another section here. Leaving the section is expected to save the edit
            // without an explicit post.
            parts(w).pageControl()->setCurrentIndex(0);
        } else {
            parts(w).subPages(c.tag)->setCurrentIndex(c.other);
            // Switching sub-pages here does not lose focus as a real user would, so the post that
            // focus loss triggers is made by hand.
            parts(w).postPendingEdit();  // as the sub-pages do when they lose the focus: totals recomputed
        }
        // Reopening the page shows whether the value survived the round trip. The value is checked
        // in the window's data set and in the database.
        open(c.tag, c.totals);
        EXPECT_EQ(m->dataSet()->value(row, c.field).toDouble(), 20) << c.tag << " row " << c.row;
        EXPECT_EQ(storedData(kOther, c.tag, c.row, c.field).toInt(), 20) << c.tag << " row " << c.row;
    }
    // No case may raise any message, including an error.
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(EditSafety, LeavingARowSavesItAndOnlyASavedCurrentRowIsDeleted)
{
    useOrganisation(kHead);
    open(4, 0);
    pages().addFounderButton()->click();
    // Two new founders give a row to leave and a row to land on.
    pages().addFounderButton()->click();
    SectionModel *founders = pages().foundersModel();
    SectionGrid *foundersGrid = pages().foundersGrid();
    ASSERT_EQ(founders->rowCount(), 2);
    // The REC key identifies the first founder in T_LIST_UCH after the grid moves on.
    const long long first = founders->dataSet()->value(0, "REC").toInt64();
    typeInto(foundersGrid, founders->index(0, columnOf(founders, "TEL")), "123");
    enter(foundersGrid);
    // Moving to the other row is the only save step here. The check below reads the database, so a
    // value kept only in the grid would fail it.
    foundersGrid->setCurrentIndex(founders->index(1, 0));
    EXPECT_EQ(test::openDatabase(dir)->scalar("SELECT TEL FROM T_LIST_UCH WHERE REC = :R", {{":R", first}}).toString(), "123");

    // A founder holding a value not yet saved, still in its editor or entered, stays when
    // "Удалить" is confirmed, and so does the value; once saved, the row goes. Without a
    // current row nothing is deleted.
    const long long secondFounder = founders->dataSet()->value(1, "REC").toInt64();
    // Reads through conn(), the window's own connection, so a deleted row shows up as a NULL
    // scalar.
    const auto storedTel = [&] {
        return conn().scalar("SELECT TEL FROM T_LIST_UCH WHERE REC = :R", {{":R", secondFounder}});
    };
    typeInto(foundersGrid, founders->index(1, columnOf(founders, "TEL")), "45");
    // Each click needs its own queued answer, which is why Ok is queued again before every delete.
    dialogs.answers = {Ok};
    pages().deleteFounderButton()->click();
    // The typed "45" is still in its editor, so the confirmed delete must leave both rows.
    EXPECT_EQ(founders->rowCount(), 2) << "a value still in its editor";
    ASSERT_NE(foundersGrid->cellEditor(), nullptr) << "the value being typed stays in its editor";
    enter(foundersGrid);
    ASSERT_TRUE(founders->dataSet()->isModified());
    dialogs.answers = {Ok};
    pages().deleteFounderButton()->click();
    EXPECT_EQ(founders->rowCount(), 2) << "an entered value waiting to be saved";
    // Posting saves "45". From here on the second founder counts as saved, and a delete may remove
    // it.
    parts(w).postPendingEdit();
    EXPECT_EQ(storedTel().toString(), "45");
    // With no current row, a confirmed delete has nothing to act on.
    foundersGrid->setCurrentIndex(QModelIndex());
    dialogs.answers = {Ok};
    pages().deleteFounderButton()->click();
    EXPECT_EQ(founders->rowCount(), 2) << "no current row";
    foundersGrid->setCurrentIndex(founders->index(1, 0));
    dialogs.answers = {Ok};
    pages().deleteFounderButton()->click();
    EXPECT_EQ(founders->rowCount(), 1);
    EXPECT_TRUE(storedTel().isNull()) << "the row is gone from the database";
    // Only the first founder, saved with TEL "123", is left for kHead.
    EXPECT_EQ(conn().scalar("SELECT count(*) FROM T_LIST_UCH WHERE ID = :ID", {{":ID", kHead}}).toInt(), 1);

    // Free rows of 2.4.1 the same, on a sub-page without the sample's own rows.
    conn().exec("DELETE FROM T_DATA WHERE ID = :ID AND ID_SECTION = 26 AND DIC_VAL <> 0", {{":ID", kOther}});
    // The free rows of section 26 for kOther were removed just before this call, so the page binds
    // with none and the two picks give exactly two rows.
    useOrganisation(kOther);
    open(26, 0);
    pick(10047);
    pick(10942);
    SectionModel *free = pages().model(26, 0);
    SectionGrid *freeGrid = pages().grid(26, 0);
    ASSERT_EQ(free->rowCount(), 2);
    // A free row is keyed in T_DATA by its DIC_VAL, with ID_ROW 1, as the storedData calls below
    // show.
    const long long entry = free->dataSet()->value(0, "DIC_VAL").toInt64();
    typeInto(freeGrid, free->index(0, columnOf(free, "GR4")), "8");
    enter(freeGrid);
    // Leaving the row saves 8 under the first free row's DIC_VAL.
    freeGrid->setCurrentIndex(free->index(1, 0));
    EXPECT_EQ(storedData(kOther, 26, 1, "GR4", entry).toInt(), 8);

    // A free row holding a value not yet saved, still in its editor or entered, stays when
    // "Удалить запись" is confirmed, and so does the value; once saved, the row goes.
    const long long second = free->dataSet()->value(1, "DIC_VAL").toInt64();
    typeInto(freeGrid, free->index(1, columnOf(free, "GR4")), "9");
    // Messages are cleared so that the confirmation question is the only message counted.
    dialogs.messages.clear();
    dialogs.answers = {Ok};
    pages().deleteRowAction()->trigger();
    // The question is asked even though the row then stays, because its value is still in the
    // editor.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Удалить запись?");
    EXPECT_EQ(free->rowCount(), 2);
    ASSERT_NE(freeGrid->cellEditor(), nullptr) << "the value being typed stays in its editor";
    enter(freeGrid);
    // After Enter, the row holding the entered 9 is made current again so the delete targets it.
    freeGrid->setCurrentIndex(free->index(1, columnOf(free, "GR4")));
    ASSERT_TRUE(free->dataSet()->isModified());
    dialogs.answers = {Ok};
    pages().deleteRowAction()->trigger();
    EXPECT_EQ(free->rowCount(), 2);
    // The refused delete also keeps the entered value in the data set, not just the row.
    EXPECT_EQ(free->dataSet()->value(1, "GR4").toInt(), 9);
    parts(w).postPendingEdit();
    EXPECT_EQ(storedData(kOther, 26, 1, "GR4", second).toInt(), 9);
    dialogs.answers = {Ok};
    // Once 9 is saved by the post, the same confirmed delete removes the row and its T_DATA
    // record.
    pages().deleteRowAction()->trigger();
    EXPECT_EQ(free->rowCount(), 1);
    EXPECT_TRUE(storedData(kOther, 26, 1, "GR4", second).isNull()) << "the row is gone from the database";
}

TEST_F(EditSafety, EscapeCancelsTheTypedValueThenTheRowsChanges)
{
    useOrganisation(kBranch);
    // A generic section with a row of two value cells (past the sections of 0/1 answers).
    int tag = 0, row = -1, first = -1, second = -1;
    // Tabs are tag - 1, so each section is opened before its flags are read. Sections without a
    // model are skipped. The scan stops at the first row with two editable GR columns; tag stays 0
    // if none is found.
    for (int t = 5; t <= 30 && tag == 0; ++t) {
        SectionModel *m = parts(w).model(t);
        if (!m) continue;
        parts(w).pageControl()->setCurrentIndex(t - 1);
        for (int r = 0; r < m->rowCount() && tag == 0; ++r) {
            std::vector<int> editable;
            for (int c = 0; c < m->columnCount(); ++c)
                if ((m->flags(m->index(r, c)) & Qt::ItemIsEditable) && m->fieldOf(c).startsWith("GR")) editable.push_back(c);
            // std::tie assigns all four results at once. A nonzero tag ends both loops.
            if (editable.size() >= 2) std::tie(tag, row, first, second) = std::make_tuple(t, r, editable[0], editable[1]);
        }
    }
    ASSERT_NE(tag, 0);
    SectionModel *m = parts(w).model(tag);
    SectionGrid *g = parts(w).grid(tag);
    const QModelIndex a = m->index(row, first), b = m->index(row, second);
    // The stored and shown values are taken before any typing so that both can be compared after
    // Escape.
    const db::Value storedA = storedData(kBranch, tag, m->rowNumber(row), m->fieldOf(first));
    const db::Value storedB = storedData(kBranch, tag, m->rowNumber(row), m->fieldOf(second));
    const QString shownA = a.data().toString(), shownB = b.data().toString();

    typeInto(g, a, "5");
    ASSERT_NE(g->cellEditor(), nullptr);
    // Escape inside the editor closes it and drops "5" without touching the data set.
    QTest::keyClick(g->cellEditor(), Qt::Key_Escape);
    EXPECT_EQ(g->cellEditor(), nullptr);
    EXPECT_EQ(a.data().toString(), shownA);
    EXPECT_FALSE(parts(w).dataMain().isModified()) << "the typed value is not kept";

    // Two values of the row entered, then Escape outside an editor: the row's changes go.
    typeInto(g, a, "6");
    enter(g);
    typeInto(g, b, "7");
    enter(g);
    // After two Enters, b is made current with no editor open, so the next Escape reaches the grid
    // rather than an editor.
    g->setCurrentIndex(b);
    EXPECT_TRUE(parts(w).dataMain().isModified());
    // Escape on the grid itself reverts every entered change of the row: both 6 and 7 here.
    QTest::keyClick(g, Qt::Key_Escape);
    EXPECT_FALSE(parts(w).dataMain().isModified());
    EXPECT_EQ(a.data().toString(), shownA);
    EXPECT_EQ(b.data().toString(), shownB);
    // Row number and field names are taken before the window closes, so nothing is read from its
    // model afterwards.
    const int number = m->rowNumber(row);
    const QString fieldA = m->fieldOf(first), fieldB = m->fieldOf(second);
    // Closing would save anything still pending; the stored values must still match those read
    // before typing.
    w->close();
    EXPECT_EQ(storedData(kBranch, tag, number, fieldA), storedA);
    EXPECT_EQ(storedData(kBranch, tag, number, fieldB), storedB);
}

TEST_F(EditSafety, FounderEditorsStopAtTheColumnLength)
{
    useOrganisation(kHead);
    open(4, 0);
    pages().addFounderButton()->click();
    SectionModel *m = pages().foundersModel();
    SectionGrid *g = pages().foundersGrid();
    // Each founder field with its expected editor length: POST 255, KOD_TEL 50, TEL 50, EMAIL 255.
    const std::pair<const char *, int> limits[] = {{"POST", 255}, {"KOD_TEL", 50}, {"TEL", 50}, {"EMAIL", 255}};
    for (const auto &[field, length] : limits) {
        g->setCurrentIndex(m->index(0, columnOf(m, field)));
        g->edit(g->currentIndex());
        auto *line = qobject_cast<QLineEdit *>(g->cellEditor());
        ASSERT_NE(line, nullptr) << field;
        // QLineEdit::setText cuts text to maxLength. For POST, 275 sevens go in and 255 must
        // remain.
        line->setText(QString(length + 20, QLatin1Char('7')));
        EXPECT_EQ(line->text().size(), length) << field;
        enter(g);
    }
    // The clipped values must all save without a message, with POST stored at exactly 255
    // characters.
    parts(w).postPendingEdit();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(conn().scalar("SELECT length(POST) FROM T_LIST_UCH WHERE ID = :ID", {{":ID", kHead}}).toInt(), 255);
}

TEST_F(EditSafety, AValueTheDatabaseRefusesIsNamedInRussianAndTheWindowStillCloses)
{
    useOrganisation(kHead);
    open(4, 0);
    pages().addFounderButton()->click();
    SectionModel *m = pages().foundersModel();
    // setData bypasses the editor's length limit, so 300 characters reach the model and only the
    // database can refuse them.
    ASSERT_TRUE(m->setData(m->index(0, columnOf(m, "POST")), QString(300, QLatin1Char('a')), Qt::EditRole));
    // guarded reports false here, where the post fails, and true in the later tests where the post
    // succeeds.
    EXPECT_FALSE(guarded(dialogs, [this] { parts(w).postPendingEdit(); }));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const QString text = dialogs.messages[0].text;
    // The message names the field by its Russian label and keeps the engine's own error text as a
    // detail.
    EXPECT_TRUE(text.startsWith("Не удалось сохранить значение поля «Адрес»")) << text.toStdString();
    EXPECT_TRUE(text.contains("CHECK constraint failed")) << "the engine's text as a detail";

    dialogs.messages.clear();
    // Closing gives the refused edit up rather than blocking. POST therefore stays NULL in the
    // database.
    EXPECT_TRUE(w->close()) << "the edit is cancelled, the window closes";
    EXPECT_LE(dialogs.messages.size(), 1u);
    EXPECT_TRUE(test::openDatabase(dir)->scalar("SELECT POST FROM T_LIST_UCH WHERE ID = :ID", {{":ID", kHead}}).isNull());
}

TEST_F(EditSafety, AnEditAFullDiskCannotTakeStaysOnItsPageMarkedNotSavedUntilSpaceReturns)
{
    // The disk is set up before useOrganisation reconnects, so the window's writes go through it.
    test::FullDisk disk;
    useOrganisation(kOther);  // reconnects: the window now writes to that disk
    open(1, 0);
    SectionModel *m = parts(w).model(1);
    const QModelIndex cell = m->index(rowNumbered(m, 1), columnOf(m, "GR3"));
    const double before = storedData(kOther, 1, 1, "GR3").toDouble();
    ASSERT_TRUE(m->setData(cell, "77", Qt::EditRole));
    // Only an edit that failed to save is coloured; a merely pending one has no background.
    EXPECT_FALSE(m->data(cell, Qt::BackgroundRole).isValid()) << "a pending edit as such is not marked";
    disk.setFull(true);
    // The disk is full, so the post must fail with a single error message.
    EXPECT_FALSE(guarded(dialogs, [this] { parts(w).postPendingEdit(); }));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Не удалось сохранить изменения: недостаточно места на диске.\r\n"
                                                    "Освободите место на диске"))
        << dialogs.messages[0].text.toStdString();
    // The text is meant for the user, so internal savepoint wording must not leak into it.
    EXPECT_FALSE(dialogs.messages[0].text.contains("savepoint"));
    // The typed 77 stays shown and is marked with the unsaved colour and hint.
    EXPECT_EQ(m->data(cell, Qt::DisplayRole).toString(), "77");
    EXPECT_EQ(m->data(cell, Qt::BackgroundRole).value<QBrush>().color(), SectionModel::UnsavedCellColour);
    EXPECT_EQ(m->data(cell, Qt::ToolTipRole).toString(), SectionModel::UnsavedCellHint);

    // The page holding the edit stays while the edit cannot be saved.
    dialogs.messages.clear();
    // Leaving the page retries the save, fails again, reports once, and keeps tab 0 with 77 still
    // shown.
    parts(w).pageControl()->setCurrentIndex(1);
    EXPECT_EQ(parts(w).pageControl()->currentIndex(), 0);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(parts(w).model(1)->data(cell, Qt::DisplayRole).toString(), "77");

    // Closing asks before the edit is given up; "No" keeps the window open.
    dialogs.messages.clear();
    // The close question is answered No, so close returns false and T_DATA keeps its old value.
    dialogs.answers = {No};
    EXPECT_FALSE(w->close());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Question);
    EXPECT_TRUE(dialogs.messages[0].text.endsWith("\r\n\r\nЗакрыть программу без сохранения этих изменений?"));
    EXPECT_EQ(storedData(kOther, 1, 1, "GR3").toDouble(), before);

    // Space again: the next post writes the edit.
    disk.setFull(false);
    dialogs.messages.clear();
    // With space back, one post writes 77, the unsaved mark goes, and the page can be left
    // silently.
    EXPECT_TRUE(guarded(dialogs, [this] { parts(w).postPendingEdit(); }));
    EXPECT_EQ(storedData(kOther, 1, 1, "GR3").toDouble(), 77);
    EXPECT_FALSE(m->data(cell, Qt::BackgroundRole).isValid());
    parts(w).pageControl()->setCurrentIndex(1);
    EXPECT_EQ(parts(w).pageControl()->currentIndex(), 1);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(EditSafety, AFreeRowValueStaysOnItsPageWhenTheDiskFillsWhileItsTotalRowsAreRecomputed)
{
    // 2.4.1: a free row added, 7 typed into its first column, then another section chosen; the disk fills
    // right after the row's own UPDATE, while its total rows are recomputed in the same
    // transaction.
    test::FullDisk disk;
    conn().exec("DELETE FROM T_DATA WHERE ID = :ID AND ID_SECTION = 26 AND DIC_VAL <> 0", {{":ID", kOther}});
    useOrganisation(kOther);  // reconnects: the window now writes to that disk
    open(26, 0);
    pick(10047);
    SectionModel *free = pages().model(26, 0);
    SectionGrid *freeGrid = pages().grid(26, 0);
    ASSERT_EQ(free->rowCount(), 1);
    const QModelIndex cell = free->index(0, columnOf(free, "GR4"));
    typeInto(freeGrid, cell, "7");
    enter(freeGrid);
    // The hook fires after each row change on the window's connection. The first UPDATE of T_DATA,
    // the free row's own, goes through; every later write in that transaction, the totals
    // recompute, meets a full disk. The captureless lambda converts to the C callback, and the
    // FullDisk arrives as its user pointer.
    sqlite3_update_hook(
        conn().handle(),
        [](void *full, int op, const char *, const char *table, sqlite3_int64) {
            if (op == SQLITE_UPDATE && qstrcmp(table, "T_DATA") == 0) static_cast<test::FullDisk *>(full)->setFull(true);
        },
        &disk);
    dialogs.messages.clear();
    parts(w).pageControl()->setCurrentIndex(0);
    // Tab 25 is section 26's page, by the tag - 1 rule, so the page was not left.
    EXPECT_EQ(parts(w).pageControl()->currentIndex(), 25) << "the page holding the value stays";
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Не удалось сохранить изменения: недостаточно места на диске.\r\n"
                                                    "Освободите место на диске"))
        << dialogs.messages[0].text.toStdString();
    // The check uses the model the page shows now, with 7 still shown and marked unsaved.
    SectionModel *shown = pages().model(26, 0);
    ASSERT_TRUE(shown);
    const QModelIndex typed = shown->index(0, columnOf(shown, "GR4"));
    EXPECT_EQ(shown->data(typed, Qt::DisplayRole).toString(), "7");
    EXPECT_EQ(shown->data(typed, Qt::BackgroundRole).value<QBrush>().color(), SectionModel::UnsavedCellColour);

    // Space again: the next page change saves the value with its total rows.
    sqlite3_update_hook(conn().handle(), nullptr, nullptr);
    disk.setFull(false);
    dialogs.messages.clear();
    parts(w).pageControl()->setCurrentIndex(0);
    EXPECT_EQ(parts(w).pageControl()->currentIndex(), 0);
    EXPECT_TRUE(dialogs.messages.empty());
    // The free row under DIC_VAL 10047 and the section's own total row (dic 0) must both hold 7,
    // since the only free row holds 7.
    EXPECT_EQ(storedData(kOther, 26, 1, "GR4", 10047).toDouble(), 7);
    EXPECT_EQ(storedData(kOther, 26, 1, "GR4").toDouble(), 7) << "the total row follows its free row";
}

TEST_F(EditSafety, TotalRowsAFullDiskLeftBehindAreRecomputedAtTheNextPageOnceSpaceReturns)
{
    test::FullDisk disk;
    useOrganisation(kOther);
    open(26, 0);  // free rows of 2.4.1
    // A free row saved, whose total rows are still to be recomputed.
    test::insertDataRow(conn(), kOther, 670, 0, 26, 1, 99999001, {{3, 5.0}});
    // Sums GR3 over all free rows (DIC_VAL <> 0) of row 1, which is what the total row must equal
    // once recomputed.
    const auto sum = [this] {
        return conn().scalar("SELECT Sum(GR3) FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND "
                             "ID_SECTION = 26 AND ID_ROW = 1 AND DIC_VAL <> 0", {{":ID", kOther}}).toDouble();
    };
    disk.setFull(true);
    // This post has no edit to write, only the owed totals. It fails and reports that the totals
    // could not be recomputed.
    EXPECT_FALSE(guarded(dialogs, [this] { parts(w).postPendingEdit(); }));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Не удалось пересчитать итоговые строки: недостаточно места на диске."))
        << dialogs.messages[0].text.toStdString();
    EXPECT_NE(storedData(kOther, 26, 1, "GR3").toDouble(), sum());

    // Still full: each page change says so again, and the totals stay owed.
    dialogs.messages.clear();
    // Each page change retries the owed totals. While the disk is full it reports again and the
    // session keeps them owed.
    parts(w).pageControl()->setCurrentIndex(0);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Не удалось пересчитать итоговые строки")) << dialogs.messages[0].text.toStdString();
    EXPECT_FALSE(parts(w).session().owedTotals().empty());
    disk.setFull(false);
    dialogs.messages.clear();
    // Opening a page after space returns recomputes the totals silently and clears the owed list.
    open(26, 0);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(storedData(kOther, 26, 1, "GR3").toDouble(), sum());
    EXPECT_TRUE(parts(w).session().owedTotals().empty());
}

TEST_F(EditSafety, WhatAnotherCopySavedIsNeverOverwrittenUnaskedAndFoundersAreReadWithTheirPage)
{
    useOrganisation(kOther);
    open(1, 0);
    SectionModel *m = parts(w).model(1);
    const QModelIndex cell = m->index(rowNumbered(m, 1), columnOf(m, "GR3"));
    // Writes through other are made outside the window's connection, so the window sees them only
    // when it saves.
    auto other = test::openDatabase(dir);
    struct Case {
        int answer;
        const char *theirs, *mine;
        double stored;
    };
    // Answer No keeps their 5 in the database; answer Yes writes my 8. The cell then shows the
    // stored value either way.
    for (const Case &c : {Case{No, "5", "7", 5}, Case{Yes, "6", "8", 8}}) {
        other->exec(QStringLiteral("UPDATE T_DATA SET GR3 = %1 WHERE ID = :ID AND ID_SECTION = 1 AND ID_ROW = 1 AND ID_VO = 0").arg(c.theirs),
                    {{":ID", kOther}});
        // The shown value is read before the window learns of their update. It is quoted in the
        // question as the value first read.
        const QString read = m->data(cell, Qt::DisplayRole).toString();
        ASSERT_TRUE(m->setData(cell, c.mine, Qt::EditRole));
        dialogs.messages.clear();
        dialogs.answers = {c.answer};
        EXPECT_TRUE(guarded(dialogs, [this] { parts(w).postPendingEdit(); }));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Question);
        // The question names the row and column, the value read, the value now stored and the
        // typed one.
        EXPECT_TRUE(dialogs.messages[0].text.contains(
            QStringLiteral("строка 1, графа 3: было «%1», теперь «%2», ваше значение «%3»").arg(read, c.theirs, c.mine)))
            << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(storedData(kOther, 1, 1, "GR3").toDouble(), c.stored);
        EXPECT_EQ(m->data(cell, Qt::DisplayRole).toString(), QString::number(c.stored));
    }

    useOrganisation(kHead);
    open(4, 0);
    const int founders = pages().foundersModel()->rowCount();
    // A founder is added behind the window's back. Leaving page 4 for page 1 and coming back must
    // re-read the founders list.
    other->exec("INSERT INTO T_LIST_UCH (ID, TEL) VALUES (:ID, '555')", {{":ID", kHead}});
    open(1, 0);
    open(4, 0);
    EXPECT_EQ(pages().foundersModel()->rowCount(), founders + 1) << "the founders are read again with their page";
}

TEST_F(EditSafety, APointInsteadOfTheCommaIsRefusedAndTheOldValueStays)
{
    useOrganisation(kOther);
    open(26, 0);
    pick(10047);
    struct Case {
        SectionGrid *grid;
        QModelIndex cell;
        int section, row;
        const char *field;
        long long dic;
    };
    parts(w).pageControl()->setCurrentIndex(0);
    SectionModel *generic = parts(w).model(1);
    // Column 2 of section 1 is the cell whose stored value is checked as GR3.
    const Case generics{parts(w).grid(1), generic->index(rowNumbered(generic, 1), 2), 1, 1, "GR3", 0};
    for (int k = 0; k < 2; ++k) {
        // The second pass reopens section 26 to use its free row under DIC_VAL 10047.
        if (k == 1) open(26, 0);
        SectionModel *free = pages().model(26, 0);
        const Case c = k == 0 ? generics : Case{pages().grid(26, 0), free->index(0, columnOf(free, "GR4")), 26, 1, "GR4", 10047};
        // 7 is saved first, so that the refused "12.5" can be shown to leave it in place.
        typeInto(c.grid, c.cell, "7");
        enter(c.grid);
        parts(w).postPendingEdit();
        dialogs.messages.clear();
        typeInto(c.grid, c.cell, "12.5");
        ASSERT_NE(c.grid->cellEditor(), nullptr);
        // The point is kept in the editor and refused only on Enter, with one error message.
        EXPECT_EQ(qobject_cast<QLineEdit *>(c.grid->cellEditor())->text(), "12.5") << "the point is not dropped";
        enter(c.grid);
        ASSERT_EQ(dialogs.messages.size(), 1u) << k;
        EXPECT_EQ(dialogs.messages[0].text, "Неверный формат или значение вне допустимого диапазона");
        EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
        parts(w).postPendingEdit();
        // After the refusal the post writes nothing new, so 7 stays stored.
        EXPECT_EQ(storedData(kOther, c.section, c.row, c.field, c.dic).toDouble(), 7) << k;
    }
}

TEST_F(EditSafety, KeysTypedIntoACellFollowItsRule)
{
    // Keys typed as the user types them, then Enter: the value stored. Sections by tag:
    // 1 (1.1) whole numbers, 2 (1.2) one-digit answers in rows 14 to 17, 39 (4.2) no
    // separator in its main rows, hundredths in its appendix rows, 53 (7.1) no separator but
    // in row 07, one-digit answers in row 04, tenths in its appendix rows.
    struct Case {
        int tag;
        bool appendix;
        int row;
        double before;
        const char *keys;
        double stored;
    };
    // Worked cases: in section 39 row 11, "2,5" loses its separator and stores 25, and "," alone
    // leaves the old 9. In section 1, "2,7" rounds to 3. In section 2 row 14, "15" keeps only the
    // 1 and "2" leaves 0, while row 13 stores 15.
    const Case cases[] = {
        {39, false, 11, 9, "23,", 23},    // the separator is dropped, the digits stay
        {39, false, 11, 9, "2,5", 25},
        {39, false, 11, 9, "2.5", 25},
        {39, false, 11, 9, ",", 9},        // nothing typed: the old value stays
        {39, true, 13, 9, "2,55", 2.55},   // a decimal cell keeps its separator
        {1, false, 1, 9, "2,7", 3},        // a whole-number cell rounds what it is given
        {53, false, 2, 9, "4,2", 42},
        {53, true, 5, 9, "4.2", 42},
        {53, true, 7, 9, "4,2", 4.2},
        {53, true, 4, 0, "1,5", 1},        // one digit, no separator
        {2, false, 14, 0, "1", 1},
        {2, false, 14, 0, "2", 0},         // an answer is 0 or 1
        {2, false, 14, 0, "15", 1},
        {2, false, 13, 0, "15", 15},       // other rows take any number
    };
    useOrganisation(kOther);
    for (const Case &c : cases) {
        const QString label = QStringLiteral("section %1 row %2 keys \"%3\"").arg(c.tag).arg(c.row).arg(QString::fromUtf8(c.keys));
        // The first open creates the section's rows so that the UPDATE below has a row to set; the
        // second open shows the value set.
        open(c.tag, 0);  // binding creates the section's rows; binding again shows the value set
        conn().exec("UPDATE T_DATA SET GR3 = :V WHERE ID = :ID AND ID_SECTION = :S AND ID_ROW = :R AND DIC_VAL = 0",
                    {{":V", c.before}, {":ID", kOther}, {":S", c.tag}, {":R", c.row}});
        open(c.tag, 0);
        // The appendix flag picks the appendix grid and model of the same section.
        SectionGrid *g = parts(w).grid(c.tag, c.appendix);
        SectionModel *m = parts(w).model(c.tag, c.appendix);
        ASSERT_TRUE(g && m) << label.toStdString();
        const int row = rowNumbered(m, c.row);
        ASSERT_GE(row, 0) << label.toStdString();
        g->setFocus();
        g->setCurrentIndex(m->index(row, columnOf(m, "GR3")));
        // Key after key, with what each one sets off done before the next, as when typed.
        for (const QChar key : QString::fromUtf8(c.keys)) {
            press(g->cellEditor() ? g->cellEditor() : static_cast<QWidget *>(g), key);
            // Events are processed after each key, so a key that opens the editor or is refused
            // takes effect before the next one.
            QApplication::processEvents();
        }
        // Return goes to the editor if one is open, else to the grid, as in the "," case when no
        // editor may be open.
        QTest::keyClick(g->cellEditor() ? g->cellEditor() : static_cast<QWidget *>(g), Qt::Key_Return);
        parts(w).postPendingEdit();
        // None of these cases may raise a message, whether the key was dropped, rounded or
        // refused.
        EXPECT_TRUE(dialogs.messages.empty()) << label.toStdString();
        dialogs.messages.clear();
        // EXPECT_DOUBLE_EQ allows the tiny error of values such as 2.55 and 4.2 read back as
        // doubles.
        EXPECT_DOUBLE_EQ(storedData(kOther, c.tag, c.row, "GR3").toDouble(), c.stored) << label.toStdString();
    }
}

TEST_F(EditSafety, ASwallowedKeyBeeps)
{
    useOrganisation(kBranch);
    parts(w).pageControl()->setCurrentIndex(0);
    SectionModel *m = parts(w).model(1);
    SectionGrid *g = parts(w).grid(1);
    // Each swallowed key is counted through the keyRefused signal; the test observes the signal,
    // not any sound.
    QSignalSpy refused(g, &SectionGrid::keyRefused);
    g->setFocus();
    g->setCurrentIndex(m->index(rowNumbered(m, 1), 2));
    // A minus and a Cyrillic letter are both refused in this cell: no editor opens and each one is
    // counted.
    press(g, QLatin1Char('-'));
    press(g, QChar(0x0436));  // a Cyrillic letter
    EXPECT_EQ(g->cellEditor(), nullptr);
    EXPECT_EQ(refused.count(), 2);
    // A digit opens the editor without a new refusal, so the count stays at two.
    press(g, QLatin1Char('4'));
    EXPECT_EQ(refused.count(), 2);
    EXPECT_NE(g->cellEditor(), nullptr);
}

TEST(WheelGuard, SpinBoxesAndDropDownsTakeTheWheelOnlyWithTheFocus)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *spin = new QSpinBox(&window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(spin);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    // An angle delta of (0, 120) is one wheel notch upward, with no pixel delta and no scroll
    // phase. It is sent straight to the spin box at its centre.
    auto wheel = [spin] {
        const QPointF at = spin->rect().center();
        QWheelEvent e(at, spin->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(spin, &e);
    };
    // StrongFocus takes focus from Tab and clicks but not from the wheel, so turning the wheel
    // does not hand the spin box the focus.
    EXPECT_EQ(spin->focusPolicy(), Qt::StrongFocus) << "the wheel does not give it the focus";
    other->setFocus();
    // While the line edit has the focus, the notch must leave the spin box at 0.
    wheel();
    EXPECT_EQ(spin->value(), 0);
    spin->setFocus();
    ASSERT_TRUE(spin->hasFocus());
    // With the focus on the spin box, the same notch moves it to 1.
    wheel();
    EXPECT_EQ(spin->value(), 1);
}

// A message about the page being left is shown with that page: while it is open the tab bar,
// the page and the information line show the same section, and the section asked for follows
// once it is closed.
TEST_F(EditSafety, AMessageAboutThePageLeftIsShownWithThatPage)
{
    useOrganisation(kOther);
    open(1, 0);
    SectionModel *m = parts(w).model(1);
    // 77 is left pending and another connection then deletes row 1. Saving on page change must
    // fail because the row is gone.
    ASSERT_TRUE(m->setData(m->index(rowNumbered(m, 1), columnOf(m, "GR3")), "77", Qt::EditRole));
    test::openDatabase(dir)->exec("DELETE FROM T_DATA WHERE ID = :ID AND ID_SECTION = 1 AND ID_ROW = 1", {{":ID", kOther}});
    // The grid holds the focus, as it does after typing: leaving the page takes it away.
    w->activateWindow();
    // The window must be active before setFocus, or the grid would not actually take the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    parts(w).grid(1)->setFocus();
    ASSERT_TRUE(parts(w).grid(1)->hasFocus());
    // The information line of the page being left, to compare with what is shown while the message
    // is open.
    const QString leftInfo = parts(w).infoPanel()->text();
    struct Shown {
        int tab;
        QString info;
        bool pageDrawn;
        int rows;
    };
    std::vector<Shown> shown;
    // whileShown runs while the message is displayed. It records the current tab, the information
    // line, whether the page still draws, and the section's row count.
    dialogs.whileShown = [&](const test::RecordedMessage &) {
        QTabWidget *tabs = parts(w).pageControl();
        shown.push_back({tabs->currentIndex(), parts(w).infoPanel()->text(), tabs->currentWidget()->updatesEnabled(), parts(w).model(1)->rowCount()});
    };
    dialogs.messages.clear();
    // Changing to tab 1 takes the focus from the grid and posts the edit, which raises the
    // message.
    parts(w).pageControl()->setCurrentIndex(1);
    // The callback is cleared at once, since it captures locals by reference and later messages
    // must not record anything.
    dialogs.whileShown = nullptr;

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Изменения не сохранены: строка 1 удалена другой копией программы"))
        << dialogs.messages[0].text.toStdString();
    ASSERT_EQ(shown.size(), 1u);
    // While the message is open, tab 0 is still current, with its information line, drawing and
    // rows, so the message is shown with the page it concerns.
    EXPECT_EQ(shown[0].tab, 0);
    EXPECT_EQ(shown[0].info, leftInfo);
    EXPECT_TRUE(shown[0].pageDrawn);
    EXPECT_GT(shown[0].rows, 0) << "the page left still shows its rows";
    // Once the message closes, tab 1 follows as asked and the information line starts with that
    // tab's title.
    EXPECT_EQ(parts(w).pageControl()->currentIndex(), 1);
    EXPECT_TRUE(parts(w).infoPanel()->text().startsWith(parts(w).pageControl()->tabText(1))) << parts(w).infoPanel()->text().toStdString();
    EXPECT_NE(parts(w).infoPanel()->text(), leftInfo);
}
