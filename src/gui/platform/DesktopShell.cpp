// The desktop's shell through Qt's desktop services.

#include "gui/platform/Shell.h"

#include <QDesktopServices>

namespace kv {

namespace {

class DesktopShell final : public Shell {
public:
    bool open(const QUrl &target) override { return QDesktopServices::openUrl(target); }
};

Shell *g_installed = nullptr;

}  // namespace

void setShell(Shell *s) { g_installed = s; }

Shell &shell()
{
    static DesktopShell desktop;
    return g_installed ? *g_installed : desktop;
}

}  // namespace kv
