/*
 * Keeps one process-wide Shell pointer: setShell replaces it and installedShell returns it, null
 * until set.
 */
#include "platform/Shell.h"

namespace kv {

namespace {
Shell *g_shell = nullptr;
}

void setShell(Shell *s) { g_shell = s; }

Shell *installedShell() { return g_shell; }

}  // namespace kv
