#pragma once
// The self-evaluation indicators of an organisation: one SQL query over its report data, its
// details, its branches and its region (one row per form identifier of the organisation and,
// for a head organisation, per branch and the branch's form identifier), and the region's
// amount "ZP_REGION".

#include "platform/Db.h"
#include "reports/ReportTemplate.h"

#include <QString>

#include <vector>

namespace kv::reports {

// The query; its one parameter is :p_id (the organisation). Built on first use.
const QString &selfEvaluationSql();

std::vector<db::Row> selfEvaluationRows(db::Connection &conn, long long institutionId);

// The region's amount by the organisation's region code; 0 for a code outside the table and
// for a code that is not a number.
double regionAmount(const QString &ter);

// The report dataset "frDS_Self": the query's columns and ZP_REGION.
inline const QString SelfEvaluationDataset = QStringLiteral("frDS_Self");
ReportData selfEvaluationData(db::Connection &conn, long long institutionId);

}  // namespace kv::reports
