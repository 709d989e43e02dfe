#pragma once
// The findings queries of the control protocol: the findings of one organisation and form
// (findingsOfInstitution) and of every organisation in one form (findingsOfAllInstitutions), and the report
// dataset "T_Control" that the protocol template reads.

#include "model/Form.h"
#include "platform/Db.h"
#include "reports/ReportTemplate.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kv::reports {

// The columns of both queries, in this order.
inline const QStringList ProtocolColumns = {
    QStringLiteral("PARENT_ID"), QStringLiteral("ID"),      QStringLiteral("Form_ID"),   QStringLiteral("INSTITUTION"),
    QStringLiteral("Section"),   QStringLiteral("Section_name"), QStringLiteral("VO"),   QStringLiteral("VO_NAME"),
    QStringLiteral("strk"),      QStringLiteral("KOD_NAME1"), QStringLiteral("err_name"), QStringLiteral("err_value")};

// The SQL of the queries (parameters :P_ID and :FORM_ID, resp. :FORM_ID); the book that names
// a finding's free row is the one its section's sub-page picks from in the form's description.
QString institutionFindingsSql(const form::Form &form);
QString allInstitutionsFindingsSql(const form::Form &form);

// The findings of one organisation in one form, ordered by organisation, form, section,
// form of study, row, reference-book text and finding text. Every finding of T_ERROR is
// listed, also when its section, form of study, book entry or organisation is unknown
// (see the SQL for the texts then shown).
std::vector<db::Row> findingsOfInstitution(db::Connection &conn, const form::Form &form, long long institutionId, int formId);
// The same for every organisation.
std::vector<db::Row> findingsOfAllInstitutions(db::Connection &conn, const form::Form &form, int formId);

// The protocol's report dataset: "T_Control" with the query's columns, KOD_NAME1 seen as
// KOD_NAME.
inline const QString ProtocolDataset = QStringLiteral("T_Control");
ReportData protocolData(const std::vector<db::Row> &rows);

}  // namespace kv::reports
