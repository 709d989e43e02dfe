#pragma once
// The process-wide decimal separator of every number written into or read from a text.

#include <QChar>

namespace kv::decimal {

void setSeparator(QChar c);
QChar separator();

}  // namespace kv::decimal
