#include "model/Files.h"
#include "model/Report.h"
#include "platform/Hyphenation.h"
#include "platform/Windows1251.h"
#include "support/SqlDigest.h"
#include "gui/app/ProgramStart.h"
#include "gui/reports/PrintedReportLayout.h"
#include "gui/reports/ProtocolPanel.h"
#include "gui/reports/ReportPreviewWindow.h"
#include "reports/RtfWriter.h"
#include "platform/Errors.h"
#include "support/FailingDisk.h"
#include "support/MainWindowFixture.h"
#include "support/WindowTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

using namespace kv;
using namespace kv::reports;
using kv::test::PdfWord;
using kv::test::pdfWords;

namespace {

constexpr long long kOrg = 12345;
constexpr int kForm = 670;

// Runs a tool and returns its standard output (empty when it failed).
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The control sheet's barcodes, one rectangle each (millimetres): the bars of a page grouped
// into symbols by their line and the quiet zone between two symbols.
std::vector<QRectF> barcodeSymbols(const ReportPage &page)
{
    std::vector<QRectF> bars = page.bars;
    std::sort(bars.begin(), bars.end(), [](const QRectF &a, const QRectF &b) {
        return a.top() < b.top() || (a.top() == b.top() && a.left() < b.left());
    });
    std::vector<QRectF> symbols;
    for (const QRectF &bar : bars) {
        if (!symbols.empty() && bar.top() == symbols.back().top() && bar.left() - symbols.back().right() < 3)
            symbols.back() = symbols.back().united(bar);
        else
            symbols.push_back(bar);
    }
    return symbols;
}

// The texts zbarimg reads from an image file, one per symbol it finds.
QStringList decode(const QString &png)
{
    return run("zbarimg", {"-q", "--raw", "-Scode39.enable", png}).split('\n', Qt::SkipEmptyParts);
}

struct PrintedReportWindow : testing::Test {
    test::RecordingDialogs dialogs;
    test::RecordingShell shell;
    test::RecordingPrinter printer;
    WindowServices services = programServices(dialogs, shell, printer);
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
    QTemporaryDir out;

    void SetUp() override
    {
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, NAME_FULL, OKPO) "
                   "VALUES (12345, 12345, 'Колледж связи', 'Государственный колледж связи', '0012345678')");
        test::insertDataRow(*conn, kOrg, kForm, 0, 1, 1, 0, {{3, 4}});
        test::insertDataRow(*conn, kOrg, kForm, 0, 2, 1, 0, {{3, 12.5}});
        test::insertDataRow(*conn, kOrg, kForm, 1, 6, 2, 2050201, {{4, 31}});
    }

    RenderedReport rendered()
    {
        const PrintedReport data = loadPrintedReport(*conn, form::builtIn(), kOrg, kForm);
        return layoutPrintedReport(PrintedReportTemplate::load(dir.file(files::PrintedReportTemplate)), data);
    }
};

}  // namespace

TEST_F(PrintedReportWindow, PdfExportCarriesTheSectionsAndTheValuesAsText)
{
    const RenderedReport report = rendered();
    ASSERT_GT(report.pages.size(), 59u);  // title, one page per section at least, control sheet
    ReportPreviewWindow w(QStringLiteral("Отчет"), report, QStringLiteral("kvarnet"), services);
    const QString pdf = out.filePath("kvarnet.pdf");
    w.exportPdf(pdf);
    // The texts in the order they are drawn, blanks and line breaks made one blank and the
    // hyphen of a word broken at a line's end left out: where a line breaks does not matter.
    const QString raw = run("pdftotext", {"-raw", pdf, "-"});
    EXPECT_EQ(raw.count(QStringLiteral("\f")), int(report.pages.size()));
    const QString text = QString(raw).remove(QRegularExpression("(?<=\\p{L})-\\n(?=\\p{L})")).simplified();
    for (const QString &expected : {QStringLiteral("Государственный колледж связи"), QStringLiteral("Раздел 1.1."),
                                    QStringLiteral("Раздел 2.2.1."), QStringLiteral("Раздел 8."), QStringLiteral("12,5"),
                                    QStringLiteral("05.02.01 Картография (очная)"), QStringLiteral("Контрольный лист"),
                                    QStringLiteral("670-0000012345"), QStringLiteral("Принято - всего (сумма гр.8 - 11)")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
}

// The window tests see the fonts of the install script's font packages only, and Arial, the
// family the report templates name, is the font of its metrics.
TEST(TestFonts, OnlyThePackagedFontsWithArialAsLiberationSans)
{
    if (QByteArray(KV_TEST_FONTCONFIG).isEmpty()) GTEST_SKIP() << "the font packages are not installed";
    // The families of the packages' font files (every name a file gives, as fontconfig
    // reads it) and Qt's names of the generic ones.
    const QDir files(QFileInfo(QStringLiteral(KV_TEST_FONTCONFIG)).dir().filePath(QStringLiteral("files")));
    QStringList paths;
    for (const QString &name : files.entryList(QDir::Files)) paths << files.filePath(name);
    ASSERT_FALSE(paths.isEmpty()) << files.path().toStdString();
    QProcess scan;
    scan.start(QStringLiteral("fc-scan"), QStringList{QStringLiteral("--format"), QStringLiteral("%{family}\\n")} + paths);
    ASSERT_TRUE(scan.waitForFinished(60000));
    ASSERT_EQ(scan.exitCode(), 0) << scan.readAllStandardError().toStdString();
    QSet<QString> packaged = {"Sans Serif", "Serif", "Monospace"};
    for (const QString &line : QString::fromUtf8(scan.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        for (const QString &family : line.split(',')) packaged.insert(family.trimmed());
    EXPECT_TRUE(packaged.contains("Liberation Sans"));
    const QStringList families = QFontDatabase::families();
    EXPECT_FALSE(families.isEmpty());
    for (const QString &family : families) EXPECT_TRUE(packaged.contains(family)) << family.toStdString();
    for (const bool bold : {false, true}) {
        QFont arial(QStringLiteral("Arial"));
        arial.setBold(bold);
        EXPECT_EQ(QFontInfo(arial).family(), "Liberation Sans");
    }
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Times New Roman"))).family(), "Liberation Serif");
}

// Every column title of the shipped sample's printed report: its lines hold its words in
// order, each line within its column's frame; a word goes on over lines only where it is wider
// than the column at the title's size and only at a place where the Russian hyphenation
// patterns allow a break ("стро-ки", never "стр-оки"), with a "-" at the line's end. A title is
// set smaller than the header font only when one of its words is wider than the column there,
// then one step smaller and never below the template's smallest header size.
// The shipped sample as the program's first start leaves it.
struct StartedSample : testing::Test {
    test::RecordingDialogs dialogs;
    test::RecordingShell shell;
    test::RecordingPrinter printer;
    WindowServices services = programServices(dialogs, shell, printer);
    test::ProgramDir dir;
    std::unique_ptr<DataModule> dm;
    void SetUp() override
    {
        dir.addSamples();
        dm = dir.dataModule();
        ASSERT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
    }
};
struct PrintedReportTitles : StartedSample {};
struct PrintedReportRtf : StartedSample {};
struct PrintedReportTableCells : StartedSample {};

TEST_F(PrintedReportTitles, WordsBreakOnlyWhereTheyAreTooWideAndAtHyphenationPoints)
{
    const PrintedReport data = loadPrintedReport(dm->conn(), form::builtIn(), 101500, kForm);
    const auto tpl = PrintedReportTemplate::load(dir.file(files::PrintedReportTemplate));
    const RenderedReport report = layoutPrintedReport(tpl, data);
    const Hyphenation &hyphenation = Hyphenation::russian();
    ASSERT_TRUE(hyphenation.hasPatterns());

    const auto squeezed = [](QString s) { return s.remove(QRegularExpression("\\s")); };
    // The titles by their characters without blanks and hyphens.
    QHash<QString, QString> titles;
    for (const PrintedSection &s : data.sections)
        for (const PrintedTable &t : s.tables)
            for (const GridColumn &c : t.grid.columns) {
                QStringList parts = c.title.split('|');
                if (parts.size() > 1) parts.removeLast();
                for (const QString &part : parts) titles.insert(squeezed(part).remove('-'), part.simplified());
            }
    const auto words = [](const QString &title) { return title.split(' ', Qt::SkipEmptyParts); };

    int items = 0, smaller = 0, hyphenated = 0;
    QStringList faults;
    for (const ReportPage &page : report.pages)
        for (const ReportItem &item : page.items) {
            const auto found = titles.constFind(squeezed(item.lines.join("")).remove('-'));
            if (!item.frame || found == titles.constEnd()) continue;
            ++items;
            const QString &title = *found;
            const QString lines = item.lines.join(" / ");
            const double inner = item.rect.width() - 2 * ReportRenderer::PadX;
            // The lines against the title, character by character: a line's end falls on a
            // blank of the title, after a hyphen of the title, or inside a word, where the line
            // ends with an added "-" that must stand at a hyphenation point.
            qsizetype at = 0;
            for (qsizetype k = 0; k < item.lines.size(); ++k) {
                const QString &line = item.lines[k];
                // Within the frame; a word that fits no other way may take the padding.
                EXPECT_LT(ReportRenderer::textWidth(item.font, line), item.rect.width()) << line.toStdString();
                while (at < title.size() && title[at] == ' ') ++at;
                for (qsizetype j = 0; j < line.size(); ++j) {
                    if (at < title.size() && line[j] == title[at]) {
                        ++at;
                        continue;
                    }
                    const bool last = j + 1 == line.size() && k + 1 < item.lines.size();
                    if (!last || line[j] != '-' || at == 0 || at >= title.size() || title[at] == ' ') {
                        faults << "не те строки: " + lines;
                        break;
                    }
                    // A word broken inside: where, and whether it fits whole at this size.
                    const qsizetype from = title.lastIndexOf(' ', at - 1) + 1;
                    const qsizetype to = title.indexOf(' ', at) < 0 ? title.size() : title.indexOf(' ', at);
                    const QString word = title.mid(from, to - from);
                    const QList<Hyphenation::Break> breaks = hyphenation.breaks(word);
                    ++hyphenated;
                    if (!breaks.contains(Hyphenation::Break{at - from, true}))
                        faults << "перенос не по правилам: " + word.left(at - from) + "-" + word.mid(at - from) + " (" + lines + ")";
                    // The part of a compound word the break falls in.
                    qsizetype begin = 0, end = word.size();
                    for (const Hyphenation::Break &b : breaks) {
                        if (b.hyphen) continue;
                        if (b.at <= at - from) begin = b.at;
                        else end = std::min(end, b.at);
                    }
                    if (ReportRenderer::textWidth(item.font, word.mid(begin, end - begin)) <= inner)
                        faults << "перенос слова, которое помещается: " + word + " (" + lines + ")";
                }
                // A line that ends inside a word without a "-".
                if (k + 1 < item.lines.size() && !line.endsWith('-') && at < title.size() && title[at] != ' ')
                    faults << "слово разорвано без переноса: " + lines;
            }
            if (at != title.size()) faults << "потерян текст: " + lines;

            EXPECT_LE(item.font.size, tpl.headerFont.size);
            EXPECT_GE(item.font.size, std::max(tpl.smallestHeaderSize, tpl.headerFont.size - 1)) << lines.toStdString();
            if (item.font.size < tpl.headerFont.size) {
                ++smaller;
                const QStringList all = words(title);
                if (std::all_of(all.begin(), all.end(), [&](const QString &w) { return ReportRenderer::textWidth(tpl.headerFont, w) <= inner; }))
                    faults << "уменьшен без нужды: " + lines;
            }
        }
    EXPECT_GT(items, 1000);
    EXPECT_GT(smaller, 0);
    EXPECT_GT(hyphenated, 0);
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << "\n" << faults.join("\n").toStdString();
}

// Every cell of the sections' tables is set as its text alone, in its row's font, in its
// column: also a text that stands again (the same value in other rows, other columns, fixed and
// free rows alike); the cells of a row stand side by side across the table, as high as the
// row's highest.
TEST_F(PrintedReportTableCells, EachCellIsSetAsItsTextAloneInItsColumnAndFont)
{
    db::Connection &conn = dm->conn();
    for (const char *sql : {"INSERT OR REPLACE INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4, GR5, GR6) "
                            "VALUES (101500, 670, 1, 6, 1, 0, 7, 7, 12.5, 7)",
                            "INSERT OR REPLACE INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4, GR5, GR6) "
                            "VALUES (101500, 670, 1, 6, 1, 2050201, 7, 12.5, 7, 7)",
                            "INSERT OR REPLACE INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4, GR5, GR6) "
                            "VALUES (101500, 670, 3, 6, 2, 2050201, 7, 7, 7, 12.5)"})
        conn.exec(QString::fromLatin1(sql));
    const auto tpl = PrintedReportTemplate::load(dir.file(files::PrintedReportTemplate));
    const PrintedReport data = loadPrintedReport(conn, form::builtIn(), 101500, kForm);
    const RenderedReport report = layoutPrintedReport(tpl, data);
    std::vector<const ReportItem *> items;  // page after page
    for (const ReportPage &page : report.pages)
        for (const ReportItem &item : page.items) items.push_back(&item);

    TextMeasure alone;
    const auto setAlone = [&](const QString &text, const FontSpec &font, const ReportItem &at) {
        return alone.item(text, font, at.align, at.rect.left(), at.rect.width());
    };
    size_t at = 0;
    int rows = 0, freeRows = 0, again = 0;
    QSet<QString> shown;
    for (const PrintedSection &s : data.sections)
        for (const PrintedTable &t : s.tables) {
            const auto n = size_t(t.grid.columns.size());
            for (const PrintedRow &r : t.rows) {
                if (n == 0) break;
                const FontSpec &font = r.free ? tpl.freeRowFont : tpl.cellFont;
                // The row's cells: the next framed items with its texts in its font.
                const auto isRow = [&](size_t from) {
                    if (from + n > items.size()) return false;
                    for (size_t c = 0; c < n; ++c) {
                        const ReportItem &item = *items[from + c];
                        if (!item.frame || !(item.font == font) || item.lines != setAlone(r.cells.value(qsizetype(c)), font, item).lines)
                            return false;
                    }
                    return true;
                };
                while (at < items.size() && !isRow(at)) ++at;
                ASSERT_LT(at, items.size()) << "section " << s.id << ": " << r.cells.join(" | ").toStdString();
                const double height = items[at]->rect.height();
                double highest = 0;
                for (size_t c = 0; c < n; ++c) {
                    const ReportItem &item = *items[at + c];
                    const ReportItem expected = setAlone(r.cells.value(qsizetype(c)), font, item);
                    EXPECT_EQ(item.offsets, expected.offsets) << s.id;
                    EXPECT_EQ(item.lineHeight, expected.lineHeight) << s.id;
                    EXPECT_EQ(item.rect.top(), items[at]->rect.top()) << s.id;
                    EXPECT_EQ(item.rect.height(), height) << s.id;
                    highest = std::max(highest, expected.rect.height());
                    EXPECT_EQ(item.rect.left(), c == 0 ? tpl.marginLeft : items[at + c - 1]->rect.right()) << s.id;
                    if (c + 1 == n) {
                        EXPECT_NEAR(item.rect.right(), report.pageSizeMm.width() - tpl.marginRight, 1e-9) << s.id;
                    }
                    const QString key = r.cells.value(qsizetype(c));
                    again += shown.contains(key);
                    shown.insert(key);
                }
                EXPECT_EQ(height, highest) << s.id;
                at += n;
                ++rows;
                freeRows += r.free;
            }
        }
    EXPECT_GT(rows, 500);
    EXPECT_GT(freeRows, 3);
    EXPECT_GT(again, 1000);
}

// The widest values the columns of the sections' tables can be given: 14 digits and 2
// decimals as typed, negative ones, totals of many rows (in the scientific form from 16 digits
// on), and the values of a report that drew numbers over their neighbours. Exported to PDF and
// read back, every word the PDF draws in a cell of a table lies inside that cell, and every
// number of a cell stands there whole, its characters in order, inside the cell's padding: a
// number too wide for its column at the table's font is set smaller (no smaller than it must,
// in half points), down to 4 points; only a number still too wide there goes on over lines,
// broken at whole thousands where such a piece fits, and its row grows. A word of a row name or
// of a column title that neither breaks nor fits is set alike.
TEST_F(PrintedReportTableCells, EveryNumberStandsWholeInsideItsOwnCellOfThePdf)
{
    constexpr long long kHead = 101500;
    constexpr double Smallest = 4;  // points
    db::Connection &conn = dm->conn();
    const auto tpl = PrintedReportTemplate::load(dir.file(files::PrintedReportTemplate));
    // Words without a hyphenation point, wider than their columns even at the smallest size.
    const QString rowName = QStringLiteral("Итого по строкам ") + QString(90, QLatin1Char('W'));
    const QString columnTitle = QString(30, QLatin1Char('W'));
    ASSERT_TRUE(Hyphenation::russian().breaks(columnTitle).isEmpty());
    conn.exec(QStringLiteral("UPDATE T_Form_Row SET NAME_ROW = :W WHERE ID_FORM = 670 AND ID_SECTION = 9 AND ID_ROW_NUM = 1"),
              {{QStringLiteral(":W"), rowName}});
    conn.exec(QStringLiteral("UPDATE T_Form_Col SET NAME = :W WHERE ID_FORM = 670 AND ID_SECTION = 45 AND ID_COLUMN_NUM = 5"),
              {{QStringLiteral(":W"), columnTitle}});

    const struct {
        const char *what;
        QString fixed;  // the value of every fixed row's column {c} in row {r}, as SQL
        QString free;   // of every free row's columns
        std::vector<std::tuple<int, int, int, double>> cells;  // section, row, column, value
    } cases[] = {
        {"totals of many rows", "37 * 88888888888888.88 + {r}", "-98765432109876.5", {}},
        {"14 digits and 2 decimals", "98765432109876.54 + {c}", "99999999999999.99", {}},
        {"mixed",
         "CASE ({r} + {c}) % 5 WHEN 0 THEN 98765432109876.5 WHEN 1 THEN 1000000.25 WHEN 2 THEN 72 WHEN 3 THEN -98765432109876.5 "
         "ELSE 2469135 END",
         "888888888888.88",
         {{45, 2, 5, 98765432109876.5}, {6, 2, 4, 1000000.25}, {9, 8, 10, 72}, {9, 8, 11, 2469135}}},
    };
    const auto eachColumn = [](const QString &pattern) {
        QString out;
        for (int c = report::FirstValueColumn; c <= report::LastValueColumn; ++c)
            out += QString(pattern).replace(QStringLiteral("{c}"), QString::number(c));
        return out;
    };
    static const QRegularExpression number(QStringLiteral("^-?[0-9][0-9,]*(E[-+]?[0-9]+)?$"));
    constexpr double Near = 0.02;  // millimetres
    QTemporaryDir out;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        conn.exec(QStringLiteral("DELETE FROM T_DATA WHERE ID = 101500 AND DIC_VAL = 0"));
        conn.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL") + eachColumn(", GR{c}") +
                  QStringLiteral(") SELECT 101500, 670, 0, ID_SECTION, ID_ROW_NUM, 0") +
                  eachColumn(", " + QString(c.fixed).replace(QStringLiteral("{r}"), QStringLiteral("ID_ROW_NUM"))) +
                  QStringLiteral(" FROM T_Form_Row WHERE ID_FORM = 670"));
        conn.exec(QStringLiteral("UPDATE T_DATA SET GR3 = GR3") + eachColumn(", GR{c} = " + c.free) +
                  QStringLiteral(" WHERE ID = 101500 AND DIC_VAL <> 0"));
        for (const auto &[section, row, column, value] : c.cells)
            conn.exec(QStringLiteral("UPDATE T_DATA SET GR%1 = %2 WHERE ID = 101500 AND ID_SECTION = %3 AND ID_ROW = %4 AND DIC_VAL = 0")
                          .arg(column)
                          .arg(value, 0, 'f', 2)
                          .arg(section)
                          .arg(row));

        const RenderedReport report = layoutPrintedReport(tpl, loadPrintedReport(conn, form::builtIn(), kHead, kForm));
        ReportPreviewWindow w(QStringLiteral("Отчет Кварнет"), report, QStringLiteral("kvarnet"), services);
        const QString pdf = out.filePath(QStringLiteral("%1.pdf").arg(&c - cases));
        w.exportPdf(pdf);
        const std::vector<std::vector<PdfWord>> words = pdfWords(pdf);
        ASSERT_EQ(words.size(), report.pages.size());

        int numbers = 0, smaller = 0, broken = 0, inCells = 0, longWords = 0;
        double smallest = tpl.cellFont.size;
        QStringList faults;
        for (size_t p = 0; p < report.pages.size(); ++p) {
            std::vector<const ReportItem *> cells;
            for (const ReportItem &item : report.pages[p].items)
                if (item.frame) cells.push_back(&item);
            const auto where = [&](const QString &text) { return QStringLiteral("стр. %1, \"%2\"").arg(p + 1).arg(text.left(40)); };
            // Every word drawn in a cell lies inside it.
            for (const PdfWord &word : words[p]) {
                const auto cell = std::find_if(cells.begin(), cells.end(), [&](const ReportItem *i) { return i->rect.contains(word.box.center()); });
                if (cell == cells.end()) continue;
                ++inCells;
                if (!(*cell)->rect.adjusted(-Near, -Near, Near, Near).contains(word.box)) faults << where(word.text) + " выходит из своей клетки";
            }
            for (const ReportItem *cell : cells) {
                const QString text = cell->lines.join(QString());
                if (text.contains(QStringLiteral("WWWWW"))) {
                    ++longWords;
                    if (QString(text).remove(' ') != QString(rowName).remove(' ') && text != columnTitle) faults << where(text) + " не целиком";
                    if (cell->font.size != Smallest || cell->lines.size() < 2) faults << where(text) + " не в наименьшем размере";
                }
                if (!number.match(text).hasMatch()) continue;
                ++numbers;
                smaller += cell->font.size < tpl.cellFont.size;
                broken += cell->lines.size() > 1;
                smallest = std::min(smallest, cell->font.size);
                const double inner = cell->rect.width() - 2 * ReportRenderer::PadX;
                // As large as fits, in half points; over lines only at the smallest size.
                FontSpec larger = cell->font;
                larger.size += 0.5;
                if (cell->font.size < tpl.cellFont.size && cell->lines.size() == 1 && ReportRenderer::textWidth(larger, text) <= inner)
                    faults << where(text) + " уменьшено сильнее, чем нужно";
                if (cell->lines.size() > 1 && cell->font.size != Smallest) faults << where(text) + " в несколько строк крупнее наименьшего";
                // Its words in the PDF: its lines one under another, each inside the padding.
                QStringList found;
                for (const PdfWord &word : words[p]) {
                    if (!cell->rect.contains(word.box.center())) continue;
                    found << word.text;
                    if (!cell->rect.adjusted(ReportRenderer::PadX - Near, -Near, Near - ReportRenderer::PadX, Near).contains(word.box))
                        faults << where(text) + " заходит на поля клетки";
                }
                if (found != cell->lines) faults << where(text) + " в PDF: " + found.join(" | ");
            }
        }
        EXPECT_GT(numbers, 5000);
        EXPECT_GT(inCells, numbers);
        EXPECT_GT(smaller, 100);
        EXPECT_GE(smallest, Smallest) << "readable";
        EXPECT_GE(longWords, 2);
        EXPECT_GT(broken, 10);
        EXPECT_TRUE(faults.isEmpty()) << faults.size() << "\n" << faults.mid(0, 40).join("\n").toStdString();
    }
}

// Every report's texts break words the same way: a paragraph too wide for its cell between
// words, then only at hyphenation points; a word without one that fits stands whole; a
// paragraph that fits keeps its blanks.
TEST(ReportText, WordsBreakOnlyAtHyphenationPoints)
{
    const FontSpec font{QStringLiteral("Arial"), 6, false, false};
    const auto width = [&](const QString &t) { return ReportRenderer::textWidth(font, t) + 2 * ReportRenderer::PadX + 0.01; };
    const struct {
        QString text;
        double width;
        QStringList lines;
    } cases[] = {
        {"строки", width("стро-"), {"стро-", "ки"}},
        {"строки", width("стр"), {"строки"}},  // never "стр" and "оки"
        {"Код  по  ОКПО", width("Код  по  ОКПО"), {"Код  по  ОКПО"}},
        {"учебных ассигнований", width("ассигно-"), {"учебных", "ассигно-", "ваний"}},
        {"гр.8-11", width("гр.8"), {"гр.8-11"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReportRenderer::textItem(c.text, font, Align::Left, 0, c.width).lines, c.lines) << c.text.toStdString();
}

// Texts of numbers are measured from the advances of their characters and the kerning of each
// pair ("11" is kerned in Arial's metrics): they come out as wide as the whole text shaped at
// once, in every font of the report.
TEST(ReportText, NumbersAreAsWideAsTheirWholeText)
{
    QImage device(1, 1, QImage::Format_RGB32);
    const int dotsPerMeter = qRound(720 / 25.4 * 1000);
    device.setDotsPerMeterX(dotsPerMeter);
    device.setDotsPerMeterY(dotsPerMeter);
    TextMeasure measure;
    for (const FontSpec &font : {FontSpec{"Arial", 6, false, false}, FontSpec{"Arial", 6, false, true},
                                 FontSpec{"Arial", 9, true, false}, FontSpec{"Arial", 5, false, false}}) {
        QFont f(font.family);
        f.setPointSizeF(font.size);
        f.setBold(font.bold);
        f.setItalic(font.italic);
        f.setHintingPreference(QFont::PreferNoHinting);
        const QFontMetricsF metrics(f, &device);
        for (const char *chars : {"0", "11", "111", "12,5", "-1,75", "1 1", "01.02.03", "1111111111,1", "7-11", "19,5"}) {
            const QString text = QString::fromLatin1(chars);
            const double shaped = metrics.horizontalAdvance(text) / 720 * 25.4;
            EXPECT_EQ(measure.width(font, text), shaped) << text.toStdString() << " " << font.size << font.bold << font.italic;
            EXPECT_EQ(ReportRenderer::textWidth(font, text), shaped) << text.toStdString();
        }
    }
}

// A text too wide for its cell is set in the largest half point at which it fits, never below
// the smallest size; one still too wide there goes on over lines, each as long as fits: after an
// operator, else a number broken at whole thousands, else a word anywhere, nothing added.
TEST(ReportText, ATextTooWideForItsCellIsSetSmallerThenOverLines)
{
    const auto sized = [](double points) { return FontSpec{QStringLiteral("Arial"), points, false, false}; };
    // A cell just wide enough for the text in the font.
    const auto cell = [](const FontSpec &font, const QString &text) {
        return ReportRenderer::textWidth(font, text) + 2 * ReportRenderer::PadX + 1e-6;
    };
    const QString number = QStringLiteral("98765432109876,5"), word = QString(20, QLatin1Char('W'));
    const QString sum = QStringLiteral("-98765432109877+1000000+98765432109877+-9876543210");
    const struct {
        QString text;
        double font, width, size;
        QStringList lines;
    } cases[] = {
        {number, 6, cell(sized(6), number), 6, {number}},
        {number, 6, cell(sized(5), number), 5, {number}},
        {number, 6, cell(sized(5), number) - 0.01, 4.5, {number}},
        {number, 6.3, cell(sized(6), number), 6, {number}},
        {number, 6, cell(sized(4), "432109876,5"), 4, {"98765432", "109876,5"}},
        {number, 6, cell(sized(4), "1098765"), 4, {"98765", "432109", "876,5"}},
        {QStringLiteral("1,23456789012346E15"), 6, cell(sized(4), "1,23456789"), 4, {"1,23456789", "012346E15"}},
        {word, 6, cell(sized(4), "WWWWWWW"), 4, {"WWWWWWW", "WWWWWWW", "WWWWWW"}},
        {QStringLiteral("по ") + word, 6, cell(sized(4), "WWWWWWW"), 4, {"по", "WWWWWWW", "WWWWWWW", "WWWWWW"}},
        {number, 3, cell(sized(3), "98765432"), 3, {"98765432", "109876,5"}},
        // A sum without blanks breaks after its operators, a sign kept with its term, and
        // inside a term only where no such piece fits; a leading sign is no operator.
        {sum, 4, cell(sized(4), "-98765432109877+1000000+"), 4, {"-98765432109877+1000000+", "98765432109877+", "-9876543210"}},
        {QStringLiteral("98765432109877<=-98765432109877"), 4, cell(sized(4), "98765432109877<=-"), 4,
         {"98765432109877<=", "-98765432109877"}},
        {QStringLiteral("98765432109877+1"), 4, cell(sized(4), "987654321"), 4, {"98765432", "109877+1"}},
        {QStringLiteral("-98765432109877"), 4, cell(sized(4), "-9876543"), 4, {"-98765", "432109", "877"}},
        {QStringLiteral("1,5E+15+2,5E-15"), 4, cell(sized(4), "1,5E+15+2,5"), 4, {"1,5E+15+", "2,5E-15"}},
        // A sign after no operand ("(-", ";-") keeps with its number.
        {QStringLiteral("(-98765432109876*25"), 4, cell(sized(4), "(-98765432"), 4, {"(-98765432", "109876*25"}},
        {QStringLiteral("1;-98765432109876"), 4, cell(sized(4), "1;-98765"), 4, {"1;-98765", "432109", "876"}},
    };
    TextMeasure measure;
    for (const auto &c : cases) {
        const ReportItem item = measure.fitted(c.text, sized(c.font), Align::Right, 0, c.width, 4);
        EXPECT_EQ(item.font.size, c.size) << c.text.toStdString() << " " << c.width;
        EXPECT_EQ(item.lines, c.lines) << c.text.toStdString() << " " << c.width;
    }
}

// A window keeps one measure for the reports it opens: a report laid out with what the
// reports before it measured is the report laid out afresh, also when the data changed in
// between.
TEST_F(PrintedReportWindow, AReportLaidOutAfterAnotherIsLaidOutAsAfresh)
{
    const auto tpl = PrintedReportTemplate::load(dir.file(files::PrintedReportTemplate));
    TextMeasure kept;
    layoutPrintedReport(tpl, loadPrintedReport(*conn, form::builtIn(), kOrg, kForm), kept);
    conn->exec("UPDATE T_DATA SET GR3 = 1111.25 WHERE ID = 12345 AND ID_SECTION = 2");
    test::insertDataRow(*conn, kOrg, kForm, 3, 6, 2, 2050201, {{4, 11}, {5, 7.5}});
    const PrintedReport data = loadPrintedReport(*conn, form::builtIn(), kOrg, kForm);
    const RenderedReport again = layoutPrintedReport(tpl, data, kept);
    const RenderedReport fresh = layoutPrintedReport(tpl, data);
    ASSERT_EQ(again.pages.size(), fresh.pages.size());
    bool changed = false;
    for (size_t p = 0; p < fresh.pages.size(); ++p) {
        const ReportPage &a = again.pages[p], &b = fresh.pages[p];
        ASSERT_EQ(a.items.size(), b.items.size()) << p;
        EXPECT_EQ(a.bars, b.bars) << p;
        for (size_t i = 0; i < b.items.size(); ++i) {
            EXPECT_EQ(a.items[i].rect, b.items[i].rect) << p << " " << i;
            EXPECT_EQ(a.items[i].lines, b.items[i].lines) << p << " " << i;
            EXPECT_EQ(a.items[i].offsets, b.items[i].offsets) << p << " " << i;
            EXPECT_EQ(a.items[i].font, b.items[i].font) << p << " " << i;
            changed = changed || a.items[i].lines.contains(QStringLiteral("1111,25"));
        }
    }
    EXPECT_TRUE(changed);
}

TEST_F(PrintedReportWindow, ControlSheetBarcodesDecode)
{
    const RenderedReport report = rendered();
    QStringList codes;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        if (report.pages[p].bars.empty()) continue;
        const QString png = out.filePath(QStringLiteral("sheet%1.png").arg(p));
        ASSERT_TRUE(ReportRenderer::pageImage(report, int(p), 300).save(png));
        codes += decode(png);
    }
    const QString digest = test::sqlDigest(*conn, kOrg, kForm, output::DigestScope::Organisation);
    EXPECT_EQ(digest.size(), 32);
    EXPECT_TRUE(codes.contains("670-0000012345")) << codes.join(", ").toStdString();
    EXPECT_TRUE(codes.contains(digest)) << codes.join(", ").toStdString();
}

// An export into a missing folder names the file and the reason in Russian, whatever the format.
TEST_F(PrintedReportWindow, ExportFailuresGiveTheReasonInRussian)
{
    ReportPreviewWindow w(QStringLiteral("Отчет"), rendered(), QStringLiteral("kvarnet"), services);
    for (const char *button : {"btnPdf", "btnRtf", "btnText"}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(w.button(button));
        dialogs.messages.clear();
        dialogs.fileNames.push_back(out.filePath("нет/kvarnet"));
        w.button(button)->click();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const QString text = dialogs.messages[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось записать файл"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("файл или папка не найдены"))) << text.toStdString();
    }
}

// A disk that takes part of an export and then is full, or fails: the message names the file and
// the real cause, and the file exported before stays as it was, whatever the format.
TEST_F(PrintedReportWindow, AnExportCutShortNamesTheCauseAndKeepsTheEarlierFile)
{
    const RenderedReport report = rendered();
    ReportPreviewWindow w(QStringLiteral("Отчет"), report, QStringLiteral("kvarnet"), services);
    using Export = void (ReportPreviewWindow::*)(const QString &, durable::FileCalls &) const;
    const struct {
        const char *file;
        Export write;
    } exports[] = {{"kvarnet.pdf", &ReportPreviewWindow::exportPdf},
                   {"kvarnet.rtf", &ReportPreviewWindow::exportRtf},
                   {"kvarnet.txt", &ReportPreviewWindow::exportText}};
    const struct {
        int errnum;
        const char *told;
    } faults[] = {{ENOSPC, ": недостаточно места на диске.\r\nСообщение системы: No space left on device"},
                  {EIO, ": ошибка ввода-вывода: диск неисправен или отключён.\r\nСообщение системы: Input/output error"}};
    for (const auto &e : exports) {
        const QString path = out.filePath(e.file);
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the file exported before");
        earlier.close();
        for (const auto &f : faults) {
            SCOPED_TRACE(testing::Message() << e.file << ", errno " << f.errnum);
            test::FailingDisk disk(e.file, f.errnum);
            try {
                (w.*e.write)(path, disk);
                ADD_FAILURE() << "exported through a failing disk";
            } catch (const FileError &error) {
                EXPECT_EQ(error.message(), "Не удалось записать файл \"" + path + "\"" + QString::fromUtf8(f.told));
            }
            EXPECT_GT(disk.refused(), 0);
            ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
            EXPECT_EQ(earlier.readAll(), "the file exported before");
            earlier.close();
        }
    }
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"kvarnet.pdf", "kvarnet.rtf", "kvarnet.txt"}));
}

TEST_F(PrintedReportWindow, NavigatesZoomsAndExportsText)
{
    auto *w = new ReportPreviewWindow(QStringLiteral("Отчет"), rendered(), QStringLiteral("kvarnet"), services);
    QPointer<ReportPreviewWindow> guard(w);
    w->placeOn(QRect(0, 0, 1600, 1000));
    w->show();
    const int last = int(w->report().pages.size()) - 1;
    EXPECT_EQ(w->currentPage(), 0);
    w->button("btnLast")->click();
    EXPECT_EQ(w->currentPage(), last);
    w->button("btnPrior")->click();
    EXPECT_EQ(w->currentPage(), last - 1);
    w->button("btnFirst")->click();
    w->button("btnNext")->click();
    EXPECT_EQ(w->currentPage(), 1);
    // The zoom field follows every change, a zoom between the listed ones included.
    auto *zoomBox = w->findChild<QComboBox *>(QStringLiteral("zoomBox"));
    ASSERT_TRUE(zoomBox);
    EXPECT_EQ(zoomBox->currentText(), "100%");
    w->button("btnZoomIn")->click();
    EXPECT_DOUBLE_EQ(w->zoom(), 1.25);
    EXPECT_EQ(zoomBox->currentText(), "125%");
    EXPECT_EQ(w->currentPage(), 1);  // zoom keeps the page
    w->button("btnZoomOut")->click();
    w->button("btnZoomOut")->click();
    EXPECT_DOUBLE_EQ(w->zoom(), 0.8);
    EXPECT_EQ(zoomBox->currentText(), "80%");
    zoomBox->lineEdit()->setText("150");
    emit zoomBox->lineEdit()->editingFinished();
    EXPECT_DOUBLE_EQ(w->zoom(), 1.5);
    EXPECT_EQ(zoomBox->currentText(), "150%");
    w->setZoom(0.5);
    EXPECT_EQ(zoomBox->currentText(), "50%");
    EXPECT_EQ(w->currentPage(), 1);

    dialogs.fileNames.push_back(out.filePath("report"));
    w->button("btnText")->click();
    QFile f(out.filePath("report.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains(encoding::toWindows1251("Раздел 1.2.")));
    EXPECT_TRUE(text.contains("12,5"));
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(shell.opened[0].toLocalFile(), out.filePath("report.txt"));

    dialogs.fileNames.push_back(out.filePath("report"));
    w->button("btnPdf")->click();
    EXPECT_TRUE(QFile::exists(out.filePath("report.pdf")));
    EXPECT_TRUE(dialogs.messages.empty());

    w->button("btnPrint")->click();
    ASSERT_EQ(printer.printed.size(), 1u);
    EXPECT_EQ(printer.printed[0].pages, last + 1);
    EXPECT_EQ(printer.printed[0].window, w) << "the print dialog over the preview";
    w->close();
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    delete guard.data();
}

// A preview opens centred and large enough for its (landscape) page at its printed size where
// the screen has room for the page's width; on a narrower screen it fills the screen and its
// pages follow the window's width until a zoom is chosen.
TEST_F(PrintedReportWindow, OpensLargeEnoughForItsPageOrFittedToTheScreen)
{
    const RenderedReport report = rendered();
    ASSERT_GT(report.pageSizeMm.width(), report.pageSizeMm.height()) << "a landscape page";
    struct Case {
        QRect available;  // the screen's free area
        bool fitted;
    };
    const Case cases[] = {
        {QRect(0, 0, 1024, 768), true},
        {QRect(0, 0, 1280, 1024), false},
        {QRect(0, 0, 1600, 1000), false},
        {QRect(1600, 0, 1920, 1040), false},  // a second screen, its task bar below
    };
    for (const Case &c : cases) {
        const auto where = QStringLiteral("%1×%2").arg(c.available.width()).arg(c.available.height()).toStdString();
        auto *w = new ReportPreviewWindow(QStringLiteral("Отчет"), report, QStringLiteral("kvarnet"), services);
        QPointer<ReportPreviewWindow> guard(w);
        w->placeOn(c.available);
        EXPECT_EQ(w->fitsPageWidth(), c.fitted) << where;
        EXPECT_EQ(w->windowState().testFlag(Qt::WindowMaximized), c.fitted) << where;
        w->show();
        if (c.fitted) {
            // As the window manager maximises it, its title bar above.
            w->setWindowState(Qt::WindowNoState);
            w->setGeometry(c.available.adjusted(0, 30, 0, 0));
        }
        QApplication::processEvents();
        const QWidget *view = w->preview()->viewport();
        const QSize page = w->preview()->pageRoom(w->zoom());
        EXPECT_LE(page.width(), view->width()) << where << ": the page's width shows whole";
        if (c.fitted) {
            EXPECT_LT(w->zoom(), 1.0) << where;
            EXPECT_GT(w->preview()->pageRoom(w->zoom() + 0.01).width(), view->width()) << where << ": as large as fits";
            // The pages follow the window's width until a zoom is chosen.
            const double fitted = w->zoom();
            w->resize(w->width() - 200, w->height());
            QApplication::processEvents();
            EXPECT_LT(w->zoom(), fitted) << where;
            EXPECT_LE(w->preview()->pageRoom(w->zoom()).width(), view->width()) << where;
            w->setZoom(0.5);
            w->resize(w->width() + 200, w->height());
            QApplication::processEvents();
            EXPECT_DOUBLE_EQ(w->zoom(), 0.5) << where;
            EXPECT_FALSE(w->fitsPageWidth()) << where;
        } else {
            EXPECT_DOUBLE_EQ(w->zoom(), 1.0) << where;
            EXPECT_LE(page.height(), view->height()) << where << ": the whole page shows";
            EXPECT_TRUE(c.available.contains(w->geometry())) << where;
            const QPoint off = w->geometry().center() - c.available.center();
            EXPECT_LE(std::abs(off.x()), 2) << where << ": centred";
            EXPECT_LE(std::abs(off.y()), 20) << where << ": centred below the title bar";
        }
        delete guard.data();
    }
}

// The buttons of a preview: those with a picture only say in a hint what they do.
TEST_F(PrintedReportWindow, EveryButtonHasAHint)
{
    ReportPreviewWindow w(QStringLiteral("Отчет"), rendered(), QStringLiteral("kvarnet"), services);
    const std::pair<const char *, const char *> hints[] = {
        {"btnPrint", "Печать"},
        {"btnPdf", "Экспорт в PDF"},
        {"btnRtf", "Экспорт в RTF"},
        {"btnText", "Экспорт в текст"},
        {"btnZoomOut", "Уменьшить масштаб"},
        {"btnZoomIn", "Увеличить масштаб"},
        {"btnFirst", "Первая страница"},
        {"btnPrior", "Предыдущая страница"},
        {"btnNext", "Следующая страница"},
        {"btnLast", "Последняя страница"},
    };
    for (const auto &[name, hint] : hints) {
        QToolButton *b = w.button(QString::fromLatin1(name));
        ASSERT_TRUE(b) << name;
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(hint)) << name;
    }
    int buttons = 0;
    for (const QToolButton *b : w.findChildren<QToolButton *>()) buttons += b->objectName().startsWith("btn");
    EXPECT_EQ(buttons, int(std::size(hints))) << "every button is listed";
    auto *zoomBox = w.findChild<QComboBox *>(QStringLiteral("zoomBox"));
    ASSERT_TRUE(zoomBox);
    EXPECT_EQ(zoomBox->toolTip(), "Масштаб");
}

// The control sheet of the shipped sample's head organisation, exported to PDF and read back
// at 300 dpi: each of the 53 digest barcodes and the two identifier barcodes decodes by itself
// (zbarimg reports equal symbols of one image once, so every symbol is cut out), and the whole
// pages decode too.
struct ShippedSampleReport : test::MainWindowTest {
    // The printed report of the head organisation as its command shows it in the preview.
    ReportPreviewWindow *openReport()
    {
        if (!parts(w).session().selectInstitution(kHead)) return nullptr;
        parts(w).command(Command::PrintedReport)->trigger();
        const auto previews = w->findChildren<ReportPreviewWindow *>();
        return dialogs.messages.empty() && previews.size() == 1 ? previews.front() : nullptr;
    }
};
struct ShippedSampleControlSheet : ShippedSampleReport {};

TEST_F(ShippedSampleControlSheet, EveryBarcodeDecodesFromThePdf)
{
    ReportPreviewWindow *preview = openReport();
    ASSERT_TRUE(preview);
    const RenderedReport &report = preview->report();
    QTemporaryDir out;
    const QString pdf = out.filePath("kvarnet.pdf");
    preview->exportPdf(pdf);

    const QString digest = test::sqlDigest(dm->conn(), kHead, kForm, output::DigestScope::Organisation);
    const QString id = QStringLiteral("670-0000101500");
    ASSERT_EQ(digest.size(), 32);
    int digests = 0, ids = 0, symbols = 0;
    for (size_t p = 0; p < report.pages.size(); ++p) {
        if (report.pages[p].bars.empty()) continue;
        const QString page = QString::number(p + 1);
        run("pdftoppm", {"-r", "300", "-f", page, "-l", page, "-singlefile", "-png", pdf, out.filePath(page)});
        const QImage image(out.filePath(page + ".png"));
        ASSERT_FALSE(image.isNull());
        QStringList whole = decode(out.filePath(page + ".png"));
        whole.removeDuplicates();
        EXPECT_TRUE(!whole.isEmpty() && std::all_of(whole.begin(), whole.end(), [&](const QString &t) { return t == digest || t == id; }))
            << page.toStdString() << ": " << whole.join(", ").toStdString();
        const double dots = 300 / 25.4;
        for (const QRectF &symbol : barcodeSymbols(report.pages[p])) {
            ++symbols;
            const QRectF cut = symbol.adjusted(-2.5, -1, 2.5, 1);
            const QString png = out.filePath(QStringLiteral("symbol%1.png").arg(symbols));
            ASSERT_TRUE(image.copy(QRectF(cut.topLeft() * dots, cut.bottomRight() * dots).toRect()).save(png));
            const QStringList codes = decode(png);
            EXPECT_EQ(codes.size(), 1) << "page " << page.toStdString() << ", symbol " << symbols;
            if (codes.size() != 1) continue;
            digests += codes[0] == digest;
            ids += codes[0] == id;
        }
    }
    EXPECT_EQ(symbols, 55);
    EXPECT_EQ(digests, 53);
    EXPECT_EQ(ids, 2);

    // The sheet runs over more than one page here; each further page opens with the
    // continuation heading naming the organisation, as the PDF's text shows.
    const auto first = std::find_if(report.pages.begin(), report.pages.end(), [](const ReportPage &p) {
        return !p.items.empty() && p.items.front().lines.join(' ') == QStringLiteral("Контрольный лист");
    });
    ASSERT_NE(first, report.pages.end());
    QString name;
    for (const ReportItem &item : first->items)
        if (item.lines.join(' ').startsWith(QStringLiteral("Организация: "))) name = item.lines.join(' ').mid(13);
    ASSERT_FALSE(name.isEmpty());
    const int from = int(first - report.pages.begin()) + 2, to = int(report.pages.size());
    EXPECT_GE(to, from) << "the control sheet fits one page";
    for (int p = from; p <= to; ++p) {
        const QString page = QString::number(p);
        run("pdftotext", {"-f", page, "-l", page, pdf, out.filePath(page + ".txt")});
        QFile text(out.filePath(page + ".txt"));
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        const QString heading = QString::fromUtf8(text.readAll()).simplified();
        EXPECT_TRUE(heading.startsWith(QStringLiteral("Контрольный лист (продолжение). Организация: ") + name.simplified()))
            << page.toStdString() << ": " << heading.left(200).toStdString();
    }
}

// The control sheet's pages: a further page starts only when the next line of the template
// (a text with the barcodes it heads counts as one) does not fit on the page before; it opens
// with the continuation lines and then that line at once, no empty line between; and the last
// page does not carry what the page before had room for. Here the sheet takes two pages, the
// second one ending with the signature line and the identifier's caption and barcode.
TEST_F(ShippedSampleControlSheet, ContinuesOnANewPageOnlyWhenALineDoesNotFit)
{
    ReportPreviewWindow *preview = openReport();
    ASSERT_TRUE(preview);
    const RenderedReport &report = preview->report();
    const auto tpl = PrintedReportTemplate::load(dir.file(files::PrintedReportTemplate));
    const size_t headingLines = tpl.controlSheetContinued.size();
    ASSERT_EQ(headingLines, 2u);
    constexpr double FooterGap = 1.0;  // the page's content ends this far above its footer

    // A page's content: its text blocks but the empty ones and the footer, and its bars.
    struct Element {
        double top, bottom;
        bool bar;
        QString text;
    };
    const auto footerOf = [](const ReportPage &p) { return p.items.back(); };
    const auto content = [&](const ReportPage &p, size_t skip) {
        std::vector<Element> out;
        for (size_t i = skip; i + 1 < p.items.size(); ++i)
            if (!p.items[i].lines.join("").trimmed().isEmpty())
                out.push_back({p.items[i].rect.top(), p.items[i].rect.bottom(), false, p.items[i].lines.join(' ')});
        for (const QRectF &bar : p.bars) out.push_back({bar.top(), bar.bottom(), true, {}});
        std::stable_sort(out.begin(), out.end(), [](const Element &a, const Element &b) { return a.top < b.top; });
        return out;
    };
    const auto first = std::find_if(report.pages.begin(), report.pages.end(), [](const ReportPage &p) {
        return !p.items.empty() && p.items.front().lines.join(' ') == QStringLiteral("Контрольный лист");
    });
    ASSERT_NE(first, report.pages.end());
    const size_t from = size_t(first - report.pages.begin());
    EXPECT_EQ(report.pages.size() - from, 2u) << "the sheet's pages";
    for (size_t p = from + 1; p < report.pages.size(); ++p) {
        SCOPED_TRACE(p + 1);
        const ReportPage &page = report.pages[p], &before = report.pages[p - 1];
        ASSERT_TRUE(footerOf(page).lines.join(' ').startsWith(QStringLiteral("Страница ")));
        EXPECT_TRUE(page.items.front().lines.join(' ').startsWith(QStringLiteral("Контрольный лист (продолжение)")));
        const std::vector<Element> here = content(page, headingLines), there = content(before, p - 1 == from ? 0 : headingLines);
        ASSERT_FALSE(here.empty());
        ASSERT_FALSE(there.empty());
        // The page's first line: a text, the bars right below it and their captions, or bars
        // with their captions.
        const double top = here.front().top;
        EXPECT_NEAR(top, page.items[headingLines - 1].rect.bottom(), 1e-6) << "nothing between the heading and the first line";
        double firstLine = here.front().bottom;
        bool bars = here.front().bar, captions = false;
        for (const Element &e : here) {
            if (e.top < firstLine - 1e-6) firstLine = std::max(firstLine, e.bottom);  // beside the line
            else if (!captions && e.bar && !bars && e.top < firstLine + 1e-6) bars = true, firstLine = e.bottom;
            else if (bars && !e.bar && e.top < firstLine + 1.5) captions = true, firstLine = std::max(firstLine, e.bottom);
        }
        double used = 0, last = 0;
        for (const Element &e : there) used = std::max(used, e.bottom);
        for (const Element &e : here) last = std::max(last, e.bottom);
        const double room = footerOf(before).rect.top() - FooterGap - used;
        EXPECT_GT(firstLine - top, room) << "the first line had room on the page before: " << here.front().text.toStdString();
        if (p + 1 == report.pages.size()) {
            EXPECT_GT(last - top, room) << "the last page had room on the page before";
        }
    }
    // The last page ends with the signature line and the identifier's caption and barcode.
    const std::vector<Element> end = content(report.pages.back(), headingLines);
    QStringList texts;
    for (const Element &e : end)
        if (!e.bar) texts << e.text;
    ASSERT_GE(texts.size(), 3);
    EXPECT_TRUE(texts[texts.size() - 3].startsWith(QStringLiteral("Руководитель ")));
    EXPECT_EQ(texts[texts.size() - 2], QStringLiteral("Идентификатор организации:"));
    EXPECT_EQ(texts.last(), QStringLiteral("670-0000101500"));
    EXPECT_TRUE(end.back().bar || end.back().text == texts.last());
}

// The text export of the page of section 2.2.1: the column numbers on one line, and every line
// of every column title on a line of its own above them, in its title's order, between the
// numbers of the columns left and right of its title, with nothing else on those lines. Titles
// set at another size (smaller where a word is too wide) have lines at slightly other heights
// on the paper than their neighbours, and titles spanning levels have lines beside those of
// several levels.
TEST_F(ShippedSampleReport, TextExportKeepsEveryPieceOfAColumnTitleInItsColumn)
{
    ReportPreviewWindow *preview = openReport();
    ASSERT_TRUE(preview);
    const RenderedReport &report = preview->report();
    const auto page = std::find_if(report.pages.begin(), report.pages.end(), [](const ReportPage &p) {
        return std::any_of(p.items.begin(), p.items.end(),
                           [](const ReportItem &i) { return i.lines.value(0).startsWith(QStringLiteral("Раздел 2.2.1. ")); });
    });
    ASSERT_NE(page, report.pages.end());
    // The column numbers: the framed row of "1", "2", ... ; the titles: the framed blocks above it.
    std::vector<const ReportItem *> numbers, titles;
    for (const ReportItem &item : page->items)
        if (item.frame && item.lines == QStringList{QString::number(numbers.size() + 1)} &&
            (numbers.empty() || item.rect.top() == numbers.front()->rect.top()))
            numbers.push_back(&item);
    ASSERT_EQ(numbers.size(), 28u);
    for (const ReportItem &item : page->items)
        if (item.frame && item.rect.bottom() <= numbers.front()->rect.top() + 1e-6) titles.push_back(&item);
    ASSERT_GT(titles.size(), 28u);

    RenderedReport one = report;
    one.pages = {*page};
    const QStringList lines = ReportRenderer::plainText(one).split(QStringLiteral("\r\n"));
    // The texts of a line: separated by two blanks or more; each with its first column and length.
    struct Piece {
        int line, from, to;
        QString text;
        bool used = false;
    };
    std::vector<Piece> pieces;
    static const QRegularExpression piece(QStringLiteral("\\S+(?: \\S+)*"));
    int numberLine = -1, headingLine = -1;
    std::vector<double> centres;
    for (int l = 0; l < lines.size(); ++l) {
        std::vector<Piece> found;
        for (auto it = piece.globalMatch(lines[l]); it.hasNext();) {
            const auto m = it.next();
            found.push_back({l, int(m.capturedStart()), int(m.capturedEnd()), m.captured()});
        }
        if (lines[l].startsWith(QStringLiteral("Раздел 2.2.1. "))) headingLine = l;
        QStringList texts;
        for (const Piece &p : found) texts << p.text;
        if (numberLine < 0 && texts.size() == 28 && texts.first() == "1" && texts.last() == "28") {
            numberLine = l;
            for (const Piece &p : found) centres.push_back((p.from + p.to) / 2.0);
        }
        if (headingLine >= 0 && l > headingLine + 1 && numberLine < 0) pieces.insert(pieces.end(), found.begin(), found.end());
    }
    ASSERT_GE(headingLine, 0);
    ASSERT_GT(numberLine, headingLine) << lines.mid(0, 40).join('\n').toStdString();
    for (int c = 1; c < 28; ++c) EXPECT_LT(centres[size_t(c - 1)], centres[size_t(c)]);

    // Each title: the columns under it, and its lines found in order, each between the numbers
    // of the columns beside the title.
    for (const ReportItem *t : titles) {
        size_t first = 28, last = 0;
        for (size_t c = 0; c < 28; ++c)
            if (numbers[c]->rect.center().x() > t->rect.left() && numbers[c]->rect.center().x() < t->rect.right()) {
                first = std::min(first, c);
                last = std::max(last, c);
            }
        ASSERT_LE(first, last) << t->lines.join(' ').toStdString();
        const double from = first > 0 ? centres[first - 1] : -1, to = last + 1 < 28 ? centres[last + 1] : 1e9;
        int below = -1;
        for (const QString &line : t->lines) {
            if (line.trimmed().isEmpty()) continue;
            const auto p = std::find_if(pieces.begin(), pieces.end(), [&](const Piece &p) {
                const double centre = (p.from + p.to) / 2.0;
                return !p.used && p.text == line.trimmed() && p.line > below && centre > from && centre < to;
            });
            if (p == pieces.end()) {
                ADD_FAILURE() << "column " << first + 1 << ": \"" << line.toStdString() << "\" of \""
                              << t->lines.join(' ').toStdString() << "\" is not in its column below line " << below << "\n"
                              << lines.mid(headingLine, numberLine - headingLine + 1).join('\n').toStdString();
                break;
            }
            p->used = true;
            below = p->line;
        }
    }
    for (const Piece &p : pieces) EXPECT_TRUE(p.used) << "a text of no title: " << p.text.toStdString();
}

// The RTF export of the shipped sample's printed report, read back by a Debian RTF reader:
// every page with its texts and values, the page layout, frames as cell borders, no pictures.
TEST_F(PrintedReportRtf, TheSamplesReportReadsBackWithItsPagesAndValues)
{
    constexpr long long kHead = 101500;
    const PrintedReport data = loadPrintedReport(dm->conn(), form::builtIn(), kHead, kForm);
    const RenderedReport report =
        layoutPrintedReport(PrintedReportTemplate::load(dir.file(files::PrintedReportTemplate)), data);
    const int pages = int(report.pages.size());
    ASSERT_GT(pages, 59);
    QTemporaryDir out;
    ReportPreviewWindow w(QStringLiteral("Отчет Кварнет"), report, QStringLiteral("kvarnet"), services);
    dialogs.fileNames.push_back(out.filePath("kvarnet"));
    w.button("btnRtf")->click();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    QFile file(out.filePath("kvarnet.rtf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();

    const QString text = test::rtfText(file.fileName());
    // Every page a section with its footer and its number, in the page order (the reader
    // gives back the text of the pages, not their footers).
    EXPECT_EQ(rtf.count("\\sect\n"), pages - 1);
    qsizetype at = 0;
    for (int p = 1; p <= pages; ++p) {
        at = rtf.indexOf("{\\footer", at);
        ASSERT_GE(at, 0) << "page " << p;
        const QByteArray footer = rtf.mid(at, rtf.indexOf("\n}\n", at) - at);
        EXPECT_TRUE(footer.contains(kv::reports::rtf::escaped(QStringLiteral("Страница %1 из %2").arg(p).arg(pages)))) << "page " << p;
        ++at;
    }
    QStringList expected = {data.variables.at(QStringLiteral("NAME")), QStringLiteral("Раздел 1.1."), QStringLiteral("Раздел 2.2.1."),
                            QStringLiteral("Раздел 10.2."), QStringLiteral("Контрольный лист"), data.idText};
    // The section tables' values: every row text of a few sections.
    for (const PrintedSection &s : data.sections)
        if (s.id == 1 || s.id == 6 || s.id == 38)
            for (const PrintedTable &t : s.tables)
                for (const PrintedRow &r : t.rows)
                    for (const QString &cell : r.cells)
                        if (!cell.isEmpty() && cell.size() < 12) expected << cell;
    for (const QString &e : expected) EXPECT_TRUE(text.contains(e)) << e.toStdString();

    // The paper, frames as borders, no pictures.
    const QSizeF paper = report.pageSizeMm;
    EXPECT_TRUE(rtf.contains("\\paperw" + QByteArray::number(qRound(paper.width() * 1440 / 25.4)) + "\\paperh" +
                             QByteArray::number(qRound(paper.height() * 1440 / 25.4))));
    EXPECT_TRUE(rtf.contains("\\clbrdrt\\brdrs"));
    EXPECT_TRUE(rtf.contains("\\cellx"));
    EXPECT_FALSE(rtf.contains("\\pict"));
    EXPECT_TRUE(rtf.contains("\\ansicpg1251"));
    EXPECT_TRUE(dialogs.fileNames.empty());
    EXPECT_TRUE(shell.opened.empty()) << "only the text export opens its file";
}

