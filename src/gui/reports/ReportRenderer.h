#pragma once
// Lays a report template's bands out on pages and paints them: onto any paged device
// (printer, PDF), into page images, and as plain text for the text export.

#include "platform/Hyphenation.h"
#include "reports/RenderedReport.h"
#include "reports/ReportTemplate.h"

#include <QByteArray>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace kv::reports {

struct RenderedReport {
    QSizeF pageSizeMm;
    QPageLayout pageLayout;  // the paper, no margins: the items carry the template's margins
    QMarginsF marginsMm;     // the template's margins (left, top, right, bottom)
    double charWidthMm = 2;  // one character of the text export
    std::vector<ReportPage> pages;
};

class ReportRenderer {
public:
    // Padding between a text and its cell's edges, millimetres.
    static constexpr double PadX = 1.0;
    static constexpr double PadY = 0.4;

    // One text block as TextMeasure::item makes it, and the width of a one-line text in the
    // font, millimetres; each measured anew (a layout keeps a TextMeasure instead).
    static ReportItem textItem(const QString &text, const FontSpec &font, Align align, double x, double width,
                               double padX = PadX);
    static double textWidth(const FontSpec &font, const QString &text);
    // The paper of a page size name ("A4") in the given orientation, without margins.
    static QPageLayout paperLayout(const QString &pageSize, bool landscape);

    // The pages of a template filled with data (InputFileError as ReportTemplate::expand).
    static RenderedReport render(const ReportTemplate &tpl, const ReportData &data);

    // Paints one page with its top left corner at the painter's origin; dotsPerMm is the
    // scale in the painter's device pixels.
    static void paintPage(QPainter &painter, const ReportPage &page, double dotsPerMm);
    // One page on white at the given resolution.
    static QImage pageImage(const RenderedReport &report, int index, double dpi);
    // Prints the pages fromPage..toPage (1-based; 0 for the first resp. last page) on the
    // device, one sheet each. Raises Failure when the device cannot be painted on.
    static void print(QPagedPaintDevice &device, const RenderedReport &report, int fromPage = 0, int toPage = 0);

    // The pages as plain text, lines ended by CR LF: no frames, no empty lines, the
    // character columns that no text covers removed (two blanks stay between texts);
    // page after page. The lines follow the rows of the layout (a block's lines one under
    // another from its row's first line), and every text keeps its column on every line.
    static QString plainText(const RenderedReport &report);
    // The pages as an RTF document (each page a section with the paper, the report's margins
    // and its footer; the texts in table cells at their places with their frames; the
    // barcodes' bars left out).
    static QByteArray rtf(const RenderedReport &report, const QString &title = QString());
};

// Text measurement in millimetres for a layout, which keeps one for its run: every text's
// width and every wrapped text's lines are measured once per font, and texts of numbers are
// measured from the advances of their characters (with the kerning of each pair of them)
// taken once per font.
class TextMeasure {
public:
    TextMeasure();
    ~TextMeasure();
    TextMeasure(const TextMeasure &) = delete;
    TextMeasure &operator=(const TextMeasure &) = delete;

    // The width of a one-line text in the font.
    double width(const FontSpec &font, const QString &text);
    double lineHeight(const FontSpec &font);
    // The text broken into lines no wider than width: at line breaks of the text; a paragraph
    // wider than the width between its words, after the hyphen of a compound word, and inside
    // a word only at its hyphenation points (a word without one that fits stands whole). A
    // paragraph that fits keeps its blanks as they are.
    QStringList wrap(const FontSpec &font, const QString &text, double width);
    // The lines of a title no wider than `limit` as Hyphenation::wrap breaks them, measured in
    // the font; remembered per font, title and limit.
    Hyphenation::Wrapped wrapTitle(const FontSpec &font, const QString &title, double limit);
    // One text block of the given width at (x, 0), broken into lines and aligned like the
    // blocks of every report; its height holds all its lines. Lines are broken at the width
    // less padX on either side: a smaller padX lets the lines of a narrow cell reach into its
    // padding.
    ReportItem item(const QString &text, const FontSpec &font, Align align, double x, double width,
                    double padX = ReportRenderer::PadX);
    // The same block where each of its lines fits the width less padX on either side. Where one
    // does not (a number, a word without a hyphenation point), the text is set smaller: in the
    // largest size of whole half points (the steps of an RTF font size) at which every line
    // fits, never below `smallest` points (nor above the font's size). A line still too wide
    // there goes on over further lines (the block grows higher), each piece as long as fits:
    // ended after an operator that joins two operands ("...+98765432109877+" and
    // "-9876543210" on the next line) where such a piece fits, else at whole thousands of a
    // number's whole part, else between any two characters; nothing is added to the text.
    ReportItem fitted(const QString &text, const FontSpec &font, Align align, double x, double width, double smallest,
                      double padX = ReportRenderer::PadX);
    // Points: the smallest size a number too wide for its cell is set in.
    static constexpr double SmallestSize = 4.0;

private:
    struct Font;
    Font &find(const FontSpec &font);
    // The width in the dots of the measuring device.
    double dots(Font &f, const QString &text);

    std::vector<std::unique_ptr<Font>> m_fonts;
    Font *m_last = nullptr;
};

}  // namespace kv::reports
