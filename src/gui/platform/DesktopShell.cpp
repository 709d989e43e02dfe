// The desktop's shell through Qt's desktop services.

#include "platform/Shell.h"

#include <QDesktopServices>

namespace kv {

namespace {

class DesktopShell final : public Shell {
public:
    bool open(const QUrl &target) override { return QDesktopServices::openUrl(target); }
};

}  // namespace

Shell &shell()
{
    static DesktopShell desktop;
    Shell *s = installedShell();
    return s ? *s : desktop;
}

}  // namespace kv
