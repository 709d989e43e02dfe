#pragma once
// What the windows use of the world around them: the dialogs, the desktop shell, the printers,
// the update check and the control rules. The program's start makes them once and hands them to
// its first window, which hands them on to the windows it opens; a test hands its own the same
// way.

#include "gui/platform/Dialogs.h"
#include "gui/platform/Printer.h"
#include "gui/platform/Shell.h"
#include "platform/Notice.h"

#include <functional>

namespace kv {

namespace checks {
class RuleBook;
}
namespace exchange {
enum class UpdateMode;
struct UpdateContext;
struct UpdateResult;
}

struct WindowServices {
    Dialogs &dialogs;
    Shell &shell;
    Printer &printer;
    // Asks the collecting server whether a newer program version exists, as
    // exchange::checkUpdate does.
    std::function<exchange::UpdateResult(exchange::UpdateMode, const exchange::UpdateContext &, const Confirm &)> checkUpdate;
    // The control rules: of the control run and of the checks before output.
    std::function<const checks::RuleBook &()> controlRules;
};

}  // namespace kv
