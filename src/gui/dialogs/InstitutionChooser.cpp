/*
 * Shows a combo box whose drop-down is a tree in a popup frame, replacing the usual list.
 * setInstitutions fills two things: the combo's flat items, each holding a dotted path and an id,
 * and a QStandardItemModel tree whose items hold their list index under ListIndexRole. showPopup
 * sizes and places the frame. A click or Return in the tree maps the item back to a combo row
 * through accept, and hiding the frame emits closedUp. Event filters on the frame and the tree
 * handle keys and presses on the closed box, and m_filling keeps a refill from being reported as a
 * choice.
 */
#include "gui/dialogs/InstitutionChooser.h"

#include <QFocusEvent>
#include <QFrame>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace kv {

// The drop-down tree; it draws its own dotted lines and buttons, and only when told to.
class ChooserTree : public QTreeView {
public:
    using QTreeView::QTreeView;
    // Root decoration follows the flag, so the tree leaves room for the drawn connectors only when
    // lines are drawn. The viewport is repainted at once because drawBranches reads m_lines.
    void setLines(bool on)
    {
        m_lines = on;
        setRootIsDecorated(on);
        viewport()->update();
    }
    bool lines() const { return m_lines; }
    // The widest row of column 0, including indentation and icon. showPopup adds the frame to it,
    // and also the scroll bar width when the list scrolls.
    int contentWidth() const { return sizeHintForColumn(0); }

protected:
    // Paints dotted connectors in the branch area left of each row, using one indentation-wide
    // column per depth level. With lines off nothing is drawn, expand buttons included.
    void drawBranches(QPainter *p, const QRect &rect, const QModelIndex &index) const override
    {
        if (!m_lines) return;
        const int indent = indentation();
        int level = 0;
        // The depth is the number of ancestors: a root is level 0, and its connector sits in the
        // first column.
        for (QModelIndex a = index.parent(); a.isValid(); a = a.parent()) ++level;
        const auto column = [&](int l) { return QRect(rect.left() + l * indent, rect.top(), indent, rect.height()); };

        p->save();
        QPen pen(QColor(128, 128, 128));
        pen.setStyle(Qt::DotLine);
        p->setPen(pen);
        // The item's own connector.
        const QRect own = column(level);
        const int mx = own.center().x(), my = own.center().y();
        // The vertical stroke starts at the row's top only when something above connects to it (an
        // earlier sibling or a parent). It reaches the bottom only when a later sibling follows.
        // For example, the last child of a head draws from the top to the middle, forming an L,
        // and a lone root gets just the horizontal stub.
        const bool hasNext = index.sibling(index.row() + 1, 0).isValid();
        const bool hasAbove = index.row() > 0 || index.parent().isValid();
        p->drawLine(mx, hasAbove ? own.top() : my, mx, hasNext ? own.bottom() : my);
        p->drawLine(mx, my, own.right(), my);
        // The lines of the ancestors that have siblings further down.
        int l = level - 1;
        // Each ancestor that has a later sibling carries its vertical line through this row, in
        // the ancestor's own column, counted down from level - 1.
        for (QModelIndex a = index.parent(); a.isValid(); a = a.parent(), --l)
            if (a.sibling(a.row() + 1, 0).isValid()) {
                const int x = column(l).center().x();
                p->drawLine(x, rect.top(), x, rect.bottom());
            }
        // The button of a node with children.
        if (model()->hasChildren(index)) {
            // An 8-pixel box centred on the connector, with a minus sign. The plus sign's vertical
            // stroke is added only for a collapsed node, and expandAll keeps every node open.
            const QRect box(mx - 4, my - 4, 8, 8);
            p->setPen(QColor(128, 128, 128));
            p->setBrush(Qt::white);
            p->drawRect(box);
            p->setPen(Qt::black);
            p->drawLine(mx - 2, my, mx + 2, my);
            if (!isExpanded(index)) p->drawLine(mx, my - 2, mx, my + 2);
        }
        p->restore();
    }

private:
    bool m_lines = false;
};

namespace {

// The popup's height in rows. Longer lists scroll, and the popup is widened by a scroll bar.
constexpr int kVisibleRows = 10;

// Draws the 16x16 image of a head organisation (head true) or of a branch on a transparent
// background. image caches the two results.
QPixmap drawImage(bool head)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor roof = head ? QColor(0x1F, 0x4E, 0x9C) : QColor(0x2E, 0x8B, 0x57);
    const QColor wall = head ? QColor(0xDC, 0xE6, 0xF5) : QColor(0xE3, 0xF2, 0xE8);
    if (head) {
        // A building with a pediment and columns.
        p.setPen(Qt::NoPen);
        p.setBrush(roof);
        p.drawPolygon(QPolygonF({QPointF(1, 6), QPointF(8, 1), QPointF(15, 6)}));
        p.setBrush(wall);
        p.setPen(QPen(roof, 1));
        p.drawRect(QRectF(2.5, 6.5, 11, 7));
        for (double x : {4.5, 7.5, 10.5}) p.drawLine(QPointF(x, 7.5), QPointF(x, 12.5));
        p.drawLine(QPointF(1, 14.5), QPointF(15, 14.5));
    } else {
        // A smaller house.
        p.setPen(Qt::NoPen);
        p.setBrush(roof);
        p.drawPolygon(QPolygonF({QPointF(3, 8), QPointF(8, 4), QPointF(13, 8)}));
        p.setBrush(wall);
        p.setPen(QPen(roof, 1));
        p.drawRect(QRectF(4.5, 8.5, 7, 6));
        p.setBrush(roof);
        p.drawRect(QRectF(7, 11, 2, 3.5));
    }
    return pm;
}

}  // namespace

// The combo keeps its own flat item list for the closed box and for keyboard choices, while the
// tree in a Qt::Popup frame takes the place of the standard drop-down. Both event filters are
// needed: the frame's Hide event and the tree's keys drive closing and accepting.
InstitutionChooser::InstitutionChooser(QWidget *parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("List_Inst"));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_treeModel = new QStandardItemModel(this);
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("List_InstPopup"));
    m_popup->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    m_tree = new ChooserTree(m_popup);
    m_tree->setObjectName(QStringLiteral("List_InstTree"));
    m_tree->setModel(m_treeModel);
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The user can neither expand nor collapse items; selectCurrentInTree expands them all.
    m_tree->setItemsExpandable(false);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setMouseTracking(true);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(m_tree);
    m_popup->installEventFilter(this);
    m_tree->installEventFilter(this);
    connect(m_tree, &QTreeView::clicked, this, [this](const QModelIndex &i) { accept(i); });
    // A choice in the closed box (arrow keys) also counts as a choice made.
    connect(this, &QComboBox::activated, this, [this](int index) {
        // Ignored during a refill and while the tree is open, because the popup's Hide event
        // already emits closedUp for choices made there.
        if (!m_filling && !isTreeShown()) emit closedUp(index);
    });
}

InstitutionChooser::~InstitutionChooser()
{
    // Nothing is reported while the chooser goes away with its window.
    blockSignals(true);
    // The filters are removed so that the popup and the tree, which are children and are destroyed
    // later, no longer route events to this object.
    m_popup->removeEventFilter(this);
    m_tree->removeEventFilter(this);
}

QIcon InstitutionChooser::image(int imageIndex)
{
    // Both icons are built once, on first use. Any index other than 1 yields the head image.
    static const QIcon head(drawImage(true));
    static const QIcon branch(drawImage(false));
    return imageIndex == 1 ? branch : head;
}

// Builds the tree in three passes. First one item is made per row. Then each non-head row is
// appended under the item of its parent id. Finally every item still without a parent becomes a
// root, in list order. A head, a row whose parentId names no listed id, and a row naming itself
// all stay at the top level. With duplicate ids, QHash::insert keeps the last row as the parent.
void InstitutionChooser::setInstitutions(const std::vector<Institution> &list, int currentIndex)
{
    m_filling = true;
    const QSignalBlocker block(this);
    m_list = list;
    clear();
    m_treeModel->clear();

    QHash<long long, int> byId;
    for (size_t i = 0; i < m_list.size(); ++i) byId.insert(m_list[i].id, int(i));
    std::vector<QStandardItem *> items;
    for (size_t i = 0; i < m_list.size(); ++i) {
        const Institution &inst = m_list[i];
        // The combo item shows the dotted path and carries the id. The tree item shows only the
        // name and carries the list index, which is how a tree choice maps back to a combo row.
        addItem(image(inst.imageIndex), pathText(int(i)), QVariant::fromValue(inst.id));
        auto *item = new QStandardItem(image(inst.imageIndex), inst.name);
        item->setData(int(i), ListIndexRole);
        items.push_back(item);
    }
    for (size_t i = 0; i < m_list.size(); ++i) {
        const Institution &inst = m_list[i];
        const auto parent = byId.constFind(inst.parentId);
        if (!inst.isHead() && parent != byId.constEnd() && *parent != int(i))
            items[size_t(*parent)]->appendRow(items[i]);
    }
    for (size_t i = 0; i < m_list.size(); ++i)
        if (!items[i]->parent()) m_treeModel->appendRow(items[i]);

    // Out-of-range indexes are clamped: with 5 rows, 7 selects row 4 and -3 selects row 0. An
    // empty list leaves nothing chosen.
    QComboBox::setCurrentIndex(m_list.empty() ? -1 : std::clamp(currentIndex, 0, int(m_list.size()) - 1));
    selectCurrentInTree();
    m_filling = false;
}

const Institution *InstitutionChooser::currentInstitution() const
{
    const int i = currentIndex();
    return i >= 0 && i < int(m_list.size()) ? &m_list[size_t(i)] : nullptr;
}

QString InstitutionChooser::pathText(int index) const
{
    if (index < 0 || index >= int(m_list.size())) return {};
    QStringList names;
    std::vector<bool> seen(m_list.size(), false);
    // Walks up through the parent ids, prepending each name, until it reaches a head or finds no
    // parent. seen stops a cycle of parent ids. For example, branch B under head H gives "H.B".
    // Each lookup takes the last row with a matching id.
    for (int i = index; i >= 0 && !seen[size_t(i)];) {
        seen[size_t(i)] = true;
        const Institution &inst = m_list[size_t(i)];
        names.prepend(inst.name);
        if (inst.isHead()) break;
        i = -1;
        for (size_t k = 0; k < m_list.size(); ++k)
            if (m_list[k].id == inst.parentId) i = int(k);
    }
    return names.join(QLatin1Char('.'));
}

QTreeView *InstitutionChooser::tree() const { return m_tree; }

bool InstitutionChooser::treeLinesShown() const { return m_tree->lines(); }

bool InstitutionChooser::isTreeShown() const { return m_popup->isVisible(); }

QModelIndex InstitutionChooser::treeIndex(int listIndex) const
{
    // Searches the whole tree recursively, from the first root, for the item whose ListIndexRole
    // equals listIndex. With no match, such as for -1, the result is an invalid index.
    const QModelIndexList hits = m_treeModel->match(m_treeModel->index(0, 0), ListIndexRole, listIndex, 1,
                                                    Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

// Only sets the line mode and expands the tree; showPopup sets the current item.
void InstitutionChooser::selectCurrentInTree()
{
    // Lines only when there is more than one organisation; every node expanded.
    m_tree->setLines(m_list.size() > 1);
    m_tree->expandAll();
}

void InstitutionChooser::showPopup()
{
    // Does nothing for an empty list or when the tree is already open.
    if (m_list.empty() || isTreeShown()) return;
    selectCurrentInTree();
    const QModelIndex current = treeIndex(currentIndex());
    m_tree->setCurrentIndex(current);

    // Takes the larger of the tree's row hint and the font height plus 2.
    const int rowHeight = std::max(m_tree->sizeHintForRow(0), fontMetrics().height() + 2);
    const int rows = std::min(int(m_list.size()), kVisibleRows);
    const int frame = 2 * (m_popup->frameWidth() + 1);
    const int wanted = m_tree->contentWidth() + frame +
                       (int(m_list.size()) > kVisibleRows ? m_tree->verticalScrollBar()->sizeHint().width() : 0);
    // The popup is never narrower than the box and shows at most kVisibleRows rows. For example,
    // 25 rows of 20 pixels give 10 × 20 = 200 pixels plus the frame and 2.
    QSize size(std::max(width(), wanted), rows * rowHeight + frame + 2);
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        size.setWidth(std::min(size.width(), avail.width()));
        // The popup opens above the box only when it would run past the screen's bottom and there
        // is room above.
        if (at.y() + size.height() > avail.bottom() && mapToGlobal(QPoint(0, 0)).y() - size.height() >= avail.top())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        // Keeps the popup on the screen horizontally. std::max keeps the clamp bounds in order
        // when the popup is as wide as the available area.
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - size.width())));
    }
    m_popup->setGeometry(QRect(at, size));
    m_popup->show();
    m_tree->setFocus(Qt::PopupFocusReason);
    if (current.isValid()) m_tree->scrollTo(current);
}

void InstitutionChooser::hidePopup()
{
    if (m_popup->isVisible()) m_popup->hide();
}

void InstitutionChooser::accept(const QModelIndex &treeItem)
{
    if (treeItem.isValid()) {
        const int i = treeItem.data(ListIndexRole).toInt();
        // Sets the combo row only when it differs, so no change is reported for the same row. The
        // popup hides either way, and its Hide event emits closedUp.
        if (i != currentIndex()) QComboBox::setCurrentIndex(i);
    }
    hidePopup();
}

void InstitutionChooser::popupHidden() { emit closedUp(currentIndex()); }

void InstitutionChooser::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    // Focus that comes back from the popup or from window activation is not a new entry, so only
    // other focus reasons emit entered.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) emit entered();
}

void InstitutionChooser::wheelEvent(QWheelEvent *event)
{
    // The wheel does not change the organisation; it goes on to the window.
    event->ignore();
}

bool InstitutionChooser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_popup) {
        if (event->type() == QEvent::Hide) {
            popupHidden();
        } else if (event->type() == QEvent::MouseButtonPress) {
            // A press on the closed box closes the tree without opening it again.
            const auto *me = static_cast<QMouseEvent *>(event);
            // WA_NoMouseReplay stops Qt from passing the closing press on to the box, which would
            // reopen the tree at once.
            if (rect().contains(mapFromGlobal(me->globalPosition().toPoint())))
                m_popup->setAttribute(Qt::WA_NoMouseReplay);
        }
    } else if (watched == m_tree && event->type() == QEvent::KeyPress) {
        // Return and Enter choose the tree's current item, while Escape and F4 close without a
        // choice. Both are consumed so the tree does not handle them as well.
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            accept(m_tree->currentIndex());
            return true;
        case Qt::Key_Escape:
        case Qt::Key_F4:
            hidePopup();
            return true;
        default:
            break;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

}  // namespace kv
