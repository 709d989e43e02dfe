#include "reports/ProtocolQuery.h"

#include "refbooks/RefBooks.h"

namespace kv::reports {

namespace {

// The code-to-name union of the reference books: the code 0 with the empty text and the
// codes of the six books, each row with the number of its book in the union.
const QString Books = QStringLiteral(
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
    "select TER, NAME, 6 from T_DIC_REGION where TER<>0\n");

// The number of a book's table in the union.
int unionNumber(refbooks::Book book)
{
    switch (book) {
    case refbooks::Book::Specialties:
    case refbooks::Book::Professions: return 1;
    case refbooks::Book::EnlargedGroups: return 2;
    case refbooks::Book::ForeignStates: return 3;
    case refbooks::Book::Events: return 4;
    case refbooks::Book::WorkerProfessions: return 5;
    case refbooks::Book::Regions: return 6;
    case refbooks::Book::None: break;
    }
    return 0;
}

// The book of the finding's free row, chosen by its section (and, where the section's
// sub-pages take different books, its row): "CASE WHEN T_ERROR.Section_ID = 6 THEN 1 ... END".
QString bookOfTheFinding(const form::Form &form)
{
    QString cases;
    for (const form::Page &s : form.pages) {
        if (s.freeSubPageCount() == 0) continue;
        const std::vector<form::SubPage> freeSubPages(s.subPages.begin(), s.subPages.begin() + s.freeSubPageCount());
        const int first = unionNumber(freeSubPages.front().book);
        bool one = true;
        for (const refbooks::FreeSubPage &page : freeSubPages) one = one && unionNumber(page.book) == first;
        if (one) {
            cases += QStringLiteral(" WHEN T_ERROR.Section_ID = %1 THEN %2").arg(s.section).arg(first);
            continue;
        }
        for (const refbooks::FreeSubPage &page : freeSubPages)
            cases += QStringLiteral(" WHEN T_ERROR.Section_ID = %1 AND T_ERROR.STRK = %2 THEN %3").arg(s.section).arg(page.row).arg(unionNumber(page.book));
    }
    return QStringLiteral("CASE") + cases + QStringLiteral(" END");
}

// Every join is an outer join, so that no finding can drop out of the protocol while it
// still blocks the output: a section without a T_SECTION_ERR row is named "Раздел <n>",
// an unknown form of study and an unknown book code give an empty name, an unknown
// organisation an empty name and no PARENT_ID.
//
// A code can stand in two books (31 and 51 are both an enlarged group of T_DIC_UGS and a
// foreign state of T_DIC_REPUBLIC). The name comes from the book from which the finding's
// section picks its free rows (T_DIC_OWN: the foreign states in section 2.2.8, the enlarged
// groups in sections 4.1 and 7.2); failing that, from the first book in the union's order
// that has the code (T_DIC_SPEC: the text column of the aggregate row comes from the row of
// MIN(book), SQLite's rule for a bare column beside a single min()). Each join finds at most
// one row, so a finding is never listed twice.
// The books of the findings come from the form's description.
QString select(const form::Form &form)
{
    return QStringLiteral(
    "WITH T_DIC_ALL AS (\n") + Books + QStringLiteral(")\n"
    "SELECT T_INSTITUTION.PARENT_ID, T_ERROR.ID, T_ERROR.Form_ID, COALESCE(T_INSTITUTION.NAME, '') AS INSTITUTION, "
    "T_ERROR.Section_ID AS Section, "
    "CASE WHEN T_SECTION_ERR.ID_SECTION IS NULL THEN 'Раздел ' || T_ERROR.Section_ID "
    "ELSE COALESCE(T_SECTION_ERR.NAME, '') || '  ' || COALESCE(T_SECTION_ERR.CAPTION, '') END AS Section_name, "
    "T_ERROR.VO_ID AS VO, COALESCE(T_VO.NAME, '') AS VO_NAME, T_ERROR.STRK AS strk, "
    "COALESCE(T_DIC_OWN.KOD_NAME1, T_DIC_SPEC.KOD_NAME1, '') AS KOD_NAME1, T_ERROR.Name AS err_name, T_ERROR.ERR AS err_value\n"
    "FROM T_ERROR\n"
    "LEFT JOIN T_INSTITUTION ON T_ERROR.ID = T_INSTITUTION.ID\n"
    "LEFT JOIN T_VO ON T_VO.VO = T_ERROR.VO_ID\n"
    "LEFT JOIN T_SECTION_ERR ON T_SECTION_ERR.ID_SECTION = T_ERROR.Section_ID\n"
    "LEFT JOIN T_DIC_ALL AS T_DIC_OWN ON T_DIC_OWN.id_dic = T_ERROR.DIC_VAL AND T_DIC_OWN.book = ") + bookOfTheFinding(form) + QStringLiteral("\n"
    "LEFT JOIN (SELECT id_dic, KOD_NAME1, MIN(book) AS book FROM T_DIC_ALL GROUP BY id_dic) AS T_DIC_SPEC ON T_ERROR.DIC_VAL = T_DIC_SPEC.id_dic\n");
}

const QString Order = QStringLiteral(
    "ORDER BY T_INSTITUTION.PARENT_ID, T_ERROR.ID, T_ERROR.Form_ID, T_ERROR.Section_ID, T_ERROR.VO_ID, T_ERROR.STRK, "
    "KOD_NAME1, T_ERROR.Name;");

}  // namespace

QString institutionFindingsSql(const form::Form &form)
{
    return select(form) + QStringLiteral("WHERE T_ERROR.ID = :P_ID AND T_ERROR.Form_ID = :FORM_ID\n") + Order;
}

QString allInstitutionsFindingsSql(const form::Form &form)
{
    return select(form) + QStringLiteral("WHERE T_ERROR.Form_ID = :FORM_ID\n") + Order;
}

std::vector<db::Row> findingsOfInstitution(db::Connection &conn, const form::Form &form, long long institutionId, int formId)
{
    return conn.select(institutionFindingsSql(form), {{QStringLiteral(":P_ID"), institutionId}, {QStringLiteral(":FORM_ID"), formId}});
}

std::vector<db::Row> findingsOfAllInstitutions(db::Connection &conn, const form::Form &form, int formId)
{
    return conn.select(allInstitutionsFindingsSql(form), {{QStringLiteral(":FORM_ID"), formId}});
}

ReportData protocolData(const std::vector<db::Row> &rows)
{
    return ReportData::fromRows(ProtocolDataset, rows, ProtocolColumns, {{QStringLiteral("KOD_NAME1"), QStringLiteral("KOD_NAME")}});
}

}  // namespace kv::reports
