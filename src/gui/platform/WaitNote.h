#pragma once
// What the user sees while a command waits on a server or a file: a busy cursor at once and,
// when the wait lasts more than a moment, a small window over the waiting one that says what
// is awaited. The waiting window stays drawn. What the user types or clicks meanwhile, and a
// request to close the waiting window, are dropped: the command goes on as if nothing came.

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QProgressDialog;
class QWidget;

namespace kv {

namespace db {
class Connection;
}

// While a statement of the connection on the window thread waits for a database that another
// program holds locked, the windows show the wait cursor until the program takes events again.
void showDatabaseWaits(db::Connection &conn);
// The same as a connection's busy-wait notifier (db::Connection::setBusyWaitNotifier).
std::function<void()> databaseWaitNotifier();

class WaitNote {
public:
    // The note appears after this many milliseconds of waiting.
    static constexpr int Delay = 300;

    WaitNote(QWidget *window, const QString &text);
    ~WaitNote();
    WaitNote(const WaitNote &) = delete;
    WaitNote &operator=(const WaitNote &) = delete;

    // A waiting callback (true at the start of a wait, false at its end) that shows a note
    // with the text over the window while it waits.
    static std::function<void(bool)> callback(QWidget *window, const QString &text);

private:
    std::unique_ptr<QObject> m_inputDrop;
    std::unique_ptr<QProgressDialog> m_note;
};

}  // namespace kv
