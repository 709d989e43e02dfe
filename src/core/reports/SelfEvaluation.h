#pragma once
// The self-evaluation indicators of an organisation: one SQL query over its report data, its
// details, its branches and its region (one row per form identifier of the organisation and,
// for a head organisation, per branch and the branch's form identifier), and the region's
// amount "ZP_REGION". The query's base sums, its columns and the regions' amounts are data:
// the rule files of selfevaluation/ (format in selfevaluation/README.md).

#include "platform/Db.h"
#include "reports/ReportTemplate.h"

#include <QString>

#include <map>
#include <vector>

namespace kv::reports {

// One entry of the indicators' files: a base sum, a column of the query or a region.
struct SelfEvaluationEntry {
    QString name;     // the sum's or the column's name, the region's code
    QString sql;      // the sum's or the column's SQL; empty for a region
    double amount = 0;  // the region's amount
    QString file;     // where it stands, for messages: "selfevaluation/sums.rules"
    int line = 0;
};

struct SelfEvaluationIndicators {
    std::vector<SelfEvaluationEntry> sums;     // in the order of their first rows
    std::vector<SelfEvaluationEntry> columns;  // in the query's order
    std::vector<SelfEvaluationEntry> regions;
    QString sql;  // the query; its one parameter is :p_id (the organisation)
};

// Reads every "*.rules" file under dir/selfevaluation, in name order, and builds the query,
// prepared against the program's database schema. A malformed file raises RuleError
// naming the file and the line.
SelfEvaluationIndicators loadSelfEvaluation(const QString &dir);
// The indicators built into the program, read and checked at the first call.
const SelfEvaluationIndicators &selfEvaluationIndicators();

// The query of the built-in indicators.
const QString &selfEvaluationSql();

std::vector<db::Row> selfEvaluationRows(db::Connection &conn, long long institutionId);

// The region's amount by the organisation's region code; 0 for a code outside the table and
// for a code that is not a number.
double regionAmount(const QString &ter);

// The report dataset "frDS_Self": the query's columns and ZP_REGION.
inline const QString SelfEvaluationDataset = QStringLiteral("frDS_Self");
ReportData selfEvaluationData(db::Connection &conn, long long institutionId);

}  // namespace kv::reports
