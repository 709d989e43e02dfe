/*
 * Splits a form's report rows into fixed rows (dic 0) and free rows, sorts each part by form of
 * study, section, row and dic, then indexes the fixed rows. Small keys are found by position in
 * flat arrays and the rest through hash maps. freeRows binary-searches the sorted free rows. index
 * must follow sort: it stores positions into m_fixed and keeps the first row met for each key.
 */
#include "checks/Snapshot.h"

#include <algorithm>
#include <tuple>

namespace kv::checks {

namespace {

uint64_t key(int vo, int section, int row)
{
    // Packs vo into bits from 48, section from 24 and row in the low bits. For example, key(1, 2,
    // 3) = 2^48 + 2·2^24 + 3.
    return (uint64_t(uint32_t(vo)) << 48) ^ (uint64_t(uint32_t(section)) << 24) ^ uint64_t(uint32_t(row));
}

}  // namespace

Snapshot Snapshot::load(db::Connection &conn, long long id, int form) { return fromRows(report::readDataRows(conn, id, form)); }

Snapshot Snapshot::fromRows(std::vector<DataRow> rows)
{
    Snapshot s;
    // The count lets both vectors reserve exactly what they take.
    const auto fixed = std::count_if(rows.begin(), rows.end(), [](const DataRow &r) { return r.dic == 0; });
    s.m_fixed.reserve(size_t(fixed));
    s.m_free.reserve(rows.size() - size_t(fixed));
    for (const DataRow &r : rows) (r.dic == 0 ? s.m_fixed : s.m_free).push_back(r);
    // Key order, whatever order the rows came in (the database's order differs from it only
    // for a key that is not a plain number).
    s.sort();
    s.index();
    return s;
}

void Snapshot::sort()
{
    // Sorting each part keeps the order that sorting all rows and then parting them gives.
    const auto less = [](const DataRow &a, const DataRow &b) {
        return std::tie(a.vo, a.section, a.row, a.dic) < std::tie(b.vo, b.section, b.row, b.dic);
    };
    for (std::vector<DataRow> *rows : {&m_fixed, &m_free})
        if (!std::is_sorted(rows->begin(), rows->end(), less)) std::stable_sort(rows->begin(), rows->end(), less);
}

void Snapshot::index()
{
    int maxRow = -1;
    for (const DataRow &r : m_fixed)
        if (r.row < MaxDenseRows) maxRow = std::max(maxRow, r.row);
    // One past the highest fixed row number below MaxDenseRows. Rows 0..40 and 5000 give 41, and
    // row 5000 is then looked up by key. With no such row the result is 0, the arrays are empty
    // and every lookup goes to the maps.
    m_denseRows = maxRow + 1;
    m_denseByVoSectionRow.assign(size_t(DenseVo * DenseSection * m_denseRows), -1);
    m_denseBySectionRow.assign(size_t(DenseSection * m_denseRows), -1);
    for (int i = 0; i < int(m_fixed.size()); ++i) {
        const DataRow &r = m_fixed[size_t(i)];
        // The first one counts.
        if (r.section >= 0 && r.section < DenseSection && r.row >= 0 && r.row < m_denseRows) {
            // -1 marks an empty slot, so the first row with this section and row wins in any form
            // of study.
            int &any = m_denseBySectionRow[size_t(r.section * m_denseRows + r.row)];
            if (any < 0) any = i;
            if (r.vo >= 0 && r.vo < DenseVo) {
                int &own = m_denseByVoSectionRow[size_t((r.vo * DenseSection + r.section) * m_denseRows + r.row)];
                if (own < 0) own = i;
            } else {
                // The row's section and row are dense, so the section-only lookup uses the array,
                // and only the full key needs the map.
                m_byVoSectionRow.try_emplace(key(r.vo, r.section, r.row), i);
            }
        } else {
            // try_emplace keeps the first index for a repeated key. The section-only map uses vo 0
            // in its key.
            m_byVoSectionRow.try_emplace(key(r.vo, r.section, r.row), i);
            m_bySectionRow.try_emplace(key(0, r.section, r.row), i);
        }
    }
}

const DataRow *Snapshot::sparseRow(int vo, int section, int row) const
{
    // This skips hashing when every row fits the dense bounds.
    if (m_byVoSectionRow.empty()) return nullptr;
    const auto it = m_byVoSectionRow.find(key(vo, section, row));
    return it == m_byVoSectionRow.end() ? nullptr : &m_fixed[size_t(it->second)];
}

const DataRow *Snapshot::sparseRow(int section, int row) const
{
    if (m_bySectionRow.empty()) return nullptr;
    const auto it = m_bySectionRow.find(key(0, section, row));
    return it == m_bySectionRow.end() ? nullptr : &m_fixed[size_t(it->second)];
}

std::pair<const DataRow *, const DataRow *> Snapshot::freeRows(int section, int vo) const
{
    const auto less = [](const DataRow &r, const std::pair<int, int> &k) { return std::tie(r.vo, r.section) < std::tie(k.first, k.second); };
    const auto greater = [](const std::pair<int, int> &k, const DataRow &r) { return std::tie(k.first, k.second) < std::tie(r.vo, r.section); };
    const std::pair<int, int> k{vo, section};
    // This relies on m_free being sorted by vo and then section. When nothing matches, begin and
    // end point to the same place.
    const auto begin = std::lower_bound(m_free.begin(), m_free.end(), k, less);
    const auto end = std::upper_bound(begin, m_free.end(), k, greater);
    return {m_free.data() + (begin - m_free.begin()), m_free.data() + (end - m_free.begin())};
}

}  // namespace kv::checks
