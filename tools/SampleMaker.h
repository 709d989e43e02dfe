#pragma once
// The core of the sample generator (tools/mksample): report rows of several organisations
// that it fills and repairs until the control rules hold. Every rule is evaluated by the check
// engine's evaluator over these rows; every total row of a dictionary section is what the
// program's own recomputation gives from the free rows, and the repairs keep the cells the
// grids protect or restrict as the grids would.

#include "checks/Evaluator.h"
#include "checks/RuleBook.h"
#include "platform/Db.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace kv::sample {

using checks::DataRow;

inline constexpr int FormId = 670;
// The decimal separator of the numbers in the findings the tool runs and lists.
inline constexpr QChar FindingSeparator = QLatin1Char('.');
// The forms of study a row can be in.
inline constexpr int StudyForms[] = {0, 1, 3, 5, 7};

struct Key {
    long long id = 0;
    int vo = 0;
    int section = 0;
    int row = 0;
    long long dic = 0;
    // The order of the lookups: the first row of a section and row, whatever its form of study,
    // comes first.
    auto tie() const { return std::tie(id, section, row, dic, vo); }
    bool operator<(const Key &o) const { return tie() < o.tie(); }
    bool operator==(const Key &o) const { return tie() == o.tie(); }
};

struct Organisation {
    long long id = 0;
    long long parentId = 0;
    double scale = 1.0;  // a branch is smaller than the head
};

// What the form says about rows and cells: which rows and value columns a section has, which
// cells do not apply, which ones take only 0 or 1.
class FormFacts {
public:
    static FormFacts load(db::Connection &conn);

    bool validRow(int section, int row) const { return m_rows.count({section, row}) > 0; }
    bool validColumn(int section, int column) const;
    bool notApplicable(int section, int row, int column) const { return m_notApplicable.count({section, row, column}) > 0; }
    // A cell of the one-digit rule (the grids take 0 or 1 only).
    static bool oneDigit(int section, int row, int column);
    // A generic section (built from the description), as opposed to a designed one.
    bool generic(int section) const;
    const std::set<std::pair<int, int>> &rows() const { return m_rows; }

    std::set<std::pair<int, int>> m_rows;           // section, row
    std::map<int, std::set<int>> m_columns;         // section: GR columns
    std::map<int, int> m_sectionType;               // 1 designed, 2 generic
    std::set<std::tuple<int, int, int>> m_notApplicable;  // section, row, GR column
};

// The rows of all organisations: fixed rows by key, free rows per organisation, section and
// form of study in the check query's order. Free rows are added only while seeding, so the
// evaluator may walk them while repairs change their values.
class Data {
public:
    Data(const FormFacts &form, std::mt19937 &random) : m_form(form), m_random(random) {}

    DataRow *find(const Key &key);
    const DataRow *find(const Key &key) const;
    // The first fixed row of a section and row whatever its form of study.
    const DataRow *firstFixed(long long id, int section, int row, Key *found = nullptr) const;
    std::pair<const DataRow *, const DataRow *> freeRows(long long id, int section, int vo) const;

    // A new row: plausible whole numbers (or zeros) in the columns the section has, 0 or 1 in
    // one-digit cells, 0 where a cell does not apply.
    DataRow &create(const Key &key, double scale, bool zeros = false);
    void set(const Key &key, int column, double value);
    // Removes a free row (only while seeding, before any evaluation).
    void removeFree(const Key &key);
    double value(const Key &key, int column) const;

    // Every row in the order of the first-start input (organisation, section, form of study,
    // row, DIC_VAL).
    std::vector<std::pair<Key, DataRow>> all() const;
    std::set<Key> dirty;

    const FormFacts &form() const { return m_form; }
    std::mt19937 &random() { return m_random; }

private:
    friend void refreshTotals(db::Connection &conn, Data &data, long long org, int vo);
    const FormFacts &m_form;
    std::mt19937 &m_random;
    std::map<Key, DataRow> m_fixed;
    std::map<std::tuple<long long, int, int>, std::vector<DataRow>> m_free;  // id, section, vo
};

Key keyOf(long long id, const DataRow &row);

// Writes the changed rows into T_DATA.
void sync(db::Connection &conn, Data &data);

// Recomputes the total rows of one organisation and form of study with the program's own code
// and takes them into the data.
void refreshTotals(db::Connection &conn, Data &data, long long org, int vo);

// A cell the repairs must not change (the faults of a sample with faults).
using Locked = std::set<std::pair<Key, int>>;
// A failed instance left as it is (its finding is meant).
using Keep = std::function<bool(const checks::Finding &)>;

// The repairs: each failed rule instance is made to hold by changing cells (a total set to
// its sum, a side of an inequality raised or lowered, the other side of a zero implication
// filled or emptied, a range clamped), tried in other ways when the same instance fails again.
class Repairs {
public:
    Repairs(db::Connection &conn, Data &data, const checks::RuleBook &rules, std::vector<Organisation> orgs, long long headId);

    // Walks every block of the three sets for every organisation, repairing what fails, each
    // block until it settles or a few passes; returns the number of instances repaired.
    int round();
    // One pass over one block for one organisation.
    int pass(const Organisation &org, checks::CheckSet set, const checks::Block &block, int section);

    Locked locked;
    Keep keep;

private:
    db::Connection &m_conn;
    Data &m_data;
    const checks::RuleBook &m_rules;
    std::vector<Organisation> m_orgs;
    long long m_headId;
    std::map<std::tuple<long long, int, int, std::vector<int64_t>, int, Key>, int> m_attempts;
};

// The first-start input of the rows (those of `only` when given).
QByteArray exportXml(const Data &data, long long only = 0);

}  // namespace kv::sample
