#pragma once
// A vertical splitter between a grid and what lies under it (an appendix grid): its handle
// is a raised bar with a grip, so that it is seen to be dragged, and the upper grid can be
// given the height that shows all its rows.

#include <QSplitter>

class QTableView;

namespace kv {

class GridSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit GridSplitter(QWidget *parent = nullptr);

    // Gives the upper grid the height that shows all its rows (as far as the part below
    // keeps its least height: a grid's titles whole with a few rows under them, wherever the
    // handle is put), until the user drags the handle.
    void fitUpperGrid(const QTableView *grid);

protected:
    QSplitterHandle *createHandle() override;

private:
    bool m_userSized = false;
};

}  // namespace kv
