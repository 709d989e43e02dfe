#include "gui/grid/MultiLevelHeader.h"

#include "gui/platform/PlainText.h"
#include "platform/Hyphenation.h"

#include <QAbstractItemModel>
#include <QCache>
#include <QHelpEvent>
#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolTip>

#include <algorithm>
#include <numeric>

namespace kv {

namespace {

constexpr QChar LevelSeparator = u'|';
constexpr QChar Ellipsis = QChar(0x2026);

// Height the lines take when drawn as one centred block of text.
int blockHeight(const QFontMetrics &fm, const QString &block)
{
    if (block.isEmpty()) return fm.height();
    return std::max(fm.height(), fm.boundingRect(QRect(0, 0, 1 << 16, 1 << 20), Qt::AlignHCenter | Qt::AlignTop, block).height());
}

// The fonts a title part may be set in, from the header's own: narrower, then smaller, down
// to the smallest that still reads well (MultiLevelHeader::SmallestPointSize at
// MultiLevelHeader::NarrowestStretch of the normal width).
QList<QFont> fontSteps(const QFont &base)
{
    struct Step {
        int smaller;  // points less than the base
        int stretch;  // percent of the normal width
    };
    static constexpr Step steps[] = {{0, 100}, {0, 87}, {0, 75}, {1, 87}, {1, 75}, {2, 87}, {2, 75}};
    QList<QFont> fonts;
    // A font sized in pixels steps and stops at the pixels of the same points on a 96 dpi screen.
    const bool pixels = base.pointSizeF() <= 0 && base.pixelSize() > 0;
    const qreal size = pixels ? base.pixelSize() * 0.75 : base.pointSizeF();
    for (const Step &step : steps) {
        if (step.smaller > 0 && size - step.smaller < MultiLevelHeader::SmallestPointSize) break;
        if (step.stretch < MultiLevelHeader::NarrowestStretch) break;
        QFont font = base;
        if (pixels)
            font.setPixelSize(qRound((size - step.smaller) / 0.75));
        else if (step.smaller > 0)
            font.setPointSizeF(size - step.smaller);
        if (step.stretch != 100) font.setStretch(step.stretch);
        fonts << font;
    }
    return fonts;
}

// A title part wrapped to a cell width in one font: between words first, then at the
// hyphenation points of a word wider than the cell (one way of breaking words for the whole
// program); its lines and their height. Remembered for a while: the grids repeat their
// titles, and every column sized in turn measures the same titles again.
}  // namespace

struct MultiLevelHeader::Measure {
    QStringList lines;
    int height = 0;
    bool cut = false;  // a piece of a word wider than the cell, shown with "…"
};

namespace {

using Measure = MultiLevelHeader::Measure;

Measure measure(QCache<QString, Measure> &cache, const QFont &font, const QString &text, int width)
{
    const QString key = font.key() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') + text;
    if (const Measure *known = cache.object(key)) return *known;
    auto *m = new Measure;
    const QFontMetrics fm(font);
    const Hyphenation::Wrapped wrapped =
        Hyphenation::russian().wrap(text, [&](const QString &line) { return fm.horizontalAdvance(line) <= width; });
    m->lines = wrapped.lines;
    for (QString &line : m->lines)
        if (fm.horizontalAdvance(line) > width) line = fm.elidedText(line, Qt::ElideRight, std::max(width, 1));
    m->cut = !wrapped.whole;
    m->height = blockHeight(fm, m->lines.join(u'\n'));
    const Measure result = *m;
    cache.insert(key, m);
    return result;
}

// Lines of a title part cut to a height: the last line that fits ends with "…".
QString cutLines(const QFontMetrics &fm, QStringList lines, int width, int height)
{
    while (lines.size() > 1 && blockHeight(fm, lines.join(u'\n')) > height) {
        lines.removeLast();
        QString &last = lines.last();
        if (last.endsWith(Ellipsis)) break;
        if (last.endsWith(u'-')) last.chop(1);
        while (!last.isEmpty() && fm.horizontalAdvance(last + Ellipsis) > width) last.chop(1);
        last = last.trimmed() + Ellipsis;
    }
    return lines.join(u'\n');
}

}  // namespace

// A title part as drawn in its cell, in the font of a step: all its lines when the cell is
// tall enough, else the lines that fit, the last ending with "…".
MultiLevelHeader::Fit MultiLevelHeader::fit(const QString &text, int width, int height, const QFont &font) const
{
    if (width <= 0) return {font, QString(), !text.isEmpty()};
    const Measure m = measure(measures(), font, text, width);
    if (m.height <= height || m.lines.size() <= 1) return {font, m.lines.join(u'\n'), m.cut};
    return {font, cutLines(QFontMetrics(font), m.lines, width, height), true};
}

// A header beside its level source shows the same titles at the same widths: it measures
// them once, in the source's store.
QCache<QString, MultiLevelHeader::Measure> &MultiLevelHeader::measures() const
{
    return m_source ? m_source->m_measures : m_measures;
}

MultiLevelHeader::MultiLevelHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    connect(this, &QHeaderView::sectionResized, this, &MultiLevelHeader::invalidateLayout);
    connect(this, &QHeaderView::sectionMoved, this, &MultiLevelHeader::invalidateLayout);
    connect(this, &QHeaderView::sectionCountChanged, this, &MultiLevelHeader::invalidateLayout);
    watchView();
}

MultiLevelHeader::~MultiLevelHeader() = default;

QStringList MultiLevelHeader::titleParts(const QString &title) { return title.split(LevelSeparator); }

void MultiLevelHeader::setModel(QAbstractItemModel *model)
{
    for (const auto &c : std::as_const(m_modelConnections)) disconnect(c);
    m_modelConnections.clear();
    QHeaderView::setModel(model);
    if (model) {
        m_modelConnections << connect(model, &QAbstractItemModel::headerDataChanged, this,
                                      [this](Qt::Orientation o, int, int) {
                                          if (o == orientation()) invalidateLayout();
                                      })
                           << connect(model, &QAbstractItemModel::modelReset, this, &MultiLevelHeader::invalidateLayout)
                           << connect(model, &QAbstractItemModel::layoutChanged, this, &MultiLevelHeader::invalidateLayout);
    }
    invalidateLayout();
}

void MultiLevelHeader::setLevelSource(MultiLevelHeader *source)
{
    disconnect(m_sourceConnection);
    m_source = source != this ? source : nullptr;
    if (m_source)
        m_sourceConnection = connect(m_source, &QHeaderView::geometriesChanged, this, &MultiLevelHeader::invalidateLayout);
    invalidateLayout();
}

void MultiLevelHeader::changeEvent(QEvent *event)
{
    QHeaderView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) invalidateLayout();
    if (event->type() == QEvent::ParentChange) watchView();
}

void MultiLevelHeader::watchView()
{
    // The maximum height of the titles follows the height of the grid.
    if (m_view) m_view->removeEventFilter(this);
    m_view = qobject_cast<QAbstractScrollArea *>(parentWidget());
    if (m_view) m_view->installEventFilter(this);
    invalidateLayout();
}

bool MultiLevelHeader::eventFilter(QObject *object, QEvent *event)
{
    if (object == m_view && event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().height() != resize->oldSize().height()) invalidateLayout();
    }
    return QHeaderView::eventFilter(object, event);
}

void MultiLevelHeader::invalidateLayout()
{
    m_dirty = true;
    viewport()->update();
    // Many changes come in bursts (a model reset, every column sized in turn): the height
    // is checked once they are over. sizeHint() always measures the current layout.
    if (m_checkPending) return;
    m_checkPending = true;
    QMetaObject::invokeMethod(this, &MultiLevelHeader::checkHeights, Qt::QueuedConnection);
}

void MultiLevelHeader::checkHeights()
{
    m_checkPending = false;
    const QList<int> heights = levelHeights();
    const int least = leastTitleHeight();
    if (heights != m_reportedHeights || least != m_reportedLeastHeight) {
        m_reportedHeights = heights;
        m_reportedLeastHeight = least;
        updateGeometry();
        emit geometriesChanged();
    }
}

QString MultiLevelHeader::title(int logicalIndex) const
{
    if (!model()) return QString::number(logicalIndex + 1);
    return model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
}

int MultiLevelHeader::textMargin() const { return style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this); }

int MultiLevelHeader::lineHeight() const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.text = QStringLiteral("Xg");
    const QSize size = style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
    return std::max(size.height(), fontMetrics().height() + 2 * textMargin());
}

int MultiLevelHeader::cellWidth(const Cell &cell) const
{
    const int left = std::min(sectionPosition(cell.firstColumn), sectionPosition(cell.lastColumn));
    const int right = std::max(sectionPosition(cell.firstColumn) + sectionSize(cell.firstColumn),
                               sectionPosition(cell.lastColumn) + sectionSize(cell.lastColumn));
    return right - left;
}

// Every row is at least one line high; a row grows until the parts that end in it show every
// line they wrap to in `type`; a stretched last part that still needs room enlarges the
// bottom row. `whole` is cleared when a part has a piece wider than its cell.
QList<int> MultiLevelHeader::grownHeights(const QList<Cell> &cells, int depth, const QFont &type, bool *whole) const
{
    const int extra = lineHeight() - fontMetrics().height();
    const int margin = textMargin();
    QList<int> heights(depth, lineHeight());
    auto needed = [&](const Cell &cell) {
        const Measure m = measure(measures(), type, cell.text, cellWidth(cell) - 2 * margin);
        if (m.cut && whole) *whole = false;
        return m.height + extra;
    };
    for (const Cell &cell : cells)
        if (cell.lastLevel == cell.level) heights[cell.level] = std::max(heights[cell.level], needed(cell));
    for (const Cell &cell : cells) {
        if (cell.lastLevel == cell.level) continue;
        int have = 0;
        for (int level = cell.level; level <= cell.lastLevel; ++level) have += heights[level];
        const int need = needed(cell);
        if (need > have) heights[cell.lastLevel] += need - have;
    }
    return heights;
}

int MultiLevelHeader::leastTitleHeight() const
{
    ensureLayout();
    if (m_leastHeight < 0) {
        const QList<int> heights = grownHeights(m_cells, m_depth, fontSteps(font()).last(), nullptr);
        m_leastHeight = std::accumulate(heights.begin(), heights.end(), 0);
    }
    return m_leastHeight;
}

void MultiLevelHeader::ensureLayout() const
{
    if (!m_dirty) return;
    m_dirty = false;
    QList<Cell> cells;

    QList<int> columns;
    QList<QStringList> parts;
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (logical < 0 || isSectionHidden(logical)) continue;
        columns << logical;
        parts << titleParts(title(logical));
    }

    // A model reset that changed no title, width or font (new rows of the same section)
    // keeps the measured layout.
    QList<int> key;
    for (int logical : std::as_const(columns)) key << logical << sectionSize(logical);
    key << font().pointSize() << font().pixelSize() << int(font().bold()) << maximumTitleHeight();
    if (m_source) key << m_source->levelHeights();
    QStringList titles;
    for (const QStringList &p : std::as_const(parts)) titles << p.join(LevelSeparator);
    if (m_layoutValid && key == m_layoutKey && titles == m_layoutTitles) return;
    m_layoutKey = key;
    m_layoutTitles = titles;
    m_layoutValid = true;
    m_leastHeight = -1;

    int depth = 1;
    for (const QStringList &p : std::as_const(parts)) depth = std::max(depth, int(p.size()));
    if (m_source) depth = std::max(depth, m_source->depth());

    // Level by level: a column's last part is a cell of its own reaching the bottom row; a
    // part above it is shared with the following columns whose titles begin alike and go
    // on below that level.
    for (int level = 0; level < depth; ++level) {
        for (int i = 0; i < columns.size(); ++i) {
            const QStringList &p = parts.at(i);
            if (level >= p.size()) continue;
            if (level == p.size() - 1) {
                cells.append(Cell{level, columns.at(i), columns.at(i), p.at(level), depth - 1});
                continue;
            }
            int last = i;
            while (last + 1 < columns.size()) {
                const QStringList &next = parts.at(last + 1);
                if (next.size() <= level + 1) break;
                if (!std::equal(p.begin(), p.begin() + level + 1, next.begin())) break;
                ++last;
            }
            cells.append(Cell{level, columns.at(i), columns.at(last), p.at(level), level});
            i = last;
        }
    }

    // Assigned at the end: measuring sections may run a pending section layout, whose
    // signals ask for this layout again. Each cell's text is fitted to its rows once here.
    const int extra = lineHeight() - fontMetrics().height();
    const int margin = textMargin();
    const QList<QFont> fonts = fontSteps(font());
    auto fitted = [&](const QList<int> &heights, const QFont &font) {
        QList<Fit> fits;
        fits.reserve(cells.size());
        for (const Cell &cell : std::as_const(cells)) {
            int height = 0;
            for (int level = cell.level; level <= cell.lastLevel && level < heights.size(); ++level) height += heights[level];
            fits << fit(cell.text, cellWidth(cell) - 2 * margin, height - extra, font);
        }
        return fits;
    };
    auto store = [&](const QList<int> &heights, qsizetype step, const QList<Fit> &fits) {
        m_depth = depth;
        m_cells = cells;
        m_heights = heights;
        m_step = step;
        m_fits = fits;
    };
    if (m_source) {
        // Side by side with its source: the same rows, in the same type.
        const QList<int> heights = m_source->levelHeights();
        if (heights.size() == depth) {
            const qsizetype step = std::min(m_source->m_step, fonts.size() - 1);
            return store(heights, step, fitted(heights, fonts.at(step)));
        }
    }

    // Every title of the header is set in one type: the header's own while its rows can grow
    // to show every title whole, else the first narrower or smaller one in which they can,
    // down to the smallest that still reads well. When none holds every title, the type that
    // cuts the fewest.
    const int base = lineHeight();
    const int maximum = maximumTitleHeight();
    QList<int> bestHeights;
    QList<Fit> bestFits;
    qsizetype bestStep = -1;
    qsizetype bestCut = 0;
    for (qsizetype step = 0; step < fonts.size(); ++step) {
        const QFont &type = fonts.at(step);
        bool whole = true;
        QList<int> heights = grownHeights(cells, depth, type, &whole);
        // Beyond the maximum the tallest rows give up lines; their parts are then cut and
        // show their whole text as a tool tip.
        const int lineStep = std::max(1, QFontMetrics(type).lineSpacing());
        int total = 0;
        for (int h : std::as_const(heights)) total += h;
        const bool holds = whole && (maximum <= 0 || total <= maximum);
        while (maximum > 0 && total > maximum) {
            const auto tallest = std::max_element(heights.begin(), heights.end());
            const int less = std::min({lineStep, *tallest - base, total - maximum});
            if (less <= 0) break;
            *tallest -= less;
            total -= less;
        }
        const QList<Fit> fits = fitted(heights, type);
        if (holds) return store(heights, step, fits);
        const qsizetype cut = std::count_if(fits.begin(), fits.end(), [](const Fit &f) { return f.cut; });
        if (bestStep < 0 || cut < bestCut) {
            bestStep = step;
            bestCut = cut;
            bestHeights = heights;
            bestFits = fits;
        }
    }
    store(bestHeights, bestStep, bestFits);
}

int MultiLevelHeader::depth() const
{
    ensureLayout();
    return m_depth;
}

QList<int> MultiLevelHeader::levelHeights() const
{
    ensureLayout();
    return m_heights;
}

QList<MultiLevelHeader::Cell> MultiLevelHeader::layoutCells() const
{
    ensureLayout();
    return m_cells;
}

QRect MultiLevelHeader::cellRect(const Cell &cell) const
{
    ensureLayout();
    const int left = std::min(sectionViewportPosition(cell.firstColumn), sectionViewportPosition(cell.lastColumn));
    const int right = std::max(sectionViewportPosition(cell.firstColumn) + sectionSize(cell.firstColumn),
                               sectionViewportPosition(cell.lastColumn) + sectionSize(cell.lastColumn));
    int top = 0;
    for (int level = 0; level < cell.level && level < m_heights.size(); ++level) top += m_heights[level];
    int bottom = top;
    for (int level = cell.level; level <= cell.lastLevel && level < m_heights.size(); ++level) bottom += m_heights[level];
    // The bottom row takes whatever height the header was given beyond its own.
    if (cell.lastLevel == m_depth - 1) bottom = std::max(bottom, height());
    return QRect(left, top, right - left, bottom - top);
}

QSize MultiLevelHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    int height = 0;
    for (int h : levelHeights()) height += h;
    size.setHeight(height);
    return size;
}

int MultiLevelHeader::maximumTitleHeight() const
{
    // What the grid the header belongs to leaves above room for a few rows and the scroll
    // bar, at least half its height and a few title lines; a header on its own has none.
    const auto *view = qobject_cast<const QTableView *>(parentWidget());
    if (!view) return 0;
    const int rows = RowsBelowTitles * view->verticalHeader()->defaultSectionSize() +
                     view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    return std::max({view->height() - rows, view->height() / 2, MinimumTitleLines * lineHeight()});
}

MultiLevelHeader::Fit MultiLevelHeader::fitOf(const Cell &cell) const
{
    ensureLayout();
    const qsizetype i = m_cells.indexOf(cell);
    if (i >= 0 && i < m_fits.size()) return m_fits.at(i);
    const QList<QFont> fonts = fontSteps(font());
    return fit(cell.text, cellWidth(cell) - 2 * textMargin(), cellRect(cell).height() - (lineHeight() - fontMetrics().height()),
               fonts.at(std::clamp<qsizetype>(m_step, 0, fonts.size() - 1)));
}

QFont MultiLevelHeader::cellFont(const Cell &cell) const { return fitOf(cell).font; }

QString MultiLevelHeader::shownText(const Cell &cell) const { return fitOf(cell).text; }

bool MultiLevelHeader::isCut(const Cell &cell) const { return fitOf(cell).cut; }

QString MultiLevelHeader::cellHint(const QPoint &pos) const
{
    for (const Cell &cell : layoutCells()) {
        if (!cellRect(cell).contains(pos)) continue;
        return isCut(cell) ? cell.text : QString();
    }
    return QString();
}

bool MultiLevelHeader::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = cellHint(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainHint(text), viewport());
        return true;
    }
    return QHeaderView::viewportEvent(event);
}

void MultiLevelHeader::paintEvent(QPaintEvent *event)
{
    ensureLayout();
    const QList<Cell> cells = m_cells;
    const QList<Fit> fits = m_fits;
    QPainter painter(viewport());
    const QRect area = event->rect();

    int firstVisible = -1;
    int lastVisible = -1;
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (logical < 0 || isSectionHidden(logical)) continue;
        if (firstVisible < 0) firstVisible = logical;
        lastVisible = logical;
    }

    for (qsizetype i = 0; i < cells.size() && i < fits.size(); ++i) {
        const Cell &cell = cells.at(i);
        const QRect rect = cellRect(cell);
        if (!rect.intersects(area)) continue;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = cell.firstColumn;
        opt.textAlignment = Qt::AlignCenter;
        const bool first = cell.firstColumn == firstVisible;
        const bool last = cell.lastColumn == lastVisible;
        opt.position = first && last ? QStyleOptionHeader::OnlyOneSection
                       : first       ? QStyleOptionHeader::Beginning
                       : last        ? QStyleOptionHeader::End
                                     : QStyleOptionHeader::Middle;
        opt.text = fits.at(i).text;
        painter.save();
        // The label is drawn in the painter's font: the cell's own, narrower or smaller
        // where a word is wider than the cell.
        painter.setFont(fits.at(i).font);
        style()->drawControl(QStyle::CE_Header, &opt, &painter, this);
        painter.restore();
    }

    // The area right of the last column.
    const int end = length() - offset();
    if (end < viewport()->width()) {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = QRect(end, 0, viewport()->width() - end, viewport()->height());
        if (opt.rect.intersects(area)) style()->drawControl(QStyle::CE_HeaderEmptyArea, &opt, &painter, this);
    }
}

}  // namespace kv
