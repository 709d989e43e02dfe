#pragma once
// The program's version, fixed by the build (the project's version in CMakeLists.txt).

#include <QString>

namespace kv {

// Four decimal numbers joined by "." ("9.4.18.0").
QString programVersion();

}  // namespace kv
