#include "model/Report.h"
#include "model/Workspace.h"
#include "reports/ReportPreviewWindow.h"
#include "support/MainWindowFixture.h"
#include "mainwindow/RadioGroup.h"
#include "grid/MultiLevelHeader.h"
#include "grid/SectionGrid.h"
#include "grid/SectionModel.h"
#include "mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <numeric>

using namespace kv;

namespace {

struct Workspace : test::MainWindowTest {
    void showSection(int tag) { w->pageControl()->setCurrentIndex(tag - 1); }
    void choose(long long id)
    {
        ASSERT_TRUE(w->session().selectInstitution(id));
        w->bindCurrentPage();
    }
    int fixedRows(long long id, int vo, int section)
    {
        return dm->conn().scalar("SELECT count(*) FROM T_DATA WHERE ID = :ID AND ID_VO = :VO AND ID_SECTION = :S AND DIC_VAL = 0",
                                 {{":ID", id}, {":VO", vo}, {":S", section}}).toInt();
    }
    double stored(long long id, int section, int row, int column)
    {
        return dm->conn().scalar(QStringLiteral("SELECT GR%1 FROM T_DATA WHERE ID = :ID AND ID_SECTION = :S AND ID_ROW = :R "
                                                "AND DIC_VAL = 0 AND ID_VO = 0").arg(column),
                                 {{":ID", id}, {":S", section}, {":R", row}}).toDouble();
    }
    // The grid cell of a row number and a column position.
    QModelIndex cell(int tag, int row, int column)
    {
        SectionModel *m = w->model(tag);
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->rowNumber(r) == row) return m->index(r, column - 1);
        return {};
    }
};

}  // namespace

TEST_F(Workspace, OnePagePerSectionWithItsFormOfStudyChoice)
{
    QTabWidget *pc = w->pageControl();
    ASSERT_EQ(pc->count(), 59);
    for (int i = 0; i < pc->count(); ++i) EXPECT_EQ(pc->widget(i)->property("Tag").toInt(), i + 1);
    for (int tag = 1; tag <= 59; ++tag) {
        const bool choice = (tag >= 6 && tag <= 19) || (tag >= 21 && tag <= 24);
        EXPECT_EQ(w->radioGroup(tag) != nullptr, choice) << tag;
    }
    EXPECT_EQ(w->radioGroup(21)->items(), QStringList({"Очная", "Очно-заочная", "Заочная"}));
    EXPECT_EQ(w->radioGroup(17)->count(), 4);
    EXPECT_EQ(w->radioGroup(12)->items().last(), "Аттестация экстернов");
    EXPECT_EQ(pc->tabText(8), "Раздел 2.2.2");
    EXPECT_EQ(w->subPages(6)->tabText(5), "Итоговые строки");
}

// Every tab is there from the start; a page's contents are made when it is first shown, with
// the heading the form description gives it and every part visible.
TEST_F(Workspace, APageIsFilledWhenFirstShownWithItsHeading)
{
    QTabWidget *pc = w->pageControl();
    ASSERT_EQ(pc->count(), 59);
    ASSERT_NE(w->page(6), nullptr);
    EXPECT_EQ(w->page(6)->findChild<QLabel *>("lblHeading_6"), nullptr) << "made before it was shown";
    pc->setCurrentWidget(w->page(6));
    auto *heading = w->page(6)->findChild<QLabel *>("lblHeading_6");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "2.2.1. Распределение приема по специальностям, профессиям");
    EXPECT_TRUE(heading->isVisible());
    ASSERT_NE(w->subPages(6), nullptr);
    EXPECT_TRUE(w->subPages(6)->isVisible());
    EXPECT_TRUE(w->radioGroup(6)->isVisible());
    EXPECT_EQ(pc->tabText(pc->currentIndex()), w->infoPanel()->text().left(pc->tabText(pc->currentIndex()).size()));

    // A page asked for before it is shown has its heading too.
    auto *founders = w->subPages(4) ? w->page(4)->findChild<QLabel *>("lblHeading_4") : nullptr;
    ASSERT_NE(founders, nullptr);
    EXPECT_TRUE(founders->text().startsWith("1.4. Перечень учредителей"));
}

TEST_F(Workspace, GridsShowTheDescribedColumns)
{
    // Find a generic section with three title levels.
    int threeLevels = 0;
    for (int tag = 1; tag <= 59 && !threeLevels; ++tag)
        if (SectionModel *m = w->model(tag))
            for (const auto &c : m->grid().columns)
                if (c.title.count('|') >= 2) threeLevels = tag;
    ASSERT_NE(threeLevels, 0);
    showSection(threeLevels);
    SectionGrid *g = w->grid(threeLevels);
    EXPECT_EQ(w->model(threeLevels)->grid().frozenColumns, 2);
    EXPECT_TRUE(g->isVisible());
    ASSERT_GT(w->model(threeLevels)->rowCount(), 0);
    EXPECT_EQ(w->model(threeLevels)->index(0, 1).data().toString(), "01");
    EXPECT_FALSE(w->model(threeLevels)->flags(w->model(threeLevels)->index(0, 0)) & Qt::ItemIsEditable) << "heading column";
}

TEST_F(Workspace, ColumnTitlesReadWholeAtTheDefaultWindowSize)
{
    // The window as it opens maximised on a 1024 × 768 screen; the sections whose grids
    // have the narrowest columns for their titles, every sub-page of the designed ones.
    w->setWindowState(Qt::WindowNoState);
    w->resize(1024, 738);
    const struct {
        const char *name;
        int tag;
    } sections[] = {{"1.2", 2}, {"1.3", 3}, {"2.1", 5}, {"2.2.1", 6}, {"2.2.1.2", 8},
                    {"2.2.8", 19}, {"2.4.1", 26}, {"4.2", 39}, {"7.2", 54}};
    auto settle = [] {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    };
    // Every title cell of the visible grids of a section: never set below a readable size;
    // lines break between words; a cut part shows its whole text as a tool tip.
    auto checkTitles = [&](const char *name, int tag, bool wholeTitles) {
        int checked = 0;
        int cut = 0;
        showSection(tag);
        QTabWidget *subPages = w->subPages(tag);
        for (int sub = 0; sub < (subPages ? subPages->count() : 1); ++sub) {
            if (subPages) subPages->setCurrentIndex(sub);
            settle();
            for (SectionGrid *g : w->pageControl()->currentWidget()->findChildren<SectionGrid *>()) {
                if (!g->isVisible()) continue;
                const std::string where = QStringLiteral("%1 %2").arg(QString::fromUtf8(name), g->objectName()).toStdString();
                // The widths of the form description stay.
                for (int c = 0; c < g->model()->columnCount(); ++c) {
                    const int width = g->model()->headerData(c, Qt::Horizontal, Qt::SizeHintRole).toSize().width();
                    if (width > 0) {
                        EXPECT_EQ(g->columnWidth(c), width) << where << " column " << c;
                    }
                }
                MultiLevelHeader *header = g->titleHeader();
                EXPECT_LE(header->height(), header->maximumTitleHeight()) << where;
                for (const MultiLevelHeader::Cell &cell : header->layoutCells()) {
                    const QString shown = header->shownText(cell);
                    const std::string what = where + ": \"" + cell.text.toStdString() + "\" shown as \"" + shown.toStdString() + "\"";
                    const QFont font = header->cellFont(cell);
                    EXPECT_GE(font.pointSizeF(), std::min(7.0, header->font().pointSizeF())) << what;
                    EXPECT_GE(font.stretch() == 0 ? 100 : font.stretch(), 75) << what;
                    // Whole, unless a word is wider than its column even in that smallest type,
                    // or the rows stopped at their maximum.
                    const QList<int> heights = header->levelHeights();
                    const int total = std::accumulate(heights.begin(), heights.end(), 0);
                    if (wholeTitles && header->isCut(cell) && total < header->maximumTitleHeight()) {
                        QFont smallest = header->font();
                        smallest.setPointSizeF(7);
                        smallest.setStretch(75);
                        const QFontMetrics fm(smallest);
                        const int width = header->cellRect(cell).width() - 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
                        const QStringList words = cell.text.split(QRegularExpression(QStringLiteral("[\\s-]")), Qt::SkipEmptyParts);
                        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const QString &word) { return fm.horizontalAdvance(word) > width; }))
                            << what;
                    }
                    const QStringList lines = shown.split(u'\n');
                    const QString title = QString(cell.text).replace(u'\n', u' ');
                    for (QString line : lines) {
                        // Lines break between words: each line is a run of whole words of the title.
                        const bool elided = line.endsWith(QChar(0x2026));
                        if (elided) line.chop(1);
                        EXPECT_TRUE(title.contains(line)) << what << ": \"" << line.toStdString() << "\"";
                        if (elided) {
                            EXPECT_TRUE(header->isCut(cell)) << what;
                        }
                    }
                    if (header->isCut(cell)) {
                        ++cut;
                        EXPECT_EQ(header->cellHint(header->cellRect(cell).center()), cell.text) << what;
                    }
                    ++checked;
                }
            }
        }
        return std::pair{checked, cut};
    };
    int checked = 0;
    for (const auto &section : sections) checked += checkTitles(section.name, section.tag, true).first;
    EXPECT_GT(checked, 300);

    // The protocol panel below the grid leaves its titles less room: the rows stop at their
    // maximum and the parts that need more are cut, never set smaller.
    ASSERT_TRUE(w->session().selectInstitution(kHead));
    dm->conn().exec("UPDATE T_DATA SET GR3 = 72 WHERE ID = 101500 AND ID_SECTION = 1 AND ID_ROW = 1");
    w->command(Command::ControlRun)->trigger();
    ASSERT_TRUE(w->protocolPanel()->isVisible());
    const auto [titles, cut] = checkTitles("2.2.1 with the protocol", 6, false);
    EXPECT_GT(titles, 30);
    EXPECT_GT(cut, 0) << "the grid is short enough to cut some titles";
}

TEST_F(Workspace, ChoosingTheFormOfStudyBindsItAndSetsTheInformationLine)
{
    showSection(21);
    EXPECT_EQ(w->session().workspace().studyForm, 1);
    w->radioGroup(21)->click(2);
    EXPECT_EQ(w->session().workspace().studyForm, 5);
    EXPECT_EQ(w->infoPanel()->text(), w->pageControl()->tabText(20) + ". Заочная форма обучения");
    EXPECT_TRUE(w->infoPanel()->styleSheet().contains("#800080"));
    EXPECT_EQ(w->dataMain().value(0, "ID_VO").toInt(), 5);
    showSection(9);
    w->radioGroup(9)->click(2);
    EXPECT_EQ(w->infoPanel()->text(), "Раздел 2.2.2. Заочная форма обучения");
    showSection(25);
    EXPECT_EQ(w->session().workspace().studyForm, 0);
    EXPECT_EQ(w->infoPanel()->text(), w->pageControl()->tabText(24));
    EXPECT_TRUE(w->infoPanel()->styleSheet().contains("#800000"));
}

TEST_F(Workspace, RebindingCreatesMissingRowsOnce)
{
    choose(kBranch);
    showSection(20);
    const int rows = fixedRows(kBranch, 0, 20);
    EXPECT_GT(rows, 0);
    w->bindCurrentPage();
    w->bindCurrentPage();
    EXPECT_EQ(fixedRows(kBranch, 0, 20), rows);
    EXPECT_EQ(w->model(20)->rowCount(), rows);
}

TEST_F(Workspace, HeadAndBranchCommands)
{
    choose(kHead);
    EXPECT_TRUE(w->pageControl()->widget(3)->isEnabled());
    EXPECT_FALSE(w->command(Command::BranchFile)->isVisible());
    EXPECT_TRUE(w->command(Command::OutputFile)->isVisible());
    EXPECT_TRUE(w->command(Command::MergeBranchFile)->isVisible());
    choose(kBranch);
    EXPECT_FALSE(w->pageControl()->widget(3)->isEnabled());
    EXPECT_TRUE(w->command(Command::BranchFile)->isVisible());
    EXPECT_FALSE(w->command(Command::OutputFile)->isVisible());
    EXPECT_FALSE(w->command(Command::MergeBranchFile)->isVisible());
}

TEST_F(Workspace, TypedTextIsStoredByTheCellRules)
{
    choose(kBranch);
    showSection(1);
    SectionModel *m = w->model(1);
    const QModelIndex c = cell(1, 1, 3);
    ASSERT_TRUE(c.isValid());
    struct Case {
        const char *text;
        double expected;
        const char *message;
    };
    const Case cases[] = {
        {"12,34", 12, nullptr},
        {"12345678901", 12, "Значение превышает предельно допустимое."},
        {"", 0, nullptr},
        {"7", 7, nullptr},
        {"дом", 7, "Неверный формат или значение вне допустимого диапазона"},
    };
    for (const auto &k : cases) {
        dialogs.messages.clear();
        m->setData(c, QString::fromUtf8(k.text), Qt::EditRole);
        w->postPendingEdit();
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
    SectionGrid *g = w->grid(1);
    const QModelIndex c = cell(1, 2, 3);
    g->setFocus();
    g->setCurrentIndex(c);
    QTest::keyClick(g, Qt::Key_Minus);
    EXPECT_EQ(g->cellEditor(), nullptr) << "a refused key opens no editor";
    QTest::keyClick(g, Qt::Key_5);
    ASSERT_NE(g->cellEditor(), nullptr);
    QTest::keyClick(g->cellEditor(), Qt::Key_Return);
    w->postPendingEdit();
    EXPECT_DOUBLE_EQ(stored(kBranch, 1, 2, 3), 5);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Workspace, ProtectedCellsRefuseEveryWayOfEditing)
{
    // Entered by hand (P1 0): the plain table applies, the loaded-cell table is ignored.
    dm->conn().execScript("INSERT INTO T_Cell_ReadOnly VALUES (670, 1, 1, 3);"
                          "INSERT INTO T_Cell_ReadOnly_KOR VALUES (670, 1, 2, 3, 2);"
                          "UPDATE T_INSTITUTION SET P1 = 0 WHERE ID = 101501;");
    w->reconnect();
    choose(kBranch);
    EXPECT_TRUE(w->model(1)->flags(cell(1, 2, 3)) & Qt::ItemIsEditable);
    showSection(1);
    SectionModel *m = w->model(1);
    SectionGrid *g = w->grid(1);
    const QModelIndex c = cell(1, 1, 3);
    const double before = stored(kBranch, 1, 1, 3);
    EXPECT_EQ(c.data().toString(), "X");
    EXPECT_FALSE(m->flags(c) & Qt::ItemIsEditable);
    g->setFocus();
    g->setCurrentIndex(c);
    QTest::keyClick(g, Qt::Key_7);
    QTest::keyClick(g, Qt::Key_Delete);
    QTest::keyClick(g, Qt::Key_F2);
    const QRect r = g->visualRect(c);
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    if (QWidget *editor = g->cellEditor()) QTest::keyClicks(editor, "9");
    EXPECT_FALSE(m->setData(c, "9", Qt::EditRole));
    w->postPendingEdit();
    EXPECT_DOUBLE_EQ(stored(kBranch, 1, 1, 3), before);
}

TEST_F(Workspace, LoadedCellsOfProtectedOrganisationsShowTheirValue)
{
    dm->conn().execScript("INSERT INTO T_Cell_ReadOnly_KOR VALUES (670, 1, 1, 3, 2);"
                          "INSERT INTO T_Cell_ReadOnly_KOR VALUES (670, 1, 2, 3, 1);"
                          "UPDATE T_INSTITUTION SET P1 = 1 WHERE ID = 101501;"
                          "UPDATE T_DATA SET GR3 = 6 WHERE ID = 101501 AND ID_SECTION = 1 AND ID_ROW = 1;");
    w->reconnect();
    choose(kBranch);
    showSection(1);
    const QModelIndex loaded = cell(1, 1, 3), notApplicable = cell(1, 2, 3);
    EXPECT_EQ(loaded.data().toString(), "6");
    EXPECT_EQ(loaded.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 220, 192));
    EXPECT_EQ(notApplicable.data().toString(), "X");
    EXPECT_FALSE(w->model(1)->flags(loaded) & Qt::ItemIsEditable);
}

TEST_F(Workspace, PendingEditsArePostedByCommandsAndOnClose)
{
    choose(kBranch);
    showSection(1);
    SectionModel *m = w->model(1);
    m->setData(cell(1, 1, 3), "3", Qt::EditRole);
    EXPECT_TRUE(w->dataMain().isModified());
    w->command(Command::Update)->trigger();  // "Обновление" posts nothing
    EXPECT_TRUE(w->dataMain().isModified());
    dialogs.messages.clear();
    w->command(Command::PrintedReport)->trigger();
    EXPECT_FALSE(w->dataMain().isModified());
    EXPECT_DOUBLE_EQ(stored(kBranch, 1, 1, 3), 3);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(w->findChildren<ReportPreviewWindow *>().size(), 1);  // the report opens

    m->setData(cell(1, 2, 3), "4", Qt::EditRole);
    w->close();
    auto conn = test::openDatabase(dir);
    EXPECT_EQ(conn->scalar("SELECT GR3 FROM T_DATA WHERE ID = 101501 AND ID_SECTION = 1 AND ID_ROW = 2").toInt(), 4);
}
