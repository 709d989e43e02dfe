/*
 * Draws a one-line strip under a grid that shows the model's footer text for each visible column,
 * lined up with that column. It repaints whenever the model resets, changes data or gains or loses
 * rows, and whenever a column is resized or the grid scrolls sideways. Frozen columns are packed
 * from the viewport's left edge. The other columns follow the header's scrolled positions and are
 * clipped to the area right of the frozen block.
 */
#include "gui/refbooks/FooterBar.h"

#include "gui/grid/SectionGrid.h"
#include "gui/grid/SectionModel.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace kv {

FooterBar::FooterBar(SectionGrid *grid, SectionModel *model, QWidget *parent) : QWidget(parent), m_grid(grid), m_model(model)
{
    setObjectName(grid->objectName() + QStringLiteral("_Footer"));
    auto repaint = [this] { update(); };
    connect(model, &QAbstractItemModel::modelReset, this, repaint);
    connect(model, &QAbstractItemModel::dataChanged, this, repaint);
    connect(model, &QAbstractItemModel::rowsInserted, this, repaint);
    connect(model, &QAbstractItemModel::rowsRemoved, this, repaint);
    connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, repaint);
    connect(grid->horizontalScrollBar(), &QAbstractSlider::valueChanged, this, repaint);
}

QString FooterBar::text(int column) const { return m_model->footerText(column); }

QSize FooterBar::sizeHint() const
{
    QFont f = font();
    f.setBold(true);
    // Six pixels of padding go around the bold font's height. The width of 100 is only nominal,
    // since the layout sets the real width.
    return {100, QFontMetrics(f).height() + 6};
}

void FooterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(palette().color(QPalette::Mid));

    // The viewport's left edge, expressed in this widget's coordinates by mapping through global
    // coordinates. It moves the cells past the grid's frame and vertical header, because the
    // footer is a separate widget.
    const int origin = mapFromGlobal(m_grid->viewport()->mapToGlobal(QPoint(0, 0))).x();
    const int visibleRight = origin + m_grid->viewport()->width();
    const int frozen = m_grid->frozenColumnCount();
    int frozenWidth = 0;
    // Only visible frozen columns count toward the offset. For example, frozen widths of 40 and 60
    // make 100, so scrolling columns are clipped to start at origin + 100.
    for (int c = 0; c < std::min(frozen, m_model->columnCount()); ++c)
        if (!m_grid->isColumnHidden(c)) frozenWidth += m_grid->columnWidth(c);

    int frozenX = 0;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (m_grid->isColumnHidden(c)) continue;
        const int w = m_grid->columnWidth(c);
        int x;
        if (c < frozen) {
            x = frozenX;
            frozenX += w;
        } else {
            x = m_grid->horizontalHeader()->sectionViewportPosition(c);
        }
        // The height is one less than the widget's, so the bottom border line stays inside the
        // widget.
        QRect cell(origin + x, 0, w, height() - 1);
        if (c >= frozen) {
            const QRect visible(origin + frozenWidth, 0, visibleRight - origin - frozenWidth, height());
            // A scrolling column that lies wholly behind the frozen block or past the right edge
            // is skipped.
            if (!cell.intersects(visible)) continue;
            p.setClipRect(visible);
        } else {
            p.setClipRect(QRect(origin, 0, visibleRight - origin, height()));
        }
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(cell.adjusted(0, 0, -1, 0));
        p.setPen(palette().color(QPalette::ButtonText));
        // Column 0 is drawn left-aligned and every other column right-aligned. Three pixels of
        // padding are kept on each side.
        const Qt::Alignment align = c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter;
        p.drawText(cell.adjusted(3, 0, -3, 0), int(align), text(c));
    }
}

}  // namespace kv
