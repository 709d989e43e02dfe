/*
 * Checks whether a typed branch name is blank. It stores the branch as a top-level organisation,
 * with parent 0, under the fixed branch identifier.
 */
#include "workspace/BranchRegistration.h"

namespace kv {

bool isBlankBranchName(const QString &name)
{
    // Any character above the space code counts as text.
    for (QChar c : name)
        if (c > QChar(' ')) return false;
    return true;
}

void registerBranch(db::Connection &conn, const QString &name)
{
    conn.exec(QStringLiteral("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, 0, :NAME)"),
              {{QStringLiteral(":ID"), RegisteredBranchId}, {QStringLiteral(":NAME"), name}});
}

}  // namespace kv
