#include "gui/platform/WaitNote.h"

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>

namespace kv {

WaitNote::WaitNote(QWidget *window, const QString &text)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_note = std::make_unique<QProgressDialog>(text, QString(), 0, 0, window,
                                               Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_note->setObjectName(QStringLiteral("WaitNote"));
    m_note->setWindowTitle(QStringLiteral("Подождите"));
    m_note->setWindowModality(Qt::WindowModal);
    m_note->setCancelButton(nullptr);
    m_note->setAutoClose(false);
    m_note->setAutoReset(false);
    m_note->setMinimumDuration(Delay);
    // A busy bar without a figure: how long the wait lasts is not known.
    if (auto *bar = m_note->findChild<QProgressBar *>()) bar->setTextVisible(false);
    m_note->setValue(0);
}

WaitNote::~WaitNote()
{
    m_note.reset();
    QApplication::restoreOverrideCursor();
}

std::function<void(bool)> WaitNote::callback(QWidget *window, const QString &text)
{
    auto note = std::make_shared<std::unique_ptr<WaitNote>>();
    return [window, text, note](bool waiting) {
        if (waiting)
            *note = std::make_unique<WaitNote>(window, text);
        else
            note->reset();
    };
}

}  // namespace kv
