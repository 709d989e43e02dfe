#pragma once
// A reader of XML input files that walks elements without recursion: nesting deeper than
// a limit, a value element holding child elements and a document that is not well-formed
// are errors (db::Error) naming the line. Entities follow QXmlStreamReader: internal ones
// are expanded within its expansion limit, external ones are never fetched.

#include <QString>
#include <QXmlStreamReader>

class QIODevice;

namespace kv::xml {

class Reader {
public:
    // Far deeper than any input file of the program.
    static constexpr int DefaultMaxDepth = 32;

    explicit Reader(QIODevice &device, int maxDepth = DefaultMaxDepth);

    // Steps to the next child element of the current element (the document element when
    // nothing has been read yet); false when the current element ends instead.
    bool nextChild();
    // Reads the current element to its end and returns its text. Child elements are an
    // error: a value is text only.
    QString text();
    // Skips the rest of the current element, however deep.
    void skip();
    // Reads to the end of the document; anything not well-formed after the document
    // element is an error.
    void finish();

    QString name() const { return m_xml.name().toString(); }
    QString attribute(const QString &name) const { return m_xml.attributes().value(name).toString(); }
    // The same without a copy: valid until the reader moves on.
    QStringView attributeView(QLatin1StringView name) const { return m_xml.attributes().value(name); }
    // The line the reader has reached (of the element just entered, after nextChild()).
    qint64 line() const { return m_xml.lineNumber(); }
    int depth() const { return m_depth; }

    // Raises "Ошибка в XML-файле (строка N): what" for the current line.
    [[noreturn]] void fail(const QString &what) const { failAt(line(), what); }
    [[noreturn]] static void failAt(qint64 line, const QString &what);

private:
    [[noreturn]] void failOnError() const;

    QXmlStreamReader m_xml;
    int m_maxDepth;
    int m_depth = 0;
};

}  // namespace kv::xml
