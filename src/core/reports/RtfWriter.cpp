#include "reports/RtfWriter.h"

#include "platform/Windows1251.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kv::reports::rtf {

namespace {

constexpr double TwipsPerMm = 1440.0 / 25.4;
// Edges closer than this (twips, about a tenth of a millimetre) are one edge.
constexpr int Snap = 6;
// The height of a paragraph that only holds a place (twips, a point): the one that opens a
// page's text or footer above its first table, the one that ends it after its last table, and
// the least room between two tables; texts closer than that share a table.
constexpr int Filler = 20;

// The width of a frame's line (twips, half a point). A reader sets a cell's text below its top
// line and ends a table below its last row's bottom line.
constexpr int Border = 10;

int twips(double mm) { return int(std::lround(mm * TwipsPerMm)); }

QByteArray num(long long v) { return QByteArray::number(v); }

// A block on its page in twips from the paper's top left corner.
struct Box {
    const ReportItem *block;
    int left, top, right, bottom;
};

// Blocks that are written as one table: each one's top is above the previous ones' bottom, or
// less than a filler paragraph below it. The bottom is where the table ends in a reader, its
// last frame line included.
struct Cluster {
    std::vector<Box> boxes;
    int left = 0, top = 0, right = 0, bottom = 0;
};

int readerBottom(const Box &b) { return b.bottom + (b.block->frame ? Border : 0); }

// The sorted edges with the ones closer than Snap merged into the first.
std::vector<int> snapped(std::vector<int> edges)
{
    std::sort(edges.begin(), edges.end());
    std::vector<int> out;
    for (int e : edges)
        if (out.empty() || e - out.back() > Snap) out.push_back(e);
    return out;
}

// Index of the edge that v snaps to.
size_t edgeIndex(const std::vector<int> &edges, int v)
{
    size_t best = 0;
    for (size_t i = 1; i < edges.size(); ++i)
        if (std::abs(edges[i] - v) < std::abs(edges[best] - v)) best = i;
    return best;
}

std::vector<Cluster> clusters(std::vector<Box> boxes)
{
    std::stable_sort(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) { return a.top < b.top; });
    std::vector<Cluster> out;
    for (const Box &b : boxes) {
        if (out.empty() || b.top >= out.back().bottom + Filler) out.push_back({{}, b.left, b.top, b.right, readerBottom(b)});
        Cluster &c = out.back();
        c.boxes.push_back(b);
        c.left = std::min(c.left, b.left);
        c.right = std::max(c.right, b.right);
        c.bottom = std::max(c.bottom, readerBottom(b));
    }
    return out;
}

// An empty paragraph of an exact height, ended by a paragraph mark or by a section break: a
// word processor sets a section break after a paragraph mark as an empty paragraph of its own,
// which a full page has no room for.
QByteArray filler(int height, const char *end = "\\par")
{
    return "\\pard\\plain\\fs2\\sl-" + num(std::max(height, 1)) + "\\slmult0" + end + "\n";
}

// Each page is a section of its own that starts a new page and has the paper and margins of
// the report, except where its text comes closer to the paper's edge than the filler
// paragraphs above and below it need: there the margin makes room for them. A page's footer is
// the section's footer, the margin below the text ending where the footer begins, so the
// footer stands at its place whatever the text above it. The text is tables of rows of exact
// heights with filler paragraphs of exact heights between them, each table starting where its
// first block starts; the page's text always ends above its bottom margin, so that a word
// processor breaks no page of its own.
class Writer {
public:
    Writer(const std::vector<ReportPage> &pages, const QSizeF &paperMm, const QMarginsF &marginsMm, double padX, double padY,
           const QString &title)
        : m_pages(pages), m_padX(twips(padX)), m_padY(twips(padY)), m_title(title)
    {
        m_paperW = twips(paperMm.width());
        m_paperH = twips(paperMm.height());
        m_margL = std::max(0, twips(marginsMm.left()));
        m_margT = std::max(0, twips(marginsMm.top()));
        m_margR = std::max(0, twips(marginsMm.right()));
        m_margB = std::max(0, twips(marginsMm.bottom()));
    }

    QByteArray run()
    {
        collectFonts();
        m_out += "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1\n{\\fonttbl";
        for (const auto &[family, index] : m_fonts)
            m_out += "{\\f" + num(index) + "\\fnil\\fcharset204 " + escaped(family) + ";}";
        m_out += "}\n";
        if (!m_title.isEmpty()) m_out += "{\\info{\\title " + escaped(m_title) + "}}\n";
        m_out += "\\paperw" + num(m_paperW) + "\\paperh" + num(m_paperH) + "\\margl" + num(m_margL) + "\\margr" + num(m_margR) +
                 "\\margt" + num(m_margT) + "\\margb" + num(m_margB);
        if (landscape()) m_out += "\\landscape";
        m_out += "\n";
        for (size_t p = 0; p < m_pages.size(); ++p) page(m_pages[p], p + 1 < m_pages.size() ? "\\sect" : "\\par");
        if (m_pages.empty()) m_out += "\\sectd\n" + filler(Filler);
        m_out += "}\n";
        return m_out;
    }

private:
    bool landscape() const { return m_paperW > m_paperH; }

    void collectFonts()
    {
        for (const ReportPage &page : m_pages)
            for (const ReportItem &b : page.items) m_fonts.emplace(b.font.family, 0);
        if (m_fonts.empty()) m_fonts.emplace(QStringLiteral("Arial"), 0);
        int i = 0;
        for (auto &entry : m_fonts) entry.second = i++;
    }

    // The blocks of a page with their texts: the footer's or the others.
    std::vector<Box> boxes(const ReportPage &page, bool footer) const
    {
        std::vector<Box> out;
        for (const ReportItem &b : page.items) {
            if (b.pageFooter != footer) continue;
            Box box{&b, twips(b.rect.left()), twips(b.rect.top()), twips(b.rect.right()), twips(b.rect.bottom())};
            box.left = std::max(0, box.left);
            box.top = std::max(0, box.top);
            if (box.right - box.left <= Snap || box.bottom - box.top <= Snap) continue;
            out.push_back(box);
        }
        return out;
    }

    // A page's section, its text ended by `end`: the break to the next page's section, or the
    // paragraph mark that ends the document.
    void page(const ReportPage &page, const char *end)
    {
        std::vector<Box> body = boxes(page, false);
        std::vector<Cluster> footer = clusters(boxes(page, true));
        std::vector<Cluster> text = clusters(body);
        // The footer goes below the text with room for the paragraphs that end the text and
        // open the footer; a footer that has no such room is text of the page.
        if (!footer.empty() && !text.empty() && footer.front().top < text.back().bottom + 2 * Filler) {
            for (const Cluster &c : footer) body.insert(body.end(), c.boxes.begin(), c.boxes.end());
            text = clusters(std::move(body));
            footer.clear();
        }
        // Room above the first table for the paragraph before it, below the last one for the
        // paragraph after it.
        int top = m_margT, bottom = m_margB;
        if (!text.empty()) {
            top = std::clamp(text.front().top - Filler, 0, m_margT);
            bottom = std::clamp(m_paperH - text.back().bottom - Filler, 0, m_margB);
        }
        // The footer's text with its opening and ending paragraphs fills the footer, so that
        // its first table starts where the footer's first block starts. A page without a
        // footer after one with it has an empty footer: a reader gives a section without one
        // the footer of the section before.
        int footerFromBottom = std::max(0, bottom - Filler);
        if (!footer.empty()) {
            bottom = m_paperH - footer.front().top + Filler;
            footerFromBottom = std::max(0, m_paperH - footer.back().bottom - Filler);
        }
        m_out += "\\sectd\\sbkpage\\pgwsxn" + num(m_paperW) + "\\pghsxn" + num(m_paperH) + "\\marglsxn" + num(m_margL) +
                 "\\margrsxn" + num(m_margR) + "\\margtsxn" + num(top) + "\\margbsxn" + num(bottom);
        const bool hasFooter = !footer.empty() || m_footers;
        if (hasFooter) m_out += "\\footery" + num(footerFromBottom);
        if (landscape()) m_out += "\\lndscpsxn";
        m_out += "\n";
        if (hasFooter) {
            m_out += "{\\footer\n";
            if (footer.empty()) m_out += filler(Filler);
            else flow(footer, footer.front().top - Filler);
            m_out += "}\n";
        }
        m_footers = hasFooter;
        flow(text, top, end);
    }

    // Tables at their places below `at` (twips from the paper's top), with filler paragraphs
    // before, between and after them.
    void flow(const std::vector<Cluster> &clusters, int at, const char *end = "\\par")
    {
        for (const Cluster &c : clusters) {
            m_out += filler(c.top - at);
            table(c);
            at = c.bottom;
        }
        m_out += filler(Filler, end);
    }

    // The blocks of a cluster as table rows, one per band between two horizontal edges; a
    // block that spans several bands is a vertically merged cell. Every row spans the
    // cluster's width (a reader widens a narrower row to its table's widest), empty cells
    // filling the room between blocks; the texts keep their distance from their cells' edges
    // by their paragraphs' indents and spacing, since readers differ in reading cell margins.
    void table(const Cluster &cluster)
    {
        const std::vector<Box> &boxes = cluster.boxes;
        std::vector<int> edges;
        for (const Box &b : boxes) {
            edges.push_back(b.top);
            edges.push_back(b.bottom);
        }
        edges = snapped(std::move(edges));
        struct Span {
            const Box *box;
            size_t from, to;  // bands [from, to)
        };
        std::vector<Span> spans;
        for (const Box &b : boxes) {
            const size_t from = edgeIndex(edges, b.top), to = edgeIndex(edges, b.bottom);
            if (to > from) spans.push_back({&b, from, to});
        }
        std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.box->left < b.box->left; });
        // Cell edges are given from the left margin.
        const int left = cluster.left - m_margL, right = cluster.right - m_margL;
        for (size_t band = 0; band + 1 < edges.size(); ++band) {
            const int height = edges[band + 1] - edges[band];
            if (height <= 0) continue;
            // The cells of the band, left to right; the room between them is an empty cell.
            struct Cell {
                const Span *span;  // null: an empty cell
                int right;
            };
            std::vector<Cell> cells;
            int x = left;
            std::vector<const Span *> extra;  // blocks lying over a cell already placed
            for (const Span &s : spans) {
                if (band < s.from || band >= s.to) continue;
                const int sLeft = s.box->left - m_margL;
                if (sLeft < x - Snap) {
                    if (!cells.empty() && s.from == band) extra.push_back(&s);
                    continue;
                }
                if (sLeft > x + Snap) cells.push_back({nullptr, sLeft});
                cells.push_back({&s, std::max(s.box->right - m_margL, x + Snap + 1)});
                x = cells.back().right;
            }
            if (cells.empty() || x < right - Snap) cells.push_back({nullptr, std::max(right, x + Snap + 1)});
            QByteArray row = "\\trowd\\trgaph0\\trleft" + num(left) + "\\trrh-" + num(height) +
                             "\\trpaddl0\\trpaddr0\\trpaddt0\\trpaddb0\\trpaddfl3\\trpaddfr3\\trpaddft3\\trpaddfb3\n";
            for (const Cell &c : cells) {
                if (c.span) {
                    const size_t rows = c.span->to - c.span->from;
                    if (rows > 1) row += band == c.span->from ? "\\clvmgf" : "\\clvmrg";
                    row += "\\clvertalt";
                    if (c.span->box->block->frame) {
                        const QByteArray line = "\\brdrs\\brdrw" + num(Border);
                        row += "\\clbrdrt" + line + "\\clbrdrl" + line + "\\clbrdrb" + line + "\\clbrdrr" + line;
                    }
                }
                row += "\\cellx" + num(c.right) + "\n";
            }
            for (const Cell &c : cells) {
                row += "\\pard\\plain\\intbl";
                if (c.span && c.span->from == band) {
                    row += content(*c.span->box->block);
                    for (const Span *e : extra)
                        if (e->box->left >= c.span->box->left - Snap && e->box->left - m_margL < c.right)
                            row += "\\line " + content(*e->box->block);
                } else {
                    row += "\\fs2";
                }
                row += "\\cell\n";
            }
            row += "\\row\n";
            m_out += row;
        }
    }

    // The paragraph settings and lines of one block.
    QByteArray content(const ReportItem &b)
    {
        QByteArray out;
        switch (b.align) {
        case Align::Left: out += "\\ql"; break;
        case Align::Center: out += "\\qc"; break;
        case Align::Right: out += "\\qr"; break;
        }
        // The text keeps its distance from the edge it is aligned to; the other side gives it
        // all the cell's room, so that no reader measuring a line a little wider breaks it.
        const int li = b.align == Align::Left ? m_padX : 0, ri = b.align == Align::Right ? m_padX : 0;
        out += "\\li" + num(li) + "\\ri" + num(ri) + "\\sb" + num(std::max(0, m_padY - (b.frame ? Border : 0)));
        if (b.lineHeight > 0) out += "\\sl-" + num(std::max(20, twips(b.lineHeight))) + "\\slmult0";
        out += "\\f" + num(m_fonts.at(b.font.family)) + "\\fs" + num(std::max(2L, std::lround(b.font.size * 2)));
        out += b.font.bold ? "\\b" : "\\b0";
        out += b.font.italic ? "\\i" : "\\i0";
        out += ' ';
        for (qsizetype k = 0; k < b.lines.size(); ++k) {
            if (k) out += "\\line ";
            const QString &line = b.lines[k];
            const bool styled = size_t(k) < b.runs.size() && !b.runs[size_t(k)].empty();
            if (!styled) {
                out += escaped(line);
                continue;
            }
            for (const ReportItem::Run &r : b.runs[size_t(k)]) {
                out += '{';
                if ((r.style & StyledText::Bold) && !b.font.bold) out += "\\b";
                if ((r.style & StyledText::Italic) && !b.font.italic) out += "\\i";
                out += ' ' + escaped(line.mid(r.from, r.length)) + '}';
            }
        }
        return out;
    }

    const std::vector<ReportPage> &m_pages;
    int m_padX, m_padY;
    QString m_title;
    std::map<QString, int> m_fonts;
    int m_paperW = 0, m_paperH = 0;
    int m_margL = 0, m_margT = 0, m_margR = 0, m_margB = 0;
    bool m_footers = false;  // a page written had a footer
    QByteArray m_out;
};

}  // namespace

QByteArray escaped(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c == '\n') {
            out += "\\line ";
        } else if (c < 0x20) {
            continue;
        } else if (c == ' ' && out.endsWith(' ')) {
            // A blank after a blank in a group of their own: a reader may set blanks that
            // follow one another as spaces of other widths.
            out += "{ }";
        } else if (c < 0x80) {
            out += char(c);
        } else if (c <= 0xFFFF) {
            // \u takes a signed 16-bit number.
            out += "\\u" + num(c > 0x7FFF ? int(c) - 0x10000 : int(c));
            const unsigned char byte = encoding::windows1251Byte(c);
            if (byte >= 0x80) out += "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
            else out += '?';
        } else {
            // Outside the basic plane: a surrogate pair.
            const char32_t v = c - 0x10000;
            const int hi = int(0xD800 + (v >> 10)), lo = int(0xDC00 + (v & 0x3FF));
            out += "\\u" + num(hi - 0x10000) + "?\\u" + num(lo - 0x10000) + '?';
        }
    }
    return out;
}

QByteArray write(const std::vector<ReportPage> &pages, const QSizeF &paperMm, const QMarginsF &marginsMm, double padX,
                 double padY, const QString &title)
{
    return Writer(pages, paperMm, marginsMm, padX, padY, title).run();
}

}  // namespace kv::reports::rtf
