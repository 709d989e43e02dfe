/*
 * Assembles the program's window services: the given dialogs, shell and printer, an update check
 * forwarding to exchange::checkUpdate, and the built-in control rules.
 */
#include "gui/platform/WindowServices.h"

#include "checks/RuleBook.h"

namespace kv {

WindowServices programServices(Dialogs &dialogs, Shell &shell, Printer &printer)
{
    return {dialogs, shell, printer,
            [](exchange::UpdateMode mode, const exchange::UpdateContext &context, const Confirm &confirm) {
                return exchange::checkUpdate(mode, context, confirm);
            },
            &checks::RuleBook::builtIn};
}

}  // namespace kv
