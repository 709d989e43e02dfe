#pragma once
// The tests of an organisation's details ("Реквизиты") before an output file is written: the
// person responsible for the form, the head of the organisation, the e-mail address and, for
// the ministry file, the registration codes. Each failed test is a finding in T_ERROR
// (section 0, form of study 0), so it blocks the output like a failed control rule.

#include "checks/CheckSets.h"
#include "model/Workspace.h"
#include "platform/Db.h"

#include <QString>

#include <map>
#include <vector>

namespace kv::output {

// The organisation that the OGRN tests leave out.
inline constexpr long long ExemptOgrnInstitutionId = 100614;

// Code checks; true when the text is a valid code.
bool checkINN(const QString &text);   // taxpayer number of a legal entity (10 digits)
bool checkKPP(const QString &text);   // tax registration reason code (any 9 characters)
bool checkOKPO(const QString &text);  // OKPO code of a legal entity (8 digits)
bool checkOGRN(const QString &text);  // primary state registration number (13 digits)

// The text without the leading and trailing characters up to U+0020 (blanks and control
// characters).
QString trimDetails(const QString &text);

// The findings of one organisation's details, in test order: 12 tests for the branch file,
// 25 for the ministry file (kind MinistryFile or MinistryFileAndUpload). An organisation without a
// details row (its TER in no T_REGION row, no T_DATA row at all, or, for the ministry file,
// a region with SortingAZ of 100 or more or no positive sum over all its rows) gets none.
std::vector<checks::Finding> detailsFindings(db::Connection &conn, long long institutionId, int formId, OutputKind kind);

// The same findings of every organisation of the database, read in one pass over the data: for
// each organisation that gets any, its findings in test order.
std::map<long long, std::vector<checks::Finding>> detailsFindingsOfAll(db::Connection &conn, int formId, OutputKind kind);

}  // namespace kv::output
