#include "output/DataDigest.h"

#include "output/NumberText.h"

#include <QCryptographicHash>

#include <algorithm>

namespace kv::output {

namespace {

const QString HasData = QStringLiteral(
    "(GR3+GR4+GR5+GR6+GR7+GR8+GR9+GR10+GR11+GR12+GR13+GR14+GR15+GR16+GR17+GR18+GR19+GR20+GR21+GR22+GR23+GR24+GR25+GR26+"
    "GR27+GR28+GR29+GR30)>0");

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

// The rows of the head organisation and its branches (the organisations whose PARENT_ID names
// an existing organisation :ID), summed per key. Rows that differ only in the form of study
// are ordered by it.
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

QString digestText(db::Connection &conn, long long institutionId, int formId, DigestScope scope)
{
    db::Statement st = conn.prepare(scope == DigestScope::Organisation ? OrganisationSql : HeadWithBranchesSql);
    st.bind(QStringLiteral(":ID"), institutionId).bind(QStringLiteral(":ID_FORM"), formId);
    QString text;
    while (st.next()) {
        text += QString::number(st.value(0).toInt64());
        text += QString::number(st.value(1).toInt64());
        for (int i = 2; i < 30; ++i) {
            const db::Value v = st.value(i);
            if (!v.isNull()) text += numberText(v.toDouble());
        }
    }
    return text;
}

bool holdsData(const checks::DataRow &row)
{
    if (row.nulls != 0) return false;
    double sum = 0;
    for (double v : row.gr) sum += v;
    return sum > 0;
}

QString digestText(const std::vector<checks::DataRow> &rows, DigestScope scope)
{
    std::vector<const checks::DataRow *> held;
    held.reserve(rows.size());
    for (const checks::DataRow &r : rows)
        if (holdsData(r)) held.push_back(&r);
    if (scope == DigestScope::Organisation)
        std::sort(held.begin(), held.end(), [](const checks::DataRow *a, const checks::DataRow *b) {
            return std::tie(a->vo, a->section, a->row, a->dic) < std::tie(b->vo, b->section, b->row, b->dic);
        });
    else
        std::sort(held.begin(), held.end(), [](const checks::DataRow *a, const checks::DataRow *b) {
            return std::tie(a->section, a->row, a->dic, a->vo) < std::tie(b->section, b->row, b->dic, b->vo);
        });
    QByteArray text;
    text.reserve(qsizetype(held.size()) * 60);
    char buffer[NumberTextCapacity];
    for (const checks::DataRow *r : held) {
        text += QByteArray::number(r->vo);
        text += QByteArray::number(r->section);
        for (double v : r->gr) text.append(buffer, qsizetype(numberText(v, buffer)));
    }
    return QString::fromLatin1(text);
}

void SummedRows::add(const std::vector<checks::DataRow> &rows)
{
    for (const checks::DataRow &r : rows) {
        if (!holdsData(r)) continue;
        const auto [it, added] = m_sums.try_emplace({r.vo, r.section, r.row, r.dic}, r);
        if (!added)
            for (size_t k = 0; k < r.gr.size(); ++k) it->second.gr[k] += r.gr[k];
    }
}

QString SummedRows::digestText() const
{
    std::vector<checks::DataRow> rows;
    rows.reserve(m_sums.size());
    for (const auto &[key, row] : m_sums) rows.push_back(row);
    return output::digestText(std::move(rows), DigestScope::HeadWithBranches);
}

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
}

}  // namespace kv::output
