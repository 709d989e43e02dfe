/*
 * Decides before an output file is written whether it may be written. It refuses outright when the
 * organisation has no data, and for the ministry file also when a mandatory section of the head
 * organisation is empty. Otherwise it runs the details tests and the check sets on the
 * organisations, records findings in T_ERROR, and reports the Findings outcome when any finding of
 * the form remains. For the ministry file the result also tells whether the head organisation is
 * written without data of its own.
 */
#include "output/PreOutputChecks.h"

#include "checks/CheckSets.h"
#include "checks/ControlRun.h"
#include "output/DetailsChecks.h"
#include "model/ReportRows.h"

#include <QStringList>

#include <map>
#include <vector>

namespace kv::output {

namespace {

// Joins the parts of a message, with LF before CR.
const QString LfCr = QStringLiteral("\n\r");
const QString MinistryNotWritten = QStringLiteral("Данные для Минвелтор России не формируются.");
const QString BranchNotWritten = QStringLiteral("Данные для головной образовательной организации не формируются.");
const QString FindingsInProtocol = QStringLiteral("Наличие ошибок в протоколе контроля.");

// The short names of the head organisation's mandatory sections in which none of its rows has
// a positive sum, in section order.
QStringList emptyMandatorySections(db::Connection &conn, long long headId, int formId)
{
    QStringList names;
    // A section counts as filled when at least one of the head's T_DATA rows in it satisfies
    // report::RowHoldsDataSql. Only sections with non-zero InRep are listed, by ascending id.
    for (const db::Row &r : conn.select(QStringLiteral("SELECT T_SECTION.ID_SECTION, T_SECTION.NAME_SHORT FROM T_SECTION\n"
                                                       "WHERE T_SECTION.ID_FORM=:ID_FORM AND T_SECTION.InRep<>0 AND "
                                                       "T_SECTION.ID_SECTION NOT IN (SELECT T_DATA.ID_SECTION\n"
                                                       "FROM T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID\n"
                                                       "WHERE T_DATA.ID_FORM=:ID_FORM AND T_INSTITUTION.ID=:ID AND ") +
                                            report::RowHoldsDataSql + QStringLiteral(")\nORDER BY T_SECTION.ID_SECTION"),
                                        {{QStringLiteral(":ID_FORM"), formId}, {QStringLiteral(":ID"), headId}}))
        names << r[1].toString();
    return names;
}

// Empties T_ERROR and runs the details tests and the three check sets on each organisation.
// Returns the number of findings of the form. The findings written before an error stay.
int runChecks(db::Connection &conn, const std::vector<long long> &ids, int formId, OutputKind kind,
              std::optional<long long> currentParentId, QChar separator, const checks::RuleBook &rules,
              const form::Form &form, const CheckProgress &progress)
{
    checks::keepingFindings(conn, [&] {
        checks::clearFindings(conn);
        checks::CheckSets sets(conn, separator, rules, form);
        sets.setCurrentParentId(currentParentId);
        const int total = int(ids.size());
        // Several organisations' details are read in one pass over the data.
        std::map<long long, std::vector<checks::Finding>> details;
        // With several organisations, the details findings of all of them come from one pass. An
        // organisation absent from that map simply has none. A single organisation is tested
        // directly.
        if (total > 1) details = detailsFindingsOfAll(conn, formId, kind);
        for (int i = 0; i < total; ++i) {
            if (progress) progress(i, total);
            const long long id = ids[size_t(i)];
            std::vector<checks::Finding> found;
            if (total == 1)
                found = detailsFindings(conn, id, formId, kind);
            else if (const auto it = details.find(id); it != details.end())
                found = std::move(it->second);
            // Details findings are written before the check sets run on the same organisation.
            for (const checks::Finding &f : found) sets.writer().write(f);
            sets.checkOrganisation(id, formId);
        }
        if (progress) progress(total, total);
    });
    // T_ERROR was emptied at the start, so this counts only the findings of this run for the form.
    return conn.scalar(QStringLiteral("SELECT count(*) FROM T_ERROR WHERE Form_ID=:ID_FORM"), {{QStringLiteral(":ID_FORM"), formId}})
        .toInt();
}

// A refusal, with the third result field set to false.
PreOutputResult refused(const QString &message) { return {PreOutputResult::Outcome::Refused, message, false}; }

}  // namespace

PreOutputResult checkMinistryOutput(db::Connection &conn, long long headId, int formId, QChar separator,
                                    const checks::RuleBook &rules, const form::Form &form, const CheckProgress &progress)
{
    PreOutputResult result;
    // A head organisation without details and data is accepted only when its ORG_TYPE is exactly
    // "ВПО". It is then flagged headWithoutOwnData, and the checks still run on the other
    // organisations.
    if (!report::hasDetailsAndRowWithDataInForm(conn, headId, formId)) {
        const db::Value type =
            conn.scalar(QStringLiteral("SELECT ORG_TYPE FROM T_INSTITUTION WHERE ID=:ID"), {{QStringLiteral(":ID"), headId}});
        if (type.isNull() || type.toString() != QStringLiteral("ВПО"))
            return refused(QStringLiteral("Выходной файл для Минвелтор России не формируется.") + LfCr +
                           QStringLiteral("Отсутствуют данные по головной образовательной организации."));
        result.headWithoutOwnData = true;
    } else {
        // A head organisation with data is refused when any mandatory section is empty, and the
        // message lists those sections separated by commas.
        const QStringList empty = emptyMandatorySections(conn, headId, formId);
        if (!empty.isEmpty())
            return refused(MinistryNotWritten + LfCr +
                           QStringLiteral("Не заполнены следующие разделы по головной образовательной организации:") + LfCr +
                           empty.join(QStringLiteral(", ")));
    }
    const std::vector<long long> ids = report::organisationsWithDataInForm(conn, formId);
    // For the ministry file, headId serves as the current parent for the check sets.
    if (runChecks(conn, ids, formId, OutputKind::MinistryFile, headId, separator, rules, form, progress) > 0) {
        result.outcome = PreOutputResult::Outcome::Findings;
        result.message = MinistryNotWritten + LfCr + FindingsInProtocol;
    }
    return result;
}

PreOutputResult checkBranchOutput(db::Connection &conn, long long currentId, std::optional<long long> currentParentId, int formId,
                                  QChar separator, const checks::RuleBook &rules, const form::Form &form,
                                  const CheckProgress &progress)
{
    // The branch file is refused when the branch has no details or no row with data. Otherwise
    // only the branch itself is checked, with its own parent id.
    if (!report::hasDetailsAndRowWithDataInForm(conn, currentId, formId))
        return refused(BranchNotWritten + LfCr + QStringLiteral("Отсутствуют данные по филиалу."));
    PreOutputResult result;
    if (runChecks(conn, {currentId}, formId, OutputKind::BranchFile, currentParentId, separator, rules, form, progress) > 0) {
        result.outcome = PreOutputResult::Outcome::Findings;
        result.message = BranchNotWritten + LfCr + FindingsInProtocol;
    }
    return result;
}

}  // namespace kv::output
