#include "platform/XmlReader.h"

#include "platform/Db.h"

namespace kv::xml {

Reader::Reader(QIODevice &device, int maxDepth) : m_xml(&device), m_maxDepth(maxDepth) {}

void Reader::failAt(qint64 line, const QString &what)
{
    throw db::Error(QStringLiteral("Ошибка в XML-файле (строка %1): %2").arg(line).arg(what));
}

void Reader::failOnError() const
{
    fail(m_xml.hasError() ? m_xml.errorString() : QStringLiteral("неожиданный конец документа"));
}

bool Reader::nextChild()
{
    for (;;) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++m_depth > m_maxDepth)
                fail(QStringLiteral("вложенность элементов глубже %1 уровней").arg(m_maxDepth));
            return true;
        case QXmlStreamReader::EndElement:
            --m_depth;
            return false;
        case QXmlStreamReader::EndDocument:
            if (m_depth == 0) return false;
            failOnError();
        case QXmlStreamReader::Invalid:
            failOnError();
        default:
            break;  // text between elements, comments, processing instructions, the DTD
        }
    }
}

QString Reader::text()
{
    const QString element = name();
    QString result;
    for (;;) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            result += m_xml.text();
            break;
        case QXmlStreamReader::EndElement:
            --m_depth;
            return result;
        case QXmlStreamReader::StartElement:
            fail(QStringLiteral("элемент %1 содержит вложенный элемент %2 вместо значения").arg(element, name()));
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::EndDocument:
            failOnError();
        default:
            break;  // comments, processing instructions
        }
    }
}

void Reader::skip()
{
    const int depth = m_depth;
    while (m_depth >= depth) nextChild();
}

void Reader::finish()
{
    while (!m_xml.atEnd()) m_xml.readNext();  // a second document element is an error of its own
    if (m_xml.hasError()) failOnError();
}

}  // namespace kv::xml
