/*
 * Exercises the cell-level text rules under a given decimal separator. decimal::format renders a
 * stored number through a grid format. decimal::parse and convertTypedText turn typed text back
 * into a value or a rejection message. filterKey decides, per keystroke, what a cell receives from
 * its section tag, field, row and current text. Each test loops over a table of cases and streams
 * the failing case's inputs into the assertion message.
 */
#include "platform/Decimal.h"
#include "workspace/CellRules.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The workspace's decimal separator once the main window has been shown.
constexpr QChar Comma = QLatin1Char(',');

}  // namespace

// Halves under "0" go away from zero, so 2.5 gives 3 and -2.5 gives -3. A value of -0.04 at one
// decimal prints "0,0" with no sign. An empty format prints the shortest text, so 0.1 + 0.2 shows
// "0,3". The format "0.##" drops trailing zeros together with the separator.
TEST(CommaSeparator, FormatsFollowTheGridFormats)
{
    struct Case {
        double v;
        const char *format, *text;
    };
    const Case cases[] = {
        {12.34, "0", "12"},   {2.5, "0", "3"},        {-2.5, "0", "-3"},     {0.25, "0.0", "0,3"},
        {4.0, "0.0", "4,0"},  {1234.5, "0.00", "1234,50"}, {-0.04, "0.0", "0,0"}, {1.5, "", "1,5"},
        {1e6, "", "1000000"}, {0.1 + 0.2, "", "0,3"},  {7.0, "0.##", "7"},   {7.25, "0.##", "7,25"},
    };
    for (const auto &c : cases) EXPECT_EQ(decimal::format(c.v, c.format, Comma), c.text) << c.v << " " << c.format;
}

TEST(CommaSeparator, TypedTextBecomesAStoredValue)
{
    struct Case {
        const char *text, *editFormat;
        bool accepted;
        double value;
        QString message;
    };
    // The edit format rounds before storing, so "12,35" under "0.0" becomes 12.4 while an empty
    // format keeps 12.34. Empty text is accepted as 0. Ten digits pass, but eleven are rejected as
    // too long. A point or a second comma is a bad number.
    const Case cases[] = {
        {"12,34", "0", true, 12, {}},
        {"12,34", "0.0", true, 12.3, {}},
        {"12,35", "0.0", true, 12.4, {}},
        {"12,34", "", true, 12.34, {}},
        {"1234", "0", true, 1234, {}},
        {"", "0", true, 0, {}},
        {"12345678901", "0", false, 0, MsgValueTooLong},
        {"1234567890", "0", true, 1234567890, {}},
        {"12.5", "0", false, 0, MsgBadNumber},
        {"1,2,3", "0", false, 0, MsgBadNumber},
        {"abc", "0", false, 0, MsgBadNumber},
    };
    for (const auto &c : cases) {
        const SetTextResult r = convertTypedText(c.text, c.editFormat, Comma);
        EXPECT_EQ(r.accepted, c.accepted) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
        // The value is compared only for accepted text; a rejected result's value is not checked
        // here.
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(r.value.toDouble(), c.value) << c.text;
        }
    }
    // Pinning the exact message texts makes any change to the wording the user sees fail here.
    EXPECT_EQ(MsgBadNumber, "Неверный формат или значение вне допустимого диапазона");
    EXPECT_EQ(MsgValueTooLong, "Значение превышает предельно допустимое.");
}

TEST(DecimalSeparator, TextsAreWrittenAndReadWithTheSeparatorGiven)
{
    const QChar point = QLatin1Char('.');
    EXPECT_EQ(decimal::format(1234.5, "0.00", point), "1234.50");
    EXPECT_EQ(decimal::format(0.1 + 0.2, "", point), "0.3");
    EXPECT_EQ(decimal::parse("-2.5", point), -2.5);
    // Under a point separator a comma is not read at all, so the same text parses only when the
    // matching separator is given.
    EXPECT_EQ(decimal::parse("2,5", point), std::nullopt);
    EXPECT_EQ(decimal::parse("2,5", Comma), 2.5);
    const SetTextResult withPoint = convertTypedText("12.35", "0.0", point);
    EXPECT_TRUE(withPoint.accepted);
    EXPECT_DOUBLE_EQ(withPoint.value.toDouble(), 12.4);
    const SetTextResult comma = convertTypedText("12,35", "0.0", point);
    EXPECT_FALSE(comma.accepted);
    EXPECT_EQ(comma.message, MsgBadNumber);
}

TEST(CommaSeparator, KeysTheCellsAccept)
{
    struct Case {
        int tag;
        const char *field, *row, *cellText;
        char key;
        QChar expected;
    };
    // A default QChar is the null character; filterKey returning it means the key is swallowed,
    // which differs from returning KeyEscape.
    const QChar swallowed;
    // Tag 1 turns '-' and 'e' into a space. In the one-digit rows a '2' typed after "0" is
    // swallowed, while a '1', or an empty cell, lets the key in. Separators that a row does not
    // allow map to KeyEscape.
    const Case cases[] = {
        {1, "GR3", "01", "", '-', QLatin1Char(' ')},
        {1, "GR3", "01", "", 'e', QLatin1Char(' ')},
        {1, "GR3", "01", "", '5', QLatin1Char('5')},
        // one-digit rule of section 1.2, rows 14 to 17, column 3
        {2, "GR3", "14", "0", '2', swallowed},
        {2, "GR3", "14", "0", '1', QLatin1Char('1')},
        {2, "GR3", "14", "", '2', QLatin1Char('2')},
        {2, "GR3", "13", "0", '2', QLatin1Char('2')},
        // section 4.2: no separator except rows 13 to 15
        {39, "GR5", "12", "", ',', KeyEscape},
        {39, "GR5", "13", "", ',', QLatin1Char(',')},
        // section 4.3: one digit except rows 08, 09
        {40, "GR6", "08", "1", '5', QLatin1Char('5')},
        {40, "GR6", "07", "1", '5', swallowed},
        {40, "GR7", "07", "1", '5', QLatin1Char('5')},
        // section 7.1: row 04 one digit; separators only in row 07
        {53, "GR8", "04", "1", '7', swallowed},
        {53, "GR8", "07", "", ',', QLatin1Char(',')},
        {53, "GR8", "05", "", '.', KeyEscape},
        // section 8
        {56, "GR9", "02", "1", '3', swallowed},
        {56, "GR3", "11", "0", '3', swallowed},
        {56, "GR3", "12", "0", '3', QLatin1Char('3')},
    };
    for (const auto &c : cases) {
        const KeyContext ctx{c.tag, c.field, c.row, c.cellText};
        EXPECT_EQ(filterKey(ctx, QLatin1Char(c.key)), c.expected) << c.tag << " " << c.field << " row " << c.row << " key " << c.key;
    }
    // needsPostBeforeKey takes the same context without a key; it holds for row 14 under the
    // one-digit rule and not for row 12 outside it.
    EXPECT_TRUE(needsPostBeforeKey({2, "GR3", "14", ""}));
    EXPECT_FALSE(needsPostBeforeKey({2, "GR3", "12", ""}));
}
