// Moving through the workspace while entering data: where the focus goes after a row is
// added, the keys that switch sections, how much of a page's main grid is seen, and the
// total rows shown when a totals sub-page is bound.

#include "gui/refbooks/DictionaryPages.h"
#include "gui/refbooks/ReferenceBookWindow.h"
#include "support/MainWindowFixture.h"
#include "gui/grid/SectionGrid.h"
#include "gui/grid/SectionModel.h"
#include "gui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv;
using designed::GridKind;

namespace {

struct EntryNavigation : test::MainWindowTest {
    void SetUp() override
    {
        test::MainWindowTest::SetUp();
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
};

}  // namespace

TEST_F(EntryNavigation, CtrlTabSwitchesSectionsFromAGridAndFromASubPage)
{
    open(1);
    SectionGrid *grid = parts(w).grid(1);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(parts(w).activeTag(), 2);
    QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(parts(w).activeTag(), 1);
    QTest::keyClick(w, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(parts(w).activeTag(), 59) << "round from the first to the last";

    // Inside a page with sub-pages the keys still go from section to section.
    open(7, 1);
    SectionGrid *free = pages().grid(7, 1);
    free->setFocus();
    QTest::keyClick(free, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(parts(w).activeTag(), 8);
    EXPECT_EQ(parts(w).subPages(7)->currentIndex(), 1);
}

TEST_F(EntryNavigation, AnAddedFounderOrFreeRowTakesTheFocusOnItsFirstEditableCell)
{
    choose(kHead);
    open(4, 0);
    pages().addFounderButton()->click();
    SectionGrid *founders = pages().foundersGrid();
    SectionModel *fm = pages().foundersModel();
    ASSERT_GT(fm->rowCount(), 0);
    EXPECT_EQ(w->focusWidget(), founders);
    EXPECT_EQ(founders->currentIndex(), fm->index(fm->rowCount() - 1, 0));

    // A free row picked in the reference book: its first value cell.
    choose(kOther);
    open(8, 0);
    const long long entry = 79000;
    QTimer::singleShot(0, [entry] {
        auto *book = qobject_cast<ReferenceBookWindow *>(QApplication::activeModalWidget());
        ASSERT_TRUE(book);
        ASSERT_TRUE(book->selectEntry(entry));
        book->addChosenEntry();
        book->close();
    });
    pages().addFreeRow();
    SectionGrid *grid = pages().grid(8, 0);
    SectionModel *m = pages().model(8, 0);
    int row = -1;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->dataSet()->value(r, "DIC_VAL").toInt64() == entry) row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(w->focusWidget(), grid);
    EXPECT_EQ(grid->currentIndex(), grid->firstEditableCell(row));
    EXPECT_EQ(m->fieldOf(grid->currentIndex().column()), "GR3");
}

TEST_F(EntryNavigation, TheMainGridAboveAnAppendixShowsItsRowsAndItsHandleIsSeen)
{
    int pagesWithAppendix = 0;
    for (int tag = 1; tag <= 59; ++tag) {
        SectionGrid *main = parts(w).grid(tag);
        if (!main || !parts(w).grid(tag, true)) continue;
        ++pagesWithAppendix;
        open(tag);
        QApplication::processEvents();
        auto *splitter = qobject_cast<QSplitter *>(main->parentWidget());
        ASSERT_TRUE(splitter) << tag;
        EXPECT_GE(splitter->handle(1)->height(), 8) << tag;
        int rows = 0;
        for (int r = 0; r < main->model()->rowCount(); ++r) rows += main->rowHeight(r);
        const int appendixLeast = splitter->widget(1)->minimumSizeHint().height();
        // All rows are seen, or the appendix below is down to its least height.
        EXPECT_TRUE(main->viewport()->height() >= rows || splitter->sizes().at(1) <= appendixLeast)
            << tag << ": " << main->viewport()->height() << " for " << rows;
    }
    EXPECT_GE(pagesWithAppendix, 2);

    // The totals sub-pages with an appendix have the same handle.
    choose(kOther);
    open(26, 3);
    QApplication::processEvents();
    auto *totals = pages().grid(26, 3, GridKind::Totals);
    ASSERT_TRUE(totals);
    QWidget *up = totals;
    while (up && !qobject_cast<QSplitter *>(up)) up = up->parentWidget();
    ASSERT_TRUE(up);
    EXPECT_GE(static_cast<QSplitter *>(up)->handle(1)->height(), 8);
}

TEST_F(EntryNavigation, ATotalsSubPageShowsTheSumsOfTheStoredFreeRows)
{
    // Free rows written by something else than this window (an import, another copy of the
    // program), with the stored totals left at zero.
    dm->conn().execScript(
        "DELETE FROM T_DATA WHERE ID = 101502 AND ID_SECTION = 26;"
        "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) VALUES "
        "(101502, 670, 0, 26, 1, 10047, 3), (101502, 670, 0, 26, 2, 10942, 6), "
        "(101502, 670, 0, 26, 1, 0, 0), (101502, 670, 0, 26, 2, 0, 0), (101502, 670, 0, 26, 4, 0, 0);");
    choose(kOther);
    open(26, 3);
    SectionModel *t = pages().model(26, 3, GridKind::Totals);
    ASSERT_TRUE(t);
    const int gr4 = columnOf(t, "GR4");
    EXPECT_EQ(t->index(rowNumbered(t, 1), gr4).data().toString(), "3");
    EXPECT_EQ(t->index(rowNumbered(t, 2), gr4).data().toString(), "6");
    EXPECT_EQ(t->index(rowNumbered(t, 4), gr4).data().toString(), "9");
}
