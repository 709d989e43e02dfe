/*
 * Tests the multi-level column header and the section grid built on it, through the public calls
 * each offers. Header tests give column titles whose parts, split at '|', stack from level 0 down.
 * They compare the laid-out cells, row heights, wrapped lines, fonts and tooltips with expected
 * values. Grid tests share a fixture: a 4×6 model shown in a grid beside a line edit that takes
 * focus away. These tests cover frozen columns, Enter and Tab movement, key filtering, read-only
 * cells, committing editors, the leftGrid signal and hints for cut text.
 */
#include "support/WindowTestSupport.h"
#include "gui/grid/MultiLevelHeader.h"
#include "gui/grid/SectionGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// "0 A[0-2]": level, text, first and last column; a part stretched down to the bottom row
// shows its levels as "1-2".
QString describe(const QList<MultiLevelHeader::Cell> &cells)
{
    QStringList out;
    for (const auto &c : cells) {
        // A cell whose lastLevel differs from its level is stretched down, so {level 1, lastLevel
        // 2} prints as "1-2".
        const QString levels = c.lastLevel == c.level ? QString::number(c.level) : QStringLiteral("%1-%2").arg(c.level).arg(c.lastLevel);
        // For a cell at level 0 titled "A" over columns 0 to 2 this gives "0 A[0-2]"; cells keep
        // the order layoutCells returns them in.
        out << QStringLiteral("%1 %2[%3-%4]").arg(levels, c.text).arg(c.firstColumn).arg(c.lastColumn);
    }
    return out.join(QStringLiteral(", "));
}

// Used to check that the header's height hint is exactly the sum of its level heights.
int sum(const QList<int> &values)
{
    int total = 0;
    for (int v : values) total += v;
    return total;
}

// One data row and one column per title; the titles become the horizontal header labels, and the
// parent deletes the model.
QStandardItemModel *titledModel(const QStringList &titles, QObject *parent)
{
    auto *model = new QStandardItemModel(1, int(titles.size()), parent);
    model->setHorizontalHeaderLabels(titles);
    return model;
}

}  // namespace

TEST(MultiLevelHeader, SharesLeadingPartsAndStretchesShortTitles)
{
    // hidden lists columns hidden before the layout is read; depth is the expected number of
    // levels; cells is the expected describe() output.
    struct Case {
        const char *name;
        QStringList titles;
        QList<int> hidden;
        int depth;
        QString cells;
    };
    // In the first case "A|x|1" and "A|x|2" share A and x, and "A|y|3" shares only A, so A spans
    // 0-2 and x spans 0-1. "B|4" has two parts in a three-level header, so its last part 4
    // stretches over levels 1-2.
    const QList<Case> cases = {
        {"merged levels", {"A|x|1", "A|x|2", "A|y|3", "B|4"}, {}, 3,
         "0 A[0-2], 0 B[3-3], 1 x[0-1], 1 y[2-2], 1-2 4[3-3], 2 1[0-0], 2 2[1-1], 2 3[2-2]"},
        {"hidden column left out of the spans", {"A|x|1", "A|x|2", "A|y|3", "B|4"}, {1}, 3,
         "0 A[0-2], 0 B[3-3], 1 x[0-0], 1 y[2-2], 1-2 4[3-3], 2 1[0-0], 2 3[2-2]"},
        {"equal parts apart, or under other parents, stay apart", {"A|x", "B|x", "A|x"}, {}, 2,
         "0 A[0-0], 0 B[1-1], 0 A[2-2], 1 x[0-0], 1 x[1-1], 1 x[2-2]"},
        {"a shorter title ends the shared cell below it", {"A|x|1", "A|x", "A|x|3"}, {}, 3,
         "0 A[0-2], 1 x[0-0], 1-2 x[1-1], 1 x[2-2], 2 1[0-0], 2 3[2-2]"},
        {"equal whole titles keep their own last cells", {"A|x|1", "A|x|1"}, {}, 3,
         "0 A[0-1], 1 x[0-1], 2 1[0-0], 2 1[1-1]"},
        {"one level", {"Код", "Наименование"}, {}, 1, "0 Код[0-0], 0 Наименование[1-1]"},
        {"four levels", {"Численность студентов|из них|женщин|5", "Численность студентов|из них|мужчин|6", "Всего|7"}, {}, 4,
         "0 Численность студентов[0-1], 0 Всего[2-2], 1 из них[0-1], 1-3 7[2-2], 2 женщин[0-0], 2 мужчин[1-1], "
         "3 5[0-0], 3 6[1-1]"},
    };
    // Each case builds a fresh owner and header; the header is destroyed first, then the owner
    // deletes the model.
    for (const Case &c : cases) {
        QObject owner;
        MultiLevelHeader header;
        header.setModel(titledModel(c.titles, &owner));
        // Hiding happens after setModel, so the expected cells show that the layout follows later
        // hides: hiding column 1 shrinks x to [0-0] and drops "2 2[1-1]".
        for (int column : c.hidden) header.hideSection(column);
        EXPECT_EQ(header.depth(), c.depth) << c.name;
        EXPECT_EQ(describe(header.layoutCells()), c.cells) << c.name;
        EXPECT_EQ(header.levelHeights().size(), c.depth) << c.name;
        EXPECT_EQ(header.sizeHint().height(), sum(header.levelHeights())) << c.name;
    }
}

TEST(MultiLevelHeader, RowsGrowUntilEveryPartShowsAndCellsFollowTheOffset)
{
    QObject owner;
    const QString note = QStringLiteral("Примечание к строке отчёта об образовательной организации");
    auto *model = titledModel({"Численность студентов очной формы обучения|всего|1",
                               "Численность студентов очной формы обучения|из них женщин|2", note, "Код|4"},
                              &owner);
    MultiLevelHeader header;
    header.setModel(model);
    for (int column = 0; column < 4; ++column) header.resizeSection(column, 400);
    // Baseline heights with 400-pixel columns, where every part fits on one line. Each row must
    // stay within half a line of the bottom row, which holds only digits and the note.
    const QList<int> wide = header.levelHeights();
    // One line everywhere (a row of Cyrillic text may take a pixel more than one of digits).
    for (int h : wide) ASSERT_LT(h, wide[2] + header.fontMetrics().lineSpacing() / 2) << "one line everywhere";

    // Narrow columns: the shared top part wraps onto more lines and its row grows.
    header.resizeSection(0, 45);
    // Columns 0 and 1 share the long level-0 part, so narrowing both makes it wrap and grows row
    // 0. The bottom row, which holds digits, keeps its height.
    header.resizeSection(1, 45);
    EXPECT_GT(header.levelHeights()[0], wide[0]);
    EXPECT_EQ(header.levelHeights()[2], wide[2]);
    // Restoring the widths must restore the heights exactly, so heights are worked out again from
    // the current widths.
    header.resizeSection(0, 400);
    header.resizeSection(1, 400);
    EXPECT_EQ(header.levelHeights(), wide);
    // A single part stretched over all rows that needs more lines enlarges the bottom row.
    header.resizeSection(2, 40);
    EXPECT_EQ(header.levelHeights()[0], wide[0]);
    EXPECT_EQ(header.levelHeights()[1], wide[1]);
    EXPECT_GT(header.levelHeights()[2], wide[2]);

    // A fixed widget width, so that scrolling by setOffset moves cell rectangles relative to the
    // viewport.
    header.resize(300, header.sizeHint().height());
    const QList<MultiLevelHeader::Cell> cells = header.layoutCells();
    const auto stretched = std::find_if(cells.begin(), cells.end(), [&](const auto &c) { return c.text == note; });
    ASSERT_NE(stretched, cells.end());
    // (No narrower than the style's smallest section.)
    const int narrow = header.sectionSize(2);
    // The requested 40 is clamped up to minimumSectionSize when that is larger.
    EXPECT_EQ(narrow, std::max(40, header.minimumSectionSize()));
    // Column 2 starts after two 400-pixel columns, at 800. Being stretched from level 0, its cell
    // is as tall as the whole header.
    EXPECT_EQ(header.cellRect(*stretched), QRect(800, 0, narrow, header.height()));
    header.setOffset(700);
    // With offset 700, the x of the same cell becomes 800 − 700 = 100.
    EXPECT_EQ(header.cellRect(*stretched), QRect(100, 0, narrow, header.height()));
    // The first cell is the shared top part over columns 0-1: 800 wide, scrolled to x = −700, and
    // only as tall as level 0.
    EXPECT_EQ(header.cellRect(cells.first()), QRect(-700, 0, 800, header.levelHeights()[0]));

    // Painting with merged, stretched, partly scrolled-out and hidden cells.
    header.hideSection(1);
    EXPECT_FALSE(header.grab().toImage().isNull());
}

namespace {

// Members are built in order, so the model exists before the window and outlives the grid, which
// the window deletes as its child. The grid reports messages through the recording dialogs.
struct SectionGridTest : testing::Test {
    test::RecordingDialogs dialogs;
    QStandardItemModel model{4, 6};
    QWidget window;
    SectionGrid *grid = new SectionGrid(dialogs, &window);
    QLineEdit *other = new QLineEdit(&window);

    void SetUp() override
    {
        // Two-part titles except columns 3 and 4, whose three parts share "из них" over both
        // columns.
        model.setHorizontalHeaderLabels({"Код|1", "Наименование|2", "Всего|3", "из них|женщин|4", "из них|мужчин|5", "Примечание|6"});
        // Size hints of width 80 + column, which the grid is expected to take as its column
        // widths.
        for (int column = 0; column < 6; ++column)
            model.setHeaderData(column, Qt::Horizontal, QSize(80 + column, 20), Qt::SizeHintRole);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 6; ++column) model.setItem(row, column, new QStandardItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
        // Column 1 is read-only in every row, for the tests that check editing is refused.
        for (int row = 0; row < 4; ++row) model.item(row, 1)->setEditable(false);
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(grid);
        layout->addWidget(other);
        grid->setModel(&model);
        // The line edit beside the grid is where tests send focus to make it leave the grid.
        other->setFixedWidth(80);
        window.resize(500, 150);
        window.show();
        window.activateWindow();
        // Keys and focus changes in the tests need an active window, so set-up fails here if none
        // comes.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QCoreApplication::processEvents();
    }
    // Hides any tooltip a test opened, so QToolTip::text() in the next test does not see it.
    void TearDown() override { QToolTip::hideText(); }

    QString text(int row, int column) const { return model.index(row, column).data().toString(); }
    // Null when no editor is open or when the open editor is not a QLineEdit.
    QLineEdit *editor() const { return qobject_cast<QLineEdit *>(grid->cellEditor()); }
    void go(int row, int column) { grid->setCurrentIndex(model.index(row, column)); }
    // Centre of a cell in the given view's viewport coordinates, as the mouse and help events
    // expect.
    QPoint cellCenter(QAbstractItemView *view, int row, int column) const { return view->visualRect(model.index(row, column)).center(); }
};

}  // namespace

TEST_F(SectionGridTest, FrozenColumnsStayInPlaceWhileTheGridScrollsSideways)
{
    for (int column = 0; column < 6; ++column) EXPECT_EQ(grid->columnWidth(column), 80 + column) << "width from the model";
    EXPECT_TRUE(grid->verticalHeader()->isHidden());

    // Freezing two columns brings up a second view that shows only columns 0 and 1 over the grid's
    // left edge.
    grid->setFrozenColumnCount(2);
    QCoreApplication::processEvents();
    QTableView *frozen = grid->frozenView();
    ASSERT_TRUE(frozen->isVisible());
    for (int column = 0; column < 6; ++column) EXPECT_EQ(frozen->isColumnHidden(column), column >= 2) << column;
    const QRect placed = frozen->geometry();
    // The frozen view's width is the sum of its shown columns, 80 + 81.
    EXPECT_EQ(placed.width(), 80 + 81);
    EXPECT_EQ(placed.left(), grid->viewport()->geometry().left());
    EXPECT_EQ(frozen->horizontalHeader()->height(), grid->horizontalHeader()->height());
    // Same level heights, so the frozen header's rows line up with the grid's.
    EXPECT_EQ(static_cast<MultiLevelHeader *>(frozen->horizontalHeader())->levelHeights(), grid->titleHeader()->levelHeights());
    // Both views share one selection model, so the current cell and selection are the same in
    // both.
    EXPECT_EQ(frozen->selectionModel(), grid->selectionModel());

    QScrollBar *bar = grid->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Scrolling to the far right moves the grid's header offset, but the frozen view keeps its
    // place and its offset of 0.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->horizontalHeader()->offset(), bar->maximum());
    EXPECT_EQ(frozen->geometry(), placed);
    EXPECT_EQ(frozen->horizontalHeader()->offset(), 0);
    EXPECT_EQ(frozen->columnViewportPosition(0), 0);

    // A scrolled cell is brought out from under the frozen part.
    go(0, 2);
    // Going to column 2 scrolls it clear of the frozen part: its left edge is no less than the
    // frozen width, 161.
    EXPECT_GE(grid->visualRect(model.index(0, 2)).left(), placed.width());
    // Going to a frozen cell does not scroll sideways.
    const int value = bar->value();
    go(1, 0);
    EXPECT_EQ(bar->value(), value);

    // Widths and hidden columns follow the grid.
    grid->setColumnWidth(1, 120);
    // A width change in the grid reaches the frozen view, which grows to 80 + 120.
    EXPECT_EQ(frozen->columnWidth(1), 120);
    EXPECT_EQ(frozen->width(), 80 + 120);
    // Hiding frozen column 0 drops its width, leaving 120; showing it again restores 200.
    grid->setColumnHidden(0, true);
    EXPECT_TRUE(frozen->isColumnHidden(0));
    EXPECT_EQ(frozen->width(), 120);
    grid->setColumnHidden(0, false);
    EXPECT_FALSE(frozen->isColumnHidden(0));
    EXPECT_EQ(frozen->width(), 80 + 120);

    // Hidden rows and row heights are mirrored in the frozen view too.
    grid->setRowHidden(1, true);
    EXPECT_TRUE(frozen->isRowHidden(1));
    grid->setRowHidden(1, false);
    EXPECT_FALSE(frozen->isRowHidden(1));
    EXPECT_EQ(frozen->rowHeight(1), grid->rowHeight(1));

    // Vertical scrolling is kept in step, so frozen rows stay beside their rows.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    EXPECT_EQ(frozen->verticalScrollBar()->value(), grid->verticalScrollBar()->value());

    // A count of 0 hides the frozen view rather than leaving it empty.
    grid->setFrozenColumnCount(0);
    EXPECT_TRUE(frozen->isHidden());
}

TEST_F(SectionGridTest, PastTheLastEditableCellOfARowEnterGoesToTheFirstEditableCellOfTheNext)
{
    // Columns 0, 1 and 5 are read-only; row 2 is read-only throughout (a total row).
    for (int row = 0; row < 4; ++row) {
        // After this only columns 2, 3 and 4 of rows 0, 1 and 3 stay editable.
        model.item(row, 0)->setEditable(false);
        model.item(row, 5)->setEditable(false);
    }
    for (int column = 0; column < 6; ++column) model.item(2, column)->setEditable(false);
    struct Case {
        QPoint from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QPoint to;
    };
    // The points are (row, column), since go() takes x as the row. From (1, 4), row 2 has no
    // editable cell, so both Enter and Tab land on (3, 2). Backtab from (3, 2) goes back to (1,
    // 4).
    const Case cases[] = {
        {{0, 2}, Qt::Key_Return, {}, {0, 3}},                 // within the row
        {{0, 4}, Qt::Key_Return, {}, {1, 2}},                 // last editable cell of the row
        {{1, 4}, Qt::Key_Return, {}, {3, 2}},                 // a row without editable cells is passed
        {{1, 4}, Qt::Key_Tab, {}, {3, 2}},                    // Tab alike
        {{3, 2}, Qt::Key_Backtab, Qt::ShiftModifier, {1, 4}}, // and back
        {{3, 4}, Qt::Key_Return, {}, {3, 5}},                 // no editable cell follows: the next one
    };
    for (const auto &c : cases) {
        // Each case starts from its own cell, so the cases do not depend on each other.
        go(c.from.x(), c.from.y());
        QTest::keyClick(grid, c.key, c.modifiers);
        EXPECT_EQ(grid->currentIndex(), model.index(c.to.x(), c.to.y())) << c.from.x() << "," << c.from.y();
    }
    EXPECT_EQ(grid->firstEditableCell(1), model.index(1, 2));
    // In row 2 nothing is editable, so the first enabled cell, column 0, is returned.
    EXPECT_EQ(grid->firstEditableCell(2), model.index(2, 0)) << "none editable: the first enabled one";
}

TEST_F(SectionGridTest, EnterMovesToTheNextCellAndWrapsToTheNextRow)
{
    // Column 4 hidden and cell (0, 3) disabled: both are expected to be stepped over.
    grid->setColumnHidden(4, true);
    model.item(0, 3)->setEnabled(false);
    QSignalSpy left(grid, &SectionGrid::columnLeft);

    go(0, 0);
    // Read-only column 1 is still visited. Only from row 0's last editable cell, column 5, does
    // Enter wrap to the start of row 1. In row 1, (1, 3) is enabled, so it is visited.
    const QList<QPoint> path = {{0, 1}, {0, 2}, {0, 5}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 5}};
    for (const QPoint &cell : path) {
        QTest::keyClick(grid, Qt::Key_Return);
        EXPECT_EQ(grid->currentIndex(), model.index(cell.x(), cell.y())) << cell.x() << "," << cell.y();
    }
    QList<int> columnsLeft;
    for (const auto &args : left) columnsLeft << args.at(0).toInt();
    // columnLeft carries the column being left on each move, the wrap from column 5 included, so
    // there are eight values for eight moves.
    EXPECT_EQ(columnsLeft, QList<int>({0, 1, 2, 5, 0, 1, 2, 3}));

    // Moving down keeps the column: nothing left.
    left.clear();
    // Down from (1, 5) keeps the column, so no columnLeft is emitted.
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex(), model.index(2, 5));
    EXPECT_EQ(left.count(), 0);

    // Enter in an open editor commits it and moves on, here in a frozen column too.
    grid->setFrozenColumnCount(1);
    for (int column : {0, 2}) {
        go(2, column);
        QTest::keyClick(grid, '7');
        ASSERT_NE(editor(), nullptr) << column;
        // The keypad Enter commits the typed "7", closes the editor and moves one cell right, even
        // into read-only column 1.
        QTest::keyClick(editor(), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(text(2, column), "7") << column;
        EXPECT_EQ(grid->cellEditor(), nullptr) << column;
        EXPECT_EQ(grid->currentIndex(), model.index(2, column + 1)) << column;
    }

    // Past the last cell there is nowhere to go.
    go(3, 5);
    // (3, 5) is the last cell, so Enter leaves the current index where it is.
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(grid->currentIndex(), model.index(3, 5));
}

TEST_F(SectionGridTest, KeyFilterSwallowsAndReplacesTypedCharacters)
{
    QString seen;
    // A null QChar swallows the key; any other character replaces the typed one; every call
    // records the character it was given.
    grid->setKeyFilter([&seen](const QModelIndex &, QChar c) -> QChar {
        seen += c;
        if (c == u'a') return QChar();
        if (c == u'b') return u'c';
        return c;
    });
    grid->setFrozenColumnCount(1);

    for (int column : {0, 2}) {
        seen.clear();
        go(1, column);
        QTest::keyClick(grid, 'a');
        // Swallowing 'a' opens no editor and leaves the cell's value as it was.
        EXPECT_EQ(grid->cellEditor(), nullptr) << "a swallowed key opens no editor";
        EXPECT_EQ(text(1, column), QStringLiteral("r1c%1").arg(column));

        // 'b' is replaced by 'c'. That opens the editor with "c" alone, the typed character taking
        // the place of the old text.
        QTest::keyClick(grid, 'b');
        ASSERT_NE(editor(), nullptr) << column;
        QAbstractItemView *view = column == 0 ? grid->frozenView() : grid;
        // The editor lives in the viewport of the view that shows the cell, the frozen one for
        // column 0.
        EXPECT_EQ(editor()->parentWidget(), view->viewport()) << "edited where the cell is seen";
        EXPECT_EQ(editor()->text(), "c");

        QTest::keyClick(editor(), 'a');
        QTest::keyClick(editor(), '1');
        QTest::keyClick(editor(), 'b');
        QTest::keyClick(editor(), ' ');
        // Trace: "c", then 'a' swallowed, '1' kept, 'b' turned into 'c', and a space, giving "c1c
        // ".
        EXPECT_EQ(editor()->text(), "c1c ");
        QTest::keyClick(editor(), Qt::Key_Backspace);
        QTest::keyClick(editor(), Qt::Key_Left);
        EXPECT_EQ(editor()->text(), "c1c");
        // Backspace and Left reach the editor without passing the filter, so seen holds only the
        // six typed characters.
        EXPECT_EQ(seen, "aba1b ") << "each typed character once; editing keys pass by";

        // Returns true because an editor was open, and writes its text into the model.
        EXPECT_TRUE(grid->commitEditor());
        EXPECT_EQ(text(1, column), "c1c");
    }
}

TEST_F(SectionGridTest, ReadOnlyCellsRefuseEveryWayOfEditing)
{
    struct Way {
        const char *name;
        std::function<void(SectionGridTest &, int)> act;
    };
    // Each way is tried on editable (0, 2) to show it does open an editor, then on read-only (0,
    // 1) to show it does not.
    const QList<Way> ways = {
        {"typed key", [](SectionGridTest &g, int) { QTest::keyClick(g.grid, 'x'); }},
        {"F2", [](SectionGridTest &g, int) { QTest::keyClick(g.grid, Qt::Key_F2); }},
        {"Delete", [](SectionGridTest &g, int) { QTest::keyClick(g.grid, Qt::Key_Delete); }},
        {"Backspace", [](SectionGridTest &g, int) { QTest::keyClick(g.grid, Qt::Key_Backspace); }},
        {"double click",
         [](SectionGridTest &g, int column) {
             // A single click first, then a double click, both at the cell's centre in the grid's
             // viewport.
             const QPoint at = g.cellCenter(g.grid, 0, column);
             QTest::mouseClick(g.grid->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(g.grid->viewport(), Qt::LeftButton, {}, at);
         }},
    };
    for (const Way &way : ways) {
        go(0, 2);
        way.act(*this, 2);
        EXPECT_NE(grid->cellEditor(), nullptr) << way.name << " opens an editable cell";
        // Escape closes the editor without writing; the next way must start with no editor open.
        QTest::keyClick(grid->cellEditor(), Qt::Key_Escape);
        ASSERT_EQ(grid->cellEditor(), nullptr);

        // Column 1 is read-only, so no way may open an editor or change the value.
        go(0, 1);
        way.act(*this, 1);
        EXPECT_EQ(grid->cellEditor(), nullptr) << way.name;
        EXPECT_EQ(text(0, 1), "r0c1") << way.name;
    }

    // Delete opens an editable cell's editor empty; the value changes only when committed.
    go(2, 2);
    // Delete opens the editor with empty text, but the model keeps the old value until a commit.
    QTest::keyClick(grid, Qt::Key_Delete);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "");
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(text(2, 2), "r2c2");
    // A second Delete, then '5' and a commit: this time the value becomes "5".
    QTest::keyClick(grid, Qt::Key_Delete);
    QTest::keyClick(editor(), '5');
    EXPECT_TRUE(grid->commitEditor());
    EXPECT_EQ(text(2, 2), "5");

    // A cell that turns read-only while its editor is open keeps its value.
    QTest::keyClick(grid, 'z');
    // The typed 'z' opens the editor on (2, 2), which is editable at this point.
    ASSERT_NE(editor(), nullptr);
    // The cell turns read-only while its editor is open.
    model.item(2, 2)->setEditable(false);
    editor()->setText(QStringLiteral("z"));
    // The commit still returns true, since an editor was open, but the value stays "5":
    // editability is checked again when writing.
    EXPECT_TRUE(grid->commitEditor());
    EXPECT_EQ(text(2, 2), "5");
}

TEST_F(SectionGridTest, CommitEditorWritesTheOpenEditorIntoTheModel)
{
    // With no editor open, commitEditor returns false and does nothing.
    EXPECT_FALSE(grid->commitEditor()) << "no editor open";
    go(1, 3);
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "r1c3");
    // F2 opens the editor with the current text; End and "9" append to it rather than replacing
    // it.
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClicks(editor(), "9");
    EXPECT_EQ(text(1, 3), "r1c3") << "not yet";
    EXPECT_TRUE(grid->commitEditor());
    // After a commit the editor is gone, so a second commit returns false.
    EXPECT_EQ(text(1, 3), "r1c39");
    EXPECT_EQ(grid->cellEditor(), nullptr);
    EXPECT_FALSE(grid->commitEditor());

    // Numbers are edited in full, without exponent or digit grouping.
    model.item(0, 4)->setData(1234567.25, Qt::EditRole);
    go(0, 4);
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    // Every digit, the locale's decimal point and no grouping separator or exponent.
    EXPECT_EQ(editor()->text(), "1234567" + grid->locale().decimalPoint() + "25");
    // Closes the open editor, so no editor is left when the fixture is torn down.
    grid->commitEditor();
}

TEST_F(SectionGridTest, LeftGridFiresWhenFocusLeavesTheGridOnly)
{
    QSignalSpy left(grid, &SectionGrid::leftGrid);
    // One frozen column, so that clicks and edits inside the frozen view can be checked as well.
    grid->setFrozenColumnCount(1);
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }));

    go(0, 2);
    QTest::keyClick(grid, '5');
    ASSERT_NE(editor(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor()->hasFocus(); }));
    // Focus going into the grid's own editor does not count as leaving the grid.
    EXPECT_EQ(left.count(), 0) << "into its own editor";

    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(left.count(), 1);
    // Focus moving to the line edit emits leftGrid once and commits the open editor.
    EXPECT_EQ(text(0, 2), "5") << "the editor commits when focus leaves";

    // Clicking the frozen part focuses the grid; editing there stays inside.
    QTableView *frozen = grid->frozenView();
    // A click in the frozen view gives focus to the grid itself and makes the clicked cell
    // current.
    QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {}, cellCenter(frozen, 1, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }));
    EXPECT_EQ(grid->currentIndex(), model.index(1, 0));
    QTest::keyClick(grid, '6');
    ASSERT_NE(editor(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor()->hasFocus(); }));
    // The editor opened in the frozen view counts as inside the grid, so the count stays at 1.
    EXPECT_EQ(left.count(), 1);

    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(left.count(), 2);
    EXPECT_EQ(text(1, 0), "6");
}

TEST_F(SectionGridTest, CutHeadingTextIsShownInFullAsHint)
{
    const QString name = QStringLiteral("Образовательные программы высшего образования — программы бакалавриата");
    model.item(0, 1)->setText(name);
    model.item(0, 2)->setText(name);
    model.item(1, 1)->setText(QStringLiteral("Итого"));
    // Only column 1 gives hints: the same long text in column 2 gets none.
    grid->setHintColumns({1});

    // Checked both unfrozen and with column 1 inside the frozen view.
    for (int frozenCount : {0, 2}) {
        grid->setFrozenColumnCount(frozenCount);
        EXPECT_EQ(grid->cellHint(model.index(0, 1)), name) << frozenCount;
        EXPECT_EQ(grid->cellHint(model.index(1, 1)), "") << "fits";
        EXPECT_EQ(grid->cellHint(model.index(0, 2)), "") << "not a heading column";
    }

    // The loop ended with two frozen columns, so column 1 is shown in the frozen view and its
    // viewport receives the tooltip event.
    QAbstractItemView *view = grid->frozenView();
    const QPoint at = cellCenter(view, 0, 1);
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    // Sending a ToolTip help event directly makes the view show its hint at once.
    QCoreApplication::sendEvent(view->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), name);

    // A name that looks like markup (it may come from a branch's file) reads as it is.
    const QString markup = QStringLiteral("<b>Колледж</b> <h1>&amp;</h1> ") + name;
    // Reading the tooltip back as HTML gives the exact text, so the text is escaped, not taken as
    // markup.
    model.item(0, 1)->setText(markup);
    QCoreApplication::sendEvent(view->viewport(), &help);
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), markup);

    // A wide enough column leaves nothing cut, so the hint disappears.
    grid->setColumnWidth(1, 2000);
    EXPECT_EQ(grid->cellHint(model.index(0, 1)), "") << "no longer cut";
}

TEST(MultiLevelHeader, CompoundWordsBreakAfterTheirHyphenOnlyBetweenLetters)
{
    // Each title in a column a little narrower than its compound word: the lines it shows.
    const struct {
        // word is the widest unbreakable piece; lines are the expected shown lines, joined by '\n'
        // in shownText.
        const char *title;
        const char *word;
        QStringList lines;
    } cases[] = {
        {"онлайн-курсы обучения", "онлайн-курсы", {"онлайн-", "курсы", "обучения"}},
        {"организациями-работодателями", "организациями-работодателями", {"организациями-", "работодателями"}},
        {"ТОП-50 мест", "ТОП-50", {"ТОП-50", "мест"}},
        {"гр.8-11 и 12", "гр.8-11", {"гр.8-11", "и 12"}},
        {"из-за мест", "из-за", {"из-за", "мест"}},
    };
    for (const auto &c : cases) {
        QObject owner;
        MultiLevelHeader header;
        header.setModel(titledModel({QString::fromUtf8(c.title)}, &owner));
        // The header margin is added on both sides, so the width below leaves the word 2 pixels
        // too wide for the text area.
        const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        header.setMinimumSectionSize(1);
        // The minimum section size was lowered to 1, so this narrow width is not clamped.
        header.resizeSection(0, header.fontMetrics().horizontalAdvance(QString::fromUtf8(c.word)) - 2 + 2 * margin);
        const MultiLevelHeader::Cell cell = header.layoutCells().first();
        EXPECT_EQ(header.shownText(cell).split(u'\n'), c.lines) << c.title;
        // No case may be cut: every expected line is shown whole.
        EXPECT_FALSE(header.isCut(cell)) << c.title;
    }
}

// A word wider than its column breaks at a hyphenation point, in the header's own type; a
// word that cannot break and is wider than its column sets every title of the header in the
// narrower type that holds it, so that no header mixes two types.
TEST(MultiLevelHeader, AWordWiderThanItsColumnBreaksAtAHyphenationPoint)
{
    // ownType tells whether the first title keeps the header's own font.
    const struct {
        const char *title;
        const char *word;
        QStringList lines;
        bool ownType;
    } cases[] = {
        {"строки", "строки", {"стро-", "ки"}, true},
        {"«Профессионалитет»", "«Профессионалитет»", {"«Профессионали-", "тет»"}, true},
        {"Всего ассигнований", "ассигнований", {"Всего", "ассигнова-", "ний"}, true},
        {"(гр.8-11)", "(гр.8-11)", {"(гр.8-11)"}, false},
    };
    for (const auto &c : cases) {
        QObject owner;
        MultiLevelHeader header;
        // A second, wide column "Код" shows that the font chosen for column 0 applies to every
        // title of the header.
        header.setModel(titledModel({QString::fromUtf8(c.title), QStringLiteral("Код")}, &owner));
        const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
        header.setMinimumSectionSize(1);
        header.resizeSection(0, header.fontMetrics().horizontalAdvance(QString::fromUtf8(c.word)) - 2 + 2 * margin);
        // Column 1 is wide enough that it never needs a smaller font of its own.
        header.resizeSection(1, 200);
        const QList<MultiLevelHeader::Cell> cells = header.layoutCells();
        ASSERT_EQ(cells.size(), 2);
        EXPECT_EQ(header.shownText(cells[0]).split(u'\n'), c.lines) << c.title;
        EXPECT_FALSE(header.isCut(cells[0])) << c.title;
        // Only "(гр.8-11)" leaves the header's own font, since it cannot break at any point.
        EXPECT_EQ(header.cellFont(cells[0]) == header.font(), c.ownType) << c.title;
        // Both titles use one font in every case, so no header mixes two.
        EXPECT_EQ(header.cellFont(cells[1]), header.cellFont(cells[0])) << c.title << ": one type";
    }
}

TEST(MultiLevelHeader, ACutTitleShowsItsWholeTextAsATooltip)
{
    // A real view owns the header and the model, so both are deleted with it.
    QTableView view;
    auto *header = new MultiLevelHeader(&view);
    view.setHorizontalHeader(header);
    view.setModel(titledModel({"Междугородний телефонный код|3", "Код|4"}, &view));
    // 40 pixels forces the long title to wrap; 120 lets "Код" fit on one line.
    view.setColumnWidth(0, 40);
    view.setColumnWidth(1, 120);
    // Too short for the title's lines even where its words break.
    view.resize(300, 110);
    // Shown and exposed, so the layout is worked out from the widget's real size.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // The three cells are looked up by text: the cut title, a title that fits, and the bottom part
    // "3".
    MultiLevelHeader::Cell cut, whole, number;
    for (const auto &c : header->layoutCells()) {
        if (c.text == "Междугородний телефонный код") cut = c;
        if (c.text == "Код") whole = c;
        if (c.text == "3") number = c;
    }
    // cellHint takes a point here and returns the full text only for the cut cell.
    EXPECT_EQ(header->cellHint(header->cellRect(cut).center()), "Междугородний телефонный код");
    EXPECT_EQ(header->cellHint(header->cellRect(whole).center()), "");
    EXPECT_EQ(header->cellHint(header->cellRect(number).center()), "");

    // The tooltip event shows it.
    const QPoint at = header->cellRect(cut).center();
    // The tooltip event is sent to the header's viewport, in the coordinates cellRect uses.
    QHelpEvent help(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
    QApplication::sendEvent(header->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "Междугородний телефонный код");
    // Hides the tooltip, as this test has no fixture to do so.
    QToolTip::hideText();
}
