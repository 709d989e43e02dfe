#include "output/PreOutputChecks.h"

#include "checks/CheckSets.h"
#include "checks/ControlRun.h"
#include "output/DetailsChecks.h"

#include <QStringList>

#include <map>
#include <vector>

namespace kv::output {

namespace {

const QString RowSum = QStringLiteral(
    "(T_DATA.GR3+T_DATA.GR4+T_DATA.GR5+T_DATA.GR6+T_DATA.GR7+T_DATA.GR8+T_DATA.GR9+T_DATA.GR10+T_DATA.GR11+T_DATA.GR12+"
    "T_DATA.GR13+T_DATA.GR14+T_DATA.GR15+T_DATA.GR16+T_DATA.GR17+T_DATA.GR18+T_DATA.GR19+T_DATA.GR20+T_DATA.GR21+T_DATA.GR22+"
    "T_DATA.GR23+T_DATA.GR24+T_DATA.GR25+T_DATA.GR26+T_DATA.GR27+T_DATA.GR28+T_DATA.GR29+T_DATA.GR30)>0");

const QString LfCr = QStringLiteral("\n\r");
const QString MinistryNotWritten = QStringLiteral("Данные для Минвелтор России не формируются.");
const QString BranchNotWritten = QStringLiteral("Данные для головной образовательной организации не формируются.");
const QString FindingsInProtocol = QStringLiteral("Наличие ошибок в протоколе контроля.");

// The short names of the head organisation's mandatory sections in which none of its rows has
// a positive sum, in section order.
QStringList emptyMandatorySections(db::Connection &conn, long long headId, int formId)
{
    QStringList names;
    for (const db::Row &r : conn.select(QStringLiteral("SELECT T_SECTION.ID_SECTION, T_SECTION.NAME_SHORT FROM T_SECTION\n"
                                                       "WHERE T_SECTION.ID_FORM=:ID_FORM AND T_SECTION.InRep<>0 AND "
                                                       "T_SECTION.ID_SECTION NOT IN (SELECT T_DATA.ID_SECTION\n"
                                                       "FROM T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID\n"
                                                       "WHERE T_DATA.ID_FORM=:ID_FORM AND T_INSTITUTION.ID=:ID AND ") +
                                            RowSum + QStringLiteral(")\nORDER BY T_SECTION.ID_SECTION"),
                                        {{QStringLiteral(":ID_FORM"), formId}, {QStringLiteral(":ID"), headId}}))
        names << r[1].toString();
    return names;
}

// Empties T_ERROR and runs the details tests and the three check sets on each organisation.
// Returns the number of findings of the form. The findings written before an error stay.
int runChecks(db::Connection &conn, const std::vector<long long> &ids, int formId, OutputKind kind,
              std::optional<long long> currentParentId, const checks::RuleBook &rules, const CheckProgress &progress)
{
    checks::keepingFindings(conn, [&] {
        checks::clearFindings(conn);
        checks::CheckSets sets(conn, rules);
        sets.setCurrentParentId(currentParentId);
        const int total = int(ids.size());
        // Several organisations' details are read in one pass over the data.
        std::map<long long, std::vector<checks::Finding>> details;
        if (total > 1) details = detailsFindingsOfAll(conn, formId, kind);
        for (int i = 0; i < total; ++i) {
            if (progress) progress(i, total);
            const long long id = ids[size_t(i)];
            std::vector<checks::Finding> found;
            if (total == 1)
                found = detailsFindings(conn, id, formId, kind);
            else if (const auto it = details.find(id); it != details.end())
                found = std::move(it->second);
            for (const checks::Finding &f : found) sets.writer().write(f);
            sets.checkOrganisation(id, formId);
        }
        if (progress) progress(total, total);
    });
    return conn.scalar(QStringLiteral("SELECT count(*) FROM T_ERROR WHERE Form_ID=:ID_FORM"), {{QStringLiteral(":ID_FORM"), formId}})
        .toInt();
}

PreOutputResult refused(const QString &message) { return {PreOutputResult::Outcome::Refused, message, false}; }

}  // namespace

bool hasDataInForm(db::Connection &conn, long long institutionId, int formId)
{
    return !conn.scalar(QStringLiteral("SELECT 1 FROM T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID\n"
                                       "WHERE T_INSTITUTION.ID=:ID AND T_DATA.ID_FORM=:ID_FORM AND ") +
                            RowSum + QStringLiteral("\nLIMIT 1"),
                        {{QStringLiteral(":ID"), institutionId}, {QStringLiteral(":ID_FORM"), formId}})
                .isNull();
}

std::vector<long long> organisationsWithData(db::Connection &conn, int formId)
{
    std::vector<long long> ids;
    // Each organisation's rows are looked up by the key and read only up to the first one with
    // data, rather than every row of the table.
    for (const db::Row &r : conn.select(QStringLiteral("SELECT T_INSTITUTION.ID FROM T_INSTITUTION\n"
                                                       "WHERE EXISTS (SELECT 1 FROM T_DATA WHERE T_DATA.ID = T_INSTITUTION.ID AND "
                                                       "T_DATA.ID_FORM=:ID_FORM AND ") +
                                            RowSum + QStringLiteral(")\nORDER BY T_INSTITUTION.ID"),
                                        {{QStringLiteral(":ID_FORM"), formId}}))
        ids.push_back(r[0].toInt64());
    return ids;
}

PreOutputResult checkMinistryOutput(db::Connection &conn, long long headId, int formId, const checks::RuleBook &rules,
                                    const CheckProgress &progress)
{
    PreOutputResult result;
    if (!hasDataInForm(conn, headId, formId)) {
        const db::Value type =
            conn.scalar(QStringLiteral("SELECT ORG_TYPE FROM T_INSTITUTION WHERE ID=:ID"), {{QStringLiteral(":ID"), headId}});
        if (type.isNull() || type.toString() != QStringLiteral("ВПО"))
            return refused(QStringLiteral("Выходной файл для Минвелтор России не формируется.") + LfCr +
                           QStringLiteral("Отсутствуют данные по головной образовательной организации."));
        result.headWithoutOwnData = true;
    } else {
        const QStringList empty = emptyMandatorySections(conn, headId, formId);
        if (!empty.isEmpty())
            return refused(MinistryNotWritten + LfCr +
                           QStringLiteral("Не заполнены следующие разделы по головной образовательной организации:") + LfCr +
                           empty.join(QStringLiteral(", ")));
    }
    const std::vector<long long> ids = organisationsWithData(conn, formId);
    if (runChecks(conn, ids, formId, OutputKind::MinistryFile, headId, rules, progress) > 0) {
        result.outcome = PreOutputResult::Outcome::Findings;
        result.message = MinistryNotWritten + LfCr + FindingsInProtocol;
    }
    return result;
}

PreOutputResult checkBranchOutput(db::Connection &conn, long long currentId, std::optional<long long> currentParentId, int formId,
                                  const checks::RuleBook &rules, const CheckProgress &progress)
{
    if (!hasDataInForm(conn, currentId, formId))
        return refused(BranchNotWritten + LfCr + QStringLiteral("Отсутствуют данные по филиалу."));
    PreOutputResult result;
    if (runChecks(conn, {currentId}, formId, OutputKind::BranchFile, currentParentId, rules, progress) > 0) {
        result.outcome = PreOutputResult::Outcome::Findings;
        result.message = BranchNotWritten + LfCr + FindingsInProtocol;
    }
    return result;
}

}  // namespace kv::output
