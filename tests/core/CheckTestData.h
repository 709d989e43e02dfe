#pragma once
// A database with one organisation whose report rows the tests write, the rule sets run over
// them, and the findings read back from T_ERROR in the order they were written.

#include "checks/CheckSets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>
#include <optional>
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

    // The report's rows replaced by these, in one transaction. A row is any struct with the
    // form of study, section, row and values of Cells (and its reference-book value, if any).
    template <typename Rows>
    void write(const Rows &rows)
    {
        db::Transaction t(*conn);
        conn->exec("DELETE FROM T_DATA");
        for (const auto &c : rows) {
            long long dic = 0;
            if constexpr (requires { c.dic; }) dic = c.dic;
            row(c.vo, c.section, c.row, c.values, dic);
        }
        t.commit();
    }

    // The findings of the within-section rules of these sections, in this order, run over the
    // rows written; with only, just those whose Name matches that pattern.
    std::vector<Found> runWithin(const std::vector<int> &sections, const char *only = nullptr)
    {
        conn->exec("DELETE FROM T_ERROR");
        checks::CheckSets sets(*conn, Separator, checks::RuleBook::builtIn(), form::builtIn());
        sets.load(Org, Form);
        for (int s : sections) sets.checkWithinSection(QString::number(Org), Form, s);
        std::vector<Found> found = findings();
        if (only) {
            const QRegularExpression pattern(QString::fromUtf8(only));
            std::erase_if(found, [&](const Found &f) { return !pattern.match(f.name).hasMatch(); });
        }
        return found;
    }

    // The same over these rows written first.
    template <typename Rows>
    std::vector<Found> checkWithin(const Rows &rows, const std::vector<int> &sections, const char *only = nullptr)
    {
        write(rows);
        return runWithin(sections, only);
    }
    std::vector<Found> checkWithin(const std::vector<Cells> &rows, const std::vector<int> &sections, const char *only = nullptr)
    {
        return checkWithin<std::vector<Cells>>(rows, sections, only);
    }

    // The findings of the cross-section rules of rules run for an organisation, as the control
    // run makes it.
    std::vector<Found> runAcross(const checks::RuleBook &rules, long long org = Org, std::optional<long long> parentId = std::nullopt,
                                 int selector = 0)
    {
        conn->exec("DELETE FROM T_ERROR");
        checks::CheckSets sets(*conn, Separator, rules, form::builtIn());
        sets.setCurrentParentId(parentId);
        sets.load(org, Form);
        sets.checkAcrossSections(QString::number(org), Form, selector);
        return findings(org);
    }

    // Every example gives the findings it expects from the within-section rules of these
    // sections, run over its rows written anew (an example: what, rows, expected and, if it has
    // it, only).
    template <typename Examples>
    void expectExamples(const Examples &examples, const std::vector<int> &sections)
    {
        for (const auto &e : examples) {
            const char *only = nullptr;
            if constexpr (requires { e.only; }) only = e.only;
            EXPECT_EQ(checkWithin(e.rows, sections, only), e.expected) << e.what;
        }
    }
    template <typename E = Example>
    void expectExamples(const std::vector<E> &examples, const std::vector<int> &sections)
    {
        expectExamples<std::vector<E>>(examples, sections);
    }
};

// Every case gives the findings it expects: check(case) against its expected, named by its what.
template <typename Cases, typename Check>
void expectCases(const Cases &cases, Check check)
{
    for (const auto &c : cases) EXPECT_EQ(check(c), c.expected) << c.what;
}

}  // namespace kv::test
