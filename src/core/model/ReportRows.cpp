/*
 * Reads an organisation's T_DATA rows of one form into DataRow values and tells whether rows hold
 * data: in C++ for a row already read, and in SQL for rows still in the database. Both
 * readDataRows overloads run the same cached statement, and the vector overload only collects what
 * the callback overload hands out. Every existence check goes through found, whose queries select
 * the constant 1 with LIMIT 1, so at most one matching row is looked at.
 */
#include "model/ReportRows.h"

#include <optional>

namespace kv::report {

namespace {

// The four key columns come first, at positions 0 to 3, and GRk follows at position k+1 (GR3 at 4,
// GR30 at 31); readDataRows reads the values by that mapping. The ORDER BY gives the key order
// promised for the result.
const QString RowsSql = QStringLiteral("SELECT ID_VO, ID_SECTION, ID_ROW, DIC_VAL") + eachValueColumn(QStringLiteral(", GR%1")) +
                        QStringLiteral(" FROM T_DATA WHERE ID = :ID AND ID_FORM = :ID_FORM ORDER BY ID_VO, ID_SECTION, ID_ROW, DIC_VAL");

// True when the query's first value is not Null. The callers' queries select 1, so any matching
// row makes it true.
bool found(db::Connection &conn, const QString &sql, std::initializer_list<db::Binding> values)
{
    return !conn.scalar(sql, values).isNull();
}

}  // namespace

std::vector<DataRow> readDataRows(db::Connection &conn, long long id, int form, bool *plain)
{
    std::vector<DataRow> rows;
    // Room for 2048 rows is taken up front; a form with more rows just grows the vector.
    rows.reserve(2048);
    readDataRows(conn, id, form, [&](const DataRow &r) { rows.push_back(r); }, plain);
    return rows;
}

void readDataRows(db::Connection &conn, long long id, int form, const std::function<void(const DataRow &)> &take, bool *plain)
{
    using Storage = db::Statement::Storage;
    // Starts true and can only turn false: a single odd key or value cell in any row makes the
    // answer false for the whole read.
    bool asHeld = true;
    db::Statement &st = conn.cached(RowsSql);
    // Lives until the function returns, whether normally or by an exception from take or from a
    // read.
    db::ResetOnExit done(st);
    st.bind(QStringLiteral(":ID"), id).bind(QStringLiteral(":ID_FORM"), form);
    while (st.next()) {
        DataRow r;
        // The three key columns are narrowed to int, while DIC_VAL keeps all 64 bits.
        r.vo = int(st.int64Value(0));
        r.section = int(st.int64Value(1));
        r.row = int(st.int64Value(2));
        r.dic = st.int64Value(3);
        // The key columns' storage is checked only when the caller asks for the answer.
        if (plain)
            for (int c = 0; c < 4; ++c) asHeld = asHeld && st.storage(c) == Storage::Integer;
        for (int k = FirstValueColumn; k <= LastValueColumn; ++k) {
            Storage stored = Storage::Null;
            // A cell for which number gives no value leaves gr at 0 and sets its bit: GR3 is bit 0
            // and GR30 is bit 27, so the mask fits in 32 bits.
            if (const std::optional<double> v = st.number(k + 1, &stored))
                r.gr[size_t(k - FirstValueColumn)] = *v;
            else
                r.nulls |= 1u << (k - FirstValueColumn);
            // A text or blob cell clears asHeld even when number turned it into a value.
            asHeld = asHeld && stored != Storage::Text && stored != Storage::Blob;
        }
        take(r);
    }
    // Written only after every row has been read; when there are no rows it is true.
    if (plain) *plain = asHeld;
}

// Mirrors RowHoldsDataSql: in SQL, a sum with a Null term is Null and fails ">0", so any Null
// value gives false here as well. Values 5 and -5 sum to 0, and so do all zeros: both give false.
bool holdsData(const DataRow &row)
{
    if (row.nulls != 0) return false;
    // Added in column order, as the database adds them.
    double sum = 0;
    for (double v : row.gr) sum += v;
    return sum > 0;
}

// DIC_VAL=0 limits the check to fixed rows.
bool hasFixedRowWithDataInForm(db::Connection &conn, long long id, int form)
{
    return found(conn,
                 QStringLiteral("SELECT 1 FROM T_DATA WHERE ID=:ID AND ID_FORM=:ID_FORM AND DIC_VAL=0 AND ") + RowHoldsDataSql +
                     QStringLiteral(" LIMIT 1"),
                 {{QStringLiteral(":ID"), id}, {QStringLiteral(":ID_FORM"), form}});
}

// The inner join means an organisation with data but no T_INSTITUTION record gives false.
bool hasDetailsAndRowWithDataInForm(db::Connection &conn, long long id, int form)
{
    return found(conn,
                 QStringLiteral("SELECT 1 FROM T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID\n"
                                "WHERE T_INSTITUTION.ID=:ID AND T_DATA.ID_FORM=:ID_FORM AND ") +
                     RowHoldsDataSql + QStringLiteral("\nLIMIT 1"),
                 {{QStringLiteral(":ID"), id}, {QStringLiteral(":ID_FORM"), form}});
}

// EXISTS lists each organisation once, however many of its rows hold data.
std::vector<long long> organisationsWithDataInForm(db::Connection &conn, int form)
{
    std::vector<long long> ids;
    // Each organisation's rows are looked up by the key and read only up to the first one with
    // data, rather than every row of the table.
    for (const db::Row &r : conn.select(QStringLiteral("SELECT T_INSTITUTION.ID FROM T_INSTITUTION\n"
                                                       "WHERE EXISTS (SELECT 1 FROM T_DATA WHERE T_DATA.ID = T_INSTITUTION.ID AND "
                                                       "T_DATA.ID_FORM=:ID_FORM AND ") +
                                            RowHoldsDataSql + QStringLiteral(")\nORDER BY T_INSTITUTION.ID"),
                                        {{QStringLiteral(":ID_FORM"), form}}))
        ids.push_back(r[0].toInt64());
    return ids;
}

// No ID_FORM condition, so a row of any form counts.
bool hasRowWithDataInAnyForm(db::Connection &conn, long long id)
{
    return found(conn, QStringLiteral("SELECT 1 FROM T_DATA WHERE ID=:ID AND ") + RowHoldsDataSql + QStringLiteral(" LIMIT 1"),
                 {{QStringLiteral(":ID"), id}});
}

}  // namespace kv::report
