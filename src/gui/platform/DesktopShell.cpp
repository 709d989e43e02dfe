// The desktop's shell through Qt's desktop services.

#include "gui/platform/Shell.h"

#include <QDesktopServices>

namespace kv {

bool DesktopShell::open(const QUrl &target) { return QDesktopServices::openUrl(target); }

}  // namespace kv
