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

int twips(double mm) { return int(std::lround(mm * TwipsPerMm)); }

QByteArray num(long long v) { return QByteArray::number(v); }

// A block on its page in twips, relative to the page's margins, and how its text is aligned
// in its cell.
struct Box {
    const ReportItem *block;
    int left, top, right, bottom;
    Align align;
};

// The least height of a spacing paragraph, and the height of the one that ends the document
// after the last table row: a point, in twips.
constexpr int EndHeight = 20;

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

class Writer {
public:
    Writer(const std::vector<ReportPage> &pages, const QSizeF &paperMm, const QMarginsF &marginsMm, double padX, double padY,
           const QString &title)
        : m_pages(pages), m_paperMm(paperMm), m_padX(padX), m_padY(padY), m_title(title)
    {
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
        const int paperW = twips(m_paperMm.width()), paperH = twips(m_paperMm.height());
        m_out += "\\paperw" + num(paperW) + "\\paperh" + num(paperH) + "\\margl" + num(m_margL) + "\\margr" + num(m_margR) +
                 "\\margt" + num(m_margT) + "\\margb" + num(m_margB);
        if (paperW > paperH) m_out += "\\landscape";
        m_out += "\n\\sectd\\pgwsxn" + num(paperW) + "\\pghsxn" + num(paperH) + "\\marglsxn" + num(m_margL) + "\\margrsxn" +
                 num(m_margR) + "\\margtsxn" + num(m_margT) + "\\margbsxn" + num(m_margB);
        if (paperW > paperH) m_out += "\\lndscpsxn";
        m_out += "\n";
        for (size_t p = 0; p < m_pages.size(); ++p) page(m_pages[p], p > 0, p + 1 == m_pages.size());
        m_out += "\\pard\\plain\\fs2\\sl-" + num(EndHeight) + "\\slmult0\\par}\n";
        return m_out;
    }

private:
    void collectFonts()
    {
        for (const ReportPage &page : m_pages)
            for (const ReportItem &b : page.items) m_fonts.emplace(b.font.family, 0);
        if (m_fonts.empty()) m_fonts.emplace(QStringLiteral("Arial"), 0);
        int i = 0;
        for (auto &entry : m_fonts) entry.second = i++;
    }

    // An empty paragraph of an exact height; the first of a page after the first breaks the page.
    void spacer(int height, bool breakBefore)
    {
        m_out += "\\pard\\plain";
        if (breakBefore) m_out += "\\pagebb";
        m_out += "\\fs2\\sl-" + num(std::max(height, EndHeight)) + "\\slmult0\\par\n";
    }

    void page(const ReportPage &page, bool breakBefore, bool last)
    {
        const int width = twips(m_paperMm.width()) - m_margL - m_margR;
        const int height = twips(m_paperMm.height()) - m_margT - m_margB;
        std::vector<Box> boxes;
        for (const ReportItem &b : page.items) {
            Box box{&b,           std::max(0, twips(b.rect.left()) - m_margL), std::max(0, twips(b.rect.top()) - m_margT),
                    twips(b.rect.right()) - m_margL, twips(b.rect.bottom()) - m_margT, b.align};
            if (!b.frame && b.lines.size() == 1 && b.align != Align::Left && !b.offsets.empty() &&
                box.right - box.left < width - Snap) {
                box.left += twips(b.offsets.front());
                box.align = Align::Left;
            }
            if (box.right - box.left <= Snap || box.bottom - box.top <= Snap) continue;
            boxes.push_back(box);
        }
        std::stable_sort(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) { return a.top < b.top; });

        // Where the document has got to, below the top margin. A spacing paragraph is a point
        // high at least (the one that breaks the page too): the spacing after it makes up for
        // the difference, so that the rows further down keep their places.
        int at = 0;
        bool first = true;
        for (size_t i = 0; i < boxes.size();) {
            // A cluster: blocks that overlap one another's height, through others.
            size_t j = i + 1;
            int bottom = boxes[i].bottom;
            while (j < boxes.size() && boxes[j].top < bottom - Snap) bottom = std::max(bottom, boxes[j++].bottom);
            int top = boxes[i].top;
            // The paragraph that ends the document needs room below the last page's last row.
            if (last && j == boxes.size()) top = std::max(at, std::min(top, height - EndHeight - (bottom - boxes[i].top)));
            const int gap = top - at;
            if (first && breakBefore) {
                spacer(gap, true);
                at += std::max(gap, EndHeight);
            } else if (gap > Snap) {
                spacer(gap, false);
                at += std::max(gap, EndHeight);
            }
            first = false;
            cluster(std::vector<Box>(boxes.begin() + long(i), boxes.begin() + long(j)));
            at += bottom - boxes[i].top;
            i = j;
        }
        if (first && breakBefore) spacer(EndHeight, true);  // an empty page still is a page
    }

    // The blocks of a cluster as table rows, one per band between two horizontal edges; a
    // block that spans several bands is a vertically merged cell.
    void cluster(const std::vector<Box> &boxes)
    {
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
        const int padX = twips(m_padX), padY = twips(m_padY);
        for (size_t band = 0; band + 1 < edges.size(); ++band) {
            const int height = edges[band + 1] - edges[band];
            if (height <= 0) continue;
            // The cells of the band, left to right; the room between them is an empty cell.
            struct Cell {
                const Span *span;  // null: an empty cell
                int right;
            };
            std::vector<Cell> cells;
            int x = 0;
            const Span *last = nullptr;
            std::vector<const Span *> extra;  // blocks lying over a cell already placed
            for (const Span &s : spans) {
                if (band < s.from || band >= s.to) continue;
                if (s.box->left < x - Snap) {
                    if (last && s.from == band) extra.push_back(&s);
                    continue;
                }
                if (s.box->left > x + Snap) cells.push_back({nullptr, s.box->left});
                cells.push_back({&s, std::max(s.box->right, x + Snap + 1)});
                x = cells.back().right;
                last = &s;
            }
            if (cells.empty()) continue;
            QByteArray row = "\\trowd\\trgaph" + num(padX) + "\\trleft0\\trrh-" + num(height) + "\\trpaddl" + num(padX) +
                             "\\trpaddr" + num(padX) + "\\trpaddfl3\\trpaddfr3\n";
            for (const Cell &c : cells) {
                if (c.span) {
                    const size_t rows = c.span->to - c.span->from;
                    if (rows > 1) row += band == c.span->from ? "\\clvmgf" : "\\clvmrg";
                    row += "\\clvertalt";
                    if (c.span->box->block->frame)
                        row += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
                    row += "\\clpadt" + num(padY) + "\\clpadft3";
                }
                row += "\\cellx" + num(c.right) + "\n";
            }
            for (const Cell &c : cells) {
                row += "\\pard\\plain\\intbl";
                if (c.span && c.span->from == band) {
                    row += content(*c.span->box);
                    for (const Span *e : extra)
                        if (e->box->left >= c.span->box->left - Snap && e->box->left < c.right) row += "\\line " + content(*e->box);
                }
                row += "\\cell\n";
            }
            row += "\\row\n";
            m_out += row;
        }
    }

    // The paragraph settings and lines of one block.
    QByteArray content(const Box &box)
    {
        const ReportItem &b = *box.block;
        QByteArray out;
        switch (box.align) {
        case Align::Left: out += "\\ql"; break;
        case Align::Center: out += "\\qc"; break;
        case Align::Right: out += "\\qr"; break;
        }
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
    QSizeF m_paperMm;
    double m_padX, m_padY;
    QString m_title;
    std::map<QString, int> m_fonts;
    int m_margL = 0, m_margT = 0, m_margR = 0, m_margB = 0;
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
