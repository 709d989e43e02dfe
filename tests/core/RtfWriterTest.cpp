// The RTF writer: texts escaped for RTF, blocks laid out as table rows with merged cells
// where a title spans several rows, one page break per page.

#include "reports/RtfWriter.h"

#include <gtest/gtest.h>

using namespace kv::reports;

TEST(RtfWriter, EscapesTextsForRtfAndKeepsTheWindows1251Fallback)
{
    const struct {
        const char *text;
        const char *rtf;
    } cases[] = {
        {"a{b}c\\d", "a\\{b\\}c\\\\d"},
        {"Ая", "\\u1040\\'c0\\u1103\\'ff"},
        {"Ё №", "\\u1025\\'a8 \\u8470\\'b9"},
        {"≤", "\\u8804?"},                      // not in the code page
        {"\xEF\xBF\xBF", "\\u-1?"},              // above 0x7FFF: a negative number
        {"\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},  // outside the basic plane: a surrogate pair
        {"a\tb\nc\x01", "a\\tab b\\line c"},
    };
    for (const auto &c : cases) EXPECT_EQ(rtf::escaped(QString::fromUtf8(c.text)), QByteArray(c.rtf)) << c.text;
}

TEST(RtfWriter, TitlesSpanningRowsBecomeMergedCellsAndPagesBreak)
{
    FontSpec bold;
    bold.bold = true;
    const auto block = [](double x, double y, double w, double h, const QString &text, bool frame = true) {
        ReportItem b;
        b.rect = QRectF(x, y, w, h);
        b.lines = text.split('\n');
        b.lineHeight = 4;
        b.frame = frame;
        return b;
    };
    // Page 1: a heading, then a table whose first title spans the two title rows.
    ReportPage first;
    first.items.push_back(block(10, 10, 200, 6, QStringLiteral("Раздел 1.1."), false));
    first.items.back().font = bold;
    first.items.push_back(block(10, 20, 50, 20, QStringLiteral("Наименование")));
    first.items.push_back(block(60, 20, 40, 10, QStringLiteral("Всего")));
    first.items.push_back(block(60, 30, 20, 10, QStringLiteral("3")));
    first.items.push_back(block(80, 30, 20, 10, QStringLiteral("4")));
    first.items.push_back(block(100, 100, 50, 5, QStringLiteral("Страница 1 из 2"), false));
    ReportPage second;
    second.items.push_back(block(30, 10, 40, 6, QStringLiteral("Страница 2 из 2"), false));

    const QByteArray out = rtf::write({first, second}, QSizeF(297, 210), QMarginsF(10, 10, 10, 10), 1.0, 0.4);
    EXPECT_TRUE(out.startsWith("{\\rtf1\\ansi\\ansicpg1251"));
    EXPECT_TRUE(out.endsWith("}\n"));
    EXPECT_EQ(out.count('{'), out.count('}'));
    EXPECT_TRUE(out.contains("\\paperw16838\\paperh11906")) << "A4 landscape in twips";
    EXPECT_TRUE(out.contains("\\landscape"));
    EXPECT_TRUE(out.contains("\\margl567")) << "the leftmost block at 10 mm";
    EXPECT_TRUE(out.contains("\\margt567"));
    EXPECT_EQ(out.count("\\pagebb"), 1);
    EXPECT_EQ(out.count("\\clvmgf"), 1) << "the spanning title starts a merged cell";
    EXPECT_EQ(out.count("\\clvmrg"), 1) << "and continues in the second title row";
    EXPECT_EQ(out.count("\\row"), 5) << "heading, two title rows, footer of page 1, footer of page 2";
    // The second page's footer keeps its place: an empty cell of 20 mm before it.
    EXPECT_TRUE(out.contains("\\cellx1134\n\\clvertalt"));
    EXPECT_TRUE(out.contains("\\b\\i0 \\u1056\\'d0"));
    EXPECT_FALSE(out.contains("\\pict"));
}

// The report's own margins, whatever its blocks; a caption narrower than the page (a barcode's
// text, centred below the bars) starts its cell where its text starts; and the last row of
// the document leaves room above the bottom margin for the paragraph that ends it.
TEST(RtfWriter, KeepsTheReportsMarginsAndPlacesANarrowCaptionWhereItsTextStarts)
{
    const auto block = [](double x, double y, double w, double h, const QString &text, Align align, double offset) {
        ReportItem b;
        b.rect = QRectF(x, y, w, h);
        b.lines = {text};
        b.offsets = {offset};
        b.lineHeight = 4;
        b.align = align;
        return b;
    };
    ReportPage page;
    page.items.push_back(block(10, 50, 90, 5, QStringLiteral("670-0000101500"), Align::Center, 30));
    page.items.push_back(block(10, 195, 277, 5, QStringLiteral("Страница 1 из 1"), Align::Right, 250));
    const QByteArray out = rtf::write({page}, QSizeF(297, 210), QMarginsF(10, 12, 15, 10), 1.0, 0.4);
    EXPECT_TRUE(out.contains("\\margl567\\margr850\\margt680\\margb567")) << out.left(400).toStdString();
    // The caption's text 30 mm into its block: an empty cell up to there, then the text from
    // the cell's left edge.
    EXPECT_TRUE(out.contains("\\cellx1701\n\\clvertalt\\clpadt23\\clpadft3\\cellx5102\n\\pard\\plain\\intbl\\cell\n"
                             "\\pard\\plain\\intbl\\ql\\sl-227\\slmult0\\f0\\fs16\\b0\\i0 670-0000101500"))
        << out.toStdString();
    // The page footer, which fills its width, stays right-aligned in it.
    EXPECT_TRUE(out.contains("\\qr\\sl-227\\slmult0\\f0\\fs16\\b0\\i0 \\u1057"));
    // Below the top margin: the caption 38 mm down (2155 twips), 283 twips high; the footer's
    // 284 twips end 20 twips above the bottom margin (10659 twips down) where the paper has
    // them end on it: 7917 twips between.
    EXPECT_TRUE(out.contains("\\fs2\\sl-2155\\slmult0\\par\n"));
    EXPECT_TRUE(out.contains("\\fs2\\sl-7917\\slmult0\\par\n")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("\\fs2\\sl-20\\slmult0\\par}\n"));
}
