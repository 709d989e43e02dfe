// The main window's commands: which of them save the pending edit, the windows they open, the
// help, the control run with its protocol, the backup, and the bar itself.

#include "checks/ControlRun.h"
#include "checks/RuleBook.h"
#include "gui/dialogs/FolderChooser.h"
#include "model/Files.h"
#include "gui/reports/ProtocolPanel.h"
#include "support/MainWindowFixture.h"
#include "gui/dialogs/InstitutionChooser.h"
#include "gui/grid/SectionModel.h"
#include "gui/mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <vector>

using namespace kv;

namespace {

struct Commands : test::MainWindowTest {
    // A pending edit of section 1.1, row 1 of the branch.
    void pendingEdit(const char *value)
    {
        ASSERT_TRUE(parts(w).session().selectInstitution(kBranch));
        parts(w).pageControl()->setCurrentIndex(0);
        parts(w).bindCurrentPage();
        SectionModel *m = parts(w).model(1);
        ASSERT_TRUE(m->setData(m->index(0, 2), value, Qt::EditRole));
        ASSERT_TRUE(parts(w).dataMain().isModified());
    }
    double storedRow1() { return dm->conn().scalar("SELECT GR3 FROM T_DATA WHERE ID = 101501 AND ID_SECTION = 1 AND ID_ROW = 1").toDouble(); }
};

}  // namespace

// Every command of the bar, run while an edit waits in a grid: the commands that act on the
// data save it first (the output commands themselves, before the update check), the menus and
// "Обновление" leave it pending, and "Выйти" saves it by closing the window. The window each one
// opens shows that it reached its handler.
TEST_F(Commands, EachCommandSavesThePendingEditOrLeavesIt)
{
    // The checks before the output files pass: no rules, the head organisation's mandatory
    // sections are those it filled, and no newer version exists.
    checks::RuleBook noRules;
    useControlRules(noRules);
    answerCheckBeforeOutput([] { return false; });
    dm->conn().exec(
        "UPDATE T_SECTION SET InRep = 0 WHERE ID_FORM = 670 AND ID_SECTION NOT IN (SELECT ID_SECTION FROM T_DATA WHERE ID = 101500 "
        "AND ID_FORM = 670 AND (GR3+GR4+GR5+GR6+GR7+GR8+GR9+GR10+GR11+GR12+GR13+GR14+GR15+GR16+GR17+GR18+GR19+GR20+GR21+GR22+GR23+"
        "GR24+GR25+GR26+GR27+GR28+GR29+GR30) > 0)");

    enum Edit { Saved, Pending };
    struct Case {
        Command command;
        Edit edit;
        const char *window;  // the class of the window it opens; empty: none
    };
    const Case cases[] = {
        {Command::Details, Saved, "kv::DetailsWindow"},
        {Command::OutputFile, Pending, ""},
        {Command::MinistryFile, Saved, "kv::FolderChooser"},
        {Command::MinistryFileAndUpload, Saved, ""},
        {Command::Service, Pending, ""},
        {Command::BranchFile, Saved, "kv::FolderChooser"},
        {Command::MergeBranchFile, Saved, "kv::BranchMergeWindow"},
        {Command::Backup, Saved, "kv::FolderChooser"},
        {Command::RestoreBackup, Saved, ""},  // no file chosen
        {Command::PrintedForms, Pending, ""},
        {Command::PrintedReport, Saved, "kv::ReportPreviewWindow"},
        {Command::SelfEvaluation, Saved, "kv::ReportPreviewWindow"},
        {Command::Control, Pending, ""},
        {Command::ControlRun, Saved, ""},
        {Command::SoftControl, Saved, "kv::ReportPreviewWindow"},
        {Command::Help, Pending, ""},
        {Command::HelpContents, Saved, ""},
        {Command::ChangeList, Saved, "kv::ChangeListWindow"},
        {Command::About, Saved, "kv::AboutBox"},
        {Command::Update, Pending, ""},
        {Command::Exit, Saved, ""},  // closing saves it
    };
    ASSERT_EQ(std::size(cases), size_t(CommandCount));
    const auto stored = [this] {
        return test::openDatabase(dir)->scalar("SELECT GR3 FROM T_DATA WHERE ID = 101501 AND ID_SECTION = 1 AND ID_ROW = 1").toDouble();
    };

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        ASSERT_EQ(c.command, Command(i)) << "every command once, in the order of the bar";
        const int value = 20 + int(i);
        ASSERT_NO_FATAL_FAILURE(pendingEdit(QByteArray::number(value).constData())) << c.command;
        const double before = stored();
        ASSERT_NE(before, value);

        // A modal window is closed as soon as it shows (a progress dialog closes by itself); a
        // window of its own is closed after the command.
        QStringList opened;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&opened] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || qobject_cast<QProgressDialog *>(modal)) return;
            opened << modal->metaObject()->className();
            modal->close();
        });
        const size_t messages = dialogs.messages.size();
        const QWidgetList tops = QApplication::topLevelWidgets();
        const std::set<QWidget *> earlier(tops.begin(), tops.end());
        poll.start();
        parts(w).command(c.command)->trigger();
        poll.stop();
        std::vector<QPointer<QWidget>> shown;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!earlier.count(top) && top->isVisible() && top != w) shown.emplace_back(top);
        for (const QPointer<QWidget> &top : shown) {
            if (!top) continue;  // went with the window it belonged to
            opened << top->metaObject()->className();
            delete top.data();
        }

        EXPECT_EQ(opened, c.window[0] ? QStringList{c.window} : QStringList()) << c.command;
        if (c.window[0]) {
            EXPECT_EQ(dialogs.messages.size(), messages) << c.command << ": " << dialogs.messages.back().text.toStdString();
        }
        if (c.edit == Saved) {
            EXPECT_DOUBLE_EQ(stored(), value) << c.command;
            EXPECT_FALSE(w && parts(w).dataMain().isModified()) << c.command;
        } else {
            EXPECT_DOUBLE_EQ(stored(), before) << c.command;
            EXPECT_TRUE(parts(w).dataMain().isModified()) << c.command;
            parts(w).cancelPendingEdits();
        }
    }
    EXPECT_FALSE(w && w->isVisible()) << "the window closed";
}

TEST_F(Commands, HelpOpensTheHelpFileThroughTheShell)
{
    pendingEdit("5");
    parts(w).command(Command::HelpContents)->trigger();
    EXPECT_DOUBLE_EQ(storedRow1(), 5);
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(shell.opened[0].toLocalFile(), dm->beside(files::HelpFile));

    // A desktop that cannot open HTML help gets the web page; one that opens neither is
    // told where the guide lies.
    shell.answer = false;
    parts(w).command(Command::HelpContents)->trigger();
    ASSERT_EQ(shell.opened.size(), 3u);
    EXPECT_EQ(shell.opened[2].toLocalFile(), dm->beside(files::HelpPage));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Сообщение");
    EXPECT_EQ(dialogs.messages[0].text,
              "Не удалось открыть справку: на компьютере нет программы для её просмотра.\r\n"
              "Руководство пользователя находится в файле\r\n" +
                  QDir::toNativeSeparators(dm->beside(files::HelpFile)) + "\r\nи в виде веб-страницы в файле\r\n" +
                  QDir::toNativeSeparators(dm->beside(files::HelpPage)));
}

TEST_F(Commands, ChooserClosingRebindsTheVisiblePage)
{
    parts(w).pageControl()->setCurrentIndex(2);
    const int branchIndex = [&] {
        for (int i = 0; i < int(parts(w).session().institutions().size()); ++i)
            if (parts(w).session().institutions()[size_t(i)].id == kBranch) return i;
        return -1;
    }();
    ASSERT_GE(branchIndex, 0);
    emit parts(w).chooser()->closedUp(branchIndex);
    EXPECT_EQ(parts(w).session().current()->id, kBranch);
    EXPECT_EQ(parts(w).dataMain().value(0, "ID").toInt(), kBranch);
    EXPECT_FALSE(parts(w).command(Command::OutputFile)->isVisible()) << "branch commands";
}

TEST_F(Commands, ControlRunWithoutDataSaysSoAndEmptiesTheFindings)
{
    dm->conn().execScript("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (900, 101500, 'Пустой филиал');"
                          "INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                          "VALUES (101500, 670, 0, 1, 1, 0, 'x', 'y');");
    parts(w).reconnect();
    ASSERT_TRUE(parts(w).session().selectInstitution(900));
    parts(w).command(Command::ControlRun)->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, checks::NoDataMessage);
    EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(findings(), 0);
    EXPECT_FALSE(parts(w).protocolPanel()->isVisible());
}

TEST_F(Commands, ControlRunShowsTheFindingsOrSaysThereAreNone)
{
    // A profile code out of its range breaks a rule of section 1.1.
    dm->conn().exec("UPDATE T_DATA SET GR3 = 72 WHERE ID = 101500 AND ID_SECTION = 1 AND ID_ROW = 1");
    ASSERT_TRUE(parts(w).session().selectInstitution(kHead));
    parts(w).command(Command::ControlRun)->trigger();
    EXPECT_GT(findings(), 0);
    EXPECT_TRUE(parts(w).protocolPanel()->isVisible());
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    // The protocol prints on the printers handed to the main window.
    parts(w).protocol()->command(ProtocolPanel::Command::Print)->click();
    ASSERT_EQ(printer.printed.size(), 1u);
    EXPECT_EQ(printer.printed[0].pages, parts(w).protocol()->preview()->pageCount());
    EXPECT_EQ(printer.printed[0].window, w.data());

    // An organisation whose only data break no rule.
    dm->conn().execScript("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (901, 101500, 'Филиал');"
                          "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR5) VALUES (901, 670, 0, 3, 1, 0, 1);");
    parts(w).reconnect();
    ASSERT_TRUE(parts(w).session().selectInstitution(901));
    parts(w).command(Command::ControlRun)->trigger();
    EXPECT_EQ(findings(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Ошибки в протоколе контроля отсутствуют.\r\n"));
    EXPECT_FALSE(parts(w).protocolPanel()->isVisible());
}

// The control run checks by the rules handed to the main window, not the built-in ones.
TEST_F(Commands, ControlRunChecksByTheRulesItIsHanded)
{
    // Breaks a rule of section 1.1 of the built-in rules, and the one rule handed below.
    dm->conn().exec("UPDATE T_DATA SET GR3 = 72 WHERE ID = 101500 AND ID_SECTION = 1 AND ID_ROW = 1");
    ASSERT_TRUE(parts(w).session().selectInstitution(kHead));
    checks::RuleBook oneRule;
    oneRule.parse(checks::CheckSet::Within,
                  "section 1 (1.1)\n"
                  "| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n"
                  "| 1 | r = 1 | 0 < R1(c3[r]) <= 5 | skip | r | \"Handed rule\" | f0(c3[r]) |\n",
                  "test.rules");
    const checks::RuleBook noRules;
    const struct {
        const char *name;
        const checks::RuleBook &rules;
        QStringList found;  // the names of the findings
    } cases[] = {{"one rule", oneRule, {"Handed rule"}}, {"no rules", noRules, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.messages.clear();
        useControlRules(c.rules);
        parts(w).command(Command::ControlRun)->trigger();
        QStringList found;
        for (const db::Row &row : dm->conn().select("SELECT Name FROM T_ERROR")) found << row["Name"].toString();
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(parts(w).protocolPanel()->isVisible(), !c.found.isEmpty());
        EXPECT_EQ(dialogs.messages.size(), c.found.isEmpty() ? 1u : 0u) << "the no-findings message";
    }
}

TEST_F(Commands, BackupChoosesItsFolderAndWritesTheArchive)
{
    QString shown;
    QTimer::singleShot(0, [&shown] {
        if (auto *chooser = qobject_cast<FolderChooser *>(QApplication::activeModalWidget())) {
            shown = chooser->metaObject()->className();
            chooser->okButton()->click();
            if (chooser->isVisible()) chooser->close();  // a writer's error leaves it open
        }
    });
    parts(w).command(Command::Backup)->trigger();
    EXPECT_EQ(shown, "kv::FolderChooser");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Сообщение");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Information);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Копия БД Кварнет сформирована.\r\nПроверьте наличие файла kvarnetdb.zip в папке\r\n"));
    EXPECT_TRUE(QFile::exists(dm->beside("Copy/kvarnetdb.zip")));
    EXPECT_TRUE(dm->conn().isOpen());
}

// The bar as a head organisation's user finds it: its items in order, each menu with its
// commands (a hidden one in brackets, a line as "—").
TEST_F(Commands, TheBarHoldsItsItemsAndMenusInOrder)
{
    ASSERT_TRUE(parts(w).session().selectInstitution(kHead));
    parts(w).bindCurrentPage();
    const auto shown = [](const QAction *a) {
        if (a->isSeparator()) return QStringLiteral("—");
        return a->isVisible() ? a->text() : "[" + a->text() + "]";
    };
    QStringList bar;
    for (const QAction *item : parts(w).commandBar()->actions()) {
        QString line = shown(item);
        if (item->menu()) {
            QStringList commands;
            for (const QAction *a : item->menu()->actions()) commands << shown(a);
            line += ": " + commands.join(" | ");
        }
        bar << line;
    }
    EXPECT_EQ(bar, QStringList({
                       "Реквизиты",
                       "Выходной файл: Сформировать выходной файл | [Сформировать копию выходного файла и отправить на сервер]",
                       "Сервис: [Сформировать данные для головной ОО] | Загрузить данные филиала | — | Создать резервную копию БД | "
                       "Восстановить резервную копию БД",
                       "Печатные формы: Отчет Кварнет + контрольный лист | [Показатели самообследования ]",
                       "Контроль: Протокол контроля | \"Нежесткий\" контроль",
                       "Справка: Содержание | [Список изменений] | О Программе",
                       "Обновление",
                       "Выйти",
                   }));
}

// The captions of the bar's items and of their menus' commands are also their hints.
TEST_F(Commands, CaptionsAreAlsoHints)
{
    QMenuBar *bar = parts(w).commandBar();
    ASSERT_TRUE(bar);
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const auto hintAt = [](QWidget *widget, const QPoint &pos) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    for (Command c : {Command::Details, Command::Service, Command::Help, Command::Update, Command::Exit}) {
        QAction *a = parts(w).command(c);
        EXPECT_EQ(hintAt(bar, bar->actionGeometry(a).center()), a->text()) << c;
    }
    QMenu *service = parts(w).command(Command::Service)->menu();
    service->popup(bar->mapToGlobal(bar->actionGeometry(parts(w).command(Command::Service)).bottomLeft()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(service));
    QAction *backup = parts(w).command(Command::Backup);
    EXPECT_EQ(hintAt(service, service->actionGeometry(backup).center()), QStringLiteral("Создать резервную копию БД"));
    service->close();
    QToolTip::hideText();
}

TEST_F(Commands, EveryCommandHasAPictureAndTheBarOpensMenusLikeAMenuBar)
{
    for (int i = 0; i < CommandCount; ++i) {
        const auto c = Command(i);
        QAction *a = parts(w).command(c);
        ASSERT_TRUE(a) << c;
        EXPECT_FALSE(a->icon().isNull()) << c;
        EXPECT_FALSE(a->icon().pixmap(32, 32).isNull()) << c;
    }

    QMenuBar *bar = parts(w).commandBar();
    ASSERT_TRUE(bar);
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Large items: the picture above the caption.
    const QRect info = bar->actionGeometry(parts(w).command(Command::Details));
    EXPECT_GE(info.height(), 32 + bar->fontMetrics().height());

    QAction *service = parts(w).command(Command::Service);
    QAction *print = parts(w).command(Command::PrintedForms);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(service).center());
    EXPECT_EQ(QApplication::activePopupWidget(), service->menu()) << "a click opens the menu";
    // Moving to the next item of the bar opens its menu in place of the first. The open menu
    // has the mouse, as on a desktop: the move reaches it first.
    QMenu *open = service->menu();
    const QPoint at = bar->actionGeometry(print).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(open->mapFromGlobal(bar->mapToGlobal(at))), QPointF(bar->mapToGlobal(at)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(open, &move);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == print->menu(); }, 2000));
    EXPECT_FALSE(service->menu()->isVisible());
    print->menu()->close();
}

TEST_F(Commands, PicturesDecodedAheadOfTheWindowAreTheFilesPictures)
{
    // The fixture's window read each picture from its file as it built the bar.
    std::map<int, QImage> fromFiles;
    for (int i = 0; i < CommandCount; ++i)
        if (const QIcon icon = parts(w).command(Command(i))->icon(); !icon.isNull()) fromFiles[i] = icon.pixmap(48, 48).toImage();
    ASSERT_EQ(fromFiles.size(), size_t(CommandCount));

    MainWindow::preloadCommandPictures();
    MainWindow ahead(*dm, services);
    for (const auto &[i, image] : fromFiles)
        EXPECT_EQ(parts(&ahead).command(Command(i))->icon().pixmap(48, 48).toImage(), image) << commandName(Command(i));
}
