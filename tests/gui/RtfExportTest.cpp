// The RTF exports of the previews as a word processor lays them out: LibreOffice Writer turns
// the shipped sample's exports into PDF, and each has the pages of the program's own PDF with
// every text on its page at its place.

#include "model/Report.h"
#include "gui/reports/ProtocolPanel.h"
#include "gui/reports/ReportPreviewWindow.h"
#include "support/MainWindowFixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace kv;

namespace {

// How far a text may stand from its place in the program's PDF, millimetres.
constexpr double Tolerance = 0.3;
// How much wider or narrower a line may come out (the program's PDF rounds the advances of
// the characters at its resolution, the word processor sets the font's own).
constexpr double WidthRatio = 0.03;

using kv::test::PdfWord;
using kv::test::pdfWords;
using PageWords = std::vector<PdfWord>;

// Every text of the program's PDF on the same page of the word processor's PDF at the same
// place, and no word more there. A text is a line of a block of the report: its words in the
// program's PDF, one after another at one height within the block. In the word processor's PDF
// the same words stand at that height, the line has the same start, end or middle (as it is
// aligned), and each word is as far into the line as in the program's, allowing for the two
// setting the font a little wider or narrower. Failures name the first few texts astray.
void expectSameTexts(const reports::RenderedReport &report, const std::vector<PageWords> &own,
                     const std::vector<PageWords> &theirs, const std::string &what)
{
    ASSERT_FALSE(own.empty()) << what;
    ASSERT_EQ(theirs.size(), own.size()) << what << ": the word processor's pages";
    ASSERT_EQ(own.size(), report.pages.size()) << what << ": the program's pages";
    int astray = 0, lines = 0;
    const auto fault = [&](size_t page, const QString &text, double x, double y, const std::string &why) {
        if (++astray <= 12)
            ADD_FAILURE() << what << ", page " << page + 1 << ": \"" << text.toStdString() << "\" at " << x << ", " << y << " mm "
                          << why;
    };
    for (size_t p = 0; p < own.size(); ++p) {
        const PageWords &mine = own[p], &their = theirs[p];
        // Each word beside the nearest unused word of the same text on the word processor's page.
        std::vector<const PdfWord *> match(mine.size(), nullptr);
        std::vector<bool> used(their.size(), false);
        for (size_t i = 0; i < mine.size(); ++i) {
            double distance = 1e9;
            size_t best = their.size();
            for (size_t k = 0; k < their.size(); ++k) {
                if (used[k] || their[k].text != mine[i].text) continue;
                const double d = std::hypot(their[k].box.left() - mine[i].box.left(), their[k].box.top() - mine[i].box.top());
                if (d < distance) distance = d, best = k;
            }
            if (best < their.size()) used[best] = true, match[i] = &their[best];
        }
        for (size_t k = 0; k < their.size(); ++k)
            if (!used[k]) fault(p, their[k].text, their[k].box.left(), their[k].box.top(), "is on the word processor's page only");
        // The lines: the words of a block at one height, left to right.
        const std::vector<reports::ReportItem> &items = report.pages[p].items;
        std::map<std::pair<size_t, long>, std::vector<size_t>> groups;
        for (size_t i = 0; i < mine.size(); ++i) {
            // The block the word is in, or the nearest at its height (a line set wider than
            // its block runs over the block's edge).
            const QPointF centre((mine[i].box.left() + mine[i].box.right()) / 2, mine[i].box.top() + 0.5);
            size_t block = items.size();
            double distance = 1e9;
            for (size_t k = 0; k < items.size(); ++k) {
                const QRectF &r = items[k].rect;
                if (centre.y() < r.top() || centre.y() > r.bottom()) continue;
                const double d = std::max({0.0, r.left() - centre.x(), centre.x() - r.right()});
                if (d < distance) distance = d, block = k;
            }
            groups[{block, std::lround(mine[i].box.top() * 10)}].push_back(i);
        }
        for (auto &[key, words] : groups) {
            std::sort(words.begin(), words.end(), [&](size_t a, size_t b) { return mine[a].box.left() < mine[b].box.left(); });
            ++lines;
            QStringList texts;
            bool missing = false;
            for (size_t i : words) {
                texts << mine[i].text;
                missing = missing || !match[i];
            }
            const QString text = texts.join(QLatin1Char(' '));
            const PdfWord &first = mine[words.front()];
            const double start = first.box.left(), end = mine[words.back()].box.right();
            if (missing) {
                fault(p, text, start, first.box.top(), "is not on the word processor's page");
                continue;
            }
            const double theirStart = match[words.front()]->box.left(), theirEnd = match[words.back()]->box.right();
            const double ratio = (theirEnd - theirStart) / std::max(0.01, end - start);
            const double shift = std::min({std::abs(theirStart - start), std::abs(theirEnd - end),
                                           std::abs((theirStart + theirEnd) / 2 - (start + end) / 2)});
            bool placed = shift <= Tolerance && std::abs(ratio - 1) <= WidthRatio;
            for (size_t i : words)
                placed = placed && std::abs(match[i]->box.top() - mine[i].box.top()) <= Tolerance &&
                         std::abs(match[i]->box.left() - (theirStart + (mine[i].box.left() - start) * ratio)) <= Tolerance;
            if (!placed)
                fault(p, text, start, first.box.top(),
                      "stands at " + std::to_string(theirStart) + ", " + std::to_string(match[words.front()]->box.top()) + " mm there, " +
                          std::to_string(theirEnd - theirStart) + " mm wide (" + std::to_string(end - start) + " mm here)");
        }
    }
    EXPECT_EQ(astray, 0) << what << ": " << astray << " of " << lines << " texts astray";
    EXPECT_GT(lines, 0) << what;
}

// Every word of a PDF of the report inside the page's margins, and one drawn in a table cell
// (where it starts) inside that cell; each cell's words are its lines, all of them and in order
// (a line a reader hid, or a text past the paper's edge, is missing). Failures name the first few
// words astray.
void expectInsideCells(const reports::RenderedReport &report, const std::vector<PageWords> &words, const std::string &what)
{
    ASSERT_EQ(words.size(), report.pages.size()) << what;
    const QRectF content = QRectF(QPointF(0, 0), report.pageSizeMm).marginsRemoved(report.marginsMm);
    int astray = 0, cells = 0;
    const auto fault = [&](size_t page, const QString &text, const std::string &why) {
        if (++astray <= 12) ADD_FAILURE() << what << ", page " << page + 1 << ": \"" << text.toStdString() << "\" " << why;
    };
    for (size_t p = 0; p < words.size(); ++p) {
        std::vector<const reports::ReportItem *> framed;
        for (const reports::ReportItem &item : report.pages[p].items)
            if (item.frame) framed.push_back(&item);
        std::vector<std::vector<const PdfWord *>> inCell(framed.size());
        for (const PdfWord &word : words[p]) {
            const QRectF &box = word.box;
            const QPointF start(box.left() + 0.05, box.center().y());
            const auto cell = std::find_if(framed.begin(), framed.end(), [&](const reports::ReportItem *i) { return i->rect.contains(start); });
            if (cell == framed.end()) {
                if (!content.adjusted(-Tolerance, -Tolerance, Tolerance, Tolerance).contains(box)) fault(p, word.text, "is outside the margins");
                continue;
            }
            inCell[size_t(cell - framed.begin())].push_back(&word);
            if (!(*cell)->rect.adjusted(-Tolerance, -Tolerance, Tolerance, Tolerance).contains(box))
                fault(p, word.text, "runs out of its cell");
        }
        for (size_t c = 0; c < framed.size(); ++c) {
            // The cell's words line by line (one height within half a millimetre), left to right.
            std::vector<const PdfWord *> &found = inCell[c];
            std::sort(found.begin(), found.end(), [](const PdfWord *a, const PdfWord *b) { return a->box.top() < b->box.top(); });
            for (size_t i = 0, from = 0; i <= found.size(); ++i)
                if (i == found.size() || found[i]->box.top() - found[from]->box.top() > 0.5) {
                    std::sort(found.begin() + long(from), found.begin() + long(i), [](const PdfWord *a, const PdfWord *b) { return a->box.left() < b->box.left(); });
                    from = i;
                }
            QString text;
            for (const PdfWord *word : found) text += word->text;
            const QString lines = framed[c]->lines.join(QString()).remove(u' ');
            ++cells;
            if (text != lines) fault(p, lines, "reads \"" + text.toStdString() + "\" there");
        }
    }
    EXPECT_EQ(astray, 0) << what << ": " << astray << " faults in " << cells << " cells";
}

// Converts RTF documents to PDF files beside them with LibreOffice Writer, all in one run, with
// a profile of its own (so that runs side by side do not meet) and a time limit.
void convertWithWriter(const QStringList &documents, const QString &profile)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    ASSERT_FALSE(soffice.isEmpty()) << "LibreOffice Writer (soffice) is not installed: run scripts/install-deps.sh "
                                       "(package libreoffice-writer-nogui)";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(soffice, QStringList{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                                 QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                                 QStringLiteral("pdf"), QStringLiteral("--outdir"), QFileInfo(documents.front()).path()} +
                         documents);
    constexpr int Limit = 5 * 60 * 1000;
    if (!p.waitForFinished(Limit)) {
        p.kill();
        p.waitForFinished();
        FAIL() << "LibreOffice Writer did not convert the documents within " << Limit / 1000 << " s";
    }
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAll().toStdString();
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    for (const QString &d : documents) {
        const QString pdf = QFileInfo(d).path() + QLatin1Char('/') + QFileInfo(d).completeBaseName() + QStringLiteral(".pdf");
        ASSERT_TRUE(QFileInfo::exists(pdf)) << "no PDF of " << d.toStdString() << ": " << p.readAll().toStdString();
    }
}

struct RtfExports : test::MainWindowTest {
    QList<ReportPreviewWindow *> previews() const { return w->findChildren<ReportPreviewWindow *>(); }
};

}  // namespace

// The printed report with its control sheet, the control protocol, the soft-control report and
// the self-evaluation report of the head organisation, and all four again with values 14 digits
// wide (the printed report's numbers set smaller, the widest over lines of taller rows; the
// findings' sums of many such terms, texts without blanks, over lines of their cells), each
// exported as the program's PDF and as RTF. LibreOffice Writer's PDF of each RTF has the same
// pages, every word on the same page and at the same place: the page footers, the section
// headings and the table cells, and the control sheet's identifier texts under their barcodes.
// In both PDFs every word lies inside its table cell, all the lines of each cell are there, and
// the words outside the tables lie inside the page's margins.
TEST_F(RtfExports, LibreOfficeWriterLaysEveryPageOutAsThePdf)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    ASSERT_TRUE(parts(w).session().selectInstitution(kHead));

    // Each report is exported when it is shown, by the window that shows it, and kept as it was.
    std::vector<std::pair<QString, reports::RenderedReport>> exports;
    QStringList documents;
    const auto exported = [&](const QString &name, const reports::RenderedReport &report,
                              const std::function<void(const QString &)> &rtf) {
        const QString file = out.filePath(name + QStringLiteral(".rtf"));
        rtf(file);
        documents << file;
        ReportPreviewWindow(name, report, name, services).exportPdf(out.filePath(name + QStringLiteral("-own.pdf")));
        exports.emplace_back(name, report);
    };
    const struct {
        Command command;
        const char *name;
    } commands[] = {{Command::PrintedReport, "kvarnet"}, {Command::SoftControl, "dopcontrol"}, {Command::SelfEvaluation, "spo_self"}};
    const auto previewed = [&](const char *suffix) {
        for (const auto &c : commands) {
            const auto before = previews().size();
            parts(w).command(c.command)->trigger();
            ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
            ASSERT_EQ(previews().size(), before + 1);
            ReportPreviewWindow *preview = previews().back();
            exported(QString::fromLatin1(c.name) + QString::fromLatin1(suffix), preview->report(),
                     [preview](const QString &f) { preview->exportRtf(f); });
        }
    };
    auto *panel = qobject_cast<ProtocolPanel *>(parts(w).protocolPanel());
    ASSERT_TRUE(panel);
    const auto protocol = [&](const QString &name) {
        parts(w).command(Command::ControlRun)->trigger();
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
        ASSERT_TRUE(panel->isVisible());
        exported(name, panel->report(), [panel](const QString &f) { panel->exportRtf(f); });
    };
    ASSERT_NO_FATAL_FAILURE(previewed(""));
    // A profile code out of its range breaks a rule of section 1.1: the protocol lists findings.
    dm->conn().exec("UPDATE T_DATA SET GR3 = 72 WHERE ID = 101500 AND ID_SECTION = 1 AND ID_ROW = 1");
    ASSERT_NO_FATAL_FAILURE(protocol(QStringLiteral("protocol")));
    // Every value of the organisation 14 digits wide, of either sign, among smaller ones: the
    // printed report's numbers are wider than their columns, and the findings' actual values
    // are sums of many such terms.
    QString wide;
    for (int c = report::FirstValueColumn; c <= report::LastValueColumn; ++c)
        wide += QStringLiteral("%1GR%2 = CASE (ID_ROW + %2) % 4 WHEN 0 THEN 98765432109876.54 WHEN 1 THEN -98765432109876.5 "
                               "WHEN 2 THEN 1000000.25 ELSE 2469135 END")
                    .arg(wide.isEmpty() ? "" : ", ")
                    .arg(c);
    dm->conn().exec(QStringLiteral("UPDATE T_DATA SET ") + wide + QStringLiteral(" WHERE ID = 101500"));
    ASSERT_NO_FATAL_FAILURE(previewed("-wide"));
    ASSERT_NO_FATAL_FAILURE(protocol(QStringLiteral("protocol-wide")));
    // The widest findings' texts: sums of several 14-digit values without a blank between them,
    // over lines of their cells.
    {
        const reports::RenderedReport &findings = exports.back().second;
        static const QRegularExpression fourteen(QStringLiteral("\\d{14}"));
        const auto isSum = [](const QString &text) {
            const QStringList words = text.split(u' ');
            return std::any_of(words.begin(), words.end(), [](const QString &w) { return w.count(fourteen) >= 3; });
        };
        int sums = 0, broken = 0;
        for (const reports::ReportPage &page : findings.pages)
            for (const reports::ReportItem &item : page.items) {
                if (!item.frame || !isSum(item.lines.join(QString()))) continue;
                ++sums;
                // Broken after an operator inside a text without blanks.
                broken += std::any_of(item.lines.begin(), item.lines.end() - 1, [](const QString &l) { return l.endsWith(u'+'); });
            }
        EXPECT_GT(sums, 20);
        EXPECT_GT(broken, 5);
    }

    ASSERT_NO_FATAL_FAILURE(convertWithWriter(documents, out.filePath(QStringLiteral("profile"))));

    for (const auto &[name, report] : exports) {
        SCOPED_TRACE(name.toStdString());
        const std::vector<PageWords> own = pdfWords(out.filePath(name + QStringLiteral("-own.pdf")));
        const std::vector<PageWords> theirs = pdfWords(out.filePath(name + QStringLiteral(".pdf")));
        expectSameTexts(report, own, theirs, name.toStdString());
        expectInsideCells(report, own, name.toStdString() + " (the program's PDF)");
        expectInsideCells(report, theirs, name.toStdString() + " (LibreOffice Writer's PDF)");
    }
}
