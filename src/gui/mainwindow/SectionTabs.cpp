#include "gui/mainwindow/SectionTabs.h"

#include <QEvent>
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

SectionTabs::Batch::Batch(SectionTabs &tabs) : m_bar(tabs.m_bar) { m_bar->begin(); }

SectionTabs::Batch::~Batch() { m_bar->end(); }

}  // namespace kv
