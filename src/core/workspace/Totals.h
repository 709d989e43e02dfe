#pragma once
// Total rows of the dictionary sections: fixed rows whose values are the sums of free rows.

#include "model/Form.h"
#include "platform/Db.h"

#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace kv {

// Recomputes, for one organisation, form and form of study, the total rows of every
// dictionary section whose totals the form's description computes (its kinds of total rows,
// for form of study 0 and for the others); with `onlySection`, those of that section alone.
// All of it is one transaction: a failure leaves the earlier totals in place. Total rows that
// already hold their sums are not written again.
void recomputeTotalRows(db::Connection &conn, const form::Form &form, long long org, int formId, int studyForm, int onlySection = 0);

// The total rows owed after an edit of free rows was saved: a recomputation that fails (a full
// disk, a lock) leaves its organisation and form of study owed, and every later one tries the
// owed ones again until they succeed, so the totals never stay behind their free rows.
class OwedTotals {
public:
    // Owes the total rows of org/studyForm and settles everything owed.
    void recompute(db::Connection &conn, const form::Form &form, long long org, int formId, int studyForm);
    // Owes the total rows of org/studyForm without recomputing them now.
    void owe(long long org, int formId, int studyForm) { m_owed.emplace(org, formId, studyForm); }
    // Recomputes what is owed; the first failure is thrown in the user's words, with what
    // is left still owed.
    void settle(db::Connection &conn, const form::Form &form);
    bool empty() const { return m_owed.empty(); }

    // The database as it is now when the total rows of org/studyForm were last found right here
    // and no row has been written since (a recomputation now would write nothing); none else.
    std::optional<db::Connection::RowsMark> foundRight(db::Connection &conn, long long org, int formId, int studyForm);
    // After rows were written since `before` (what foundRight gave): free rows of one section
    // of org/studyForm and that section's total rows recomputed. The other sections' total
    // rows are as they were, so all of them are still right, unless another connection wrote
    // meanwhile.
    void stillRight(db::Connection &conn, long long org, int formId, int studyForm, const db::Connection::RowsMark &before);

private:
    using Key = std::tuple<long long, int, int>;  // organisation, form, form of study
    // The total rows of `key` were found right with the database as `now` finds it.
    bool isRight(const Key &key, const std::optional<db::Connection::RowsMark> &now) const;
    std::set<Key> m_owed;
    // The total rows last found right, and the database then.
    std::optional<std::pair<Key, db::Connection::RowsMark>> m_right;
};

// The fixed rows whose free rows recomputeTotalRows sums into column GR<column> of total row
// `row` of a section in a form of study; empty when it does not compute that cell.
std::vector<int> totalRowSources(const form::Form &form, int section, int studyForm, int row, int column);

}  // namespace kv
