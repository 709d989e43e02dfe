/*
 * A table view for editing a model, with a second table view laid over its left edge that keeps
 * the first columns in sight while the rest scroll sideways. Both views share one model and one
 * selection model. Column widths, row heights and the vertical scroll position are mirrored
 * between them, and m_syncing keeps a mirrored change from echoing back. Each view has its own
 * delegate, which opens a frameless line editor, remembers it with its index and sends the
 * editor's keys back to the grid. Enter and Tab commit and move to the next cell, and typed
 * characters can pass through m_keyFilter, which may drop or replace them before any editor sees
 * them. Tooltips show the full text of cut-off cells in chosen columns, and moving focus elsewhere
 * in the same window emits leftGrid.
 */
#include "gui/grid/SectionGrid.h"

#include "gui/platform/PlainText.h"

#include "gui/grid/MultiLevelHeader.h"
#include "gui/grid/SectionModel.h"
#include "gui/platform/Dialogs.h"

#include <QApplication>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace kv {

namespace {

// Modifiers that make a key a command rather than typing. They also tell a plain Tab, Escape or
// Delete from a combination.
constexpr Qt::KeyboardModifiers CommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Typed text: printable characters only. In the grid a key with Ctrl, Alt or Meta types
// nothing; in a line editor only Ctrl keeps a key from typing (AltGr combinations type).
bool isTypedText(const QKeyEvent *event, bool inEditor)
{
    const QString text = event->text();
    if (text.isEmpty()) return false;
    const Qt::KeyboardModifiers blocking = inEditor ? Qt::KeyboardModifiers(Qt::ControlModifier) : CommandModifiers;
    if (event->modifiers() & blocking) return false;
    // Every character must be printable, so text holding a control character, such as the one
    // Backspace sends, counts as not typed.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

bool isNumber(const QVariant &value)
{
    const int type = value.typeId();
    // Only floating-point values count: integers and other types keep the base delegate's text.
    return type == QMetaType::Double || type == QMetaType::Float;
}

// The locale is taken by value, so switching off group separators leaves the caller's locale
// alone.
QString numberText(double value, QLocale locale)
{
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Fixed notation with the shortest digits that read back as the same double. For example,
    // 1234.5 in a German locale gives "1234,5", never "1.234,5", so the cell and its editor show
    // the same text.
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

// The key code of a key event that types `text` instead of what was typed.
int keyFor(const QString &text)
{
    // Only single-character text maps to a key code. For example, "a" gives Qt::Key_A, since Qt's
    // letter key codes equal the upper-case code points; anything else gives Key_unknown.
    if (text.size() != 1) return Qt::Key_unknown;
    const QChar upper = text.at(0).toUpper();
    return upper.unicode() ? int(upper.unicode()) : int(Qt::Key_unknown);
}

}  // namespace

// The view laid over the frozen columns: same model and selection, its own header so that
// the shared title cells of the frozen columns are drawn whole.
class SectionGrid::FrozenView : public QTableView {
public:
    // Parented to the grid, so it is drawn inside the grid's frame, over its viewport.
    explicit FrozenView(SectionGrid *grid) : QTableView(grid), m_grid(grid) {}

    // Makes the protected edit() reachable, so the grid can open editors in this view.
    bool startEdit(const QModelIndex &index, EditTrigger trigger, QEvent *event) { return edit(index, trigger, event); }

protected:
    bool viewportEvent(QEvent *event) override
    {
        // Tooltips go to the grid's hint logic together with this view, so the frozen part's own
        // cell rects are measured.
        if (event->type() == QEvent::ToolTip && m_grid->showCellHint(this, static_cast<QHelpEvent *>(event))) return true;
        return QTableView::viewportEvent(event);
    }

private:
    SectionGrid *m_grid;
};

// --- SectionGridDelegate --------------------------------------------------------------

SectionGridDelegate::SectionGridDelegate(SectionGrid *grid, QObject *parent) : QStyledItemDelegate(parent), m_grid(grid) {}

// The new editor and its index are remembered, so the event filter, commitAndClose and
// isEditorChanged can find the one editor open in this delegate.
QWidget *SectionGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    // A text column takes no more characters than the database column holds.
    const QVariant maxLength = index.data(SectionModel::MaxLengthRole);
    // A missing or non-positive length keeps QLineEdit's default limit.
    if (maxLength.isValid() && maxLength.toInt() > 0) editor->setMaxLength(maxLength.toInt());
    m_editor = editor;
    m_index = index;
    return editor;
}

void SectionGridDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // Only the remembered editor clears the record; destroying any other editor leaves it as it
    // is.
    if (editor == m_editor) {
        m_editor = nullptr;
        m_index = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void SectionGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line) return QStyledItemDelegate::setEditorData(editor, index);
    const QVariant value = index.data(Qt::EditRole);
    // Numbers use the same text as displayText, so opening the editor does not change how the
    // value looks.
    line->setText(isNumber(value) ? numberText(value.toDouble(), line->locale()) : value.toString());
    // The opening text is kept only for the tracked editor; isEditorChanged compares against it.
    if (editor == m_editor) m_openedText = line->text();
    const QVariant alignment = index.data(Qt::TextAlignmentRole);
    // Only the horizontal part of the model's alignment is used, and the text is centred
    // vertically like the cell's.
    if (alignment.isValid())
        line->setAlignment((Qt::Alignment(alignment.toInt()) & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
}

void SectionGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // Commits to an invalid index or a read-only cell are dropped. Text from a line editor goes to
    // the model as a string.
    if (!index.isValid() || !(model->flags(index) & Qt::ItemIsEditable)) return;
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        model->setData(index, line->text(), Qt::EditRole);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

QString SectionGridDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    if (isNumber(value)) return numberText(value.toDouble(), locale);
    return QStyledItemDelegate::displayText(value, locale);
}

bool SectionGridDelegate::isEditorChanged() const
{
    const auto *line = qobject_cast<const QLineEdit *>(m_editor.data());
    // False when no line editor is open. Otherwise true only if the text differs from what
    // setEditorData put in.
    return line && line->text() != m_openedText;
}

bool SectionGridDelegate::commitAndClose()
{
    // A local copy is taken because closing can run destroyEditor, which resets m_editor.
    QWidget *editor = m_editor;
    if (!editor) return false;
    // The value is committed before the close request, while the editor still exists.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    return true;
}

bool SectionGridDelegate::discardAndClose()
{
    QWidget *editor = m_editor;
    if (!editor) return false;
    // Closes without commitData, so the model keeps its value. NoHint keeps the current cell where
    // it is.
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

// Reports whether a cell's text does not fit. It builds the style option the view would paint
// with, then measures the text against the style's text rect.
bool SectionGridDelegate::isTextCut(const QAbstractItemView *view, const QModelIndex &index, QString *fullText) const
{
    if (!view || !index.isValid()) return false;
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.widget = view;
    opt.font = view->font();
    opt.rect = view->visualRect(index);
    opt.textElideMode = view->textElideMode();
    if (auto *table = qobject_cast<const QTableView *>(view); table && table->wordWrap())
        opt.features |= QStyleOptionViewItem::WrapText;
    initStyleOption(&opt, index);
    if (!(opt.features & QStyleOptionViewItem::HasDisplay) || opt.text.isEmpty()) return false;

    QStyle *style = view->style();
    // Qt's item text layout keeps the focus frame margin plus one pixel on each side, so the same
    // margin is taken off here.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view).adjusted(margin, 0, -margin, 0);
    const QFontMetrics fm(opt.font);
    int flags = Qt::AlignLeft | Qt::AlignTop;
    if (opt.features & QStyleOptionViewItem::WrapText) flags |= Qt::TextWordWrap;
    // The very tall rect lets wrapped text grow downwards freely, so only the width decides line
    // breaks. A width of at least 1 keeps the measurement from collapsing.
    const QRect need = fm.boundingRect(QRect(0, 0, std::max(textRect.width(), 1), 1 << 20), flags, opt.text);
    // For example, text that needs 120 px in a 100 px wide text rect is cut.
    const bool cut = need.width() > textRect.width() || need.height() > textRect.height();
    // The delegate puts line separators in place of newlines in display text. Turning them back
    // gives the tooltip real line breaks.
    if (cut && fullText) *fullText = QString(opt.text).replace(QChar::LineSeparator, u'\n');
    return cut;
}

bool SectionGridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    // Only this delegate's tracked editor gets the grid's handling; other objects go straight to
    // the base filter.
    if (editor && m_grid && editor == m_editor) {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool plain = !(key->modifiers() & CommandModifiers);
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Enter with any modifiers commits and moves forward, because advance commits
                // first.
                m_grid->advance(true);
                return true;
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                // Tab with Ctrl, Alt or Meta is left to the base filter.
                if (!plain) break;
                // Shift+Tab can arrive as Backtab or as Tab with Shift held; both move backwards.
                m_grid->advance(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
                return true;
            default:
                break;
            }
        }
        // Keys and input-method text that remain pass through the grid's character filter with the
        // index being edited.
        if (m_grid->filterEditorEvent(editor, event, m_index)) return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

// --- SectionGrid ----------------------------------------------------------------------

SectionGrid::SectionGrid(Dialogs &dialogs, QWidget *parent) : QTableView(parent), m_dialogs(dialogs)
{
    // The parts first: the settings below already lay the grid out.
    m_delegate = new SectionGridDelegate(this, this);
    // Hidden until updateFrozenGeometry finds a frozen width greater than zero.
    m_frozen = new FrozenView(this);
    m_frozen->hide();
    m_frozenDelegate = new SectionGridDelegate(this, m_frozen);
    m_header = new MultiLevelHeader(this);
    m_frozenHeader = new MultiLevelHeader(m_frozen);
    m_frozenHeader->setLevelSource(m_header);

    setItemDelegate(m_delegate);
    setHorizontalHeader(m_header);
    verticalHeader()->hide();
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    m_frozen->setItemDelegate(m_frozenDelegate);
    m_frozen->setHorizontalHeader(m_frozenHeader);
    m_frozen->verticalHeader()->hide();
    m_frozen->setFrameShape(QFrame::NoFrame);
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setShowGrid(true);
    // Copied from the grid's settings made just above, so both views select and start editing in
    // the same way.
    m_frozen->setSelectionMode(selectionMode());
    m_frozen->setSelectionBehavior(selectionBehavior());
    m_frozen->setEditTriggers(editTriggers());
    m_frozen->setWordWrap(false);
    m_frozen->setTextElideMode(Qt::ElideRight);
    m_frozen->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_frozen->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Clicking the frozen part focuses the grid; keys always reach the grid.
    m_frozen->setFocusProxy(this);
    // The grid's viewport goes under the overlay, so frozen cells hide the scrolled cells beneath
    // them.
    viewport()->stackUnder(m_frozen);
    m_frozen->raise();

    connect(m_header, &QHeaderView::sectionResized, this, &SectionGrid::mainSectionResized);
    connect(m_frozenHeader, &QHeaderView::sectionResized, this, &SectionGrid::frozenSectionResized);
    // A row given zero height or hidden in the grid is hidden in the frozen view too; otherwise
    // its height is copied over.
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int size) {
        const bool hidden = size == 0 || isRowHidden(row);
        m_frozen->setRowHidden(row, hidden);
        if (!hidden) m_frozen->setRowHeight(row, size);
    });
    // The vertical scroll link runs both ways. It does not loop, because QAbstractSlider::setValue
    // emits nothing when the value is unchanged.
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(), &QAbstractSlider::setValue);
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    // Watches focus across the whole application; the destructor undoes this connection.
    connect(qApp, &QApplication::focusChanged, this, &SectionGrid::focusChanged);
    // The least height follows the titles.
    connect(m_header, &QHeaderView::geometriesChanged, this, [this] { updateGeometry(); });
}

QSize SectionGrid::minimumSizeHint() const
{
    // Never lower than its titles need to show whole in their smallest type, with a few rows
    // and the scroll bar under them.
    QSize size = QTableView::minimumSizeHint();
    // For example, if RowsBelowTitles is 3, rows are 30 px, the least title height is 48, the
    // scroll bar is 16 and the frame is 1, the height is at least 48 + 90 + 16 + 2 = 156.
    const int rows = MultiLevelHeader::RowsBelowTitles * verticalHeader()->defaultSectionSize();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    size.setHeight(std::max(size.height(), m_header->leastTitleHeight() + rows + scrollBar + 2 * frameWidth()));
    return size;
}

SectionGrid::~SectionGrid()
{
    // Children are destroyed after this point and move the focus on their way out.
    disconnect(qApp, &QApplication::focusChanged, this, &SectionGrid::focusChanged);
    // With the filter cleared, keyPressEvent, inputMethodEvent and filterEditorEvent skip
    // filtering from here on.
    m_keyFilter = nullptr;
}

QTableView *SectionGrid::frozenView() const { return m_frozen; }

void SectionGrid::setModel(QAbstractItemModel *model)
{
    // Signals from the previous model stop reaching the grid.
    for (const auto &c : std::as_const(m_modelConnections)) disconnect(c);
    m_modelConnections.clear();
    // The frozen view first: the grid's new selection model is handed on to it.
    m_frozen->setModel(model);
    // QTableView::setModel makes a new selection model through the virtual setSelectionModel,
    // which passes it to the frozen view. This is why the frozen view gets the model first.
    QTableView::setModel(model);
    if (model) {
        auto refresh = [this] {
            refreshFrozenColumns();
            updateFrozenGeometry();
        };
        // A reset applies the model's column widths again. Column and layout changes only copy the
        // frozen columns and resize the overlay.
        m_modelConnections << connect(model, &QAbstractItemModel::modelReset, this, &SectionGrid::applyModelLayout)
                           << connect(model, &QAbstractItemModel::columnsInserted, this, refresh)
                           << connect(model, &QAbstractItemModel::columnsRemoved, this, refresh)
                           << connect(model, &QAbstractItemModel::layoutChanged, this, refresh);
        if (auto *section = qobject_cast<SectionModel *>(model))
            m_modelConnections << connect(section, &SectionModel::textRefused, this, [this](const QString &reason) {
                // Text the model refuses is shown as an error message through the grid's dialogs.
                message(m_dialogs, QStringLiteral("Ошибка"), reason, MsgIcon::Error);
            });
    }
    // Runs even for a null model, so the overlay is resized or hidden to match.
    applyModelLayout();
}

void SectionGrid::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    // Handed on only when it belongs to the frozen view's model, so both views always share one
    // current cell and one selection.
    if (m_frozen && selectionModel && m_frozen->model() == selectionModel->model())
        m_frozen->setSelectionModel(selectionModel);
}

void SectionGrid::applyModelLayout()
{
    if (QAbstractItemModel *m = model()) {
        const int columns = m->columnCount(rootIndex());
        for (int column = 0; column < columns; ++column) {
            const QSize size = m->headerData(column, Qt::Horizontal, Qt::SizeHintRole).toSize();
            // An invalid or zero width hint leaves that column's width as it is.
            if (size.isValid() && size.width() > 0) setColumnWidth(column, size.width());
        }
    }
    // New frozen rows start at the grid's default height.
    m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    refreshFrozenColumns();
    updateFrozenGeometry();
}

void SectionGrid::setFrozenColumnCount(int count)
{
    // A negative count becomes 0, which freezes nothing and hides the overlay.
    m_frozenCount = std::max(0, count);
    refreshFrozenColumns();
    updateFrozenGeometry();
}

void SectionGrid::refreshFrozenColumns()
{
    if (!model()) return;
    // While this runs, width changes made on the frozen header are ignored by
    // frozenSectionResized, so they do not come back to the grid.
    const QScopedValueRollback guard(m_syncing, true);
    const int columns = model()->columnCount(rootIndex());
    for (int column = 0; column < columns; ++column) {
        // For example, a count of 2 with 5 columns shows columns 0 and 1 at the grid's widths and
        // hides columns 2 to 4, and any column hidden in the grid.
        const bool hide = column >= m_frozenCount || isColumnHidden(column);
        m_frozen->setColumnHidden(column, hide);
        if (!hide) m_frozen->setColumnWidth(column, columnWidth(column));
    }
}

void SectionGrid::mainSectionResized(int logicalIndex, int, int newSize)
{
    // Only frozen columns are mirrored, and never while a sync is already running. The geometry is
    // updated after every change, since the overlay's width can change.
    if (logicalIndex < m_frozenCount && !m_syncing) {
        // Hiding a column sizes it to 0 before it counts as hidden.
        const QScopedValueRollback guard(m_syncing, true);
        const bool hidden = newSize == 0 || isColumnHidden(logicalIndex);
        m_frozen->setColumnHidden(logicalIndex, hidden);
        if (!hidden) m_frozen->setColumnWidth(logicalIndex, newSize);
    }
    updateFrozenGeometry();
}

void SectionGrid::frozenSectionResized(int logicalIndex, int, int newSize)
{
    // A frozen column resized by the user on the frozen part's titles.
    if (m_syncing || logicalIndex >= m_frozenCount || newSize <= 0) return;
    const QScopedValueRollback guard(m_syncing, true);
    setColumnWidth(logicalIndex, newSize);
    updateFrozenGeometry();
}

void SectionGrid::updateFrozenGeometry()
{
    if (!m_frozen) return;
    int width = 0;
    if (model()) {
        // For example, two frozen columns of 80 and 120 px give an overlay 200 px wide. The width
        // is capped at the viewport, and hidden columns add nothing.
        const int columns = std::min(m_frozenCount, model()->columnCount(rootIndex()));
        for (int column = 0; column < columns; ++column)
            if (!isColumnHidden(column)) width += columnWidth(column);
    }
    width = std::min(width, viewport()->width());
    if (width <= 0) {
        m_frozen->hide();
        return;
    }
    const QRect vp = viewport()->geometry();
    // The overlay starts at the header's top, so its own header covers the titles of the frozen
    // columns.
    const int top = horizontalHeader()->isHidden() ? vp.top() : horizontalHeader()->geometry().top();
    // Spans down to the viewport's last pixel row; the grid's scroll bars stay uncovered.
    m_frozen->setGeometry(vp.left(), top, width, vp.bottom() - top + 1);
    m_frozen->horizontalHeader()->setHidden(horizontalHeader()->isHidden());
    m_frozen->show();
}

void SectionGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    updateFrozenGeometry();
}

void SectionGrid::updateGeometries()
{
    QTableView::updateGeometries();
    updateFrozenGeometry();
}

void SectionGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || m_frozen->isHidden()) return QTableView::scrollTo(index, hint);
    // The horizontal offset is kept in case the target is a frozen cell.
    const int offset = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    if (index.column() < m_frozenCount) {
        // Frozen cells are always in sight: only scroll up or down.
        horizontalScrollBar()->setValue(offset);
        return;
    }
    // A cell scrolled to the left edge would lie under the frozen part.
    const int left = visualRect(index).left();
    const int frozenWidth = m_frozen->width();
    // For example, with a 200 px overlay and the cell's left edge at 150, the scroll value drops
    // by 50 so the cell starts right at the overlay's edge.
    if (left < frozenWidth) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (frozenWidth - left));
}

// The base class would jump to a row matching typed text; here that does nothing.
void SectionGrid::keyboardSearch(const QString &)
{
    // Typing on a cell that cannot be edited does nothing.
}

QModelIndex SectionGrid::nextCell(const QModelIndex &from, bool forward) const
{
    const QModelIndex next = adjacentCell(from, forward);
    // Without a valid start in this model, the plain neighbouring cell is returned.
    if (!from.isValid() || from.model() != model()) return next;
    // Past the last editable cell of its row: on to the first editable cell of the next row
    // that has one.
    for (QModelIndex i = next; i.isValid() && i.row() == from.row(); i = adjacentCell(i, forward))
        if (i.flags() & Qt::ItemIsEditable) return next;
    for (QModelIndex i = next; i.isValid(); i = adjacentCell(i, forward))
        if (i.row() != from.row() && (i.flags() & Qt::ItemIsEditable)) return i;
    // When no editable cell follows at all, the neighbouring enabled cell is returned, or an
    // invalid index at the end.
    return next;
}

// Scans the row in on-screen column order and skips hidden columns. It returns the first editable
// cell, or else the first enabled one, or an invalid index if the row is out of range or has
// neither.
QModelIndex SectionGrid::firstEditableCell(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount(rootIndex())) return {};
    QModelIndex first;
    for (int visual = 0; visual < model()->columnCount(rootIndex()); ++visual) {
        const int column = horizontalHeader()->logicalIndex(visual);
        if (column < 0 || isColumnHidden(column)) continue;
        const QModelIndex index = model()->index(row, column, rootIndex());
        if (index.flags() & Qt::ItemIsEditable) return index;
        if (!first.isValid() && (index.flags() & Qt::ItemIsEnabled)) first = index;
    }
    return first;
}

void SectionGrid::focusRow(int row)
{
    const QModelIndex cell = firstEditableCell(row);
    // A row with no enabled cell leaves the current cell and focus unchanged.
    if (!cell.isValid()) return;
    setCurrentIndex(cell);
    scrollTo(cell);
    setFocus(Qt::OtherFocusReason);
}

// Steps one enabled cell in on-screen order, wrapping at the row's end. An invalid start means
// forward begins before row 0's first cell and backward after the last row's last cell.
QModelIndex SectionGrid::adjacentCell(const QModelIndex &from, bool forward) const
{
    const QAbstractItemModel *m = model();
    if (!m) return {};
    const QModelIndex root = rootIndex();
    const int rows = m->rowCount(root);
    const int columns = m->columnCount(root);
    if (rows == 0 || columns == 0) return {};
    int row = forward ? 0 : rows - 1;
    int visual = forward ? -1 : columns;
    if (from.isValid() && from.model() == m) {
        row = from.row();
        visual = horizontalHeader()->visualIndex(from.column());
    }
    for (;;) {
        visual += forward ? 1 : -1;
        if (visual >= columns) {
            visual = 0;
            ++row;
        } else if (visual < 0) {
            visual = columns - 1;
            --row;
        }
        // Stepping past the first or last row ends the walk with an invalid index.
        if (row < 0 || row >= rows) return {};
        if (isRowHidden(row)) {
            // The whole row is skipped.
            visual = forward ? columns - 1 : 0;
            continue;
        }
        const int column = horizontalHeader()->logicalIndex(visual);
        // logicalIndex gives -1 for an unused position.
        if (column < 0 || isColumnHidden(column)) continue;
        const QModelIndex index = m->index(row, column, root);
        // Disabled cells are passed over; only enabled ones stop the walk.
        if (index.flags() & Qt::ItemIsEnabled) return index;
    }
}

QModelIndex SectionGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Tab-key moves use nextCell; arrows, Home and the like keep Qt's behaviour.
    if (cursorAction == MoveNext || cursorAction == MovePrevious) return nextCell(currentIndex(), cursorAction == MoveNext);
    return QTableView::moveCursor(cursorAction, modifiers);
}

bool SectionGrid::advance(bool forward)
{
    // The open editor is committed first, so its value is saved before the current cell moves.
    commitEditor();
    const QModelIndex next = nextCell(currentIndex(), forward);
    // At the grid's end it returns false and the current cell stays.
    if (!next.isValid()) return false;
    setCurrentIndex(next);
    return true;
}

void SectionGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // One move can emit both signals: columnLeft for a change of column, then rowLeft for a change
    // of row or for losing the current cell.
    if (previous.isValid() && current.isValid() && current.column() != previous.column()) emit columnLeft(previous.column());
    if (previous.isValid() && (!current.isValid() || current.row() != previous.row())) emit rowLeft(previous.row());
}

QWidget *SectionGrid::cellEditor() const
{
    // The main delegate is asked first, then the frozen one; the result is null when neither has
    // an editor open.
    if (QWidget *editor = m_delegate->openEditor()) return editor;
    return m_frozenDelegate->openEditor();
}

bool SectionGrid::isEditorChanged() const { return m_delegate->isEditorChanged() || m_frozenDelegate->isEditorChanged(); }

// The || stops at the first delegate that had an editor open, so only that one is committed.
bool SectionGrid::commitEditor() { return m_delegate->commitAndClose() || m_frozenDelegate->commitAndClose(); }

bool SectionGrid::discardEditor() { return m_delegate->discardAndClose() || m_frozenDelegate->discardAndClose(); }

bool SectionGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Cells of frozen columns are edited where they are seen.
    if (index.isValid() && index.column() < m_frozenCount && !m_frozen->isHidden())
        return m_frozen->startEdit(index, trigger, event);
    return QTableView::edit(index, trigger, event);
}

// Precondition: m_keyFilter is set, which every caller checks. Each character is passed to the
// filter; a null or unprintable answer drops it. For example, with "ab", where the filter turns a
// into A and refuses b, the result is "A", a beep sounds and true is returned.
bool SectionGrid::filterText(const QModelIndex &index, const QString &text, QString *result)
{
    QString out;
    bool refused = false;
    for (const QChar c : text) {
        const QChar kept = m_keyFilter(index, c);
        if (!kept.isNull() && kept.isPrint())
            out += kept;
        else
            refused = true;
    }
    *result = out;
    if (refused) {
        // A key that types nothing is not swallowed in silence.
        QApplication::beep();
        emit keyRefused();
    }
    // True whenever the result differs from the input, whether by dropped or by replaced
    // characters.
    return out != text;
}

void SectionGrid::keyPressEvent(QKeyEvent *event)
{
    const bool plain = !(event->modifiers() & CommandModifiers);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter with any modifiers commits and moves, and is always accepted.
        advance(true);
        event->accept();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!plain) break;
        // Left unaccepted at the grid's end, so the event can go on to the parent widget.
        event->setAccepted(advance(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier)));
        return;
    case Qt::Key_Escape:
        // Escape outside a cell editor takes back the pending changes of the row.
        if (!plain || cellEditor()) break;
        // With a model of another type, Escape is still accepted and does nothing.
        if (auto *m = qobject_cast<SectionModel *>(model())) m->cancelPendingRow();
        event->accept();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (!plain) break;
        // Clearing a cell opens its editor empty; the model's value changes on commit.
        if (!cellEditor()) {
            const QModelIndex index = currentIndex();
            // AllEditTriggers opens the editor whatever the grid's triggers are. The clear comes
            // after setEditorData has filled the line.
            if (index.isValid() && (index.flags() & Qt::ItemIsEditable) && edit(index, AllEditTriggers, nullptr))
                if (auto *line = qobject_cast<QLineEdit *>(cellEditor())) line->clear();
        }
        // Accepted even on a read-only cell, so the base class does not act on it.
        event->accept();
        return;
    default:
        break;
    }

    // The key that opens the editor passes the filter here; the editor lets it through.
    if (m_keyFilter && event != m_filtered && isTypedText(event, false) && !cellEditor()
        && (editTriggers() & AnyKeyPressed)) {
        const QModelIndex index = currentIndex();
        if (index.isValid() && (index.flags() & Qt::ItemIsEditable)) {
            QString text;
            const bool changed = filterText(index, event->text(), &text);
            // When every character is refused, the key is eaten and no editor opens.
            if (text.isEmpty()) {
                event->accept();
                return;
            }
            // m_filtered gets its previous value back on every return below.
            const QScopedValueRollback guard(m_filtered);
            if (!changed) {
                // Marking the original event lets it pass filterEditorEvent when the base class
                // opens the editor and forwards the key to it.
                m_filtered = event;
                QTableView::keyPressEvent(event);
                return;
            }
            // The base class opens the editor with the filtered text, and its accept state is
            // copied back to the original event.
            QKeyEvent replaced(QEvent::KeyPress, keyFor(text), event->modifiers(), text, event->isAutoRepeat(),
                               quint16(event->count()));
            m_filtered = &replaced;
            QTableView::keyPressEvent(&replaced);
            event->setAccepted(replaced.isAccepted());
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void SectionGrid::inputMethodEvent(QInputMethodEvent *event)
{
    // Same filtering for committed input-method text; preedit text passes unchanged.
    if (m_keyFilter && event != m_filtered && !event->commitString().isEmpty() && !cellEditor()) {
        const QModelIndex index = currentIndex();
        if (index.isValid() && (index.flags() & Qt::ItemIsEditable)) {
            QString text;
            const QScopedValueRollback guard(m_filtered);
            if (!filterText(index, event->commitString(), &text)) {
                m_filtered = event;
                QTableView::inputMethodEvent(event);
                return;
            }
            QInputMethodEvent replaced(event->preeditString(), event->attributes());
            replaced.setCommitString(text, event->replacementStart(), event->replacementLength());
            m_filtered = &replaced;
            QTableView::inputMethodEvent(&replaced);
            event->setAccepted(replaced.isAccepted());
            return;
        }
    }
    QTableView::inputMethodEvent(event);
}

bool SectionGrid::filterEditorEvent(QWidget *editor, QEvent *event, const QModelIndex &index)
{
    // The m_filtered check lets through events the grid has already filtered, including the
    // replacement sent below.
    if (!m_keyFilter || event == m_filtered || !index.isValid()) return false;
    const QScopedValueRollback guard(m_filtered);
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys that type nothing, such as arrows or Ctrl+C, reach the editor untouched.
        if (!isTypedText(key, true)) return false;
        QString text;
        if (!filterText(index, key->text(), &text)) return false;
        // When every character is refused, nothing is sent, but the key is still swallowed.
        if (!text.isEmpty()) {
            QKeyEvent replaced(QEvent::KeyPress, keyFor(text), key->modifiers(), text, key->isAutoRepeat(), quint16(key->count()));
            m_filtered = &replaced;
            // sendEvent delivers at once, so the replacement on the stack outlives its use.
            QCoreApplication::sendEvent(editor, &replaced);
        }
        return true;
    }
    if (event->type() == QEvent::InputMethod) {
        auto *input = static_cast<QInputMethodEvent *>(event);
        if (input->commitString().isEmpty()) return false;
        QString text;
        if (!filterText(index, input->commitString(), &text)) return false;
        // Unlike keys, the replacement is sent even with empty commit text, so the preedit update
        // still reaches the editor.
        QInputMethodEvent replaced(input->preeditString(), input->attributes());
        replaced.setCommitString(text, input->replacementStart(), input->replacementLength());
        m_filtered = &replaced;
        QCoreApplication::sendEvent(editor, &replaced);
        return true;
    }
    return false;
}

bool SectionGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && showCellHint(this, static_cast<QHelpEvent *>(event))) return true;
    return QTableView::viewportEvent(event);
}

QString SectionGrid::cellHint(const QModelIndex &index) const
{
    if (!index.isValid() || !m_hintColumns.contains(index.column())) return QString();
    // Frozen cells are measured in the overlay, where they are drawn, and with that view's
    // delegate.
    const bool frozen = index.column() < m_frozenCount && !m_frozen->isHidden();
    const QAbstractItemView *view = frozen ? static_cast<const QAbstractItemView *>(m_frozen) : this;
    const SectionGridDelegate *delegate = frozen ? m_frozenDelegate : m_delegate;
    QString text;
    // Empty when the text fits or the column shows no hints.
    return delegate->isTextCut(view, index, &text) ? text : QString();
}

bool SectionGrid::showCellHint(QAbstractItemView *view, QHelpEvent *event)
{
    const QModelIndex index = view->indexAt(event->pos());
    // Cells outside hint columns return false, so the base view shows the model's own tooltip.
    if (!index.isValid() || !m_hintColumns.contains(index.column())) return false;
    const QString text = cellHint(index);
    // A hint column whose text fits hides any tooltip rather than showing the model's.
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), plainHint(text), view->viewport(), view->visualRect(index));
    return true;
}

// True for the grid and any widget inside it, such as the overlay and the cell editors.
bool SectionGrid::ownsWidget(const QWidget *widget) const { return widget && (widget == this || isAncestorOf(widget)); }

void SectionGrid::focusChanged(QWidget *old, QWidget *now)
{
    // Only a move to another widget of the grid's own window counts: a dialog opened over
    // it, or switching to another program, leaves the grid's focus where it is.
    if (!now || !ownsWidget(old) || ownsWidget(now) || now->window() != window()) return;
    emit leftGrid();
}

}  // namespace kv
