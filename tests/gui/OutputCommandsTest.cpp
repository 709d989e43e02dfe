// The output commands of the main window: the update gate, the checks before output with
// their refusals and protocol, and the files written into the folder chosen.

#include "checks/RuleBook.h"
#include "gui/dialogs/FolderChooser.h"
#include "model/Workspace.h"
#include "platform/Archive.h"
#include "gui/reports/ProtocolPanel.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <set>

using namespace kv;

namespace {

struct OutputCommands : test::MainWindowTest {
    checks::RuleBook noRules;  // the sample fills a few sections only: the details tests alone
    bool chooserShown = false;
    std::optional<OutputKind> chooserKind;  // what the chooser shown writes
    bool progressShown = false;

    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The sample's head organisation passes the details tests here, so the output commands go
        // as far as the chooser unless a test changes the data or the rules.
        useControlRules(noRules);
        // The sample fills some sections only: the head organisation's mandatory sections are
        // those it filled.
        dm->conn().exec(
            "UPDATE T_SECTION SET InRep = 0 WHERE ID_FORM = 670 AND ID_SECTION NOT IN (SELECT ID_SECTION FROM T_DATA WHERE ID = 101500 "
            "AND ID_FORM = 670 AND (GR3+GR4+GR5+GR6+GR7+GR8+GR9+GR10+GR11+GR12+GR13+GR14+GR15+GR16+GR17+GR18+GR19+GR20+GR21+GR22+GR23+"
            "GR24+GR25+GR26+GR27+GR28+GR29+GR30) > 0)");
    }

    // Triggers a command; a folder chooser that opens writes into its default folder (or is
    // closed), and whether a progress dialog showed on the way is noted.
    void trigger(Command item, bool write = true)
    {
        // Each trigger starts from cleared notes, so a chooser or progress dialog seen by an
        // earlier trigger is never credited to this one.
        chooserShown = progressShown = false;
        chooserKind.reset();
        // The command runs synchronously inside trigger(), so this zero-interval timer fires only
        // while the command spins an event loop of its own, such as a modal chooser's or a
        // progress dialog's. Each firing looks over the top-level windows again.
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                // Hidden top-level widgets are passed over, so a dialog closed earlier but not yet
                // deleted is not taken for one on the screen.
                if (!top->isVisible()) continue;
                // A progress dialog is only noted and the poll goes on, because the checks'
                // progress comes before the chooser opens.
                if (qobject_cast<QProgressDialog *>(top)) progressShown = true;
                if (auto *chooser = qobject_cast<FolderChooser *>(top)) {
                    chooserShown = true;
                    chooserKind = chooser->kind();
                    // The poll stops before the chooser is answered. Otherwise the events
                    // processed while writing would fire it again and find the same chooser still
                    // open. A progress dialog shown only during the writing is therefore not
                    // noted.
                    poll.stop();
                    if (write)
                        chooser->okButton()->click();
            if (chooser->isVisible()) chooser->close();  // a writer's error leaves it open
                    else
                        chooser->close();
                    // Once a chooser is handled, the other top-level widgets of this pass are not
                    // looked at.
                    return;
                }
            }
        });
        poll.start();
        parts(w).command(item)->trigger();
        // Commands that refuse before any chooser return here with chooserShown false and
        // chooserKind empty.
        poll.stop();
    }
    QString folder(const char *name) const { return QDir(dir.path()).absoluteFilePath(name); }
    // Only file names of zip archives directly in the folder are listed; a folder that does not
    // exist gives an empty list.
    QStringList zips(const char *name) const { return QDir(folder(name)).entryList({"*.zip"}, QDir::Files); }
    // The texts are copied into a vector so a whole sequence of messages can be compared in one
    // expectation.
    std::vector<QString> messageTexts()
    {
        std::vector<QString> t;
        for (const auto &m : dialogs.messages) t.push_back(m.text);
        return t;
    }
};

}  // namespace

TEST_F(OutputCommands, ANewerVersionClosesTheGateOfBothFilesOnly)
{
    bool asked = false;
    // The assignment inside the answer both records that the question came and answers it with
    // true.
    answerCheckBeforeOutput([&asked] { return asked = true; });
    for (Command item : {Command::MinistryFile, Command::BranchFile}) {
        // Messages and the flag are reset for each command, so each file command is judged alone:
        // it must ask, open no chooser and give exactly one information message.
        dialogs.messages.clear();
        asked = false;
        trigger(item);
        EXPECT_TRUE(asked) << item;
        EXPECT_FALSE(chooserShown) << item;
        ASSERT_EQ(dialogs.messages.size(), 1u) << item;
        EXPECT_EQ(dialogs.messages[0].caption, "Сообщение");
        EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Information);
        EXPECT_EQ(dialogs.messages[0].text,
                  "Формирование выходного файла возможно только после обновления программы Кварнет (за 2022/2023 уч.г.)."
                  "\n\rДля обновления программы в меню нажмите кнопку \"Обновление\"");
    }
    // The backup asks nothing and runs no check: it opens its chooser and writes the backup.
    asked = false;
    dialogs.messages.clear();
    // With the same answer still installed, the backup must not ask at all.
    trigger(Command::Backup);
    EXPECT_FALSE(asked);
    EXPECT_EQ(chooserKind, OutputKind::Backup);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Копия БД Кварнет сформирована.")) << dialogs.messages[0].text.toStdString();
}

TEST_F(OutputCommands, MinistryFileIsWrittenIntoTheChosenFolder)
{
    choose(kBranch);  // the head organisation of the current one counts
    // An error row already stored for the head organisation is left in place, and the expectations
    // below still require the file to be written.
    dm->conn().exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) VALUES (101500, 670, 0, 1, 1, 0, 'x', '')");
    trigger(Command::MinistryFile);
    ASSERT_TRUE(chooserShown) << (dialogs.messages.empty() ? std::string() : dialogs.messages[0].text.toStdString());
    EXPECT_TRUE(progressShown) << "three organisations are checked";
    EXPECT_EQ(findings(), 0);
    EXPECT_EQ(chooserKind, OutputKind::MinistryFile);
    // The expected archive name is a fixed prefix, the head organisation's INN read from the
    // database, and today's date as yyyyMMdd.
    const QString name = "SPO_Kvarnet_za2022_" +
                         dm->conn().scalar("SELECT INN FROM T_INSTITUTION WHERE ID=101500").toString() + "_" +
                         QDate::currentDate().toString("yyyyMMdd");
    ASSERT_EQ(zips("Outputdata"), QStringList{name + ".zip"});
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Данные для Минвелтор России сформированы.\r\nПроверьте наличие файла " + name +
                                                    ".zip в папке\r\n" + QDir::toNativeSeparators(folder("Outputdata"))));
    EXPECT_EQ(shell.opened.size(), 1u);
    // The archive opens with the archive password of the settings.
    const archive::Entry entry = archive::readFirst(folder("Outputdata") + "/" + name + ".zip", dm->settings().archivePassword());
    EXPECT_EQ(entry.name, name + ".xml");
    EXPECT_TRUE(entry.data.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    // The file must carry the head organisation and both of its other organisations.
    for (const char *id : {"<ID>101500</ID>", "<ID>101501</ID>", "<ID>101502</ID>"}) EXPECT_TRUE(entry.data.contains(id)) << id;
    // A successful output leaves the protocol panel hidden.
    EXPECT_FALSE(parts(w).protocolPanel()->isVisible());
}

TEST_F(OutputCommands, FindingsRefuseTheMinistryFileAndShowEveryOrganisationsProtocol)
{
    choose(kHead);
    // A rule of section 1.1 of the built-in rules, and a details test.
    checks::RuleBook rules;
    rules.parse(checks::CheckSet::Within,
                "section 1 (1.1)\n"
                "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n"
                "| 1 | r = 1 | 0 < R1(c3[r]) <= 10 | skip | r | \"Cтрока 01\" | f0(c3[r]) |\n",
                "test.rules");
    useControlRules(rules);
    // Setting 72 breaks the rule's bound of 10 for the head organisation's row 1 of section 1.
    dm->conn().exec("UPDATE T_DATA SET GR3 = 72 WHERE ID = 101500 AND ID_SECTION = 1 AND ID_ROW = 1");
    // Clearing the leader's name gives organisation 101502 a details-test finding.
    dm->conn().exec("UPDATE T_INSTITUTION SET Leader_Fio = NULL WHERE ID = 101502");
    trigger(Command::MinistryFile);
    EXPECT_FALSE(chooserShown);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Сообщение");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(dialogs.messages[0].text, "Данные для Минвелтор России не формируются.\n\rНаличие ошибок в протоколе контроля.");
    EXPECT_TRUE(parts(w).protocolPanel()->isVisible());
    // The protocol's IDs are collected into a set, so several rows of one organisation count once
    // and their order does not matter.
    std::set<long long> listed;
    for (const db::Row &r : parts(w).protocol()->rows()) listed.insert(r["ID"].toInt64());
    EXPECT_EQ(listed, (std::set<long long>{kHead, kOther}));
    EXPECT_TRUE(zips("Outputdata").isEmpty());
    // The fixture's rule book is put back before the local one goes out of scope at the end of the
    // test.
    useControlRules(noRules);
}

TEST_F(OutputCommands, HeadOrganisationWithoutDataOrWithEmptyMandatorySections)
{
    choose(kHead);
    // SetUp marked section 2 mandatory from its sums at that time. Zeroing GR3 afterwards leaves
    // the section mandatory but empty, and the message must name it as 1.2.
    dm->conn().exec("UPDATE T_DATA SET GR3 = 0 WHERE ID = 101500 AND ID_SECTION = 2");
    trigger(Command::MinistryFile);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(
        "Данные для Минвелтор России не формируются.\n\rНе заполнены следующие разделы по головной образовательной организации:\n\r"))
        << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs.messages[0].text.contains("1.2"));

    dialogs.messages.clear();
    // With no data rows at all, the head organisation gets the other refusal, which opens neither
    // the chooser nor the protocol.
    dm->conn().exec("DELETE FROM T_DATA WHERE ID = 101500");
    trigger(Command::MinistryFile);
    EXPECT_EQ(messageTexts(), std::vector<QString>{"Выходной файл для Минвелтор России не формируется.\n\rОтсутствуют данные по "
                                                   "головной образовательной организации."});
    EXPECT_FALSE(chooserShown);
    EXPECT_FALSE(parts(w).protocolPanel()->isVisible());

    // Of the type that may go without: the file carries the head's record first.
    dialogs.messages.clear();
    // With this organisation type the missing head data no longer refuses the file.
    dm->conn().exec("UPDATE T_INSTITUTION SET ORG_TYPE = 'ВПО' WHERE ID = 101500");
    trigger(Command::MinistryFile);
    ASSERT_TRUE(chooserShown) << (dialogs.messages.empty() ? std::string() : dialogs.messages[0].text.toStdString());
    ASSERT_EQ(zips("Outputdata").size(), 1);
    const QByteArray xml = archive::readFirst(folder("Outputdata") + "/" + zips("Outputdata")[0], dm->settings().archivePassword()).data;
    EXPECT_LT(xml.indexOf("<ID>101500</ID>"), xml.indexOf("<ID>101501</ID>"));
    // The head's record stands on its own and is not marked as belonging to institution 101500.
    EXPECT_FALSE(xml.contains("INSTITUTION_ID=\"101500\""));
}

TEST_F(OutputCommands, BranchFileChecksTheBranchOnly)
{
    choose(kBranch);
    // A finding of another organisation does not concern the branch file.
    dm->conn().exec("UPDATE T_INSTITUTION SET Leader_Fio = NULL WHERE ID = 101502");
    trigger(Command::BranchFile);
    ASSERT_TRUE(chooserShown) << (dialogs.messages.empty() ? std::string() : dialogs.messages[0].text.toStdString());
    EXPECT_FALSE(progressShown) << "one organisation";
    EXPECT_EQ(chooserKind, OutputKind::BranchFile);
    // The branch archive has a fixed name, unlike the ministry file's dated one.
    EXPECT_EQ(zips("SubmitData"), QStringList{"kvarnetdbf.zip"});
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Данные для головной образовательной организации сформированы."));
    const QByteArray xml = archive::readFirst(folder("SubmitData") + "/kvarnetdbf.zip", dm->settings().archivePassword()).data;
    // The exact CRLF and six-blank indentation check that the branch's own record is written as an
    // Institution element.
    EXPECT_TRUE(xml.contains("<Institution>\r\n      <ID>101501</ID>"));
    EXPECT_FALSE(xml.contains("<ID>101502</ID>"));

    // Its own finding refuses it and shows its protocol.
    dialogs.messages.clear();
    // Organisation 101501 gets a two-letter responsible name, and the protocol's single row must
    // carry it as the erroneous value.
    dm->conn().exec("UPDATE T_INSTITUTION SET Responsible_Fio = 'Ив' WHERE ID = 101501");
    trigger(Command::BranchFile);
    EXPECT_FALSE(chooserShown);
    EXPECT_EQ(messageTexts(),
              std::vector<QString>{"Данные для головной образовательной организации не формируются.\n\rНаличие ошибок в протоколе контроля."});
    EXPECT_TRUE(parts(w).protocolPanel()->isVisible());
    ASSERT_EQ(parts(w).protocol()->rows().size(), 1u);
    EXPECT_EQ(parts(w).protocol()->rows()[0]["err_value"].toString(), "Ив");

    // Without data.
    dialogs.messages.clear();
    // Zeroing the first three value columns and deleting the rows of every other section leave the
    // branch with no data, so it gets the without-data refusal.
    dm->conn().exec("UPDATE T_DATA SET GR3 = 0, GR4 = 0, GR5 = 0 WHERE ID = 101501");
    dm->conn().exec("DELETE FROM T_DATA WHERE ID = 101501 AND ID_SECTION <> 1");
    trigger(Command::BranchFile);
    EXPECT_EQ(messageTexts(), std::vector<QString>{"Данные для головной образовательной организации не формируются.\n\rОтсутствуют данные по филиалу."});
}

TEST_F(OutputCommands, UploadRunsTheChecksButNoChooser)
{
    choose(kHead);
    // The built-in rules include the section 1.1 bound that the value 72 below breaks.
    useControlRules(checks::RuleBook::builtIn());
    bool asked = false;
    answerCheckBeforeOutput([&asked] { return asked = true; });
    dm->conn().exec("UPDATE T_DATA SET GR3 = 72 WHERE ID = 101500 AND ID_SECTION = 1 AND ID_ROW = 1");
    trigger(Command::MinistryFileAndUpload);
    // The upload command runs the checks without asking the question the file commands ask, and it
    // opens no chooser.
    EXPECT_FALSE(asked);
    EXPECT_FALSE(chooserShown);
    EXPECT_EQ(messageTexts(), std::vector<QString>{"Данные для Минвелтор России не формируются.\n\rНаличие ошибок в протоколе контроля."});
}
