/*
 * Builds a titled box of radio buttons whose ids in the QButtonGroup are their item positions, so
 * the chosen index is the checked id; the first item starts chosen.
 */
#include "gui/mainwindow/RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace kv {

RadioGroup::RadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(title, parent), m_group(new QButtonGroup(this))
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        m_group->addButton(b, i);
        // Item i sits at row i / columns, column i % columns: five items in two columns put item 4
        // at row 2, column 0.
        layout->addWidget(b, i / columns, i % columns);
    }
    if (!items.isEmpty()) m_group->button(0)->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
}

int RadioGroup::itemIndex() const { return m_group->checkedId(); }

void RadioGroup::setItemIndex(int index)
{
    // An index with no button is ignored; setChecked does not raise idClicked, unlike click()
    // below.
    if (auto *b = m_group->button(index)) b->setChecked(true);
}

int RadioGroup::count() const { return int(m_group->buttons().size()); }

QStringList RadioGroup::items() const
{
    QStringList texts;
    for (int i = 0; i < count(); ++i) texts << m_group->button(i)->text();
    return texts;
}

void RadioGroup::click(int index)
{
    if (auto *b = m_group->button(index)) b->click();
}

}  // namespace kv
