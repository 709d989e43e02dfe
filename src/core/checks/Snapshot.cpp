#include "checks/Snapshot.h"

#include <algorithm>
#include <tuple>

namespace kv::checks {

namespace {

uint64_t key(int vo, int section, int row)
{
    return (uint64_t(uint32_t(vo)) << 48) ^ (uint64_t(uint32_t(section)) << 24) ^ uint64_t(uint32_t(row));
}

const QString RowsSql = QStringLiteral(
    "SELECT ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3, GR4, GR5, GR6, GR7, GR8, GR9, GR10, GR11, GR12, GR13, "
    "GR14, GR15, GR16, GR17, GR18, GR19, GR20, GR21, GR22, GR23, GR24, GR25, GR26, GR27, GR28, GR29, GR30 "
    "FROM T_DATA WHERE ID = :ID AND ID_FORM = :ID_FORM ORDER BY ID_VO, ID_SECTION, ID_ROW, DIC_VAL");

}  // namespace

Snapshot Snapshot::load(db::Connection &conn, long long id, int form)
{
    std::vector<DataRow> rows;
    db::Statement st = conn.prepare(RowsSql);
    st.bind(QStringLiteral(":ID"), id).bind(QStringLiteral(":ID_FORM"), form);
    while (st.next()) {
        DataRow r;
        r.vo = st.value(0).toInt();
        r.section = st.value(1).toInt();
        r.row = st.value(2).toInt();
        r.dic = st.value(3).toInt64();
        for (int k = DataRow::FirstColumn; k <= DataRow::LastColumn; ++k) {
            const db::Value v = st.value(k + 1);
            if (v.isNull())
                r.nulls |= 1u << (k - DataRow::FirstColumn);
            else
                r.gr[size_t(k - DataRow::FirstColumn)] = v.toDouble();
        }
        rows.push_back(r);
    }
    return fromRows(std::move(rows));
}

Snapshot Snapshot::fromRows(std::vector<DataRow> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const DataRow &a, const DataRow &b) {
        return std::tie(a.vo, a.section, a.row, a.dic) < std::tie(b.vo, b.section, b.row, b.dic);
    });
    Snapshot s;
    for (DataRow &r : rows) (r.dic == 0 ? s.m_fixed : s.m_free).push_back(r);
    s.index();
    return s;
}

void Snapshot::index()
{
    m_byVoSectionRow.reserve(m_fixed.size());
    m_bySectionRow.reserve(m_fixed.size());
    for (int i = 0; i < int(m_fixed.size()); ++i) {
        const DataRow &r = m_fixed[size_t(i)];
        m_byVoSectionRow.try_emplace(key(r.vo, r.section, r.row), i);  // the first one counts
        m_bySectionRow.try_emplace(key(0, r.section, r.row), i);
    }
}

const DataRow *Snapshot::fixedRow(int vo, int section, int row) const
{
    const auto it = m_byVoSectionRow.find(key(vo, section, row));
    return it == m_byVoSectionRow.end() ? nullptr : &m_fixed[size_t(it->second)];
}

const DataRow *Snapshot::fixedRow(int section, int row) const
{
    const auto it = m_bySectionRow.find(key(0, section, row));
    return it == m_bySectionRow.end() ? nullptr : &m_fixed[size_t(it->second)];
}

std::pair<const DataRow *, const DataRow *> Snapshot::freeRows(int section, int vo) const
{
    const auto less = [](const DataRow &r, const std::pair<int, int> &k) { return std::tie(r.vo, r.section) < std::tie(k.first, k.second); };
    const auto greater = [](const std::pair<int, int> &k, const DataRow &r) { return std::tie(k.first, k.second) < std::tie(r.vo, r.section); };
    const std::pair<int, int> k{vo, section};
    const auto begin = std::lower_bound(m_free.begin(), m_free.end(), k, less);
    const auto end = std::upper_bound(begin, m_free.end(), k, greater);
    return {m_free.data() + (begin - m_free.begin()), m_free.data() + (end - m_free.begin())};
}

}  // namespace kv::checks
