#include "gui/platform/Dialogs.h"

#include "platform/Errors.h"

namespace kv {

namespace {

class SilentDialogs final : public Dialogs {
public:
    int message(const QString &, const QString &, MsgIcon, int buttons) override
    {
        for (int b : {Ok, Yes, No, Cancel})
            if (buttons & b) return b;
        return Ok;
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
};

SilentDialogs g_silent;
Dialogs *g_dialogs = &g_silent;

}  // namespace

Dialogs &dialogs() { return *g_dialogs; }

void setDialogs(Dialogs *d) { g_dialogs = d ? d : &g_silent; }

bool alreadyShown(const std::exception_ptr &e) { return e && e == dialogs().lastShown(); }

void showException(const std::exception_ptr &e)
{
    dialogs().setLastShown(e);
    message(QStringLiteral("Ошибка"), errorMessage(e), MsgIcon::Error);
}

bool guarded(const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (...) {
        showException(std::current_exception());
        return false;
    }
}

}  // namespace kv
