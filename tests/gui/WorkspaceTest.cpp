/*
 * Checks the main window's section pages: how pages, form-of-study choices and sub-pages are set
 * out, and how grid title headers fit at given window sizes. It also checks how typed values reach
 * T_DATA under the cell rules. The Workspace fixture adds helpers to test::MainWindowTest that
 * switch pages by their 1-based tag, read stored rows straight from the database, and find a grid
 * cell by its row number. brokenWhereAllowed, showMaximisedOn and settle support the title-layout
 * tests. Edits reach the database when posted by postPendingEdit, a posting command or closing the
 * window, so each test posts before reading stored values.
 */
#include "model/Form.h"
#include "model/Report.h"
#include "model/Workspace.h"
#include "gui/reports/ReportPreviewWindow.h"
#include "support/MainWindowFixture.h"
#include "gui/mainwindow/RadioGroup.h"
#include "gui/grid/MultiLevelHeader.h"
#include "gui/grid/SectionGrid.h"
#include "gui/grid/SectionModel.h"
#include "gui/mainwindow/MainWindow.h"
#include "model/FormDescription.h"
#include "platform/Hyphenation.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace kv;

namespace {

struct Workspace : test::MainWindowTest {
    // Tags start at 1 while tab indexes start at 0, so tag 21 is tab 20. OnePagePerSection checks
    // that each tab's Tag property is its index plus one.
    void showSection(int tag) { parts(w).pageControl()->setCurrentIndex(tag - 1); }
    // Counts rows with DIC_VAL 0 for one organisation, form of study and section.
    // RebindingCreatesMissingRowsOnce compares this count before and after binding.
    int fixedRows(long long id, int vo, int section)
    {
        return dm->conn().scalar("SELECT count(*) FROM T_DATA WHERE ID = :ID AND ID_VO = :VO AND ID_SECTION = :S AND DIC_VAL = 0",
                                 {{":ID", id}, {":VO", vo}, {":S", section}}).toInt();
    }
    // Reads one value for form of study 0 with DIC_VAL 0. The column number is spliced into the
    // column name, so column 3 reads GR3; the other values are bound parameters.
    double stored(long long id, int section, int row, int column)
    {
        return dm->conn().scalar(QStringLiteral("SELECT GR%1 FROM T_DATA WHERE ID = :ID AND ID_SECTION = :S AND ID_ROW = :R "
                                                "AND DIC_VAL = 0 AND ID_VO = 0").arg(column),
                                 {{":ID", id}, {":S", section}, {":R", row}}).toDouble();
    }
    // The page is lower than its parts need: its scroll bar shows.
    bool pageScrolls(int tag)
    {
        QWidget *sheet = parts(w).page(tag);
        // The scroll bar is found by the page's object name plus _ScrollBar. A missing bar, a
        // hidden one, or one with maximum 0 all mean the page fits.
        const auto *bar = sheet->findChild<QScrollBar *>(sheet->objectName() + "_ScrollBar");
        return bar && bar->isVisible() && bar->maximum() > 0;
    }
    // The grid cell of a row number and a column position.
    QModelIndex cell(int tag, int row, int column)
    {
        // Row numbers need not match model rows, so the model is searched for the row whose
        // rowNumber equals row. column is 1-based, so column 3 is model column 2, and an invalid
        // index means no such row.
        SectionModel *m = parts(w).model(tag);
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->rowNumber(r) == row) return m->index(r, column - 1);
        return {};
    }
};

}  // namespace

TEST_F(Workspace, OnePagePerSectionWithItsFormOfStudyChoice)
{
    QTabWidget *pc = parts(w).pageControl();
    ASSERT_EQ(pc->count(), 59);
    for (int i = 0; i < pc->count(); ++i) EXPECT_EQ(pc->widget(i)->property("Tag").toInt(), i + 1);
    for (int tag = 1; tag <= 59; ++tag) {
        // Sections 6 to 19 and 21 to 24 carry a form-of-study choice, 18 in all; every other tag
        // must have none.
        const bool choice = (tag >= 6 && tag <= 19) || (tag >= 21 && tag <= 24);
        EXPECT_EQ(parts(w).radioGroup(tag) != nullptr, choice) << tag;
    }
    EXPECT_EQ(parts(w).radioGroup(21)->items(), QStringList({"Очная", "Очно-заочная", "Заочная"}));
    EXPECT_EQ(parts(w).radioGroup(17)->count(), 4);
    EXPECT_EQ(parts(w).radioGroup(12)->items().last(), "Аттестация экстернов");
    EXPECT_EQ(pc->tabText(8), "Раздел 2.2.2");
    EXPECT_EQ(parts(w).subPages(6)->tabText(5), "Итоговые строки");
}

// Every tab is there from the start; a page's contents are made when it is first shown, with
// the heading the form description gives it and every part visible.
TEST_F(Workspace, APageIsFilledWhenFirstShownWithItsHeading)
{
    QTabWidget *pc = parts(w).pageControl();
    ASSERT_EQ(pc->count(), 59);
    ASSERT_NE(parts(w).page(6), nullptr);
    // The heading is named after its tag and is absent until the page is first shown, which proves
    // the contents are made lazily.
    EXPECT_EQ(parts(w).page(6)->findChild<QLabel *>("lblHeading_6"), nullptr) << "made before it was shown";
    pc->setCurrentWidget(parts(w).page(6));
    auto *heading = parts(w).page(6)->findChild<QLabel *>("lblHeading_6");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "2.2.1. Распределение приема по специальностям, профессиям");
    EXPECT_TRUE(heading->isVisible());
    ASSERT_NE(parts(w).subPages(6), nullptr);
    EXPECT_TRUE(parts(w).subPages(6)->isVisible());
    EXPECT_TRUE(parts(w).radioGroup(6)->isVisible());
    // The information line starts with the current tab's text, whatever follows it.
    EXPECT_EQ(pc->tabText(pc->currentIndex()), parts(w).infoPanel()->text().left(pc->tabText(pc->currentIndex()).size()));

    // A page asked for before it is shown has its heading too.
    auto *founders = parts(w).subPages(4) ? parts(w).page(4)->findChild<QLabel *>("lblHeading_4") : nullptr;
    // Only the subPages(4) call came before this, so asking for a page's parts alone must have
    // made its heading.
    ASSERT_NE(founders, nullptr);
    EXPECT_EQ(founders->text(),
              "1.4. Перечень учредителей (заполняют организации, у которых в кодовой зоне бланка по гр.8 проставлен код \"1\")");
}

TEST_F(Workspace, GridsShowTheDescribedColumns)
{
    // Find a generic section with three title levels.
    int threeLevels = 0;
    // A column title with two or more '|' separators has three levels, as in A|B|C. threeLevels
    // keeps the first section found.
    for (int tag = 1; tag <= 59 && !threeLevels; ++tag)
        if (SectionModel *m = parts(w).model(tag))
            for (const auto &c : m->grid().columns)
                if (c.title.count('|') >= 2) threeLevels = tag;
    ASSERT_NE(threeLevels, 0);
    showSection(threeLevels);
    SectionGrid *g = parts(w).grid(threeLevels);
    EXPECT_EQ(parts(w).model(threeLevels)->grid().frozenColumns, 2);
    EXPECT_TRUE(g->isVisible());
    ASSERT_GT(parts(w).model(threeLevels)->rowCount(), 0);
    // The first row's second column shows "01", and the first column is a heading column that
    // cannot be edited.
    EXPECT_EQ(parts(w).model(threeLevels)->index(0, 1).data().toString(), "01");
    EXPECT_FALSE(parts(w).model(threeLevels)->flags(parts(w).model(threeLevels)->index(0, 0)) & Qt::ItemIsEditable) << "heading column";
}

namespace {

// Whether the lines a title part is shown in are the part broken only between words, after a
// compound word's hyphen or at a hyphenation point of a word.
testing::AssertionResult brokenWhereAllowed(const QString &part, const QStringList &lines)
{
    const Hyphenation &h = Hyphenation::russian();
    // Line breaks in the title become blanks and runs of blanks collapse into one, so the shown
    // lines are matched against one evenly spaced text.
    const QString text = QString(part).replace(u'\n', u' ').simplified();
    // The break before `pos`, at `at` characters into its word: allowed?
    auto allowed = [&](qsizetype pos, bool hyphen) {
        // The word around pos is cut out between the blanks on either side. The break is checked
        // as an offset into that word, paired with whether the line shows an added hyphen.
        const qsizetype start = text.lastIndexOf(u' ', pos - 1) + 1;
        qsizetype end = text.indexOf(u' ', pos);
        if (end < 0) end = text.size();
        return h.breaks(QStringView(text).mid(start, end - start)).contains(Hyphenation::Break{pos - start, hyphen});
    };
    qsizetype pos = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // The line matches the text at pos as it stands. It must end at a blank or at the end of
        // the text, and that blank is skipped. Otherwise it must end after a compound word's own
        // hyphen, at a break the patterns allow without adding one. An empty line never matches
        // here and fails below.
        if (text.mid(pos, line.size()) == line && !line.isEmpty()) {
            pos += line.size();
            if (pos == text.size() || text.at(pos) == u' ') {
                if (pos < text.size()) ++pos;
                continue;
            }
            if (text.at(pos - 1) == u'-' && allowed(pos, false)) continue;
        } else if (line.endsWith(u'-') && text.mid(pos, line.size() - 1) == line.chopped(1)) {
            // Otherwise the line must end in an added hyphen. For a word abcdef shown as abc- and
            // then def, pos moves 3 characters into the word, and the break {3, true} must be one
            // of the word's hyphenation points.
            pos += line.size() - 1;
            if (allowed(pos, true)) continue;
        }
        return testing::AssertionFailure() << "line \"" << line.toStdString() << "\" of \"" << lines.join(u'/').toStdString()
                                           << "\" is no allowed piece of \"" << text.toStdString() << "\"";
    }
    // Every line matched but some text remains, which catches a title cut short even though each
    // of its lines was valid.
    if (pos != text.size()) return testing::AssertionFailure() << "\"" << lines.join(u'/').toStdString() << "\" leaves text out";
    return testing::AssertionSuccess();
}

// The window as it opens maximised on a screen of that size (the frame's title bar takes the
// rest of its height).
void showMaximisedOn(QWidget *window, QSize screen)
{
    // Thirty pixels of title bar come off the height, so a 1024×768 screen gives a 1024×738
    // window. The window is first returned to the normal state, so its size is the one given.
    constexpr int TitleBar = 30;
    window->setWindowState(Qt::WindowNoState);
    window->resize(screen.width(), screen.height() - TitleBar);
}

void settle()
{
    // Three rounds of event processing let layout updates that post further events run before any
    // size is read.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

// Every title cell of every grid, on every section of the form description, every sub-page
// and form of study, at the default window size on a small and on a wide screen, with the
// control protocol panel closed and open: whole (the rows grow, words break between words or
// at their hyphenation points), in one type per header, never below 7 points. A page lower
// than its grids need with their titles whole scrolls; without the protocol none does.
TEST_F(Workspace, EveryColumnTitleReadsWholeAtTheDefaultWindowSize)
{
    // Titles must break only at hyphenation points, so the test needs the Russian patterns to be
    // loaded.
    ASSERT_TRUE(Hyphenation::russian().hasPatterns());
    std::set<int> tags;
    // Generic and designed sections of the built-in form together must give all 59 tags, each of
    // them visited below.
    for (const GenericSection &section : loadGenericSections(dm->conn(), form::builtIn().id)) tags.insert(section.id);
    for (const DesignedSection &section : loadDesignedSections(dm->conn(), dm->form(), form::builtIn().id)) tags.insert(section.section);
    ASSERT_EQ(tags.size(), 59u);
    // A finding of the head organisation, for the protocol to show.
    dm->conn().exec("UPDATE T_DATA SET GR3 = 72 WHERE ID = 101500 AND ID_SECTION = 1 AND ID_ROW = 1");

    // The window sizes, without the protocol and with it.
    const std::pair<QSize, bool> layouts[] = {
        {{1024, 768}, false}, {{1600, 1000}, false}, {{1024, 768}, true}, {{1600, 1000}, true}};
    for (const auto &[screen, protocol] : layouts) {
        showMaximisedOn(w, screen);
        // The protocol panel is opened for the first layout that wants it and stays open for the
        // last one. The finding written above gives the control run something to show.
        if (protocol && !parts(w).protocolPanel()->isVisible()) {
            ASSERT_TRUE(parts(w).session().selectInstitution(kHead));
            parts(w).command(Command::ControlRun)->trigger();
            ASSERT_TRUE(parts(w).protocolPanel()->isVisible());
        }
        int checked = 0;
        for (const int tag : tags) {
            showSection(tag);
            RadioGroup *forms = parts(w).radioGroup(tag);
            QTabWidget *subPages = parts(w).subPages(tag);
            // Sections without a choice or without sub-pages run their loop once, so every
            // combination of form and sub-page is visited.
            for (int form = 0; form < (forms ? forms->count() : 1); ++form) {
                if (forms) forms->click(form);
                for (int sub = 0; sub < (subPages ? subPages->count() : 1); ++sub) {
                    if (subPages) subPages->setCurrentIndex(sub);
                    settle();
                    const QString place = QStringLiteral("%1×%2%6 %3, form %4, sub-page %5")
                                              .arg(screen.width()).arg(screen.height())
                                              .arg(parts(w).pageControl()->tabText(tag - 1)).arg(form).arg(sub)
                                              .arg(protocol ? QStringLiteral(" with the protocol") : QString());
                    // Without the protocol no page may scroll. With it a page may scroll, and its
                    // titles must still be whole.
                    EXPECT_TRUE(protocol || !pageScrolls(tag)) << place.toStdString() << ": without the protocol the page fits";
                    for (SectionGrid *g : parts(w).page(tag)->findChildren<SectionGrid *>()) {
                        if (!g->isVisible()) continue;
                        const std::string where = (place + QLatin1Char(' ') + g->objectName()).toStdString();
                        MultiLevelHeader *header = g->titleHeader();
                        EXPECT_LE(header->height(), header->maximumTitleHeight()) << where;
                        // The first cell's font is the grid's one type, and every other cell must
                        // match it. A stretch of 0 means unstretched and counts as 100, and no
                        // title may be narrower than NarrowestStretch.
                        const QFont type = header->layoutCells().isEmpty() ? header->font() : header->cellFont(header->layoutCells().first());
                        EXPECT_GE(type.pointSizeF(), 7.0) << where;
                        EXPECT_GE(type.stretch() == 0 ? 100 : type.stretch(), MultiLevelHeader::NarrowestStretch) << where;
                        // Frozen columns have their own header, checked by the same rules when it
                        // is visible.
                        auto *frozen = qobject_cast<MultiLevelHeader *>(g->frozenView()->horizontalHeader());
                        ASSERT_NE(frozen, nullptr);
                        for (MultiLevelHeader *h : {header, frozen}) {
                            if (!h->isVisible()) continue;
                            for (const MultiLevelHeader::Cell &cell : h->layoutCells()) {
                                const QString shown = h->shownText(cell);
                                const std::string what = where + ": \"" + cell.text.toStdString() + "\" shown as \"" +
                                                         shown.toStdString() + "\"";
                                EXPECT_FALSE(h->isCut(cell)) << what;
                                // U+2026 is the horizontal ellipsis that a cut title ends with, so
                                // a whole title must not contain it.
                                EXPECT_FALSE(shown.contains(QChar(0x2026))) << what;
                                EXPECT_EQ(h->cellFont(cell), type) << what << ": one type for every title of the grid";
                                EXPECT_TRUE(brokenWhereAllowed(cell.text, shown.split(u'\n'))) << what;
                                ++checked;
                            }
                        }
                    }
                }
            }
        }
        // More than 3000 title cells per layout shows the loops really reached the grids.
        EXPECT_GT(checked, 3000) << screen.width() << (protocol ? " with the protocol" : "");
    }
}

// The protocol panel dragged high leaves a section's page less room than its grids need with
// their titles whole: the page scrolls, its grids keep their titles whole. A grid made lower
// than that all the same has its title rows stop at their maximum; the parts that need more
// are cut and show their whole text as a tool tip, never set below 7 points.
TEST_F(Workspace, TitlesOfAShortGridAreCutNeverSetSmaller)
{
    showMaximisedOn(w, QSize(1024, 768));
    ASSERT_TRUE(parts(w).session().selectInstitution(kHead));
    dm->conn().exec("UPDATE T_DATA SET GR3 = 72 WHERE ID = 101500 AND ID_SECTION = 1 AND ID_ROW = 1");
    parts(w).command(Command::ControlRun)->trigger();
    ASSERT_TRUE(parts(w).protocolPanel()->isVisible());
    auto *splitter = w->findChild<QSplitter *>(QStringLiteral("cxSplitter7"));
    ASSERT_TRUE(splitter);
    // The splitter's first part is set to 360 pixels and the second gets the rest of the total.
    // This leaves section 6's page too little room for its grids, so the page must scroll.
    const QList<int> sizes = splitter->sizes();
    splitter->setSizes({360, sizes[0] + sizes[1] - 360});
    showSection(6);
    settle();
    EXPECT_TRUE(pageScrolls(6));

    // Two passes. In the first, the grids are as laid out: the page scrolls but no title is cut.
    // In the second, each visible grid is fixed at 150 pixels, the title rows stop at their
    // maximum, and some titles must be cut.
    for (const bool squeezed : {false, true}) {
        int titles = 0;
        int cut = 0;
        for (SectionGrid *g : parts(w).page(6)->findChildren<SectionGrid *>()) {
            if (!g->isVisible()) continue;
            if (squeezed) g->setFixedHeight(150);
            settle();
            MultiLevelHeader *header = g->titleHeader();
            EXPECT_LE(header->height(), header->maximumTitleHeight());
            for (const MultiLevelHeader::Cell &cell : header->layoutCells()) {
                const std::string what = cell.text.toStdString();
                EXPECT_GE(header->cellFont(cell).pointSizeF(), 7.0) << what;
                if (header->isCut(cell)) {
                    ++cut;
                    // A cut title ends in the ellipsis, and the hint at the cell's centre gives
                    // the full text.
                    EXPECT_TRUE(header->shownText(cell).endsWith(QChar(0x2026))) << what;
                    EXPECT_EQ(header->cellHint(header->cellRect(cell).center()), cell.text) << what;
                }
                ++titles;
            }
        }
        EXPECT_GT(titles, 30);
        if (squeezed)
            EXPECT_GT(cut, 0) << "the grid is short enough to cut some titles";
        else
            EXPECT_EQ(cut, 0) << "the grids keep their titles whole";
    }
}

TEST_F(Workspace, ChoosingTheFormOfStudyBindsItAndSetsTheInformationLine)
{
    // Section 21 starts on the first form of study, stored as 1. Its third button (index 2) stores
    // 5 and turns the information line #800080 with the form's name. Section 25, which has no
    // choice, resets the form to 0 and the line to the tab text in #800000.
    showSection(21);
    EXPECT_EQ(parts(w).session().workspace().studyForm, 1);
    parts(w).radioGroup(21)->click(2);
    EXPECT_EQ(parts(w).session().workspace().studyForm, 5);
    EXPECT_EQ(parts(w).infoPanel()->text(), parts(w).pageControl()->tabText(20) + ". Заочная форма обучения");
    EXPECT_TRUE(parts(w).infoPanel()->styleSheet().contains("#800080"));
    // The bound data rows follow the choice, so their ID_VO is the chosen form, 5.
    EXPECT_EQ(parts(w).dataMain().value(0, "ID_VO").toInt(), 5);
    showSection(9);
    parts(w).radioGroup(9)->click(2);
    EXPECT_EQ(parts(w).infoPanel()->text(), "Раздел 2.2.2. Заочная форма обучения");
    showSection(25);
    EXPECT_EQ(parts(w).session().workspace().studyForm, 0);
    EXPECT_EQ(parts(w).infoPanel()->text(), parts(w).pageControl()->tabText(24));
    EXPECT_TRUE(parts(w).infoPanel()->styleSheet().contains("#800000"));
}

TEST_F(Workspace, RebindingCreatesMissingRowsOnce)
{
    choose(kBranch);
    showSection(20);
    const int rows = fixedRows(kBranch, 0, 20);
    EXPECT_GT(rows, 0);
    // Binding twice must find the rows the first visit created and add none, and the model must
    // show exactly those rows.
    parts(w).bindCurrentPage();
    parts(w).bindCurrentPage();
    EXPECT_EQ(fixedRows(kBranch, 0, 20), rows);
    EXPECT_EQ(parts(w).model(20)->rowCount(), rows);
}

TEST_F(Workspace, HeadAndBranchCommands)
{
    choose(kHead);
    // Tab 3 is section 4, the founders page. It is enabled only for the head organisation, and the
    // file commands swap between head and branch.
    EXPECT_TRUE(parts(w).pageControl()->widget(3)->isEnabled());
    EXPECT_FALSE(parts(w).command(Command::BranchFile)->isVisible());
    EXPECT_TRUE(parts(w).command(Command::OutputFile)->isVisible());
    EXPECT_TRUE(parts(w).command(Command::MergeBranchFile)->isVisible());
    choose(kBranch);
    EXPECT_FALSE(parts(w).pageControl()->widget(3)->isEnabled());
    EXPECT_TRUE(parts(w).command(Command::BranchFile)->isVisible());
    EXPECT_FALSE(parts(w).command(Command::OutputFile)->isVisible());
    EXPECT_FALSE(parts(w).command(Command::MergeBranchFile)->isVisible());
}

TEST_F(Workspace, TypedTextIsStoredByTheCellRules)
{
    choose(kBranch);
    showSection(1);
    SectionModel *m = parts(w).model(1);
    const QModelIndex c = cell(1, 1, 3);
    ASSERT_TRUE(c.isValid());
    struct Case {
        const char *text;
        double expected;
        const char *message;
    };
    // Cases run in order on one cell, and a refused text keeps the previous value. "12,34" stores
    // 12. "12345678901" is refused, so 12 stays. "" stores 0 and "7" stores 7. "дом" is refused,
    // so 7 stays. Reordering the cases changes what the refusals expect.
    const Case cases[] = {
        {"12,34", 12, nullptr},
        {"12345678901", 12, "Значение превышает предельно допустимое."},
        {"", 0, nullptr},
        {"7", 7, nullptr},
        {"дом", 7, "Неверный формат или значение вне допустимого диапазона"},
    };
    for (const auto &k : cases) {
        // Messages are cleared for each case, so every case is judged on its own messages only.
        dialogs.messages.clear();
        m->setData(c, QString::fromUtf8(k.text), Qt::EditRole);
        parts(w).postPendingEdit();
        EXPECT_DOUBLE_EQ(stored(kBranch, 1, 1, 3), k.expected) << k.text;
        if (k.message) {
            ASSERT_EQ(dialogs.messages.size(), 1u) << k.text;
            EXPECT_EQ(dialogs.messages[0].text, QString::fromUtf8(k.message));
            EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
            EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
        } else {
            EXPECT_TRUE(dialogs.messages.empty()) << k.text;
        }
    }
}

TEST_F(Workspace, TypingAMinusSignThenFiveStoresFive)
{
    choose(kBranch);
    showSection(1);
    SectionGrid *g = parts(w).grid(1);
    const QModelIndex c = cell(1, 2, 3);
    g->setFocus();
    g->setCurrentIndex(c);
    // The minus key is refused before any editor opens. The next digit opens one and Return
    // commits it, so only 5 is stored, with no message.
    QTest::keyClick(g, Qt::Key_Minus);
    EXPECT_EQ(g->cellEditor(), nullptr) << "a refused key opens no editor";
    QTest::keyClick(g, Qt::Key_5);
    ASSERT_NE(g->cellEditor(), nullptr);
    QTest::keyClick(g->cellEditor(), Qt::Key_Return);
    parts(w).postPendingEdit();
    EXPECT_DOUBLE_EQ(stored(kBranch, 1, 2, 3), 5);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Workspace, ProtectedCellsRefuseEveryWayOfEditing)
{
    // Entered by hand (P1 0): the plain table applies, the loaded-cell table is ignored.
    dm->conn().execScript("INSERT INTO T_Cell_ReadOnly VALUES (670, 1, 1, 3);"
                          "INSERT INTO T_Cell_ReadOnly_KOR VALUES (670, 1, 2, 3, 2);"
                          "UPDATE T_INSTITUTION SET P1 = 0 WHERE ID = 101501;");
    // Reconnecting makes the window pick up the protection rows and P1 written just above before
    // the branch is chosen.
    parts(w).reconnect();
    choose(kBranch);
    // Cell 2,3 is listed only in the loaded-cell table, which P1 0 ignores, so the cell stays
    // editable.
    EXPECT_TRUE(parts(w).model(1)->flags(cell(1, 2, 3)) & Qt::ItemIsEditable);
    showSection(1);
    SectionModel *m = parts(w).model(1);
    SectionGrid *g = parts(w).grid(1);
    const QModelIndex c = cell(1, 1, 3);
    const double before = stored(kBranch, 1, 1, 3);
    EXPECT_EQ(c.data().toString(), "X");
    EXPECT_FALSE(m->flags(c) & Qt::ItemIsEditable);
    g->setFocus();
    g->setCurrentIndex(c);
    // Every way in is tried on the protected cell: a digit, Delete, F2, a double click, typing
    // into an editor if one opened anyway, and setData, which must return false. The stored value
    // must be unchanged.
    QTest::keyClick(g, Qt::Key_7);
    QTest::keyClick(g, Qt::Key_Delete);
    QTest::keyClick(g, Qt::Key_F2);
    const QRect r = g->visualRect(c);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    if (QWidget *editor = g->cellEditor()) QTest::keyClicks(editor, "9");
    EXPECT_FALSE(m->setData(c, "9", Qt::EditRole));
    parts(w).postPendingEdit();
    EXPECT_DOUBLE_EQ(stored(kBranch, 1, 1, 3), before);
}

TEST_F(Workspace, LoadedCellsOfProtectedOrganisationsShowTheirValue)
{
    // With P1 1 the loaded-cell table applies. The row marked 2 shows its stored 6 on a light
    // green background (192, 220, 192) and cannot be edited; the row marked 1 shows X.
    dm->conn().execScript("INSERT INTO T_Cell_ReadOnly_KOR VALUES (670, 1, 1, 3, 2);"
                          "INSERT INTO T_Cell_ReadOnly_KOR VALUES (670, 1, 2, 3, 1);"
                          "UPDATE T_INSTITUTION SET P1 = 1 WHERE ID = 101501;"
                          "UPDATE T_DATA SET GR3 = 6 WHERE ID = 101501 AND ID_SECTION = 1 AND ID_ROW = 1;");
    parts(w).reconnect();
    choose(kBranch);
    showSection(1);
    const QModelIndex loaded = cell(1, 1, 3), notApplicable = cell(1, 2, 3);
    EXPECT_EQ(loaded.data().toString(), "6");
    EXPECT_EQ(loaded.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 220, 192));
    EXPECT_EQ(notApplicable.data().toString(), "X");
    EXPECT_FALSE(parts(w).model(1)->flags(loaded) & Qt::ItemIsEditable);
}

TEST_F(Workspace, PendingEditsArePostedByCommandsAndOnClose)
{
    choose(kBranch);
    showSection(1);
    SectionModel *m = parts(w).model(1);
    m->setData(cell(1, 1, 3), "3", Qt::EditRole);
    EXPECT_TRUE(parts(w).dataMain().isModified());
    // Update is triggered while an edit is pending and must leave it pending. PrintedReport must
    // then post it, store 3, show no message and open one report preview.
    parts(w).command(Command::Update)->trigger();  // "Обновление" posts nothing
    EXPECT_TRUE(parts(w).dataMain().isModified());
    dialogs.messages.clear();
    parts(w).command(Command::PrintedReport)->trigger();
    EXPECT_FALSE(parts(w).dataMain().isModified());
    EXPECT_DOUBLE_EQ(stored(kBranch, 1, 1, 3), 3);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(w->findChildren<ReportPreviewWindow *>().size(), 1);  // the report opens

    // A second edit is left pending and the window closed. A fresh connection must then find it
    // stored as 4.
    m->setData(cell(1, 2, 3), "4", Qt::EditRole);
    w->close();
    auto conn = test::openDatabase(dir);
    EXPECT_EQ(conn->scalar("SELECT GR3 FROM T_DATA WHERE ID = 101501 AND ID_SECTION = 1 AND ID_ROW = 2").toInt(), 4);
}
