#pragma once
// Registration of the one organisation of a branch installation.

#include "platform/Db.h"

#include <QString>

namespace kv {

inline constexpr long long RegisteredBranchId = 77770000;

// True when the name is blank (only blanks and control characters).
bool isBlankBranchName(const QString &name);

// Stores the branch with the name as typed. Raises on a database error.
void registerBranch(db::Connection &conn, const QString &name);

}  // namespace kv
