/*
 * Shows exceptions through the dialogs and remembers the object shown last, so alreadyShown can
 * recognise a repeat; guarded wraps a command in this handling.
 */
#include "gui/platform/Dialogs.h"

#include "platform/Errors.h"

namespace kv {

bool alreadyShown(const Dialogs &dialogs, const std::exception_ptr &e) { return e && e == dialogs.lastShown(); }

void showException(Dialogs &dialogs, const std::exception_ptr &e)
{
    dialogs.setLastShown(e);
    message(dialogs, QStringLiteral("Ошибка"), errorMessage(e), MsgIcon::Error);
}

bool guarded(Dialogs &dialogs, const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (...) {
        // Any exception type reaches the box, and the call then returns false.
        showException(dialogs, std::current_exception());
        return false;
    }
}

}  // namespace kv
