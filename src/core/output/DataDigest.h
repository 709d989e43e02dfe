#pragma once
// The data digest of an organisation's report: the MD5, as 32 upper-case hexadecimal digits,
// of the concatenated texts of the form of study, the section and the values GR3 to GR30 of
// every row that holds data (its value columns add up to more than 0).

#include "checks/Snapshot.h"
#include "platform/Db.h"

#include <QString>

#include <map>
#include <tuple>
#include <vector>

namespace kv::output {

enum class DigestScope {
    Organisation,  // the organisation's own rows, in key order
    HeadWithBranches,  // the rows of every organisation whose PARENT_ID is the given one, summed
                       // per form of study, section, row and reference-book entry, ordered by
                       // section, row, reference-book entry and form of study
};

// The text that is digested (ASCII only; empty when no row holds data).
QString digestText(db::Connection &conn, long long institutionId, int formId, DigestScope scope);

// The MD5 of the text's bytes (one per character), upper-case hexadecimal.
QString md5Hex(const QString &text);

// The same text of rows already read (in any order): the rows that hold data, in the order
// of the scope.
QString digestText(const std::vector<checks::DataRow> &rows, DigestScope scope);
// Its MD5, as md5Hex(digestText(rows, scope)) gives.
QString digestOf(const std::vector<checks::DataRow> &rows, DigestScope scope);

// True when the row's value columns add up to more than 0 (none of them empty).
bool holdsData(const checks::DataRow &row);

// The rows of a head organisation and its branches summed per form of study, section, row
// and reference-book entry, gathered organisation by organisation.
class SummedRows {
public:
    void add(const std::vector<checks::DataRow> &rows);  // only the rows that hold data count
    QString digestText() const;
    QString digest() const;  // md5Hex(digestText())

private:
    std::vector<checks::DataRow> rows() const;
    std::map<std::tuple<int, int, int, long long>, checks::DataRow> m_sums;
};

inline QString dataDigest(db::Connection &conn, long long institutionId, int formId, DigestScope scope)
{
    return md5Hex(digestText(conn, institutionId, formId, scope));
}

}  // namespace kv::output
