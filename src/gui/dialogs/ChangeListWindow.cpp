/*
 * Shows a fixed list of corrections in a resizable dialog with a read-only text area above a close
 * button. changesText() joins the list's lines into one text. The constructor puts that text into
 * the text area, over a panel holding the button. showEvent centres the window on its owner before
 * it appears, and the window deletes itself when closed.
 */
#include "gui/dialogs/ChangeListWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

namespace kv {


QString ChangeListWindow::changesText()
{
    // The empty entries become blank lines between the blocks of each version.
    const QStringList lines = {
        QStringLiteral("Список исправлений в программе \"Кварнет (за 2021/22 уч.г.)\""),
        QString(),
        QStringLiteral("версия 8.7.4.0:"),
        QStringLiteral("  - исправлен контроль раздела 2.1 для организаций без очно-заочной формы обучения;"),
        QStringLiteral("  - итоговые строки раздела 3.1.1 пересчитываются после удаления строки справочника;"),
        QStringLiteral("  - в окне \"Реквизиты\" дата составления документа может быть пустой."),
        QString(),
        QStringLiteral("версия 8.6.29.0:"),
        QStringLiteral("  - при формировании выходного файла проверяются данные всех филиалов;"),
        QStringLiteral("  - исправлено сообщение о пустом наименовании образовательной организации."),
        QString(),
        QStringLiteral("версия 8.6.28.0:"),
        QStringLiteral("  - в протоколе контроля строки упорядочены по разделам;"),
        QStringLiteral("  - исправлена печать контрольного листа при большом числе ошибок;"),
        QStringLiteral("  - ускорено переключение между разделами."),
        QString(),
        QStringLiteral("версия 8.6.27.0:"),
        QStringLiteral("  - добавлена загрузка данных филиала в базу головной организации;"),
        QStringLiteral("  - в справочник специальностей добавлены новые коды."),
        QString(),
        QStringLiteral("версия 8.6.23.0:"),
        QStringLiteral("  - добавлено создание и восстановление резервной копии БД;"),
        QStringLiteral("  - исправлен ввод дробных значений в разделе 5.1."),
    };
    // The lines are joined with '\n' only, so the text has no newline after its last line.
    return lines.join(QLatin1Char('\n'));
}

ChangeListWindow::ChangeListWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmListChange"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The title bar stays empty.
    setWindowTitle(QString());
    resize(430, 392);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("Memo1"));
    m_text->setReadOnly(true);
    // The scroll bar stays even when the text fits, so the text's width does not change with the
    // window's height.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setPlainText(changesText());
    layout->addWidget(m_text, 1);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    // The button panel keeps 54 pixels, and the text area takes the rest of the height.
    panel->setFixedHeight(54);
    auto *buttons = new QHBoxLayout(panel);
    buttons->addStretch(1);
    m_closeButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Закрыть"), panel);
    m_closeButton->setObjectName(QStringLiteral("btnClose"));
    m_closeButton->setMinimumSize(105, 32);
    buttons->addWidget(m_closeButton);
    layout->addWidget(panel);
    connect(m_closeButton, &QPushButton::clicked, this, [this] { onCloseClicked(); });
}

ChangeListWindow::~ChangeListWindow() = default;

void ChangeListWindow::showEvent(QShowEvent *event)
{
    // Centred on the main window (the active window when the command ran).
    QWidget *owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    // The owner is the parent's top-level window, or the active window when there is no parent.
    // The window is not moved when there is neither, or when the owner is the window itself. The
    // move happens before the base showEvent.
    if (owner && owner != this) move(owner->geometry().center() - rect().center());
    QDialog::showEvent(event);
}

void ChangeListWindow::onCloseClicked() { close(); }

}  // namespace kv
