// The Windows-1251 code page and the writer of XML documents in it.

#include "platform/Windows1251.h"
#include "platform/XmlWriter.h"

#include <QProcess>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace kv;

TEST(Windows1251, TableAgreesWithIconvBothWays)
{
    QByteArray bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        if (b != 0x98) bytes.append(char(b));
    QProcess iconv;
    iconv.start("iconv", {"-f", "windows-1251", "-t", "UTF-32LE"});
    iconv.write(bytes);
    // Closing the write channel lets iconv see the end of its input and exit, so the wait below
    // can finish.
    iconv.closeWriteChannel();
    // The test needs the iconv program on the path and fails if it has not exited within 30
    // seconds.
    ASSERT_TRUE(iconv.waitForFinished(30000));
    ASSERT_EQ(iconv.exitCode(), 0) << iconv.readAllStandardError().toStdString();
    const QByteArray out = iconv.readAllStandardOutput();
    // UTF-32LE gives four output bytes per input byte, so the 127 bytes from 0x80 to 0xFF without
    // 0x98 must give 508 bytes; any other size means iconv dropped or split a byte.
    ASSERT_EQ(out.size(), bytes.size() * 4);
    for (int i = 0; i < bytes.size(); ++i) {
        char32_t c = 0;
        // Rebuilds each little-endian code point by reading its four bytes from the highest (k =
        // 3) down, shifting earlier bytes left; bytes 10 04 00 00 give 0x0410.
        for (int k = 3; k >= 0; --k) c = (c << 8) | static_cast<unsigned char>(out[i * 4 + k]);
        const auto b = static_cast<unsigned char>(bytes[i]);
        EXPECT_EQ(encoding::windows1251Byte(c), b) << std::hex << uint(c);
        EXPECT_EQ(encoding::windows1251Char(b), c) << std::hex << uint(b);
    }
    // Byte 0x98 is kept out of the iconv run; the table's own answer for it, the replacement
    // character, is checked here instead.
    EXPECT_EQ(encoding::windows1251Char(0x98), u'\xFFFD');
    EXPECT_EQ(encoding::windows1251Char('A'), u'A');
    // A character the code page lacks gives 0 rather than a byte.
    EXPECT_EQ(encoding::windows1251Byte(U'ü'), 0);
}

TEST(Windows1251, TextOutsideTheCodePageBecomesQuestionMarks)
{
    // Latin letters pass through unchanged, and each Cyrillic letter, quotation mark, dash, euro
    // sign and no-break space that the page holds becomes one byte.
    EXPECT_EQ(encoding::toWindows1251("AzАяЁё№«»–—€\u00A0"), QByteArray("Az\xC0\xFF\xA8\xB8\xB9\xAB\xBB\x96\x97\x88\xA0"));
    // One "?" for a character outside the basic plane, one for a lone surrogate.
    EXPECT_EQ(encoding::toWindows1251(QString::fromUtf8("中😀")), QByteArray("??"));
    // A lone high surrogate becomes one "?" and does not swallow the character after it.
    EXPECT_EQ(encoding::toWindows1251(QString(QChar(0xD800)) + "x"), QByteArray("?x"));
    // NUL is kept as a zero byte; the two-argument constructor keeps the leading zero in the
    // expected value.
    EXPECT_EQ(encoding::toWindows1251(QString(QChar(0)) + "x"), QByteArray("\0x", 2));
}

// Default layout: a windows-1251 declaration, CRLF line ends, two spaces of indent per level, and
// empty elements as self-closing tags. Characters the code page lacks, and tab, LF and CR, become
// decimal character references, while double quotes in text stay as they are.
TEST(XmlWriter, WritesAnIndentedDocumentWithReferencesWhereTheCodePageEnds)
{
    xml::XmlWriter w;
    // An attribute with no value is left out of the start tag.
    w.open("Report", {{"Name", QString("a\"b&<c>\t")}, {"Left", std::nullopt}});
    w.leaf("Text", "Ёж ü €1 😀 \"q\" & <x>\ta\nb\rc");
    w.leaf("Empty", "");
    w.open("Childless");
    w.close();
    w.openNumbered("Row", "Row", {{"ID", 7}, {"DIC_VAL", -2}});
    // The prefix and suffix are written as they stand around the text, so the caller supplies the
    // indent and line end.
    w.rawLeaf("    <V>", "1.5", 3, "</V>\r\n");
    w.close();
    w.close();
    EXPECT_EQ(w.take(), QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                                   "<Report Name=\"a&quot;b&amp;&lt;c&gt;&#9;\">\r\n"
                                   "  <Text>\xA8\xE6 &#252; \x88" "1 &#128512; \"q\" &amp; &lt;x&gt;&#9;a&#10;b&#13;c</Text>\r\n"
                                   "  <Empty/>\r\n"
                                   "  <Childless/>\r\n"
                                   "  <Row ID=\"7\" DIC_VAL=\"-2\">\r\n"
                                   "    <V>1.5</V>\r\n"
                                   "  </Row>\r\n"
                                   "</Report>\r\n"));
}

TEST(XmlWriter, PartsAndTheUpdatersLayout)
{
    const xml::XmlStyle updater{.lineEnd = "\n", .emptyAsTagPair = true, .quoteInText = true};
    xml::XmlWriter w(updater);
    w.open("Report");
    // A part written for the open element, in the document's layout, appended later.
    xml::XmlWriter part = w.part();
    part.leaf("A", "\"1\"");
    part.leaf("B", "");
    // Parts that would not fit in: of a document whose layout differs in one respect, made
    // while no element or another element was open, or left with an element open.
    for (const xml::XmlStyle &style : {xml::XmlStyle{.lineEnd = "\r\n", .emptyAsTagPair = true, .quoteInText = true},
                                       xml::XmlStyle{.lineEnd = "\n", .emptyAsTagPair = false, .quoteInText = true},
                                       xml::XmlStyle{.lineEnd = "\n", .emptyAsTagPair = true, .quoteInText = false}}) {
        xml::XmlWriter other(style);
        other.open("Report");
        xml::XmlWriter misfit = other.part();
        misfit.leaf("C", "1");
        // A part whose layout differs from the target's in any one of the three fields is refused
        // with logic_error.
        EXPECT_THROW(w.appendChildren(misfit), std::logic_error) << style.lineEnd << style.emptyAsTagPair << style.quoteInText;
    }
    // A part made with no element open, or under an element other than the target's open one, is
    // refused too.
    for (const char *parent : {"", "Other"}) {
        xml::XmlWriter other(updater);
        if (*parent) other.open(parent);
        xml::XmlWriter misfit = other.part();
        misfit.leaf("C", "1");
        EXPECT_THROW(w.appendChildren(misfit), std::logic_error) << parent;
    }
    xml::XmlWriter unclosed = w.part();
    unclosed.open("C");
    EXPECT_THROW(w.appendChildren(unclosed), std::logic_error);
    w.leaf("Quote", "\"x\"");
    // The part's elements come after Quote although written before it: appending puts them where
    // the target's output stands at the time of the call.
    w.appendChildren(part);
    w.leaf("Empty", "");
    w.close();
    // In this layout empty leaves become tag pairs and quotes in text become &quot;.
    EXPECT_EQ(w.take(), QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Report>\n  <Quote>&quot;x&quot;</Quote>\n"
                                   "  <A>&quot;1&quot;</A>\n  <B></B>\n  <Empty></Empty>\n</Report>\n"));
}

// A part handed to a sink while it is written, and placed rather than appended, gives the
// same document as the part appended whole: its pieces go between the bytes taken before the
// placing and those written after it.
TEST(XmlWriter, APartWrittenInPiecesStandsWhereItIsPlaced)
{
    // Forty rows make the part's output long enough to be cut into many pieces at the small piece
    // sizes.
    const auto write = [](xml::XmlWriter &part) {
        part.open("Data");
        for (int i = 0; i < 40; ++i) {
            part.openNumbered("Row", "Row", {{"ID", i}, {"VO", i % 3}});
            part.leaf("V", QString::number(i * 1.5));
            part.close();
        }
        part.close();
    };
    xml::XmlWriter whole;
    whole.open("Report");
    xml::XmlWriter appended = whole.part();
    write(appended);
    whole.leaf("Service", "1");
    whole.appendChildren(appended);
    whole.close();
    const QByteArray expected = whole.take();

    for (const size_t pieceSize : {size_t(1), size_t(16), size_t(1000), size_t(1) << 20}) {
        SCOPED_TRACE(pieceSize);
        std::vector<QByteArray> pieces;
        xml::XmlWriter w;
        w.open("Report");
        // Each piece's buffer but the last few comes back to be written over.
        QByteArray given;
        // The sink records a deep copy of each buffer, then hands back the one it received before
        // for the writer to fill again; the first call hands back an empty array. The copy keeps a
        // recorded piece unchanged when its buffer is reused.
        xml::XmlWriter part = w.part(
            [&](QByteArray &&piece) {
                pieces.push_back(QByteArray(piece.constData(), piece.size()));
                return std::exchange(given, std::move(piece));
            },
            pieceSize);
        write(part);
        // Flushing hands the bytes still buffered to the sink before the part is placed.
        part.flush();
        // A part that sends its bytes to a sink cannot be appended.
        EXPECT_THROW(w.appendChildren(part), std::logic_error);
        w.leaf("Service", "1");
        // Placing writes none of the part's bytes into the target, so the document is the bytes
        // taken here, then the pieces, then what the target writes afterwards.
        w.placeChildren(part);
        QByteArray document = w.take();
        for (const QByteArray &piece : pieces) {
            EXPECT_FALSE(piece.isEmpty());
            document += piece;
        }
        w.close();
        document += w.take();
        EXPECT_EQ(document, expected);
        // There is more than one piece exactly when the piece size is smaller than the whole
        // document.
        EXPECT_EQ(pieces.size() > 1, pieceSize < size_t(expected.size()));
    }
    // A part kept whole is appended, not placed.
    xml::XmlWriter w;
    w.open("Report");
    xml::XmlWriter kept = w.part();
    kept.leaf("A", "1");
    EXPECT_THROW(w.placeChildren(kept), std::logic_error);
}

// The exception's message names the context set on the writer, the field and the character's
// decimal code.
TEST(XmlWriter, ACharacterXmlCannotCarryIsRefusedNamingWhereItIs)
{
    struct Case {
        QString text;
        uint code;
    };
    // Cases: a control character, a lone low surrogate, a lone high surrogate, and the two
    // noncharacters U+FFFE and U+FFFF.
    for (const Case &c : std::vector<Case>{{QString("a\x01" "b"), 1},
                                           {QString("a") + QChar(0xDC00), 0xDC00},
                                           {QString(QChar(0xD800)), 0xD800},
                                           {QString(QChar(0xFFFE)), 0xFFFE},
                                           {QString(QChar(0xFFFF)), 0xFFFF}}) {
        xml::XmlWriter w;
        w.setContext("реквизиты организации 5");
        w.open("Institution");
        try {
            w.leaf("NAME", c.text);
            // Reached only if the leaf did not throw.
            ADD_FAILURE() << c.code;
        } catch (const xml::InvalidXmlCharacter &e) {
            EXPECT_EQ(e.message(), QString("реквизиты организации 5, поле NAME: недопустимый в XML символ с кодом %1.").arg(c.code));
        }
    }
    try {
        // With no context given, the message starts with the field; 0x1F is reported as 31.
        xml::attributeValue("Field", "GR\x1f");
        ADD_FAILURE();
    } catch (const xml::InvalidXmlCharacter &e) {
        EXPECT_EQ(e.message(), "поле Field: недопустимый в XML символ с кодом 31.");
    }
}
