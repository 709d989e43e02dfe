#pragma once
// A writer of indented XML documents straight into Windows-1251 bytes: the declaration, then
// elements, two blanks of indent per level. A character outside the code page is written as
// a character reference; tabs and line breaks in values are written as references too, so
// that a reader gets them back exactly (a parser would normalise literal ones). A character
// that XML 1.0 cannot carry at all raises InvalidXmlCharacter.

#include "platform/Errors.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace kv::xml {

// A value that holds a character XML cannot carry, not even as a character reference:
// "<context>, поле <name>: недопустимый в XML символ с кодом <code>."
class InvalidXmlCharacter : public Failure {
public:
    InvalidXmlCharacter(const QString &context, const QString &field, char32_t code);
};

// Where the bytes of a part written in pieces go, a piece at a time, in order. It may give back
// a buffer to write the next piece into (its bytes are written over), or an empty one.
using PieceSink = std::function<QByteArray(QByteArray &&piece)>;

// A growing byte buffer whose appends are inlined: a document is written in many small
// pieces (tens of millions for a large output file). With a sink, the buffer does not grow:
// when it is full, its bytes are handed to the sink and a new one of the same size is begun.
class Bytes {
public:
    Bytes() = default;
    Bytes(PieceSink sink, size_t pieceSize) : m_sink(std::move(sink)), m_pieceSize(pieceSize) {}
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;

    void append(const char *data, size_t size)
    {
        if (size > m_capacity - m_size) grow(size);
        std::memcpy(m_data + m_size, data, size);
        m_size += size;
    }
    template <size_t N>
    void append(const char (&literal)[N])
    {
        append(literal, N - 1);
    }
    void append(const QByteArray &bytes) { append(bytes.constData(), size_t(bytes.size())); }
    void append(const Bytes &bytes) { append(bytes.m_data, bytes.m_size); }
    void append(char c)
    {
        if (m_size == m_capacity) grow(1);
        m_data[m_size++] = c;
    }
    void appendSpaces(size_t count)
    {
        if (count == 0) return;  // memset may not be given the null buffer of an empty writer
        if (count > m_capacity - m_size) grow(count);
        std::memset(m_data + m_size, ' ', count);
        m_size += count;
    }
    void appendNumber(long long n)
    {
        char text[24];
        const auto res = std::to_chars(text, text + sizeof text, n);
        append(text, size_t(res.ptr - text));
    }

    // The bytes written; the buffer is left empty.
    QByteArray take()
    {
        m_buffer.resize(qsizetype(m_size));
        m_data = nullptr;
        m_size = m_capacity = 0;
        return std::move(m_buffer);
    }

    // With a sink: hands the bytes not yet handed over to it.
    void flush() { handOver(); }

    bool hasSink() const { return bool(m_sink); }

private:
    void grow(size_t needed)
    {
        if (m_sink) {
            m_buffer = handOver();
            m_capacity = std::max(m_pieceSize, needed);
            if (m_buffer.capacity() >= qsizetype(m_capacity))
                m_buffer.resize(qsizetype(m_capacity));
            else
                m_buffer = QByteArray(qsizetype(m_capacity), Qt::Uninitialized);
            m_data = m_buffer.data();
            return;
        }
        m_capacity = std::max(m_capacity * 2, m_size + needed + 4096);
        m_buffer.resize(qsizetype(m_capacity));  // the bytes past m_size are not initialised
        m_data = m_buffer.data();
    }

    // The bytes written so far to the sink; the buffer it gives back, if any.
    QByteArray handOver()
    {
        QByteArray next;
        if (m_size > 0) {
            m_buffer.resize(qsizetype(m_size));
            next = m_sink(std::move(m_buffer));
        }
        m_buffer = QByteArray();
        m_data = nullptr;
        m_size = m_capacity = 0;
        return next;
    }

    QByteArray m_buffer;
    char *m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    PieceSink m_sink;
    size_t m_pieceSize = 0;
};

// How a document lays out what the reader does not see.
struct XmlStyle {
    const char *lineEnd = "\r\n";
    bool emptyAsTagPair = false;  // an element without content as "<a></a>" rather than "<a/>"
    bool quoteInText = false;     // '"' in element text as "&quot;" (always so in attributes)
};

// A text escaped for an attribute value in Windows-1251; raises InvalidXmlCharacter naming
// the attribute.
QByteArray attributeValue(const QString &attribute, const QString &text);

using Attributes = std::vector<std::pair<QString, std::optional<QString>>>;

class XmlWriter {
public:
    explicit XmlWriter(const XmlStyle &style = {});

    // A part of this document (no declaration): its elements are children of the elements
    // open here, written in the document's layout, for appendChildren while the same elements
    // are open.
    XmlWriter part() const;

    // A part whose bytes are not kept: they are handed to the sink in pieces of about
    // pieceSize bytes while they are written, and the rest on flush(). It is not appended but
    // placed with placeChildren().
    XmlWriter part(PieceSink sink, size_t pieceSize) const;
    void flush() { m_out.flush(); }

    // Appends the elements of a part. A part of a document of another layout, or one written
    // for other open elements, would not fit in: it is refused (std::logic_error) and nothing
    // is appended.
    void appendChildren(const XmlWriter &part);

    // Places the elements of a part written to a sink here: they stand between the bytes
    // taken from this writer up to this call and those written after it. Refused like
    // appendChildren, and for a part that was not written to a sink.
    void placeChildren(const XmlWriter &part);

    // What the written values belong to, named in the message of an invalid character.
    void setContext(const QString &context) { m_context = context; }

    // An element whose attributes without a value are left out.
    void open(const QString &name, const Attributes &attributes = {});

    // An element whose name and attribute names are ASCII names that need no escaping, with
    // whole-number attribute values (the rows of a large document).
    void openNumbered(const QString &name, const char *asciiName, std::initializer_list<std::pair<const char *, long long>> attributes)
    {
        startChild();
        indent();
        m_out.append('<');
        m_out.append(asciiName, std::strlen(asciiName));
        for (const auto &[attr, value] : attributes) {
            m_out.append(' ');
            m_out.append(attr, std::strlen(attr));
            m_out.append("=\"");
            m_out.appendNumber(value);
            m_out.append('"');
        }
        m_open.push_back({name, false});
    }

    void close()
    {
        const Open element = m_open.back();
        m_open.pop_back();
        if (element.hasChildren) {
            indent();
            endTag(element.name);
        } else {
            endEmpty(element.name);
        }
    }

    // An element with a text; an empty text gives an empty element.
    void leaf(const QString &name, const QString &text, const Attributes &attributes = {});

    // A child whose start tag (indent included) and end tag are already encoded, with an
    // ASCII text (the values of a large document).
    template <size_t N>
    void rawLeaf(const QByteArray &startTag, const char *text, size_t size, const char (&endTag)[N])
    {
        startChild();
        m_out.append(startTag);
        m_out.append(text, size);
        m_out.append(endTag);
    }

    // The document written; the writer is left empty.
    QByteArray take() { return m_out.take(); }

private:
    struct Open {
        QString name;
        bool hasChildren;
    };

    XmlWriter(const XmlStyle &style, const std::vector<Open> &parents, PieceSink sink, size_t pieceSize);
    void checkFits(const XmlWriter &part) const;

    void appendChecked(const QString &text, const QString &name, bool quote);
    void writeAttributes(const Attributes &attributes);
    void endTag(const QString &name);
    void endEmpty(const QString &name);
    void lineEnd() { m_out.append(m_style.lineEnd, m_lineEndSize); }

    void startChild()
    {
        if (!m_open.empty() && !m_open.back().hasChildren) {
            m_open.back().hasChildren = true;
            m_out.append('>');
            lineEnd();
        }
    }

    void indent() { m_out.appendSpaces(m_open.size() * 2); }

    XmlStyle m_style;
    size_t m_lineEndSize;
    Bytes m_out;
    QString m_context;
    std::vector<Open> m_open;
};

}  // namespace kv::xml
