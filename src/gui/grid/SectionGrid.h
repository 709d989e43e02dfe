#pragma once
// The data grid of every grid in the program, over any item model: titles of several
// levels, frozen leading columns, Enter moving to the next cell, a per-key filter for typed
// characters, full-text hints for cut heading cells. The grid changes existing cells only:
// it never inserts or deletes rows.

#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

class QHelpEvent;
class QKeyEvent;

namespace kv {

class Dialogs;

class MultiLevelHeader;
class SectionGrid;

// Cell editor of the grid: a line edit for every value. It passes typed characters through
// the grid's key filter, makes Enter and Tab move to the next cell, and never writes into a
// cell the model does not flag editable.
class SectionGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SectionGridDelegate(SectionGrid *grid, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QString displayText(const QVariant &value, const QLocale &locale) const override;

    // The editor open through this delegate, or nullptr.
    QWidget *openEditor() const { return m_editor; }
    // The open editor holds text other than the cell's value it opened with.
    bool isEditorChanged() const;
    // Writes the open editor's text into the model and closes it; false if none was open.
    bool commitAndClose();
    // Closes the open editor without taking its text; false if none was open.
    bool discardAndClose();
    // True when the cell's text does not fit its cell in `view`; the full text goes to `fullText`.
    bool isTextCut(const QAbstractItemView *view, const QModelIndex &index, QString *fullText = nullptr) const;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QPointer<SectionGrid> m_grid;
    mutable QPointer<QWidget> m_editor;
    mutable QPersistentModelIndex m_index;
    mutable QString m_openedText;  // the text the open editor was given
};

class SectionGrid : public QTableView {
    Q_OBJECT
public:
    // Receives every typed printable character with the cell it is typed into; returns the
    // character to enter (possibly another one) or QChar() to swallow the key.
    using KeyFilter = std::function<QChar(const QModelIndex &, QChar)>;

    // A text the model refuses is told through the dialogs.
    explicit SectionGrid(Dialogs &dialogs, QWidget *parent = nullptr);
    ~SectionGrid() override;

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    // At least as tall as the titles need to show whole in their smallest type
    // (MultiLevelHeader::leastTitleHeight), with MultiLevelHeader::RowsBelowTitles rows under them.
    QSize minimumSizeHint() const override;

    MultiLevelHeader *titleHeader() const { return m_header; }

    // The first `count` columns stay in place while the grid scrolls sideways; 0 = none.
    void setFrozenColumnCount(int count);
    int frozenColumnCount() const { return m_frozenCount; }
    // The view drawn over the frozen columns (hidden when there are none).
    QTableView *frozenView() const;

    // Columns whose cut cell text is shown in full as a tool tip.
    void setHintColumns(const QSet<int> &columns) { m_hintColumns = columns; }
    // The tool tip of a cell: its full text when the column is a hint column and the text
    // is cut; empty otherwise.
    QString cellHint(const QModelIndex &index) const;

    void setKeyFilter(KeyFilter filter) { m_keyFilter = std::move(filter); }

    // Commits the open cell editor to the model and closes it; returns whether one was open.
    bool commitEditor();
    // Closes the open cell editor without taking its text; returns whether one was open.
    bool discardEditor();
    // The open cell editor, in the grid or in its frozen part, or nullptr.
    QWidget *cellEditor() const;
    // A cell editor is open with text typed into it that its cell does not hold yet.
    bool isEditorChanged() const;

    // The cell Enter moves to from `from` (backward: the one before): the next visible
    // column whose cell is enabled, past the last column the first one of the next row;
    // from the last editable cell of a row, the first editable cell of a following row
    // (backward: the last one of a preceding row); invalid past the last cell.
    QModelIndex nextCell(const QModelIndex &from, bool forward = true) const;
    // The first editable cell of a row (the first enabled one when none is editable).
    QModelIndex firstEditableCell(int row) const;
    // Makes the first editable cell of the row current and gives the grid the focus.
    void focusRow(int row);

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void keyboardSearch(const QString &search) override;

    using QTableView::edit;

Q_SIGNALS:
    // Focus went from the grid (its cells, editor or frozen part) to another widget of its window.
    void leftGrid();
    // The current cell moved to another row (or to none); `row` is the one left.
    void rowLeft(int row);
    // A typed character was refused by the key filter (the grid beeps).
    void keyRefused();
    // The current cell moved to another column; `column` is the one left.
    void columnLeft(int column);

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    friend class SectionGridDelegate;
    class FrozenView;

    Dialogs &m_dialogs;

    bool advance(bool forward);
    QModelIndex adjacentCell(const QModelIndex &from, bool forward) const;
    bool filterText(const QModelIndex &index, const QString &text, QString *result);
    bool filterEditorEvent(QWidget *editor, QEvent *event, const QModelIndex &index);
    bool showCellHint(QAbstractItemView *view, QHelpEvent *event);
    void applyModelLayout();
    void refreshFrozenColumns();
    void updateFrozenGeometry();
    void mainSectionResized(int logicalIndex, int oldSize, int newSize);
    void frozenSectionResized(int logicalIndex, int oldSize, int newSize);
    void focusChanged(QWidget *old, QWidget *now);
    bool ownsWidget(const QWidget *widget) const;

    MultiLevelHeader *m_header = nullptr;
    FrozenView *m_frozen = nullptr;
    MultiLevelHeader *m_frozenHeader = nullptr;
    SectionGridDelegate *m_delegate = nullptr;
    SectionGridDelegate *m_frozenDelegate = nullptr;
    int m_frozenCount = 0;
    bool m_syncing = false;
    QSet<int> m_hintColumns;
    KeyFilter m_keyFilter;
    // An event already filtered, on its way to the editor that it opens or is replaced by.
    const QEvent *m_filtered = nullptr;
    QList<QMetaObject::Connection> m_modelConnections;
};

}  // namespace kv
