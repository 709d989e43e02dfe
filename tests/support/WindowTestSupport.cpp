/*
 * Provides the window tests' scripted dialogs and a reader of PDF word positions. RecordingDialogs
 * records each message and answers it from a queue, passes it to real dialogs, or falls back to
 * the first button; open and save dialogs share one queue of file names. pdfWords runs pdftotext
 * with bounding boxes and turns its HTML into word lists, one list per page, measured in
 * millimetres.
 */
#include "support/WindowTestSupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kv::test {

int RecordingDialogs::message(const QString &caption, const QString &text, MsgIcon icon, int buttons)
{
    messages.push_back({caption, text, icon, buttons});
    // The hook runs after the entry is stored, so it sees the message at the end of messages
    // before any answer is chosen.
    if (whileShown) whileShown(messages.back());
    // When real dialogs are attached, their answer is used and the answers queue is left
    // untouched.
    if (boxes) return boxes->message(caption, text, icon, buttons);
    if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    return firstButton(buttons);
}

QString RecordingDialogs::openFileName(const QString &, const QString &, const QString &)
{
    if (fileNames.empty()) return {};
    QString f = fileNames.front();
    fileNames.pop_front();
    return f;
}

QString RecordingDialogs::saveFileName(const QString &caption, const QString &dir, const QString &filter,
                                       QString *selectedFilter)
{
    saveCaptions << caption;
    int chosen = 0;
    if (!filters.empty()) {
        chosen = filters.front();
        filters.pop_front();
    }
    // The filter string is split at ";;" and the chosen entry picked; with "A (*.a);;B (*.b)" and
    // filters {1} it is "B (*.b)", and an index out of range gives an empty string.
    if (selectedFilter) *selectedFilter = filter.split(QStringLiteral(";;")).value(chosen);
    // Save dialogs take their names from the same queue as open dialogs.
    return openFileName(caption, dir, filter);
}

namespace {

// A word as pdftotext writes it into its HTML.
QString unescaped(QString text)
{
    // &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<".
    return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

}  // namespace

std::vector<std::vector<PdfWord>> pdfWords(const QString &pdf)
{
    QProcess p;
    // -bbox makes pdftotext write each word with its box as HTML, and "-" sends that to standard
    // output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext " << pdf.toStdString() << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    const QString boxes = QString::fromUtf8(p.readAllStandardOutput());
    // The "<page " alternative matches with no groups captured, so an empty first group marks the
    // start of a new page.
    static const QRegularExpression word(QStringLiteral(
        "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    // PDF coordinates are in points of 1/72 inch: 72 points are 25.4 mm.
    constexpr double MmPerPoint = 25.4 / 72;
    std::vector<std::vector<PdfWord>> pages;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1).isEmpty()) {
            pages.emplace_back();
            continue;
        }
        const QPointF from(m.captured(1).toDouble() * MmPerPoint, m.captured(2).toDouble() * MmPerPoint);
        const QPointF to(m.captured(3).toDouble() * MmPerPoint, m.captured(4).toDouble() * MmPerPoint);
        // Words found before the first page tag have no page to go to and are dropped.
        if (!pages.empty()) pages.back().push_back({QRectF(from, to), unescaped(m.captured(5))});
    }
    return pages;
}

}  // namespace kv::test
