#pragma once
// A titled group of radio buttons in columns, with the index of the chosen item.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

namespace kv {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent = nullptr);
    int itemIndex() const;
    void setItemIndex(int index);  // does not emit clicked
    int count() const;
    QStringList items() const;
    void click(int index);         // as the user's click

signals:
    void clicked(int index);

private:
    QButtonGroup *m_group;
};

}  // namespace kv
