#pragma once
// Total rows of the dictionary sections: fixed rows whose values are the sums of free rows.

#include "platform/Db.h"

#include <vector>

namespace kv {

// Recomputes, for one organisation, form and form of study, the total rows of every
// dictionary section whose totals the program computes (form of study 0: sections 26, 27,
// 28 and 54; any other: 8, 11, 6, 7, 9, 10, 12 to 16, 22, 23 and 19). All of it is one
// transaction: a failure leaves the earlier totals in place.
void recomputeTotalRows(db::Connection &conn, long long org, int formId, int studyForm);

// True for the dictionary sections whose total rows recomputeTotalRows writes.
bool hasComputedTotals(int section);

// The fixed rows whose free rows recomputeTotalRows sums into column GR<column> of total row
// `row` of a section in a form of study; empty when it does not compute that cell.
std::vector<int> totalRowSources(int section, int studyForm, int row, int column);

}  // namespace kv
