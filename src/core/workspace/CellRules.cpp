/*
 * kRules lists, per section tag, which key rule holds for which GR columns and rows. The rule
 * lookups search that table. filterKey rewrites or swallows typed keys by those rules, and
 * convertTypedText turns typed text into the value to store.
 */
#include "workspace/CellRules.h"

#include "platform/Decimal.h"

#include <initializer_list>

namespace kv {

namespace {

struct SectionRule {
    int tag;
    KeyRule rule;
    std::initializer_list<int> columns;  // GR numbers; empty: every column
    std::initializer_list<int> rows;     // empty: every row
    bool exceptRows;                     // rows lists the rows the rule does not apply to
};

const SectionRule kRules[] = {
    {2, KeyRule::OneDigit, {3}, {14, 15, 16, 17}, false},
    {3, KeyRule::OneDigit, {3, 4, 5}, {}, false},
    {39, KeyRule::NoDecimalSeparator, {}, {13, 14, 15}, true},
    {40, KeyRule::OneDigit, {3, 4, 5, 6}, {8, 9}, true},
    {44, KeyRule::OneDigit, {3, 4}, {}, false},
    {52, KeyRule::OneDigit, {}, {18}, false},
    {53, KeyRule::OneDigit, {}, {4}, false},
    {53, KeyRule::NoDecimalSeparator, {}, {7}, true},
    {56, KeyRule::OneDigit, {8, 9, 10, 11, 12, 13, 14}, {1, 2}, false},
    {56, KeyRule::OneDigit, {3}, {10, 11}, false},
};

// "GR12" gives 12 and "gr3" gives 3. A field not starting with GR, or not numeric after it, gives
// -1, which matches no listed column.
int columnOf(const QString &field)
{
    if (!field.startsWith(QLatin1String("GR"), Qt::CaseInsensitive)) return -1;
    bool ok = false;
    const int k = field.mid(2).toInt(&ok);
    return ok ? k : -1;
}

bool contains(std::initializer_list<int> list, int v)
{
    for (int x : list)
        if (x == v) return true;
    return false;
}

// With {40, OneDigit, {3,4,5,6}, {8,9}, true}, column 4 row 10 applies: the row is not listed,
// false != true. Row 8 does not apply.
bool applies(const SectionRule &r, int tag, int column, int row)
{
    if (r.tag != tag) return false;
    if (r.columns.size() && !contains(r.columns, column)) return false;
    if (r.rows.size() == 0) return true;
    return contains(r.rows, row) != r.exceptRows;
}

bool hasRule(KeyRule rule, int tag, const QString &field, int row)
{
    const int column = columnOf(field);
    for (const auto &r : kRules)
        if (r.rule == rule && applies(r, tag, column, row)) return true;
    return false;
}

int rowOf(const QString &text)
{
    bool ok = false;
    const int row = text.trimmed().toInt(&ok);
    // Unreadable row text gives -1. Rules listing rows then skip the cell, and rules excepting
    // rows apply to it.
    return ok ? row : -1;
}

}  // namespace

bool oneDigitRule(int tag, const QString &field, int row) { return hasRule(KeyRule::OneDigit, tag, field, row); }

bool noSeparatorRule(int tag, int row)
{
    for (const auto &r : kRules)
        if (r.rule == KeyRule::NoDecimalSeparator && r.tag == tag && applies(r, tag, -1, row)) return true;
    return false;
}

bool needsPostBeforeKey(const KeyContext &ctx) { return oneDigitRule(ctx.sectionTag, ctx.field, rowOf(ctx.rowNumber)); }

QChar filterKey(const KeyContext &ctx, QChar key)
{
    // Signs and exponents cannot be typed.
    if (key == QLatin1Char('+') || key == QLatin1Char('-') || key == QLatin1Char('E') || key == QLatin1Char('e'))
        key = QLatin1Char(' ');
    const int row = rowOf(ctx.rowNumber);
    // A separator in a cell that bars it becomes Escape.
    if (noSeparatorRule(ctx.sectionTag, row) && (key == QLatin1Char(',') || key == QLatin1Char('.'))) key = KeyEscape;
    if (oneDigitRule(ctx.sectionTag, ctx.field, row)) {
        const bool passes = key == KeyBackspace || key == QLatin1Char(' ') || key == QLatin1Char('0') ||
                            key == QLatin1Char('1');
        // A key other than backspace, blank, 0 or 1 is swallowed only when the stored cell already
        // holds one character.
        if (!passes && ctx.cellText.size() == 1) return QChar();
    }
    return key;
}

SetTextResult convertTypedText(const QString &text, const QString &editFormat, QChar separator)
{
    // An empty cell stores zero.
    if (text.isEmpty()) return {true, db::Value(0.0), {}};
    if (text.size() > 10) return {false, {}, MsgValueTooLong};
    const auto number = decimal::parse(text, separator);
    if (!number) return {false, {}, MsgBadNumber};
    // Text without the separator is stored as parsed. With a separator and an edit format, it is
    // formatted and parsed again, so the stored value is the rounded one shown.
    if (!text.contains(separator)) return {true, db::Value(*number), {}};
    if (editFormat.isEmpty()) return {true, db::Value(*number), {}};
    const auto rounded = decimal::parse(decimal::format(*number, editFormat, separator), separator);
    if (!rounded) return {false, {}, MsgBadNumber};
    return {true, db::Value(*rounded), {}};
}

}  // namespace kv
