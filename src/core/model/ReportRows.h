#pragma once
// The report rows of an organisation (T_DATA): the row type that the checks, the output files,
// the data digest and the printed report share, their one reader, and what counts as holding
// data, for a row and for an organisation.

#include "model/Report.h"
#include "platform/Db.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kv::report {

// One report row: its key within the organisation and form, and the values GR3 to GR30.
struct DataRow {
    int vo = 0;
    int section = 0;
    int row = 0;
    long long dic = 0;  // 0 for a fixed row, the reference-book entry of a free row
    std::array<double, ValueColumnCount> gr{};  // GR3 .. GR30
    uint32_t nulls = 0;                         // bit k-3 set: GRk is Null

    bool isNull(int column) const { return (nulls >> (column - FirstValueColumn)) & 1u; }
    double value(int column) const { return gr[size_t(column - FirstValueColumn)]; }
};

// The rows of organisation `id` in form `form`, in key order: form of study, section, row,
// then reference-book entry. When `plain` is given, it tells whether every row read is stored
// as the row type holds it: whole-number keys and value cells that are numbers or Null (a key
// that is not a whole number, or a value cell holding a text, reads differently here than in SQL).
std::vector<DataRow> readDataRows(db::Connection &conn, long long id, int form, bool *plain = nullptr);
// The same rows given to `take` one after another, none of them kept.
void readDataRows(db::Connection &conn, long long id, int form, const std::function<void(const DataRow &)> &take,
                  bool *plain = nullptr);

// ---- Holding data

// The sum of a row's value columns, in SQL over the table T_DATA; Null when one of them is.
inline const QString RowValueSumSql =
    QLatin1Char('(') + eachValueColumn(QStringLiteral("T_DATA.GR%1"), QStringLiteral("+")) + QLatin1Char(')');

// A row holds data when its value columns add up to more than 0; a row with an empty value
// column does not.
bool holdsData(const DataRow &row);
// The same test in SQL, over the table T_DATA.
inline const QString RowHoldsDataSql = RowValueSumSql + QStringLiteral(">0");

// An aggregate in SQL over a group of T_DATA rows (a HAVING condition): the sums of the rows
// add up to more than 0, the rows with an empty value column left out. Unlike "a row holds
// data", rows with negative sums pull the total down.
inline const QString RowsTotalAboveZeroSql = QStringLiteral("Sum") + RowValueSumSql + QStringLiteral(">0");

// The organisation has a fixed row (DIC_VAL 0) of the form that holds data.
bool hasFixedRowWithDataInForm(db::Connection &conn, long long id, int form);

// The organisation has details (a record in T_INSTITUTION) and a row of the form, fixed or
// free, that holds data.
bool hasDetailsAndRowWithDataInForm(db::Connection &conn, long long id, int form);
// Every such organisation of the database, in ascending ID.
std::vector<long long> organisationsWithDataInForm(db::Connection &conn, int form);

// The organisation has a row of any form that holds data.
bool hasRowWithDataInAnyForm(db::Connection &conn, long long id);

}  // namespace kv::report
