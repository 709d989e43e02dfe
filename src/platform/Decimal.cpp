/*
 * Keeps the process-wide decimal separator, a point until setSeparator changes it.
 */
#include "platform/Decimal.h"

namespace kv::decimal {

namespace {
QChar g_separator = QLatin1Char('.');
}

void setSeparator(QChar c) { g_separator = c; }

QChar separator() { return g_separator; }

}  // namespace kv::decimal
