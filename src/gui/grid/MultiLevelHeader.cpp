#include "grid/MultiLevelHeader.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolTip>

#include <algorithm>

namespace kv {

namespace {

constexpr QChar LevelSeparator = u'|';
constexpr QChar Ellipsis = QChar(0x2026);
const QString Blank = QStringLiteral(" ");

// Breaks a title part into lines no wider than `width`, at blanks. A word wider than the
// whole line stands on a line of its own and ends with an ellipsis.
QStringList wrapLines(const QFontMetrics &fm, const QString &text, int width)
{
    QStringList lines;
    const QStringList paragraphs = text.split(u'\n');
    for (const QString &paragraph : paragraphs) {
        QString line;
        const QStringList words = paragraph.split(u' ', Qt::SkipEmptyParts);
        for (const QString &word : words) {
            const QString candidate = line.isEmpty() ? word : line + Blank + word;
            if (line.isEmpty() || fm.horizontalAdvance(candidate) <= width) {
                line = candidate;
            } else {
                lines << line;
                line = word;
            }
        }
        lines << line;
    }
    for (QString &line : lines)
        if (fm.horizontalAdvance(line) > width) line = fm.elidedText(line, Qt::ElideRight, width);
    return lines;
}

// Height the lines take when drawn as one centred block of text.
int blockHeight(const QFontMetrics &fm, const QStringList &lines)
{
    const QString block = lines.join(u'\n');
    if (block.isEmpty()) return fm.height();
    return std::max(fm.height(), fm.boundingRect(QRect(0, 0, 1 << 16, 1 << 20), Qt::AlignHCenter | Qt::AlignTop, block).height());
}

// The text drawn in a cell: wrapped to `width`; when the lines need more than `height`, the
// last line that fits takes the rest of the text and ends with an ellipsis.
QString fitText(const QFontMetrics &fm, const QString &text, int width, int height)
{
    if (width <= 0) return QString();
    QStringList lines = wrapLines(fm, text, width);
    while (lines.size() > 1 && blockHeight(fm, lines) > height) {
        const QString last = lines.takeLast();
        lines.last() = fm.elidedText(lines.last() + Blank + last, Qt::ElideRight, width);
    }
    return lines.join(u'\n');
}

// fitText for a header's font, remembered: every repaint of every grid draws the same
// titles in the same cells again.
QString fittedText(const QFont &font, const QString &text, int width, int height)
{
    static QHash<QString, QString> cache;
    const QString key = font.key() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') +
                        QString::number(height) + QLatin1Char('|') + text;
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) it = cache.insert(key, fitText(QFontMetrics(font), text, width, height));
    return *it;
}

}  // namespace

MultiLevelHeader::MultiLevelHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    connect(this, &QHeaderView::sectionResized, this, &MultiLevelHeader::invalidateLayout);
    connect(this, &QHeaderView::sectionMoved, this, &MultiLevelHeader::invalidateLayout);
    connect(this, &QHeaderView::sectionCountChanged, this, &MultiLevelHeader::invalidateLayout);
}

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
    if (heights != m_reportedHeights) {
        m_reportedHeights = heights;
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
    key << font().pointSize() << font().pixelSize() << int(font().bold());
    if (m_source) key << m_source->levelHeights();
    QStringList titles;
    for (const QStringList &p : std::as_const(parts)) titles << p.join(LevelSeparator);
    if (m_layoutValid && key == m_layoutKey && titles == m_layoutTitles) return;
    m_layoutKey = key;
    m_layoutTitles = titles;
    m_layoutValid = true;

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
    // signals ask for this layout again.
    auto store = [&](const QList<int> &heights) {
        m_depth = depth;
        m_cells = cells;
        m_heights = heights;
    };
    if (m_source) {
        const QList<int> heights = m_source->levelHeights();
        if (heights.size() == depth) return store(heights);
    }

    // Every row is at least one line high; a row grows until the parts that end in it show
    // every wrapped line; a stretched last part that still needs room enlarges the bottom row.
    const QFontMetrics fm = fontMetrics();
    const int base = lineHeight();
    const int extra = base - fm.height();
    const int margin = textMargin();
    QList<int> heights(depth, base);
    // Measuring wrapped text is the costly part; the same title at the same width comes back
    // often while the columns are sized one by one.
    auto needed = [&](const Cell &cell) {
        const int width = cellWidth(cell) - 2 * margin;
        // Shared by every header of the program: the grids repeat their titles and fonts.
        static QHash<QString, int> cache;
        const QString key = font().key() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') + cell.text;
        auto it = cache.constFind(key);
        if (it == cache.constEnd()) it = cache.insert(key, blockHeight(fm, wrapLines(fm, cell.text, width)));
        return *it + extra;
    };
    for (const Cell &cell : std::as_const(cells))
        if (cell.lastLevel == cell.level) heights[cell.level] = std::max(heights[cell.level], needed(cell));
    for (const Cell &cell : std::as_const(cells)) {
        if (cell.lastLevel == cell.level) continue;
        int have = 0;
        for (int level = cell.level; level <= cell.lastLevel; ++level) have += heights[level];
        const int need = needed(cell);
        if (need > have) heights[cell.lastLevel] += need - have;
    }
    store(heights);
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

QString MultiLevelHeader::cellHint(const QPoint &pos) const
{
    const int extra = lineHeight() - fontMetrics().height();
    const int margin = textMargin();
    for (const Cell &cell : layoutCells()) {
        const QRect rect = cellRect(cell);
        if (!rect.contains(pos)) continue;
        const QString shown = fittedText(font(), cell.text, rect.width() - 2 * margin, rect.height() - extra);
        return shown.count(Ellipsis) > cell.text.count(Ellipsis) ? cell.text : QString();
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
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QHeaderView::viewportEvent(event);
}

void MultiLevelHeader::paintEvent(QPaintEvent *event)
{
    const QList<Cell> cells = layoutCells();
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

    const QFontMetrics fm = fontMetrics();
    const int extra = lineHeight() - fm.height();
    const int margin = textMargin();
    for (const Cell &cell : cells) {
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
        opt.text = fittedText(font(), cell.text, rect.width() - 2 * margin, rect.height() - extra);
        painter.save();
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
