/*
 * Turns a number or condition expression into a flat list of stack steps, so that only the parts
 * that cannot be flattened are still walked as trees. `compileCells` picks `value` or `condition`
 * for the root, and each of those recurses through `Compiler`. `Compiler` appends steps, tracks
 * the stack depth each step leaves, and records every node its steps fully cover in `held`. Any
 * part it cannot flatten becomes a single Tree or TreeCondition step that pushes one result. A
 * limit broken anywhere clears `ok`, and the whole node then stays a tree.
 */
#include "checks/RuleBook.h"

#include <limits>

namespace kv::checks {

namespace {

using Op = Expr::Op;
using Step = CellCode::Step;

// Cap on the steps of one node; going past it clears `ok`.
constexpr size_t MaxSteps = 4096;

// Step operands are 32-bit; a literal outside that range becomes a Tree step, while an
// out-of-range rounding place or loop value fails the compilation.
bool fits(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

// The numeric nodes the flat form holds; the others are evaluated as trees.
bool flatNumber(const Expr &e)
{
    // Argument counts are checked, so a malformed node is never flattened; arithmetic and sums
    // qualify only when typed Double, and calls only with a body whose parameters match the
    // arguments and a result that is neither Bool nor Text.
    switch (e.op) {
    case Op::Cell: return e.args.size() == 2;
    case Op::CellAt: return e.args.size() == 4;
    case Op::FreeCell: return e.args.size() == 1;
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div: return e.kind == Kind::Double && e.args.size() == 2;
    case Op::Sum: return e.kind == Kind::Double && e.body && !e.params.empty();
    case Op::Neg:
    case Op::Round: return e.args.size() == 1;
    case Op::Call: return e.body && e.params.size() == e.args.size() && e.kind != Kind::Bool && e.kind != Kind::Text;
    default: return false;
    }
}

bool flatCondition(const Expr &e)
{
    switch (e.op) {
    case Op::Compare: return e.args.size() == 2 && e.rels.size() == 1;
    case Op::And:
    case Op::Or:
    case Op::Implies:
    case Op::Iff: return e.args.size() == 2;
    case Op::Not: return e.args.size() == 1;
    default: return false;
    }
}

// `ok` only ever goes from true to false, and every emitting method returns at once after that.
class Compiler {
public:
    bool ok = true;
    // Makes `compileCells` put a Frame step before everything else.
    bool calls = false;  // the steps make calls
    std::vector<Step> steps;
    std::vector<const Expr *> held;  // the nodes done in steps

    // Emits the steps that leave the value of e, as the evaluator computes it, on the stack.
    void value(const Expr &e)
    {
        if (!ok) return;
        switch (e.op) {
        case Op::IntLit:
            if (fits(e.i)) {
                Step s;
                s.op = Step::Op::Integer;
                s.a[0] = int32_t(e.i);
                return push(s, 1);
            }
            return tree(e);
        case Op::Slot: {
            Step s;
            s.op = Step::Op::Slot;
            s.a[0] = int32_t(e.i);
            return push(s, 1);
        }
        default: break;
        }
        // An unflattenable node still leaves exactly one value, through a Tree step that pushes 1.
        if (!flatNumber(e)) return tree(e);
        switch (e.op) {
        case Op::Cell:
        case Op::CellAt:
        case Op::FreeCell: return cell(e);
        default: held.push_back(&e); break;
        }
        switch (e.op) {
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div: {
            value(*e.args[0]);
            value(*e.args[1]);
            // Two operands are popped and one result is pushed, so the depth drops by 1.
            return push(step(e.op == Op::Add ? Step::Op::Add : e.op == Op::Sub ? Step::Op::Sub : e.op == Op::Mul ? Step::Op::Mul : Step::Op::Div, e), -1);
        }
        case Op::Neg:
            value(*e.args[0]);
            return push(step(Step::Op::Neg, e), 0);
        case Op::Round: {
            value(*e.args[0]);
            Step s = step(Step::Op::Round, e);
            if (!fits(e.i)) ok = false;
            s.a[0] = int32_t(e.i);
            return push(s, 0);
        }
        // With values {1, 2}, the steps are: Zero, SetSlot 1, body, Add, SetSlot 2, body, Add.
        // Only `params[0]` is set, and the depth returns to one value after each Add.
        case Op::Sum: {
            // From 0, each value of the loop added in turn.
            push(step(Step::Op::Zero, e), 1);
            for (int64_t v : e.values) {
                if (!fits(v)) ok = false;
                Step set = step(Step::Op::SetSlot, e);
                set.a[0] = e.params[0];
                set.a[1] = int32_t(v);
                push(set, 0);
                value(*e.body);
                push(step(Step::Op::Add, e), -1);
            }
            return;
        }
        case Op::Call: {
            // Arguments that are literals or loop variables go into the steps; the others are
            // read from the call's node.
            bool plain = e.args.size() <= size_t(CellCode::MaxArguments);
            std::vector<Step> arguments;
            for (size_t i = 0; plain && i < e.args.size(); ++i) {
                Step a = step(Step::Op::Argument, e);
                plain = coordinate(e.args[i], a, 0);
                a.a[1] = int32_t(i);
                arguments.push_back(a);
            }
            if (plain)
                for (const Step &a : arguments) push(a, 0);
            push(step(plain ? Step::Op::Bind : Step::Op::Enter, e), 0);
            calls = true;
            value(*e.body);
            Step leave = step(Step::Op::Leave, e);
            leave.a[0] = int32_t(e.params.size());
            return push(leave, 0);
        }
        default: return tree(e);
        }
    }

    // Emits the steps that leave the truth of e on the stack.
    void condition(const Expr &e)
    {
        if (!ok) return;
        if (!flatCondition(e)) {
            // A non-flat condition pushes its truth through a single TreeCondition step.
            push(step(Step::Op::TreeCondition, e), 1);
            return;
        }
        held.push_back(&e);
        switch (e.op) {
        case Op::Compare: {
            const Expr &x = *e.args[0], &y = *e.args[1];
            Step s;
            s.at = &e;
            s.rel = uint8_t(e.rels[0]);
            // Both sides must be single-operand roundings to 0–2 places. Their operands are pushed
            // unrounded, and the places go in `a[0]` and `a[1]`. The Round nodes themselves are
            // not added to `held`.
            if (x.op == Op::Round && y.op == Op::Round && x.args.size() == 1 && y.args.size() == 1 && x.i >= 0 && x.i <= 2 &&
                y.i >= 0 && y.i <= 2) {
                // Two rounded values: compared as the evaluator compares them, from their operands.
                value(*x.args[0]);
                value(*y.args[0]);
                s.op = Step::Op::CompareRounded;
                s.a[0] = int32_t(x.i);
                s.a[1] = int32_t(y.i);
            } else {
                value(x);
                value(y);
                s.op = Step::Op::Compare;
            }
            // Two values are replaced by one truth.
            return push(s, -1);
        }
        case Op::Not:
            condition(*e.args[0]);
            return push(step(Step::Op::Not, e), 0);
        default:
            condition(*e.args[0]);
            condition(*e.args[1]);
            return push(step(e.op == Op::And ? Step::Op::And : e.op == Op::Or ? Step::Op::Or : e.op == Op::Implies ? Step::Op::Implies : Step::Op::Iff, e), -1);
        }
    }

private:
    static Step step(Step::Op op, const Expr &e)
    {
        Step s;
        s.op = op;
        s.at = &e;
        return s;
    }

    // The depth is checked after every step, so a peak anywhere inside a nested expression counts,
    // not just the final depth.
    void push(const Step &s, int delta)
    {
        steps.push_back(s);
        m_depth += delta;
        if (m_depth > CellCode::MaxDepth || steps.size() > MaxSteps) ok = false;
    }

    void tree(const Expr &e) { push(step(Step::Op::Tree, e), 1); }

    // A literal or a loop variable goes into the step; false for any other coordinate.
    static bool coordinate(const ExprP &c, Step &s, int index)
    {
        if (c->op == Op::Slot && c->i >= 0 && fits(c->i)) {
            s.fromSlot |= uint8_t(1u << index);
            s.a[index] = int32_t(c->i);
            return true;
        }
        if (c->op == Op::IntLit && fits(c->i)) {
            s.a[index] = int32_t(c->i);
            return true;
        }
        if (c->op == Op::Vo) {
            s.fromSlot |= uint8_t(1u << index);
            s.a[index] = -1;
            return true;
        }
        return false;
    }

    // A cell is held only when all of its coordinates are plain. Otherwise the whole cell falls
    // back to a Tree step. A CellAt with a null first argument is marked `anyVo` instead of being
    // read as a coordinate.
    void cell(const Expr &e)
    {
        Step s = step(Step::Op::Cell, e);
        s.lookup = e.lookup;
        bool plain = false;
        switch (e.op) {
        case Op::Cell: plain = coordinate(e.args[0], s, 0) && coordinate(e.args[1], s, 1); break;
        case Op::CellAt:
            s.op = Step::Op::CellAt;
            s.anyVo = !e.args[0];
            plain = (s.anyVo || coordinate(e.args[0], s, 0)) && coordinate(e.args[1], s, 1) && coordinate(e.args[2], s, 2) &&
                    coordinate(e.args[3], s, 3);
            break;
        default:
            s.op = Step::Op::FreeCell;
            plain = coordinate(e.args[0], s, 0);
            break;
        }
        if (plain) {
            held.push_back(&e);
            push(s, 1);
        } else {
            tree(e);
        }
    }

    int m_depth = 0;
};

}  // namespace

bool compileCells(const Expr &e, std::vector<Step> &steps, std::vector<const Expr *> &held)
{
    // The caller's `steps` and `held` are only appended to after every check has passed, so a
    // false result leaves them untouched.
    Compiler c;
    if (flatCondition(e))
        c.condition(e);
    else if (flatNumber(e))
        c.value(e);
    else
        return false;
    // A node whose flat form only walks trees is left as it is (a cell whose coordinates are
    // computed would only call itself).
    if (!c.ok || c.held.empty()) return false;
    if (c.calls) {
        Step frame;
        frame.op = Step::Op::Frame;
        frame.at = &e;
        steps.push_back(frame);
    }
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    // Every compiled node ends with End, which points back at the root.
    Step end;
    end.op = Step::Op::End;
    end.at = &e;
    steps.push_back(end);
    held.insert(held.end(), c.held.begin(), c.held.end());
    return true;
}

}  // namespace kv::checks
