/*
 * Exercises ProtocolPanel against a test database: each test inserts T_ERROR rows through the
 * fixture, calls showProtocol for organisation kOrg and form kForm, then checks the rendered
 * report, the preview, the exports, printing, the toolbar and the splitter layout. Recording
 * doubles for dialogs, shell and printer are passed in through WindowServices. Tests can queue
 * file names and filter choices for them and read back the messages, opened files and print jobs.
 * Each test starts from a fresh program folder holding a copy of the protocol template, because
 * the panel reads the template from that folder. Write failures are driven through FailingDisk in
 * place of the real file calls.
 */
#include "model/Files.h"
#include "platform/Windows1251.h"
#include "gui/app/ProgramStart.h"
#include "gui/reports/ProtocolPanel.h"
#include "reports/ProtocolQuery.h"
#include "reports/RtfWriter.h"
#include "platform/Errors.h"
#include "support/FailingDisk.h"
#include "support/WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

using namespace kv;

namespace {

// kOrg matches the institution row inserted with ID 500 in SetUp, so its name appears in the
// report; findings stored under kOtherOrg belong to the second institution and must not be
// counted.
constexpr long long kOrg = 500, kOtherOrg = 600;
// Equals the Form_ID written by finding's INSERT, so every row from that helper belongs to the
// shown form.
constexpr int kForm = 670;

// Gives an empty array when the file cannot be opened, so a missing export fails an isEmpty or
// contains check instead of throwing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Members are built in declaration order: services needs the three recording doubles, conn needs
// dir, and panel needs services, so reordering them would use objects before they exist.
struct ProtocolPanelTest : testing::Test {
    test::RecordingDialogs dialogs;
    test::RecordingShell shell;
    test::RecordingPrinter printer;
    WindowServices services = programServices(dialogs, shell, printer);
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
    ProtocolPanel panel{services};

    void SetUp() override
    {
        // Removed first because QFile::copy does not overwrite an existing target.
        QFile::remove(dir.file(files::ProtocolTemplate));
        // KV_PROTOCOL_TEMPLATE is supplied by the build; without this copy every showProtocol
        // would fail with a missing template.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KV_PROTOCOL_TEMPLATE), dir.file(files::ProtocolTemplate)))
            << "template not beside the program: " << KV_PROTOCOL_TEMPLATE;
        // Points the panel at the temporary folder so it reads the copied template rather than one
        // in the working folder.
        panel.setProgramDir(dir.path());
        // Both institutions are their own parent; the name of 500 is the text later checks search
        // for.
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (500, 500, 'Колледж № 1'), (600, 600, 'Техникум')");
    }

    // The id argument goes into the ID column, which the query matches against the organisation,
    // so finding(kOtherOrg, ...) makes a finding of the other institution; dic and vo default to
    // zero.
    void finding(long long id, int section, int strk, const QString &name, const QString &err, int dic = 0, int vo = 0)
    {
        conn->exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                   "VALUES (:ID, 670, :VO, :S, :R, :D, :N, :E)",
                   {{":ID", id}, {":VO", vo}, {":S", section}, {":R", strk}, {":D", dic}, {":N", name}, {":E", err}});
    }
    // Writes the rows in one transaction; the row number in Name is zero padded to at least two
    // digits, so i = 7 gives "строка 07", while ERR stays unpadded as "7 >= 8".
    void manyFindings(int count)
    {
        db::Transaction tx(*conn);
        for (int i = 0; i < count; ++i)
            finding(kOrg, 5, i, QStringLiteral("Графа 3 строка %1 >= Графа 4 строка %1").arg(i, 2, 10, QLatin1Char('0')),
                    QStringLiteral("%1 >= %2").arg(i).arg(i + 1));
        tx.commit();
    }
    // True when a protocol was shown; false when there were no findings or a failure was reported
    // through the dialogs.
    bool show() { return panel.showProtocol(*conn, form::builtIn(), kOrg, kForm); }
    // The files the shell was asked to open.
    QStringList opened() const
    {
        QStringList files;
        for (const QUrl &target : shell.opened) files << target.toLocalFile();
        return files;
    }
};

// Exact information text, with CRLF line breaks, expected when the query finds nothing for the
// organisation and form.
const QString NoFindings = QStringLiteral(
    "Ошибки в протоколе контроля отсутствуют.\r\n"
    "Важно! Отсутствие ошибок в протоколе контроля,\r\n"
    "в т.ч. \"нежесткого\" контроля не гарантирует\r\n"
    "полную корректность и достоверность данных\r\n"
    "формируемого отчета!");

}  // namespace

TEST_F(ProtocolPanelTest, NoFindingsShowsTheMessageAndHidesAnEarlierProtocol)
{
    EXPECT_TRUE(panel.isHidden()) << "hidden until a protocol is shown";
    EXPECT_EQ(panel.objectName(), "Panel_ReportVerification");

    // One matching finding makes the panel visible with no message at all.
    finding(kOrg, 1, 1, "Cтрока 01: допустимый диапазон [1..10]", "Cтрока 01 = 0");
    ASSERT_TRUE(show());
    ASSERT_FALSE(panel.isHidden());
    EXPECT_TRUE(dialogs.messages.empty());

    // Findings of another organisation or form do not count.
    conn->exec("DELETE FROM T_ERROR");
    finding(kOtherOrg, 1, 1, "чужая", "1");
    // Written directly because finding always uses form 670; this row has the right organisation
    // but form 671.
    conn->exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) VALUES (500, 671, 0, 1, 1, 0, 'x', 'y')");
    // Neither remaining row matches, so show returns false and the panel shown a moment earlier
    // must be hidden with an empty preview.
    EXPECT_FALSE(show());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Сообщение");
    EXPECT_EQ(dialogs.messages[0].text, NoFindings);
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(dialogs.messages[0].buttons, Ok);
    EXPECT_TRUE(panel.isHidden());
    EXPECT_EQ(panel.preview()->pageCount(), 0);

    // A second run without findings: the message again, the panel stays hidden.
    EXPECT_FALSE(show());
    EXPECT_EQ(dialogs.messages.size(), 2u);
    EXPECT_TRUE(panel.isHidden());
}

TEST_F(ProtocolPanelTest, FindingsAreShownAsPagesInThePreview)
{
    finding(kOrg, 1, 1, "Cтрока 01: допустимый диапазон [1..10]", "Cтрока 01 = 0");
    finding(kOrg, 999, 2, "неизвестный раздел", "1");  // kept visible with a fallback name
    ASSERT_TRUE(show());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(panel.rows().size(), 2u);
    ASSERT_EQ(panel.preview()->pageCount(), 1);
    EXPECT_EQ(panel.preview()->objectName(), "frxPreview1");

    // The page carries ink.
    const QImage page = reports::ReportRenderer::pageImage(panel.report(), 0, 50);
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 200);

    // plainText flattens the report, so the institution, section captions and footer can be
    // searched as strings.
    const QString text = reports::ReportRenderer::plainText(panel.report());
    EXPECT_TRUE(text.contains("Колледж № 1"));
    EXPECT_TRUE(text.contains("Раздел 1.1  Сведения о профиле и целевой направленности образовательной организации"));
    // Section 999 has no caption in the built-in form, so only its number is printed.
    EXPECT_TRUE(text.contains("Раздел 999"));
    EXPECT_TRUE(text.contains("Cтрока 01: допустимый диапазон [1..10]"));
    EXPECT_TRUE(text.contains("Страница 1 из 1"));
}

TEST_F(ProtocolPanelTest, TextsWrapWithinTheirCellsOnTheScreen)
{
    // A long condition whose last line ends in a row number, beside the compared values.
    QStringList terms;
    // Fourteen terms, columns 3 through 16, make the condition long enough to need at least three
    // lines in its column.
    for (int column = 3; column <= 16; ++column) terms << QStringLiteral("Графа %1 строка 01").arg(column);
    const QString condition = terms.join(QStringLiteral(" + ")) + QStringLiteral(" <= Графа 4 строка 01");
    finding(kOrg, 5, 1, condition, QStringLiteral("11 <= 4"));
    ASSERT_TRUE(show());

    const reports::ReportItem *cond = nullptr, *values = nullptr;
    // Items are matched by joining their wrapped lines with spaces, which gives back the original
    // text only when wrapping breaks at spaces.
    for (const reports::ReportItem &item : panel.report().pages.at(0).items) {
        if (item.lines.join(u' ') == condition) cond = &item;
        if (item.lines.join(u' ') == QStringLiteral("11 <= 4")) values = &item;
    }
    ASSERT_TRUE(cond && values);
    ASSERT_GE(cond->lines.size(), 3) << "the condition wraps within its column";
    EXPECT_TRUE(cond->lines.last().endsWith(QStringLiteral("строка 01")));
    // The condition cell may not reach past the left edge of the values cell, allowing 1e-6 mm for
    // rounding.
    EXPECT_LE(cond->rect.right(), values->rect.left() + 1e-6);

    // On the screen, at several zooms, no ink of the condition's lines reaches into the cell
    // on its right: below the values' single line that cell is empty up to its right frame.
    QWidget *pages = panel.preview()->widget();
    for (const double zoom : {1.0, 0.8, 1.25, 2.0}) {
        panel.preview()->setZoom(zoom);
        const QImage image = pages->grab().toImage();
        // Device pixels per millimetre: logical dpi over 25.4 mm per inch, times zoom and pixel
        // ratio; at 96 dpi, zoom 1.0 and ratio 1 this is about 3.78.
        const double d = pages->logicalDpiX() / 25.4 * zoom * image.devicePixelRatio();
        const double origin = 10 * image.devicePixelRatio();  // the gap around the page
        // Maps a millimetre coordinate on the page to a pixel of the grabbed image.
        auto px = [&](double mm) { return int(origin + mm * d); };
        const int frame = px(cond->rect.right());
        int stray = 0;
        for (qsizetype k = 0; k < cond->lines.size(); ++k) {
            // Line k spans PadY + k*lineHeight to PadY + (k+1)*lineHeight; one pixel is trimmed at
            // each end so anti-aliased edges of neighbouring lines are not counted.
            const int top = px(cond->rect.top() + reports::ReportRenderer::PadY + double(k) * cond->lineHeight) + 1;
            const int bottom = px(cond->rect.top() + reports::ReportRenderer::PadY + double(k + 1) * cond->lineHeight) - 1;
            // Beside the first line only the padding before the values' text is free.
            const int right = k == 0 ? px(values->rect.left() + reports::ReportRenderer::PadX) - 1 : px(values->rect.right()) - 2;
            for (int y = top; y <= bottom; ++y)
                for (int x = frame + 2; x <= right; ++x) stray += qGray(image.pixel(x, y)) < 160;
        }
        EXPECT_EQ(stray, 0) << "zoom " << zoom;
    }
}

TEST_F(ProtocolPanelTest, LongProtocolRepeatsTheColumnHeaderOnEveryPage)
{
    // 120 findings in one section need more than two pages.
    manyFindings(120);
    ASSERT_TRUE(show());
    const int pages = panel.preview()->pageCount();
    ASSERT_GT(pages, 2);
    const QString text = reports::ReportRenderer::plainText(panel.report());
    // Exactly one header per page means the count of the header caption equals the page count.
    EXPECT_EQ(text.count("Условие контроля"), pages) << "one section: its header once per page";
    EXPECT_TRUE(text.contains(QStringLiteral("Страница %1 из %1").arg(pages)));
    for (int i = 0; i < 120; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("%1 >= %2").arg(i).arg(i + 1))) << i;

    // Rows keep their order across pages.
    EXPECT_LT(text.indexOf("строка 00 >="), text.indexOf("строка 119 >="));

    // The wheel scrolls the preview vertically: down for a negative delta, back up for a positive one.
    panel.resize(900, 192);
    panel.show();
    QScrollBar *bar = panel.preview()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Deltas follow the wheel's sign: negative moves down, positive moves up; 1200 is far enough
    // to clamp at the top, 0.
    panel.scrollPreview(-240);
    const int down = bar->value();
    EXPECT_GT(down, 0);
    panel.scrollPreview(120);
    EXPECT_LT(bar->value(), down);
    panel.scrollPreview(1200);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(ProtocolPanelTest, TextExportIsWindows1251)
{
    finding(kOrg, 1, 1, "Ёлка №1 «тест»", "Cтрока 01 = 0");
    // Gives DIC_VAL 31 and VO_ID 1, so the export must carry the text the built-in form has for
    // that value.
    finding(kOrg, 6, 2, "Графа 3 строка 02 >= Графа 4 строка 02", "1 >= 9", 31, 1);
    ASSERT_TRUE(show());

    // Typed without an extension; the export adds ".txt".
    const QString chosen = dir.file("протокол");
    // Queued answer for the next save dialog.
    dialogs.fileNames.push_back(chosen);
    panel.command(ProtocolPanel::Command::SaveToFile)->click();
    // The streamed text is evaluated only when the assertion fails, that is, when a message
    // exists.
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    // A text export is handed to the shell to open, under its suffixed name.
    ASSERT_EQ(opened(), QStringList{chosen + ".txt"}) << "written with the .txt suffix and opened";

    const QByteArray bytes = readFile(chosen + ".txt");
    ASSERT_FALSE(bytes.isEmpty());
    // "Ёлка №1 «тест»" and "Cтрока 01 = 0" (Latin C) in Windows-1251.
    EXPECT_TRUE(bytes.contains(QByteArray("\xA8\xEB\xEA\xE0 \xB9" "1 \xAB\xF2\xE5\xF1\xF2\xBB")));
    EXPECT_TRUE(bytes.contains(QByteArray("C\xF2\xF0\xEE\xEA\xE0 01 = 0")));
    EXPECT_TRUE(bytes.contains(encoding::toWindows1251("31.00.00 Клиническая медицина")));
    EXPECT_TRUE(bytes.contains(encoding::toWindows1251("Колледж № 1")));
    EXPECT_TRUE(bytes.contains(encoding::toWindows1251("Раздел 1.1  Сведения о профиле")));
    // Guards against the same text having been written as UTF-8.
    EXPECT_FALSE(bytes.contains(QStringLiteral("Колледж").toUtf8())) << "no UTF-8";
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // Lines end in CRLF and no blank line appears anywhere, including at the end.
    EXPECT_FALSE(bytes.contains("\r\n\r\n")) << "no empty lines";

    // A cancelled dialog writes nothing.
    panel.command(ProtocolPanel::Command::SaveToFile)->click();
    EXPECT_EQ(opened().size(), 1);
}

// A name ending in ".rtf" saves the protocol as an RTF document, which an RTF reader reads back.
TEST_F(ProtocolPanelTest, SavedAsRtfWhenTheNameSaysSo)
{
    finding(kOrg, 1, 1, "Ёлка №1 «тест»", "Cтрока 01 = 0");
    ASSERT_TRUE(show());
    const QString chosen = dir.file("протокол.rtf");
    dialogs.fileNames.push_back(chosen);
    panel.command(ProtocolPanel::Command::SaveToFile)->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    // Unlike a text export, an RTF document is not handed to the shell.
    EXPECT_TRUE(opened().isEmpty());
    const QByteArray rtf = readFile(chosen);
    ASSERT_TRUE(rtf.startsWith("{\\rtf1"));
    const QString text = test::rtfText(chosen);
    for (const char *expected : {"Ёлка №1 «тест»", "Cтрока 01 = 0", "Колледж № 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // The page's number is its footer (which the reader leaves out).
    const qsizetype footer = rtf.indexOf("{\\footer");
    ASSERT_GE(footer, 0);
    // The page number is searched in its RTF-escaped form and must come after the footer group
    // starts.
    EXPECT_GT(rtf.indexOf(reports::rtf::escaped(QStringLiteral("Страница 1 из 1")), footer), footer);
}

// A name typed without an extension takes the one of the type chosen in the dialog; a typed
// extension decides by itself.
TEST_F(ProtocolPanelTest, FormatFollowsTheChosenTypeWhenTheNameHasNoExtension)
{
    finding(kOrg, 1, 1, "Ёлка №1 «тест»", "Cтрока 01 = 0");
    ASSERT_TRUE(show());
    const struct {
        const char *typed;
        // Index of the file type chosen in the dialog.
        int filter;  // 0 text, 1 RTF, 2 all files
        const char *written;
        bool rtf;
    } cases[] = {{"a", 1, "a.rtf", true},
                 {"b", 0, "b.txt", false},
                 {"c", 2, "c.txt", false},
                 {"d.rtf", 0, "d.rtf", true},
                 {"e.txt", 1, "e.txt", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared so each case sees only what it opened.
        shell.opened.clear();
        dialogs.fileNames.push_back(dir.file(c.typed));
        dialogs.filters.push_back(c.filter);
        panel.command(ProtocolPanel::Command::SaveToFile)->click();
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
        const QByteArray bytes = readFile(dir.file(c.written));
        EXPECT_EQ(bytes.startsWith("{\\rtf1"), c.rtf);
        // The Windows-1251 text check applies only to text exports; for RTF the condition is true
        // anyway.
        EXPECT_TRUE(bytes.contains(encoding::toWindows1251("Колледж № 1")) || c.rtf);
        EXPECT_EQ(opened().isEmpty(), c.rtf) << "a text file is opened, an RTF document is not";
        // When a suffix was added, nothing may exist under the bare typed name.
        EXPECT_FALSE(QFile::exists(dir.file(c.typed)) && QString(c.typed) != QString(c.written));
    }
    // Caption of the first save dialog shown.
    EXPECT_EQ(dialogs.saveCaptions.value(0), QStringLiteral("Сохранить протокол"));
}

// A file that cannot be written is named with the reason in Russian, whatever the format.
TEST_F(ProtocolPanelTest, ExportFailuresGiveTheReasonInRussian)
{
    finding(kOrg, 1, 1, "Ёлка №1 «тест»", "Cтрока 01 = 0");
    ASSERT_TRUE(show());
    // The folder "нет" does not exist in the program folder, so both formats fail the same way.
    for (const char *name : {"нет/протокол.txt", "нет/протокол.rtf"}) {
        SCOPED_TRACE(name);
        // Cleared so each name must yield exactly one message.
        dialogs.messages.clear();
        dialogs.fileNames.push_back(dir.file(name));
        panel.command(ProtocolPanel::Command::SaveToFile)->click();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const QString text = dialogs.messages[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось записать файл"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("файл или папка не найдены"))) << text.toStdString();
    }
    EXPECT_TRUE(opened().isEmpty());
}

// A disk that takes part of an export and then is full, or fails: the message names the file and
// the real cause, and the file saved before stays as it was.
TEST_F(ProtocolPanelTest, AnExportCutShortNamesTheCauseAndKeepsTheEarlierFile)
{
    // Sixty findings give an export of some size, so the failing disk can take part of it before
    // refusing.
    manyFindings(60);
    ASSERT_TRUE(show());
    using Export = void (ProtocolPanel::*)(const QString &, durable::FileCalls &) const;
    const struct {
        const char *file;
        Export write;
    } exports[] = {{"протокол.rtf", &ProtocolPanel::exportRtf}, {"протокол.txt", &ProtocolPanel::exportText}};
    const struct {
        int errnum;
        const char *told;
    } faults[] = {{ENOSPC, ": недостаточно места на диске.\r\nСообщение системы: No space left on device"},
                  {EIO, ": ошибка ввода-вывода: диск неисправен или отключён.\r\nСообщение системы: Input/output error"}};
    for (const auto &e : exports) {
        const QString path = dir.file(QString::fromUtf8(e.file));
        {
            // The earlier file is written directly; every failed export must leave exactly these
            // bytes.
            QFile earlier(path);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("saved before");
        }
        for (const auto &f : faults) {
            SCOPED_TRACE(testing::Message() << e.file << ", errno " << f.errnum);
            test::FailingDisk disk(QString::fromUtf8(e.file), f.errnum);
            try {
                (panel.*e.write)(path, disk);
                ADD_FAILURE() << "saved through a failing disk";
            } catch (const FileError &error) {
                // The message joins the quoted path, the Russian cause and, after a CRLF, the
                // system's own text for that errno.
                EXPECT_EQ(error.message(), "Не удалось записать файл \"" + path + "\"" + QString::fromUtf8(f.told));
            }
            // A refusal shows the failure came from the disk and not from an earlier step.
            EXPECT_GT(disk.refused(), 0);
            EXPECT_EQ(readFile(path), "saved before");
            // Listing with the file name as prefix, hidden files included, must give only that
            // file, so no partial or temporary file is left beside it.
            EXPECT_EQ(QDir(dir.path()).entryList({QString::fromUtf8(e.file) + "*"}, QDir::Files | QDir::Hidden),
                      QStringList{QString::fromUtf8(e.file)})
                << "a file begun was left";
        }
    }
}

TEST_F(ProtocolPanelTest, PrintHandsThePagesToThePrinters)
{
    manyFindings(60);
    ASSERT_TRUE(show());
    const int pages = panel.preview()->pageCount();
    // Clicking Print sends one job with the preview's page count and the panel as the dialog's
    // window.
    panel.command(ProtocolPanel::Command::Print)->click();
    ASSERT_EQ(printer.printed.size(), 1u);
    EXPECT_EQ(printer.printed[0].pages, pages);
    EXPECT_EQ(printer.printed[0].window, &panel) << "the print dialog over the panel's window";
    EXPECT_EQ(panel.command(ProtocolPanel::Command::Print)->text(), "Печать");

    // The pages printed on a paged device: one sheet each.
    const QString pdf = dir.file("protocol.pdf");
    {
        // Scoped so the writer finishes the PDF on destruction before it is read.
        QPdfWriter writer(pdf);
        reports::ReportRenderer::print(writer, panel.report());
    }
    const QByteArray bytes = readFile(pdf);
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    // The word boundary excludes "/Type /Pages", so only page objects are counted.
    EXPECT_EQ(QString::fromLatin1(bytes).count(QRegularExpression("/Type /Page\\b")), pages);
}

TEST_F(ProtocolPanelTest, CloseButtonHidesAndClears)
{
    finding(kOrg, 1, 1, "a", "b");
    ASSERT_TRUE(show());
    // Counts emissions of closed to check it fires once per click.
    QSignalSpy closed(&panel, &ProtocolPanel::closed);
    panel.command(ProtocolPanel::Command::Close)->click();
    EXPECT_TRUE(panel.isHidden());
    EXPECT_EQ(panel.preview()->pageCount(), 0);
    EXPECT_EQ(closed.count(), 1);
    // Nothing left to print or export.
    panel.command(ProtocolPanel::Command::Print)->click();
    panel.command(ProtocolPanel::Command::SaveToFile)->click();
    EXPECT_TRUE(printer.printed.empty());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ProtocolPanelTest, TemplateFaultsGiveAClearMessage)
{
    const QString good = QString::fromUtf8(readFile(QStringLiteral(KV_PROTOCOL_TEMPLATE)));
    struct Case {
        const char *what;
        std::optional<QString> content;  // none: no file
        QString fragment;
    };
    // Each case breaks the template in one way and names a fragment the error text must contain.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, "Не найден файл шаблона отчета"},
        {"unknown field", QString(good).replace("[err_value]", "[err_text]"), "[err_text]"},
        {"other dataset", QString(good).replace("dataset = T_Control", "dataset = T_Other"), "T_Other"},
        {"unknown section", good + "\n[summary]\n", "неизвестный раздел [summary]"},
        {"bad width", QString(good).replace("| 15 |", "| abc |"), "ширина колонки"},
    };
    // The finding exists so that the template is the only reason for failure.
    finding(kOrg, 1, 1, "a", "b");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.file(files::ProtocolTemplate));
        // No content means the template file stays absent.
        if (c.content) dir.writeFile(files::ProtocolTemplate, c.content->toUtf8());
        dialogs.messages.clear();
        // A protocol shown before is not left standing.
        panel.show();
        // The failure must come back as exactly one dialog message captioned "Ошибка".
        EXPECT_FALSE(guarded(dialogs, [&] { show(); }));
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
        EXPECT_TRUE(dialogs.messages[0].text.contains(c.fragment)) << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(dialogs.messages[0].text.contains("RezultProverka.fr3")) << dialogs.messages[0].text.toStdString();
        EXPECT_TRUE(panel.isHidden());
        EXPECT_EQ(panel.preview()->pageCount(), 0);
    }
}

TEST_F(ProtocolPanelTest, TemplateIsReadFromTheProgramFolderOnEveryDisplay)
{
    ProtocolPanel fresh(services);
    // Before setProgramDir the path is just the bare file name, resolved against the working
    // folder.
    EXPECT_EQ(fresh.templatePath(), files::ProtocolTemplate) << "the working folder's until the window names the program's";
    fresh.setProgramDir(dir.path());
    EXPECT_EQ(fresh.templatePath(), dir.file(files::ProtocolTemplate));

    finding(kOrg, 1, 1, "a", "b");
    ASSERT_TRUE(show());
    EXPECT_TRUE(reports::ReportRenderer::plainText(panel.report()).contains("Протокол контроля"));
    QString changed = QString::fromUtf8(readFile(dir.file(files::ProtocolTemplate)));
    // Adds the [INSTITUTION] placeholder to the title, which the next display fills with the
    // organisation's name.
    changed.replace("text = Протокол контроля", "text = Протокол контроля ОО [INSTITUTION]");
    QFile::remove(dir.file(files::ProtocolTemplate));
    dir.writeFile(files::ProtocolTemplate, changed.toUtf8());
    // The same panel shows the changed title, so the template is read again on each display.
    ASSERT_TRUE(show());
    EXPECT_TRUE(reports::ReportRenderer::plainText(panel.report()).contains("Протокол контроля ОО Колледж № 1"));
}

TEST_F(ProtocolPanelTest, ButtonsSayWhatTheyDoAndThePanelOpensAtItsHeightInItsSplitter)
{
    // The toolbar, left to right: each command's button keeps its designer name, and only the
    // print button shows a caption; the others say what they do in their hints.
    using C = ProtocolPanel::Command;
    struct Case {
        C command;
        const char *name;
        const char *caption;
        const char *hint;
    };
    const Case cases[] = {
        {C::Print, "ToolButton1", "Печать", "Печать"},
        {C::SaveToFile, "ToolButton6", "", "Сохранить в файл"},
        {C::Close, "ToolButton4", "", "Закрыть"},
    };
    // The table must list every command, so a new command cannot go unchecked.
    ASSERT_EQ(std::size(cases), size_t(ProtocolPanel::CommandCount));
    QList<QToolButton *> onBar;
    auto *bar = panel.findChild<QToolBar *>("ToolBar1");
    ASSERT_TRUE(bar);
    // Collects the toolbar's buttons in action order for comparison with the table.
    for (QAction *a : bar->actions())
        if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a))) onBar << b;
    ASSERT_EQ(onBar.size(), ProtocolPanel::CommandCount);
    for (int i = 0; i < ProtocolPanel::CommandCount; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        QToolButton *b = panel.command(c.command);
        ASSERT_TRUE(b);
        EXPECT_EQ(b, onBar[i]) << "in the toolbar's order";
        EXPECT_EQ(b->objectName(), c.name);
        EXPECT_EQ(b->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.hint));
        // A button with a caption shows it under its icon; one without shows only the icon.
        EXPECT_EQ(b->toolButtonStyle(), *c.caption ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        EXPECT_FALSE(b->icon().isNull());
    }

    // The panel in a splitter under the section pages, as in the main window.
    QSplitter splitter(Qt::Vertical);
    auto *pages = new QWidget(&splitter);
    auto *inSplitter = new ProtocolPanel(services, &splitter);
    splitter.addWidget(pages);
    splitter.addWidget(inSplitter);
    // Stretch factor 1 on the pages side gives it any extra height, so the panel keeps its own.
    splitter.setStretchFactor(0, 1);
    inSplitter->setProgramDir(dir.path());
    splitter.resize(800, 800);
    splitter.show();
    finding(kOrg, 1, 1, "Cтрока 01: допустимый диапазон [1..10]", "Cтрока 01 = 0");
    ASSERT_TRUE(inSplitter->showProtocol(*conn, form::builtIn(), kOrg, kForm));
    QApplication::processEvents();
    // The panel opens at 192 pixels and the pages take the rest, 800 minus 192 minus the handle.
    EXPECT_EQ(splitter.sizes(), QList<int>({800 - 192 - splitter.handleWidth(), 192})) << "the panel's own height";
    EXPECT_FALSE(splitter.childrenCollapsible()) << "neither side can be dragged away";
    // The height the user drags it to stays, closed and opened again, and with a window of
    // another height.
    splitter.setSizes({400, 400 - splitter.handleWidth()});
    const QList<int> dragged = splitter.sizes();
    inSplitter->command(ProtocolPanel::Command::Close)->click();
    ASSERT_TRUE(inSplitter->showProtocol(*conn, form::builtIn(), kOrg, kForm));
    QApplication::processEvents();
    EXPECT_EQ(splitter.sizes(), dragged);
    // A taller window grows only the pages side; the dragged panel height stays.
    splitter.resize(800, 900);
    QApplication::processEvents();
    EXPECT_EQ(splitter.sizes()[1], dragged[1]) << "the section pages take a taller window's room";
}
