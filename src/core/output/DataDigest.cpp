#include "output/DataDigest.h"

#include "output/NumberText.h"

#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cstring>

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

namespace {

// The digested text of rows already read, as bytes.
QByteArray digestBytes(const std::vector<checks::DataRow> &rows, DigestScope scope)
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
    // At most 24 characters for each key and NumberTextCapacity for each value.
    QByteArray text(qsizetype(held.size()) * qsizetype(48 + 28 * NumberTextCapacity), Qt::Uninitialized);
    char *out = text.data();
    char *const end = out + text.size();
    for (const checks::DataRow *r : held) {
        out = std::to_chars(out, end, r->vo).ptr;
        out = std::to_chars(out, end, r->section).ptr;
        for (double v : r->gr) {
            char buffer[NumberTextCapacity];
            const size_t size = numberText(v, buffer);
            std::memcpy(out, buffer, size);
            out += size;
        }
    }
    text.resize(out - text.data());
    return text;
}

QString md5HexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

}  // namespace

QString digestText(const std::vector<checks::DataRow> &rows, DigestScope scope)
{
    return QString::fromLatin1(digestBytes(rows, scope));
}

QString digestOf(const std::vector<checks::DataRow> &rows, DigestScope scope) { return md5HexOf(digestBytes(rows, scope)); }

void SummedRows::add(const std::vector<checks::DataRow> &rows)
{
    for (const checks::DataRow &r : rows) {
        if (!holdsData(r)) continue;
        const auto [it, added] = m_sums.try_emplace({r.vo, r.section, r.row, r.dic}, r);
        if (!added)
            for (size_t k = 0; k < r.gr.size(); ++k) it->second.gr[k] += r.gr[k];
    }
}

std::vector<checks::DataRow> SummedRows::rows() const
{
    std::vector<checks::DataRow> rows;
    rows.reserve(m_sums.size());
    for (const auto &[key, row] : m_sums) rows.push_back(row);
    return rows;
}

QString SummedRows::digestText() const { return output::digestText(rows(), DigestScope::HeadWithBranches); }

QString SummedRows::digest() const { return digestOf(rows(), DigestScope::HeadWithBranches); }

QString md5Hex(const QString &text) { return md5HexOf(text.toLatin1()); }

}  // namespace kv::output
