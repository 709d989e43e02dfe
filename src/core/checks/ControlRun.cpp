#include "checks/ControlRun.h"

#include "checks/CheckSets.h"

namespace kv::checks {

void clearFindings(db::Connection &conn)
{
    if (!conn.scalar(QStringLiteral("SELECT 1 FROM T_ERROR LIMIT 1")).isNull()) conn.exec(QStringLiteral("DELETE FROM T_ERROR;"));
}

void keepingFindings(db::Connection &conn, const std::function<void()> &body)
{
    db::Transaction transaction(conn);
    try {
        body();
    } catch (...) {
        try {
            transaction.commit();
        } catch (...) {
        }
        throw;
    }
    transaction.commit();
}

bool hasData(db::Connection &conn, long long institutionId, int formId)
{
    const db::Value found = conn.scalar(
        QStringLiteral("SELECT 1 FROM T_DATA\n"
                       "WHERE ID=:ID AND ID_FORM=:ID_FORM AND DIC_VAL=0 AND\n"
                       "(GR3+GR4+GR5+GR6+GR7+GR8+GR9+GR10+GR11+GR12+GR13+GR14+GR15+GR16+GR17+GR18+GR19+GR20+GR21+GR22+"
                       "GR23+GR24+GR25+GR26+GR27+GR28+GR29+GR30)>0\n"
                       "LIMIT 1"),
        {{QStringLiteral(":ID"), institutionId}, {QStringLiteral(":ID_FORM"), formId}});
    return !found.isNull();
}

ControlRunResult ControlRun(db::Connection &conn, long long institutionId, int formId, std::optional<long long> currentParentId)
{
    return ControlRun(conn, institutionId, formId, currentParentId, RuleBook::builtIn());
}

ControlRunResult ControlRun(db::Connection &conn, long long institutionId, int formId, std::optional<long long> currentParentId,
                            const RuleBook &rules)
{
    ControlRunResult result = ControlRunResult::Checked;
    keepingFindings(conn, [&] {
        clearFindings(conn);
        if (!hasData(conn, institutionId, formId)) {
            result = ControlRunResult::NoData;
            return;
        }
        CheckSets sets(conn, rules);
        sets.setCurrentParentId(currentParentId);
        sets.checkOrganisation(institutionId, formId);
    });
    return result;
}

}  // namespace kv::checks
