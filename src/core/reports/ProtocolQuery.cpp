#include "reports/ProtocolQuery.h"

namespace kv::reports {

namespace {

// Every join is an outer join, so that no finding can drop out of the protocol while it
// still blocks the output: a section without a T_SECTION_ERR row is named "Раздел <n>",
// an unknown form of study and an unknown book code give an empty name, an unknown
// organisation an empty name and no PARENT_ID.
//
// The code-to-name union of the reference books: the code 0 with the empty text and the
// codes of the six books. A code can stand in two books (31 and 51 are both an enlarged
// group of T_DIC_UGS and a foreign state of T_DIC_REPUBLIC); such a code takes the text of
// the first book in the union's order (`book`), so a finding is never listed twice. The
// text column of the aggregate row comes from the row of MIN(book) (SQLite's rule for a
// bare column beside a single min()).
const QString Select = QStringLiteral(
    "SELECT T_INSTITUTION.PARENT_ID, T_ERROR.ID, T_ERROR.Form_ID, COALESCE(T_INSTITUTION.NAME, '') AS INSTITUTION, "
    "T_ERROR.Section_ID AS Section, "
    "CASE WHEN T_SECTION_ERR.ID_SECTION IS NULL THEN 'Раздел ' || T_ERROR.Section_ID "
    "ELSE COALESCE(T_SECTION_ERR.NAME, '') || '  ' || COALESCE(T_SECTION_ERR.CAPTION, '') END AS Section_name, "
    "T_ERROR.VO_ID AS VO, COALESCE(T_VO.NAME, '') AS VO_NAME, T_ERROR.STRK AS strk, "
    "COALESCE(T_DIC_SPEC.KOD_NAME1, '') AS KOD_NAME1, T_ERROR.Name AS err_name, T_ERROR.ERR AS err_value\n"
    "FROM T_ERROR\n"
    "LEFT JOIN T_INSTITUTION ON T_ERROR.ID = T_INSTITUTION.ID\n"
    "LEFT JOIN T_VO ON T_VO.VO = T_ERROR.VO_ID\n"
    "LEFT JOIN T_SECTION_ERR ON T_SECTION_ERR.ID_SECTION = T_ERROR.Section_ID\n"
    "LEFT JOIN (SELECT id_dic, KOD_NAME1, MIN(book) AS book FROM (\n"
    "select 0 AS id_dic, '' AS KOD_NAME1, 0 AS book\n"
    "union all\n"
    "select ID_DIC, KOD_NAME, 1 from T_DIC_SPEC where ID_DIC<>0\n"
    "union all\n"
    "select ID_DIC, KOD_NAME, 2 from T_DIC_UGS where ID_DIC<>0\n"
    "union all\n"
    "select ID_DIC, KOD_NAME, 3 from T_DIC_REPUBLIC where ID_DIC<>0\n"
    "union all\n"
    "select ID_DIC, NAME, 4 from T_DIC_KONKURS where ID_DIC<>0\n"
    "union all\n"
    "select ID_DIC, KOD_NAME, 5 from T_DIC_prof where ID_DIC<>0\n"
    "union all\n"
    "select TER, NAME, 6 from T_DIC_REGION where TER<>0\n"
    ") GROUP BY id_dic) AS T_DIC_SPEC ON T_ERROR.DIC_VAL = T_DIC_SPEC.id_dic\n");

const QString Order = QStringLiteral(
    "ORDER BY T_INSTITUTION.PARENT_ID, T_ERROR.ID, T_ERROR.Form_ID, T_ERROR.Section_ID, T_ERROR.VO_ID, T_ERROR.STRK, "
    "KOD_NAME1, T_ERROR.Name;");

}  // namespace

const QString T_ERR_REPORT_SQL = Select + QStringLiteral("WHERE T_ERROR.ID = :P_ID AND T_ERROR.Form_ID = :FORM_ID\n") + Order;

const QString T_Err_Rep_All_OU_SQL = Select + QStringLiteral("WHERE T_ERROR.Form_ID = :FORM_ID\n") + Order;

std::vector<db::Row> findingsOfInstitution(db::Connection &conn, long long P_ID, int FORM_ID)
{
    return conn.select(T_ERR_REPORT_SQL, {{QStringLiteral(":P_ID"), P_ID}, {QStringLiteral(":FORM_ID"), FORM_ID}});
}

std::vector<db::Row> findingsOfAllInstitutions(db::Connection &conn, int FORM_ID)
{
    return conn.select(T_Err_Rep_All_OU_SQL, {{QStringLiteral(":FORM_ID"), FORM_ID}});
}

ReportData protocolData(const std::vector<db::Row> &rows)
{
    return ReportData::fromRows(ProtocolDataset, rows, ProtocolColumns, {{QStringLiteral("KOD_NAME1"), QStringLiteral("KOD_NAME")}});
}

}  // namespace kv::reports
