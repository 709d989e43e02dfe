#include "platform/Db.h"
#include "platform/XmlReader.h"

#include <QBuffer>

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
