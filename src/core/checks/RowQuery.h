#pragma once
// Aggregate rule queries over T_DATA answered from an organisation's rows in memory. A rule
// query of the plain form
//
//   SELECT Sum(<expression>) AS P1 [, ...] FROM T_DATA WHERE <condition with ID = :ID>
//
// (sums of value columns, CASE WHEN over the key columns, conditions with = <> < <= > >= IN,
// AND, OR and brackets) is compiled once; the control run then answers it from the snapshot
// instead of the database. The answer is the database's own: it is given only when every
// cell it adds is a whole number, a half, a quarter ... of moderate size, so that the sum is
// exact in any order;
// otherwise, and for every query of another form, the database runs the query.

#include "checks/Snapshot.h"
#include "platform/Db.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kv::checks {

// An organisation's rows of a snapshot (fixed and free) by section, for the rule queries.
class SectionRows {
public:
    SectionRows() = default;
    explicit SectionRows(const Snapshot &rows);
    // The rows of section s; nullptr when they are not kept apart (a section beyond the form's).
    const std::vector<const DataRow *> *section(int s) const;
    const std::vector<const DataRow *> &all() const { return m_all; }

private:
    static constexpr int Sections = 64;
    std::vector<std::vector<const DataRow *>> m_bySection;
    std::vector<const DataRow *> m_all;
};

class RowQuery {
public:
    struct Node;

    // nullptr when the text is not of the form above.
    static std::shared_ptr<const RowQuery> compile(const QString &sql);

    // The result columns, as named by AS.
    const QStringList &names() const { return m_names; }

    // The one result row for the rows of organisation `org` (all of its rows of the database,
    // in form `form`) with the query's parameters bound as given; false when the answer
    // cannot be given exactly (see above) or a parameter is not a whole number.
    bool answer(const SectionRows &rows, long long org, int form, const std::vector<std::pair<QString, db::Value>> &bindings,
                std::vector<db::Value> &result) const;

    ~RowQuery();
    RowQuery();

private:
    QStringList m_names;
    QStringList m_params;  // the markers, as written
    std::vector<std::unique_ptr<Node>> m_columns;  // aggregate expression of each result column
    std::vector<const Node *> m_sums;              // the Sum nodes of m_columns, in their order
    std::unique_ptr<Node> m_where;
    const Node *m_organisation = nullptr;  // in m_where: the value that ID equals
    std::vector<int> m_sections;           // the sections m_where keeps to; empty: any
    std::vector<int> m_caseSections;       // when m_sections is empty: the only sections whose cells the sums read (sorted)
};

}  // namespace kv::checks
