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
                            QChar separator)
{
    return ControlRun(conn, institutionId, formId, currentParentId, separator, RuleBook::builtIn());
}

ControlRunResult ControlRun(db::Connection &conn, long long institutionId, int formId, std::optional<long long> currentParentId,
                            QChar separator, const RuleBook &rules)
{
    ControlRunResult result = ControlRunResult::Checked;
    keepingFindings(conn, [&] {
        bool hasData = false;
        try {
            hasData = report::hasFixedRowWithDataInForm(conn, institutionId, formId);
        } catch (...) {
            // A run that cannot tell has emptied T_ERROR all the same.
            clearFindings(conn);
            throw;
        }
        if (!hasData) {
            clearFindings(conn);
            result = ControlRunResult::NoData;
            return;
        }
        CheckSets sets(conn, separator, rules);
        sets.setCurrentParentId(currentParentId);
        // The findings take the place of those in T_ERROR; the rows that already hold them stay.
        FindingWriter &writer = sets.writer();
        writer.replaceFindings();
        // After an error too, the findings before it are kept and no row of the run before stays.
        finishAlways([&] { sets.checkOrganisation(institutionId, formId); }, [&] { writer.finishReplacing(); });
    });
    return result;
}

}  // namespace kv::checks
