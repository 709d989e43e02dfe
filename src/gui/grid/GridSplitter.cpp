/*
 * Paints the splitter handle as a raised panel with a row of grip dots, and sizes the upper grid
 * to its visible rows until the user first drags the handle, after which its sizes are left alone.
 */
#include "gui/grid/GridSplitter.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QTableView>
#include <qdrawutil.h>

#include <algorithm>

namespace kv {

namespace {

class GripHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        qDrawShadePanel(&painter, rect(), palette(), false, 1, &palette().brush(QPalette::Button));
        const int y = height() / 2;
        const int x = width() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().dark());
        // Nine 2×2 dots, 5 pixels apart, centred: offsets run from −20 to +20 pixels around the
        // middle.
        for (int i = -4; i <= 4; ++i) painter.drawRect(x + i * 5, y - 1, 2, 2);
    }
};

}  // namespace

GridSplitter::GridSplitter(QWidget *parent) : QSplitter(Qt::Vertical, parent)
{
    setHandleWidth(8);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
    // Any drag of the handle, even one back to the same place, ends automatic fitting for good.
    connect(this, &QSplitter::splitterMoved, this, [this] { m_userSized = true; });
}

void GridSplitter::fitUpperGrid(const QTableView *grid)
{
    if (m_userSized || !grid->model() || grid->model()->rowCount() == 0) return;
    int rows = 0;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (!grid->isRowHidden(r)) rows += grid->rowHeight(r);
    const int scrollBar = grid->horizontalScrollBar()->sizeHint().height();
    const int need = grid->horizontalHeader()->sizeHint().height() + rows + scrollBar + 2 * grid->frameWidth();
    const QList<int> now = sizes();
    // Skipping an unchanged height keeps repeated calls from resetting the sizes again.
    if (!now.isEmpty() && now.first() == need) return;
    // The lower part gets the rest, never below 1: a 400-pixel splitter needing 150 gives 400 −
    // 150 − 8 = 242.
    setSizes({need, std::max(1, height() - need - handleWidth())});
}

QSplitterHandle *GridSplitter::createHandle() { return new GripHandle(orientation(), this); }

}  // namespace kv
