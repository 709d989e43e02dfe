/*
 * Implements the Reader declared in XmlReader.h over two back ends: a PlainReader when a fast
 * constructor accepts the document, and a QXmlStreamReader on a device otherwise. Each accessor
 * and step forwards to m_plain when it is set and to m_xml when it is null, so one Reader never
 * mixes the two. The general path keeps its own depth and a stack of open element names for
 * messages. It turns stream-reader errors and the long-run cutoff into Russian messages through
 * fail() and failOnError(). The fast constructors raise Unsupported before reading, and the
 * templates in the header catch it to fall back.
 */
#include "platform/XmlReader.h"

#include "platform/XmlBytes.h"
#include "platform/XmlPlainReader.h"

#include <optional>

namespace kv::xml {

Reader::Reader(QIODevice &device, int maxDepth) : m_xml(&device), m_maxDepth(maxDepth) {}

Reader::Reader(const QByteArray &document, bool windows1251, int maxDepth) : m_maxDepth(maxDepth)
{
    qsizetype start = 0;
    const std::optional<QByteArray> encoding = plainDeclaredEncoding(document, &start);
    // With windows1251 the declaration must name exactly "windows-1251"; without it, it must name
    // no encoding or "utf-8"; anything else, an empty optional included, goes to the general
    // reader.
    if (!encoding || (windows1251 ? *encoding != "windows-1251" : !encoding->isEmpty() && *encoding != "utf-8"))
        throw Unsupported();
    // The fast reader does not read an overlong run: the general path cuts the document before the
    // run and reports it with LongRunError.
    if (findLongRun(document).at >= 0) throw Unsupported();
    m_plain = std::make_unique<PlainReader>(document, start, windows1251);
}

Reader::Reader(const Source &source, bool windows1251, int maxDepth) : m_maxDepth(maxDepth)
{
    // Only the first piece decides the form and the encoding; the rest of the source is left to
    // PlainReader.
    QByteArray first = PlainReader::firstPiece(source);
    const DocumentForm form = documentForm(first, windows1251);
    qsizetype start = 0;
    const std::optional<QByteArray> encoding = plainDeclaredEncoding(first, &start);
    if (!form.plain || !encoding ||
        (form.windows1251 ? *encoding != "windows-1251" : !encoding->isEmpty() && *encoding != "utf-8"))
        throw Unsupported();
    // The first piece is handed over, so bytes already taken from the source are not lost.
    m_plain = std::make_unique<PlainReader>(source, std::move(first), start, form.windows1251);
}

void Reader::drain()
{
    // Only the fast reader holds a source; the general reader has nothing to drain.
    if (m_plain) m_plain->drain();
}

Reader::~Reader() = default;

void Reader::failLongRun() const
{
    const QString reason = longRunText(m_longRunPlace);
    throw LongRunError(fileMessage(m_documentName, m_longRunLine, reason), m_longRunLine, reason);
}

// The long-run test comes first: the premature end caused by cutting the device is reported as the
// long run with its place, not as an unclosed document.
void Reader::failOnError() const
{
    // The device ends where a run too long to be read begins.
    if (m_longRunLine > 0 && (!m_xml.hasError() || m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError))
        failLongRun();
    // The reader's own text, often English, only as the detail of ours.
    if (!m_xml.hasError() || m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        fail(QStringLiteral("документ обрывается, не закрыв всех элементов") +
             (m_xml.hasError() ? QStringLiteral(" (%1)").arg(m_xml.errorString()) : QString()));
    fail(QStringLiteral("документ построен с нарушением правил XML (%1)").arg(m_xml.errorString()));
}

QStringView Reader::nameView() const { return m_plain ? m_plain->name() : m_xml.name(); }

QString Reader::attribute(const QString &name) const
{
    return (m_plain ? m_plain->attribute(QStringView(name)) : m_xml.attributes().value(name)).toString();
}

QStringView Reader::attributeView(QLatin1StringView name) const
{
    return m_plain ? m_plain->attribute(name) : m_xml.attributes().value(name);
}

qint64 Reader::line() const { return m_plain ? m_plain->line() : m_xml.lineNumber(); }

bool Reader::nextChild() { return step(true); }

namespace {

// Tests only the four XML white-space characters; empty text counts as blank.
bool isBlank(QStringView text)
{
    for (const QChar c : text)
        if (c != u' ' && c != u'\n' && c != u'\t' && c != u'\r') return false;
    return true;
}

}  // namespace

// Text between elements and entity references, wherever the reader meets them.
void Reader::checkToken(bool elementsOnly) const
{
    if (m_xml.tokenType() == QXmlStreamReader::EntityReference)
        fail(QStringLiteral("ссылка на сущность &%1; не разрешена: внешние сущности не читаются").arg(m_xml.name()));
    if (elementsOnly && m_depth > 0 && m_xml.tokenType() == QXmlStreamReader::Characters && !isBlank(m_xml.text())) {
        // The line where the text begins: the reader has reached the end of it.
        const QStringView text = m_xml.text();
        qsizetype first = 0;
        while (isBlank(text.sliced(first, 1))) ++first;
        failAt(m_xml.lineNumber() - text.sliced(first).count(u'\n'),
               QStringLiteral("текст %1 внутри элемента %2, где допускаются только элементы")
                   .arg(quotedText(text), m_open.empty() ? QString() : m_open.back()));
    }
}

bool Reader::step(bool elementsOnly)
{
    if (m_plain) return m_plain->nextChild(m_depth, m_maxDepth, elementsOnly);
    for (;;) {
        // Returns true on entering an element and false on leaving one; every other token keeps
        // the loop going.
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement:
            // Depth is raised before the test, so a maxDepth of 32 allows 32 nested levels and
            // fails on the 33rd.
            if (++m_depth > m_maxDepth)
                fail(QStringLiteral("вложенность элементов глубже %1 уровней").arg(m_maxDepth));
            // Elements of the document itself were counted before; this is for those that the
            // expansion of an entity brings.
            if (m_xml.attributes().size() + m_xml.namespaceDeclarations().size() > MaxAttributes)
                fail(tooManyAttributes(m_xml.name(), m_xml.attributes().size() + m_xml.namespaceDeclarations().size()));
            m_open.push_back(m_xml.name().toString());
            return true;
        case QXmlStreamReader::EndElement:
            --m_depth;
            if (!m_open.empty()) m_open.pop_back();
            return false;
        case QXmlStreamReader::EndDocument:
            // A depth of 0 means the document element has closed; otherwise failOnError() raises,
            // so control never falls into the next case.
            if (m_depth == 0) return false;
            failOnError();
        case QXmlStreamReader::Invalid:
            failOnError();
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            checkToken(elementsOnly);
            break;
        case QXmlStreamReader::DTD:
            // The reader expands a reference to an external entity to nothing: its text would
            // be lost without a word.
            for (const QXmlStreamEntityDeclaration &e : m_xml.entityDeclarations())
                if (!e.systemId().isEmpty() || !e.publicId().isEmpty())
                    fail(QStringLiteral("объявлена внешняя сущность %1 (%2): внешние сущности не читаются")
                             .arg(e.name(), e.systemId().isEmpty() ? e.publicId() : e.systemId()));
            break;
        default:
            break;  // comments, processing instructions
        }
    }
}

// m_text is reused across calls, and resize(0) keeps its capacity. The view returned points into
// it. Its size is counted in UTF-16 units, not bytes.
QStringView Reader::textView()
{
    if (m_plain) return m_plain->text(m_depth);
    const QString element = name();
    m_text.resize(0);
    for (;;) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::Characters:
            m_text += m_xml.text();
            // A value split by comments or CDATA sections is held to the size of one run.
            if (m_text.size() > MaxRunSize)
                fail(QStringLiteral("атрибут или текст больше допустимого размера: значение элемента %1 длиннее %2 знаков")
                         .arg(element)
                         .arg(MaxRunSize));
            break;
        case QXmlStreamReader::EntityReference:
            checkToken(false);
            break;
        case QXmlStreamReader::EndElement:
            --m_depth;
            if (!m_open.empty()) m_open.pop_back();
            return m_text;
        case QXmlStreamReader::StartElement:
            // name() already gives the nested element, because the stream has moved onto it.
            fail(QStringLiteral("элемент %1 содержит вложенный элемент %2 вместо значения").arg(element, name()));
        case QXmlStreamReader::Invalid:
        case QXmlStreamReader::EndDocument:
            failOnError();
        default:
            break;  // comments, processing instructions
        }
    }
}

// Reads until the end tag that takes depth below its value at the call. For example, called at
// depth 3, a child goes to 4 and back to 3, then the element's own end gives 2 and the loop stops.
// Text is not checked.
void Reader::skip()
{
    const int depth = m_depth;
    while (m_depth >= depth) step(false);
}

void Reader::finish()
{
    if (m_plain) return m_plain->finish();
    while (!m_xml.atEnd()) m_xml.readNext();  // a second document element is an error of its own
    // When m_longRunLine is set, the device held only part of the document, so reaching its end is
    // refused as the long run even without a stream error.
    if (m_xml.hasError() || m_longRunLine > 0) failOnError();
}

}  // namespace kv::xml
