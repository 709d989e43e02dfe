/*
 * Checks the program's small windows through GoogleTest and Qt Test: the organisation chooser's
 * tree popup, the batched section tabs, the folder chooser and its writers, the about box and the
 * list of changes. Each test builds a widget, fills it with data, simulates clicks, keys or hover
 * events, then checks what it shows, what it emits, or what it asked of recording dialog and shell
 * objects that capture messages and opened URLs. SectionTabs is compared layout for layout and
 * pixel for pixel with a plain QTabWidget built the same way. Windows that delete themselves are
 * tracked with QPointer, and deferred deletes are flushed so a test can see that they are gone.
 */
#include "model/Workspace.h"
#include "support/WindowTestSupport.h"
#include "gui/dialogs/InstitutionChooser.h"
#include "gui/mainwindow/SectionTabs.h"
#include "workspace/Session.h"
#include "gui/dialogs/ChangeListWindow.h"
#include "gui/dialogs/AboutBox.h"
#include "model/Form.h"
#include "gui/dialogs/FolderChooser.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <ostream>

namespace kv {

// An output kind is named in a test's messages.
static std::ostream &operator<<(std::ostream &out, OutputKind kind)
{
    // Each enumerator streams its own name, so a failed expectation names the kind. A value
    // outside the listed cases leaves the switch and streams nothing.
    switch (kind) {
    case OutputKind::BranchFile: return out << "BranchFile";
    case OutputKind::MinistryFile: return out << "MinistryFile";
    case OutputKind::MinistryFileAndUpload: return out << "MinistryFileAndUpload";
    case OutputKind::Backup: return out << "Backup";
    }
    return out;
}

}  // namespace kv

using namespace kv;

namespace {

// The tests give a head its own id as parent, as in inst(1, 1, ...), and a branch the id of the
// organisation above it. The image index is 0 for a head and 1 for a branch, matching
// InstitutionChooser::image(0) and image(1) below.
Institution inst(long long id, long long parent, const char *name, int image)
{
    Institution i;
    i.id = id;
    i.parentId = parent;
    i.name = QString::fromUtf8(name);
    i.imageIndex = image;
    return i;
}

// Delivers the posted DeferredDelete events now. Without this, a window whose deletion was
// deferred stays alive, and its QPointer stays non-null until an event loop runs.
void flushDeletes() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

}  // namespace

// ------------------------------------------------------------------ organisation chooser

TEST(InstitutionChooserTest, ListsAHeadWithItsBranchesAsATree)
{
    // The sample data must open straight into the main window; the start callback ignores any
    // other window it is offered. The session then supplies the institution list that the chooser
    // is filled from.
    test::ProgramDir dir;
    dir.addSamples();
    auto dm = dir.dataModule();
    ASSERT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
    Session session(*dm);
    session.activate();

    InstitutionChooser chooser;
    // The second argument is the index of the current organisation in the list. Passing 2 further
    // down moves the closed box to that entry.
    chooser.setInstitutions(session.institutions(), 0);
    QAbstractItemModel *tree = chooser.tree()->model();
    ASSERT_EQ(tree->rowCount(), 1) << "one root: the head organisation";
    const QModelIndex head = tree->index(0, 0);
    EXPECT_EQ(head.data().toString(), session.institutions()[0].name);
    ASSERT_EQ(tree->rowCount(head), 2);
    // Both children of the head are the sample's branches, whose names share this word.
    for (int r = 0; r < 2; ++r) EXPECT_TRUE(tree->index(r, 0, head).data().toString().contains("филиал"));
    // Head and branch carry different images.
    const auto image = [](const QModelIndex &i) { return qvariant_cast<QIcon>(i.data(Qt::DecorationRole)).cacheKey(); };
    // QIcon has no equality operator, so icons are compared by cache key: copies of one icon share
    // a key, and different icons do not.
    EXPECT_EQ(image(head), InstitutionChooser::image(0).cacheKey());
    EXPECT_EQ(image(tree->index(0, 0, head)), InstitutionChooser::image(1).cacheKey());
    EXPECT_NE(InstitutionChooser::image(0).cacheKey(), InstitutionChooser::image(1).cacheKey());
    EXPECT_TRUE(chooser.treeLinesShown());

    // The closed box shows the path from the head down, joined by ".".
    EXPECT_EQ(chooser.currentText(), session.institutions()[0].name);
    chooser.setInstitutions(session.institutions(), 2);
    // The sample head is list entry 0 and entry 2 is one of its branches, so the text is the
    // head's name, a dot, then the branch's name.
    EXPECT_EQ(chooser.currentText(), session.institutions()[0].name + "." + session.institutions()[2].name);
    EXPECT_EQ(chooser.currentInstitution()->id, session.institutions()[2].id);
}

// With a single organisation there is nothing to connect, so neither tree lines nor root
// decoration are drawn.
TEST(InstitutionChooserTest, LinesOnlyWithMoreThanOneRowAndEveryNodeExpanded)
{
    InstitutionChooser chooser;
    chooser.setInstitutions({inst(7, 7, "Alone", 0)}, 0);
    EXPECT_FALSE(chooser.treeLinesShown());
    EXPECT_FALSE(chooser.tree()->rootIsDecorated());

    // A two-level tree under a head; the list's own order, the branch of a branch nested.
    chooser.setInstitutions({inst(1, 1, "Head", 0), inst(2, 1, "B", 1), inst(3, 2, "C", 1), inst(4, 1, "A", 1)}, 0);
    EXPECT_TRUE(chooser.treeLinesShown());
    chooser.show();
    // Expansion is only checked once the popup is open. treeIndex takes a list position, so
    // treeIndex(1) is B, the one node with a child.
    chooser.showPopup();
    ASSERT_TRUE(chooser.isTreeShown());
    const QModelIndex head = chooser.treeIndex(0);
    EXPECT_TRUE(chooser.tree()->isExpanded(head));
    EXPECT_TRUE(chooser.tree()->isExpanded(chooser.treeIndex(1)));
    EXPECT_EQ(chooser.tree()->model()->index(0, 0, head).data().toString(), "B");
    EXPECT_EQ(chooser.tree()->model()->index(1, 0, head).data().toString(), "A");
    // The path walks up the parents: C (parent 2) → B (parent 1) → Head, which is its own parent,
    // and this gives "Head.B.C".
    EXPECT_EQ(chooser.pathText(2), "Head.B.C");
    chooser.hidePopup();
}

// closedUp carries the list index of the organisation current when the tree closes, whether or not
// it changed.
TEST(InstitutionChooserTest, ClosingTheTreeReportsTheChoice)
{
    InstitutionChooser chooser;
    chooser.setInstitutions({inst(1, 1, "Head", 0), inst(2, 1, "First", 1), inst(3, 1, "Second", 1)}, 0);
    // The box is widened to 300 pixels so the popup tree is wide enough to click in.
    chooser.resize(300, chooser.sizeHint().height());
    chooser.show();
    QSignalSpy closed(&chooser, &InstitutionChooser::closedUp);

    // A click on a branch chooses it and closes the tree.
    chooser.showPopup();
    // treeIndex(2) is "Second". A click at the centre of its row picks it, closes the popup and
    // emits closedUp(2) once.
    const QRect r = chooser.tree()->visualRect(chooser.treeIndex(2));
    QTest::mouseClick(chooser.tree()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_FALSE(chooser.isTreeShown());
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.takeFirst().at(0).toInt(), 2);
    EXPECT_EQ(chooser.currentIndex(), 2);
    EXPECT_EQ(chooser.currentText(), "Head.Second");

    // Closing without a choice is reported too, with the organisation unchanged.
    chooser.showPopup();
    // Up only moves the highlight. Escape discards it, so the report still carries 2 and the
    // current organisation stays "Second".
    QTest::keyClick(chooser.tree(), Qt::Key_Up);
    QTest::keyClick(chooser.tree(), Qt::Key_Escape);
    EXPECT_FALSE(chooser.isTreeShown());
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.takeFirst().at(0).toInt(), 2);

    // Enter takes the highlighted row.
    chooser.showPopup();
    // The tree reopens on "Second" (2). Up highlights "First" (1), and Return commits it, so
    // closedUp reports 1.
    QTest::keyClick(chooser.tree(), Qt::Key_Up);
    QTest::keyClick(chooser.tree(), Qt::Key_Return);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.takeFirst().at(0).toInt(), 1);
}

// ------------------------------------------------------------------ section tabs

// Tabs put in as a batch, before the control is shown or while it is on screen, are laid out
// as a tab widget lays out the same tabs put in one by one: the same places, sizes and scroll
// buttons, and the same bar (its name, class, base and shape).
TEST(SectionTabsTest, ABatchOfTabsIsLaidOutAsTabsPutInOneByOne)
{
    // Turns a tab widget into comparable text: the classes and name of the bar, its base and
    // shape, the size hints, and each tab's text, x, width and height. Actual sizes, the current
    // index and the visibility of the bar's child buttons are added only while the widget is
    // visible, because they are only settled then.
    const auto layout = [](QTabWidget &tabs) {
        QStringList s;
        QTabBar *bar = tabs.tabBar();
        s << QStringLiteral("%1 %2 %3 base %4 shape %5")
                 .arg(tabs.metaObject()->className(), bar->metaObject()->className(), bar->objectName())
                 .arg(bar->drawBase())
                 .arg(int(bar->shape()));
        const auto size = [](QSize z) { return QStringLiteral("%1x%2").arg(z.width()).arg(z.height()); };
        s << "hint " + size(bar->sizeHint()) + " least " + size(bar->minimumSizeHint()) + " widget " + size(tabs.sizeHint());
        for (int i = 0; i < tabs.count(); ++i) {
            const QRect r = bar->tabRect(i);
            s << QStringLiteral("tab %1 [%2] at %3 %4x%5").arg(i).arg(tabs.tabText(i)).arg(r.x()).arg(r.width()).arg(r.height());
        }
        if (tabs.isVisible()) {
            s << "bar " + size(bar->size()) + " current " + QString::number(tabs.currentIndex());
            for (QWidget *button : bar->findChildren<QWidget *>()) s << button->objectName() + (button->isVisible() ? " shown" : " hidden");
        }
        return s;
    };
    // A few tabs go in alone, then many as a batch, some of them captioned afterwards.
    const auto fill = [](QTabWidget &tabs) {
        // Three captioned tabs are appended one at a time before any batch.
        for (int i = 0; i < 3; ++i) tabs.addTab(new QWidget, QStringLiteral("Раздел 2.2.%1").arg(i + 1));
    };
    // Of the 30 tabs, each fourth one (i = 0, 4, 8, ...) is inserted at the front and the rest are
    // appended. Odd i get a caption and even i get none, which leaves 15 tabs to caption later.
    const auto fillMore = [](QTabWidget &tabs) {
        for (int i = 0; i < 30; ++i)
            tabs.insertTab(i % 4 == 0 ? 0 : tabs.count(), new QWidget, i % 2 ? QStringLiteral("Раздел %1").arg(i) : QString());
    };
    // Each empty caption is filled with the tab's current position, so the same call yields the
    // same texts in both widgets.
    const auto caption = [](QTabWidget &tabs) {
        for (int i = 0; i < tabs.count(); ++i)
            if (tabs.tabText(i).isEmpty()) tabs.setTabText(i, QStringLiteral("Сведения %1").arg(i));
    };
    struct Case {
        const char *what;
        bool shownFirst;    // the batch goes in while the control is on screen
        bool captionAfter;  // the tabs left without a caption get one after the batch
    };
    const Case cases[] = {
        {"before showing", false, false},
        {"before showing, captioned after", false, true},
        {"while shown", true, false},
        {"while shown, captioned after", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool shownFirst = c.shownFirst;
        QTabWidget plain;
        SectionTabs batched;
        // Indexed by the bool "is this the batched widget": seen[true] holds the SectionTabs
        // snapshots and seen[false] the plain ones.
        QStringList seen[2];
        for (QTabWidget *tabs : {&plain, static_cast<QTabWidget *>(&batched)}) {
            tabs->resize(500, 200);
            if (shownFirst) {
                tabs->show();
                // In the shown cases, the window must be exposed before the tabs go in, so that
                // the batch runs against a visible control.
                ASSERT_TRUE(QTest::qWaitForWindowExposed(tabs));
            }
            fill(*tabs);
            if (tabs == &batched) {
                // Batch is a scoped object: fillMore runs while it lives, and it ends at the
                // closing brace, before any captions are set.
                const SectionTabs::Batch batch(batched);
                fillMore(*tabs);
            } else {
                fillMore(*tabs);
            }
            if (c.captionAfter) caption(*tabs);
            QStringList &s = seen[tabs == &batched];
            // A control filled before showing is also compared while still hidden, so the hidden
            // layout has to match as well.
            if (!shownFirst) s << layout(*tabs);
            tabs->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(tabs));
            // Pending layout and show events are processed before the on-screen snapshot, so both
            // widgets are compared at rest.
            QApplication::processEvents();
            s << layout(*tabs);
        }
        EXPECT_EQ(seen[true], seen[false]);
        // A visible snapshot holds two header lines plus one line per tab (33 tabs), so more than
        // 33 lines shows that the tab lines were recorded.
        EXPECT_GT(seen[false].size(), 33);
    }
}

// The section tabs draw their frame as a tab widget does, whatever part of them is drawn again
// (the whole, a page change's page and bar, strips across the frame's edges and corners) and
// whatever state they are in: the frame's colours, its place and the style that draws it come
// from the control at the moment it is drawn.
TEST(SectionTabsTest, TheFrameIsDrawnAsATabWidgetDrawsItThroughAnyRegion)
{
    // The states are captureless lambdas stored as function pointers. whenShown chooses whether
    // set runs before the first show or after exposure.
    const struct State {
        const char *what;
        void (*set)(QWidget &window, QTabWidget &tabs);
        bool whenShown;  // the state is set after the control is first shown, not before
    } states[] = {
        {"as made", [](QWidget &, QTabWidget &) {}, false},
        {"disabled: the current page, its tab and the control",
         [](QWidget &, QTabWidget &tabs) {
             tabs.setCurrentIndex(3);
             tabs.widget(3)->setEnabled(false);
             tabs.setTabEnabled(3, false);
             tabs.setEnabled(false);
         },
         true},
        {"right to left", [](QWidget &window, QTabWidget &) { window.setLayoutDirection(Qt::RightToLeft); }, false},
        {"own palette",
         [](QWidget &, QTabWidget &tabs) {
             QPalette p = tabs.palette();
             for (QPalette::ColorRole role : {QPalette::Window, QPalette::Light, QPalette::Midlight, QPalette::Dark, QPalette::Mid,
                                              QPalette::Shadow, QPalette::Button})
                 p.setColor(role, QColor::fromHsv(role * 23 % 360, 200, 200));
             tabs.setPalette(p);
         },
         true},
        {"style sheet of the window",
         [](QWidget &window, QTabWidget &) {
             window.setStyleSheet(QStringLiteral("QTabWidget::pane { border: 3px solid rgba(200, 0, 0, 120); border-radius: 9px; "
                                                 "background: rgba(0, 0, 255, 60); }"));
         },
         false},
        {"tabs below, resized",
         [](QWidget &window, QTabWidget &tabs) {
             tabs.setTabPosition(QTabWidget::South);
             window.resize(380, 260);
         },
         true},
    };
    for (const State &state : states) {
        SCOPED_TRACE(state.what);
        // Each tab widget is a child of its own window and is deleted with that window at the end
        // of the iteration.
        QWidget windows[2];
        QTabWidget *const plain = new QTabWidget(&windows[0]);
        SectionTabs *const ours = new SectionTabs(&windows[1]);
        for (QTabWidget *tabs : {plain, static_cast<QTabWidget *>(ours)}) {
            QWidget &window = *tabs->parentWidget();
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(tabs);
            const auto fill = [tabs] {
                for (int i = 0; i < 4; ++i) tabs->addTab(new QWidget, QStringLiteral("Раздел %1").arg(i + 1));
            };
            if (tabs == ours) {
                const SectionTabs::Batch batch(*ours);  // as the main window puts them in, before it is shown
                fill();
            } else {
                fill();
            }
            window.resize(420, 300);
            // States that must exist before the first paint are applied here; the others are
            // applied after exposure, so the change reaches a control already on screen.
            if (!state.whenShown) state.set(window, *tabs);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            if (state.whenShown) state.set(window, *tabs);
        }
        QApplication::processEvents();
        // Size, page placement and bar geometry are asserted equal first, so that any later pixel
        // difference comes from drawing rather than layout.
        const QRect whole = ours->rect();
        ASSERT_EQ(whole, plain->rect());
        const auto pageOf = [](const QTabWidget *tabs) {
            // The page is positioned within the stack that holds it, so adding the stack's
            // position gives its place in the tab widget.
            return tabs->currentWidget()->geometry().translated(tabs->currentWidget()->parentWidget()->pos());
        };
        const QRect page = pageOf(ours);
        ASSERT_EQ(page, pageOf(plain));
        const QRect bar = ours->tabBar()->geometry();
        ASSERT_EQ(bar, plain->tabBar()->geometry());
        // Thin strips across the frame: the left 4 pixels, part of the right 4 pixels from y 40
        // for 200 pixels, a 3-pixel strip along the bottom from x 30, and 5-pixel bands from two
        // pixels above to two below the bar's top and bottom edges.
        const QRegion edges = QRegion(0, 0, 4, whole.height()) + QRegion(whole.width() - 4, 40, 4, 200) +
                              QRegion(30, whole.height() - 3, 300, 3) + QRegion(0, bar.bottom() - 2, whole.width(), 5) +
                              QRegion(0, bar.top() - 2, whole.width(), 5);
        const struct {
            const char *what;
            QRegion region;
        } cases[] = {
            {"whole", QRegion(whole)},
            {"page and bar", QRegion(page) + QRegion(bar)},
            {"edges", edges},
            {"edges and page", edges + QRegion(page.adjusted(20, 20, -20, -20))},
        };
        // Both images start in magenta, and render only paints inside the region, so anything left
        // unpainted shows as magenta in both.
        const QColor nothing(Qt::magenta);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            QImage drawn[2];
            for (QTabWidget *tabs : {plain, static_cast<QTabWidget *>(ours)}) {
                QImage &image = drawn[tabs == ours];
                image = QImage(whole.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(nothing);
                tabs->render(&image, QPoint(), c.region);
            }
            // QImage equality compares every pixel, so any difference inside the region fails the
            // case.
            EXPECT_TRUE(drawn[true] == drawn[false]);
            // The frame is there to compare: its left edge, halfway down, is drawn.
            if (c.region.contains(QPoint(0, whole.height() / 2))) {
                EXPECT_NE(drawn[true].pixelColor(0, whole.height() / 2), nothing);
            }
        }
    }
}

// ------------------------------------------------------------------ folder chooser

namespace {

// Shares one program folder, the recording dialogs and shell, and the folders passed to writers
// across the folder chooser tests.
struct FolderChooserTest : testing::Test {
    test::RecordingDialogs dialogs;
    test::RecordingShell shell;
    test::ProgramDir dir{false};
    // A QPointer, because the chooser can delete itself when it closes. The pointer then turns
    // null instead of dangling.
    QPointer<FolderChooser> w;
    QStringList written;  // the folders the writers were called with

    void TearDown() override
    {
        // Deleting a null pointer does nothing, so this also holds when the window is already
        // gone. The flush then runs any deletes it scheduled.
        delete w.data();
        flushDeletes();
    }
    // A writer of the kind that records the folder it is called with.
    FolderWriter testWriter(OutputKind kind, bool backupDone = true)
    {
        // name(base) makes a file writer that records the folder it was given and returns base as
        // the file's name. For example, "kvarnetdbf" shows up in the success text as
        // "kvarnetdbf.zip".
        const auto name = [this](const QString &base) {
            return [this, base](const QString &folder) {
                written << folder;
                return base;
            };
        };
        switch (kind) {
        case OutputKind::BranchFile: return branchFileWriter(name("kvarnetdbf"));
        case OutputKind::MinistryFile: return ministryFileWriter(name("6666670_2022"));
        case OutputKind::Backup:
            // The backup writer records its folder and reports success or failure through
            // backupDone.
            return backupWriter([this, backupDone](const QString &folder) {
                written << folder;
                return backupDone;
            });
        // The upload kind has no writer here. It gets a FolderWriter with an empty function.
        case OutputKind::MinistryFileAndUpload: break;
        }
        return {kind, {}};
    }
    // A writer of the kind that is not part of this version.
    static FolderWriter unavailable(OutputKind kind)
    {
        switch (kind) {
        // Each factory is called with no function, which the later test expects to end in an error
        // message instead of a write.
        case OutputKind::BranchFile: return branchFileWriter();
        case OutputKind::MinistryFile: return ministryFileWriter();
        case OutputKind::Backup: return backupWriter();
        case OutputKind::MinistryFileAndUpload: break;
        }
        return {kind, {}};
    }
    void open(FolderWriter writer)
    {
        // The chooser gets the program folder, takes ownership of the writer by move, and reports
        // through the recording dialogs and shell. Any earlier window must already be deleted,
        // because w is simply reassigned.
        w = new FolderChooser(dir.path(), std::move(writer), dialogs, shell);
        w->show();
    }
    void open(OutputKind kind) { open(unavailable(kind)); }
    // Folder paths are compared in native separators, the form in which the chooser reports them.
    QString folder(const char *name) const { return QDir::toNativeSeparators(QDir(dir.path()).absoluteFilePath(name)); }
};

}  // namespace

TEST_F(FolderChooserTest, CreatesAndSelectsTheDefaultFolderOfTheKind)
{
    const std::pair<OutputKind, const char *> kinds[] = {
        {OutputKind::BranchFile, "SubmitData"}, {OutputKind::MinistryFile, "Outputdata"}, {OutputKind::Backup, "Copy"}};
    for (const auto &[kind, name] : kinds) {
        // The default folder must not exist beforehand, so its presence afterwards proves the
        // chooser created it.
        ASSERT_FALSE(QDir(folder(name)).exists()) << name;
        open(kind);
        EXPECT_TRUE(QDir(folder(name)).exists()) << name;
        EXPECT_EQ(w->selectedPath(), folder(name)) << name;
        EXPECT_EQ(w->windowTitle(), folder(name)) << name;
        // The close button is expected to schedule the window's deletion. After the flush, the
        // QPointer must be null.
        w->closeButton()->click();
        flushDeletes();
        EXPECT_TRUE(w.isNull());
    }
    // The upload's copy is written elsewhere: nothing is selected or created.
    open(OutputKind::MinistryFileAndUpload);
    EXPECT_TRUE(w->selectedPath().isEmpty());
    // Exactly the three default folders from the loop are present: the upload kind neither created
    // a folder nor showed a message.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(FolderChooserTest, WritesIntoTheChosenFolderReportsAndOpensIt)
{
    const QString rn = "\r\n";
    struct Case {
        OutputKind kind;
        QString text;  // after the folder is known
    };
    // A second folder is made so that writing into it proves the chosen folder is used instead of
    // the default one.
    QDir(dir.path()).mkdir("elsewhere");
    const QString other = folder("elsewhere");
    const Case cases[] = {
        {OutputKind::BranchFile, "Данные для головной образовательной организации сформированы.\r\nПроверьте наличие файла kvarnetdbf.zip в папке" + rn + other},
        {OutputKind::MinistryFile, "Данные для Минвелтор России сформированы.\r\nПроверьте наличие файла 6666670_2022.zip в папке" + rn + other + rn +
                "Важно! Отсутствие ошибок в протоколе контроля," + rn + "в т.ч. \"нежесткого\" контроля не гарантирует" + rn +
                "полную корректность и достоверность данных" + rn + "сформированного отчета!"},
        {OutputKind::Backup, "Копия БД Кварнет сформирована.\r\nПроверьте наличие файла kvarnetdb.zip в папке\r\n" + other},
    };
    for (const Case &c : cases) {
        dialogs.messages.clear();
        shell.opened.clear();
        written.clear();
        open(testWriter(c.kind));
        // After OK, the writer has been called exactly once with the chosen folder. One
        // information message names that folder, the shell opens the folder's URL, and the window
        // is hidden or already deleted.
        w->selectFolder(other);
        w->okButton()->click();
        EXPECT_EQ(written, QStringList{other}) << c.kind;
        ASSERT_EQ(dialogs.messages.size(), 1u) << c.kind;
        EXPECT_EQ(dialogs.messages[0].caption, "Сообщение");
        EXPECT_EQ(dialogs.messages[0].text, c.text);
        EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Information);
        ASSERT_EQ(shell.opened.size(), 1u) << c.kind;
        EXPECT_EQ(shell.opened[0], QUrl::fromLocalFile(other));
        // w may already be null here; testing it before isVisible avoids dereferencing a deleted
        // window.
        EXPECT_FALSE(w && w->isVisible()) << c.kind;
        flushDeletes();
    }
}

TEST_F(FolderChooserTest, ABackupNotWrittenShowsNoSuccess)
{
    // A backup writer that reports failure is still called once, but it gets no success message
    // and no opened folder, and the window still closes.
    open(testWriter(OutputKind::Backup, false));
    w->okButton()->click();
    EXPECT_EQ(written.size(), 1);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_FALSE(w && w->isVisible());
}

TEST_F(FolderChooserTest, WritersOfALaterVersionRaiseAnErrorAndNoSuccess)
{
    for (OutputKind kind : {OutputKind::BranchFile, OutputKind::MinistryFile, OutputKind::Backup}) {
        dialogs.messages.clear();
        // open(kind) uses the writers without a function. OK must then give one error message,
        // open nothing and close the window.
        open(kind);
        w->okButton()->click();
        ASSERT_EQ(dialogs.messages.size(), 1u) << kind;
        EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
        EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
        EXPECT_TRUE(dialogs.messages[0].text.contains("недоступно в этой версии программы")) << kind;
        EXPECT_TRUE(shell.opened.empty());
        EXPECT_FALSE(w && w->isVisible()) << "the window closes after OK in every case; " << kind;
        // The closed window may still exist, so it is deleted before the next open reassigns w.
        delete w.data();
        flushDeletes();
    }
}

TEST_F(FolderChooserTest, CancelWritesNothing)
{
    // Closing through the close button must not call the writer. The window deletes itself without
    // any message or opened folder.
    open(testWriter(OutputKind::MinistryFile));
    w->closeButton()->click();
    EXPECT_TRUE(written.isEmpty());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(shell.opened.empty());
    flushDeletes();
    EXPECT_TRUE(w.isNull());
}

// ------------------------------------------------------------------ about box, list of changes

TEST(AboutBoxTest, ShowsTheProgramVersion)
{
    test::RecordingShell shell;
    // Default settings and the built-in form's title. The version label is expected to read the
    // program version exactly.
    QPointer<AboutBox> w = new AboutBox(Settings(), shell, form::builtIn().aboutTitle());
    w->show();
    EXPECT_EQ(w->windowTitle(), "О программе");
    EXPECT_EQ(w->findChild<QLabel *>("lblTitle")->text(), "Программное обеспечение Кварнет (за 2022/23 уч.г.)");
    EXPECT_EQ(w->versionLabel()->text(), "9.4.18.0");
    // Closing is expected to destroy the box, which the QPointer shows after the flush.
    w->close();
    flushDeletes();
    EXPECT_TRUE(w.isNull());
}

TEST(AboutBoxTest, LinksOpenTheSiteAndAMessageAndTurnBoldUnderTheMouse)
{
    test::RecordingShell shell;
    test::ProgramDir dir(false);
    // The About section of the ini file supplies both contacts. Settings::load reads it from the
    // program folder.
    dir.writeFile("kvarnet.ini", "[About]\nWebsite=https://example.invalid/kvarnet\nEmail=help@example.invalid\n");
    AboutBox w(Settings::load(dir.path()), shell, form::builtIn().aboutTitle());
    w.show();
    EXPECT_EQ(w.urlLabel()->text(), "https://example.invalid/kvarnet");
    EXPECT_EQ(w.emailLabel()->text(), "help@example.invalid");

    // A click on the website opens that URL as it is, while a click on the email opens it as a
    // mailto URL, in that order.
    QTest::mouseClick(w.urlLabel(), Qt::LeftButton);
    QTest::mouseClick(w.emailLabel(), Qt::LeftButton);
    ASSERT_EQ(shell.opened.size(), 2u);
    EXPECT_EQ(shell.opened[0], QUrl("https://example.invalid/kvarnet"));
    EXPECT_EQ(shell.opened[1].toString(), "mailto:help@example.invalid");

    const QPointF p(1, 1);
    // The local, window and screen positions are all (1, 1). Only the label that receives the
    // event turns bold, and a Leave event clears the bold again.
    QEnterEvent enter(p, p, p);
    QApplication::sendEvent(w.emailLabel(), &enter);
    EXPECT_TRUE(w.emailLabel()->font().bold());
    EXPECT_FALSE(w.urlLabel()->font().bold());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w.emailLabel(), &leave);
    EXPECT_FALSE(w.emailLabel()->font().bold());
}

TEST(AboutBoxTest, PlaceholderContactsByDefault)
{
    // Each default contact lies under .invalid, a top-level name that never resolves.
    const Settings s;
    for (const QString &address : {s.aboutEmail(), s.supportEmail(), s.aboutWebsite()})
        EXPECT_TRUE(address.contains(".invalid")) << address.toStdString();
}

namespace {

// Where a widget lies in a window.
QRect within(const QWidget *w, const QWidget *window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

}  // namespace

TEST(AboutBoxTest, ContactsOfSixtyCharactersAreShownWholeAlsoInBoldWithinTheBox)
{
    const struct {
        const char *what;
        const char *website;
        const char *email;
    } cases[] = {
        {"built-in", "www.kvarnet.invalid", "support@kvarnet.invalid"},
        {"long", "https://spo.kvarnet-centr.example.org/otchetnost/forma-kvarn",
         "spo-support-otchetnost-kvarnet@kvarnet-centr.example.org.rus"},
        {"Cyrillic", "https://кварнет-центр.example.рф/отчётность/форма-кварнет/00",
         "поддержка-отчётности-кварнет@центр-кварнет.example.рф.ru.su"},
        {"nowhere to break", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
         "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM@MMMMMMMMMMMMMMMMMMMMMMMMMMMMM"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString website = QString::fromUtf8(c.website), email = QString::fromUtf8(c.email);
        // The case data must keep within the 60 characters that the box is sized for.
        ASSERT_LE(website.size(), 60);
        ASSERT_LE(email.size(), 60);
        test::ProgramDir dir(false);
        dir.writeFile("kvarnet.ini", QStringLiteral("[About]\nWebsite=%1\nEmail=%2\n").arg(website, email).toUtf8());
        test::RecordingShell shell;
        AboutBox box(Settings::load(dir.path()), shell, form::builtIn().aboutTitle());
        box.show();
        // The box has a fixed size, whatever the length of the contacts.
        ASSERT_EQ(box.size(), QSize(423, 148));
        const QWidget *upper = box.findChild<QWidget *>("Panel1");
        ASSERT_TRUE(upper);
        const QRect panel = within(upper, &box);
        ContactLabel *contacts[] = {box.urlLabel(), box.emailLabel()};
        const QString addresses[] = {website, email};

        // Nothing of the upper panel overlaps, and every text keeps to its place.
        const QList<QLabel *> labels = upper->findChildren<QLabel *>();
        for (const QLabel *a : labels) {
            // The picture is left out of the containment and overlap checks.
            if (a->objectName() == "Image1") continue;
            EXPECT_TRUE(panel.contains(within(a, &box))) << a->text().toStdString();
            if (!qobject_cast<const ContactLabel *>(a)) {
                // Ordinary labels must have room for their wrapped text at their current width.
                // Contact labels fit by shrinking the font instead, which is checked through fit()
                // below.
                EXPECT_LE(a->heightForWidth(a->width()), a->height()) << a->text().toStdString();
            }
            for (const QLabel *b : labels) {
                if (a == b) continue;
                // Each pair is checked in both orders, so any overlap within the panel is reported
                // under both labels.
                EXPECT_FALSE(within(a, &box).intersects(within(b, &box))) << a->text().toStdString() << " / " << b->text().toStdString();
            }
        }

        // The regular fit is taken before any hover, as the baseline for the bold pass.
        ContactLabel::Fit regular[2];
        for (int i = 0; i < 2; ++i) regular[i] = contacts[i]->fit();
        EXPECT_EQ(regular[0].font.pixelSize(), regular[1].font.pixelSize()) << "both contacts in one size";
        for (bool bold : {false, true}) {
            if (bold) {
                // Hovering both contacts turns them bold. fit() must then still hold every address
                // whole, on the same lines as before.
                box.websiteHovered();
                box.emailHovered();
            }
            for (int i = 0; i < 2; ++i) {
                const ContactLabel::Fit fit = contacts[i]->fit();
                EXPECT_EQ(fit.font.bold(), bold);
                EXPECT_EQ(fit.lines.join(QString()), addresses[i]) << "the address whole";
                EXPECT_EQ(fit.lines, regular[i].lines) << "the text stays in place when it turns bold";
                const QFontMetrics fm(fit.font);
                const QRect r = contacts[i]->contentsRect();
                // Each line has to fit the contents width in the current font, and all the lines
                // together, at one line spacing each, have to fit its height.
                for (const QString &line : fit.lines) EXPECT_LE(fm.horizontalAdvance(line), r.width()) << line.toStdString();
                EXPECT_LE(int(fit.lines.size()) * fm.lineSpacing(), r.height());
                // Drawn smaller where it must, but still readable (an address of sixty of
                // the widest letter is the one exception).
                if (QString(c.what) != "nowhere to break") {
                    EXPECT_GE(fit.font.pixelSize(), 7);
                }
            }
        }
        // Short contacts have no need to shrink, so they keep the pixel size of the box's own
        // font.
        if (QString(c.what) == "built-in") {
            for (ContactLabel *l : contacts)
                EXPECT_EQ(l->fit().font.pixelSize(), QFontInfo(box.font()).pixelSize()) << "short contacts at full size";
        }
    }
}

TEST(AboutBoxTest, AddressesBreakAfterTheirSeparatorsElseAnywhere)
{
    // A line fits while it has at most 12 characters, which makes the breaks easy to trace.
    const auto twelve = [](const QString &line) { return line.size() <= 12; };
    const struct {
        const char *address;
        QStringList lines;
    } cases[] = {
        {"https://spo.kvarnet.example/otchet/forma", {"https://spo.", "kvarnet.", "example/", "otchet/forma"}},
        {"spo-support@kvarnet.example.org", {"spo-support@", "kvarnet.", "example.org"}},
        {"ab.cdefghijklmnopq", {"ab.cdefghijk", "lmnopq"}},  // a separator early in a line does not halve it
        {"abcdefghijklmnopqrstuvwxyz", {"abcdefghijkl", "mnopqrstuvwx", "yz"}},
        {"short.ru", {"short.ru"}},
        {"", {}},
    };
    // Breaks come after ".", "/" or "@" when the next piece would overflow. For example,
    // "kvarnet.example/" has 16 characters, so the break falls after "kvarnet." and "example/"
    // starts a new line. A separator as early as in "ab." is passed over, and the line fills to 12
    // characters instead. With no separator, lines are cut every 12 characters, and an empty
    // address gives no lines.
    for (const auto &c : cases) EXPECT_EQ(wrapAddress(QString::fromUtf8(c.address), twelve), c.lines) << c.address;
    // A line holds a character even where none fits.
    EXPECT_EQ(wrapAddress("a@b", [](const QString &) { return false; }), QStringList({"a", "@", "b"}));
}

TEST(AboutBoxTest, OffersOnlyTheSystemMenuAndComesBackWhenMinimized)
{
    test::RecordingShell shell;
    AboutBox box(Settings(), shell, form::builtIn().aboutTitle());
    const Qt::WindowFlags flags = box.windowFlags();
    // The system menu and close button are offered, with no minimize, maximize or help button.
    // Equal minimum and maximum sizes make the border fixed.
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    for (Qt::WindowType none : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
        EXPECT_FALSE(flags.testFlag(none)) << std::hex << int(none);
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "a fixed border";

    // A desktop that minimizes the box all the same gets it back at once.
    box.show();
    box.setWindowState(Qt::WindowMinimized);
    // The wait gives the window system time to apply the minimize and the box time to undo it.
    QTest::qWait(50);
    EXPECT_FALSE(box.windowState().testFlag(Qt::WindowMinimized));
    EXPECT_TRUE(box.isVisible());
}

TEST(ListOfChangesTest, NewestVersionFirstAndClosesOnItsButton)
{
    QPointer<ChangeListWindow> w = new ChangeListWindow();
    w->show();
    // The window has no title, and its memo can't be edited.
    EXPECT_TRUE(w->windowTitle().isEmpty());
    EXPECT_TRUE(w->memo()->isReadOnly());
    const QStringList lines = w->memo()->toPlainText().split('\n');
    EXPECT_EQ(lines.first(), "Список исправлений в программе \"Кварнет (за 2021/22 уч.г.)\"");
    QStringList versions;
    for (const QString &l : lines)
        if (l.startsWith("версия ")) {
            EXPECT_TRUE(l.endsWith(':')) << l.toStdString();
            versions << l.mid(7).chopped(1);
        } else if (!l.isEmpty() && l != lines.first()) {
            // Apart from the heading line, every non-empty line that is not a version line must be
            // an item starting with two spaces, a dash and a space.
            EXPECT_TRUE(l.startsWith("  - ")) << l.toStdString();
        }
    // Versions are listed newest first, each exactly once.
    EXPECT_EQ(versions, QStringList({"8.7.4.0", "8.6.29.0", "8.6.28.0", "8.6.27.0", "8.6.23.0"}));
    EXPECT_EQ(w->closeButton()->text(), "Закрыть");
    // The close button is expected to destroy the window, which the QPointer shows after the
    // flush.
    w->closeButton()->click();
    flushDeletes();
    EXPECT_TRUE(w.isNull());
}
