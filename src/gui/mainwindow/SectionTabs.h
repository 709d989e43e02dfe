#pragma once
// The main window's tab control of the sections, whose many tabs go in as one batch.

#include <QTabWidget>

namespace kv {

class BatchTabBar;

// A tab widget as any other (its class name too, for styles and accessibility); its tab bar
// lays out the tabs once for a batch of insertions instead of once for each of them, which
// for n tabs would measure n² captions. Its frame is drawn as the tab widget draws it, one
// rectangle of the region to draw at a time.
class SectionTabs final : public QTabWidget {
public:
    explicit SectionTabs(QWidget *parent = nullptr);

    // While a batch lives, the tabs put in are not measured; they are measured together, at
    // the next layout of the bar, once the batch ends. Batches may nest.
    class Batch {
    public:
        explicit Batch(SectionTabs &tabs);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        BatchTabBar *m_bar;
    };

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BatchTabBar *m_bar;
};

}  // namespace kv
