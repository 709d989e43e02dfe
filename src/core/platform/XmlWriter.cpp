/*
 * Turns QString text into escaped Windows-1251 bytes and builds XML documents from it. appendText
 * escapes names, attribute values and element text, and throws a private InvalidCharacter that
 * attributeValue and XmlWriter::appendChecked turn into InvalidXmlCharacter naming the field. An
 * XmlWriter keeps a stack of open elements: a start tag stays without its '>' until the first
 * child calls startChild, or until close chooses between an end tag and an empty element. A part
 * copies the stack with each parent marked as having children, and it must be joined back with
 * appendChildren or placeChildren while the same elements are open.
 */
#include "platform/XmlWriter.h"

#include "platform/Windows1251.h"

#include <stdexcept>

namespace kv::xml {

namespace {

// A character that XML 1.0 cannot carry, not even as a character reference.
struct InvalidCharacter {
    // The refused UTF-16 unit, or the code point it began.
    char32_t code;
};

// Appends the text escaped for XML and encoded in Windows-1251; a character outside the code
// page becomes a character reference, and so do tabs and line breaks.
void appendText(Bytes &out, const QString &text, bool quote)
{
    // A surrogate pair advances i by two.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // ASCII never goes through the code page: markup characters and controls are escaped, and
        // the rest is copied as it is.
        if (c < 0x80) {
            switch (c) {
            case '&': out.append("&amp;"); continue;
            case '<': out.append("&lt;"); continue;
            case '>': out.append("&gt;"); continue;
            // Escaped only when quote is set: attribute values always pass true, while element
            // text passes the style's quoteInText.
            case '"':
                if (quote) {
                    out.append("&quot;");
                    continue;
                }
                break;
            case '\t': out.append("&#9;"); continue;
            case '\n': out.append("&#10;"); continue;
            case '\r': out.append("&#13;"); continue;
            default:
                // The other controls below 0x20 have no form in XML 1.0, not even as &#N;.
                if (c < 0x20) throw InvalidCharacter{c};
                break;
            }
            out.append(char(c));
            continue;
        }
        // A valid pair becomes one code point and its low half is skipped: U+D83D U+DE00 gives
        // 0x1F600, which Windows-1251 lacks, so it is written as &#128512;.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            throw InvalidCharacter{c};
        }
        // Zero means the code page has no byte for c, which is at least 0x80 here; U+4E2D, for
        // example, becomes &#20013;.
        if (const unsigned char b = encoding::windows1251Byte(c)) {
            out.append(char(b));
        } else {
            out.append("&#");
            out.appendNumber(c);
            out.append(';');
        }
    }
}

// For field "a" and code 31 with an empty context, only the part after the comma is produced.
QString invalidCharacterText(const QString &context, const QString &field, char32_t code)
{
    const QString what = QStringLiteral("поле %1: недопустимый в XML символ с кодом %2.").arg(field).arg(uint(code));
    return context.isEmpty() ? what : context + QStringLiteral(", ") + what;
}

}  // namespace

InvalidXmlCharacter::InvalidXmlCharacter(const QString &context, const QString &field, char32_t code)
    : Failure(invalidCharacterText(context, field, code))
{
}

// Quoting is always on; with no writer there is no context, so the message names only the
// attribute.
QByteArray attributeValue(const QString &attribute, const QString &text)
{
    Bytes out;
    try {
        appendText(out, text, true);
    } catch (const InvalidCharacter &c) {
        throw InvalidXmlCharacter(QString(), attribute, c.code);
    }
    return out.take();
}

// The stack starts empty, so the root element gets no indent.
XmlWriter::XmlWriter(const XmlStyle &style) : m_style(style), m_lineEndSize(std::strlen(style.lineEnd))
{
    m_out.append("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
    lineEnd();
}

// Parents count as having children because their start tags were already closed in the document,
// so the part's first element writes no second '>', and indent uses the parents' depth.
XmlWriter::XmlWriter(const XmlStyle &style, const std::vector<Open> &parents, PieceSink sink, size_t pieceSize)
    : m_style(style), m_lineEndSize(std::strlen(style.lineEnd)), m_out(std::move(sink), pieceSize)
{
    for (const Open &p : parents) m_open.push_back({p.name, true});
}

// An empty sink keeps the bytes in the part, for appendChildren.
XmlWriter XmlWriter::part() const { return XmlWriter(m_style, m_open, {}, 0); }

XmlWriter XmlWriter::part(PieceSink sink, size_t pieceSize) const
{
    return XmlWriter(m_style, m_open, std::move(sink), pieceSize);
}

void XmlWriter::checkFits(const XmlWriter &part) const
{
    const XmlStyle &a = m_style, &b = part.m_style;
    const bool sameLayout =
        std::strcmp(a.lineEnd, b.lineEnd) == 0 && a.emptyAsTagPair == b.emptyAsTagPair && a.quoteInText == b.quoteInText;
    // Parents must match by name and count, since the two-range std::equal also compares lengths.
    const bool sameParents = std::equal(m_open.begin(), m_open.end(), part.m_open.begin(), part.m_open.end(),
                                        [](const Open &x, const Open &y) { return x.name == y.name; });
    if (!sameLayout || !sameParents)
        throw std::logic_error("Часть XML-документа записана в другом оформлении или для другого места, чем документ.");
}

void XmlWriter::appendChildren(const XmlWriter &part)
{
    checkFits(part);
    if (part.m_out.hasSink()) throw std::logic_error("Часть XML-документа передана по кускам и не может быть добавлена целиком.");
    // Finishes this writer's pending start tag first, so the part's bytes land inside it at the
    // right indent.
    startChild();
    m_out.append(part.m_out);
}

void XmlWriter::placeChildren(const XmlWriter &part)
{
    checkFits(part);
    if (!part.m_out.hasSink()) throw std::logic_error("Часть XML-документа не передана по кускам: её добавляют целиком.");
    // Only the parent's start tag is finished; the part's bytes have already gone to its sink.
    startChild();
}

void XmlWriter::open(const QString &name, const Attributes &attributes)
{
    startChild();
    indent();
    m_out.append('<');
    // Names are never quoted; a bad character in a name is reported under that name.
    appendChecked(name, name, false);
    writeAttributes(attributes);
    // The start tag is left without '>' until startChild or close.
    m_open.push_back({name, false});
}

void XmlWriter::leaf(const QString &name, const QString &text, const Attributes &attributes)
{
    startChild();
    indent();
    m_out.append('<');
    appendChecked(name, name, false);
    writeAttributes(attributes);
    // No whitespace is put around the text, so a reader gets it back exactly.
    if (text.isEmpty()) {
        endEmpty(name);
    } else {
        m_out.append('>');
        appendChecked(text, name, m_style.quoteInText);
        endTag(name);
    }
}

void XmlWriter::appendChecked(const QString &text, const QString &name, bool quote)
{
    try {
        appendText(m_out, text, quote);
    } catch (const InvalidCharacter &c) {
        throw InvalidXmlCharacter(m_context, name, c.code);
    }
}

void XmlWriter::writeAttributes(const Attributes &attributes)
{
    // A nullopt value drops the attribute; the vector's order is kept.
    for (const auto &[attr, value] : attributes)
        if (value) {
            m_out.append(' ');
            appendChecked(attr, attr, false);
            m_out.append("=\"");
            appendChecked(*value, attr, true);
            m_out.append('"');
        }
}

void XmlWriter::endTag(const QString &name)
{
    m_out.append("</");
    appendChecked(name, name, false);
    m_out.append('>');
    lineEnd();
}

void XmlWriter::endEmpty(const QString &name)
{
    // Chooses "<a></a>" over "<a/>"; either form ends the line.
    if (m_style.emptyAsTagPair) {
        m_out.append('>');
        endTag(name);
    } else {
        m_out.append("/>");
        lineEnd();
    }
}

}  // namespace kv::xml
