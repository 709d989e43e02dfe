#pragma once
// The organisation's report rows of one form, read once per control run: the fixed rows
// (DIC_VAL 0) that the within-section and cross-section checks search by key, and the
// free rows that the dictionary-row checks walk section by section.

#include "model/ReportRows.h"
#include "platform/Db.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv::checks {

// The rows are the model's report rows.
using report::DataRow;

class Snapshot {
public:
    // Reads the rows of organisation `id` in form `form`, in the order of the check query:
    // form of study, section, row, then DIC_VAL.
    static Snapshot load(db::Connection &conn, long long id, int form);

    // Builds a snapshot from rows such as report::readDataRows gives.
    static Snapshot fromRows(std::vector<DataRow> rows);

    // The first fixed row with the keys, in the query's order; nullptr when there is none.
    const DataRow *fixedRow(int vo, int section, int row) const
    {
        if (vo >= 0 && vo < DenseVo && section >= 0 && section < DenseSection && row >= 0 && row < m_denseRows) {
            const int i = m_denseByVoSectionRow[size_t((vo * DenseSection + section) * m_denseRows + row)];
            return i < 0 ? nullptr : &m_fixed[size_t(i)];
        }
        return sparseRow(vo, section, row);
    }
    const DataRow *fixedRow(int section, int row) const  // whatever its form of study
    {
        if (section >= 0 && section < DenseSection && row >= 0 && row < m_denseRows) {
            const int i = m_denseBySectionRow[size_t(section * m_denseRows + row)];
            return i < 0 ? nullptr : &m_fixed[size_t(i)];
        }
        return sparseRow(section, row);
    }

    // The free rows of a section in one form of study, in the query's order.
    std::pair<const DataRow *, const DataRow *> freeRows(int section, int vo) const;

    const std::vector<DataRow> &fixedRows() const { return m_fixed; }
    const std::vector<DataRow> &freeRowsAll() const { return m_free; }

private:
    void sort();
    void index();
    // The rows beyond the dense bounds.
    const DataRow *sparseRow(int vo, int section, int row) const;
    const DataRow *sparseRow(int section, int row) const;

    std::vector<DataRow> m_fixed;
    std::vector<DataRow> m_free;
    // Rows with form of study, section and row number within the dense bounds are found by
    // position (-1: none), the others by key.
    static constexpr int DenseVo = 8;
    static constexpr int DenseSection = 64;
    static constexpr int MaxDenseRows = 1024;
    int m_denseRows = 0;
    std::vector<int> m_denseByVoSectionRow;
    std::vector<int> m_denseBySectionRow;
    std::unordered_map<uint64_t, int> m_byVoSectionRow;
    std::unordered_map<uint64_t, int> m_bySectionRow;
};

}  // namespace kv::checks
