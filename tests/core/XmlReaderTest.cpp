#include "platform/Db.h"
#include "platform/XmlReader.h"

#include <QBuffer>

#include <random>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Walks every element of the document, entering each child as it comes.
int walk(const QByteArray &xml, int maxDepth = xml::Reader::DefaultMaxDepth)
{
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    xml::Reader reader(buffer, maxDepth);
    int elements = 0;
    while (reader.depth() > 0 || elements == 0) {
        if (reader.nextChild()) ++elements;
        else if (reader.depth() == 0) break;
    }
    reader.finish();
    return elements;
}

QString errorOf(const QByteArray &xml, int maxDepth = xml::Reader::DefaultMaxDepth)
{
    try {
        walk(xml, maxDepth);
    } catch (const db::Error &e) {
        return e.message();
    }
    return {};
}

QByteArray nested(int depth)
{
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

}  // namespace

TEST(XmlReader, NestingIsLimitedWithoutRecursion)
{
    EXPECT_EQ(walk(nested(xml::Reader::DefaultMaxDepth)), xml::Reader::DefaultMaxDepth);
    EXPECT_EQ(errorOf(nested(100000)), "Ошибка в XML-файле (строка 1): вложенность элементов глубже 32 уровней");
    EXPECT_EQ(errorOf("<r>\n<a>\n<b/></a></r>", 2), "Ошибка в XML-файле (строка 3): вложенность элементов глубже 2 уровней");
}

TEST(XmlReader, DocumentsThatAreNotWellFormedAreErrors)
{
    for (const char *xml : {"", "<r><a></r>", "<r/><r/>", "<r/>trailing", "<r>"})
        EXPECT_TRUE(errorOf(xml).startsWith("Ошибка в XML-файле (строка ")) << xml;
}

TEST(XmlReader, ValuesAreTextAttributesAndSkippedElementsAsGiven)
{
    QBuffer buffer;
    buffer.setData("<r><Row ID=\"5\"><!-- note --><v>a&amp;b<![CDATA[<c>]]></v><skip><x><y/></x></skip><w/></Row></r>");
    buffer.open(QIODevice::ReadOnly);
    xml::Reader reader(buffer);
    ASSERT_TRUE(reader.nextChild());
    ASSERT_TRUE(reader.nextChild());
    EXPECT_EQ(reader.name(), "Row");
    EXPECT_EQ(reader.attribute("ID"), "5");
    ASSERT_TRUE(reader.nextChild());
    EXPECT_EQ(reader.text(), "a&b<c>");
    ASSERT_TRUE(reader.nextChild());
    EXPECT_EQ(reader.name(), "skip");
    reader.skip();
    ASSERT_TRUE(reader.nextChild());
    EXPECT_EQ(reader.name(), "w");
    EXPECT_EQ(reader.text(), "");
    EXPECT_FALSE(reader.nextChild()) << "end of Row";
    EXPECT_FALSE(reader.nextChild()) << "end of r";
    reader.finish();
}

namespace {

// What a reader gives for a document: each element entered with its depth, name and the
// attributes a and b; the texts of elements named v...; elements named skip skipped; or the
// failure.
QString trace(xml::Reader &reader)
{
    QString out;
    for (;;) {
        if (reader.nextChild()) {
            out += QStringLiteral("<%1 %2 a=%3 b=%4>")
                       .arg(reader.depth())
                       .arg(reader.name(), reader.attributeView(QLatin1StringView("a")), reader.attribute("b"));
            if (reader.nameView().startsWith(u'v'))
                out += QLatin1Char('[') + reader.text() + QLatin1Char(']');
            else if (reader.name() == QLatin1String("skip"))
                reader.skip();
        } else {
            out += QLatin1Char('/') + reader.name();
            if (reader.depth() == 0) break;
        }
    }
    reader.finish();
    return out;
}

QString fastTrace(const QByteArray &xml, bool windows1251)
{
    try {
        xml::Reader reader(xml, windows1251, 8);
        return trace(reader);
    } catch (const xml::Reader::Unsupported &) {
        return QStringLiteral("unsupported");
    }
}

QString generalTrace(const QByteArray &xml, bool windows1251)
{
    try {
        return xml::readGeneral(xml::generalDocument(xml, xml::documentForm(xml, windows1251)), trace, 8);
    } catch (const db::Error &e) {
        return e.message();
    }
}

QString documentTrace(const QByteArray &xml, bool windows1251)
{
    try {
        return xml::readDocument(xml, trace, windows1251, 8);
    } catch (const db::Error &e) {
        return e.message();
    }
}

}  // namespace

// The fast reader of documents in memory gives what the general reader gives; what it does not
// read itself goes to the general reader, whose outcome stands.
TEST(XmlReader, DocumentsInMemoryReadAsTheGeneralReaderReadsThem)
{
    struct Case {
        QByteArray xml;
        bool fast;  // read by the fast reader
        bool windows1251 = false;
    };
    const QByteArray nested = QByteArray("<a>").repeated(9) + QByteArray("</a>").repeated(9);
    const Case cases[] = {
        {"<r><v>1,5</v><v/><v></v><e a=\"1\" b='2'/><e\n a = \"x\" ></e ></r>", true},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"x&amp;&lt;&#1025;&#x401;&#x1F600;&quot;&apos;>\">"
         "<v>a&amp;b&gt;&#10;<![CDATA[<c>&amp;]]><!-- c --> z</v></r>",
         true},
        {"<!-- head -->\n<r>text<e>more<v>1</v>tail</e><!--x--></r>\n<!-- tail -->\n", true},
        {"<r>\r\n<v>a\r\nb\rc<![CDATA[d\r\ne]]></v>\r\n</r>\r\n", true},
        {"<r b=\"Кол\"><v>Колледж — №1 😀</v></r>", true},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><r a=\"\xc0\"><v>\xca\xee\x98\xb9</v></r>", true, true},
        {"<?xml version='1.0' encoding='Windows-1251' standalone='yes'?><r><v>\xdf</v></r>", true, true},
        {"<dataroot xmlns:od=\"urn:schemas-microsoft-com:officedata\" xmlns=\"urn:x\"><v b=\"1\">2</v></dataroot>", true},
        {"<r><skip><x><y a=\"1\"/>t</x></skip><v> 1,5e3 </v><v>123456789012345678901234567890</v></r>", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><r/>", true},
        {QByteArray("<a>").repeated(7) + "<a/>" + QByteArray("</a>").repeated(7), true},
        // Left to the general reader: what it reads ...
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r><v>&e;</v></r>", false},
        {"<r><?pi x?><v>1</v></r>", false},
        {"<?xml version=\"1.0\"?><od:r xmlns:od=\"urn:u\"><od:v>1</od:v></od:r>", false},
        {"<r a=\"1\tx\"/>", false},
        {"\xef\xbb\xbf<r/>", false},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", false},
        // ... and what it refuses.
        {"<r>&nbsp;</r>", false},
        {"<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>", false},
        {"", false},
        {"<r><a></r>", false},
        {"<r>", false},
        {"<r/><r/>", false},
        {"<r/>x", false},
        {"<r a=\"<\"/>", false},
        {"<r a=\"1\" a=\"2\"/>", false},
        {"<r>]]></r>", false},
        {"<r>\x01</r>", false},
        {"<r><v>\xff</v></r>", false},
        {"<r><!-- a -- b --></r>", false},
        {"<r><v>a<b/></v></r>", false},
        {"<r><v>&#0;</v></r>", false},
        {nested, false},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>", false},  // an encoding the reader of the file does not take
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml.toStdString());
        const QString general = generalTrace(c.xml, c.windows1251);
        const QString fast = fastTrace(c.xml, c.windows1251);
        if (c.fast)
            EXPECT_EQ(fast, general);
        else
            EXPECT_EQ(fast, "unsupported") << general.toStdString();
        EXPECT_EQ(documentTrace(c.xml, c.windows1251), general);
    }
    // The texts as they should be, whichever reader read them.
    EXPECT_EQ(documentTrace("<r>\r\n<v>a\r\nb\rc</v></r>", false), "<1 r a= b=><2 v a= b=>[a\nb\nc]/r");
    EXPECT_EQ(documentTrace("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r><v>\xca\xee\x98</v></r>", true),
              QString::fromUtf8("<1 r a= b=><2 v a= b=>[Ко\xef\xbf\xbd]/r"));
}

// Documents damaged at random, byte by byte: whatever the fast reader accepts, it reads as the
// general reader does.
TEST(XmlReader, DamagedDocumentsTheFastReaderAcceptsReadAsTheGeneralReaderReadsThem)
{
    const QByteArray documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\" b='x&amp;y'><v>1,5</v><v/><e a=\"&#1025;\">t<v>Ко&lt;</v></e>"
        "<!-- c --><v><![CDATA[<d>]]></v><skip><x/></skip></r>\n",
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<r>\r\n <v a='\xca'>\xca\xee&#x401;</v>\r\n</r>",
    };
    const char specials[] = "<>&/\"';= !-[]?\r\n\t\x01\xc3\x98\xffx:#";
    std::mt19937 random(670);
    int fast = 0;
    for (const QByteArray &document : documents) {
        const bool windows1251 = document.contains("windows-1251");
        for (int i = 0; i < 3000; ++i) {
            QByteArray xml = document;
            for (int n = 1 + int(random() % 2); n > 0; --n) {
                const qsizetype at = qsizetype(random() % quint32(xml.size()));
                const char c = specials[random() % (sizeof specials - 1)];
                switch (random() % 3) {
                case 0: xml.remove(at, 1); break;
                case 1: xml.insert(at, c); break;
                default: xml[at] = c; break;
                }
            }
            const QString read = fastTrace(xml, windows1251);
            if (read == QLatin1String("unsupported")) continue;
            ++fast;
            EXPECT_EQ(read, generalTrace(xml, windows1251)) << xml.toStdString();
        }
    }
    EXPECT_GT(fast, 100) << "the fast reader took some of them";
}
