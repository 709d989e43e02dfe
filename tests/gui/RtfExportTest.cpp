// The RTF exports of the previews as a word processor lays them out: LibreOffice Writer turns
// the shipped sample's exports into PDF, and each has the pages of the program's own PDF with
// every text on its page at its place.

#include "model/Report.h"
#include "gui/reports/ProtocolPanel.h"
#include "gui/reports/ReportPreviewWindow.h"
#include "support/MainWindowFixture.h"

#include <QFileInfo>
#include <QProcess>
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
// the self-evaluation report of the head organisation, and the printed report again with numbers
// too wide for their columns (set smaller, the widest over lines of taller rows), each exported
// as the program's PDF and as RTF; LibreOffice Writer's PDF of each RTF has the same pages,
// every word on the same page and at the same place: the page footers, the section headings and the table cells, and the
// control sheet's identifier texts under their barcodes.
TEST_F(RtfExports, LibreOfficeWriterLaysEveryPageOutAsThePdf)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    ASSERT_TRUE(w->session().selectInstitution(kHead));

    struct Export {
        QString name;
        const reports::RenderedReport *report;
        std::function<void(const QString &)> rtf;
    };
    std::vector<Export> exports;
    const struct {
        Command command;
        const char *name;
    } commands[] = {{Command::PrintedReport, "kvarnet"}, {Command::SoftControl, "dopcontrol"}, {Command::SelfEvaluation, "spo_self"}};
    for (const auto &c : commands) {
        w->command(c.command)->trigger();
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
        ASSERT_EQ(previews().size(), int(exports.size()) + 1);
        ReportPreviewWindow *preview = previews().back();
        exports.push_back({QString::fromLatin1(c.name), &preview->report(), [preview](const QString &f) { preview->exportRtf(f); }});
    }
    // A profile code out of its range breaks a rule of section 1.1: the protocol lists findings.
    dm->conn().exec("UPDATE T_DATA SET GR3 = 72 WHERE ID = 101500 AND ID_SECTION = 1 AND ID_ROW = 1");
    w->command(Command::ControlRun)->trigger();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    auto *panel = qobject_cast<ProtocolPanel *>(w->protocolPanel());
    ASSERT_TRUE(panel && panel->isVisible());
    exports.push_back({QStringLiteral("protocol"), &panel->report(), [panel](const QString &f) { panel->exportRtf(f); }});
    // The printed report again with numbers wider than their columns: set smaller within their
    // cells, the widest over lines of taller rows.
    QString wide;
    for (int c = report::FirstValueColumn; c <= report::LastValueColumn; ++c)
        wide += QStringLiteral("%1GR%2 = CASE (ID_ROW + %2) % 4 WHEN 0 THEN 98765432109876.54 WHEN 1 THEN -98765432109876.5 "
                               "WHEN 2 THEN 1000000.25 ELSE 2469135 END")
                    .arg(wide.isEmpty() ? "" : ", ")
                    .arg(c);
    dm->conn().exec(QStringLiteral("UPDATE T_DATA SET ") + wide + QStringLiteral(" WHERE ID = 101500"));
    w->command(Command::PrintedReport)->trigger();
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    ASSERT_EQ(previews().size(), 4);
    {
        ReportPreviewWindow *preview = previews().back();
        exports.push_back({QStringLiteral("kvarnet-wide"), &preview->report(), [preview](const QString &f) { preview->exportRtf(f); }});
    }

    QStringList documents;
    for (const Export &e : exports) {
        const QString rtf = out.filePath(e.name + QStringLiteral(".rtf"));
        e.rtf(rtf);
        documents << rtf;
        ReportPreviewWindow(e.name, *e.report, e.name, dialogs, shell).exportPdf(out.filePath(e.name + QStringLiteral("-own.pdf")));
    }
    ASSERT_NO_FATAL_FAILURE(convertWithWriter(documents, out.filePath(QStringLiteral("profile"))));

    for (const Export &e : exports) {
        SCOPED_TRACE(e.name.toStdString());
        const std::vector<PageWords> own = pdfWords(out.filePath(e.name + QStringLiteral("-own.pdf")));
        expectSameTexts(*e.report, own, pdfWords(out.filePath(e.name + QStringLiteral(".pdf"))), e.name.toStdString());
    }
}
