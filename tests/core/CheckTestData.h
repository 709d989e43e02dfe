#pragma once
// A database with one organisation whose report rows the tests write, and the findings
// read back from T_ERROR in the order they were written.

#include "checks/CheckSets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <vector>

namespace kv::test {

struct Found {
    int vo = 0;
    int section = 0;
    int strk = 0;
    QString name;
    QString err;
    long long dic = 0;

    bool operator==(const Found &o) const
    {
        return vo == o.vo && section == o.section && strk == o.strk && name == o.name && err == o.err && dic == o.dic;
    }
};

inline void PrintTo(const Found &f, std::ostream *os)
{
    *os << "{vo " << f.vo << ", section " << f.section << ", strk " << f.strk << ", dic " << f.dic << ", \""
        << f.name.toStdString() << "\", \"" << f.err.toStdString() << "\"}";
}

// Cells of one fixed (or free) row that a golden case writes, and the case itself: the rows
// written and the findings expected, in order.
struct Cells {
    int section;
    int row;
    std::map<int, db::Value> values;
    int vo = 0;
    long long dic = 0;
};

struct Example {
    const char *what;
    std::vector<Cells> rows;
    std::vector<Found> expected;
    // When set, only the findings whose Name matches this pattern are compared.
    const char *only = nullptr;
};

struct CheckData : testing::Test {
    static constexpr long long Org = 500;
    static constexpr int Form = 670;
    // The workspace's decimal separator once the main window has been shown.
    static constexpr QChar Separator = QLatin1Char(',');

    ProgramDir dir;
    std::unique_ptr<db::Connection> conn = openDatabase(dir);

    void SetUp() override
    {
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (:ID, :ID, 'ОО')", {{":ID", Org}});
    }

    // One T_DATA row; columns not given keep their default 0.
    void row(int vo, int section, int row, const std::map<int, db::Value> &values, long long dic = 0, long long org = Org)
    {
        test::insertDataRow(*conn, org, Form, vo, section, row, dic, values);
    }

    std::vector<Found> findings(long long org = Org)
    {
        std::vector<Found> out;
        for (const db::Row &r : conn->select("SELECT VO_ID, Section_ID, STRK, Name, ERR, DIC_VAL FROM T_ERROR "
                                             "WHERE ID = :ID AND Form_ID = 670 ORDER BY rowid",
                                             {{":ID", org}}))
            out.push_back({r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toString(), r[4].toString(), r[5].toInt64()});
        return out;
    }

    int errorRows() { return conn->scalar("SELECT count(*) FROM T_ERROR").toInt(); }
};

}  // namespace kv::test
