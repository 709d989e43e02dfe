#include "grid/MultiLevelHeader.h"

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

namespace kv {

namespace {

constexpr QChar LevelSeparator = u'|';
constexpr QChar Ellipsis = QChar(0x2026);
const QString Blank = QStringLiteral(" ");

// The pieces a title part may be broken into: its words, and the parts of a compound word
// after each hyphen that joins two runs of letters ("организациями-", "работодателями").
// A piece that follows a hyphen joins the line without a blank.
struct Piece {
    QString text;
    bool glued = false;  // continues the word before it
};

// Whether a word may break after its hyphen at i: at least two letters before it and three
// after it, so that "ТОП-50", "гр.8-11" or "из-за" stay whole.
bool breaksAfterHyphen(const QString &word, qsizetype i)
{
    auto letters = [&](qsizetype from, qsizetype to) {
        if (from < 0 || to > word.size()) return false;
        for (qsizetype k = from; k < to; ++k)
            if (!word.at(k).isLetter()) return false;
        return true;
    };
    return word.at(i) == u'-' && letters(i - 2, i) && letters(i + 1, i + 4);
}

QList<Piece> piecesOf(const QString &paragraph)
{
    QList<Piece> pieces;
    const QStringList words = paragraph.split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        qsizetype start = 0;
        for (qsizetype i = 1; i + 1 < word.size(); ++i) {
            if (!breaksAfterHyphen(word, i)) continue;
            pieces.append({word.mid(start, i + 1 - start), start > 0});
            start = i + 1;
        }
        pieces.append({word.mid(start), start > 0});
    }
    return pieces;
}

// A line of a wrapped title part; a glued line continues the hyphenated word that ends the
// line before it.
struct Line {
    QString text;
    bool glued = false;
};

// Breaks a title part into lines no wider than `width`, between words (and after the hyphen
// of a compound word). A word wider than the whole line stands on a line of its own and
// ends with an ellipsis.
QList<Line> wrapLines(const QFontMetrics &fm, const QString &text, int width)
{
    QList<Line> lines;
    const QStringList paragraphs = text.split(u'\n');
    for (const QString &paragraph : paragraphs) {
        Line line;
        for (const Piece &piece : piecesOf(paragraph)) {
            const QString candidate = line.text.isEmpty() ? piece.text : line.text + (piece.glued ? QString() : Blank) + piece.text;
            if (line.text.isEmpty() || fm.horizontalAdvance(candidate) <= width) {
                line.text = candidate;
            } else {
                lines << line;
                line = {piece.text, piece.glued};
            }
        }
        lines << line;
    }
    for (Line &line : lines)
        if (fm.horizontalAdvance(line.text) > width) line.text = fm.elidedText(line.text, Qt::ElideRight, width);
    return lines;
}

QString joined(const QList<Line> &lines)
{
    QStringList texts;
    for (const Line &line : lines) texts << line.text;
    return texts.join(u'\n');
}

// Whether every piece of the text fits the width on a line of its own.
bool piecesFit(const QFontMetrics &fm, const QString &text, int width)
{
    for (const QString &paragraph : text.split(u'\n'))
        for (const Piece &piece : piecesOf(paragraph))
            if (fm.horizontalAdvance(piece.text) > width) return false;
    return true;
}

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

// A title part measured in a cell width: the font it is set in (the header's own when every
// word fits, else the first narrower or smaller one in which they do, the smallest when none
// does), its lines and their height. Remembered for a while: the grids repeat their titles,
// and every column sized in turn measures the same titles again.
struct Measure {
    qsizetype step = 0;
    QFont font;
    QList<Line> lines;
    int height = 0;
    bool cut = false;  // a word wider than the cell even in the smallest font
};

Measure measure(const QFont &base, const QString &text, int width)
{
    static QCache<QString, Measure> cache(4000);
    const QString key = base.key() + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') + text;
    if (const Measure *known = cache.object(key)) return *known;
    auto *m = new Measure;
    const QList<QFont> steps = fontSteps(base);
    qsizetype step = 0;
    while (step + 1 < steps.size() && !piecesFit(QFontMetrics(steps.at(step)), text, width)) ++step;
    m->step = step;
    m->font = steps.at(step);
    const QFontMetrics fm(m->font);
    m->lines = wrapLines(fm, text, std::max(width, 1));
    m->height = blockHeight(fm, joined(m->lines));
    m->cut = joined(m->lines).count(Ellipsis) > text.count(Ellipsis);
    const Measure result = *m;
    cache.insert(key, m);
    return result;
}

// Lines of a title part cut to a height: the last line that fits takes the rest of the text
// and ends with "…".
QString cutLines(const QFontMetrics &fm, QList<Line> lines, int width, int height)
{
    while (lines.size() > 1 && blockHeight(fm, joined(lines)) > height) {
        const Line last = lines.takeLast();
        lines.last().text = fm.elidedText(lines.last().text + (last.glued ? QString() : Blank) + last.text, Qt::ElideRight, width);
    }
    return joined(lines);
}

}  // namespace

// A title part as drawn in its cell: the font chosen for the cell's width and all its lines
// when the cell is tall enough. Where the rows were held to their maximum and the lines
// need more, the following narrower or smaller fonts down to the smallest readable one are
// tried; when none holds the text, it is cut in the font chosen for the width.
MultiLevelHeader::Fit MultiLevelHeader::fit(const QString &text, int width, int height) const
{
    if (width <= 0) return {font(), QString(), !text.isEmpty()};
    const Measure m = measure(font(), text, width);
    if (m.height <= height || m.lines.size() <= 1) return {m.font, joined(m.lines), m.cut};
    const QList<QFont> steps = fontSteps(font());
    for (qsizetype step = m.step + 1; step < steps.size(); ++step) {
        const QFontMetrics fm(steps.at(step));
        const QList<Line> lines = wrapLines(fm, text, width);
        const QString block = joined(lines);
        if (blockHeight(fm, block) <= height) return {steps.at(step), block, block.count(Ellipsis) > text.count(Ellipsis)};
    }
    return {m.font, cutLines(QFontMetrics(m.font), m.lines, width, height), true};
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
    key << font().pointSize() << font().pixelSize() << int(font().bold()) << maximumTitleHeight();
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
    // signals ask for this layout again. Each cell's text is fitted to its rows once here.
    const int extra = lineHeight() - fontMetrics().height();
    const int margin = textMargin();
    auto store = [&](const QList<int> &heights) {
        QList<Fit> fits;
        fits.reserve(cells.size());
        for (const Cell &cell : std::as_const(cells)) {
            int height = 0;
            for (int level = cell.level; level <= cell.lastLevel && level < heights.size(); ++level) height += heights[level];
            fits << fit(cell.text, cellWidth(cell) - 2 * margin, height - extra);
        }
        m_depth = depth;
        m_cells = cells;
        m_heights = heights;
        m_fits = fits;
    };
    if (m_source) {
        const QList<int> heights = m_source->levelHeights();
        if (heights.size() == depth) return store(heights);
    }

    // Every row is at least one line high; a row grows until the parts that end in it show
    // every wrapped line; a stretched last part that still needs room enlarges the bottom row.
    const QFontMetrics fm = fontMetrics();
    const int base = lineHeight();
    QList<int> heights(depth, base);
    auto needed = [&](const Cell &cell) { return measure(font(), cell.text, cellWidth(cell) - 2 * margin).height + extra; };
    for (const Cell &cell : std::as_const(cells))
        if (cell.lastLevel == cell.level) heights[cell.level] = std::max(heights[cell.level], needed(cell));
    for (const Cell &cell : std::as_const(cells)) {
        if (cell.lastLevel == cell.level) continue;
        int have = 0;
        for (int level = cell.level; level <= cell.lastLevel; ++level) have += heights[level];
        const int need = needed(cell);
        if (need > have) heights[cell.lastLevel] += need - have;
    }
    // Beyond the maximum the tallest rows give up lines; their parts are then cut and show
    // their whole text as a tool tip.
    const int maximum = maximumTitleHeight();
    const int step = std::max(1, fm.lineSpacing());
    int total = 0;
    for (int h : std::as_const(heights)) total += h;
    while (maximum > 0 && total > maximum) {
        const auto tallest = std::max_element(heights.begin(), heights.end());
        const int less = std::min({step, *tallest - base, total - maximum});
        if (less <= 0) break;
        *tallest -= less;
        total -= less;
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
    return fit(cell.text, cellWidth(cell) - 2 * textMargin(), cellRect(cell).height() - (lineHeight() - fontMetrics().height()));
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
            QToolTip::showText(help->globalPos(), text, viewport());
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
