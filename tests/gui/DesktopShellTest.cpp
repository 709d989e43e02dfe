#include "gui/app/ProgramStart.h"
#include "gui/mainwindow/MainWindow.h"
#include "gui/platform/Shell.h"
#include "model/Files.h"
#include "support/MainWindowParts.h"
#include "support/WindowTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace kv {

namespace {

using namespace std::chrono_literals;

// A desktop's opener, as xdg-open is called: it notes each target it is given on a line of its
// own and ends with the status its script gives.
class FakeOpener {
public:
    // `script` is the opener's body after the target was noted; "$1" is the target.
    explicit FakeOpener(const QByteArray &script)
    {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log().toUtf8() + "'\n" + script + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString folder() const { return m_dir.path(); }
    QString path() const { return m_dir.filePath(QStringLiteral("xdg-open")); }
    QString log() const { return m_dir.filePath(QStringLiteral("opened.log")); }
    QStringList targets() const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
};

// What a request came to: empty until told; counts how often it was told.
struct Told {
    std::optional<bool> opened;
    int times = 0;
    Shell::Outcome outcome()
    {
        return [this](bool o) {
            opened = o;
            ++times;
        };
    }
    bool wait() { return QTest::qWaitFor([this] { return opened.has_value(); }, 10000); }
};

}  // namespace

// The desktop's answer is the opener's exit status: a viewer that opened, none for the target,
// the opener or its viewer failing.
TEST(DesktopShell, JudgesByTheOpenersExitStatus)
{
    struct Case {
        const char *name;
        QByteArray script;
        bool opened;
    };
    const Case cases[] = {
        {"a viewer opened", "exit 0", true},
        {"no viewer for the type",
         "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3", false},
        {"the file is not there", "exit 2", false},
        {"the viewer failed to start", "exit 4", false},
        {"the opener killed", "kill -9 $$", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpener opener(c.script);
        DesktopShell shell(opener.path());
        Told told;
        openPath(shell, QStringLiteral("/tmp/справка и руководство.CHM"), told.outcome());
        ASSERT_TRUE(told.wait());
        EXPECT_EQ(told.opened, c.opened);
        EXPECT_EQ(opener.targets(), QStringList{"/tmp/справка и руководство.CHM"}) << "the path as it is";
        QTest::qWait(50);
        EXPECT_EQ(told.times, 1);
    }
}

TEST(DesktopShell, AnOpenerThatCannotStartIsNoViewer)
{
    const QTemporaryDir dir;
    DesktopShell shell(dir.filePath("no-such-opener"));
    Told told;
    openWebLink(shell, "www.example.invalid", told.outcome());
    ASSERT_TRUE(told.wait());
    EXPECT_EQ(told.opened, false);
}

// Where the desktop has no environment of its own, the opener runs the viewer and waits for it:
// one still running after the settling time has its viewer open, and what it ends with later is
// not told again.
TEST(DesktopShell, AnOpenerStillRunningHasItsViewerOpen)
{
    FakeOpener opener("d=$(dirname \"$0\"); while [ -d \"$d\" ] && [ ! -e \"$d/closed\" ]; do sleep 0.05; done\nexit 3");
    DesktopShell shell(opener.path(), 200ms);
    Told told;
    openPath(shell, opener.folder(), told.outcome());
    ASSERT_TRUE(told.wait());
    EXPECT_EQ(told.opened, true);
    QFile(opener.folder() + "/closed").open(QIODevice::WriteOnly);
    QTest::qWait(500);
    EXPECT_EQ(told.times, 1);
    EXPECT_EQ(told.opened, true);
}

// Web links and mail addresses reach the opener as addresses; the opener is the desktop's
// xdg-open found on the path.
TEST(DesktopShell, HandsAddressesToTheXdgOpenOnThePath)
{
    FakeOpener opener("exit 0");
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", opener.folder().toUtf8() + ":" + path);
    DesktopShell shell;
    Told link, mail;
    openWebLink(shell, "www.example.invalid/kvarnet", link.outcome());
    ASSERT_TRUE(link.wait());
    openMail(shell, "help@example.invalid", mail.outcome());
    ASSERT_TRUE(mail.wait());
    qputenv("PATH", path);
    EXPECT_EQ(link.opened, true);
    EXPECT_EQ(mail.opened, true);
    EXPECT_EQ(opener.targets(), QStringList({"http://www.example.invalid/kvarnet", "mailto:help@example.invalid"}));
}

// "Справка ▸ Содержание" on desktops with and without a viewer of HTML help, through the
// desktop's shell: the guide, else its web page, else the message where the guide lies.
TEST(DesktopShell, TheHelpOpensTheGuideElseItsPageElseSaysWhereItLies)
{
    struct Case {
        const char *name;
        QByteArray script;
        int opened;  // targets handed to the opener
        bool told;   // the message where the guide lies
    };
    const Case cases[] = {
        {"a viewer of HTML help", "exit 0", 1, false},
        {"a web browser only", "case \"$1\" in *.CHM) exit 3;; esac\nexit 0", 2, false},
        {"no viewer at all", "exit 3", 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpener opener(c.script);
        DesktopShell shell(opener.path());
        test::RecordingDialogs dialogs;
        test::RecordingPrinter printer;
        WindowServices services = programServices(dialogs, shell, printer);
        test::ProgramDir dir;
        test::openDatabase(dir)->execScript("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (10, 10, 'Головной');");
        std::unique_ptr<DataModule> dm = dir.dataModule();
        QPointer<MainWindow> w = new MainWindow(*dm, services);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QTest::qWait(50);
        ASSERT_TRUE(dialogs.messages.empty());

        parts(w).command(Command::HelpContents)->trigger();
        const QStringList targets = {dm->beside(files::HelpFile), dm->beside(files::HelpPage)};
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener.targets().size() == c.opened && (!c.told || !dialogs.messages.empty()); }, 10000));
        QTest::qWait(200);
        EXPECT_EQ(opener.targets(), targets.mid(0, c.opened));
        if (c.told) {
            ASSERT_EQ(dialogs.messages.size(), 1u);
            EXPECT_EQ(dialogs.messages[0].caption, "Сообщение");
            EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Information);
            EXPECT_EQ(dialogs.messages[0].text,
                      "Не удалось открыть справку: на компьютере нет программы для её просмотра.\r\n"
                      "Руководство пользователя находится в файле\r\n" +
                          QDir::toNativeSeparators(targets[0]) + "\r\nи в виде веб-страницы в файле\r\n" +
                          QDir::toNativeSeparators(targets[1]));
        } else {
            EXPECT_TRUE(dialogs.messages.empty());
        }
        delete w.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}


// A second "Справка ▸ Содержание" while the desktop is still answering the first (a double click
// on the bar's button) asks nothing more: one guide, one page, at most one message. Once the
// answer is in, the command asks again.
TEST(DesktopShell, TheHelpAskedAgainWhileTheDesktopAnswersAsksOnce)
{
    struct Case {
        const char *name;
        QByteArray script;
        int opened;  // targets handed to the opener by one request
        bool told;   // the message where the guide lies
    };
    const Case cases[] = {
        {"a viewer of HTML help", "exit 0", 1, false},
        {"no viewer at all", "exit 3", 2, true},
    };
    // The opener answers once the test lets it, or once its folder is gone: an opener the
    // test did not wait for must not outlive the test (it would keep ctest's output open).
    const QByteArray held = "d=$(dirname \"$0\"); while [ -d \"$d\" ] && [ ! -e \"$d/answer\" ]; do sleep 0.05; done\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpener opener(held + c.script);
        DesktopShell shell(opener.path());
        test::RecordingDialogs dialogs;
        test::RecordingPrinter printer;
        WindowServices services = programServices(dialogs, shell, printer);
        test::ProgramDir dir;
        test::openDatabase(dir)->execScript("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (10, 10, 'Головной');");
        std::unique_ptr<DataModule> dm = dir.dataModule();
        QPointer<MainWindow> w = new MainWindow(*dm, services);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QTest::qWait(50);
        ASSERT_TRUE(dialogs.messages.empty());

        const auto answered = [&](int requests) {
            return QTest::qWaitFor(
                [&] { return opener.targets().size() == requests * c.opened && dialogs.messages.size() == size_t(c.told ? requests : 0); },
                10000);
        };
        parts(w).command(Command::HelpContents)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener.targets().size() == 1; }, 10000));
        parts(w).command(Command::HelpContents)->trigger();
        QTest::qWait(300);
        EXPECT_EQ(opener.targets().size(), 1) << "a second request while the first waits asks nothing";
        QFile(opener.folder() + "/answer").open(QIODevice::WriteOnly);
        ASSERT_TRUE(answered(1));
        QTest::qWait(800);
        EXPECT_EQ(opener.targets().size(), c.opened);
        EXPECT_EQ(dialogs.messages.size(), c.told ? 1u : 0u);

        parts(w).command(Command::HelpContents)->trigger();
        ASSERT_TRUE(answered(2)) << "asked again once answered";
        delete w.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace kv
