#pragma once

#include <QStyledItemDelegate>

namespace kv {

// The name column of a free-row grid: the entry's name with an ellipsis button always shown.
class NameButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static QRect buttonRect(const QRect &cell);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index) override;

signals:
    void buttonClicked(const QModelIndex &index, const QPoint &globalPos);
};

}  // namespace kv
