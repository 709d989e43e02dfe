/*
 * Builds a digest text from one of two fixed SQL queries and hashes it with MD5. One query reads
 * the organisation's own rows; the other sums the rows of its branches.
 */
#include "support/SqlDigest.h"

#include "output/NumberText.h"

#include <QCryptographicHash>

namespace kv::test {

namespace {

// A row counts only when its 28 value columns sum above zero; in SQL a NULL in any of them makes
// the sum NULL and drops the row.
const QString HasData = QStringLiteral(
    "(GR3+GR4+GR5+GR6+GR7+GR8+GR9+GR10+GR11+GR12+GR13+GR14+GR15+GR16+GR17+GR18+GR19+GR20+GR21+GR22+GR23+GR24+GR25+GR26+"
    "GR27+GR28+GR29+GR30)>0");

// Gives the 28 columns GR3 to GR30, each after a comma; summed ones keep their name through AS, as
// in ", Sum(T_DATA.GR3) AS GR3".
QString valueColumns(bool summed)
{
    QString s;
    for (int k = 3; k <= 30; ++k)
        s += summed ? QStringLiteral(", Sum(T_DATA.GR%1) AS GR%1").arg(k) : QStringLiteral(", T_DATA.GR%1").arg(k);
    return s;
}

const QString OrganisationSql = QStringLiteral("SELECT T_DATA.ID_VO, T_DATA.ID_SECTION") + valueColumns(false) +
                                QStringLiteral(
                                    " FROM T_DATA INNER JOIN T_INSTITUTION ON T_DATA.ID = T_INSTITUTION.ID\n"
                                    "WHERE T_INSTITUTION.ID=:ID AND T_DATA.ID_FORM=:ID_FORM AND ") +
                                HasData +
                                QStringLiteral("\nORDER BY T_DATA.ID_VO, T_DATA.ID_SECTION, T_DATA.ID_ROW, T_DATA.DIC_VAL");

// The parent is reached through the self-join on PARENT_ID; HasData filters each branch row before
// the GROUP BY sums them.
const QString HeadWithBranchesSql =
    QStringLiteral("SELECT T_DATA.ID_VO, T_DATA.ID_SECTION") + valueColumns(true) +
    QStringLiteral(
        " FROM (T_INSTITUTION INNER JOIN T_INSTITUTION AS T_INSTITUTION_1 ON T_INSTITUTION.PARENT_ID = T_INSTITUTION_1.ID)"
        " INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID\n"
        "WHERE T_INSTITUTION_1.ID=:ID AND T_DATA.ID_FORM=:ID_FORM AND ") +
    HasData +
    QStringLiteral(
        "\nGROUP BY T_DATA.ID_VO, T_DATA.ID_SECTION, T_DATA.ID_ROW, T_DATA.DIC_VAL\n"
        "ORDER BY T_DATA.ID_SECTION, T_DATA.ID_ROW, T_DATA.DIC_VAL, T_DATA.ID_VO");

}  // namespace

QString sqlDigestText(db::Connection &conn, long long institutionId, int formId, output::DigestScope scope)
{
    db::Statement st = conn.prepare(scope == output::DigestScope::Organisation ? OrganisationSql : HeadWithBranchesSql);
    st.bind(QStringLiteral(":ID"), institutionId).bind(QStringLiteral(":ID_FORM"), formId);
    QString text;
    while (st.next()) {
        text += QString::number(st.value(0).toInt64());
        text += QString::number(st.value(1).toInt64());
        // Indexes 2 to 29 are GR3 to GR30. Values are appended with no separator, so ID_VO 2 and
        // section 5 start the row's text as "25", and null columns add nothing.
        for (int i = 2; i < 30; ++i) {
            const db::Value v = st.value(i);
            if (!v.isNull()) text += output::numberText(v.toDouble());
        }
    }
    return text;
}

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
}

}  // namespace kv::test
