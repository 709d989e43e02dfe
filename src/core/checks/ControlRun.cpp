#include "checks/ControlRun.h"

#include "checks/CheckSets.h"
#include "model/ReportRows.h"
#include "platform/FinishAlways.h"

namespace kv::checks {

void clearFindings(db::Connection &conn)
{
    if (!conn.scalar(QStringLiteral("SELECT 1 FROM T_ERROR LIMIT 1")).isNull()) conn.exec(QStringLiteral("DELETE FROM T_ERROR;"));
}

void keepingFindings(db::Connection &conn, const std::function<void()> &body)
{
    db::Transaction transaction(conn);
    finishAlways(body, [&] { transaction.commit(); });
}

ControlRunResult ControlRun(db::Connection &conn, long long institutionId, int formId, std::optional<long long> currentParentId,
                            QChar separator, const RuleBook &rules, const form::Form &form)
{
    ControlRunResult result = ControlRunResult::Checked;
    keepingFindings(conn, [&] {
        CheckSets sets(conn, separator, rules, form);
        sets.setCurrentParentId(currentParentId);
        // The findings take the place of those in T_ERROR; the rows that already hold them stay.
        // A run that finds nothing, has no data to check or stops on an error leaves only the
        // findings made before it stopped.
        FindingWriter &writer = sets.writer();
        writer.replaceFindings();
        finishAlways(
            [&] {
                if (!report::hasFixedRowWithDataInForm(conn, institutionId, formId)) {
                    result = ControlRunResult::NoData;
                    return;
                }
                sets.checkOrganisation(institutionId, formId);
            },
            [&] { writer.finishReplacing(); });
    });
    return result;
}

}  // namespace kv::checks
