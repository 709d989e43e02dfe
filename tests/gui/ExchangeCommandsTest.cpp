// The main window's exchange commands: the branch-file merge window, backup and restore
// through the menu, and the update check with its output gate against a local server.

#include "checks/RuleBook.h"
#include "gui/app/ProgramStart.h"
#include "gui/dialogs/FolderChooser.h"
#include "gui/exchange/BranchMergeWindow.h"
#include "gui/grid/SectionModel.h"
#include "model/Form.h"
#include "model/Report.h"
#include "output/OutputFile.h"
#include "gui/platform/QtDialogs.h"
#include "platform/Archive.h"
#include "platform/Settings.h"
#include "support/MainWindowFixture.h"
#include "support/TlsTestServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QSslConfiguration>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QProgressDialog>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Adds a password and two helpers to the main-window fixture. inModal runs a test body inside the
// modal window that a command opens. branchValue and writeBranchFile prepare and check the data of
// organisation 101501, which several tests change and then expect back.
struct ExchangeCommands : test::MainWindowTest {
    // The same password writes the branch file and packs the test archives, so only the case
    // packed with "wrong" fails to open.
    QString password = Settings::defaultArchivePassword();

    // Runs the action inside the modal window that the command opens, then closes it.
    template <typename W>
    void inModal(Command item, const std::function<void(W *)> &action)
    {
        // Stays false if no modal window of type W was active when the timer fired; the EXPECT
        // then fails and names the command.
        bool reached = false;
        // The zero timer is queued before the trigger, so it fires in the first event-loop pass
        // after the command opens its window, at which point that window is the active modal
        // widget.
        QTimer::singleShot(0, [&] {
            auto *window = qobject_cast<W *>(QApplication::activeModalWidget());
            // A different or missing modal window means the action is skipped, not run on a wrong
            // object.
            if (!window) return;
            reached = true;
            action(window);
            // Closing the window ends its modal loop, so the trigger call below can return.
            window->close();
        });
        parts(w).command(item)->trigger();
        EXPECT_TRUE(reached) << item;
    }
    // Sums GR3 over every stored row of 101501. A NULL sum (no rows) converts to 0. Tests compare
    // this before and after a merge or restore to see whether the stored rows were replaced.
    double branchValue() { return dm->conn().scalar("SELECT SUM(GR3) FROM T_DATA WHERE ID = 101501").toDouble(); }
    // Writes the branch output for kBranch into the folder and returns the path where the archive
    // named kvarnetdbf.zip is expected.
    QString writeBranchFile(const QString &folder)
    {
        // The settings are the built-in form, the value 1, the fixture's password and the current
        // time.
        const output::OutputSettings s{form::builtIn(), 1, password, QDateTime::currentDateTime()};
        output::writeBranchFile(dm->conn(), s, folder, kBranch);
        return QDir(folder).filePath("kvarnetdbf.zip");
    }
};

TEST_F(ExchangeCommands, BranchMergeReplacesTheBranchAndTheMainWindowReconnects)
{
    // The head organisation must be current so that the merge window has the head's branches to
    // compare the file against.
    ASSERT_TRUE(parts(w).session().selectInstitution(kHead));
    QTemporaryDir folder;
    const QString file = writeBranchFile(folder.path());
    // Taken before the +1000 change below, so a later match proves that the file's rows replaced
    // the changed ones.
    const double original = branchValue();
    const QString name = dm->conn().scalar("SELECT NAME FROM T_INSTITUTION WHERE ID = 101501").toString();
    // Adding 1000 to every row moves the sum away from what the file holds. For example, three
    // rows raise it by 3000.
    dm->conn().exec("UPDATE T_DATA SET GR3 = GR3 + 1000 WHERE ID = 101501");

    inModal<BranchMergeWindow>(Command::MergeBranchFile, [&](BranchMergeWindow *m) {
        EXPECT_EQ(m->windowTitle(), "Объединение данных филиала");
        // Replacing is off until a file has been chosen and read.
        EXPECT_FALSE(m->command(BranchMergeWindow::Command::ReplaceBranch)->isEnabled());
        EXPECT_TRUE(m->filePanel()->isHidden());
        // The bar stays at the top of the window while no file is shown.
        const QToolBar *bar = m->findChild<QToolBar *>();
        ASSERT_TRUE(bar);
        // Forces the layout to place its children now, so that the bar's y and height are real
        // values, not defaults.
        m->layout()->activate();
        EXPECT_EQ(bar->y(), 0);
        EXPECT_LT(bar->height(), m->height() / 2);
        // ChooseFile takes its path from this list instead of showing a file dialog.
        dialogs.fileNames = {file};
        m->command(BranchMergeWindow::Command::ChooseFile)->trigger();
        EXPECT_TRUE(m->command(BranchMergeWindow::Command::ReplaceBranch)->isEnabled());
        EXPECT_FALSE(m->filePanel()->isHidden());
        ASSERT_EQ(m->fileGrid()->rowCount(), 1);
        EXPECT_EQ(m->fileGrid()->item(0, 0)->text(), name);
        // Every title whole; the date as the file holds it.
        const QTableWidget *grid = m->fileGrid();
        for (int c = 0; c < grid->columnCount(); ++c)
            EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c)) << c;
        ASSERT_EQ(grid->horizontalHeaderItem(6)->text(), "Дата");
        const QString stored = dm->conn().scalar("SELECT Data FROM T_INSTITUTION WHERE ID = 101501").toString();
        ASSERT_FALSE(stored.isEmpty());
        // The first ten characters of the stored value are parsed as an ISO date and expected in
        // day.month.year form. For example, yyyy-MM-dd is shown as dd.MM.yyyy.
        EXPECT_EQ(grid->item(0, 6)->text(), QDate::fromString(stored.left(10), Qt::ISODate).toString("dd.MM.yyyy"));

        // Answering No first checks the question's text and buttons with nothing replaced; the
        // second trigger with Yes does the replacement.
        dialogs.answers = {No};
        m->command(BranchMergeWindow::Command::ReplaceBranch)->trigger();
        // The question names the organisation twice, once for the stored data and once for the
        // file's data; here both are the same name.
        EXPECT_EQ(dialogs.messages.back().text, "В БД уже есть данные по: " + name + "\r\nЗаменить его данными: " + name + "?");
        EXPECT_EQ(dialogs.messages.back().buttons, Yes | No);
        dialogs.answers = {Yes};
        m->command(BranchMergeWindow::Command::ReplaceBranch)->trigger();
        EXPECT_EQ(dialogs.messages.back().text, name + " заменен в БД");
        m->command(BranchMergeWindow::Command::Close)->trigger();
        EXPECT_FALSE(m->isVisible());
    });
    // Only a replacement from the file brings the sum back from original+1000 to original.
    EXPECT_DOUBLE_EQ(branchValue(), original);
    // After the merge the window is connected again with the head still current.
    EXPECT_EQ(parts(w).session().current()->id, kHead) << "the main window reconnected on its organisation";
}

TEST_F(ExchangeCommands, AFileOfAnUnknownBranchCannotBeMerged)
{
    ASSERT_TRUE(parts(w).session().selectInstitution(kHead));
    QTemporaryDir folder;
    const QString file = writeBranchFile(folder.path());
    // Reads the first entry of the archive and rewrites it with the ID of 101501 replaced by 999,
    // so the file names a branch that the head does not have.
    QByteArray xml = archive::readFirst(file, password).data;
    xml.replace("<ID>101501</ID>", "<ID>999</ID>");
    archive::write(file, {{"kvarnetdbf.xml", xml}}, password);

    inModal<BranchMergeWindow>(Command::MergeBranchFile, [&](BranchMergeWindow *m) {
        // A path that does not exist gives the "file not chosen" message first, before the real
        // file is tried.
        dialogs.fileNames = {QDir(folder.path()).filePath("absent.zip")};
        m->command(BranchMergeWindow::Command::ChooseFile)->trigger();
        EXPECT_EQ(dialogs.messages.back().text, "Файл kvarnetdbf.zip для объединения не выбран.");
        dialogs.fileNames = {file};
        m->command(BranchMergeWindow::Command::ChooseFile)->trigger();
        EXPECT_EQ(dialogs.messages.back().text,
                  "Невозможно загрузить информацию филиала.\n\rВ программе для головной образовательной организации данный филиал отсутствует.");
        // An unknown branch is shown as an error. The case with no branches at all (further down)
        // uses a warning.
        EXPECT_EQ(dialogs.messages.back().icon, MsgIcon::Error);
        EXPECT_FALSE(m->command(BranchMergeWindow::Command::ReplaceBranch)->isEnabled());
    });
}

// A file's content quoted in a real message box reads as the text it is, never as markup.
TEST_F(ExchangeCommands, AFilesContentIsShownAsPlainText)
{
    ASSERT_TRUE(parts(w).session().selectInstitution(kHead));
    QTemporaryDir folder;
    const QString file = writeBranchFile(folder.path());
    QByteArray xml = archive::readFirst(file, password).data;
    // Finds the GR3 field's text in the XML. The assert makes sure the search found it.
    const qsizetype at = xml.indexOf("Field=\"GR3\">");
    ASSERT_GT(at, 0);
    // from is the first character after the field tag's '>'. The text up to the next '<' is
    // replaced by escaped markup; once the XML entities are decoded it reads <b>x</b> <h1>y</h1>
    // &amp;. The doubled &amp;amp; keeps one literal &amp;.
    const qsizetype from = xml.indexOf('>', at) + 1;
    xml.replace(from, xml.indexOf('<', from) - from, "&lt;b&gt;x&lt;/b&gt; &lt;h1&gt;y&lt;/h1&gt; &amp;amp;");
    archive::write(file, {{"kvarnetdbf.xml", xml}}, password);

    // Real message boxes; the file is chosen without a dialog.
    QtDialogs boxes;
    dialogs.fileNames = {file};
    QStringList shown;
    QList<Qt::TextFormat> formats;
    // A message box's exec blocks the test, so a 10 ms polling timer reads each box and closes it.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        // qt_msgbox_label is the QLabel inside QMessageBox. If it is not found, AutoText is
        // recorded and the format check below fails.
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        shown << box->text();
        formats << (label ? label->textFormat() : Qt::AutoText);
        box->done(QMessageBox::Ok);
    });
    inModal<BranchMergeWindow>(Command::MergeBranchFile, [&](BranchMergeWindow *m) {
        // Real boxes are switched on only inside the merge window and only around ChooseFile, so
        // only its messages are read.
        dialogs.boxes = &boxes;
        reader.start(10);
        m->command(BranchMergeWindow::Command::ChooseFile)->trigger();
        reader.stop();
        dialogs.boxes = nullptr;
    });
    ASSERT_EQ(shown.size(), 1);
    // The decoded value must appear as written, with its tags and entity as plain characters,
    // inside the "not a number" message for GR3.
    EXPECT_TRUE(shown[0].contains("значение \"<b>x</b> <h1>y</h1> &amp;\" графы GR3 не является числом")) << shown[0].toStdString();
    EXPECT_EQ(formats[0], Qt::PlainText);
}

TEST_F(ExchangeCommands, WithoutBranchesOfTheHeadNothingCanBeMerged)
{
    ASSERT_TRUE(parts(w).session().selectInstitution(kHead));
    QTemporaryDir folder;
    const QString file = writeBranchFile(folder.path());
    // The branch now belongs to another head organisation: the head has none left.
    dm->conn().exec("UPDATE T_INSTITUTION SET PARENT_ID = 101502 WHERE PARENT_ID = 101500 AND ID <> 101500");
    const double before = branchValue();
    inModal<BranchMergeWindow>(Command::MergeBranchFile, [&](BranchMergeWindow *m) {
        dialogs.fileNames = {file};
        m->command(BranchMergeWindow::Command::ChooseFile)->trigger();
        EXPECT_EQ(dialogs.messages.back().text,
                  "Невозможно загрузить информацию филиала.\n\rВ программе для головной образовательной организации филиалы отсутствуют.");
        EXPECT_EQ(dialogs.messages.back().icon, MsgIcon::Warning);
        EXPECT_FALSE(m->command(BranchMergeWindow::Command::ReplaceBranch)->isEnabled());
        EXPECT_TRUE(m->filePanel()->isHidden());
        // Calls the replacement directly while its command is disabled; the unchanged sum below
        // shows that this call wrote nothing.
        m->replaceBranch();
    });
    EXPECT_DOUBLE_EQ(branchValue(), before);
}

TEST_F(ExchangeCommands, BackupThroughTheChooserAndRestoreFromTheMenu)
{
    QTemporaryDir folder;
    const double original = branchValue();
    // The chooser is driven inside its modal loop: pick the temporary folder, then write the copy
    // into it.
    inModal<FolderChooser>(Command::Backup, [&](FolderChooser *c) {
        c->selectFolder(folder.path());
        c->writeIntoSelectedFolder();
    });
    const QString archive = QDir(folder.path()).filePath("kvarnetdb.zip");
    ASSERT_TRUE(QFile::exists(archive));
    EXPECT_EQ(dialogs.messages.back().text, "Копия БД Кварнет сформирована.\r\nПроверьте наличие файла kvarnetdb.zip в папке\r\n" +
                                                QDir(folder.path()).absolutePath());

    // Changes the data after the backup, so that the restore must bring back the sum taken at
    // backup time.
    dm->conn().exec("UPDATE T_DATA SET GR3 = GR3 + 1000 WHERE ID = 101501");
    dialogs.fileNames = {archive};
    bool connectedWhileShown = false;
    // Called as each message is shown; it records whether the database was open again at that
    // moment.
    dialogs.whileShown = [&](const test::RecordedMessage &) { connectedWhileShown = dm->conn().isOpen(); };
    parts(w).command(Command::RestoreBackup)->trigger();
    EXPECT_EQ(dialogs.messages.back().text, "Резервная копия БД восстановлена");
    EXPECT_TRUE(connectedWhileShown) << "the success is told once the workspace is connected again";
    EXPECT_DOUBLE_EQ(branchValue(), original);
    // The reconnected window has its list of organisations loaded again.
    EXPECT_FALSE(parts(w).session().institutions().empty());
}

// A restore from an archive that cannot be used leaves the data and the window as they were. An
// archive that cannot be read ends the command with the program's one error message (the window
// never let its data go); an archive without the database and a database of another year's form
// are refused after the copy was tried, and the window reconnects.
TEST_F(ExchangeCommands, ARestoreFromAnUnusableArchiveKeepsTheDataAndTheWindow)
{
    QTemporaryDir folder;
    inModal<FolderChooser>(Command::Backup, [&](FolderChooser *c) {
        c->selectFolder(folder.path());
        c->writeIntoSelectedFolder();
    });
    const QString archive = QDir(folder.path()).filePath("kvarnetdb.zip");
    ASSERT_TRUE(QFile::exists(archive));
    // The untouched backup bytes are kept; their first half makes the damaged archive.
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // The database entry is taken out so it can be packed again under a wrong password or a wrong
    // entry name.
    const QByteArray database = archive::read(archive, "kvarnetdb.mdb", password).data;
    // A fresh program folder whose database has the form 670 row deleted. Its file bytes stand for
    // a database of another year's form.
    test::ProgramDir foreignDir;
    test::openDatabase(foreignDir)->exec("DELETE FROM T_FORMS WHERE ID = 670");
    QFile foreignFile(foreignDir.file("kvarnetdb.mdb"));
    ASSERT_TRUE(foreignFile.open(QIODevice::ReadOnly));
    const QByteArray foreign = foreignFile.readAll();

    const QString refused = "Невозможно восстановить резервную копию БД. Резервная БД не восстановлена.";
    const QString connectionError = "Ошибка подключения к резервной БД. Резервная БД не восстановлена. - ";
    // Each case gives the archive bytes, the expected message openings in order, and the caption
    // and icon of the last message. It also says whether the database is open while the messages
    // are shown.
    const struct {
        const char *name;
        QByteArray zip;
        QStringList messages;  // the opening words of each message shown, in order
        QString caption;
        MsgIcon icon;          // of the last message
        bool connectedWhileShown;  // a refusal is told before the workspace is connected again
    } cases[] = {
        {"damaged archive", whole.left(whole.size() / 2),
         {"Архив " + archive + ": файл не является архивом ZIP или повреждён.\r\nСообщение системы: ошибка ZIP "}, "Ошибка",
         MsgIcon::Error, true},
        {"wrong password", archive::pack({{"kvarnetdb.mdb", database}}, "wrong"),
         {"Архив " + archive + ": неверный пароль архива или архив повреждён.\r\nСообщение системы: ошибка ZIP "}, "Ошибка", MsgIcon::Error,
         true},
        {"missing entry", archive::pack({{"other.mdb", database}}, password),
         {connectionError + "В архиве нет файла kvarnetdb.mdb", refused}, "Ошибка", MsgIcon::Warning, false},
        {"another year's form", archive::pack({{"kvarnetdb.mdb", foreign}}, password), {refused}, "Ошибка", MsgIcon::Warning,
         false},
    };
    // One entry per message shown during a case, cleared before each case.
    std::vector<bool> connectedWhileShown;
    dialogs.whileShown = [&](const test::RecordedMessage &) { connectedWhileShown.push_back(dm->conn().isOpen()); };
    // The active section and its row count must be the same after each refused restore.
    const int tag = parts(w).activeTag();
    const int rows = parts(w).model(tag)->rowCount();
    ASSERT_GT(rows, 0);
    // The changed sum must survive every refused restore, showing that no backup data was copied
    // in.
    dm->conn().exec("UPDATE T_DATA SET GR3 = GR3 + 1000 WHERE ID = 101501");
    const double changed = branchValue();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the archive at the same path, so the messages that quote the path match for
        // every case.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.zip);
        file.close();
        dialogs.messages.clear();
        connectedWhileShown.clear();
        dialogs.fileNames = {archive};
        parts(w).command(Command::RestoreBackup)->trigger();
        // The counts differ by case: the missing entry gives a connection error followed by the
        // refusal, and the others give one message.
        ASSERT_EQ(dialogs.messages.size(), size_t(c.messages.size()));
        // Every recorded state must equal the case's flag. For example, an unreadable archive is
        // reported while the data is still open.
        EXPECT_EQ(connectedWhileShown, std::vector<bool>(connectedWhileShown.size(), c.connectedWhileShown));
        for (qsizetype i = 0; i < c.messages.size(); ++i)
            EXPECT_TRUE(dialogs.messages[size_t(i)].text.startsWith(c.messages[i])) << dialogs.messages[size_t(i)].text.toStdString();
        EXPECT_EQ(dialogs.messages.back().caption, c.caption);
        EXPECT_EQ(dialogs.messages.back().icon, c.icon);
        EXPECT_DOUBLE_EQ(branchValue(), changed);
        // The window still shows the organisation's data.
        EXPECT_TRUE(parts(w).dataMain().isOpen());
        EXPECT_EQ(parts(w).activeTag(), tag);
        EXPECT_EQ(parts(w).model(tag)->rowCount(), rows);
        EXPECT_EQ(parts(w).session().current()->id, kHead);
    }
}

// A main window whose settings name a local update server that the test trusts.
struct UpdateCommands : testing::Test {
    // Recording dialogs, shell and printer are turned into the window's services, so messages are
    // recorded rather than shown unless boxes is set.
    test::RecordingDialogs dialogs;
    test::RecordingShell shell;
    test::RecordingPrinter printer;
    WindowServices services = programServices(dialogs, shell, printer);
    test::ProgramDir dir;
    test::TlsTestServer server;
    std::unique_ptr<DataModule> dm;
    QPointer<MainWindow> w;
    // The process-wide SSL default before the test. TearDown puts it back so that the added trust
    // does not reach later tests.
    QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    // The body the server returns. In these tests "0" leads to the "latest version" message and
    // "1" closes the output gate.
    QByteArray answer = "0";
    int answerDelayMs = 0;
    int paints = 0;  // paint events of the main window and its parts
    int paintsAtRequest = -1;  // at the first request

    void SetUp() override
    {
        // Adds the local server's certificate as a trusted CA to the default configuration, so the
        // program's TLS requests accept it.
        QSslConfiguration trusting = saved;
        trusting.addCaCertificate(server.certificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
        // Records how many paints happened when the first request arrived; later requests leave
        // the value alone.
        server.respond = [this](const QByteArray &) {
            if (paintsAtRequest < 0) paintsAtRequest = paints;
            return test::TlsTestServer::Answer{answer, 200, false, {}, answerDelayMs};
        };
        dir.addSamples();
        // The settings file points both update checks and uploads at the local server.
        dir.writeFile(Settings::fileName(), "[Update]\nAddress=" + server.address().toUtf8() + "\n[Upload]\nAddress=" +
                                                server.address().toUtf8() + "\n");
        dm = std::make_unique<DataModule>(dir.path(), Settings::load(dir.path()));
        // The window is made in the start callback. countPaints runs after it exists, because the
        // counter is parented to the window.
        dm->start([&](DataModule::StartWindow) {
            w = new MainWindow(*dm, services);
            countPaints();
            w->show();
        });
        ASSERT_TRUE(w);
        // The start-up check asks once the window is drawn.
        for (int i = 0; i < 500 && (server.requests.isEmpty() || QApplication::overrideCursor()); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
    }
    // Checks that pass on the sample: no rules, the mandatory sections those the head filled;
    // the head organisation's page bound.
    checks::RuleBook noRules;
    void passTheChecksOfTheHead()
    {
        // Control checks run against an empty rule book, so none can fail.
        services.controlRules = [this]() -> const checks::RuleBook & { return noRules; };
        // Clears InRep for every form 670 section where the head has no row with a positive GR3 to
        // GR30 sum. Only sections the head filled stay mandatory.
        dm->conn().exec(
            "UPDATE T_SECTION SET InRep = 0 WHERE ID_FORM = 670 AND ID_SECTION NOT IN (SELECT ID_SECTION FROM T_DATA WHERE ID = "
            "101500 AND ID_FORM = 670 AND (GR3+GR4+GR5+GR6+GR7+GR8+GR9+GR10+GR11+GR12+GR13+GR14+GR15+GR16+GR17+GR18+GR19+GR20+GR21+"
            "GR22+GR23+GR24+GR25+GR26+GR27+GR28+GR29+GR30) > 0)");
        ASSERT_TRUE(parts(w).session().selectInstitution(101500));
        parts(w).bindCurrentPage();
    }
    void countPaints()
    {
        // Goes with the window.
        struct Counter : QObject {
            UpdateCommands *t;
            // Parented to the window, so it is deleted with it. The filter is installed on the
            // application, so it sees paint events of every widget.
            explicit Counter(UpdateCommands *f) : QObject(f->w.data()), t(f) {}
            bool eventFilter(QObject *o, QEvent *e) override
            {
                // Counts paints of the window and its descendants only. The QPointer is null once
                // the window is gone, and nothing is counted then.
                if (e->type() == QEvent::Paint && o->isWidgetType() && t->w &&
                    (o == t->w.data() || t->w->isAncestorOf(static_cast<QWidget *>(o))))
                    ++t->paints;
                // Returning false lets every event carry on to its widget.
                return false;
            }
        };
        qApp->installEventFilter(new Counter(this));
    }
    void TearDown() override
    {
        // Deletes the window, then delivers pending deferred deletes so objects queued for
        // deletion go before the SSL default is restored.
        delete w.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QSslConfiguration::setDefaultConfiguration(saved);
    }
};

TEST_F(UpdateCommands, TheCheckRunsAtStartOnDemandAndBeforeOutput)
{
    // Only the start-up check has asked so far.
    ASSERT_EQ(server.requests.size(), 1) << "at start";
    // The server compares the program file's version, the one the about box shows, with its newest.
    EXPECT_TRUE(server.requests[0].contains("name=\"VersionProgram\"\r\n\r\n9.4.18.0\r\n"));
    EXPECT_TRUE(dialogs.messages.empty());

    bool busyWhileWaiting = false;
    // Notes whether the busy cursor is set while the request is being answered.
    server.respond = [&](const QByteArray &) {
        busyWhileWaiting = QApplication::overrideCursor() != nullptr;
        return test::TlsTestServer::Answer{"0"};
    };
    parts(w).command(Command::Update)->trigger();
    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_FALSE(QApplication::overrideCursor());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "У вас установлена последняя версия программы " + form::builtIn().reportTitle() + ".");

    // A newer version closes the gate of both file outputs; the backup asks nothing.
    server.respond = [](const QByteArray &) { return test::TlsTestServer::Answer{"1"}; };
    const QString refusal = "Формирование выходного файла возможно только после обновления программы " + form::builtIn().reportTitle() +
                            ".\n\rДля обновления программы в меню нажмите кнопку \"Обновление\"";
    // With "1" as the answer, both output commands are refused with the same note and make no
    // file.
    for (Command item : {Command::BranchFile, Command::MinistryFile}) {
        dialogs.messages.clear();
        parts(w).command(item)->trigger();
        ASSERT_EQ(dialogs.messages.size(), 1u) << item;
        EXPECT_EQ(dialogs.messages[0].text, refusal);
        EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Information);
    }
    // The backup must make no request. The zero timer closes whatever modal window it opens.
    const auto requests = server.requests.size();
    QTimer::singleShot(0, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) modal->close();
    });
    parts(w).command(Command::Backup)->trigger();
    EXPECT_EQ(server.requests.size(), requests);
}

TEST_F(UpdateCommands, TheHiddenUploadSendsTheMinistryFileForTheHeadOrganisation)
{
    passTheChecksOfTheHead();
    const auto before = server.requests.size();
    // The upload connects directly, whatever proxy the system names.
    qputenv("https_proxy", "http://127.0.0.1:9");
    parts(w).command(Command::MinistryFileAndUpload)->trigger();
    // Removed at once so that later tests see no proxy.
    qunsetenv("https_proxy");
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(dialogs.messages[0].text, "Копия выходного файла сформирована и отправлена на сервер.");
    ASSERT_EQ(server.requests.size(), before + 1);
    const QByteArray request = server.requests.back();
    EXPECT_TRUE(request.startsWith("POST /up.php "));
    EXPECT_TRUE(request.contains("name=\"ID\"\r\n\r\n101500\r\n"));
    // The uploaded copy is kept beside the data in SendData. Its single zip name must be the
    // filename in the request.
    const QStringList copies = QDir(dm->beside("SendData")).entryList({"*.zip"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(request.contains("filename=\"" + copies[0].toUtf8() + "\""));
}

// Servers' answers reach the user in real message boxes as the text they are, never as markup.
TEST_F(UpdateCommands, MessageBoxesShowServersAnswersAsPlainText)
{
    passTheChecksOfTheHead();

    QtDialogs boxes;
    dialogs.boxes = &boxes;
    struct Shown {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
    };
    std::vector<Shown> shown;
    // Reads every box that opens, then closes it.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        shown.push_back({box->text(), label ? label->textFormat() : Qt::AutoText});
        box->done(QMessageBox::Ok);
    });
    reader.start(10);

    // The update check before the output hears "0"; the upload hears the markup.
    QByteArray uploadAnswer;
    // Requests are told apart by path: the upload gets the answer under test, and every other
    // request gets "0".
    server.respond = [&](const QByteArray &request) {
        return test::TlsTestServer::Answer{request.startsWith("POST /up.php ") ? uploadAnswer : QByteArray("0")};
    };
    const QByteArray markup = "<h1>КРУПНО</h1><i>курсив</i> <b>жирно</b> &amp; 7";
    // The first answer is markup the program reports as is. The second is quoted inside a longer
    // message.
    for (const QByteArray &a : {markup, QByteArray("<b>garbage</b> &amp;")}) {
        uploadAnswer = a;
        parts(w).command(Command::MinistryFileAndUpload)->trigger();
    }
    dialogs.boxes = nullptr;

    ASSERT_EQ(shown.size(), 2u);
    // The first box shows the answer's bytes exactly, tags included.
    EXPECT_EQ(shown[0].text, QString::fromUtf8(markup));
    EXPECT_TRUE(shown[1].text.contains("<b>garbage</b> &amp;")) << shown[1].text.toStdString();
    // Every box's label uses plain text, so the tags are never drawn as formatting.
    for (const Shown &s : shown) EXPECT_EQ(s.format, Qt::PlainText) << s.text.toStdString();
}

// A server that answers late: the window is on the screen and drawn before the start-up check
// asks, and while any check waits the window shows what it waits for, without turning grey.
struct SlowUpdateServer : UpdateCommands {
    void SetUp() override
    {
        // Set before the base SetUp, so the start-up check also waits 1.5 s per answer.
        answerDelayMs = 1500;
        UpdateCommands::SetUp();
    }
};

TEST_F(SlowUpdateServer, TheWindowIsDrawnFirstAndTheWaitIsShown)
{
    ASSERT_EQ(server.requests.size(), 1) << "at start";
    // A positive paint count at the first request shows the window was drawn before the check
    // asked.
    EXPECT_GT(paintsAtRequest, 0) << "the window was not drawn before the start-up check";

    struct Seen {
        bool noteShown = false, windowEnabled = false, busyCursor = false, closeRefused = false;
        QString text;
        int paintsDuringWait = 0;
    } seen;
    int paintsBefore = 0;
    // At 100 ms, inside the wait, the paint count is noted and a repaint is requested, so paints
    // during the wait can be counted.
    QTimer::singleShot(100, [&] { paintsBefore = paints; w->update(); });
    // At 1000 ms the 1500 ms answer is still pending, so this reads the window in the middle of
    // the wait.
    QTimer::singleShot(1000, [&] {
        const auto *note = w->findChild<QProgressDialog *>(QStringLiteral("WaitNote"));
        seen.noteShown = note && note->isVisible();
        seen.text = note ? note->labelText() : QString();
        seen.windowEnabled = w->isEnabled();
        seen.busyCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        seen.paintsDuringWait = paints - paintsBefore;
        // What the user does meanwhile is dropped: a click on a command, a key, closing.
        for (QToolBar *bar : w->findChildren<QToolBar *>())
            if (QWidget *button = bar->widgetForAction(parts(w).command(Command::Update)))
                QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(w, Qt::Key_F4, Qt::AltModifier);
        // close() returns false when the close is refused.
        seen.closeRefused = !w->close();
    });
    parts(w).command(Command::Update)->trigger();
    EXPECT_TRUE(seen.noteShown);
    EXPECT_EQ(seen.text, "Проверка наличия обновлений…");
    EXPECT_TRUE(seen.windowEnabled);
    EXPECT_TRUE(seen.busyCursor);
    EXPECT_GT(seen.paintsDuringWait, 0) << "the window did not repaint while waiting";
    EXPECT_TRUE(seen.closeRefused);
    EXPECT_TRUE(w->isVisible());
    // Two requests: the start-up check and this command.
    EXPECT_EQ(server.requests.size(), 2) << "a click during the wait made a request of its own";
    // The answer is then told as always, and the note and the busy cursor are gone.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "У вас установлена последняя версия программы " + form::builtIn().reportTitle() + ".");
    EXPECT_FALSE(QApplication::overrideCursor());
    const auto *note = w->findChild<QProgressDialog *>(QStringLiteral("WaitNote"));
    // The note is either gone from the window or hidden.
    EXPECT_TRUE(!note || !note->isVisible());
}

}  // namespace
