#pragma once
// Fixed rows and free rows kept in memory, in the check query's order: the evaluator's cells
// with no database behind them.

#include "checks/Evaluator.h"
#include "checks/Snapshot.h"
#include "model/Report.h"

#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace kv::checks {

// A row of a form of study, section and row (and free row's key), its value columns as given
// and those named in `empty` empty.
inline DataRow dataRow(int vo, int section, int row, long long dic, std::initializer_list<std::pair<int, double>> values,
                       std::initializer_list<int> empty = {})
{
    DataRow d;
    d.vo = vo;
    d.section = section;
    d.row = row;
    d.dic = dic;
    for (const auto &[k, v] : values) d.gr[size_t(k - report::FirstValueColumn)] = v;
    for (int k : empty) d.nulls |= 1u << (k - report::FirstValueColumn);
    return d;
}

class MemoryCells final : public CellSource {
public:
    explicit MemoryCells(std::vector<DataRow> rows) : m_snapshot(Snapshot::fromRows(std::move(rows))) {}
    const DataRow *fixedRow(int vo, int section, int row) const override { return m_snapshot.fixedRow(vo, section, row); }
    const DataRow *fixedRow(int section, int row) const override { return m_snapshot.fixedRow(section, row); }
    std::pair<const DataRow *, const DataRow *> freeRows(int section, int vo) const override { return m_snapshot.freeRows(section, vo); }
    db::Statement &statement(const QString &) override { throw std::logic_error("no query expected"); }
    const Snapshot *snapshot() const override { return &m_snapshot; }

private:
    Snapshot m_snapshot;
};

}  // namespace kv::checks
