/*
 * Paints an item cell with a narrow push button fixed at its right edge, and draws the item's own
 * content in the space left of it. A left-button release inside that button emits buttonClicked
 * with the index and the global cursor position. Any other event goes to the base delegate.
 */
#include "gui/refbooks/NameButtonDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleOptionButton>

#include <algorithm>

namespace kv {

QRect NameButtonDelegate::buttonRect(const QRect &cell)
{
    // The button is 18 px wide, or the whole cell if the cell is narrower. For a cell at x = 0
    // that is 100 wide, the button spans x 82 to 99.
    const int w = std::min(18, cell.width());
    return {cell.right() - w + 1, cell.top(), w, cell.height()};
}

void NameButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    const QRect button = buttonRect(option.rect);
    // The item is painted in a narrowed rectangle so its text never runs under the button.
    opt.rect.setRight(button.left() - 1);
    QStyledItemDelegate::paint(painter, opt, index);
    QStyleOptionButton b;
    b.rect = button;
    b.text = QStringLiteral("…");
    b.state = QStyle::State_Enabled | QStyle::State_Raised;
    const QWidget *w = option.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_PushButton, &b, painter, w);
}

bool NameButtonDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && buttonRect(option.rect).contains(me->position().toPoint())) {
            emit buttonClicked(index, me->globalPosition().toPoint());
            // Returning true marks the release as handled, so the base delegate's editor handling
            // is skipped for clicks on the button.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace kv
