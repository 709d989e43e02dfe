/*
 * Exercises the program's start, in which DataModule::start decides which first window opens
 * (main, branch registration or none) from what the database holds. On a first start of a head
 * installation it imports the organisation list and the data archive, and it reports any failure
 * as one error dialog. The Startup fixture gives each test a fresh program directory and records
 * the windows the start asks for and the dialogs it tells through test::Told. After the start
 * returns, the fixture reopens the database with its own connection to count rows. Separate tests
 * cover the lock-wait setting, blank branch names, and the launcher's report when the windows
 * library cannot be loaded.
 */
#include "model/Form.h"
#include "startup/DataModule.h"
#include "startup/ProgramLaunch.h"
#include "platform/ProgramLibrary.h"
#include "model/Files.h"
#include "model/FormDescription.h"
#include "model/Report.h"
#include "platform/Archive.h"
#include "platform/Settings.h"
#include "support/FullDisk.h"
#include "support/TestSupport.h"
#include "workspace/Session.h"
#include "workspace/BranchRegistration.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>

#include <chrono>
#include <set>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kv;
using Start = DataModule::StartWindow;

namespace {

// The start as the program runs it: a failed start is told and opens no window.
Start startAndTell(test::Told &told, DataModule &dm, const std::function<void(Start)> &createWindow,
                   const std::function<void()> &meanwhile = {})
{
    // If dm.start throws, the assignment never runs and opened keeps None. The tests then find the
    // error among told's messages, as the window-error test shows.
    Start opened = Start::None;
    told.guarded([&] { opened = dm.start(createWindow, meanwhile); });
    return opened;
}

// Each test gets its own ProgramDir, a Told that collects dialogs, and created, which holds the
// windows the start asked for in the order asked.
struct Startup : testing::Test {
    test::Told dialogs;
    test::ProgramDir dir;
    std::vector<Start> created;

    Start start()
    {
        // A new DataModule is made on every call and dropped on return, so repeated start() calls
        // in one test behave like separate program starts on the same directory.
        auto dm = dir.dataModule();
        return startAndTell(dialogs, *dm, [this](Start w) { created.push_back(w); });
    }
    int count(const QString &sql)
    {
        // A separate connection is opened for each query, so the count sees what the start
        // committed rather than state held inside a DataModule. A NULL result, such as min over no
        // rows, converts to 0.
        auto conn = test::openDatabase(dir);
        return conn->scalar(sql).toInt();
    }
    void exec(const QString &sql)
    {
        // Used to shape the database before start(), again through its own short-lived connection.
        auto conn = test::openDatabase(dir);
        conn->execScript(sql);
    }
    void writeDataArchive(const QByteArray &xml, const QString &entry = "Export_Data.xml")
    {
        // Packs one XML entry, named Export_Data.xml unless the test names it otherwise, into the
        // data archive under the default archive password.
        archive::write(dir.file(files::DataArchive), {{entry, xml}}, Settings::defaultArchivePassword());
    }
    // Names of the plain files directly in the program directory, sorted by name, so two snapshots
    // can be compared to prove a start added or left nothing.
    QStringList filesBeside() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
};

// 1652 is its own parent and the other three have parent 1652. Three carry P1 = 7 and 2001 has no
// P1, so the protection tests can see which values the start changed.
const QByteArray kInstitutions = R"(<dataroot>
 <T_INSTITUTION><ID>1652</ID><PARENT_ID>1652</PARENT_ID><NAME>Колледж</NAME><P1>7</P1></T_INSTITUTION>
 <T_INSTITUTION><ID>666667011</ID><PARENT_ID>1652</PARENT_ID><NAME>Филиал 1</NAME><P1>7</P1></T_INSTITUTION>
 <T_INSTITUTION><ID>2000</ID><PARENT_ID>1652</PARENT_ID><NAME>Филиал 2</NAME><P1>7</P1></T_INSTITUTION>
 <T_INSTITUTION><ID>2001</ID><PARENT_ID>1652</PARENT_ID><NAME>Филиал 3</NAME></T_INSTITUTION>
</dataroot>)";

// Builds one data record of form 670, ID_VO 0, row 1, for organisation id in the given section.
// values goes in verbatim so a test can plant a bad field; dataRow(1652, 9) yields
// <ID>1652</ID>…<ID_SECTION>9</ID_SECTION><ID_ROW>1</ID_ROW><GR3>4</GR3>.
QByteArray dataRow(int id, int section, const char *values = "<GR3>4</GR3>")
{
    return QStringLiteral("<r><ID>%1</ID><ID_FORM>670</ID_FORM><ID_VO>0</ID_VO><ID_SECTION>%2</ID_SECTION>"
                          "<ID_ROW>1</ID_ROW>%3</r>")
        .arg(id)
        .arg(section)
        .arg(QString::fromUtf8(values))
        .toUtf8();
}

}  // namespace

TEST_F(Startup, OrganisationsPresentOpenTheMainWindowWithoutReadingAnythingElse)
{
    // Dropping T_TYPE_DB makes any read of it fail, so a start that still reaches Main shows the
    // installation kind is not consulted once organisations exist.
    exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'A'); DROP TABLE T_TYPE_DB;");
    EXPECT_EQ(start(), Start::Main);
    EXPECT_EQ(created, std::vector<Start>{Start::Main});
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Startup, BranchInstallationOpensRegistrationAndImportsNothing)
{
    // TYPE_DB = 1 makes this a branch installation. Even with samples present, both counts stay 0,
    // so a branch start imports nothing.
    exec("UPDATE T_TYPE_DB SET TYPE_DB = 1;");
    dir.addSamples();
    EXPECT_EQ(start(), Start::BranchRegistration);
    EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM T_DATA"), 0);
}

TEST_F(Startup, EmptyInstallationKindCountsAsHeadAndImports)
{
    // With T_TYPE_DB empty the start behaves as a head installation and imports the list. With no
    // archive, T_DATA stays empty.
    exec("DELETE FROM T_TYPE_DB;");
    dir.writeFile(files::InstitutionList, kInstitutions);
    EXPECT_EQ(start(), Start::Main);
    EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION"), 4);
    EXPECT_EQ(count("SELECT count(*) FROM T_DATA"), 0) << "no archive: organisations only";
}

TEST_F(Startup, EmptyInstallationKindImportsOnceAndOpensTheMainWindowAtEveryStart)
{
    exec("DELETE FROM T_TYPE_DB;");
    dir.addSamples();
    // The first start imports. The two later starts find organisations and skip the import, so
    // both counts must stay exactly as after the first.
    ASSERT_EQ(start(), Start::Main);
    const int institutions = count("SELECT count(*) FROM T_INSTITUTION");
    const int rows = count("SELECT count(*) FROM T_DATA");
    EXPECT_GT(institutions, 0);
    EXPECT_GT(rows, 100);
    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(start(), Start::Main);
        EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION"), institutions);
        EXPECT_EQ(count("SELECT count(*) FROM T_DATA"), rows);
    }
    EXPECT_EQ(created, std::vector<Start>(3, Start::Main));
    // T_TYPE_DB is still empty after three starts, so importing never records an installation
    // kind.
    EXPECT_EQ(count("SELECT count(*) FROM T_TYPE_DB"), 0) << "the start does not choose the installation kind";
    EXPECT_TRUE(dialogs.messages.empty()) << "the warning is the main window's";
}

TEST_F(Startup, ConnectionFailuresShowTheMessageAndOpenNoWindow)
{
    struct Case {
        std::function<void(const test::ProgramDir &)> breakIt;
        QString text;
    };
    const Case cases[] = {
        {[](const test::ProgramDir &d) { QFile::remove(d.file(files::Database)); },
         "Ошибка подключения к БД - Не удалось открыть базу данных: файл базы данных не найден или недоступен.\r\n"
         "Сообщение базы данных: unable to open database file"},
        {[](const test::ProgramDir &d) {
             // The database is opened with the right key first, because the rekey or DROP has to
             // act on the real file.
             db::Connection c;
             c.open(d.file(files::Database), Settings::defaultDatabaseKey());
             c.execScript("PRAGMA rekey = 'other';");
         },
         "Ошибка подключения к БД - Не удалось открыть базу данных: файл не является базой данных программы, повреждён "
         "или ключ базы данных неверен.\r\nКлюч базы данных, заданный в файле kvarnet.ini (раздел [Security], параметр "
         "DatabaseKey=, а без него - встроенный ключ программы), не подходит к этому файлу. Проверьте ключ в файле "
         "kvarnet.ini; если он верен, восстановите базу данных из резервной копии.\r\nСообщение базы данных: file is "
         "encrypted or is not a database"},
        {[](const test::ProgramDir &d) {
             db::Connection c;
             c.open(d.file(files::Database), Settings::defaultDatabaseKey());
             c.execScript("DROP TABLE T_INSTITUTION;");
         },
         "Ошибка подключения к БД - Не удалось выполнить запрос к базе данных: ошибка в запросе или в структуре базы "
         "данных.\r\nСообщение базы данных: no such table: T_INSTITUTION"},
    };
    for (const auto &c : cases) {
        // A fresh ProgramDir per case keeps one case's damage from reaching the next. Clearing
        // messages makes the size check count only this case's dialog.
        test::ProgramDir d;
        c.breakIt(d);
        dialogs.messages.clear();
        std::vector<Start> windows;
        auto dm = d.dataModule();
        EXPECT_EQ(startAndTell(dialogs, *dm, [&](Start w) { windows.push_back(w); }), Start::None);
        EXPECT_TRUE(windows.empty());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, c.text);
        EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
        EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
    }
}

TEST_F(Startup, AnErrorWhileCreatingTheWindowIsShownTheSameWay)
{
    exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'A');");
    auto dm = dir.dataModule();
    // An exception from the window callback itself goes through the same report as a connection
    // failure: the prefix plus the error's message, and the result None.
    EXPECT_EQ(startAndTell(dialogs, *dm, [](Start) { throw db::Error("boom"); }), Start::None);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Ошибка подключения к БД - boom");
}

// Work for the first window done while the database is being opened: it runs on the caller's
// thread before any window is created, and its failure counts only when the main window opens.
// The opening may also be begun before the start (before the application object): its errors
// are still the start's.
TEST_F(Startup, WorkDoneWhileTheDatabaseOpensWaitsForTheDecision)
{
    // Organisations leads to Main, Branch to branch registration, and Missing to a connection
    // failure.
    enum class Db { Organisations, Branch, Missing };
    struct Case {
        const char *what;
        Db db;
        bool meanwhileFails;
        Start result;
        std::vector<Start> windows;
        QString message;  // empty: none
    };
    const QString missing = "Ошибка подключения к БД - Не удалось открыть базу данных: файл базы данных не найден или "
                            "недоступен.\r\nСообщение базы данных: unable to open database file";
    // A failing meanwhile stops only the main window, and its error is shown. Registration opens
    // despite it. With no database, the connection error is the one shown whether or not meanwhile
    // also fails.
    const Case cases[] = {
        {"main window", Db::Organisations, false, Start::Main, {Start::Main}, {}},
        {"main window, its preparation failed", Db::Organisations, true, Start::None, {}, "Ошибка подключения к БД - boom"},
        {"registration needs no main window", Db::Branch, true, Start::BranchRegistration, {Start::BranchRegistration}, {}},
        {"the connection's error comes first", Db::Missing, true, Start::None, {}, missing},
        {"no database", Db::Missing, false, Start::None, {}, missing},
    };
    // Each case runs twice, the second time with beginOpening called before start, to show an
    // early opening reports the same outcome and message.
    for (const bool begunEarly : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (begunEarly ? ", opening begun early" : ""));
        test::ProgramDir d;
        {
            auto conn = test::openDatabase(d);
            if (c.db == Db::Organisations) conn->execScript("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'A');");
            if (c.db == Db::Branch) conn->execScript("UPDATE T_TYPE_DB SET TYPE_DB = 1;");
        }
        if (c.db == Db::Missing) QFile::remove(d.file(files::Database));
        dialogs.messages.clear();
        auto dm = d.dataModule();
        if (begunEarly) dm->beginOpening();
        std::vector<Start> windows;
        // ranOn stays a default id until meanwhile runs. The comparison inside the window callback
        // therefore also proves meanwhile ran before any window was made.
        std::thread::id ranOn;
        bool connectedAtWindow = false;
        const Start result = startAndTell(dialogs, *dm,
            [&](Start w) {
                EXPECT_EQ(ranOn, std::this_thread::get_id()) << "prepared before the window";
                // Records whether the module's connection is already open when a window is
                // created.
                connectedAtWindow = dm->conn().isOpen();
                windows.push_back(w);
            },
            [&] {
                ranOn = std::this_thread::get_id();
                if (c.meanwhileFails) throw db::Error("boom");
            });
        EXPECT_EQ(result, c.result);
        // This holds in every case, including Missing, so meanwhile runs even when the connection
        // then fails.
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_EQ(windows, c.windows);
        if (!windows.empty()) {
            EXPECT_TRUE(connectedAtWindow);
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.empty());
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].text, c.message);
            EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
        }
    }
}

// The thread that opens the database also reads the generic sections of the form for the
// first window and hands them over once; an error of that reading goes to the one who takes
// them, as if they had read it themselves.
TEST_F(Startup, TheOpeningThreadReadsTheFormDescriptionAndHandsItOverOnce)
{
    exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'A');");
    {
        auto dm = dir.dataModule();
        dm->beginOpening();
        ASSERT_EQ(startAndTell(dialogs, *dm, [](Start) {}), Start::Main);
        // expected is read a second time straight from the open connection, as the reference for
        // what the opening thread handed over.
        const std::vector<GenericSection> expected = loadGenericSections(dm->conn(), form::builtIn().id);
        ASSERT_FALSE(expected.empty());
        // Only the form the opening thread read can be taken. A request for any other id returns
        // empty.
        EXPECT_FALSE(dm->takeGenericSections(form::builtIn().id + 1)) << "another form is read by its reader";
        const auto taken = dm->takeGenericSections(form::builtIn().id);
        ASSERT_TRUE(taken);
        ASSERT_EQ(taken->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].id);
            EXPECT_EQ((*taken)[i].id, expected[i].id);
            EXPECT_EQ((*taken)[i].heading, expected[i].heading);
            EXPECT_EQ((*taken)[i].grid.columns.size(), expected[i].grid.columns.size());
            EXPECT_EQ((*taken)[i].hasAppendix, expected[i].hasAppendix);
            EXPECT_EQ((*taken)[i].appendixGrid.columns.size(), expected[i].appendixGrid.columns.size());
        }
        EXPECT_FALSE(dm->takeGenericSections(form::builtIn().id)) << "handed over once";
        // After connect(), take still returns empty: a plain connection does not read the
        // description ahead.
        dm->connect();
        EXPECT_FALSE(dm->takeGenericSections(form::builtIn().id)) << "a plain connection reads nothing ahead";
    }

    // Picks the smallest section of form 670 whose ID_TYPE is 2 and deletes its column 2, so
    // reading the description fails on the opening thread.
    const int section = count("SELECT min(ID_SECTION) FROM T_SECTION WHERE ID_FORM = 670 AND ID_TYPE = 2");
    exec(QStringLiteral("DELETE FROM T_FORM_COL WHERE ID_FORM = 670 AND ID_SECTION = %1 AND ID_COLUMN_NUM = 2;").arg(section));
    // A new module is made here, after the first one was destroyed at the end of the block above.
    auto dm = dir.dataModule();
    dm->beginOpening();
    // The description error reaches neither the start's result nor a dialog. It is held until
    // takeGenericSections raises it.
    ASSERT_EQ(startAndTell(dialogs, *dm, [](Start) {}), Start::Main) << "the decision does not depend on the description";
    EXPECT_TRUE(dialogs.messages.empty());
    try {
        dm->takeGenericSections(form::builtIn().id);
        ADD_FAILURE() << "the reading's error was not raised";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Описание формы: раздел %1, нет столбца 2").arg(section));
    }
    // Once raised, the error is spent, and a second take for the same form returns empty.
    EXPECT_FALSE(dm->takeGenericSections(form::builtIn().id)) << "the error is raised once";
}

TEST_F(Startup, MissingOrganisationListEndsWithItsMessage)
{
    // The fresh directory has no organisation list, so the start ends with that file's message and
    // nothing lands in T_INSTITUTION.
    EXPECT_EQ(start(), Start::None);
    EXPECT_TRUE(created.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "Не найден файл со списком образовательных организаций\r\n"
              "Обратитесь к разработчикам программного обеспечения.");
    EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION"), 0);
}

TEST_F(Startup, ProtectionPassMarksOrganisationsWithRowsInProtectedSections)
{
    dir.writeFile(files::InstitutionList, kInstitutions);
    // Traced against the results: rows in sections 9 and 6 set P1 = 1, section 7 leaves P1 as
    // imported, and 666667011, though its row is in section 9, gets 0.
    writeDataArchive("<T>" + dataRow(666667011, 9) + dataRow(1652, 9) + dataRow(2000, 7) +
                     dataRow(2001, 6, "<GR3>0</GR3>") + "</T>");
    ASSERT_EQ(start(), Start::Main);
    auto conn = test::openDatabase(dir);
    auto p1 = [&](int id) { return conn->scalar("SELECT P1 FROM T_INSTITUTION WHERE ID = :ID", {{":ID", id}}).toInt(); };
    EXPECT_EQ(p1(666667011), 0) << "exempt";
    EXPECT_EQ(p1(1652), 1);
    EXPECT_EQ(p1(2000), 7) << "rows only in section 7 keep the imported value";
    EXPECT_EQ(p1(2001), 1) << "a row of zeros counts";
    // The organisation the form file exempts keeps its loaded data open to editing.
    for (const Institution &inst : loadInstitutions(*conn)) {
        // Only these two are checked: the exempt organisation stays editable and 1652, now with P1
        // = 1, is protected.
        if (inst.id == 666667011 || inst.id == 1652) {
            EXPECT_EQ(inst.p1Protected(), inst.id == 1652) << inst.id;
        }
    }
}

TEST_F(Startup, TheFirstStartMarksByTheSectionsAndLeavesOpenTheOrganisationsOfTheDescriptionItIsHanded)
{
    // Rows of 666667011 and 1652 in section 9, of 2000 in section 7, of 2001 in section 6; P1
    // as loaded: 7, 7, 7 and none.
    const std::vector<int> own = form::builtIn().protectedSections;
    // Each case replaces the form's exempt set and protected sections and lists the P1 expected
    // per organisation. In "both", sections {6, 7} give 2001 P1 = 1 and exempt 2000 gets 0, while
    // section 9 is unprotected so 666667011 and 1652 keep 7.
    const struct {
        const char *what;
        std::set<long long> exempt;
        std::vector<int> sections;
        int p1[4];  // 666667011, 1652, 2000, 2001
    } cases[] = {
        {"another exempt organisation", {1652}, own, {1, 0, 7, 1}},
        {"another protected section", form::builtIn().exemptOrganisations, {7}, {7, 7, 1, 0}},
        {"both", {2000}, {6, 7}, {7, 7, 0, 1}},
        {"no protected section", {}, {}, {7, 7, 7, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const test::ProgramDir program;
        program.writeFile(files::InstitutionList, kInstitutions);
        archive::write(program.file(files::DataArchive),
                       {{"Export_Data.xml", "<T>" + dataRow(666667011, 9) + dataRow(1652, 9) + dataRow(2000, 7) + dataRow(2001, 6) + "</T>"}},
                       Settings::defaultArchivePassword());
        // The built-in form is copied, so changing exempt organisations and sections does not
        // alter form::builtIn() for later cases.
        auto next = std::make_shared<form::Form>(form::builtIn());
        next->exemptOrganisations = c.exempt;
        next->protectedSections = c.sections;
        auto dm = program.dataModule();
        dm->setForm(next);
        ASSERT_EQ(startAndTell(dialogs, *dm, [](Start) {}), Start::Main);
        // Destroying the module closes its connection before the values are read through another
        // one.
        dm.reset();
        auto conn = test::openDatabase(program);
        const long long ids[] = {666667011, 1652, 2000, 2001};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(conn->scalar("SELECT P1 FROM T_INSTITUTION WHERE ID = :ID", {{":ID", ids[i]}}).toInt(), c.p1[i]) << ids[i];
    }
}

TEST_F(Startup, ArchiveIsReadInMemoryOnlyItsFirstEntry)
{
    dir.writeFile(files::InstitutionList, kInstitutions);
    // First entry named like the database, second entry under another password: the
    // database must stay, nothing may be written, the second entry is never opened.
    const QString zipPath = dir.file(files::DataArchive);
    archive::write(zipPath, {{"kvarnetdb.mdb", "<T>" + dataRow(1652, 5) + "</T>"}}, Settings::defaultArchivePassword());
    {
        QuaZip zip(zipPath);
        ASSERT_TRUE(zip.open(QuaZip::mdAdd));
        QuaZipFile f(&zip);
        // Adding with mdAdd appends a second entry whose path climbs out of the directory and that
        // is encrypted with a different password. Reading or extracting it would fail or write
        // outside the program directory.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly, QuaZipNewInfo("../outside.xml"), "another-password"));
        f.write("<T><r><ID>1</ID></r></T>");
        f.close();
        zip.close();
    }
    const QStringList before = filesBeside();
    ASSERT_EQ(start(), Start::Main);
    // Only the first entry's single row is imported.
    EXPECT_EQ(count("SELECT count(*) FROM T_DATA"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM T_SECTION"), 59) << "database intact";
    // An identical file list proves the entry named like the database was not extracted over it.
    EXPECT_EQ(filesBeside(), before);
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath("../outside.xml")));
}

TEST_F(Startup, FailedFirstStartLeavesNothingAndTheNextStartTriesAgain)
{
    dir.writeFile(files::InstitutionList, kInstitutions);
    // The second row puts a non-number into GR3, so parsing fails partway through the import.
    writeDataArchive("<T>" + dataRow(1652, 9) + dataRow(1652, 10, "<GR3>много</GR3>") + "</T>");
    EXPECT_EQ(start(), Start::None);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Ошибка подключения к БД - "));
    EXPECT_TRUE(dialogs.messages[0].text.contains("много"));
    // The organisations were valid, but both tables stay empty: the whole first import is undone
    // together, which lets the next start try again.
    EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM T_DATA"), 0);

    writeDataArchive("<T>" + dataRow(1652, 9) + "</T>");
    EXPECT_EQ(start(), Start::Main);
    EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION"), 4);
    // The retry succeeds, and 1652, with a row in section 9, is marked P1 = 1.
    EXPECT_EQ(count("SELECT P1 FROM T_INSTITUTION WHERE ID = 1652"), 1);
}

TEST_F(Startup, ImportsThatLeaveDataWithoutItsOrganisationAreRefused)
{
    struct Case {
        const char *what;
        QByteArray list;
        QByteArray rows;
        QString mention;
    };
    const QByteArray rows = "<T>" + dataRow(2000, 9) + dataRow(1652, 9) + "</T>";
    // These list entries carry only ID and PARENT_ID, with no name or P1.
    const auto institution = [](int id) {
        return QStringLiteral("<T_INSTITUTION><ID>%1</ID><PARENT_ID>%1</PARENT_ID></T_INSTITUTION>").arg(id).toUtf8();
    };
    const Case cases[] = {
        {"empty list", "<dataroot/>", rows, "В файле InfoScriptGenerate.xml нет ни одной образовательной организации"},
        {"rows of an organisation not in the list", "<dataroot>" + institution(2000) + "</dataroot>", rows,
         "В архиве Export_Data.zip есть данные организации 1652, которой нет в файле InfoScriptGenerate.xml"},
        // The smallest of them is named, among organisations of the list before and after it.
        {"rows of several organisations not in the list", "<dataroot>" + institution(1000) + institution(2000) + "</dataroot>",
         "<T>" + dataRow(3000, 9) + dataRow(2000, 9) + dataRow(1700, 6) + dataRow(1000, 9) + dataRow(1700, 9) +
             dataRow(1652, 6) + dataRow(1000, 6) + "</T>",
         "В архиве Export_Data.zip есть данные организации 1652, которой нет в файле InfoScriptGenerate.xml"},
    };
    // Each case shares dir with the others. The 0 counts after it also show that no earlier case
    // committed anything.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        dir.writeFile(files::InstitutionList, c.list);
        writeDataArchive(c.rows);
        EXPECT_EQ(start(), Start::None);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, ConnectionErrorPrefix + c.mention);
        EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION"), 0);
        EXPECT_EQ(count("SELECT count(*) FROM T_DATA"), 0) << "rolled back";
    }
    // Nothing was left behind: the correct list is imported at the next start.
    dir.writeFile(files::InstitutionList, kInstitutions);
    writeDataArchive(rows);
    EXPECT_EQ(start(), Start::Main);
    // With the full list, the same two rows import, confirming the refused cases left nothing that
    // blocks the first start.
    EXPECT_EQ(count("SELECT count(*) FROM T_DATA"), 2);
}

TEST_F(Startup, ArchiveErrorsAreReportedNamingTheArchive)
{
    dir.writeFile(files::InstitutionList, kInstitutions);
    const QString zipPath = dir.file(files::DataArchive);
    // Row r gets GR3 = r * 7919 % 10007 (row 2 gets 5831), so the values vary across the 400 rows.
    const QByteArray rows = [] {
        QByteArray xml = "<T>";
        for (int row = 1; row <= 400; ++row)
            xml += dataRow(1652, row, QByteArray("<GR3>" + QByteArray::number(row * 7919 % 10007) + "</GR3>").constData());
        return xml + "</T>";
    }();
    struct Case {
        const char *what;
        std::function<void()> write;
        QString mention;
    };
    const Case cases[] = {
        {"wrong password",
         [&] { archive::write(zipPath, {{"Export_Data.xml", rows}}, "another-password"); },
         "неверный пароль архива или архив повреждён"},
        {"damaged entry",
         [&] {
             archive::write(zipPath, {{"Export_Data.xml", rows}}, Settings::defaultArchivePassword());
             // The archive is reopened as raw bytes so part of the entry can be flipped while the
             // zip structure stays readable.
             QFile f(zipPath);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray bytes = f.readAll();
             for (int i = 200; i < 260; ++i) bytes[i] = char(bytes[i] ^ 0x5a);  // inside the compressed data
             f.seek(0);
             f.write(bytes);
         },
         "неверный пароль архива или архив повреждён"},
        {"entry over the limit of the settings file",
         [&] {
             // Under another password: only a refusal before reading names the size.
             dir.writeFile(Settings::fileName(), "[Import]\nMaxArchiveEntryMB=1\n");
             // The entry is 1048576 spaces plus seven bytes of tags, 1048583 bytes in all, which
             // exceeds the 1 MB limit just set.
             archive::write(zipPath, {{"Export_Data.xml", "<T>" + QByteArray(1024 * 1024, ' ') + "</T>"}},
                            "another-password");
         },
         "файл Export_Data.xml больше допустимого размера (1 МБ)"},
        {"two entries of one name",
         [&] {
             // Removes the settings file so the 1 MB limit of the previous case no longer applies.
             QFile::remove(dir.file(Settings::fileName()));
             archive::write(zipPath, {{"Export_Data.xml", rows}, {"Export_Data.xml", "<T/>"}}, Settings::defaultArchivePassword());
         },
         "в архиве несколько файлов с именем Export_Data.xml, и неизвестно, какой из них читать"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        c.write();
        // The module is built from Settings::load on each case, so a settings file written or
        // removed by the case takes effect.
        DataModule dm(dir.path(), Settings::load(dir.path()));
        EXPECT_EQ(startAndTell(dialogs, dm, [](Start) {}), Start::None);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        // "Архив " is six characters, so this compares the prefix plus that word at the start of
        // the message.
        EXPECT_EQ(dialogs.messages[0].text.left(ConnectionErrorPrefix.size() + 6), ConnectionErrorPrefix + "Архив ");
        EXPECT_TRUE(dialogs.messages[0].text.contains(zipPath)) << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.mention)) << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION"), 0);
    }
}

// A damaged input file ends the first start with a Russian message naming the file, the line
// and what was found; nothing is stored.
TEST_F(Startup, DamagedInputsAreNamedInTheMessage)
{
    // The cases cover stray text in the list, a truncated list, a control character in the
    // archive, a non-number field, a repeated organisation, and a repeated data row. Each message
    // names the file and line.
    const struct {
        QByteArray institutions, rows;
        QString message;
    } cases[] = {
        {"<dataroot>\n <T_INSTITUTION><ID>1652</ID></T_INSTITUTION>lumn>\n</dataroot>", {},
         "Ошибка в XML-файле InfoScriptGenerate.xml (строка 2): текст \"lumn>\" внутри элемента dataroot, где допускаются "
         "только элементы"},
        {"<dataroot>\n <T_INSTITUTION><ID>1652</ID>", {},
         "Ошибка в XML-файле InfoScriptGenerate.xml (строка 2): документ обрывается, не закрыв всех элементов (Premature end "
         "of document.)"},
        {kInstitutions, QByteArray("<T>\n") + dataRow(1652, 6, "<GR3>4\x01</GR3>") + "</T>",
         "Ошибка в XML-файле Export_Data.xml из архива Export_Data.zip (строка 2): недопустимый в XML символ U+0001"},
        {kInstitutions, "<T>\n" + dataRow(1652, 6, "<GR3>четыре</GR3>") + "</T>",
         "Ошибка в XML-файле Export_Data.xml из архива Export_Data.zip (строка 2): строка 1 раздела 6 организации 1652 (форма "
         "обучения 0, код 0): значение \"четыре\" не подходит для поля GR3: ожидается число"},
        {"<dataroot>\n <T_INSTITUTION><ID>1652</ID></T_INSTITUTION>\n <T_INSTITUTION><ID>1652</ID></T_INSTITUTION>\n</dataroot>", {},
         "Ошибка в XML-файле InfoScriptGenerate.xml (строка 3): организация 1652 повторяется в файле: запись с тем же ключом "
         "встречается в нём раньше"},
        {kInstitutions, "<T>\n" + dataRow(1652, 6) + "\n" + dataRow(1652, 6) + "</T>",
         "Ошибка в XML-файле Export_Data.xml из архива Export_Data.zip (строка 3): строка 1 раздела 6 организации 1652 (форма "
         "обучения 0, код 0) повторяется в файле: запись с тем же ключом встречается в нём раньше"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        dialogs.messages.clear();
        dir.writeFile(files::InstitutionList, c.institutions);
        // The archive is removed so the list-only cases do not pick up an archive left by an
        // earlier case. It is rewritten only when the case gives rows.
        QFile::remove(dir.file(files::DataArchive));
        if (!c.rows.isEmpty()) writeDataArchive(c.rows);
        EXPECT_EQ(start(), Start::None);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, ConnectionErrorPrefix + c.message) << dialogs.messages[0].text.toStdString();
        EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION"), 0);
    }
}

TEST_F(Startup, ADatabaseHeldByAnotherProgramIsWaitedForThenNamed)
{
    dir.writeFile(files::InstitutionList, kInstitutions);
    // Writes LockWaitMs into the settings file and starts a module loaded from it, so each call
    // waits as long as the argument says.
    const auto startWaiting = [this](int waitMs) {
        dir.writeFile(Settings::fileName(), QStringLiteral("[Database]\nLockWaitMs=%1\n").arg(waitMs).toUtf8());
        DataModule dm(dir.path(), Settings::load(dir.path()));
        return startAndTell(dialogs, dm, [](Start) {});
    };
    auto other = test::openDatabase(dir);
    // A second connection holds an exclusive transaction, keeping the start from using the
    // database.
    other->execScript("BEGIN EXCLUSIVE;");

    // With a 300 ms wait the lock is never released, so the start gives up with the "used by
    // another program" message.
    EXPECT_EQ(startWaiting(300), Start::None);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Ошибка подключения к БД - База данных используется другой программой");

    // Released while the start waits: the start goes on.
    dialogs.messages.clear();
    std::thread release([&other] {
        // The commit comes after 2.5 s, well inside the 20 s wait, so a Main result means the
        // start kept waiting instead of failing at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        other->execScript("COMMIT;");
    });
    const Start started = startWaiting(20000);
    // The release thread is joined before checking, so other is no longer used once the test goes
    // on.
    release.join();
    EXPECT_EQ(started, Start::Main);
    EXPECT_TRUE(dialogs.messages.empty());
}

// The wait for a locked database comes from the settings file; a value that is not a whole
// number of milliseconds above 0 keeps the built-in wait.
TEST(DatabaseSettings, TheLockWaitIsAWholeNumberAboveZeroFromTheSettingsFile)
{
    QTemporaryDir dir;
    // With no settings file at all, the built-in wait applies.
    EXPECT_EQ(Settings::load(dir.path()).databaseWaitMs(), Settings::defaultDatabaseWaitMs());
    const struct {
        const char *ini;
        int waitMs;
    } cases[] = {
        {"[Database]\nLockWaitMs=250\n", 250},
        {"[Database]\nLockWaitMs=0\n", Settings::defaultDatabaseWaitMs()},
        {"[Database]\nLockWaitMs=-5\n", Settings::defaultDatabaseWaitMs()},
        {"[Database]\nLockWaitMs=soon\n", Settings::defaultDatabaseWaitMs()},
        {"[Database]\nLockWaitMs=\n", Settings::defaultDatabaseWaitMs()},
        {"[Import]\nLockWaitMs=250\n", Settings::defaultDatabaseWaitMs()},
    };
    for (const auto &c : cases) {
        QFile ini(dir.filePath(Settings::fileName()));
        // Truncate makes each case's file replace the previous one instead of adding to it.
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(c.ini);
        ini.close();
        EXPECT_EQ(Settings::load(dir.path()).databaseWaitMs(), c.waitMs) << c.ini;
    }
}

TEST_F(Startup, ShippedSamplesImportOnceAndNotAgain)
{
    dir.addSamples();
    ASSERT_EQ(start(), Start::Main);
    const int institutions = count("SELECT count(*) FROM T_INSTITUTION");
    const int rows = count("SELECT count(*) FROM T_DATA");
    EXPECT_EQ(institutions, 3);
    EXPECT_GT(rows, 100);
    // Exactly one of the three sample organisations is its own parent.
    EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION WHERE PARENT_ID = ID"), 1);
    ASSERT_EQ(start(), Start::Main);
    EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION"), institutions);
    EXPECT_EQ(count("SELECT count(*) FROM T_DATA"), rows);
}

TEST_F(Startup, StartsWriteNothingWhenNothingChangesSoAFullDiskStillOpensTheData)
{
    dir.addSamples();
    // total_changes() counts rows changed through that connection since it opened. An unchanged
    // value before and after a call shows the call wrote nothing.
    const auto changesOf = [](db::Connection &c) { return c.scalar("SELECT total_changes()").toInt(); };
    {
        // The first start imports; opening the workspace after it writes nothing more.
        auto dm = dir.dataModule();
        ASSERT_EQ(startAndTell(dialogs, *dm, [](Start) {}), Start::Main);
        Session session(*dm);
        const int imported = changesOf(dm->conn());
        session.activate(false);
        EXPECT_EQ(changesOf(dm->conn()), imported);
    }
    // The database bytes are captured after the importing start, to compare with the file after a
    // start on a full disk.
    QFile file(dir.file(files::Database));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    {
        test::FullDisk disk;
        // With the disk full, any write would be refused and counted, so refusedWrites() == 0
        // shows no write was even tried.
        disk.setFull(true);
        auto dm = dir.dataModule();
        ASSERT_EQ(startAndTell(dialogs, *dm, [](Start) {}), Start::Main);
        Session session(*dm);
        EXPECT_NO_THROW(session.activate(false));
        EXPECT_EQ(session.institutions().size(), 3u);
        EXPECT_NO_THROW(session.activate(true));
        EXPECT_EQ(disk.refusedWrites(), 0);
        EXPECT_EQ(changesOf(dm->conn()), 0);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == bytes) << "an ordinary start leaves the database file as it was";
    file.close();
    EXPECT_TRUE(dialogs.messages.empty());

    // Only a name that holds tabs or line breaks is written.
    exec("UPDATE T_INSTITUTION SET NAME = 'Колледж' || char(9) || 'имени' || char(13) || char(10) || ' Кварнета' "
         "WHERE ID = 101501");
    // Only the stored name holding a tab and a CR LF makes activate write exactly one change. The
    // tab and CR LF are dropped with no replacement, and the space that followed them stays.
    auto dm = dir.dataModule();
    ASSERT_EQ(startAndTell(dialogs, *dm, [](Start) {}), Start::Main);
    Session session(*dm);
    session.activate(false);
    EXPECT_EQ(changesOf(dm->conn()), 1);
    EXPECT_EQ(dm->conn().scalar("SELECT NAME FROM T_INSTITUTION WHERE ID = 101501").toString(), "Колледжимени Кварнета");
}

// A start on a disk without room even for the map of the database's log is refused naming the
// full disk, and leaves beside the database only what was there before: the log and its map
// that the refused opening made are removed. They stay while another copy of the program is
// opening the database (it holds the lock file), and a log holding the commits of a killed
// program stays for the next start to apply.
TEST_F(Startup, AStartRefusedByAFullDiskNamesItAndLeavesNoFilesOfItsOwn)
{
    exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (1, 1, 'A');");
    const QString log = dir.file("kvarnetdb.mdb-wal");
    const QString map = dir.file("kvarnetdb.mdb-shm");
    int opening = -1;  // the lock file as another copy holds it while it opens the database
    // The guard closes the descriptor if a case leaves it open, including when an ASSERT returns
    // early.
    const auto closeOpening = qScopeGuard([&] {
        if (opening >= 0) ::close(opening);
    });
    const struct {
        const char *name;
        std::function<void()> before;
        QStringList kept;  // besides the files that were there before
    } cases[] = {
        {"nothing else", [] {}, {}},
        {"another copy opening",
         [&] {
             // A shared flock on kvarnetdb.ldb stands in for another copy that is opening the
             // database, beside an empty log. While that lock is held, the refused start leaves
             // the map it made.
             opening = ::open(QFile::encodeName(dir.file("kvarnetdb.ldb")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
             ASSERT_EQ(::flock(opening, LOCK_SH), 0);
             QFile(log).open(QIODevice::WriteOnly);
         },
         {"kvarnetdb.mdb-shm"}},
        {"the log of a killed program",
         [&] {
             // The child commits an update and kills itself with SIGKILL, so the commit stays in
             // the log. The parent waits for it and checks that the log is not empty.
             const pid_t pid = fork();
             if (pid == 0) {
                 db::Connection other;
                 other.open(dir.file(files::Database), Settings::defaultDatabaseKey());
                 other.execScript("UPDATE T_INSTITUTION SET NAME = 'B' WHERE ID = 1;");
                 std::raise(SIGKILL);
             }
             int status = 0;
             ASSERT_EQ(waitpid(pid, &status, 0), pid);
             ASSERT_GT(QFileInfo(log).size(), 0);
             QFile::remove(map);  // the map has to be made anew
             // The lock file the child left is removed so the next start sees no copy opening.
             QFile::remove(dir.file("kvarnetdb.ldb"));
         },
         {"kvarnetdb.mdb-shm"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // The snapshot is taken after the case's setup, so the files it made count as already
        // there.
        const QStringList before = filesBeside();
        // The log's bytes are kept, to show the refused start did not truncate or rewrite
        // committed work.
        const QByteArray logBytes = QFile::exists(log) ? [&] {
            QFile f(log);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }() : QByteArray();
        dialogs.messages.clear();
        {
            // In this mode, creating the log's map is refused as well, which is the condition
            // whose message the test checks.
            test::FullDisk disk(test::FullDisk::LogMap::Refused);
            disk.setFull(true);
            EXPECT_EQ(start(), Start::None);
        }
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(ConnectionErrorPrefix +
                                                        "Не удалось открыть базу данных: недостаточно места на диске.\r\n"
                                                        "Освободите место на диске"))
            << dialogs.messages[0].text.toStdString();
        QStringList expected = before + c.kept;
        // A kept file may also be in before, so duplicates go. Sorting matches the name order of
        // filesBeside().
        expected.removeDuplicates();
        expected.sort();
        EXPECT_EQ(filesBeside().join(' ').toStdString(), expected.join(' ').toStdString());
        if (!logBytes.isEmpty()) {
            QFile f(log);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll() == logBytes) << "the commits are kept";
        }
        if (opening >= 0) {
            ::close(std::exchange(opening, -1));
            QFile::remove(dir.file("kvarnetdb.ldb"));
        }
        // An ordinary start afterwards succeeds and removes both the log and its map.
        EXPECT_EQ(start(), Start::Main);
        EXPECT_FALSE(QFile::exists(log));
        EXPECT_FALSE(QFile::exists(map));
    }
    // The killed child's update is present, so the kept log was applied by a later start.
    EXPECT_EQ(count("SELECT count(*) FROM T_INSTITUTION WHERE NAME = 'B'"), 1) << "the killed program's commit is applied";
}

TEST(BranchRegistration, BlankNamesAreRefused)
{
    // Whitespace and a control character alone count as blank. Any visible character makes a name
    // non-blank, whatever spaces surround it.
    for (const char *blank : {"", "   ", "\t\r\n", " \x01 "}) EXPECT_TRUE(isBlankBranchName(blank)) << blank;
    for (const char *name : {"Ф", "  Филиал", "Филиал  "}) EXPECT_FALSE(isBlankBranchName(name)) << name;
}

// The program file loads its windows from a library beside it (a probe names its own by an
// absolute path); without one it can load, the process ends with code 1 and says why on
// standard error (no window can).
TEST(ProgramLaunch, AWindowsLibraryThatCannotBeLoadedIsToldOnStandardError)
{
    struct Case {
        QString library;
        QString path;  // the file looked for
        QString reason;
        // detail says whether the system's own message must follow the reason.
        bool detail;
    };
    const Case cases[] = {
        {"absent.so", files::beside(coreLibraryDir(), "absent.so"), "файл отсутствует или повреждён", true},
        {"/nonexistent/libkvwindows.so", "/nonexistent/libkvwindows.so", "файл отсутствует или повреждён", true},
        // a library without the windows' entry
        {"libkvondemand.so", files::beside(coreLibraryDir(), "libkvondemand.so"), "библиотека от другой версии программы", false},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        // Each case returns 1 from launchProgram, with an empty first argument, no argc and a null
        // argv.
        EXPECT_EQ(launchProgram(QString(), c.library, 0, nullptr), 1);
        // The captured standard error is decoded from the local 8-bit encoding before it is
        // compared with the Russian text.
        const QString told = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
        const QString head = "Не удалось загрузить библиотеку окон программы " + c.path + ": " + c.reason + ".";
        EXPECT_TRUE(told.startsWith(head)) << told.toStdString();
        EXPECT_EQ(told.contains("\r\nСообщение системы: "), c.detail) << told.toStdString();
    }
}
