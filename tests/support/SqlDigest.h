#pragma once
// The data digest worked out by the database, for tests to hold the program's digest against:
// the rows that hold data chosen, summed and ordered in SQL, their texts joined and hashed
// apart from the program's own code.

#include "output/DataDigest.h"
#include "platform/Db.h"

#include <QString>

namespace kv::test {

// The text that is digested: for DigestScope::Organisation the organisation's own rows in key
// order; for DigestScope::HeadWithBranches the rows of every organisation whose PARENT_ID names
// the existing organisation institutionId, summed per form of study, section, row and
// reference-book entry, ordered by section, row, reference-book entry and form of study.
QString sqlDigestText(db::Connection &conn, long long institutionId, int formId, output::DigestScope scope);

// The MD5 of the text's bytes (one per character), upper-case hexadecimal.
QString md5Hex(const QString &text);

inline QString sqlDigest(db::Connection &conn, long long institutionId, int formId, output::DigestScope scope)
{
    return md5Hex(sqlDigestText(conn, institutionId, formId, scope));
}

}  // namespace kv::test
