#pragma once
// The evaluator of the control rules: walks the statements of one block of the RuleBook over a
// source of cells and reports every rule instance it evaluates. The control run drives it over
// a snapshot of an organisation's rows with the finding writer as its report; the sample
// generator drives it over the rows it is building, repairing what fails.

#include "checks/RowQuery.h"
#include "checks/RuleBook.h"
#include "checks/Snapshot.h"
#include "platform/Db.h"
#include "platform/Errors.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kv::checks {

// Raised when a rule reads an empty (Null) cell; it ends the whole run.
class ConversionError : public ExplainedError {
public:
    ConversionError();
};

inline const QString NullConversionMessage = QStringLiteral("Could not convert variant of type (Null) into type (Double)");

// A finding as it is written to T_ERROR, in the column order of the table.
struct Finding {
    long long id = 0;
    int formId = 0;
    int vo = 0;
    int section = 0;
    int strk = 0;
    long long dicVal = 0;
    QString name;
    QString err;
};

// Where the rules read: the organisation's rows (fixed rows by key, free rows of a section in
// one form of study, in the check query's order) and the statements of the queries that some
// rules run on the database.
class CellSource {
public:
    virtual ~CellSource() = default;
    virtual const DataRow *fixedRow(int vo, int section, int row) const = 0;
    virtual const DataRow *fixedRow(int section, int row) const = 0;  // the first in any form of study
    virtual std::pair<const DataRow *, const DataRow *> freeRows(int section, int vo) const = 0;
    virtual db::Statement &statement(const QString &sql) = 0;
    // The statement of a rule query (the same as statement(query.sql)).
    virtual db::Statement &queryStatement(const Stmt &query) { return statement(query.sql); }
    // The one row of an aggregate rule query, answered without the database; false when the
    // database must run it.
    virtual bool answer(const RowQuery &, const std::vector<std::pair<QString, db::Value>> &, std::vector<db::Value> &) { return false; }
    // The snapshot that fixedRow() reads, when the rows are one; the evaluator then looks
    // rows up in it directly.
    virtual const Snapshot *snapshot() const { return nullptr; }
};

// The organisation whose rows a snapshot holds, and whether they are all its rows of the
// database (it has none in another form), so that rule queries can be answered from them.
struct SnapshotOwner {
    long long id = 0;
    int form = 0;
    bool allRows = false;
};

// The statements of the rule queries, kept for a whole run: each statement of a rule runs to
// its end before the next one starts, so the one prepared for it is free again.
using QueryStatements = std::unordered_map<const Stmt *, db::Statement *>;

// The snapshot of one organisation's rows, with the rule queries prepared on a connection.
class SnapshotCells final : public CellSource {
public:
    SnapshotCells(const Snapshot &snapshot, db::Connection &conn, SnapshotOwner owner = {}, const SectionRows *sections = nullptr,
                  QueryStatements *statements = nullptr)
        : m_snapshot(snapshot), m_conn(conn), m_owner(owner), m_sections(sections), m_statements(statements) {}
    const DataRow *fixedRow(int vo, int section, int row) const override { return m_snapshot.fixedRow(vo, section, row); }
    const DataRow *fixedRow(int section, int row) const override { return m_snapshot.fixedRow(section, row); }
    std::pair<const DataRow *, const DataRow *> freeRows(int section, int vo) const override { return m_snapshot.freeRows(section, vo); }
    db::Statement &statement(const QString &sql) override { return m_conn.cached(sql); }
    db::Statement &queryStatement(const Stmt &query) override;
    const Snapshot *snapshot() const override { return &m_snapshot; }
    bool answer(const RowQuery &query, const std::vector<std::pair<QString, db::Value>> &bindings,
                std::vector<db::Value> &row) override;

private:
    const Snapshot &m_snapshot;
    db::Connection &m_conn;
    SnapshotOwner m_owner;
    const SectionRows *m_sections;  // the snapshot's rows by section (when m_owner.allRows)
    QueryStatements *m_statements;  // nullptr: looked up by text each time
};

class Evaluator;

// Receives each rule instance the evaluator decides (an instance that an absent row skips is
// not reported). While it is called, the evaluator stands at the instance: its loop values,
// form of study and free row, so that the rule's operands, its finding or any part of its
// condition can be evaluated.
class InstanceReport {
public:
    virtual ~InstanceReport() = default;
    virtual void instance(Evaluator &at, const Rule &rule, bool failed) = 0;
};

// The first row and the row count of a rule query, with what it was run with.
struct QueryResult {
    const Stmt *stmt = nullptr;
    std::vector<std::pair<QString, db::Value>> bindings;
    QStringList names;
    std::vector<db::Value> first;  // empty when the query returned no row
    int64_t rows = 0;

    db::Value field(const QString &name) const;
    int fieldIndex(const QString &name) const;  // the first column of the name (any case); -1 for none
    // The same for the name followed by the decimal digits of `number` ("P" and 3: "P3").
    int fieldIndex(const QString &name, int64_t number) const;
};

struct Num;

class Evaluator {
public:
    // errId: the organisation's ID as decimal text (the :ID of the rule queries and the ID of
    // the findings); parentId: the PARENT_ID of the organisation selected in the main window;
    // separator: the decimal separator of the value texts (f0, f1, f2).
    Evaluator(CellSource &cells, InstanceReport &report, CheckSet set, const Block &block, const QString &errId, int form,
              int section, std::optional<long long> parentId, QChar separator);
    ~Evaluator();
    Evaluator(const Evaluator &) = delete;
    Evaluator &operator=(const Evaluator &) = delete;

    // Walks the block; raises ConversionError when a rule reads an empty cell and RuleError
    // for a rule that cannot be evaluated.
    void run();

    // --- at the instance being reported
    Finding finding();                     // what T_ERROR gets when the instance fails
    long double number(const Expr &e);     // the value of a numeric expression
    int64_t integer(const Expr &e)
    {
        // Row and column numbers are mostly literals and loop variables.
        switch (e.op) {
        case Expr::Op::IntLit: return e.i;
        case Expr::Op::Slot: return m_slots[size_t(e.i)];
        default: return computedInteger(e);
        }
    }
    bool condition(const Expr &e);
    QString text(const Expr &e);
    // Whether a relation holds between two numeric expressions, compared as the rules compare.
    bool relation(const Expr &a, Expr::Rel rel, const Expr &b);

    CheckSet set() const { return m_set; }
    int section() const { return m_section; }
    int vo() const { return m_vo; }
    const DataRow *freeRow() const { return m_free; }
    const std::vector<int64_t> &slotValues() const { return m_slots; }
    int64_t &slot(int index) { return m_slots[size_t(index)]; }
    const QueryResult &query(int index) const { return m_queries[size_t(index)]; }
    // Runs a query statement again, with the values it was run with (after its rows changed).
    void rerunQuery(int index);
    long long organisation() const { return m_errNum; }

private:
    void exec(const std::vector<Stmt> &body);
    void exec(const Stmt &s);
    void runQuery(const Stmt &s);
    void runQuery(const Stmt &s, std::vector<std::pair<QString, db::Value>> bindings);
    void runRule(const Rule &rule, size_t loop);
    void instance(const Rule &rule);

    Num num(const Expr &e);
    class CallFrame;
    // The value of a flat form; `calls`: the frame of the calls its steps make.
    Num cells(const CellCode::Step *code, CallFrame *calls = nullptr);
    // The value of the steps after a Frame step, in a frame of their own.
    Num framed(const CellCode::Step *code);
    int64_t computedInteger(const Expr &e);
    const DataRow *fixedRow(int vo, int section, int row) const
    {
        return m_snapshot ? m_snapshot->fixedRow(vo, section, row) : m_cells.fixedRow(vo, section, row);
    }
    const DataRow *fixedRow(int section, int row) const
    {
        return m_snapshot ? m_snapshot->fixedRow(section, row) : m_cells.fixedRow(section, row);
    }
    bool boolean(const Expr &e);
    QString valueText(const Expr &e, int decimals);
    long double printed(const Num &v) const;
    // The free row's number as a finding carries it, in its STRK and its texts: kept in 8 bits
    // (ID_ROW 258 gives 2). Conditions read the whole ID_ROW.
    int64_t rowNumber() const { return m_free ? (m_free->row & 0xFF) : 0; }
    double read(const DataRow *row, int64_t column, const Expr &e);
    double queryNumber(const Expr &e);
    [[noreturn]] void fail(const Expr &e, const QString &message) const;

    CellSource &m_cells;
    const Snapshot *m_snapshot;  // m_cells.snapshot()
    InstanceReport &m_report;
    CheckSet m_set;
    const Block &m_block;
    QString m_errId;
    long long m_errNum;
    int m_form;
    int m_section;
    std::optional<long long> m_parentId;
    QChar m_separator;
    std::vector<int64_t> m_slots;
    std::vector<QueryResult> m_queries;
    int m_vo = 0;
    const DataRow *m_free = nullptr;
    const Rule *m_rule = nullptr;
    Missing m_missing = Missing::Zero;
    bool m_skipped = false;  // an absent row ended this instance (Missing skip)
    bool m_absent = false;   // an absent row was read since the flag was cleared
    // What the parameters of the calls in progress held before their calls, innermost last.
    struct Kept {
        int slot;
        int64_t value;
    };
    std::vector<Kept> m_kept;
};

}  // namespace kv::checks
