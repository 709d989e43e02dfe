/*
 * Checks convert::toColumn, which turns a cell's text into a db::Value of the named column type.
 * Numbers may carry surrounding blanks and a comma as decimal separator, and TEXT keeps its
 * blanks. Text that does not convert throws InputFileError, whose message names both the column
 * and the text.
 */
#include "platform/Convert.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(Convert, TextToColumnTypes)
{
    struct Case {
        const char *text, *type;
        db::Value expected;
    };
    // "12,0" passes as INTEGER because its fraction is zero, while "1.5" as INTEGER is rejected
    // below.
    const Case cases[] = {
        {"12", "INTEGER", 12},
        {" 12 ", "INTEGER", 12},
        {"12,0", "INTEGER", 12},
        {"1,5", "REAL", 1.5},
        {"1.5", "REAL", 1.5},
        {"-0.25", "REAL", -0.25},
        {"1", "BOOLEAN", true},
        {"-1", "BOOLEAN", true},
        {"false", "BOOLEAN", false},
        {"2023-04-01", "DATETIME", "2023-04-01"},
        {"2023-04-01T10:20:30", "DATETIME", "2023-04-01T10:20:30"},
        {"  текст ", "TEXT", "  текст "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(convert::toColumn(c.text, c.type, "F"), c.expected) << c.text << " as " << c.type;
}

TEST(Convert, TextsThatDoNotConvertAreErrors)
{
    const std::pair<const char *, const char *> bad[] = {
        {"abc", "REAL"}, {"1.234,5", "REAL"}, {"1.5", "INTEGER"}, {"12a", "INTEGER"},
        {"yes", "BOOLEAN"}, {"01.04.2023", "DATETIME"}, {"inf", "REAL"},
    };
    for (const auto &[text, type] : bad) EXPECT_THROW(convert::toColumn(text, type, "F"), InputFileError) << text;
    try {
        // The third argument is the column name the error message must carry.
        convert::toColumn("abc", "REAL", "GR3");
        ADD_FAILURE() << "\"abc\" was taken as a number";
    } catch (const InputFileError &e) {
        EXPECT_TRUE(e.message().contains("GR3"));
        EXPECT_TRUE(e.message().contains("abc"));
    }
}
