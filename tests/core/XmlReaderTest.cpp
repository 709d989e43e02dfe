#include "platform/Db.h"
#include "platform/XmlReader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QRegularExpression>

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
    } catch (const InputFileError &e) {
        return e.message();
    }
    return {};
}

QByteArray nested(int depth)
{
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// n attributes of distinct names, each with a short value.
QByteArray attributes(int n, const QByteArray &prefix = "a")
{
    QByteArray out;
    for (int i = 0; i < n; ++i) out += " " + prefix + QByteArray::number(i, 36) + "=\"" + QByteArray::number(i % 10) + "\"";
    return out;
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
// failure. With `withLine`, each element entered gives its line instead of the attribute b.
QString traceWith(xml::Reader &reader, bool withLine)
{
    QString out;
    for (;;) {
        if (reader.nextChild()) {
            if (withLine)
                out += QStringLiteral("<%1 %2 @%3 a=%4>").arg(reader.depth()).arg(reader.name()).arg(reader.line()).arg(reader.attribute("a"));
            else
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

QString trace(xml::Reader &reader) { return traceWith(reader, false); }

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
        return xml::readGeneral(xml, xml::documentForm(xml, windows1251), trace, 8);
    } catch (const InputFileError &e) {
        return e.message();
    }
}

QString documentTrace(const QByteArray &xml, bool windows1251)
{
    try {
        return xml::readDocument(xml, trace, windows1251, 8);
    } catch (const InputFileError &e) {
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
        {"<!-- head -->\n<r>\n <e> <v>1</v>\t</e><!--x--></r>\n<!-- tail -->\n", true},
        {"<r>\r\n<v>a\r\nb\rc<![CDATA[d\r\ne]]></v>\r\n</r>\r\n", true},
        {"<r b=\"Кол\"><v>Колледж — №1 😀</v></r>", true},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><r a=\"\xc0\"><v>\xca\xee\x99\xb9</v></r>", true, true},
        {"<?xml version='1.0' encoding='Windows-1251' standalone='yes'?><r><v>\xdf</v></r>", true, true},
        {"<dataroot xmlns:od=\"urn:schemas-microsoft-com:officedata\" xmlns=\"urn:x\"><v b=\"1\">2</v></dataroot>", true},
        {"<r><skip><x><y a=\"1\"/>t</x></skip><v> 1,5e3 </v><v>123456789012345678901234567890</v></r>", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><r/>", true},
        {"<r><e" + attributes(16) + "/><v" + attributes(15) + " xmlns:x=\"urn:x\">1</v></r>", true},
        {QByteArray("<a>").repeated(7) + "<a/>" + QByteArray("</a>").repeated(7), true},
        {"<r><v>1</v\n><vv>2</vv ><v.1>3</v.1\t></r>", true},
        {"<r><v>\tx y\x7f~!\n</v><v>a]]b</v></r>", true},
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
        {"<r><v>1</vv></r>", false},
        {"<r><vv>1</v></r>", false},
        {"<r><v>1</v:x></r>", false},
        {"<r><v>1</v-></r>", false},
        {"<r>", false},
        {"<r/><r/>", false},
        {"<r/>x", false},
        {"<r a=\"<\"/>", false},
        {"<r a=\"1\" a=\"2\"/>", false},
        {"<r>]]></r>", false},
        {"<r><v>a]]>b</v></r>", false},
        {"<r>\x01</r>", false},
        {"<r><v>\xff</v></r>", false},
        {"<r><!-- a -- b --></r>", false},
        {"<r><v>a<b/></v></r>", false},
        {"<r><v>&#0;</v></r>", false},
        // Text where only elements may stand, between them or after the last one, however written.
        {"<r>text<e><v>1</v></e></r>", false},
        {"<r><e><v>1</v>lumn></e></r>", false},
        {"<r><e/>\n x \n<e/></r>", false},
        {"<r><e>&amp;</e></r>", false},
        {"<r><e>&#32;&#65;</e></r>", false},
        {"<r><e><![CDATA[x]]></e></r>", false},
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r><e>&e;</e></r>", false},
        // Characters XML forbids, bytes that do not decode, entities that are not resolved.
        {QByteArray("<r><v>a\0b</v></r>", 17), false},
        {QByteArray("<r a=\"\0\"/>", 11), false},
        {"<r><v>\x1f</v></r>", false},
        {"<r><v>\xef\xbf\xbe</v></r>", false},
        {"<r><v>\xed\xa0\x80</v></r>", false},
        {"<r><v>\xd0</v></r>", false},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><r><v>\xd0\x98\xd0\xb2</v></r>", false, true},
        {"<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><v>&x;</v></r>", false},
        {"<!DOCTYPE r [<!ENTITY x SYSTEM \"x.xml\">]><r><skip>&x;</skip></r>", false},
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
    EXPECT_EQ(documentTrace("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r><v>\xca\xee\x99</v></r>", true),
              QString::fromUtf8("<1 r a= b=><2 v a= b=>[Ко™]/r"));
}

// Documents damaged at random, byte by byte: whatever the fast reader accepts, it reads as the
// general reader does.
TEST(XmlReader, DamagedDocumentsTheFastReaderAcceptsReadAsTheGeneralReaderReadsThem)
{
    const QByteArray documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\" b='x&amp;y'><v>1,5</v><v/><e a=\"&#1025;\">\n<v>Ко&lt;</v></e>"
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

namespace {

QString documentError(const QByteArray &xml, bool windows1251)
{
    try {
        xml::readDocument(xml, trace, windows1251, 8, QStringLiteral("f.xml"));
    } catch (const InputFileError &e) {
        return e.message();
    }
    return QStringLiteral("accepted");
}

}  // namespace

// What the readers refuse, they refuse with a Russian message naming the file, the line and
// what was found; the reader's own English text comes only as a detail in parentheses.
TEST(XmlReader, RefusalsNameTheFileTheLineAndWhatWasFound)
{
    const QByteArray big(xml::Reader::MaxRunSize + 1, 'a');
    const QByteArray half(xml::Reader::MaxRunSize / 2 + 1, 'a');
    const struct {
        QByteArray xml;
        bool windows1251;
        QString message;
    } cases[] = {
        {"<r>\n<e><v>1</v>lumn></e></r>", false, "(строка 2): текст \"lumn>\" внутри элемента e, где допускаются только элементы"},
        {"<r><e/>\n x\n<e/></r>", true, "(строка 2): текст \"x\" внутри элемента r, где допускаются только элементы"},
        {"<r><e/>\n\xc2\xa0\n<e/></r>", false,
         "(строка 2): текст \"«неразрывный пробел»\" внутри элемента r, где допускаются только элементы"},
        {"<r>\n<e> &amp; </e></r>", false, "(строка 2): текст \"&\" внутри элемента e, где допускаются только элементы"},
        {QByteArray("<r>\n<v>a\0b</v></r>", 18), false, "(строка 2): недопустимый в XML символ U+0000"},
        {QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n\n<r a=\"\0\"/>", 56), true,
         "(строка 3): недопустимый в XML символ U+0000"},
        {"<r><v>\x1f</v></r>", false, "(строка 1): недопустимый в XML символ U+001F"},
        {"<r><v>\xef\xbf\xbf</v></r>", false, "(строка 1): недопустимый в XML символ U+FFFF"},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r><v>\xd0\x98\xd0\xb2</v></r>", true,
         "(строка 2): байт 0x98 не является символом кодировки windows-1251"},
        {"<r>\n\n<v>\xd0</v></r>", false, "(строка 3): байты 0xD0 не являются символом в кодировке UTF-8"},
        {"<r><v>\xed\xa0\x80</v></r>", false, "(строка 1): байты 0xED 0xA0 0x80 не являются символом в кодировке UTF-8"},
        {"<!DOCTYPE r [\n<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<r><v>&x;</v></r>", false,
         "(строка 2): объявлена внешняя сущность x (file:///etc/passwd): внешние сущности не читаются"},
        {"<r>\n<v a=\"" + big + "\"/></r>", true,
         "(строка 2): атрибут или текст больше допустимого размера: в атрибуте a элемента v более 1048576 байт подряд без знака \"<\""},
        {"<r><v>" + big + "</v></r>", false,
         "(строка 1): атрибут или текст больше допустимого размера: в значении элемента v более 1048576 байт подряд без знака \"<\""},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r>\n<\xc8 a='1' b=\"2\">" + big + "</\xc8></r>", true,
         "(строка 3): атрибут или текст больше допустимого размера: в значении элемента И (a=\"1\", b=\"2\") более 1048576 байт "
         "подряд без знака \"<\""},
        {"<r><v" + QByteArray(xml::Reader::MaxRunSize, ' ') + "a='1'/></r>", false,
         "(строка 1): атрибут или текст больше допустимого размера: в теге элемента v более 1048576 байт подряд без знака \"<\""},
        {"<r><!--" + big + "--></r>", false,
         "(строка 1): атрибут или текст больше допустимого размера: более 1048576 байт подряд без знака \"<\""},
        {big + "<r/>", false,
         "(строка 1): атрибут или текст больше допустимого размера: более 1048576 байт подряд без знака \"<\""},
        {"<r><v>" + half + "<!---->" + half + "</v></r>", false,
         "(строка 1): атрибут или текст больше допустимого размера: значение элемента v длиннее 1048576 знаков"},
        {"<r><v>" + half + "<![CDATA[" + half + "]]></v></r>", true,
         "(строка 1): атрибут или текст больше допустимого размера: значение элемента v длиннее 1048576 знаков"},
        {"<r>\n<v" + attributes(17) + "/></r>", false, "(строка 2): у элемента v больше 16 атрибутов (их 17)"},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r>\n<\xc8" + attributes(17) + "></\xc8></r>", true,
         "(строка 3): у элемента И больше 16 атрибутов (их 17)"},
        {"<r" + attributes(9, "xmlns:n") + attributes(8) + ">\n</r>", false, "(строка 1): у элемента r больше 16 атрибутов (их 17)"},
        // Counted in tags only: not in comments, CDATA sections, processing instructions, the
        // document type declaration; a '>' or '=' inside a value is no end of the tag.
        {"<!DOCTYPE r [\n<!ENTITY e '<v" + attributes(20) + ">]'>\n<!-- ]> -->]>\n<!-- <v" + attributes(20) +
             "/> -->\n<r><?pi <v" + attributes(20) + "/>?><![CDATA[<v" + attributes(20) + "/>]]>\n\n<w a='>=' b=\"=>\"" +
             attributes(15) + "/></r>",
         false, "(строка 7): у элемента w больше 16 атрибутов (их 17)"},
        {"<r>\n<v>1</v>", false, "(строка 2): документ обрывается, не закрыв всех элементов (Premature end of document.)"},
        {"<r><v>1</w></r>", false, "(строка 1): документ построен с нарушением правил XML (Opening and ending tag mismatch.)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xml.left(200).toStdString());
        EXPECT_EQ(documentError(c.xml, c.windows1251), QStringLiteral("Ошибка в XML-файле f.xml ") + c.message);
        EXPECT_TRUE(fastTrace(c.xml, c.windows1251) == QLatin1String("unsupported")) << "the fast reader leaves it";
    }
}

namespace {

// A document of the record layout as its reader takes it: the document element holds records
// only, a record holds value elements only, a value holds text only. Each record as its name,
// its attributes a and b, then the name and text of each value.
QList<QStringList> records(xml::Reader &reader)
{
    QList<QStringList> out;
    if (!reader.nextChild()) reader.fail(QStringLiteral("нет корневого элемента"));
    while (reader.nextChild()) {
        QStringList record{reader.name(), reader.attribute("a"), reader.attribute("b")};
        while (reader.nextChild()) record << reader.name() << reader.text();
        out << record;
    }
    reader.finish();
    return out;
}

QString escaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        default: out += c;
        }
    }
    return out;
}

// The records written out again as a well-formed document of the layout.
QByteArray serialised(const QList<QStringList> &read)
{
    QString xml = QStringLiteral("<Data>");
    for (const QStringList &r : read) {
        xml += QStringLiteral("<%1 a=\"%2\" b=\"%3\">").arg(r[0], escaped(r[1]), escaped(r[2]));
        for (qsizetype i = 3; i + 1 < r.size(); i += 2) xml += QStringLiteral("<%1>%2</%1>").arg(r[i], escaped(r[i + 1]));
        xml += QStringLiteral("</%1>").arg(r[0]);
    }
    return (xml + QStringLiteral("</Data>")).toUtf8();
}

// Every character of character data, white space left out, as an independent reading of the
// bytes gives it.
QString characterData(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    QString out;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::Characters) out += reader.text();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return out.remove(QRegularExpression(QStringLiteral("[ \\t\\r\\n]")));
}

}  // namespace

// Documents of the record layout damaged at random: one that is read gives exactly the data
// of a well-formed document of the layout, and no character data of the damaged bytes is lost
// on the way (text cut loose between records or values is refused, never passed over).
TEST(XmlReader, DamagedDocumentsThatAreReadGiveTheDataOfAWellFormedDocument)
{
    const QByteArray documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Data>\n <Row a=\"1\" b='x&amp;y'><v>1,5</v><v/><w>Ко&lt;</w></Row>\n"
        " <Row a=\"&#1025;\"><!-- c --><v><![CDATA[<d>]]></v>\n  <Column Field=\"GR3\">25</Column></Row>\n</Data>\n",
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Data>\r\n <Row a='\xca'><v>\xca\xee&#x401;</v>\r\n <v>3</v></Row>\r\n</Data>",
    };
    const char specials[] = "<>&/\"'= -\r\n\t\x01\xc3\x98xl5";
    std::mt19937 random(1032);
    int read = 0;
    for (const QByteArray &document : documents) {
        const bool windows1251 = document.contains("windows-1251");
        for (int i = 0; i < 4000; ++i) {
            QByteArray xml = document;
            for (int n = 1 + int(random() % 2); n > 0; --n) {
                const qsizetype at = qsizetype(random() % quint32(xml.size()));
                const char c = specials[random() % (sizeof specials - 1)];
                switch (random() % 4) {
                case 0: xml.remove(at, 1); break;
                case 1: xml.insert(at, c); break;
                case 2: xml[at] = c; break;
                default: xml.remove(at, 1 + qsizetype(random() % 24)); break;  // a span cut out
                }
            }
            QList<QStringList> data;
            try {
                data = xml::readDocument(xml, records, windows1251);
            } catch (const InputFileError &) {
                continue;
            }
            ++read;
            SCOPED_TRACE(xml.toStdString());
            EXPECT_EQ(xml::readDocument(serialised(data), records), data);
            QString values;
            for (const QStringList &r : data)
                for (qsizetype k = 4; k < r.size(); k += 2) values += r[k];
            values.remove(QRegularExpression(QStringLiteral("[ \\t\\r\\n]")));
            EXPECT_EQ(values, characterData(xml::generalDocument(xml, xml::documentForm(xml, windows1251))));
        }
    }
    EXPECT_GT(read, 300) << "some damaged documents are still documents of the layout";
}

// However many attributes an element carries, the readers answer in time linear in its size:
// an element with more than the layout can use is refused before any reader takes it in,
// whichever reader the document goes to and whatever its encoding.
TEST(XmlReader, AnElementWithTooManyAttributesIsRefusedQuickly)
{
    // As many as fit into one run of bytes without a '<'.
    const auto crowded = [](int n, const QByteArray &prefix = "a") { return "<r>\n<v" + attributes(n, prefix) + "/></r>"; };
    ASSERT_LT(crowded(100000).size(), xml::Reader::MaxRunSize);
    const auto utf16 = [](const QByteArray &xml) {
        const QString text = QString::fromUtf8(xml);
        return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    const struct {
        const char *name;
        QByteArray xml;
        bool windows1251;
        int count;
    } cases[] = {
        {"plain", crowded(100000), false, 100000},
        {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + crowded(100000), true, 100000},
        {"general reader", "<!DOCTYPE r [<!ENTITY e \"x\">]>" + crowded(100000), false, 100000},
        {"UTF-16", utf16(crowded(50000)), false, 50000},
        {"namespace declarations", crowded(60000, "xmlns:n"), false, 60000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const QString error = documentError(c.xml, c.windows1251);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A sanitizer's build runs several times slower: the bound is the plain build's.
        EXPECT_LT(timer.elapsed(), 1000) << "answered within a second";
#endif
        EXPECT_EQ(error, QStringLiteral("Ошибка в XML-файле f.xml (строка 2): у элемента v больше 16 атрибутов (их %1)").arg(c.count));
    }
}

namespace {

// trace() with the line of each element entered.
QString lineTrace(xml::Reader &reader) { return traceWith(reader, true); }

QString wholeTrace(const QByteArray &xml, bool windows1251)
{
    try {
        return xml::readDocument(xml, lineTrace, windows1251, 8);
    } catch (const InputFileError &e) {
        return e.message();
    }
}

// What readDocumentInPieces() gives for a document handed over in pieces of the given sizes
// (taken in turn), and whether the whole document was asked for.
struct PiecesResult {
    QString trace;
    bool whole = false;
};

PiecesResult piecesTrace(const QByteArray &xml, bool windows1251, const std::vector<qsizetype> &sizes, qsizetype failAt = -1)
{
    PiecesResult result;
    qsizetype at = 0;
    size_t turn = 0;
    const auto open = [&] {
        return xml::Source([&](char *to, qsizetype size) -> qsizetype {
            if (failAt >= 0 && at >= failAt) throw Failure(QStringLiteral("источник недоступен"));
            const qsizetype n = std::min({size, sizes[turn++ % sizes.size()], xml.size() - at});
            std::memcpy(to, xml.constData() + at, size_t(n));
            at += n;
            return n;
        });
    };
    const auto whole = [&] {
        result.whole = true;
        return xml;
    };
    try {
        result.trace = xml::readDocumentInPieces(open, whole, lineTrace, windows1251, 8);
    } catch (const InputFileError &e) {
        result.trace = e.message();
    }
    return result;
}

}  // namespace

// A large document read in pieces, the reader's window moving along it, gives what the whole
// document gives: values, names and lines across the window's moves, refusals with their lines,
// and what the fast reader leaves to the general one, read from the whole document.
TEST(XmlReader, DocumentsReadInPiecesReadAsWholeDocuments)
{
    constexpr qsizetype Run = xml::Reader::MaxRunSize;
    // About 10 MB of records over many lines, values of every kind, Cyrillic letters of two
    // bytes wherever a piece or the window happens to end, a value of nearly the longest run.
    QByteArray body;
    for (int i = 0; body.size() < 10 * Run; ++i) {
        body += "<e a=\"" + QByteArray::number(i) + "\" b='Кол&amp;" + QByteArray::number(i % 7) + "'>\n";
        body += "  <v>Колледж " + QByteArray("ёж").repeated(i % 500) + "&lt;" + QByteArray::number(i) + "</v><!-- c -->\n";
        body += "  <v><![CDATA[<d>]]>" + QByteArray::number(i * 3) + "</v><skip><x y=\"1\"/>t</skip></e>\n";
        if (i == 2000) body += "<v>" + QByteArray(Run - 200, 'z') + "</v>\n";
    }
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n";
    const QByteArray good = head + body + "</r>\n";
    QByteArray cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r>\n" + QByteArray("<v>\xca\xee\xeb</v>\n").repeated(400000) + "</r>";

    const struct {
        const char *what;
        QByteArray xml;
        bool windows1251;
        bool fast;  // read in pieces to the end, without the whole document
    } cases[] = {
        {"well-formed", good, false, true},
        {"Windows-1251", cp1251, true, true},
        {"lines passed over unasked, more than a window of them",
         head + "<skip>" + QByteArray("<x>1</x>\n").repeated(700000) + "</skip>\n" + body + "</r>", false, true},
        {"text where only elements stand, far on", head + body + "<e>x<v>1</v></e></r>", false, false},
        {"a processing instruction far on", head + body + "<?pi x?></r>", false, false},
        {"a run longer than allowed far on", head + body + "<v>" + QByteArray(Run + 1, 'z') + "</v></r>", false, false},
        {"a comment longer than the window", head + body + "<!--" + QByteArray(5 * Run, '<') + "--></r>", false, false},
        {"an element not closed", head + body, false, false},
        {"a second element after the document", good + "<r/>", false, false},
        {"blanks after the document", good + QByteArray(3 * Run, ' '), false, false},
        {"a byte that does not decode far on", head + body + "<v>\xff</v></r>", false, false},
        // Runs without a '<' longer than allowed that the window holds whole: letters of two
        // bytes in a value, blanks or text between elements, an attribute's value.
        {"a value of two-byte letters longer than the run allowed", head + body + "<v>" + QByteArray("ё").repeated(Run / 2 + 1) + "</v></r>", false, false},
        {"blanks between elements longer than the run allowed", head + body + "<e>" + QByteArray(Run + 1, ' ') + "<v>1</v></e></r>", false, false},
        {"text between elements longer than the run allowed", head + body + "<e><v>1</v>" + QByteArray(Run + 1, 't') + "</e></r>", false, false},
        {"an attribute longer than the run allowed", head + body + "<e a=\"" + QByteArray(Run + 1, 'a') + "\"/></r>", false, false},
        {"blanks before the document element longer than the run allowed", "<?xml version=\"1.0\"?>" + QByteArray(Run + 1, '\n') + "<r/>", false, false},
        {"a run just as long as allowed", head + body + "<e>" + QByteArray(Run - 2, ' ') + "<v>1</v></e></r>", false, true},
    };
    const std::vector<qsizetype> sizes[] = {{65536}, {1, 4093, 70001, 3 * Run}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString whole = wholeTrace(c.xml, c.windows1251);
        for (const auto &s : sizes) {
            const PiecesResult pieces = piecesTrace(c.xml, c.windows1251, s);
            EXPECT_TRUE(pieces.trace == whole) << pieces.trace.left(300).toStdString() << "\n" << whole.left(300).toStdString();
            EXPECT_EQ(pieces.whole, !c.fast);
        }
    }
    // A source that fails part-way: the reading starts over on the whole document, whose outcome
    // stands.
    const PiecesResult failed = piecesTrace(good, false, {65536}, 6 * Run);
    EXPECT_TRUE(failed.whole);
    EXPECT_TRUE(failed.trace == wholeTrace(good, false));
}

// The line of each element, counted over stretches of every length between the elements and
// inside their start tags, in a document read whole, read in pieces and read by the general
// reader: the line its start tag ends on.
TEST(XmlReader, LinesAreCountedOverStretchesOfEveryLength)
{
    std::mt19937 random(7);
    QByteArray xml = "<r>";
    QString expected;
    qint64 line = 1;
    const auto newlines = [&](int n) {
        xml += QByteArray(n, '\n');
        line += n;
    };
    for (int i = 0; xml.size() < 3 * xml::Reader::MaxRunSize; ++i) {
        newlines(int(random() % 4 == 0 ? random() % 20 : 0));
        xml += QByteArray(int(random() % 9), ' ');
        xml += "<v";
        if (random() % 3 == 0) {
            xml += " a=\"" + QByteArray::number(i) + "\"";
            newlines(int(random() % 3));
        }
        xml += ">";
        expected += QStringLiteral("v@%1;").arg(line);
        xml += QByteArray(int(random() % 17), 'x');
        if (random() % 4 == 0) newlines(int(random() % 11));
        xml += "</v>";
    }
    xml += "</r>";
    const auto lines = [](xml::Reader &reader) {
        QString out;
        reader.nextChild();
        while (reader.nextChild()) {
            out += reader.name() + QStringLiteral("@%1;").arg(reader.line());
            reader.skip();
        }
        reader.nextChild();
        reader.finish();
        return out;
    };
    xml::Reader whole(xml, false, 8);
    EXPECT_TRUE(lines(whole) == expected);
    EXPECT_TRUE(xml::readGeneral(xml, xml::documentForm(xml, false), lines, 8) == expected);
    for (const qsizetype piece : {qsizetype(4093), qsizetype(65536)}) {
        qsizetype at = 0;
        bool wholeAsked = false;
        const QString got = xml::readDocumentInPieces(
            [&] {
                return xml::Source([&](char *to, qsizetype size) -> qsizetype {
                    const qsizetype n = std::min({size, piece, xml.size() - at});
                    std::memcpy(to, xml.constData() + at, size_t(n));
                    at += n;
                    return n;
                });
            },
            [&] {
                wholeAsked = true;
                return xml;
            },
            lines, false, 8);
        EXPECT_FALSE(wholeAsked);
        EXPECT_TRUE(got == expected);
    }
}
