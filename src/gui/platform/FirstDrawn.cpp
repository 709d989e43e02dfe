#include "gui/platform/FirstDrawn.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace kv {

namespace {

// Watches the window's native window for its exposure; the window itself for a native window
// made anew. An exposure event may also come before the watch begins or never reach it (another
// filter takes it, the native window goes with its event): a look at the window every moment
// until it is exposed makes up for any of these.
class FirstDrawnWatch final : public QObject {
public:
    static constexpr int LookInterval = 100;  // milliseconds

    FirstDrawnWatch(QWidget *window, std::function<void()> drawn)
        : QObject(window), m_window(window), m_drawn(std::move(drawn))
    {
        window->installEventFilter(this);
        connect(&m_look, &QTimer::timeout, this, &FirstDrawnWatch::look);
        m_look.start(LookInterval);
        look();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
                QTimer::singleShot(0, this, &FirstDrawnWatch::look);
        } else if (watched == m_handle && event->type() == QEvent::Expose && m_handle->isExposed()) {
            // The exposure is handled (the window drawn) before the queued call comes.
            tell();
        }
        return false;
    }

private:
    // Follows the window's current native window and tells once it is exposed.
    void look()
    {
        QWindow *handle = m_window->windowHandle();
        if (handle != m_handle) {
            if (m_handle) m_handle->removeEventFilter(this);
            m_handle = handle;
            if (handle) handle->installEventFilter(this);
        }
        if (m_handle && m_handle->isExposed() && m_window->isVisible()) tell();
    }

    void tell()
    {
        if (!m_drawn) return;
        m_look.stop();
        QTimer::singleShot(0, m_window, std::exchange(m_drawn, nullptr));
        m_window->removeEventFilter(this);
        if (m_handle) m_handle->removeEventFilter(this);
        deleteLater();
    }

    QWidget *m_window;  // the parent
    QPointer<QWindow> m_handle;
    QTimer m_look;
    std::function<void()> m_drawn;
};

}  // namespace

void whenFirstDrawn(QWidget *window, std::function<void()> drawn) { new FirstDrawnWatch(window, std::move(drawn)); }

}  // namespace kv
