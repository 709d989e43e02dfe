// Tells a start-up benchmark that a process's first window is on the screen: writes "shown" to
// standard output at the first exposure of a window, then calls what it was given, once.

#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace kv::bench {

class ShownReporter final : public QObject {
public:
    explicit ShownReporter(std::function<void()> then, QObject *parent) : QObject(parent), m_then(std::move(then)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Expose) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed()) {
                m_done = true;
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, m_then);
            }
        }
        return false;
    }

private:
    std::function<void()> m_then;
    bool m_done = false;
};

}  // namespace kv::bench
