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
    // keeps its least height), until the user drags the handle.
    void fitUpperGrid(const QTableView *grid);
    // Keeps the grid of the part below at least as tall as its titles need to show whole in
    // their smallest type, with a few rows under them, wherever the handle is put.
    static void keepTitlesWhole(QTableView *lower);

protected:
    QSplitterHandle *createHandle() override;

private:
    bool m_userSized = false;
};

}  // namespace kv
