/*
 * Implements the dialog interface with a modal QMessageBox and Qt's file dialogs over the active
 * window; message maps the interface's button flags to Qt's standard buttons and the pressed one
 * back.
 */
#include "gui/platform/QtDialogs.h"

#include "platform/Convert.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace kv {

int QtDialogs::message(const QString &caption, const QString &text, MsgIcon icon, int buttons)
{
    // Parented to the active window so it stands over it; with no active window the box has no
    // parent.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    // Messages quote servers' answers and files' contents: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(shownText(text));
    switch (icon) {
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::None: break;
    }
    struct Map {
        int ours;
        QMessageBox::StandardButton qt;
    };
    // Each flag pairs with one Qt standard button; the same table serves the way in and the way
    // back.
    const Map map[] = {{Ok, QMessageBox::Ok}, {Cancel, QMessageBox::Cancel}, {Yes, QMessageBox::Yes}, {No, QMessageBox::No}};
    QMessageBox::StandardButtons qtButtons;
    for (const auto &m : map)
        if (buttons & m.ours) qtButtons |= m.qt;
    // When no known flag was given, the box offers Ok alone, so it always has a button.
    if (!qtButtons) qtButtons = QMessageBox::Ok;
    box.setStandardButtons(qtButtons);
    const int pressed = box.exec();
    for (const auto &m : map)
        if (pressed == m.qt) return m.ours;
    // A result that matches no table entry answers Cancel when Cancel was offered, and Ok
    // otherwise.
    return (buttons & Cancel) ? Cancel : Ok;
}

QString QtDialogs::shownText(const QString &text)
{
    QString shown = text;
    return shown.replace(convert::lineBreak(), QStringLiteral("\n"));
}

QString QtDialogs::openFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, dir, filter);
}

QString QtDialogs::saveFileName(const QString &caption, const QString &dir, const QString &filter,
                                QString *selectedFilter)
{
    // DontConfirmOverwrite keeps the interface's rule that an existing file is replaced without a
    // question.
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, dir, filter, selectedFilter,
                                        QFileDialog::DontConfirmOverwrite);
}

}  // namespace kv
