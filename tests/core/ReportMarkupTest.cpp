/*
 * Checks that styledText turns HTML-like markup into plain text with one style byte per character,
 * and that the template parser reads an optional "markup" flag at the end of a column. The marked
 * helper writes the styles back into the text as marks, so each case is compared as one string.
 */
#include "reports/ReportTemplate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kv::reports;

namespace {

// The text with its styled parts marked: *bold*, _italic_, #bold italic#.
QString marked(const StyledText &s)
{
    QString out;
    for (qsizetype i = 0; i < s.text.size(); ++i) {
        const unsigned char style = s.styles[size_t(i)];
        // Both flags give "#", Bold alone "*", and any other non-zero style "_".
        const QString mark = style == (StyledText::Bold | StyledText::Italic) ? "#" : style == StyledText::Bold ? "*" : style ? "_" : "";
        out += mark + s.text[i] + mark;
    }
    // Each character gets its own pair of marks. For example, bold "иным" becomes "*и**н**ы**м*",
    // and dropping the doubled marks joins it into "*иным*".
    return out.replace("**", "").replace("__", "").replace("##", "");
}

}  // namespace

TEST(ReportMarkup, TextAndStyles)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"по <b>иным</b> субъектам", "по *иным* субъектам"},
        {" a<br> - b<BR/><i>c &amp; d</i>", " a\n - b\n_c & d_"},
        {"<b>x<i>y</i></b>z", "*x*#y#z"},
        {"<strong>s</strong><em>e</em><span>t</span>", "*s*_e_t"},
        {"&lt;b&gt; 2 < 3 &unknown;", "<b> 2 < 3 &unknown;"},
        {"</b>unbalanced", "unbalanced"},
    };
    for (const auto &[html, expected] : cases) {
        const StyledText s = styledText(html);
        // Every character of the text must have exactly one style entry.
        EXPECT_EQ(s.text.size(), qsizetype(s.styles.size()));
        EXPECT_EQ(marked(s), expected) << html.toStdString();
    }
}

TEST(ReportMarkup, ColumnsMarkedInTheTemplate)
{
    const QString head = "[report]\ndataset = D\n[columns]\n";
    const auto tpl = ReportTemplate::parse(head + "column = A | 10 | left | [a] | markup\ncolumn = B | 10 | left | [b]\n", "t.fr3");
    ASSERT_EQ(tpl.columns.size(), 2u);
    EXPECT_TRUE(tpl.columns[0].markup);
    EXPECT_FALSE(tpl.columns[1].markup);
    // A fifth column field other than "markup" makes the template fail with InputFileError.
    EXPECT_THROW(ReportTemplate::parse(head + "column = A | 10 | left | [a] | bold\n", "t.fr3"), kv::InputFileError);
}
