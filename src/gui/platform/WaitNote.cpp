#include "gui/platform/WaitNote.h"

#include "platform/Db.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

namespace kv {

namespace {

// Drops the user's input to every window and a request to close the waiting one. A wait that
// runs its own event loop without the user's input keeps that input for later: it is dropped
// too, when the wait ends.
class InputDrop final : public QObject {
public:
    explicit InputDrop(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return watched->isWidgetType() || watched->isWindowType();
        case QEvent::Close:
            if (watched == m_window.data()) {
                event->ignore();
                return true;
            }
            return false;
        default: return false;
        }
    }

private:
    QPointer<QWidget> m_window;
};

}  // namespace

WaitNote::WaitNote(QWidget *window, const QString &text) : m_inputDrop(std::make_unique<InputDrop>(window))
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
    m_note->setFixedSize(m_note->sizeHint());
    m_note->setValue(0);
}

WaitNote::~WaitNote()
{
    m_note.reset();
    // The input the wait kept back arrives now, and goes.
    QCoreApplication::processEvents();
    m_inputDrop.reset();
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

std::function<void()> databaseWaitNotifier()
{
    return [] {
        // Only a wait of the window thread is shown: the cursor belongs to it, and a reader on
        // another thread shows its own wait.
        if (!qApp || QThread::currentThread() != qApp->thread()) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QTimer::singleShot(0, [] { QApplication::restoreOverrideCursor(); });
    };
}

void showDatabaseWaits(db::Connection &conn)
{
    conn.setBusyWaitNotifier(databaseWaitNotifier());
}

}  // namespace kv
