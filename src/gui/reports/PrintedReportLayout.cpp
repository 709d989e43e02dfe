#include "gui/reports/PrintedReportLayout.h"

#include "platform/Hyphenation.h"
#include "reports/Code39.h"

#include <QHash>
#include <QPageSize>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kv::reports {

namespace {

constexpr double SectionGap = 1.5;  // below a section heading
constexpr double TableGap = 3.0;    // between the main table and the appendix
constexpr double FontStep = 1.0;  // points: a column title one step smaller
constexpr double HeaderTightPad = 0.3;  // a column title's padding where a word fits no other way
// Points: a table's number or word too wide for its cell is set smaller, down to this size; a
// cell where it is still too wide there is made higher and the text goes on over its lines.
constexpr double SmallestCellSize = TextMeasure::SmallestSize;
constexpr double BarcodeGap = 1.0;  // between the bars and their text
// Between two barcodes of a line: a quiet zone wider than ten bar widths of every barcode
// that fits the page.
constexpr double BarcodeSpacing = 6.0;

Align columnAlign(const QString &alignment)
{
    if (alignment == QStringLiteral("2")) return Align::Center;
    if (alignment == QStringLiteral("3")) return Align::Right;
    return Align::Left;
}

// Items relative to their block's top, and the block's height.
struct Block {
    std::vector<ReportItem> items;
    std::vector<QRectF> bars;
    double height = 0;
};

class Layout {
public:
    Layout(const PrintedReportTemplate &tpl, const PrintedReport &report, TextMeasure &measure)
        : m_tpl(tpl), m_report(report), m_measure(measure)
    {
        m_out.pageLayout = ReportRenderer::paperLayout(tpl.pageSize, tpl.landscape);
        m_out.pageSizeMm = m_out.pageLayout.pageSize().size(QPageSize::Millimeter);
        if (tpl.landscape) m_out.pageSizeMm.transpose();
        m_out.marginsMm = QMarginsF(tpl.marginLeft, tpl.marginTop, tpl.marginRight, tpl.marginBottom);
        m_out.charWidthMm = charWidth(tpl.cellFont);
        m_width = std::max(10.0, m_out.pageSizeMm.width() - tpl.marginLeft - tpl.marginRight);
        m_footer = m_measure.item(QStringLiteral("0"), tpl.cellFont, Align::Right, 0, m_width).rect.height() + 1;
        m_bottom = std::max(tpl.marginTop + 10, m_out.pageSizeMm.height() - tpl.marginBottom - m_footer);
    }

    RenderedReport run()
    {
        newPage();
        placeLines(m_tpl.title);
        for (const PrintedSection &s : m_report.sections) section(s);
        newPage();
        placeLines(m_tpl.controlSheet, &m_tpl.controlSheetContinued);
        endPage();
        footers();
        return std::move(m_out);
    }

private:
    double charWidth(const FontSpec &font)
    {
        // The width of "0" in the font: a one-line item of ten zeros, less its padding.
        const ReportItem ten = m_measure.item(QString(10, QLatin1Char('0')), font, Align::Right, 0, 1000);
        return std::max(0.5, (1000 - 2 * ReportRenderer::PadX - ten.offsets.front()) / 10);
    }

    void newPage()
    {
        endPage();
        m_out.pages.emplace_back();
        m_y = m_tpl.marginTop;
    }
    // The page laid out takes its items, in an array of their number and its footer.
    void endPage()
    {
        if (m_out.pages.empty()) return;
        std::vector<ReportItem> &items = m_out.pages.back().items;
        items.reserve(m_items.size() + 1);
        std::move(m_items.begin(), m_items.end(), std::back_inserter(items));
        m_items.clear();
    }
    ReportPage &page() { return m_out.pages.back(); }
    bool fits(double height) const { return m_y + height <= m_bottom; }

    // A block placed once gives its items to the page; one placed again and again (a table's
    // column headings) is copied.
    void place(Block &&b)
    {
        for (ReportItem &item : b.items) {
            item.rect.translate(0, m_y);
            m_items.push_back(std::move(item));
        }
        for (const QRectF &bar : b.bars) page().bars.push_back(bar.translated(0, m_y));
        m_y += b.height;
    }
    void place(const Block &b) { place(Block(b)); }

    Block text(const QString &t, const FontSpec &font, Align align)
    {
        Block b;
        b.items.push_back(m_measure.item(t, font, align, m_tpl.marginLeft, m_width));
        b.height = b.items.back().rect.height();
        return b;
    }

    // The lines of the title page or the control sheet, top to bottom, as the template lays
    // them out; a text line stays on one page with the barcodes right after it (their
    // caption). A further page, headed by the continuation lines if any, starts only when the
    // next line does not fit. Empty lines only keep apart the lines around them on one page:
    // they are left out where the page breaks, and before the rest of the sheet when that
    // rest then fits on the page, so that no further page carries what this page had room for.
    void placeLines(const std::vector<SheetLine> &lines, const std::vector<SheetLine> *continued = nullptr)
    {
        struct Unit {
            std::vector<Block> blocks;
            double height = 0;
            bool empty = false;
        };
        std::vector<Unit> units;
        for (size_t i = 0; i < lines.size(); ++i) {
            Unit u;
            u.blocks.push_back(line(lines[i]));
            if (lines[i].kind == SheetLine::Kind::Text) {
                u.empty = m_tpl.resolve(lines[i].text, m_report.variables).trimmed().isEmpty();
                if (i + 1 < lines.size() && lines[i + 1].kind == SheetLine::Kind::Barcode) {
                    u.blocks.push_back(line(lines[++i]));
                    u.empty = false;
                }
            }
            for (const Block &b : u.blocks) u.height += b.height;
            units.push_back(std::move(u));
        }
        std::vector<double> rest(units.size() + 1, 0);  // the height of the lines from a unit on
        for (size_t i = units.size(); i-- > 0;) rest[i] = rest[i + 1] + units[i].height;

        std::vector<const Unit *> gap;  // empty lines waiting for the next line
        double gapHeight = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            const Unit &u = units[i];
            if (u.empty) {
                gap.push_back(&u);
                gapHeight += u.height;
                continue;
            }
            if (fits(gapHeight + u.height)) {
                for (const Unit *g : gap)
                    for (const Block &b : g->blocks) place(b);
            } else if (!fits(rest[i])) {
                newPage();
                if (continued)
                    for (const SheetLine &l : *continued) place(line(l));
            }
            gap.clear();
            gapHeight = 0;
            for (const Block &b : u.blocks) place(b);
        }
    }

    Block line(const SheetLine &line)
    {
        if (line.kind == SheetLine::Kind::Text) return text(m_tpl.resolve(line.text, m_report.variables), line.font, line.align);
        // The barcodes of the line side by side, each with its text centred below it.
        const auto count = double(line.barcodes.size());
        const double width = std::min(line.width, (m_width - (count - 1) * BarcodeSpacing) / count);
        const FontSpec font{QStringLiteral("Arial"), 10, false, false};
        Block b;
        double captionHeight = 0;
        for (qsizetype i = 0; i < line.barcodes.size(); ++i) {
            const QString value = PrintedReportTemplate::barcodeText(line.barcodes[i], m_report);
            const BarcodeBars symbol = code39Bars(value);
            const double left = m_tpl.marginLeft + double(i) * (width + BarcodeSpacing);
            const double scale = symbol.width > 0 ? width / symbol.width : 1;
            for (const BarcodeBars::Bar &bar : symbol.bars) b.bars.push_back(QRectF(left + bar.x * scale, 0, bar.width * scale, line.height));
            b.items.push_back(m_measure.item(value, font, Align::Center, left, width));
            b.items.back().rect.translate(0, line.height + BarcodeGap);
            captionHeight = std::max(captionHeight, b.items.back().rect.height());
        }
        b.height = line.height + BarcodeGap + captionHeight;
        return b;
    }

    void section(const PrintedSection &s)
    {
        newPage();
        place(text(s.heading, m_tpl.sectionFont, Align::Left));
        if (!s.okei.isEmpty()) place(text(s.okei, m_tpl.headerFont, Align::Right));
        m_y += SectionGap;
        bool first = true;
        for (const PrintedTable &t : s.tables) {
            if (!first) {
                m_y += TableGap;
                Block caption = text(t.caption, m_tpl.sectionFont, Align::Left);
                if (!fits(caption.height + 10)) newPage();
                place(std::move(caption));
                if (!t.okei.isEmpty()) place(text(t.okei, m_tpl.headerFont, Align::Right));
                m_y += SectionGap;
            }
            first = false;
            table(t);
        }
    }

    void table(const PrintedTable &t)
    {
        if (t.grid.columns.empty()) return;
        double sum = 0;
        for (const GridColumn &c : t.grid.columns) sum += std::max(1, c.width);
        std::vector<double> x, w;
        x.reserve(t.grid.columns.size());
        w.reserve(t.grid.columns.size());
        double at = m_tpl.marginLeft;
        for (const GridColumn &c : t.grid.columns) {
            x.push_back(at);
            w.push_back(std::max(1, c.width) * m_width / sum);
            at += w.back();
        }
        const Block head = header(t.grid, x, w);
        if (!fits(head.height)) newPage();
        place(head);
        std::vector<Align> align;
        align.reserve(t.grid.columns.size());
        for (const GridColumn &c : t.grid.columns) align.push_back(columnAlign(c.alignment));
        // Each text of a column is set once in each of the two fonts: the cells that show it
        // share its lines. A text too wide for its cell (a number, a word that does not break)
        // is set smaller within it, and goes on over more lines only below the smallest size.
        QHash<CellKey, ReportItem> cells;
        for (const PrintedRow &r : t.rows) {
            Block row;
            row.items.reserve(t.grid.columns.size());
            const FontSpec &font = r.free ? m_tpl.freeRowFont : m_tpl.cellFont;
            for (size_t c = 0; c < t.grid.columns.size(); ++c) {
                CellKey key{r.cells.value(qsizetype(c)), c, r.free};
                auto cell = cells.constFind(key);
                if (cell == cells.constEnd()) {
                    ReportItem item = m_measure.fitted(key.text, font, align[c], x[c], w[c], SmallestCellSize);
                    item.frame = true;
                    cell = cells.insert(std::move(key), std::move(item));
                }
                row.items.push_back(*cell);
                row.height = std::max(row.height, row.items.back().rect.height());
            }
            for (ReportItem &i : row.items) i.rect.setHeight(row.height);
            if (!fits(row.height)) {
                newPage();
                place(head);
            }
            place(std::move(row));
        }
    }

    // A column title, broken into lines between its words first (or after the hyphen of a
    // compound word): where a word is wider than the column at the header font, the title is
    // set one step smaller, never below the template's smallest header size, and only a word
    // still too wide there is broken inside, at its hyphenation points. Where a word fits the
    // column in no such way, the lines may reach into the column's padding; a word wider than
    // the whole column is set smaller still, as a table's cell sets it.
    ReportItem headerItem(const QString &title, double x, double width)
    {
        // The same title in a column of the same width is set alike in every table.
        HeaderKey key{title, 0};
        static_assert(sizeof key.width == sizeof width);
        std::memcpy(&key.width, &width, sizeof width);
        auto known = m_headers.constFind(key);
        if (known == m_headers.constEnd()) known = m_headers.insert(key, setHeader(title, width));
        ReportItem item = *known;
        item.rect.moveLeft(x);
        return item;
    }

    ReportItem setHeader(const QString &title, double width)
    {
        const double x = 0;
        FontSpec font = m_tpl.headerFont;
        double pad = ReportRenderer::PadX;
        // Slightly less than the column holds, so that the renderer keeps each line whole.
        const auto wrap = [&] { return m_measure.wrapTitle(font, title, width - 2 * pad - 0.01); };
        Hyphenation::Wrapped wrapped = wrap();
        // A hyphen added inside a word makes the lines longer than the title's own characters.
        const auto letters = [](const QString &t) { return std::count_if(t.begin(), t.end(), [](QChar c) { return !c.isSpace(); }); };
        if (!wrapped.whole || letters(wrapped.lines.join(QString())) > letters(title)) {
            font.size = std::max(std::min(font.size, m_tpl.smallestHeaderSize), font.size - FontStep);
            wrapped = wrap();
        }
        if (!wrapped.whole) {
            pad = HeaderTightPad;
            wrapped = wrap();
        }
        if (!wrapped.whole) return m_measure.fitted(title, font, Align::Center, x, width, SmallestCellSize, pad);
        return m_measure.item(wrapped.lines.join(QLatin1Char('\n')), font, Align::Center, x, width, pad);
    }

    // The column headings: the levels of the titles ("a|b|number"), equal neighbours of a
    // level merged, a title that ends early spanning the levels below it, and the row of
    // column numbers.
    Block header(const GridDescription &grid, const std::vector<double> &x, const std::vector<double> &w)
    {
        const size_t n = grid.columns.size();
        std::vector<QStringList> labels(n);
        std::vector<QString> numbers(n);
        int depth = 1;
        for (size_t c = 0; c < n; ++c) {
            QStringList parts = grid.columns[c].title.split(QLatin1Char('|'));
            numbers[c] = parts.size() > 1 ? parts.takeLast() : QString::number(grid.columns[c].position);
            labels[c] = parts;
            depth = std::max(depth, int(parts.size()));
        }
        struct Cell {
            size_t from, to;  // columns
            int level, span;  // levels
            ReportItem item;
        };
        std::vector<Cell> cells;
        for (int l = 0; l < depth; ++l) {
            for (size_t c = 0; c < n;) {
                if (l >= labels[c].size()) {
                    ++c;
                    continue;
                }
                size_t e = c + 1;
                const auto prefix = [&](size_t k) { return labels[k].mid(0, l + 1); };
                while (e < n && labels[e].size() > l && prefix(e) == prefix(c)) ++e;
                bool ends = true;
                for (size_t k = c; k < e; ++k) ends = ends && labels[k].size() == l + 1;
                const int span = ends ? depth - l : 1;
                const double width = x[e - 1] + w[e - 1] - x[c];
                cells.push_back({c, e, l, span, headerItem(labels[c][l], x[c], width)});
                c = e;
            }
        }
        std::vector<double> heights(size_t(depth), 0);
        for (const Cell &cell : cells)
            if (cell.span == 1) heights[size_t(cell.level)] = std::max(heights[size_t(cell.level)], cell.item.rect.height());
        for (const Cell &cell : cells) {
            double have = 0;
            for (int l = cell.level; l < cell.level + cell.span; ++l) have += heights[size_t(l)];
            if (have < cell.item.rect.height()) heights[size_t(cell.level + cell.span - 1)] += cell.item.rect.height() - have;
        }
        std::vector<double> tops(size_t(depth) + 1, 0);
        for (int l = 0; l < depth; ++l) tops[size_t(l) + 1] = tops[size_t(l)] + heights[size_t(l)];
        Block b;
        for (Cell &cell : cells) {
            cell.item.rect.moveTop(tops[size_t(cell.level)]);
            cell.item.rect.setHeight(tops[size_t(cell.level + cell.span)] - tops[size_t(cell.level)]);
            cell.item.frame = true;
            b.items.push_back(std::move(cell.item));
        }
        double numberHeight = 0;
        for (size_t c = 0; c < n; ++c) {
            b.items.push_back(m_measure.fitted(numbers[c], m_tpl.headerFont, Align::Center, x[c], w[c], SmallestCellSize));
            b.items.back().frame = true;
            b.items.back().rect.moveTop(tops.back());
            numberHeight = std::max(numberHeight, b.items.back().rect.height());
        }
        b.height = tops.back() + numberHeight;
        return b;
    }

    void footers()
    {
        const int count = int(m_out.pages.size());
        for (int p = 0; p < count; ++p) {
            ReportItem f = m_measure.item(QStringLiteral("Страница %1 из %2").arg(p + 1).arg(count), m_tpl.cellFont, Align::Right,
                                          m_tpl.marginLeft, m_width);
            f.rect.moveTop(m_out.pageSizeMm.height() - m_tpl.marginBottom - f.rect.height());
            f.pageFooter = true;
            m_out.pages[size_t(p)].items.push_back(std::move(f));
        }
    }

    struct HeaderKey {
        QString title;
        quint64 width;  // the column's width, bit for bit
        bool operator==(const HeaderKey &) const = default;
    };
    friend size_t qHash(const HeaderKey &k, size_t seed = 0) noexcept { return qHashMulti(seed, k.title, k.width); }

    // A table cell's text, column and font (the free rows' or the fixed rows').
    struct CellKey {
        QString text;
        size_t column;
        bool free;
        bool operator==(const CellKey &) const = default;
    };
    friend size_t qHash(const CellKey &k, size_t seed = 0) noexcept { return qHashMulti(seed, k.text, k.column, k.free); }

    const PrintedReportTemplate &m_tpl;
    const PrintedReport &m_report;
    TextMeasure &m_measure;
    QHash<HeaderKey, ReportItem> m_headers;  // column titles set, at x = 0
    RenderedReport m_out;
    std::vector<ReportItem> m_items;  // of the page being laid out
    double m_width = 0;
    double m_footer = 0;
    double m_bottom = 0;
    double m_y = 0;
};

}  // namespace

RenderedReport layoutPrintedReport(const PrintedReportTemplate &tpl, const PrintedReport &report, TextMeasure &measure)
{
    return Layout(tpl, report, measure).run();
}

RenderedReport layoutPrintedReport(const PrintedReportTemplate &tpl, const PrintedReport &report)
{
    TextMeasure measure;
    return layoutPrintedReport(tpl, report, measure);
}

}  // namespace kv::reports
