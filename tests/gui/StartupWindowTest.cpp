/*
 * Drives the program's start and its first windows end to end. The in-process tests build a
 * MainWindow or an AddBranchDialog over a test ProgramDir whose database each test first edits
 * with SQL. The ProgramRun tests instead launch the start probe as a separate offscreen process
 * and judge it by its exit code and printed lines. The Windows fixture sends every message box to
 * RecordingDialogs, so tests check recorded messages rather than real boxes. watchDrawing adds a
 * hook that records, for each message, whether the watched window was exposed. Database edits come
 * before the window is made, and a later edit reaches the window only through reconnect.
 */
#include "gui/app/ProgramStart.h"
#include "model/Files.h"
#include "model/Workspace.h"
#include "platform/Settings.h"
#include "support/MainWindowParts.h"
#include "support/WindowTestSupport.h"
#include "workspace/BranchRegistration.h"
#include "gui/dialogs/InstitutionChooser.h"
#include "gui/dialogs/AddBranchDialog.h"
#include "gui/mainwindow/MainWindow.h"
#include "gui/platform/WaitNote.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <utility>

using namespace kv;

namespace {

// The main window that is open, if any.
MainWindow *openMainWindow()
{
    // Only visible windows count, so a MainWindow that is hidden or already closed is skipped. The
    // first match in Qt's top-level list wins, and nullptr means no main window is on the screen,
    // which CancelStoresNothing relies on.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<MainWindow *>(w); main && w->isVisible()) return main;
    return nullptr;
}

// Runs the start probe on a program folder until it ends by itself: its exit code and the
// lines it wrote, or none when it did not end within a minute (then killed) or ended abnormally.
struct ProbeRun {
    int exitCode = -1;
    // The probe's standard output only. Carriage returns are stripped before splitting on line
    // feeds, and empty lines are dropped, so "a", CR, LF, CR, LF, "b", LF gives just the two lines
    // a and b on any platform.
    QStringList lines;
};
std::optional<ProbeRun> runStartProbe(const QStringList &args)
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the probe build and show its windows without a display. It is
    // set in a copy of the test's own environment, so nothing else in that environment changes.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(env);
    run.start(KV_START_PROBE, args);
    if (!run.waitForStarted()) return std::nullopt;
    // Sixty seconds bounds a start that hangs. The killed process is waited for so it has ended
    // before the QProcess is destroyed, and the caller gets nullopt rather than a partial run.
    if (!run.waitForFinished(60000)) {
        run.kill();
        run.waitForFinished();
        return std::nullopt;
    }
    // A crash counts as no result: its exit code would mean nothing, so only a normal exit yields
    // a code and lines.
    if (run.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return ProbeRun{run.exitCode(),
                    QString::fromUtf8(run.readAllStandardOutput()).remove(QLatin1Char('\r')).split('\n', Qt::SkipEmptyParts)};
}

// Members are initialised in declaration order, and that matters here: services is built from the
// three recorders above it, and dm from dir. Moving a member above what it uses would read it
// uninitialised.
struct Windows : testing::Test {
    test::RecordingDialogs dialogs;
    test::RecordingShell shell;
    test::RecordingPrinter printer;
    WindowServices services = programServices(dialogs, shell, printer);
    test::ProgramDir dir;
    std::unique_ptr<DataModule> dm = dir.dataModule();

    // Each call opens its own connection to the folder's database and releases it on return. The
    // script is therefore done before the test builds the window that reads the data.
    void exec(const QString &sql)
    {
        auto conn = test::openDatabase(dir);
        conn->execScript(sql);
    }
    // Whether the watched main window was on the screen and drawn while each message was shown.
    QPointer<MainWindow> watched;
    std::vector<bool> drawn;
    // Installs the hook that RecordingDialogs calls while a message is shown, adding one entry per
    // message. The entry is true only if watched is alive, visible, has a native window and that
    // window is exposed. The QPointer becomes null when the window is deleted, so a later message
    // records false instead of touching freed memory.
    void watchDrawing()
    {
        dialogs.whileShown = [this](const test::RecordedMessage &) {
            drawn.push_back(watched && watched->isVisible() && watched->windowHandle() && watched->windowHandle()->isExposed());
        };
    }
    // Parentless top-level widgets are first gathered as QPointers, because deleting one window
    // can delete others it owns; a pointer already nulled makes its delete a no-op rather than a
    // double delete. Posted DeferredDelete events are then run, so objects scheduled with
    // deleteLater are gone before the next test.
    void TearDown() override
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!w->parent()) windows << w;
        for (const auto &w : windows) delete w.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

}  // namespace

TEST_F(Windows, MainWindowOpensTitledAndConnected)
{
    // The head organisation's name carries a tab and a CR LF pair. The session and the database
    // row must both end up with plain "Головной", so the window rewrites the stored name, not only
    // what it shows.
    exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (10, 10, 'Голов' || char(9) || 'ной' || char(13) || char(10));"
         "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (11, 10, 'Филиал');");
    auto *w = new MainWindow(*dm, services);
    w->show();
    EXPECT_EQ(w->windowTitle(), "Форма № Кварнет (за 2022/2023 уч.г.)");
    const WorkspaceContext &ws = parts(w).session().workspace();
    EXPECT_EQ(ws.formId, 670);
    EXPECT_EQ(ws.reportTitle, "Кварнет (за 2022/2023 уч.г.)");
    EXPECT_EQ(ws.codeTemplate, "6666670_2022");
    EXPECT_EQ(ws.decimalSeparator, QLatin1Char(','));
    EXPECT_FALSE(parts(w).protocolPanel()->isVisible());
    EXPECT_TRUE(dm->conn().isOpen());
    // Two organisations were inserted, so the chooser has two entries. Index 0 is the head row (ID
    // 10, its own parent), which the session starts with.
    ASSERT_EQ(parts(w).chooser()->count(), 2);
    EXPECT_EQ(parts(w).chooser()->currentIndex(), 0);
    EXPECT_EQ(parts(w).session().current()->name, "Головной") << "tab and line breaks removed";
    EXPECT_EQ(dm->conn().scalar("SELECT NAME FROM T_INSTITUTION WHERE ID = 10").toString(), "Головной");
    EXPECT_TRUE(dialogs.messages.empty());

    // These three commands stay hidden here. commandName labels any failure with the command that
    // broke the rule.
    for (Command never : {Command::MinistryFileAndUpload, Command::SelfEvaluation, Command::ChangeList})
        EXPECT_FALSE(parts(w).command(never)->isVisible()) << commandName(never);
    EXPECT_EQ(parts(w).command(Command::SoftControl)->text(), "\"Нежесткий\" контроль");
    EXPECT_EQ(parts(w).command(Command::Update)->text(), "Обновление");

    // Closing the window, without deleting it, must already leave the data module's connection
    // closed.
    w->close();
    EXPECT_FALSE(dm->conn().isOpen()) << "closing disconnects";
}

TEST_F(Windows, EmptyInstallationKindShowsTheConnectionWarningAndTheWindowStaysOpen)
{
    // Emptying T_TYPE_DB leaves the installation kind undefined. The window reports this as a
    // connection warning instead of refusing to open, and the full text is checked in the next
    // test.
    exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (10, 10, 'Головной');"
         "DELETE FROM T_TYPE_DB;");
    // The warning stands over the window drawn, not over one that is not yet.
    watchDrawing();
    MainWindow *w = watched = new MainWindow(*dm, services);
    w->show();
    // nullptr means the first showing went through, so the warning must not become a failure that
    // stops the window.
    EXPECT_EQ(w->takeFirstShowFailure(), nullptr) << "the first showing goes on after the warning";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::processEvents();
    // A single true entry means exactly one message was shown, and only after the window was
    // exposed. A message raised while the window was being built would have recorded false.
    EXPECT_EQ(drawn, std::vector<bool>{true});
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Ошибка подключения к БД - "));
    EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(w->isVisible());
    // The lookups stay closed: no organisation to choose, no rows, no founders.
    EXPECT_EQ(parts(w).chooser()->count(), 0);
    EXPECT_EQ(parts(w).session().current(), nullptr);
    EXPECT_FALSE(parts(w).dataMain().isOpen());
    EXPECT_FALSE(parts(w).session().edits().founders().isOpen());
    EXPECT_EQ(parts(w).pageControl()->count(), 59) << "the section pages are built all the same";
    // Going to another section shows an empty page, without a message.
    parts(w).pageControl()->setCurrentIndex(5);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_FALSE(parts(w).dataMain().isOpen());
    // A command that needs an organisation says that none is chosen.
    parts(w).command(Command::ControlRun)->trigger();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, "Не выбрана образовательная организация");
}

// The start prepares its window before it shows it: the warning waits all the same until the
// window is drawn.
TEST_F(Windows, TheStartsConnectionWarningStandsOverTheDrawnWindow)
{
    exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (10, 10, 'Головной');"
         "DELETE FROM T_TYPE_DB;");
    watchDrawing();
    // start passes the callback the kind of window to open and returns that kind. Here the
    // callback prepares the window fully before show, and the warning must still wait until the
    // window is exposed rather than appear over nothing.
    EXPECT_EQ(dm->start([&](DataModule::StartWindow) {
        watched = new MainWindow(*dm, services);
        watched->prepareFirstShow();
        EXPECT_EQ(watched->takeFirstShowFailure(), nullptr);
        watched->show();
    }),
              DataModule::StartWindow::Main);
    // Stops here if the callback never ran, since the waits below would use a null window.
    ASSERT_TRUE(watched);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(watched));
    QApplication::processEvents();
    EXPECT_EQ(drawn, std::vector<bool>{true});
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Ошибка подключения к БД - Не задан тип базы данных (таблица T_TYPE_DB пуста)");
}

// A busy window manager's exposure may never reach the window's watch (here another filter
// takes every exposure event): the warning comes all the same, once, over the window on the
// screen, and a later exposure tells nothing more.
TEST_F(Windows, TheConnectionWarningComesOnceThoughNoExposureEventReachesTheWindow)
{
    exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (10, 10, 'Головной');"
         "DELETE FROM T_TYPE_DB;");
    // Returning true for every Expose event swallows it before the window sees it, mimicking a
    // window manager whose exposure never arrives. All other events pass through.
    struct ExposureThief final : QObject {
        bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Expose; }
    } thief;
    watchDrawing();
    MainWindow *w = watched = new MainWindow(*dm, services);
    w->show();
    // The filter goes on the QWindow after show, when the native window exists; from then on its
    // exposure events are taken.
    w->windowHandle()->installEventFilter(&thief);
    // Waits up to five seconds for the warning to arrive by some path other than an Expose event.
    // Failing here means the warning waited for an exposure that never came.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.empty(); }, 5000)) << "never told";
    w->windowHandle()->removeEventFilter(&thief);
    // With the filter gone, hiding and showing again produces a real exposure, and the 300 ms wait
    // gives a late message time to appear. drawn still holding one entry proves that this exposure
    // raised no second warning.
    w->hide();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTest::qWait(300);
    EXPECT_EQ(drawn, std::vector<bool>{true});
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Ошибка подключения к БД - Не задан тип базы данных (таблица T_TYPE_DB пуста)");
}

TEST_F(Windows, AReconnectionThatFailsLeavesNoOrganisationToChoose)
{
    exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (10, 10, 'Головной');");
    auto *w = new MainWindow(*dm, services);
    w->show();
    ASSERT_EQ(parts(w).chooser()->count(), 1);
    // The session was opened with a valid installation kind. Deleting that kind and reconnecting
    // must empty the chooser as well, not leave entries for organisations the session no longer
    // has.
    exec("DELETE FROM T_TYPE_DB;");
    parts(w).reconnect();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(parts(w).chooser()->count(), 0) << "the chooser no longer offers what the session dropped";
    EXPECT_EQ(parts(w).session().current(), nullptr);
}

TEST_F(Windows, BranchRegistrationStoresOneBranchAndOpensTheMainWindow)
{
    // TYPE_DB 1 marks a branch installation, which the main window opened after saving reports as
    // typeDb 1. The data module is connected by hand before the dialog uses it.
    exec("UPDATE T_TYPE_DB SET TYPE_DB = 1;");
    dm->connect();
    // The factory is how the dialog gets its main window after a save. The test finds that window
    // only through openMainWindow.
    auto *reg = new AddBranchDialog(*dm, dialogs, [&]() -> QWidget * { return new MainWindow(*dm, services); });
    reg->show();
    EXPECT_EQ(reg->windowTitle(), "Форма № Кварнет (за 2014 год)");
    // The caption's line runs beside its text, never through it.
    auto *caption = reg->findChild<QLabel *>("cxLabel1");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->frameShape(), QFrame::NoFrame);
    // The label's rectangle in dialog coordinates. Each horizontal-line frame is mapped the same
    // way, so both compare in one coordinate system, and exactly two such lines must exist.
    const QRect text(caption->mapTo(reg, QPoint(0, 0)), caption->size());
    int lines = 0;
    for (QFrame *f : reg->findChildren<QFrame *>())
        if (f->frameShape() == QFrame::HLine) {
            ++lines;
            EXPECT_FALSE(QRect(f->mapTo(reg, QPoint(0, 0)), f->size()).intersects(text));
        }
    EXPECT_EQ(lines, 2);

    // A name of blanks only counts as empty. It is refused with an error, and no row is written.
    reg->nameEditor()->setPlainText("   ");
    QTest::mouseClick(reg->saveButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Не введено наименование филиала.\r\nВведите полное наименование филиала.");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(dm->conn().scalar("SELECT count(*) FROM T_INSTITUTION").toInt(), 0);

    // Typed with leading blanks and an Enter in the middle. The blanks are kept and the Enter
    // inserts nothing, so "  Filial" then " N" give "  Filial N".
    reg->nameEditor()->clear();
    reg->nameEditor()->setFocus();
    QTest::keyClicks(reg->nameEditor(), "  Filial");
    QTest::keyClick(reg->nameEditor(), Qt::Key_Return);
    QTest::keyClicks(reg->nameEditor(), " N");
    EXPECT_EQ(reg->nameEditor()->toPlainText(), "  Filial N") << "Enter makes no line break";

    QTest::mouseClick(reg->saveButton(), Qt::LeftButton);
    // Calling saveBranch directly after the click is a second save of the same name; exactly one
    // row must remain.
    reg->saveBranch();  // a second save, whatever starts it
    const auto rows = test::openDatabase(dir)->select("SELECT ID, PARENT_ID, NAME FROM T_INSTITUTION");
    ASSERT_EQ(rows.size(), 1u);
    // The row gets the fixed RegisteredBranchId, parent 0, and the name exactly as typed, leading
    // blanks included.
    EXPECT_EQ(rows[0]["ID"].toInt(), RegisteredBranchId);
    EXPECT_EQ(rows[0]["PARENT_ID"].toInt(), 0);
    EXPECT_EQ(rows[0]["NAME"].toString(), "  Filial N");
    MainWindow *main = openMainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(reg->isVisible()) << "the registration leaves the screen to the main window";
    EXPECT_EQ(parts(main).session().current()->id, RegisteredBranchId);
    EXPECT_EQ(parts(main).session().workspace().typeDb, 1) << "a branch's installation";

    // The dialog may be deleted when the main window closes, so it is watched through a QPointer.
    // Deferred deletes are flushed before the check, and a dialog that is either deleted or hidden
    // passes.
    QPointer<AddBranchDialog> guard(reg);
    main->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible()) << "closing the main window closes the registration";
}

TEST_F(Windows, BranchRegistrationTabGoesToTheButtonsAndTheNameStaysOneLine)
{
    exec("UPDATE T_TYPE_DB SET TYPE_DB = 1;");
    dm->connect();
    auto *reg = new AddBranchDialog(*dm, dialogs, [&]() -> QWidget * { return new MainWindow(*dm, services); });
    reg->show();
    // Tab order is checked through focusWidget, which needs the dialog to be the active window.
    QApplication::setActiveWindow(reg);
    QPlainTextEdit *name = reg->nameEditor();
    name->setFocus();
    QTest::keyClicks(name, "Filial");
    // Tab in the name editor moves the focus instead of inserting a tab character, and the text
    // stays "Filial".
    QTest::keyClick(name, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), reg->saveButton());
    QTest::keyClick(reg->saveButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), reg->closeButton());
    QTest::keyClick(reg->closeButton(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), reg->saveButton());
    EXPECT_EQ(name->toPlainText(), "Filial");

    // Pasted or dropped text loses its tabs and line breaks: between two words they leave
    // one blank, at the ends nothing. The cursor stays after what was pasted.
    name->setFocus();
    name->moveCursor(QTextCursor::End);
    // The cleaning applies to the text as a whole after pasting: "Filial", tab, "№ 2", tab, "г.",
    // CR LF, "Москва", U+2029, LF. The tab after Filial now sits between two words and becomes a
    // blank. The inner tab and the CR LF each become one blank, and the trailing U+2029 LF
    // vanishes.
    QApplication::clipboard()->setText("\t№ 2\tг.\r\nМосква\u2029\n");
    name->paste();
    EXPECT_EQ(name->toPlainText(), "Filial № 2 г. Москва");
    // The cursor ends at the end of the cleaned text, not where the raw clipboard length would
    // have put it.
    EXPECT_EQ(name->textCursor().position(), name->toPlainText().size());
    QTest::keyClicks(name, "!");
    EXPECT_EQ(name->toPlainText(), "Filial № 2 г. Москва!");

    QTest::mouseClick(reg->saveButton(), Qt::LeftButton);
    EXPECT_EQ(test::openDatabase(dir)->scalar("SELECT NAME FROM T_INSTITUTION").toString(), "Filial № 2 г. Москва!");

    // Both buttons carry a picture, whole within the button.
    for (QPushButton *b : {reg->saveButton(), reg->closeButton()}) {
        // Each button's icon must render at its icon size and be shorter than the button, so the
        // picture is not clipped.
        EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
        EXPECT_FALSE(b->icon().pixmap(b->iconSize()).isNull());
        EXPECT_LT(b->iconSize().height(), b->height());
    }
}

TEST(BranchRegistrationName, TabsAndLineBreaksGiveOneLine)
{
    // A run of tabs and line breaks, with any blanks beside it, becomes one blank between words:
    // "Филиал \nTest" and "Филиал\n Test" both give "Филиал Test". Such a run disappears at either
    // end. Blanks with no break beside them stay, so "  Филиал" is kept as it is, and input made
    // only of breaks gives "".
    const struct {
        const char *typed;
        const char *kept;
    } cases[] = {
        {"Филиал", "Филиал"},
        {"Филиал\tTest", "Филиал Test"},
        {"Филиал\r\n\t\nTest", "Филиал Test"},
        {"\tФилиал\n", "Филиал"},
        {"  Филиал", "  Филиал"},
        {"Филиал \nTest", "Филиал Test"},
        {"Филиал\n Test", "Филиал Test"},
        {"Филиал\u2028Test\u2029", "Филиал Test"},
        {"Филиал\vTest\f", "Филиал Test"},
        {"\n\t\r", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(oneLineName(QString::fromUtf8(c.typed)), QString::fromUtf8(c.kept)) << c.typed;
}

// Close discards the typed name: no row is stored and no main window is on the screen.
TEST_F(Windows, CancelStoresNothing)
{
    exec("UPDATE T_TYPE_DB SET TYPE_DB = 1;");
    dm->connect();
    auto *reg = new AddBranchDialog(*dm, dialogs, [&]() -> QWidget * { return new MainWindow(*dm, services); });
    reg->show();
    reg->nameEditor()->setPlainText("Филиал");
    QTest::mouseClick(reg->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(reg->isVisible());
    EXPECT_EQ(dm->conn().scalar("SELECT count(*) FROM T_INSTITUTION").toInt(), 0);
    EXPECT_EQ(openMainWindow(), nullptr);
}

TEST_F(Windows, WaitingForALockedDatabaseShowsTheWaitCursorUntilEventsRunAgain)
{
    // Another connection holds the database with BEGIN EXCLUSIVE. The new data module, built from
    // the settings file written just below, therefore cannot get the database and must report it
    // busy.
    auto other = test::openDatabase(dir);
    other->execScript("BEGIN EXCLUSIVE;");
    dir.writeFile(Settings::fileName(), "[Database]\nLockWaitMs=200\n");
    const Settings settings = Settings::load(dir.path());
    DataModule waiting(dir.path(), settings);
    // The wait display is hooked to this connection. The start then fails, so guarded must return
    // false and record exactly one message: the connection prefix followed by the busy text.
    showDatabaseWaits(waiting.conn());
    EXPECT_FALSE(guarded(dialogs, [&] { waiting.start([](DataModule::StartWindow) {}); }));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, ConnectionErrorPrefix + db::BusyMessage);
    // The wait cursor is still set when start returns, and must be gone after one round of event
    // processing, so no wait cursor is left behind.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A wait on another thread leaves the cursor of the window thread alone.
    std::thread([&] {
        // The same hook on a connection opened and used on another thread must leave the GUI
        // thread's override cursor alone. Here the transaction fails with db::Error and the cursor
        // is still null after join.
        db::Connection writer;
        showDatabaseWaits(writer);
        writer.setBusyTimeout(200);
        writer.open(waiting.databasePath(), settings.databaseKey());
        EXPECT_THROW(db::Transaction wait(writer), db::Error);
    }).join();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

namespace {

// Changes the form's sections in the database of that path.
void changeSections(const QString &path, const char *sql)
{
    // The condition on form 670 is appended to the given SQL, so that SQL must end in a WHERE
    // clause. For example, "UPDATE T_SECTION SET ID_TYPE = 1 WHERE ID_SECTION = 2" runs as "...
    // WHERE ID_SECTION = 2 AND ID_FORM = 670".
    db::Connection c;
    c.open(path, Settings::defaultDatabaseKey());
    c.exec(QString::fromUtf8(sql) + QStringLiteral(" AND ID_FORM = 670"));
}

}  // namespace

// The program's run as a process: a database that fails while the first window is being
// built ends the process with an error code, and the database and its lock file are free.
TEST(ProgramRun, ADamagedDatabaseEndsTheProcessAndReleasesTheDatabase)
{
    // Each case damages the database in its own way and lists the exact lines the probe prints.
    // The first line is the caption "Ошибка", a tab, and the message text; further lines continue
    // the same message.
    struct Case {
        const char *what;
        std::function<void(const QString &dbPath)> damage;
        QStringList message;  // the lines of the message shown
    };
    const Case cases[] = {
        {"form-description table missing",
         [](const QString &path) {
             db::Connection c;
             c.open(path, Settings::defaultDatabaseKey());
             c.execScript("DROP TABLE T_Form_Row;");
         },
         {"Ошибка\tОшибка подключения к БД - Не удалось выполнить запрос к базе данных: ошибка в запросе или в "
          "структуре базы данных.",
          "Сообщение базы данных: no such table: T_Form_Row"}},
        {"a column missing from the form description",
         [](const QString &path) {
             db::Connection c;
             c.open(path, Settings::defaultDatabaseKey());
             c.execScript("DELETE FROM T_FORM_COL WHERE ID_FORM = 670 AND ID_SECTION = 5 AND ID_COLUMN_NUM = 2;");
         },
         {"Ошибка\tОшибка подключения к БД - Описание формы: раздел 5, нет столбца 2"}},
        // The designed pages of the form files and the designed sections of the database
        // differ: the message names the section.
        {"a designed section without a page",
         [](const QString &path) { changeSections(path, "UPDATE T_SECTION SET ID_TYPE = 1 WHERE ID_SECTION = 2"); },
         {"Ошибка\tОшибка подключения к БД - Описание формы: нет страницы раздела 2"}},
        {"a page of a section built from the description",
         [](const QString &path) { changeSections(path, "UPDATE T_SECTION SET ID_TYPE = 2 WHERE ID_SECTION = 6"); },
         {"Ошибка\tОшибка подключения к БД - Описание формы: раздел 6 в базе данных строится по описанию, а в файлах формы у "
          "него своя страница"}},
        {"a page of a section the database does not have",
         [](const QString &path) { changeSections(path, "DELETE FROM T_SECTION WHERE ID_SECTION = 54"); },
         {"Ошибка\tОшибка подключения к БД - Описание формы: раздела 54 нет в базе данных, а в файлах формы у него есть "
          "страница"}},
        {"a designed section of another number",
         [](const QString &path) { changeSections(path, "UPDATE T_SECTION SET NAME_SHORT = '2.2.10' WHERE ID_SECTION = 6"); },
         {"Ошибка\tОшибка подключения к БД - Описание формы: номер раздела 6 в базе данных \"2.2.10\", а в файлах формы "
          "\"2.2.1\""}},
        {"40 KB of garbage inside the file",
         [](const QString &path) {
             // The bytes come from a fixed formula, so every run writes the same damage. The size
             // check makes sure the 40 KB written at offset 200000 lies wholly inside the file
             // rather than extending it.
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray garbage(40 * 1024, '\0');
             for (int i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) % 251);
             ASSERT_GT(f.size(), 200000 + garbage.size());
             f.seek(200000);
             f.write(garbage);
         },
         {"Ошибка\tОшибка подключения к БД - Не удалось выполнить запрос к базе данных: файл базы данных повреждён.",
          "Восстановите базу данных из резервной копии (\"Восстановить резервную копию БД\").",
          "Сообщение базы данных: database disk image is malformed"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::ProgramDir dir;
        // Each case starts from its own folder holding one organisation, so damage from one case
        // never reaches the next.
        test::openDatabase(dir)->execScript("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'A');");
        const QString dbPath = dir.file(files::Database);
        c.damage(dbPath);

        const std::optional<ProbeRun> run = runStartProbe({dir.path()});
        // A hung or crashed probe is recorded as a failure and the loop goes on, so one bad case
        // does not hide the rest.
        if (!run) {
            ADD_FAILURE() << "the process kept running or ended abnormally";
            continue;
        }
        EXPECT_EQ(run->exitCode, FailedStartExitCode);
        EXPECT_EQ(run->lines, c.message);
        // The lock file's path comes from db::Connection itself, so the check follows wherever the
        // connection keeps its lock.
        EXPECT_FALSE(QFileInfo::exists(db::Connection::lockFilePath(dbPath))) << "lock file left behind";
    }
}

// A database whose installation kind has no row: every start shows the main window's
// connection warning and keeps the window open without organisations; the inputs beside the
// program are imported at the first start only.
TEST(ProgramRun, AnEmptyInstallationKindKeepsTheMainWindowOpenAtEveryStart)
{
    test::ProgramDir dir;
    dir.addSamples();
    // Only T_TYPE_DB is emptied. The sample inputs placed beside the program are left for the
    // first start to import.
    test::openDatabase(dir)->execScript("DELETE FROM T_TYPE_DB;");
    const auto counts = [&dir] {
        auto conn = test::openDatabase(dir);
        return std::pair(conn->scalar("SELECT count(*) FROM T_INSTITUTION").toInt(), conn->scalar("SELECT count(*) FROM T_DATA").toInt());
    };
    std::pair<int, int> imported;
    // Two starts of the same folder must print the same two lines each time. With --close the
    // probe closes its window as soon as it is shown, so the process ends by itself.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const std::optional<ProbeRun> run = runStartProbe({dir.path(), "--close"});
        ASSERT_TRUE(run) << "the process kept running or ended abnormally";
        EXPECT_EQ(run->exitCode, 0);
        const QStringList &lines = run->lines;
        EXPECT_EQ(lines, QStringList({"Ошибка\tОшибка подключения к БД - Не задан тип базы данных (таблица T_TYPE_DB пуста)",
                                      "window\tФорма № Кварнет (за 2022/2023 уч.г.)\torganisations 0"}));
        // The first start's counts become the baseline; more than 100 data rows shows the import
        // really ran.
        if (start == 0) {
            imported = counts();
            EXPECT_GT(imported.first, 0);
            EXPECT_GT(imported.second, 100);
        } else {
            EXPECT_EQ(counts(), imported) << "nothing imported a second time";
        }
    }
}

// The window closed as soon as it is shown (the rule files are still being read): the process
// ends by itself with the loop's exit code, its output written out, the database released and
// holding what the start stored, and no file left in the program's folder that was not there.
TEST(ProgramRun, ClosingAtOnceEndsTheProcessWithTheDatabaseReleasedAndNothingLeftBeside)
{
    test::ProgramDir dir;
    dir.addSamples();
    const QString dbPath = dir.file(files::Database);
    // Hidden and system entries are listed too, so a leftover lock or temporary file would show up
    // in the comparison.
    const auto listing = [&dir] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = listing();
    int organisations = 0;
    for (const char *start : {"first start, with its imports", "a later start"}) {
        SCOPED_TRACE(start);
        const std::optional<ProbeRun> run = runStartProbe({dir.path(), "--close"});
        ASSERT_TRUE(run) << "the process kept running or ended abnormally";
        EXPECT_EQ(run->exitCode, 0);
        const QStringList &lines = run->lines;
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("window\tФорма № Кварнет")) << lines[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(db::Connection::lockFilePath(dbPath))) << "lock file left behind";
        EXPECT_EQ(listing(), before);
        const int now = test::openDatabase(dir)->scalar("SELECT count(*) FROM T_INSTITUTION").toInt();
        // organisations is 0 only on the first pass, which must find imported rows. Later passes
        // must find the same count.
        if (organisations == 0) EXPECT_GT(now, 0) << "the first start's imports are stored";
        else EXPECT_EQ(now, organisations);
        organisations = now;
    }
}

// The start reads what its window shows before showing it; a window opened later reads it as
// it is first shown. Both ways give the same window: the same messages, tabs (captions,
// tooltips, names read aloud), current tab and information line, and the first page's parts
// shown in the same places.
TEST(StartWindow, AWindowPreparedBeforeShowingIsTheWindowPreparedWhileShown)
{
    // Turns what the user can see into lines, so the two ways of opening compare as lists. The
    // lines hold the messages, title and chooser, and one line per tab with its text, tool tip,
    // What's This, accessible name ('?' when none) and page name. Then come the current tab, the
    // info line, and each child of the current page by class and name, with its position relative
    // to the window and its size.
    const auto snapshot = [](MainWindow *w, const test::RecordingDialogs &dialogs) {
        QStringList s;
        for (const auto &m : dialogs.messages) s << "message " + m.caption + " " + m.text;
        s << "title " + w->windowTitle();
        s << QStringLiteral("organisations %1, chosen %2").arg(parts(w).chooser()->count()).arg(parts(w).chooser()->currentIndex());
        QTabWidget *tabs = parts(w).pageControl();
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(tabs->tabBar());
        for (int i = 0; i < tabs->count(); ++i)
            s << QStringLiteral("tab %1 %2 [%3] [%4] [%5] %6")
                     .arg(i)
                     .arg(tabs->tabText(i), tabs->tabToolTip(i), tabs->tabWhatsThis(i),
                          bar && bar->child(i) ? bar->child(i)->text(QAccessible::Name) : QStringLiteral("?"),
                          tabs->widget(i)->objectName());
        s << QStringLiteral("current %1").arg(tabs->currentIndex());
        s << "info " + parts(w).infoPanel()->text();
        // Where a hidden part would be is no part of what is seen.
        for (QWidget *c : tabs->currentWidget()->findChildren<QWidget *>())
            s << (!c->isVisible() ? QStringLiteral("%1 %2 hidden").arg(c->metaObject()->className(), c->objectName())
                                  : QStringLiteral("%1 %2 at %3,%4 %5x%6")
                     .arg(c->metaObject()->className(), c->objectName())
                     .arg(c->mapTo(w, QPoint()).x())
                     .arg(c->mapTo(w, QPoint()).y())
                     .arg(c->width())
                     .arg(c->height()));
        return s;
    };
    struct Case {
        const char *what;
        const char *sql;
    };
    const Case cases[] = {
        {"an ordinary start", ""},
        {"lookups that cannot be opened", "DELETE FROM T_TYPE_DB;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::ProgramDir dir;
        dir.addSamples();
        test::openDatabase(dir)->execScript(c.sql);
        // Indexed by the bool: seen[0] comes from the window shown directly, seen[1] from the one
        // prepared first.
        QStringList seen[2];
        for (const bool prepared : {false, true}) {
            // Recorders, services and data module are made afresh for each pass, so nothing from
            // the first pass affects the second.
            test::RecordingDialogs dialogs;
            test::RecordingShell shell;
            test::RecordingPrinter printer;
            WindowServices services = programServices(dialogs, shell, printer);
            auto dm = dir.dataModule();
            QPointer<MainWindow> w;
            dm->start([&](DataModule::StartWindow) {
                w = new MainWindow(*dm, services);
                if (prepared) {
                    w->prepareFirstShow();
                    ASSERT_EQ(w->takeFirstShowFailure(), nullptr);
                }
                w->show();
            });
            ASSERT_TRUE(w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            QApplication::processEvents();
            seen[prepared] = snapshot(w, dialogs);
            // The first window is deleted and its deferred deletes run before the second pass, so
            // the second start never sees the first window.
            delete w.data();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_EQ(seen[true], seen[false]);
        // More than 70 lines rules out two snapshots being equal only because both were nearly
        // empty.
        EXPECT_GT(seen[true].size(), 70);
    }
}
