/*
 * Exercises the update check, the hand-over file for the updater, the report upload, the settings
 * file and the on-demand library loader against a local TLS server. Each test sets that server's
 * answers through server.respond and inspects the requests it recorded. The Exchange fixture
 * builds an update context that trusts the server's certificate and has a fixed clock, and runs
 * checkUpdate the way the window does: the dialogs object answers the consent question and records
 * every notice told. The Upload fixture adds an upload context and a writer that puts a small
 * archive into the SendData folder before uploadMinistryFile posts it. Failures reach the tests
 * either as recorded messages or, for the upload's network errors, as a thrown NetworkError.
 */
#include "support/TlsTestServer.h"
#include "exchange/UpdateCheck.h"
#include "exchange/Upload.h"
#include "platform/OnDemand.h"
#include "platform/ProgramLibrary.h"
#include "platform/Archive.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::exchange;
using Answer = test::TlsTestServer::Answer;

namespace {

// Shared by every expected message below; its Cyrillic letters and punctuation also go through the
// hand-over file's encoding and escaping.
const QString Title = QStringLiteral("Кварнет (за 2022/2023 уч.г.)");

// Fixture state: dialogs supplies answers to questions and records each message told, server
// answers through respond and keeps every request it received, programDir receives Updateinfo.zip,
// and started lists what the fake starter was asked to run.
struct Exchange : testing::Test {
    test::Told dialogs;
    test::TlsTestServer server;
    QTemporaryDir programDir;
    QStringList started;

    // Each call builds a fresh context, so a test may change fields of its copy without affecting
    // later checks in the same test.
    UpdateContext update()
    {
        UpdateContext c;
        c.formId = 670;
        c.reportTitle = Title;
        c.formName = "Форма № " + Title;
        c.codeTemplate = "6666670_2022";
        c.version = "9.4.18.0";
        c.programDir = programDir.path();
        // The same default password is used to read the hand-over archive back in the consent
        // test.
        c.archivePassword = Settings::defaultArchivePassword();
        c.updateAddress = server.address();
        c.updaterPath = "/opt/kvarnet/update";
        // Adds the test server's self-made certificate as an authority; clearing it makes the
        // handshake fail, which two tests below rely on.
        c.https.extraAuthorities = {server.certificate().toPem()};
        c.https.timeoutMs = 1500;
        // A fixed clock keeps the Date element of the hand-over file predictable.
        c.now = QDateTime(QDate(2023, 3, 15), QTime(9, 5, 7));
        return c;
    }
    // The check as the window runs it: the question is put, the notices are told and a failure
    // is shown.
    UpdateResult check(UpdateMode mode, const UpdateContext &c, const StartProgram &start = {})
    {
        UpdateResult r;
        dialogs.guarded([&] {
            // The dialogs' confirm callback is passed in, so dialogs.answers decide the consent
            // question; without a starter, a fake one records the program and reports success, so
            // no real process runs.
            r = checkUpdate(mode, c, dialogs.confirm(), start ? start : [this](const QString &program) {
                started << program;
                return true;
            });
            // Notices are told after the check returns, so a consent question, if asked, comes
            // before them in dialogs.messages.
            dialogs.tell(r.notices);
        });
        return r;
    }
    // The upload as the window runs it: the answer is told.
    void send(const UploadContext &c, const WriteMinistryFile &write) { dialogs.tell(uploadMinistryFile(c, write)); }
    // Where the hand-over archive is expected; tests check that it is absent whenever the updater
    // is not started.
    QString updateInfo() const { return programDir.filePath("Updateinfo.zip"); }
};

// Every answer in every mode: what the user sees and whether the gate closes.
TEST_F(Exchange, UpdateAnswersInEachMode)
{
    // The common prefix of on-demand failure messages; the reason follows the " - ".
    const QString failure = "Ошибка проверки наличия обновлений программы " + Title + " - ";
    // One server answer, the mode it is checked in, and what the user should see. Answers whose
    // third field is true with an empty body are the cases where a silent server is expected.
    struct Case {
        Answer answer;
        UpdateMode mode;
        QString message;  // the start of the one message shown; empty: none
        bool newer;
    };
    // The only message expected in AtStart mode, shown just for a newer version.
    const QString newAtStart = "Доступна новая версия программы " + Title + ".\n\rДля обновления программы в меню нажмите кнопку \"Обновление\"";
    // AtStart shows only the newer-version notice and stays silent on failures; BeforeOutput shows
    // nothing and only reports newerVersion; OnDemand tells every outcome. For example, "1" with
    // status 500 gives no newer version, while "1x" and "12" are not taken as "1".
    const std::vector<Case> cases = {
        {{"0"}, UpdateMode::AtStart, "", false},
        {{"https://x#1"}, UpdateMode::AtStart, newAtStart, true},
        {{"2"}, UpdateMode::AtStart, "", false},
        {{"garbage"}, UpdateMode::AtStart, "", false},
        {{""}, UpdateMode::AtStart, "", false},
        {{"", 200, true}, UpdateMode::AtStart, "", false},
        {{"1", 500}, UpdateMode::AtStart, "", false},
        {{"0"}, UpdateMode::BeforeOutput, "", false},
        {{"1"}, UpdateMode::BeforeOutput, "", true},
        {{"2"}, UpdateMode::BeforeOutput, "", false},
        {{"1x"}, UpdateMode::BeforeOutput, "", false},
        {{""}, UpdateMode::BeforeOutput, "", false},
        {{"", 200, true}, UpdateMode::BeforeOutput, "", false},
        {{"old text 1 then 0"}, UpdateMode::OnDemand, "У вас установлена последняя версия программы " + Title + ".", false},
        {{"12"}, UpdateMode::OnDemand, "Ошибка проверки наличия обновлений программы " + Title + ".", false},
        {{"7"}, UpdateMode::OnDemand, "", false},
        {{"garbage"}, UpdateMode::OnDemand, failure + "ответ сервера не распознан", false},
        {{""}, UpdateMode::OnDemand, failure + "сервер прислал пустой ответ", false},
        {{"", 200, true}, UpdateMode::OnDemand, failure + "сервер не ответил", false},
        {{"1", 404}, UpdateMode::OnDemand, failure + "сервер 127.0.0.1 ответил: страница не найдена (404)", false},
        {{"1", 500}, UpdateMode::OnDemand, failure + "сервер 127.0.0.1 ответил: внутренняя ошибка сервера (500)", false},
    };
    for (const Case &c : cases) {
        // Names the failing case by its body and the mode's number.
        SCOPED_TRACE(c.answer.body.toStdString() + " mode " + std::to_string(int(c.mode)));
        // Captures c by reference; the lambda is replaced on each pass, so it never outlives the
        // case it reads.
        server.respond = [&](const QByteArray &) { return c.answer; };
        // Cleared so each case counts only the messages of its own check.
        dialogs.messages.clear();
        const UpdateResult r = check(c.mode, update());
        EXPECT_EQ(r.newerVersion, c.newer);
        // No case gives consent, so the updater never starts here.
        EXPECT_FALSE(r.updaterStarted);
        if (c.message.isEmpty()) {
            // The streamed front() is evaluated only when the expectation fails, that is when
            // messages is not empty.
            EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text.toStdString();
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            // Compared by start only, since failure messages may carry further detail after the
            // expected text.
            EXPECT_TRUE(dialogs.messages[0].text.startsWith(c.message)) << dialogs.messages[0].text.toStdString();
        }
    }
    // Checked once after all cases: no answer led to a start or a hand-over file.
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(QFile::exists(updateInfo()));
}

TEST_F(Exchange, TheRequestCarriesTheVersionAndTheForm)
{
    // The server's default answer is enough here, since only the request it received is inspected.
    check(UpdateMode::AtStart, update());
    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray request = server.requests[0];
    // The check is a multipart POST to a fixed path under the configured address.
    EXPECT_TRUE(request.startsWith("POST /update/CheckVersion.php HTTP/1.1")) << request.left(60).toStdString();
    EXPECT_TRUE(request.contains("multipart/form-data"));
    // Each field is matched with its CRLF framing and value; indexOf gives -1 when the text is
    // absent.
    const qsizetype version = request.indexOf("name=\"VersionProgram\"\r\n\r\n9.4.18.0\r\n");
    const qsizetype form = request.indexOf("name=\"id_form\"\r\n\r\n670\r\n");
    EXPECT_GE(version, 0);
    // Together with the line above, this proves both fields are present and that the version comes
    // first.
    EXPECT_GT(form, version);
}

TEST_F(Exchange, WithoutAnAddressNoRequestIsMade)
{
    UpdateContext c = update();
    c.updateAddress.clear();
    // The two silent modes give no newer version and no message when the address is empty.
    EXPECT_FALSE(check(UpdateMode::BeforeOutput, c).newerVersion);
    EXPECT_FALSE(check(UpdateMode::AtStart, c).newerVersion);
    EXPECT_TRUE(dialogs.messages.empty());
    check(UpdateMode::OnDemand, c);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // Only OnDemand tells the missing address, naming the settings file, section and key to fill
    // in.
    EXPECT_EQ(dialogs.messages[0].text, "Ошибка проверки наличия обновлений программы " + Title + " - адрес сервера не задан в настройках (файл kvarnet.ini, раздел [Update], параметр Address=)");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
    // A plain http address is refused before any connection; the message points to https.
    c.updateAddress = "http://127.0.0.1:1";
    check(UpdateMode::OnDemand, c);
    EXPECT_TRUE(dialogs.messages.back().text.contains("https"));
    // No request reached the test server in any of the four checks.
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(Exchange, AnUntrustedCertificateIsAFailedCheck)
{
    UpdateContext c = update();
    // Without the extra authority the self-made certificate fails verification.
    c.https.extraAuthorities.clear();
    server.respond = [](const QByteArray &) { return Answer{"1"}; };
    EXPECT_FALSE(check(UpdateMode::BeforeOutput, c).newerVersion);
    // The handshake fails before any request is sent, so the server records none.
    EXPECT_TRUE(server.requests.isEmpty());
}

// Failures of the network are told in Russian; the network library's text follows only as a
// detail on a line of its own.
TEST_F(Exchange, NetworkFailuresAreToldInRussian)
{
    // Network failures share this prefix; the Russian reason follows, then the library's text.
    const QString failure = "Ошибка проверки наличия обновлений программы " + Title + " - Запрос к серверу 127.0.0.1 не выполнен: ";
    QTcpServer closed;
    // Listening on port 0 gets a free port; closing the listener right after leaves an address
    // that refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refusing = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    struct Case {
        const char *name;
        QString address;
        bool trusted;
        QString reason;
        // Only the start is compared, since the library's wording may go on.
        const char *detail;  // the start of the library's text
    };
    const std::vector<Case> cases = {
        {"refused", refusing, true, "сервер отказал в соединении.", "Connection refused"},
        {"untrusted certificate", server.address(), false,
         "не удалось установить защищённое соединение: сертификат сервера не прошёл проверку или сервер не поддерживает "
         "защищённый протокол.",
         "SSL handshake failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateContext context = update();
        context.updateAddress = c.address;
        // The untrusted case uses the live server but drops its authority, so the handshake fails.
        if (!c.trusted) context.https.extraAuthorities.clear();
        dialogs.messages.clear();
        check(UpdateMode::OnDemand, context);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        // The layout is: prefix, Russian reason, CRLF, the "Сообщение системы: " label, then the
        // library's text.
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(failure + c.reason + "\r\nСообщение системы: " + c.detail))
            << dialogs.messages[0].text.toStdString();
    }
    // Neither the refused port nor the failed handshake produced a request.
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(Exchange, ConsentWritesTheHandOverFileAndStartsTheUpdater)
{
    // The answer is a download address, a '#', then a flag; the spaces around '#' are expected to
    // be trimmed, as the url element below shows.
    server.respond = [this](const QByteArray &) { return Answer{(server.address() + "/files/setup.zip # 1").toUtf8()}; };
    // Declining the question: no start and no hand-over file.
    dialogs.answers = {false};
    UpdateResult r = check(UpdateMode::OnDemand, update());
    EXPECT_FALSE(r.updaterStarted);
    // In OnDemand mode a newer version is put as a question rather than the AtStart notice.
    EXPECT_EQ(dialogs.messages.back().text, "Доступна новая версия программы " + Title + ".\n\rОбновить программу ?");
    EXPECT_TRUE(dialogs.messages.back().question);
    EXPECT_FALSE(QFile::exists(updateInfo()));

    // Consent now writes the archive and then runs the configured updater path.
    dialogs.answers = {true};
    r = check(UpdateMode::OnDemand, update());
    EXPECT_TRUE(r.updaterStarted);
    EXPECT_EQ(started, QStringList{"/opt/kvarnet/update"});
    // The archive holds exactly one entry, the XML the updater reads.
    EXPECT_EQ(archive::entryNames(updateInfo()), QList<QString>{"Updateinfo.xml"});
    const QByteArray xml = archive::read(updateInfo(), "Updateinfo.xml", Settings::defaultArchivePassword()).data;
    // Day, month and year are zero-padded, while the hour of the fixed clock appears without a
    // leading zero.
    const QString date = "15.03.2023 9:05:07";
    // The file is declared as windows-1251, so FormName appears as raw bytes of that code page;
    // DBName is constant and url is the answer's address without the spaces.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Info>\n  <id_form>670</id_form>\n"
                                "  <FormName>\xD4\xEE\xF0\xEC\xE0 \xB9 \xCA\xE2\xE0\xF0\xED\xE5\xF2 (\xE7\xE0 2022/2023 \xF3\xF7.\xE3.)</FormName>\n"
                                "  <DBName>kvarnetdb.mdb</DBName>\n  <CodeTemplate>6666670_2022</CodeTemplate>\n"
                                "  <url>" + (server.address() + "/files/setup.zip").toUtf8() + "</url>\n"
                                "  <VersionProgram>9.4.18.0</VersionProgram>\n  <Date>" + date.toUtf8() + "</Date>\n</Info>\n";
    EXPECT_EQ(xml, expected);

    // No download address: an empty url, and the updater is started all the same.
    server.respond = [](const QByteArray &) { return Answer{"  #1"}; };
    dialogs.answers = {true};
    EXPECT_TRUE(check(UpdateMode::OnDemand, update()).updaterStarted);
    // readFirst reads the only entry without naming it.
    EXPECT_TRUE(archive::readFirst(updateInfo(), Settings::defaultArchivePassword()).data.contains("<url></url>"));
}

// Markup characters, characters outside the code page and an empty value in the hand-over file,
// byte for byte as the updater reads them.
TEST_F(Exchange, TheHandOverFileEscapesItsValues)
{
    UpdateContext c = update();
    // Quotes, ampersand, angle brackets, an apostrophe, a letter outside the code page and a
    // character outside the 16-bit range.
    c.formName = "Форма \"№1\" & <Ко> 'x' ü 😀";
    // An empty template must still give an element, empty, not drop it.
    c.codeTemplate = "";
    const QString date = "15.03.2023 9:05:07";
    // Markup characters become entities, the apostrophe stays, and characters the code page lacks
    // become decimal references, one per code point rather than one per UTF-16 unit; the ampersand
    // in the url is escaped too.
    EXPECT_EQ(updateInfoXml(c, "https://h/a?b=1&c=2"),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Info>\n  <id_form>670</id_form>\n"
              "  <FormName>\xD4\xEE\xF0\xEC\xE0 &quot;\xB9" "1&quot; &amp; &lt;\xCA\xEE&gt; 'x' &#252; &#128512;</FormName>\n"
              "  <DBName>kvarnetdb.mdb</DBName>\n  <CodeTemplate></CodeTemplate>\n  <url>https://h/a?b=1&amp;c=2</url>\n"
              "  <VersionProgram>9.4.18.0</VersionProgram>\n  <Date>" + date.toUtf8() + "</Date>\n</Info>\n");
}

// The updater is given the date in the Russian short date and long time, whatever the system's
// settings say (under C.UTF-8 its long time would end with the zone).
TEST_F(Exchange, TheHandOverDateIsRussianWhateverTheSystemsSettings)
{
    // A two-digit hour, a zero hour with zero-padded day and month, and midnight, which must still
    // carry the time.
    const struct {
        QDateTime now;
        QByteArray date;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 14), QTime(19, 47, 23)), "<Date>14.12.2026 19:47:23</Date>"},
        {QDateTime(QDate(2023, 1, 2), QTime(0, 0, 9)), "<Date>02.01.2023 0:00:09</Date>"},
        {QDateTime(QDate(2023, 1, 2), QTime(0, 0)), "<Date>02.01.2023 0:00:00</Date>"},  // the time even at midnight
    };
    for (const auto &c : cases) {
        // The system locale's name is traced, since the output must not depend on it.
        SCOPED_TRACE(QLocale::system().name().toStdString());
        UpdateContext context = update();
        context.now = c.now;
        // Called directly with an empty url; the Date element is matched with its indentation and
        // line ends.
        EXPECT_TRUE(updateInfoXml(context, {}).contains("\n  " + c.date + "\n")) << updateInfoXml(context, {}).toStdString();
    }
}

// A value the hand-over file cannot carry stops the hand-over after the user's consent: the
// error is told, no file is left for the updater and the updater does not start.
TEST_F(Exchange, AValueTheHandOverFileCannotCarryIsRefused)
{
    struct Case {
        QString formName, codeTemplate;
        QString detail;
    };
    const std::vector<Case> cases = {
        {"Форма\x01", "6666670_2022", "поле FormName: недопустимый в XML символ с кодом 1."},
        {"Форма", QString("6666670") + QChar(0xFFFE), "поле CodeTemplate: недопустимый в XML символ с кодом 65534."},
    };
    // A valid answer, so only the hand-over file can fail.
    server.respond = [this](const QByteArray &) { return Answer{(server.address() + "/files/setup.zip#1").toUtf8()}; };
    for (const Case &c : cases) {
        UpdateContext context = update();
        context.formName = c.formName;
        context.codeTemplate = c.codeTemplate;
        // Consent is given, so the failure comes after the question.
        dialogs.answers = {true};
        dialogs.messages.clear();
        EXPECT_FALSE(check(UpdateMode::OnDemand, context).updaterStarted) << c.detail.toStdString();
        // Two messages: the consent question, then the error.
        ASSERT_EQ(dialogs.messages.size(), 2u);
        EXPECT_EQ(dialogs.messages[1].caption, "Ошибка");
        EXPECT_EQ(dialogs.messages[1].text, "Ошибка проверки наличия обновлений программы " + Title + " - " + c.detail);
        EXPECT_EQ(dialogs.messages[1].icon, MsgIcon::Error);
    }
    // No case left a file for the updater or started it.
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(QFile::exists(updateInfo()));
}

TEST_F(Exchange, ADownloadAddressElsewhereIsRefused)
{
    // A plain http address, another host and a local file scheme are each refused.
    for (const QByteArray &url : {QByteArray("http://127.0.0.1/setup.zip"), QByteArray("https://elsewhere.example/setup.zip"),
                                  QByteArray("file:///bin/sh")}) {
        // Each download address is followed by the flag '#1' that marks a newer version.
        server.respond = [&](const QByteArray &) { return Answer{url + "#1"}; };
        dialogs.answers = {true};
        dialogs.messages.clear();
        EXPECT_FALSE(check(UpdateMode::OnDemand, update()).updaterStarted) << url.toStdString();
        // The refusal message is matched only by its word for "refused".
        EXPECT_TRUE(dialogs.messages.back().text.contains("отклонён")) << dialogs.messages.back().text.toStdString();
    }
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(QFile::exists(updateInfo()));

    // An updater that cannot be started (the real starter: a relative path is refused).
    server.respond = [](const QByteArray &) { return Answer{"1"}; };
    UpdateContext c = update();
    // A relative updater path.
    c.updaterPath = "update";
    dialogs.answers = {true};
    // startDetached is passed instead of the fake, so the refusal comes from the real starter.
    EXPECT_FALSE(check(UpdateMode::OnDemand, c, startDetached).updaterStarted);
    // The message names the path that could not be started.
    EXPECT_TRUE(dialogs.messages.back().text.contains("update"));
}

TEST_F(Exchange, TheTimeLimitHolds)
{
    // The server stays silent, so the check ends only when the time limit runs out.
    server.respond = [](const QByteArray &) { return Answer{"", 200, true}; };
    UpdateContext c = update();
    c.https.timeoutMs = 300;
    QElapsedTimer timer;
    timer.start();
    check(UpdateMode::BeforeOutput, c);
    // A limit of 300 ms must end the check well within 3 s.
    EXPECT_LT(timer.elapsed(), 3000);
}

// Adds the upload's context and a writer for the report archive.
struct Upload : Exchange {
    UploadContext upload()
    {
        UploadContext c;
        c.programDir = programDir.path();
        c.uploadAddress = server.address();
        // Sent as the ID field of the upload request.
        c.headId = 500;
        c.https.extraAuthorities = {server.certificate().toPem()};
        c.https.timeoutMs = 1500;
        return c;
    }
    // The folder the writer receives and where the copy stays after a failed upload.
    QString folder() const { return programDir.filePath("SendData"); }
    // The callback gets the folder, writes name.zip holding name.xml, and returns the base name,
    // by which the upload finds the archive.
    WriteMinistryFile writer(const QString &name = "670_za2022_1655012344_20230315")
    {
        return [name](const QString &folder) {
            archive::write(folder + "/" + name + ".zip", {{name + ".xml", "<Report/>"}}, "pw");
            return name;
        };
    }
};

TEST_F(Upload, PostsTheFileAndTheHeadOrganisation)
{
    send(upload(), writer());
    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray request = server.requests[0];
    // The request goes to a fixed path with fixed Accept and User-Agent headers.
    EXPECT_TRUE(request.startsWith("POST /up.php HTTP/1.1"));
    EXPECT_TRUE(request.contains("\r\nAccept: text/html, */*\r\n"));
    EXPECT_TRUE(request.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"));
    // The archive the writer made, read back so its exact bytes can be found in the request.
    QFile file(folder() + "/670_za2022_1655012344_20230315.zip");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file part carries a text/html type, the archive's name and its raw bytes.
    const qsizetype part = request.indexOf("Content-Type: text/html\r\nContent-Disposition: form-data; name=\"filename\"; "
                                           "filename=\"670_za2022_1655012344_20230315.zip\"\r\n\r\n" + file.readAll() + "\r\n");
    const qsizetype id = request.indexOf("Content-Disposition: form-data; name=\"ID\"\r\n\r\n500\r\n");
    EXPECT_GE(part, 0);
    // Both parts are present, and the ID follows the file.
    EXPECT_GT(id, part);
    EXPECT_EQ(dialogs.messages.back().text, "Копия выходного файла сформирована и отправлена на сервер.");
}

TEST_F(Upload, AnswersAndFailures)
{
    const QString failed = "Ошибка при отправке копии выходного файла на сервер.\n\r";
    // Each body maps to a caption, text and icon; only "ok 0" is success here.
    const std::vector<std::pair<QByteArray, Notice>> answers = {
        {"ok 0", {"Сообщение", "Копия выходного файла сформирована и отправлена на сервер.", MsgIcon::Information}},
        {"1", {"Ошибка", failed + "Задан неверный параметр.", MsgIcon::Error}},
        {"2", {"Ошибка", failed + "Неверный формат выходного файла.", MsgIcon::Error}},
        {"3", {"Ошибка", failed + "Сбор информации по форме завершен.", MsgIcon::Error}},
        // Any other answer is shown as it is, under the program's name.
        {"code 7", {"Кварнет", "code 7", MsgIcon::None}},
    };
    for (const auto &[body, expected] : answers) {
        // The lambda is replaced on each pass, so the reference never outlives its entry.
        server.respond = [&](const QByteArray &) { return Answer{body}; };
        dialogs.messages.clear();
        send(upload(), writer());
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].caption, expected.caption);
        EXPECT_EQ(dialogs.messages[0].text, expected.text);
        EXPECT_EQ(dialogs.messages[0].icon, expected.icon);
    }
    // Failures say that the copy was not sent and why, in Russian only.
    const QString notSent = "Копия выходного файла не отправлена на сервер - ";
    // Each of these answers makes the upload throw instead of telling a message. The silent
    // server's limit of 1500 ms is shown as "1.5 с".
    const std::vector<std::pair<Answer, QString>> failures = {
        {{""}, notSent + "сервер прислал пустой ответ"},
        {{"<b>zero</b>"}, notSent + "ответ сервера не распознан: <b>zero</b>"},
        {{"0", 404}, notSent + "сервер 127.0.0.1 ответил: страница не найдена (404)"},
        {{"0", 500}, notSent + "сервер 127.0.0.1 ответил: внутренняя ошибка сервера (500)"},
        {{"0", 503}, notSent + "сервер 127.0.0.1 ответил: сервер временно недоступен (503)"},
        {{"0", 418}, notSent + "сервер 127.0.0.1 ответил: запрос отклонён (418)"},
        {{"", 200, true}, notSent + "сервер не ответил за 1.5 с"},
    };
    for (const auto &[answer, text] : failures) {
        server.respond = [&](const QByteArray &) { return answer; };
        dialogs.messages.clear();
        // send must throw; reaching the next line counts as a failure.
        try {
            send(upload(), writer());
            ADD_FAILURE() << "no failure for " << answer.body.toStdString();
        } catch (const NetworkError &e) {
            EXPECT_EQ(e.message(), text);
        }
        // A thrown failure is left to the caller, so nothing is told.
        EXPECT_TRUE(dialogs.messages.empty());
    }
    // The copy stays in "SendData".
    EXPECT_TRUE(QFile::exists(folder() + "/670_za2022_1655012344_20230315.zip"));

    UploadContext noAddress = upload();
    noAddress.uploadAddress.clear();
    const int before = int(server.requests.size());
    // An empty upload address throws before anything is sent.
    EXPECT_THROW(send(noAddress, writer()), NetworkError);
    EXPECT_EQ(server.requests.size(), before);
}

TEST_F(Upload, ARedirectToPlainHttpIsRefusedInRussian)
{
    // The fourth field adds a header, here a redirect to a plain http address.
    server.respond = [](const QByteArray &) { return Answer{"", 302, false, "Location: http://127.0.0.1:1/up.php\r\n"}; };
    try {
        send(upload(), writer());
        ADD_FAILURE() << "the redirect was followed";
    } catch (const NetworkError &e) {
        // The redirect is refused with a Russian reason, then the library's detail.
        EXPECT_TRUE(e.message().startsWith("Копия выходного файла не отправлена на сервер - Запрос к серверу 127.0.0.1 не выполнен: "
                                           "сервер перенаправил запрос на незащищённый "
                                           "адрес (http).\r\nСообщение системы: Insecure redirect"))
            << e.message().toStdString();
    }
    // Exactly one request: the redirect was not followed.
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(Upload, AMissingArchiveIsReported)
{
    // The writer names an archive it never wrote.
    send(upload(), [](const QString &) { return QString("absent"); });
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Ошибка отправки выходного файла на сервер.\n\rНе найден выходной файл.");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
    // The missing file is told, and nothing is sent.
    EXPECT_TRUE(server.requests.isEmpty());
}

}  // namespace

namespace {

TEST(ExchangeSettings, AddressesAndTheUpdaterAreEmptyUnlessTheSettingsFileGivesThem)
{
    QTemporaryDir dir;
    // Without a settings file all three values are empty, so no address or updater is assumed.
    EXPECT_TRUE(Settings::load(dir.path()).updateAddress().isEmpty());
    EXPECT_TRUE(Settings::load(dir.path()).updaterPath().isEmpty());
    EXPECT_TRUE(Settings::load(dir.path()).uploadAddress().isEmpty());
    QFile ini(dir.filePath("kvarnet.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // [Update] gives Address and UpdaterPath, and [Upload] gives its own Address, port included.
    ini.write("[Update]\nAddress=https://updates.example\nUpdaterPath=/opt/kvarnet/update\n[Upload]\nAddress=https://collect.example:8443\n");
    ini.close();
    const Settings s = Settings::load(dir.path());
    EXPECT_EQ(s.updateAddress(), "https://updates.example");
    EXPECT_EQ(s.updaterPath(), "/opt/kvarnet/update");
    EXPECT_EQ(s.uploadAddress(), "https://collect.example:8443");
}

}  // namespace

namespace {

// The on-demand library (requests, archives, barcodes) is loaded when first used: a file that
// is missing, damaged or of another kind is told in Russian, the system's text as the detail.
TEST(OnDemandLibrary, AFileThatIsNotTheProgramsOwnIsToldInRussian)
{
    QTemporaryDir dir;
    QFile damaged(dir.filePath("libkvondemand.so"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Text in place of a library, standing for a damaged file.
    damaged.write("not a library");
    damaged.close();
    // A library of another kind: the program's core, which this process holds already, so that
    // giving it up again unloads nothing (a library the thread sanitizer's suppressions name, such
    // as the one a Qt plugin would bring in, must stay loaded once it was).
    const QString otherLibrary = QDir(coreLibraryDir()).filePath("libkvcore.so");
    ASSERT_TRUE(QFile::exists(otherLibrary));
    struct Case {
        QString path;
        QString reason;
        bool detail;
    };
    // A missing file and a damaged one carry the system's text; a library of another kind is told
    // by reason alone.
    const Case cases[] = {
        {dir.filePath("absent.so"), "файл отсутствует или повреждён", true},
        {damaged.fileName(), "файл отсутствует или повреждён", true},
        {otherLibrary, "библиотека от другой версии программы", false},
    };
    for (const Case &c : cases) {
        try {
            loadOnDemandLibrary(c.path);
            ADD_FAILURE() << c.path.toStdString() << " was loaded";
        } catch (const Failure &e) {
            // Every message starts with the path and the Russian reason.
            const QString head = "Не удалось загрузить библиотеку программы " + c.path + ": " + c.reason + ".";
            EXPECT_TRUE(e.message().startsWith(head)) << e.message().toStdString();
            // The system's detail is present exactly when the case expects it.
            EXPECT_EQ(e.message().contains("\r\nСообщение системы: "), c.detail) << e.message().toStdString();
        }
    }
    // The program's own, beside the core, is.
    EXPECT_EQ(onDemandLibrary().version, OnDemandFunctionsVersion);
}

// The library is loaded when first needed, perhaps long after the start: a program file that an
// update replaced or removed meanwhile does not keep the program from finding it.
TEST(OnDemandLibrary, IsFoundAfterTheProgramFileWasRemoved)
{
    // The probe program is copied next to itself so that a copy, not the built file, can be
    // removed.
    const QString probe = QFileInfo(QStringLiteral(KV_ONDEMAND_PROBE)).absolutePath() + "/ondemand_probe_removed";
    // Clears a copy left by an earlier run.
    QFile::remove(probe);
    const QTemporaryDir elsewhere;  // the working folder: no help in finding the library
    // Once normally, then with --remove-self, where the probe deletes its own file before loading
    // the library.
    for (const QStringList &arguments : {QStringList(), QStringList{"--remove-self"}}) {
        // The copy is made again if the run before removed it.
        if (!QFile::exists(probe)) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(KV_ONDEMAND_PROBE), probe));
        }
        QProcess run;
        // The probe runs from an unrelated folder, so the library cannot be found through the
        // working directory.
        run.setWorkingDirectory(elsewhere.path());
        run.start(probe, arguments);
        // Waits up to 30 s for the probe to finish.
        ASSERT_TRUE(run.waitForFinished(30000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.exitCode(), 0) << arguments.join(' ').toStdString();
        // The probe prints the version of the library it loaded, which must match the program's.
        EXPECT_EQ(run.readAllStandardOutput().trimmed().toStdString(), std::to_string(OnDemandFunctionsVersion))
            << arguments.join(' ').toStdString();
    }
    // Removes the copy, which the last run may already have removed.
    QFile::remove(probe);
}

}  // namespace
