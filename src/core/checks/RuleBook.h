#pragma once
// The control rules as data: rule files (format in rules/README.md) compiled into small
// statement and expression trees that the check engine evaluates. The files are read by
// readRuleFiles (RuleFiles.h).

#include "platform/RuleFiles.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <stdexcept>
#include <vector>

namespace kv::checks {

// The three check sets, one directory of rule files each.
enum class CheckSet { Within, Cross, Dictionary };

// Kinds of values in rule expressions.
enum class Kind : uint8_t {
    Int,      // row, column, form-of-study numbers and integer constants
    Double,   // cells and expressions of cells (64-bit floating point)
    Fixed,    // four-decimal fixed point (decimal constants such as 0.5 and what they touch)
    Rounded,  // results of R1 and R2 and their sums
    Bool,
    Text,
};

// How a row is found in the check query.
enum class Lookup : uint8_t { VoSectionRow, SectionRow };

// What an absent row does to a rule instance.
enum class Missing : uint8_t { Skip, Zero, ZeroE };

struct Expr;
class RowQuery;
using ExprP = std::shared_ptr<const Expr>;

// An expression of cells in a flat form, for the evaluator to run without walking its tree:
// the operations in the order the tree does them, on a stack of values, each cell with its
// coordinates (literals or loop variables) in the operation that reads it. Sums over a loop
// are unrolled. What the flat form does not hold is evaluated as a tree (Tree, TreeCondition).
struct CellCode {
    struct Step {
        enum class Op : uint8_t {
            Cell,       // a: column, row
            CellAt,     // a: form of study, section, row, column (no form of study: any)
            FreeCell,   // a: column
            Integer,    // pushes the integer a[0]
            Zero,       // pushes the double 0 (a sum's start)
            Slot,       // pushes the slot a[0]
            Tree,       // pushes the value of the tree at `at`
            TreeCondition,  // pushes the truth of the tree at `at`
            Add, Sub, Mul, Div,  // of doubles
            Neg,
            Round,      // a[0]: decimals
            SetSlot,    // the slot a[0] takes value a[1] (a loop of a sum)
            Frame,      // first of a flat form that makes calls: its steps run in one frame
            Enter,      // a call of `at`: its arguments read from its node, then bound to its parameters
            Argument,   // argument a[1] of a call is a[0]
            Bind,       // a call of `at`: its parameters take the arguments of the steps before
            Leave,      // the a[0] parameters of the innermost call take back what they held
            Compare,    // rel: the relation of the two values on top
            CompareRounded,  // the same of two values rounded to a[0] and a[1] decimals
            And, Or, Implies, Iff, Not,
            End,        // the value on the stack is the expression's
        };
        Op op = Op::Integer;
        Lookup lookup = Lookup::VoSectionRow;
        uint8_t fromSlot = 0;  // bit i: a[i] is a slot (-1: the form of study), not a literal
        bool anyVo = false;    // CellAt without a form of study
        uint8_t rel = 0;       // Compare, CompareRounded: an Expr::Rel
        int32_t a[4] = {0, 0, 0, 0};
        const Expr *at = nullptr;  // the node the step stands for (its line, its messages)
    };
    static constexpr int MaxDepth = 32;   // values on the stack
    static constexpr int MaxArguments = 8;  // of a call whose arguments are in its steps
};

// Appends the flat form of an expression whose value or truth the evaluator computes from
// cells to `steps`, and the nodes it holds (not those left as trees) to `held`; false, with
// nothing appended, where it would not spare walking the tree. The nodes it names must live
// as long as the steps.
bool compileCells(const Expr &e, std::vector<CellCode::Step> &steps, std::vector<const Expr *> &held);

struct Expr {
    enum class Op : uint8_t {
        IntLit, FixedLit, TextLit,
        Slot,            // a loop variable or a parameter (slot)
        Vo, Row, Dic, Section, Head,
        Cell,            // args: column, row; the section under check
        CellAt,          // C(v, s, r, k); args: v (null for *), s, r, k
        FreeCell,        // GRk of the current free row; args: column
        QueryField,      // slot: query, text: field (args[0] appends a number to it)
        QueryRows,       // slot: query
        Call,            // a def: body, params
        Add, Sub, Mul, Div, Neg,
        Round,           // decimals
        Compare,         // args: operands, ops: relations between neighbours
        And, Or, Not, Implies, Iff,
        In,              // args[0] in values
        Concat,          // args: texts and integers
        Format,          // f0 / f1 / f2: decimals
        IntText,         // int(x)
        TwoDigits,       // nn(x), r2
        Join,            // J lists: decimals (-1 for int), text: the literal of an absent addend
        Sum,             // sum over a loop
        Choice,          // choice(condition, a, b)
    };
    enum class Rel : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

    // What the evaluator reads of every node comes first.
    Op op = Op::IntLit;
    Kind kind = Kind::Int;
    Lookup lookup = Lookup::VoSectionRow;
    int line = 0;
    int64_t i = 0;             // integer literal, fixed units, slot, decimals
    const CellCode::Step *code = nullptr;  // the flat form, once laid out (see compileCells)
    std::pmr::vector<ExprP> args;  // in the rule book's memory once it is laid out
    ExprP body;                // Call, Sum, Join over a loop
    std::vector<int> params;   // Call: the slots of the def's parameters
    std::vector<Rel> rels;     // Compare
    std::vector<int64_t> values;  // In; loop values of Sum and Join
    QString text;              // text literal, field name, absent-addend literal
};

struct Loop {
    int slot = -1;             // -1: the form of study (vo)
    QString variable;
    std::vector<int64_t> values;
};

struct Rule {
    // What the evaluator reads of every instance comes first.
    std::vector<Loop> loops;            // the rule's own loops, outer to inner
    std::vector<int64_t> voGuard;       // evaluated only in these forms of study (empty: all)
    std::vector<ExprP> operands;        // the named operands, all read before the condition
    const CellCode::Step *conditionCode = nullptr;  // the condition's flat form, when it has one
    bool hasRowGuard = false;
    bool findingWhen = false;           // true: a finding when the condition holds
    Missing missing = Missing::Zero;
    int64_t rowGuard = 0;               // evaluated only on free rows with this ID_ROW
    ExprP condition;
    int number = 0;
    QString file;
    int line = 0;
    ExprP strk, vo, section;            // null: the set's default
    ExprP name, err;
};

struct Stmt {
    enum class Type : uint8_t { For, If, Rows, Query, Rule };
    // What the evaluator reads of a rule's statement comes first.
    Type type = Type::Rule;
    int line = 0;
    std::shared_ptr<const Rule> rule;   // Rule
    Loop loop;                          // For
    ExprP condition;                    // If; Rows (may be null)
    std::vector<Stmt> body;             // For, If, Rows
    int querySlot = -1;                 // Query
    QString sql;
    std::vector<std::pair<QString, ExprP>> parameters;  // Query: marker as written (":ID"), value (null: :ID or :VO)
    std::shared_ptr<const RowQuery> rowQuery;  // Query: the same, answered from the rows in memory; null when it is not of that form
};

// The rules of one section (within-section and dictionary-row sets) or of one group
// (cross-section set).
struct Block {
    int id = 0;                // section identifier, or group number
    QString title;             // printed number or title
    QString file;
    int line = 0;
    std::vector<Stmt> body;
    int slotCount = 0;
    int queryCount = 0;
    std::vector<int> ruleNumbers;  // in file order
};

class RuleBook {
public:
    // Reads every "*.rules" file under dir/within, dir/cross and dir/dictionary (each
    // directory optional). Raises RuleError at the first malformed rule.
    static RuleBook loadDirectory(const QString &dir);
    // The rules built into the program, read and checked at the first call.
    static const RuleBook &builtIn();

    // Adds the rules of one file's text.
    void parse(CheckSet set, const QString &text, const QString &fileName);

    const Block *section(CheckSet set, int id) const;  // nullptr: no rules
    const std::vector<Block> &groups() const { return m_groups; }  // cross set, in group order
    int ruleCount(CheckSet set, int id) const;
    QStringList files() const { return m_files; }

private:
    // Lays the expression trees out in memory in the order the evaluator reads them.
    void layOut();

    std::map<int, Block> m_within;
    std::map<int, Block> m_dictionary;
    std::vector<Block> m_groups;
    QStringList m_files;
    std::shared_ptr<const std::vector<CellCode::Step>> m_code;  // the flat forms of the expressions laid out
};

}  // namespace kv::checks
