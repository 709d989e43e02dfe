#pragma once
// The data digest of an organisation's report: the MD5, as 32 upper-case hexadecimal digits,
// of the concatenated texts of the form of study, the section and the values GR3 to GR30 of
// every row that holds data (report::holdsData).

#include "model/ReportRows.h"

#include <QString>

#include <tuple>
#include <unordered_map>
#include <vector>

namespace kv::output {

// The order in which the rows are digested.
enum class DigestScope {
    Organisation,      // one organisation's rows, in key order
    HeadWithBranches,  // the rows of a head organisation and its branches summed per key (SummedRows),
                       // ordered by section, row, reference-book entry and form of study
};

// The text that is digested (ASCII only; empty when no row holds data): the rows that hold
// data, given in any order, in the order of the scope.
QString digestText(const std::vector<report::DataRow> &rows, DigestScope scope);
// Its MD5.
QString digestOf(const std::vector<report::DataRow> &rows, DigestScope scope);
// The MD5 of one organisation's rows of a form (digestOf its readDataRows, DigestScope::
// Organisation), the rows read one after another and not kept.
QString organisationDigest(db::Connection &conn, long long id, int form);

// The rows of a head organisation and its branches summed per form of study, section, row
// and reference-book entry, gathered organisation by organisation.
class SummedRows {
public:
    void add(const std::vector<report::DataRow> &rows);  // only the rows that hold data count
    QString digestText() const;
    QString digest() const;  // the MD5 of digestText()

private:
    using Key = std::tuple<int, int, int, long long>;  // form of study, section, row, reference-book entry
    struct KeyHash {
        size_t operator()(const Key &k) const;
    };

    std::vector<report::DataRow> rows() const;  // in no particular order: the digest orders them
    std::unordered_map<Key, report::DataRow, KeyHash> m_sums;
};

}  // namespace kv::output
