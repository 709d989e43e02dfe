/*
 * Drives the main window's report commands through the test fixture and checks what they open.
 * Each command yields one preview window with its title and pages, which prints once on the
 * fixture's printer, and two runs give the same plain text. A removed template file brings one
 * error message naming it and no window. The soft-control report opens for an institution without
 * findings and keeps its bold runs. Tests read the fixture's dialogs, printer, dm and dir after
 * triggering a command.
 */
#include "model/Files.h"
#include "gui/reports/ReportCommands.h"
#include "gui/reports/ReportPreviewWindow.h"
#include "support/MainWindowFixture.h"

#include <QFile>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kv;

namespace {

struct ReportCommands : test::MainWindowTest {
    // Previews are found as children of the main window, so deleting one drops it from the next
    // count.
    QList<ReportPreviewWindow *> windows() const { return w->findChildren<ReportPreviewWindow *>(); }
};

}  // namespace

TEST_F(ReportCommands, EachCommandOpensItsReport)
{
    for (const auto &[item, title] : std::vector<std::pair<Command, QString>>{{Command::PrintedReport, "Отчет Кварнет + контрольный лист"},
                                                                             {Command::SoftControl, "\"Нежесткий\" контроль"},
                                                                             {Command::SelfEvaluation, "Показатели самообследования"}}) {
        SCOPED_TRACE(commandName(item));
        parts(w).command(item)->trigger();
        // gtest evaluates the streamed text only on failure, so messages[0] is read only when a
        // message exists.
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
        ASSERT_EQ(windows().size(), 1);
        ReportPreviewWindow *preview = windows().front();
        EXPECT_EQ(preview->windowTitle(), title);
        EXPECT_FALSE(preview->report().pages.empty());
        // It prints on the printers handed to the main window.
        printer.printed.clear();
        preview->button(QStringLiteral("btnPrint"))->click();
        ASSERT_EQ(printer.printed.size(), 1u);
        EXPECT_EQ(printer.printed[0].pages, int(preview->report().pages.size()));
        EXPECT_EQ(printer.printed[0].window, preview);
        // Deleting the preview keeps the next iteration's count at one.
        delete preview;
    }
    // The self-evaluation command opened its report above even though it is not visible.
    EXPECT_FALSE(parts(w).command(Command::SelfEvaluation)->isVisible());
}

TEST_F(ReportCommands, TwoRunsGiveTheSameReport)
{
    parts(w).command(Command::PrintedReport)->trigger();
    parts(w).command(Command::PrintedReport)->trigger();
    ASSERT_EQ(windows().size(), 2);
    EXPECT_EQ(reports::ReportRenderer::plainText(windows()[0]->report()), reports::ReportRenderer::plainText(windows()[1]->report()));
}

TEST_F(ReportCommands, MissingTemplateSaysSoAndOpensNothing)
{
    for (const auto &[item, file] : std::vector<std::pair<Command, QString>>{{Command::PrintedReport, files::PrintedReportTemplate},
                                                                            {Command::SoftControl, files::SoftControlTemplate}}) {
        // Templates are removed one by one, so the second command runs with both files gone.
        ASSERT_TRUE(QFile::remove(dir.file(file)));
        // Cleared on each pass so that the single expected message is this command's own.
        dialogs.messages.clear();
        parts(w).command(item)->trigger();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
        EXPECT_TRUE(dialogs.messages[0].text.startsWith("Не найден файл шаблона отчета")) << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(dialogs.messages[0].text.contains(file));
    }
    EXPECT_TRUE(windows().isEmpty());
}

TEST_F(ReportCommands, SoftControlWithoutFindingsStillOpens)
{
    dm->conn().exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (900, 900, 'Пустая')");
    // With no data rows for institution 900, the report still gets a single page with its heading.
    ReportPreviewWindow *preview = openSoftControlReport(w, services, dm->conn(), dir.path(), 900);
    ASSERT_EQ(preview->report().pages.size(), 1u);
    const QString text = reports::ReportRenderer::plainText(preview->report());
    EXPECT_TRUE(text.contains("\"Нежесткий\" контроль данных отчета"));
    EXPECT_FALSE(text.contains("Пояснение"));  // no row, so no column header
}

TEST_F(ReportCommands, SoftControlCommentsKeepTheirEmphasis)
{
    dm->conn().exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, TER) VALUES (900, 900, 'ОО', '10101')");
    test::insertDataRow(dm->conn(), 900, 670, 1, 8, 2, 10101, {{3, 5}});  // rule R04
    ReportPreviewWindow *preview = openSoftControlReport(w, services, dm->conn(), dir.path(), 900);
    QStringList bold;
    // runs[k] styles lines[k], and each run's from and length index into that line, so bold text
    // is cut from it.
    for (const reports::ReportItem &item : preview->report().pages.at(0).items)
        for (size_t k = 0; k < item.runs.size(); ++k)
            for (const reports::ReportItem::Run &run : item.runs[k])
                if (run.style & reports::StyledText::Bold) bold << item.lines[qsizetype(k)].mid(run.from, run.length);
    EXPECT_EQ(bold, QStringList({"иным"}));
    const QString text = reports::ReportRenderer::plainText(preview->report());
    EXPECT_TRUE(text.contains("иным")) << text.toStdString();
    // Emphasis lives in run styles, so the plain text carries no markup tags.
    EXPECT_FALSE(text.contains("<b>"));
}
