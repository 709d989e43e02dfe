#include "gui/reports/ReportRenderer.h"

#include "platform/Convert.h"
#include "platform/Hyphenation.h"
#include "reports/RtfWriter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>

namespace kv::reports {

namespace {

constexpr double MmPerInch = 25.4;
// Text is measured at this resolution and without hinting, so that the layout scales to
// every device.
constexpr int MeasureDpi = 720;
constexpr double TitleGap = 2.0;  // below the title
constexpr double GroupGap = 1.0;  // above a group header
constexpr double FooterGap = 1.0;  // above the page footer
constexpr int Separator = 2;       // blanks between two texts of a line in the text export

QFont makeFont(const FontSpec &spec)
{
    QFont f(spec.family);
    f.setPointSizeF(spec.size);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

Qt::Alignment qtAlign(Align a)
{
    switch (a) {
    case Align::Center: return Qt::AlignHCenter;
    case Align::Right: return Qt::AlignRight;
    case Align::Left: break;
    }
    return Qt::AlignLeft;
}

QPageSize::PageSizeId pageSizeId(const QString &name)
{
    static const std::map<QString, QPageSize::PageSizeId> ids = {{QStringLiteral("A3"), QPageSize::A3},
                                                                  {QStringLiteral("A4"), QPageSize::A4},
                                                                  {QStringLiteral("A5"), QPageSize::A5},
                                                                  {QStringLiteral("Letter"), QPageSize::Letter},
                                                                  {QStringLiteral("Legal"), QPageSize::Legal}};
    const auto it = ids.find(name);
    return it == ids.end() ? QPageSize::A4 : it->second;
}


// The characters of number texts ("12,5", "-3", "05.02"), measured from their advances.
constexpr char16_t NumberChars[] = u"0123456789,.- ";
constexpr size_t NumberCharCount = std::size(NumberChars) - 1;

// The index of a character among NumberChars; NumberCharCount for any other.
size_t numberChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return size_t(u - u'0');
    switch (u) {
    case u',': return 10;
    case u'.': return 11;
    case u'-': return 12;
    case u' ': return 13;
    default: return NumberCharCount;
    }
}

double mm(double dots) { return dots / MeasureDpi * MmPerInch; }

// Characters that join the operands of an expression ("a+b", "a<=b").
bool isOperator(QChar c)
{
    switch (c.unicode()) {
    case u'+':
    case u'-':
    case u'=':
    case u'*':
    case u'/':
    case u'<':
    case u'>':
    case u'\u2264':  // ≤
    case u'\u2265':  // ≥
    case u'\u2260':  // ≠
        return true;
    default: return false;
    }
}

// Where a line too wide for its cell may break, by the kind of place, best last.
enum LineBreak : unsigned char { Anywhere, Thousands, AfterOperator };

// The kind of each place of a line (before its character `at`): after a run of operators that
// joins two operands ("+", "<="), where a sign that ends the run ("+-5") stays with its
// operand; between two digits of a number's whole part where the digits after the break are
// whole thousands (not in the digits after a decimal separator or of an exponent, "1,5E+15").
// A run that follows no operand ("(-5", "1;-5") is a sign and keeps with its number.
std::vector<unsigned char> lineBreaks(const QString &line)
{
    const qsizetype n = line.size();
    std::vector<unsigned char> kinds(size_t(n) + 1, Anywhere);
    const auto digit = [&](qsizetype i) { return i >= 0 && i < n && line[i].isDigit(); };
    const auto operandEnd = [&](qsizetype i) {
        return i >= 0 && (line[i].isLetterOrNumber() || line[i] == u')' || line[i] == u']' || line[i] == u'}' || line[i] == u'%');
    };
    const auto exponentMark = [&](qsizetype i) { return i >= 1 && (line[i] == u'E' || line[i] == u'e') && digit(i - 1); };
    for (qsizetype i = 0; i < n;) {
        qsizetype end = i + 1;
        if (digit(i)) {
            while (end < n && digit(end)) ++end;
            const bool fraction = i >= 2 && (line[i - 1] == u',' || line[i - 1] == u'.') && digit(i - 2);
            const bool exponent = exponentMark(i - 1) || (i >= 2 && (line[i - 1] == u'+' || line[i - 1] == u'-') && exponentMark(i - 2));
            if (!fraction && !exponent)
                for (qsizetype k = i + 1; k < end; ++k)
                    if ((end - k) % 3 == 0) kinds[size_t(k)] = Thousands;
        } else if (isOperator(line[i])) {
            while (end < n && isOperator(line[end])) ++end;
            const bool exponent = end - i == 1 && exponentMark(i - 1);
            if (operandEnd(i - 1) && end < n && !exponent) {
                const bool sign = end - i > 1 && (line[end - 1] == u'+' || line[end - 1] == u'-');
                kinds[size_t(sign ? end - 1 : end)] = AfterOperator;
            }
        }
        i = end;
    }
    return kinds;
}

struct WrapKey {
    QString text;
    qint64 width;  // thousandths of a millimetre
    bool operator==(const WrapKey &) const = default;
};
size_t qHash(const WrapKey &k, size_t seed = 0) noexcept { return qHashMulti(seed, k.text, k.width); }

// A band measured: its items relative to the band's top, and its height.
struct Box {
    Band::Kind kind;
    std::vector<ReportItem> items;
    double height = 0;
};

class Layout {
public:
    Layout(const ReportTemplate &tpl) : m_tpl(tpl)
    {
        m_page = QPageSize(pageSizeId(tpl.pageSize)).size(QPageSize::Millimeter);
        if (tpl.landscape) m_page.transpose();
        m_left = tpl.marginLeft;
        const double content = std::max(1.0, m_page.width() - tpl.marginLeft - tpl.marginRight);
        double sum = 0;
        for (const Column &c : tpl.columns) sum += c.width;
        const double scale = sum > content ? content / sum : 1.0;
        for (const Column &c : tpl.columns) m_widths.push_back(c.width * scale);
        m_width = std::min(sum, content);
    }

    RenderedReport run(const std::vector<Band> &bands)
    {
        RenderedReport report;
        report.pageSizeMm = m_page;
        report.pageLayout = QPageLayout(QPageSize(pageSizeId(m_tpl.pageSize)),
                                        m_tpl.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
        report.marginsMm = QMarginsF(m_tpl.marginLeft, m_tpl.marginTop, m_tpl.marginRight, m_tpl.marginBottom);
        report.charWidthMm = std::max(0.5, m_measure.width(m_tpl.detailFont, QStringLiteral("0")));

        std::vector<Box> boxes;
        boxes.reserve(bands.size());
        for (const Band &b : bands) boxes.push_back(measure(b));

        const double footer = m_tpl.pageFooter.present
                                  ? text(m_tpl.footerText(9999, 9999), m_tpl.pageFooter.font, m_tpl.pageFooter.align).height + FooterGap
                                  : 0;
        const double top = m_tpl.marginTop;
        const double bottom = std::max(top + 1, m_page.height() - m_tpl.marginBottom - footer);

        std::vector<ReportPage> &pages = report.pages;
        pages.emplace_back();
        double y = top;
        bool pageHasBands = false;
        const Box *header = nullptr;  // the column header in force, repeated on a new page
        for (size_t i = 0; i < boxes.size(); ++i) {
            const Box &box = boxes[i];
            // A header keeps with the bands after it up to the first row.
            double keep = box.height;
            for (size_t j = i + 1; box.kind != Band::Kind::Detail && j < boxes.size(); ++j) {
                keep += boxes[j].height;
                if (boxes[j].kind == Band::Kind::Detail) break;
            }
            if (pageHasBands && y + keep > bottom) {
                pages.emplace_back();
                y = top;
                if (box.kind == Band::Kind::Detail && header) y = place(pages.back(), *header, y);
            }
            y = place(pages.back(), box, y);
            pageHasBands = true;
            if (box.kind == Band::Kind::ColumnHeader) header = &box;
        }

        if (m_tpl.pageFooter.present) {
            const int count = int(pages.size());
            for (int p = 0; p < count; ++p) {
                Box f = text(m_tpl.footerText(p + 1, count), m_tpl.pageFooter.font, m_tpl.pageFooter.align);
                for (ReportItem &item : f.items) item.pageFooter = true;
                place(pages[size_t(p)], f, m_page.height() - m_tpl.marginBottom - f.height);
            }
        }
        return report;
    }

private:
    Box measure(const Band &band)
    {
        switch (band.kind) {
        case Band::Kind::Title: {
            Box b = text(band.texts.value(0), m_tpl.title.font, m_tpl.title.align);
            b.height += TitleGap;
            return b;
        }
        case Band::Kind::GroupHeader: {
            const GroupBand &g = m_tpl.groups.at(size_t(band.level));
            Box b = text(band.texts.value(0), g.font, g.align);
            for (ReportItem &item : b.items) item.rect.translate(0, GroupGap);
            b.height += GroupGap;
            b.kind = band.kind;
            return b;
        }
        case Band::Kind::ColumnHeader:
        case Band::Kind::Detail: {
            const bool isHeader = band.kind == Band::Kind::ColumnHeader;
            const FontSpec &font = isHeader ? m_tpl.headerFont : m_tpl.detailFont;
            Box b{band.kind, {}, 0};
            double x = m_left;
            for (size_t c = 0; c < m_widths.size(); ++c) {
                const Align align = isHeader ? Align::Center : m_tpl.columns[c].align;
                const bool markup = !isHeader && m_tpl.columns[c].markup;
                b.items.push_back(markup ? styledItem(band.texts.value(qsizetype(c)), font, align, x, m_widths[c])
                                         : item(band.texts.value(qsizetype(c)), font, align, x, m_widths[c]));
                b.items.back().frame = m_tpl.frames;
                b.height = std::max(b.height, b.items.back().rect.height());
                x += m_widths[c];
            }
            for (ReportItem &i : b.items) i.rect.setHeight(b.height);
            return b;
        }
        }
        return {};
    }

    // A band of one text across the table's width.
    Box text(const QString &t, const FontSpec &font, Align align)
    {
        Box b{Band::Kind::Title, {item(t, font, align, m_left, m_width)}, 0};
        b.height = b.items[0].rect.height();
        return b;
    }

    // Every text stays inside its cell, broken between words and at hyphenation points; a line
    // that still does not fit (a sum of wide values without a blank) goes on over lines of its
    // own in the same size, broken after an operator, at whole thousands of a number, or
    // anywhere. A number alone is set smaller first, as the printed report's numbers are.
    ReportItem item(const QString &t, const FontSpec &font, Align align, double x, double width)
    {
        static const QRegularExpression number(QStringLiteral("^[-+]?\\d[\\d ]*([.,]\\d+)?([Ee][-+]?\\d+)?$"));
        const double smallest = number.match(t).hasMatch() ? TextMeasure::SmallestSize : font.size;
        return m_measure.fitted(t, font, align, x, width, smallest);
    }

    // An item of a text with markup: broken into lines as the plain text (in the bold font
    // when some of it is bold, so that no line outgrows the cell), each line with its runs.
    ReportItem styledItem(const QString &html, const FontSpec &font, Align align, double x, double width)
    {
        const StyledText st = styledText(html);
        FontSpec measured = font;
        for (unsigned char style : st.styles) measured.bold = measured.bold || (style & StyledText::Bold);
        ReportItem it = item(st.text, measured, align, x, width);
        const double size = it.font.size;  // a number is set smaller
        it.font = font;
        it.font.size = size;
        // Each line's characters found in the text in order: the line breaks and the blanks a
        // line break took are skipped, a blank of a line may stand for several, and a "-" the
        // line ends with where a word breaks takes the style of the letter before it.
        const QString &text = st.text;
        qsizetype cursor = 0;
        for (const QString &line : it.lines) {
            while (cursor < text.size() && (text[cursor] == u'\n' || text[cursor] == u'\r' || (text[cursor] == u' ' && !line.startsWith(u' '))))
                ++cursor;
            std::vector<ReportItem::Run> runs;
            for (qsizetype i = 0; i < line.size(); ++i) {
                unsigned char style = runs.empty() ? static_cast<unsigned char>(StyledText::Plain) : runs.back().style;
                if (cursor < text.size() && text[cursor] == line[i]) {
                    style = st.styles[size_t(cursor++)];
                    if (line[i] == u' ' && (i + 1 == line.size() || line[i + 1] != u' '))
                        while (cursor < text.size() && text[cursor] == u' ') ++cursor;
                }
                if (!runs.empty() && runs.back().style == style) ++runs.back().length;
                else runs.push_back({i, 1, style});
            }
            if (runs.size() == 1 && runs.front().style == StyledText::Plain) runs.clear();
            it.runs.push_back(std::move(runs));
        }
        return it;
    }

    static double place(ReportPage &page, const Box &box, double y)
    {
        for (ReportItem item : box.items) {
            item.rect.translate(0, y);
            page.items.push_back(std::move(item));
        }
        return y + box.height;
    }

    const ReportTemplate &m_tpl;
    TextMeasure m_measure;
    QSizeF m_page;
    double m_left = 0;
    double m_width = 0;
    std::vector<double> m_widths;
};

}  // namespace

struct TextMeasure::Font {
    FontSpec spec;
    QFontMetricsF metrics;
    double lineHeight;
    QHash<QString, double> widths;  // dots
    QHash<WrapKey, QStringList> wrapped;
    QHash<std::pair<QString, quint64>, Hyphenation::Wrapped> titles;  // by title and limit, bit for bit
    // The advance of each number character alone and the kerning of each pair, in dots;
    // NaN until measured.
    std::array<double, NumberCharCount> advances;
    std::array<double, NumberCharCount * NumberCharCount> kerning;

    Font(const FontSpec &font, const QPaintDevice *device)
        : spec(font), metrics(makeFont(font), device), lineHeight(mm(metrics.lineSpacing()))
    {
        advances.fill(std::numeric_limits<double>::quiet_NaN());
        kerning.fill(std::numeric_limits<double>::quiet_NaN());
    }
    double advance(size_t c)
    {
        double &a = advances[c];
        if (std::isnan(a)) a = metrics.horizontalAdvance(QString(QChar(NumberChars[c])));
        return a;
    }
    double kern(size_t a, size_t b)
    {
        double &k = kerning[a * NumberCharCount + b];
        if (std::isnan(k)) {
            const QChar pair[2] = {QChar(NumberChars[a]), QChar(NumberChars[b])};
            k = metrics.horizontalAdvance(QString(pair, 2)) - advance(a) - advance(b);
        }
        return k;
    }
};

namespace {

// The device that texts are measured on: an image at the measuring resolution.
const QImage &measureDevice(QImage &image)
{
    const int dotsPerMeter = qRound(MeasureDpi / MmPerInch * 1000);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

}  // namespace

TextMeasure::TextMeasure() = default;
TextMeasure::~TextMeasure() = default;

TextMeasure::Font &TextMeasure::find(const FontSpec &font)
{
    if (m_last && m_last->spec == font) return *m_last;
    for (const std::unique_ptr<Font> &f : m_fonts)
        if (f->spec == font) return *(m_last = f.get());
    QImage device(1, 1, QImage::Format_RGB32);
    m_fonts.push_back(std::make_unique<Font>(font, &measureDevice(device)));
    return *(m_last = m_fonts.back().get());
}

double TextMeasure::dots(Font &f, const QString &text)
{
    // A number: the advances of its characters and the kerning of each pair of neighbours,
    // as the shaping of the whole text gives them (advances are whole 64ths of a dot, so the
    // sum is exact).
    if (!text.isEmpty() && text.size() <= 32) {
        std::array<size_t, 32> chars;
        bool number = true;
        for (qsizetype i = 0; i < text.size() && number; ++i) {
            chars[size_t(i)] = numberChar(text[i]);
            number = chars[size_t(i)] < NumberCharCount;
        }
        if (number) {
            double w = f.advance(chars[0]);
            for (size_t i = 1; i < size_t(text.size()); ++i) w += f.kern(chars[i - 1], chars[i]) + f.advance(chars[i]);
            return w;
        }
    }
    const auto it = f.widths.constFind(text);
    if (it != f.widths.constEnd()) return *it;
    const double w = f.metrics.horizontalAdvance(text);
    f.widths.insert(text, w);
    return w;
}

double TextMeasure::width(const FontSpec &font, const QString &text) { return mm(dots(find(font), text)); }

double TextMeasure::lineHeight(const FontSpec &font) { return find(font).lineHeight; }

QStringList TextMeasure::wrap(const FontSpec &font, const QString &text, double width)
{
    Font &f = find(font);
    const double max = width / MmPerInch * MeasureDpi;
    const auto fits = [&](const QString &line) { return dots(f, line) <= max; };
    // A one-line text that fits is its own line. It is not remembered here: its width is
    // (numbers need no memory at all), so that a measure kept for many reports does not keep
    // every value they showed.
    const bool oneLine = !text.contains(u'\n') && !text.contains(u'\r');
    if (oneLine && fits(text)) return QStringList{text};
    WrapKey key{text, qRound64(width * 1000)};
    const auto it = f.wrapped.constFind(key);
    if (it != f.wrapped.constEnd()) return *it;
    QStringList lines;
    if (oneLine) {
        lines << Hyphenation::russian().wrap(text, fits).lines;
    } else {
        for (const QString &paragraph : text.split(convert::lineBreak())) {
            if (fits(paragraph)) lines << paragraph;
            else lines << Hyphenation::russian().wrap(paragraph, fits).lines;
        }
    }
    f.wrapped.insert(std::move(key), lines);
    return lines;
}

Hyphenation::Wrapped TextMeasure::wrapTitle(const FontSpec &font, const QString &title, double limit)
{
    Font &f = find(font);
    std::pair<QString, quint64> key{title, 0};
    static_assert(sizeof key.second == sizeof limit);
    std::memcpy(&key.second, &limit, sizeof limit);
    const auto it = f.titles.constFind(key);
    if (it != f.titles.constEnd()) return *it;
    Hyphenation::Wrapped wrapped = Hyphenation::russian().wrap(title, [&](const QString &line) { return mm(dots(f, line)) <= limit; });
    f.titles.insert(std::move(key), wrapped);
    return wrapped;
}

ReportItem TextMeasure::item(const QString &text, const FontSpec &font, Align align, double x, double width, double padX)
{
    using R = ReportRenderer;
    ReportItem it;
    const double inner = std::max(0.1, width - 2 * R::PadX);
    it.lines = wrap(font, text, std::max(0.1, width - 2 * std::min(padX, R::PadX)));
    Font &f = find(font);
    it.lineHeight = f.lineHeight;
    it.offsets.reserve(it.lines.size());
    for (const QString &line : it.lines) {
        const double free = std::max(0.0, inner - mm(dots(f, line)));
        it.offsets.push_back(align == Align::Left ? 0 : align == Align::Center ? free / 2 : free);
    }
    it.font = font;
    it.align = align;
    it.rect = QRectF(x, 0, width, double(it.lines.size()) * it.lineHeight + 2 * R::PadY);
    return it;
}

ReportItem TextMeasure::fitted(const QString &text, const FontSpec &font, Align align, double x, double width, double smallest,
                              double padX)
{
    constexpr double Step = 0.5;  // points
    ReportItem it = item(text, font, align, x, width, padX);
    const double room = std::max(0.1, width - 2 * std::min(padX, ReportRenderer::PadX));
    const auto fits = [&](const FontSpec &f, const QString &line) { return this->width(f, line) <= room; };
    const auto widest = [&](const ReportItem &i) {
        double w = 0;
        for (const QString &line : i.lines) w = std::max(w, this->width(i.font, line));
        return w;
    };
    const double wide = widest(it);
    if (wide <= room) return it;
    // Widths grow nearly in proportion to the size (the text is measured unhinted): from half a
    // point above the size at which the widest line would just fit, half a point less as long
    // as a line (broken anew at the smaller size) is still too wide.
    const double least = std::min(font.size, std::max(Step, smallest));
    const double below = (std::ceil(font.size / Step) - 1) * Step;  // the largest half point below the font's size
    FontSpec smaller = font;
    smaller.size = std::max(least, std::min(below, (std::floor(font.size * room / wide / Step) + 1) * Step));
    for (;; smaller.size -= Step) {
        it = item(text, smaller, align, x, width, padX);
        if (widest(it) <= room) return it;
        if (smaller.size - Step < least) break;
    }
    // Still too wide at the smallest size: each line that is goes on over lines of its own.
    QStringList lines;
    for (const QString &line : std::as_const(it.lines)) {
        if (fits(smaller, line)) {
            lines << line;
            continue;
        }
        // Each piece is as long as fits, at least one character, and ends at the best kind of
        // place where one fits: after an operator, else at whole thousands of a number, else
        // between any two characters.
        const std::vector<unsigned char> kinds = lineBreaks(line);
        for (qsizetype from = 0; from < line.size();) {
            qsizetype to = line.size();
            if (!fits(smaller, line.mid(from))) {
                // The longest piece that fits, found by halving (a piece a character longer is
                // wider), at least one character; then the last place of each kind in it.
                qsizetype longest = from + 1;
                for (qsizetype too = line.size(); too - longest > 1;) {
                    const qsizetype at = longest + (too - longest) / 2;
                    (fits(smaller, line.mid(from, at - from)) ? longest : too) = at;
                }
                std::array<qsizetype, 3> last{longest, 0, 0};
                for (qsizetype at = from + 1; at <= longest; ++at)
                    if (kinds[size_t(at)] != Anywhere) last[kinds[size_t(at)]] = at;
                to = last[AfterOperator] > 0 ? last[AfterOperator] : last[Thousands] > 0 ? last[Thousands] : last[Anywhere];
            }
            lines << line.mid(from, to - from);
            from = to;
        }
    }
    return item(lines.join(u'\n'), smaller, align, x, width, padX);
}

double ReportRenderer::textWidth(const FontSpec &font, const QString &text) { return TextMeasure().width(font, text); }

ReportItem ReportRenderer::textItem(const QString &text, const FontSpec &font, Align align, double x, double width, double padX)
{
    return TextMeasure().item(text, font, align, x, width, padX);
}

QPageLayout ReportRenderer::paperLayout(const QString &pageSize, bool landscape)
{
    return QPageLayout(QPageSize(pageSizeId(pageSize)), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

RenderedReport ReportRenderer::render(const ReportTemplate &tpl, const ReportData &data)
{
    return Layout(tpl).run(tpl.expand(data));
}

void ReportRenderer::paintPage(QPainter &painter, const ReportPage &page, double dotsPerMm)
{
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    painter.save();
    QPen pen(Qt::black);
    pen.setWidthF(std::max(1.0, 0.15 * dotsPerMm));
    painter.setPen(pen);
    // Bars are smoothed even where frames are drawn sharp (the preview on the screen): at a
    // scale of less than a pixel per bar, unsmoothed bars come out of uneven widths.
    const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const QRectF &bar : page.bars)
        painter.fillRect(QRectF(bar.left() * dotsPerMm, bar.top() * dotsPerMm, bar.width() * dotsPerMm, bar.height() * dotsPerMm),
                         Qt::black);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    // Texts are drawn as they were measured: in the font at the measuring resolution, scaled
    // to the device. A font takes whole pixels of its device, so set at the device's own
    // resolution a text comes out a little wider or narrower than measured wherever the
    // points are no whole pixels there (half a point at 300 dpi).
    const QTransform device = painter.worldTransform();
    const QTransform measured = QTransform::fromScale(dotsPerMm * MmPerInch / MeasureDpi, dotsPerMm * MmPerInch / MeasureDpi) * device;
    const double dots = MeasureDpi / MmPerInch;  // measuring dots per millimetre
    const auto fontOf = [&](const FontSpec &spec) {
        QFont f = makeFont(spec);
        f.setPointSizeF(spec.size * MeasureDpi / deviceDpi);
        return f;
    };
    for (const ReportItem &item : page.items) {
        if (item.frame) {
            painter.setWorldTransform(device);
            painter.drawRect(QRectF(item.rect.left() * dotsPerMm, item.rect.top() * dotsPerMm, item.rect.width() * dotsPerMm,
                                    item.rect.height() * dotsPerMm));
        }
        if (item.lines.isEmpty()) continue;
        painter.setWorldTransform(measured);
        const QFont font = fontOf(item.font);
        painter.setFont(font);
        const double left = (item.rect.left() + PadX) * dots;
        const double width = std::max(1.0, (item.rect.width() - 2 * PadX) * dots);
        const int flags = int(qtAlign(item.align)) | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
        for (qsizetype k = 0; k < item.lines.size(); ++k) {
            const double top = (item.rect.top() + PadY + double(k) * item.lineHeight) * dots;
            const QString &line = item.lines[k];
            const bool styled = size_t(k) < item.runs.size() && !item.runs[size_t(k)].empty();
            if (!styled) {
                painter.drawText(QRectF(left, top, width, item.lineHeight * dots), flags, line);
                continue;
            }
            // Run after run from the line's left edge.
            double x = left + item.offsets[k] * dots;
            for (const ReportItem::Run &run : item.runs[size_t(k)]) {
                FontSpec spec = item.font;
                spec.bold = spec.bold || (run.style & StyledText::Bold);
                spec.italic = spec.italic || (run.style & StyledText::Italic);
                const QFont f = fontOf(spec);
                painter.setFont(f);
                const QString part = line.mid(run.from, run.length);
                painter.drawText(QRectF(x, top, width, item.lineHeight * dots),
                                 int(Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, part);
                x += QFontMetricsF(f, painter.device()).horizontalAdvance(part);
            }
            painter.setFont(font);
        }
    }
    painter.restore();
}

QImage ReportRenderer::pageImage(const RenderedReport &report, int index, double dpi)
{
    const double d = dpi / MmPerInch;
    QImage image(qMax(1, qRound(report.pageSizeMm.width() * d)), qMax(1, qRound(report.pageSizeMm.height() * d)),
                 QImage::Format_RGB32);
    const int dotsPerMeter = qRound(d * 1000);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintPage(p, report.pages.at(size_t(index)), d);
    return image;
}

void ReportRenderer::print(QPagedPaintDevice &device, const RenderedReport &report, int fromPage, int toPage)
{
    const int count = int(report.pages.size());
    const int first = fromPage > 0 ? fromPage : 1;
    const int last = toPage > 0 ? std::min(toPage, count) : count;
    if (first > last) return;
    if (auto *printer = dynamic_cast<QPrinter *>(&device)) printer->setFullPage(true);
    device.setPageLayout(report.pageLayout);
    QPainter painter;
    if (!painter.begin(&device)) throw Failure(QStringLiteral("Не удалось начать печать отчета."));
    const double d = device.logicalDpiX() / MmPerInch;
    for (int p = first; p <= last; ++p) {
        if (p > first) device.newPage();
        paintPage(painter, report.pages[size_t(p - 1)], d);
    }
    painter.end();
}

QByteArray ReportRenderer::rtf(const RenderedReport &report, const QString &title)
{
    return kv::reports::rtf::write(report.pages, report.pageSizeMm, report.marginsMm, PadX, PadY, title);
}

QString ReportRenderer::plainText(const RenderedReport &report)
{
    QString out;
    for (const ReportPage &page : report.pages) {
        // The rows of the page's layout: the tops of its blocks (the blocks of a band and the
        // cells of a header level share their top). A line of text of a block belongs to the
        // last row starting at or above it.
        std::vector<double> rows;
        for (const ReportItem &item : page.items)
            if (!item.lines.isEmpty()) rows.push_back(item.rect.top());
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end(), [](double a, double b) { return b - a < 1e-6; }), rows.end());
        const auto rowOf = [&](double y) {
            return size_t(std::upper_bound(rows.begin(), rows.end(), y + 1e-6) - rows.begin()) - 1;
        };
        // Each row takes as many lines of the export as the block with most lines in it; a
        // block's lines go on the export's lines of their row one under another, so that the
        // lines of blocks side by side stay side by side whatever their fonts.
        struct Line {
            size_t row;
            int index;  // among the block's lines in the row
        };
        std::vector<std::vector<Line>> placement(page.items.size());
        std::vector<int> depth(rows.size(), 1);
        for (size_t i = 0; i < page.items.size(); ++i) {
            const ReportItem &item = page.items[i];
            size_t row = 0;
            int index = 0;
            for (qsizetype k = 0; k < item.lines.size(); ++k) {
                const size_t r = rowOf(item.rect.top() + PadY + double(k) * item.lineHeight);
                index = k > 0 && r == row ? index + 1 : 0;
                row = r;
                placement[i].push_back({r, index});
                depth[r] = std::max(depth[r], index + 1);
            }
        }
        std::vector<int> firstLine(rows.size() + 1, 0);
        for (size_t r = 0; r < rows.size(); ++r) firstLine[r + 1] = firstLine[r] + depth[r];

        // The texts at their columns: the column of a place on the paper is its distance from
        // the left edge in characters, moved right as far as a text on any line needs so as to
        // keep two blanks after the text before it on its line. Texts further right on the
        // paper move with it, on every line, so that blocks one above another stay one above
        // another.
        struct Piece {
            int line;
            double x;
            QString text;
        };
        std::vector<Piece> pieces;
        for (size_t i = 0; i < page.items.size(); ++i) {
            const ReportItem &item = page.items[i];
            for (qsizetype k = 0; k < item.lines.size(); ++k) {
                if (item.lines[k].trimmed().isEmpty()) continue;
                const Line &at = placement[i][size_t(k)];
                pieces.push_back({firstLine[at.row] + at.index, item.rect.left() + PadX + item.offsets[k], item.lines[k]});
            }
        }
        std::stable_sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) { return a.x < b.x; });
        struct Placed {
            int line;
            int column;
            QString text;
        };
        std::vector<Placed> placed;
        const int lines = firstLine.back();
        std::vector<int> lineEnd(size_t(lines), 0);  // where the next text of a line may start
        int shift = 0;
        for (size_t i = 0; i < pieces.size();) {
            // The texts starting at one place.
            size_t j = i;
            const int natural = qRound(pieces[i].x / report.charWidthMm);
            int column = natural + shift;
            for (; j < pieces.size() && qRound(pieces[j].x / report.charWidthMm) == natural; ++j)
                column = std::max(column, lineEnd[size_t(pieces[j].line)]);
            shift = column - natural;
            for (; i < j; ++i) {
                const Piece &p = pieces[i];
                int &end = lineEnd[size_t(p.line)];
                const int at = std::max(column, end);  // a second text at the same place of a line
                placed.push_back({p.line, at, p.text});
                end = at + int(p.text.size()) + Separator;
            }
        }
        // Character columns that no text (with the blanks after it) covers are removed.
        int right = 0;
        for (const Placed &p : placed) right = std::max(right, p.column + int(p.text.size()) + Separator);
        std::vector<char> covered(size_t(right), 0);
        for (const Placed &p : placed)
            std::fill(covered.begin() + p.column, covered.begin() + p.column + p.text.size() + Separator, 1);
        std::vector<int> newColumn(size_t(right), 0);
        for (int c = 0, n = 0; c < right; ++c) {
            newColumn[size_t(c)] = n;
            if (covered[size_t(c)]) ++n;
        }
        std::vector<QString> text(static_cast<size_t>(lines));
        for (const Placed &p : placed) {
            QString &line = text[size_t(p.line)];
            const int at = newColumn[size_t(p.column)];
            if (line.size() < at) line += QString(at - line.size(), QLatin1Char(' '));
            line += p.text;
        }
        for (const QString &line : text)
            if (!line.trimmed().isEmpty()) out += line + QStringLiteral("\r\n");
    }
    return out;
}

}  // namespace kv::reports
