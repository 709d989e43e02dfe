#include "gui/mainwindow/SectionTabs.h"

#include <QEvent>
#include <QPaintEvent>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

namespace kv {

// A tab bar lays out all its tabs at every insertion (it looks which tab lies under the
// mouse), measuring each caption. Within a batch a tab has no size; the bar measures the
// tabs again when the batch ends, as it does after a change of its font.
class BatchTabBar final : public QTabBar {
public:
    using QTabBar::QTabBar;

    void begin() { ++m_batches; }
    void end()
    {
        if (--m_batches > 0) return;
        QEvent measureAgain(QEvent::FontChange);
        changeEvent(&measureAgain);
    }

protected:
    QSize tabSizeHint(int index) const override { return m_batches > 0 ? QSize() : QTabBar::tabSizeHint(index); }

private:
    int m_batches = 0;
};

SectionTabs::SectionTabs(QWidget *parent) : QTabWidget(parent), m_bar(new BatchTabBar(this))
{
    // The bar takes the place of the one the tab widget made, as that one was set up.
    const QTabBar *made = tabBar();
    m_bar->setObjectName(made->objectName());
    m_bar->setDrawBase(made->drawBase());
    m_bar->setShape(made->shape());
    setTabBar(m_bar);
}

// A page change draws the page and the tab bar: a region of several rectangles, through
// which the frame's outline would be drawn whole and cut away row by row. Qt's raster engine
// hands each long run of rows to its thread pool and waits for it (a vertical edge is a run of
// one span a row), which costs more than the drawing. Through one rectangle at a time the
// outline is cut to the rectangle before it is drawn, and the frame's edges, which lie outside
// the page, are not drawn at all. The pixels are the same: a region's rectangles do not overlap.
void SectionTabs::paintEvent(QPaintEvent *event)
{
    if (documentMode()) {
        QTabWidget::paintEvent(event);
        return;
    }
    QStyleOptionTabWidgetFrame frame;
    initStyleOption(&frame);
    frame.rect = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &frame, this);  // where the tab widget draws it
    for (const QRect &part : event->region()) {
        QStylePainter painter(this);
        painter.setClipRect(part);
        painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
    }
}

SectionTabs::Batch::Batch(SectionTabs &tabs) : m_bar(tabs.m_bar) { m_bar->begin(); }

SectionTabs::Batch::~Batch() { m_bar->end(); }

}  // namespace kv
