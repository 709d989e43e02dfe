// The RTF writer: texts escaped for RTF; each page a section with its footer, the blocks as
// table rows of exact heights with merged cells where a title spans several rows, the tables
// at their places by filler paragraphs of exact heights.

#include "reports/RtfWriter.h"

#include <QRegularExpression>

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
        {"1.1  a   b", "1.1 { }a { } b"},  // a blank after a blank in a group of its own
    };
    for (const auto &c : cases) EXPECT_EQ(rtf::escaped(QString::fromUtf8(c.text)), QByteArray(c.rtf)) << c.text;
}

namespace {

ReportItem block(double x, double y, double w, double h, const QString &text, bool frame = true, Align align = Align::Left)
{
    ReportItem b;
    b.rect = QRectF(x, y, w, h);
    b.lines = text.split('\n');
    b.offsets = QList<double>(b.lines.size(), 0.0);
    b.lineHeight = 4;
    b.frame = frame;
    b.align = align;
    return b;
}

ReportItem footer(const QString &text)
{
    ReportItem b = block(10, 195, 277, 5, text, false, Align::Right);
    b.pageFooter = true;
    return b;
}

int twips(double mm) { return qRound(mm * 1440 / 25.4); }

// The values of a control word in the order it occurs ("\\margtsxn" → its numbers).
std::vector<int> values(const QByteArray &rtf, const char *word)
{
    std::vector<int> out;
    const QRegularExpression re(QStringLiteral("\\\\%1(-?\\d+)").arg(QLatin1String(word)));
    for (auto it = re.globalMatch(QString::fromLatin1(rtf)); it.hasNext();) out.push_back(it.next().captured(1).toInt());
    return out;
}

// Where the tables of a section's text or footer start (twips from the paper's top), read as a
// word processor lays the part out from `top`: filler paragraphs and rows one below another, a
// table ending below its last row's bottom line.
std::vector<int> tableTops(const QByteArray &part, int top)
{
    std::vector<int> out;
    int y = top, line = 0;
    bool inTable = false;
    static const QRegularExpression step(
        QStringLiteral("\\\\fs2\\\\sl-(\\d+)\\\\slmult0\\\\par|\\\\trrh-(\\d+)|\\\\clbrdrb\\\\brdrs\\\\brdrw(\\d+)"));
    for (auto it = step.globalMatch(QString::fromLatin1(part)); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            y += (inTable ? line : 0) + m.captured(1).toInt();
            inTable = false;
        } else if (!m.captured(2).isEmpty()) {
            if (!inTable) out.push_back(y);
            inTable = true;
            line = 0;
            y += m.captured(2).toInt();
        } else {
            line = std::max(line, m.captured(3).toInt());
        }
    }
    return out;
}

}  // namespace

// Each page is a section that starts a page: the paper and the report's margins, the top margin
// lowered where the text starts on it (the filler paragraph above the first table needs room),
// the bottom margin where the footer begins, the footer the section's own with its tables where
// the page has them; a page without a footer after one with it has an empty footer. The tables
// stand where their first blocks stand, a framed table ending half a point lower (its bottom
// line) and the text below it that much closer.
TEST(RtfWriter, EachPageIsASectionWithItsFooterAndItsTablesAtTheirPlaces)
{
    ReportPage first;  // a heading at the top margin, a framed table below, a footer
    first.items.push_back(block(10, 10, 200, 6, QStringLiteral("Раздел 1.1."), false));
    first.items.push_back(block(10, 20, 50, 10, QStringLiteral("Наименование")));
    first.items.push_back(block(60, 20, 40, 10, QStringLiteral("Всего")));
    first.items.push_back(block(10, 40, 90, 5, QStringLiteral("Справка"), false));
    first.items.push_back(footer(QStringLiteral("Страница 1 из 3")));
    ReportPage second;  // text lower down, a footer
    second.items.push_back(block(30, 50, 40, 6, QStringLiteral("Текст")));
    second.items.push_back(footer(QStringLiteral("Страница 2 из 3")));
    ReportPage third;  // no footer
    third.items.push_back(block(30, 50, 40, 6, QStringLiteral("Конец")));

    const QByteArray out = rtf::write({first, second, third}, QSizeF(297, 210), QMarginsF(10, 10, 10, 10), 1.0, 0.4);
    EXPECT_TRUE(out.startsWith("{\\rtf1\\ansi\\ansicpg1251"));
    EXPECT_TRUE(out.endsWith("}\n"));
    EXPECT_EQ(out.count('{'), out.count('}'));
    EXPECT_TRUE(out.contains("\\paperw16838\\paperh11906\\margl567\\margr567\\margt567\\margb567\\landscape\n"));
    EXPECT_EQ(out.count("\\sectd\\sbkpage\\pgwsxn16838\\pghsxn11906\\marglsxn567\\margrsxn567"), 3);
    // A page's text ends in a filler paragraph that is the section break itself: a break
    // after a paragraph mark would be an empty paragraph of its own, with no room on a full page.
    EXPECT_EQ(out.count("\\sect\n"), 2);
    EXPECT_EQ(out.count("\\fs2\\sl-20\\slmult0\\sect\n\\sectd\\sbkpage"), 2);
    EXPECT_TRUE(out.endsWith("\\fs2\\sl-20\\slmult0\\par\n}\n"));
    EXPECT_EQ(out.count("\\lndscpsxn"), 3);
    EXPECT_FALSE(out.contains("\\page"));

    const int paper = twips(210), footerTop = twips(195), footerBottom = twips(200);
    EXPECT_EQ(values(out, "margtsxn"), (std::vector<int>{twips(10) - 20, twips(10), twips(10)}));
    // Text and footer pages: the footer from its top (less the paragraph before its table);
    // the last page: the report's margin.
    EXPECT_EQ(values(out, "margbsxn"), (std::vector<int>{paper - footerTop + 20, paper - footerTop + 20, twips(10)}));
    EXPECT_EQ(values(out, "footery"), (std::vector<int>{paper - footerBottom - 20, paper - footerBottom - 20, twips(10) - 20}));

    const qsizetype s2 = out.indexOf("\\sect\n"), s3 = out.indexOf("\\sect\n", s2 + 1);
    const QByteArray pages[] = {out.mid(0, s2), out.mid(s2, s3 - s2), out.mid(s3)};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p + 1);
        const qsizetype from = pages[p].indexOf("{\\footer\n"), to = pages[p].indexOf("}\n", from);
        ASSERT_GE(from, 0);
        const QByteArray foot = pages[p].mid(from, to - from), text = pages[p].mid(to);
        const int top = values(pages[p], "margtsxn").at(0);
        if (p < 2) {
            EXPECT_TRUE(foot.contains(rtf::escaped(QStringLiteral("Страница %1 из 3").arg(p + 1))));
            EXPECT_EQ(tableTops(foot, footerTop - 20), std::vector<int>{footerTop});
        } else {
            EXPECT_EQ(foot, "{\\footer\n\\pard\\plain\\fs2\\sl-20\\slmult0\\par\n") << "an empty footer";
        }
        EXPECT_FALSE(text.contains(rtf::escaped(QStringLiteral("Страница"))));
        if (p == 0) {
            // The heading, the table and the caption below it, each at its place; the
            // filler above the caption is shorter by the table's bottom line.
            EXPECT_EQ(tableTops(text, top), (std::vector<int>{twips(10), twips(20), twips(40)}));
            EXPECT_TRUE(text.contains("\\fs2\\sl-" + QByteArray::number(twips(40) - twips(30) - 10) + "\\slmult0\\par"));
        } else {
            EXPECT_EQ(tableTops(text, top), std::vector<int>{twips(50)});
        }
    }
}

// A table's rows all span its width, empty cells filling the room beside narrower blocks (a
// word processor widens a narrower row to its table's widest); a title spanning two rows is a
// merged cell. Cells have no margins of their own: a text keeps its padding from the edge it is
// aligned to by its paragraph's indent, and from the top by the spacing before it, less a
// frame's line, below which a word processor sets a framed cell's text.
TEST(RtfWriter, ATablesRowsSpanItsWidthAndTextsKeepTheirPaddingByIndents)
{
    ReportPage page;
    page.items.push_back(block(10, 20, 50, 20, QStringLiteral("Наименование")));
    page.items.push_back(block(60, 20, 40, 10, QStringLiteral("Всего"), true, Align::Center));
    page.items.push_back(block(60, 30, 20, 10, QStringLiteral("3"), true, Align::Right));
    page.items.push_back(block(80, 30, 20, 10, QStringLiteral("4"), true, Align::Right));
    page.items.push_back(block(30, 40, 30, 5, QStringLiteral("670-0000012345"), false, Align::Center));
    const QByteArray out = rtf::write({page}, QSizeF(297, 210), QMarginsF(10, 10, 10, 10), 1.0, 0.4);

    int count = 0;
    for (qsizetype at = out.indexOf("\\trowd"); at >= 0; at = out.indexOf("\\trowd", at + 1)) {
        const QByteArray row = out.mid(at, out.indexOf("\\row\n", at) - at);
        ++count;
        EXPECT_TRUE(row.startsWith("\\trowd\\trgaph0\\trleft0\\trrh-")) << row.toStdString();
        EXPECT_TRUE(row.contains("\\trpaddl0\\trpaddr0\\trpaddt0\\trpaddb0")) << row.toStdString();
        EXPECT_EQ(values(row, "cellx").back(), twips(100) - twips(10)) << row.toStdString();
    }
    EXPECT_EQ(count, 3) << "two title rows and the caption's";
    EXPECT_EQ(out.count("\\clvmgf"), 1) << "the spanning title starts a merged cell";
    EXPECT_EQ(out.count("\\clvmrg"), 1) << "and continues in the second title row";
    // The caption's row: room before it, the caption, room after it.
    EXPECT_TRUE(out.contains("\\cellx" + QByteArray::number(twips(30) - twips(10)) + "\n\\clvertalt\\cellx" +
                             QByteArray::number(twips(60) - twips(10)) + "\n\\cellx" + QByteArray::number(twips(100) - twips(10)) + "\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("\\ql\\li57\\ri0\\sb13\\sl-227\\slmult0\\f0\\fs16\\b0\\i0 \\u1053")) << "framed, left";
    EXPECT_TRUE(out.contains("\\qc\\li0\\ri0\\sb13\\sl-227\\slmult0\\f0\\fs16\\b0\\i0 \\u1042")) << "framed, centred";
    EXPECT_TRUE(out.contains("\\qr\\li0\\ri57\\sb13\\sl-227\\slmult0\\f0\\fs16\\b0\\i0 3")) << "framed, right";
    EXPECT_TRUE(out.contains("\\qc\\li0\\ri0\\sb23\\sl-227\\slmult0\\f0\\fs16\\b0\\i0 670-0000012345")) << "no frame";
    EXPECT_FALSE(out.contains("\\pict"));
}
