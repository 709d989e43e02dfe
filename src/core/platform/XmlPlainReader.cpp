/*
 * A fast pull reader for a strict subset of XML. It works on the raw bytes of a document held
 * whole, or of one streamed through a fixed-size window that is refilled from a Source. Callers
 * walk elements with nextChild, read leaf values with text and end with finish. Names, attributes
 * and text are handed out as views into buffers that the reader reuses. Anything outside the
 * subset calls unsupported: a document type declaration, namespace prefixes, entities other than
 * the five predefined ones, malformed UTF-8, or the one byte that Windows-1251 leaves out.
 */
#include "platform/XmlPlainReader.h"

#include "platform/XmlBytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kv::xml {

namespace {

// The bytes of text that stand for themselves: ASCII other than controls (tab and line feed
// excepted), '&', '<' and '>' (which may end "]]>").
constexpr std::array<bool, 256> PlainTextBytes = [] {
    std::array<bool, 256> t{};
    // Only 0x20 to 0x7F can be set: carriage return is left out because text turns it into a line
    // feed, and every byte of 0x80 or more needs decoding.
    for (int c = 0x20; c < 0x80; ++c) t[size_t(c)] = c != '&' && c != '<' && c != '>';
    t['\t'] = t['\n'] = true;
    return t;
}();
bool isPlainText(char c) { return PlainTextBytes[static_cast<unsigned char>(c)]; }

// The same n bytes: names of a few bytes, compared in place.
bool sameBytes(const char *a, const char *b, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The line feeds in [p, end), eight bytes at a time: a reader that is asked its line at every
// element goes over the document once more, and this keeps that pass short.
qint64 newlines(const char *p, const char *const end)
{
    constexpr quint64 Low7 = 0x7f7f7f7f7f7f7f7fULL, Ones = 0x0101010101010101ULL;
    const auto count = [](quint64 w) {
        const quint64 x = w ^ (Ones * '\n');  // a zero byte where a line feed was
        // The high bit of each byte that is zero, and of no other (no carry crosses a byte).
        const quint64 zero = ~(((x & Low7) + Low7) | x | Low7);
        // Moving each flagged high bit down to bit 0 and multiplying by Ones sums the flags into
        // the top byte, so a word with two line feeds gives 2 after the shift by 56.
        return qint64(((zero >> 7) * Ones) >> 56);
    };
    const char *const begin = p;
    qint64 n = 0;
    for (; end - p >= 8; p += 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        n += count(w);
    }
    if (p == end) return n;
    // With 3 bytes left the shift is 8 * 5 = 40, which keeps only the top three bytes; this needs
    // little-endian order and a range of at least eight bytes, else the tail is counted byte by
    // byte.
    if (std::endian::native == std::endian::little && end - begin >= 8) {
        // The last eight bytes, those counted already shifted out (the bytes shifted in are no
        // line feeds).
        quint64 w;
        std::memcpy(&w, end - 8, 8);
        return n + count(w >> (8 * (8 - (end - p))));
    }
    for (; p < end; ++p) n += *p == '\n';
    return n;
}

}  // namespace

// The views point into document, which must outlive the reader.
PlainReader::PlainReader(const QByteArray &document, qsizetype start, bool windows1251)
    : m_begin(document.constData()), m_pos(m_begin + start), m_end(m_begin + document.size()), m_windows1251(windows1251)
{
}

// The streamed form takes the piece read by firstPiece and grows the buffer to Capacity, the
// window's fixed size.
PlainReader::PlainReader(const Source &source, QByteArray &&buffer, qsizetype start, bool windows1251)
    : m_buffer(std::move(buffer)), m_begin(nullptr), m_pos(nullptr), m_end(nullptr), m_windows1251(windows1251),
      m_source(source), m_eof(m_buffer.size() < Capacity)  // the source ended within the first piece
{
    const qsizetype size = m_buffer.size();
    m_buffer.resize(Capacity);
    m_begin = m_buffer.constData();
    m_pos = m_begin + start;
    m_end = m_begin + size;
    // Lines are counted from the window's first byte.
    m_counted = m_begin;
    // From the first piece on, every stretch without '<' is held to Reader::MaxRunSize.
    checkRuns(m_begin, m_end);
}

// Calls the source until Capacity bytes are in or it returns zero or less, so a source that hands
// out small parts still fills the piece.
QByteArray PlainReader::firstPiece(const Source &source)
{
    QByteArray buffer(Capacity, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < Capacity) {
        const qsizetype n = source(buffer.data() + size, Capacity - size);
        if (n <= 0) break;
        size += n;
    }
    buffer.resize(size);
    return buffer;
}

// Moves to the next child of the current element. It returns true, one level deeper, at a child's
// start tag, or false, one level shallower, when the current element ends; a self-closed element
// ends on the call after its start.
bool PlainReader::nextChild(int &depth, int maxDepth, bool elementsOnly)
{
    if (m_selfClosing) {
        closeEmpty(depth);
        return false;
    }
    for (;;) {
        ensure();
        if (depth == 0) {
            skipMisc();
            if (m_pos == m_end) {
                // At the top level, reaching the end of the bytes is fine only after the root has
                // closed and the source is exhausted.
                if (!m_rootDone || !m_eof) unsupported();
                return false;
            }
            if (m_rootDone) unsupported();  // a second document element
        } else {
            // With elementsOnly, nothing but blanks may stand between children; otherwise any text
            // between them is checked and dropped.
            if (elementsOnly) skipSpaces();
            else skipText();
            if (m_pos == m_end) unsupported();
        }
        // m_pos is at '<'
        const char c = m_pos + 1 < m_end ? m_pos[1] : '\0';
        if (c == '/') {
            endTag();
            --depth;
            if (depth == 0) m_rootDone = true;
            return false;
        }
        if (c == '!') {
            // CDATA is allowed only inside an element and only when text is not refused; it is
            // passed over without being kept.
            if (!comment() && (depth == 0 || elementsOnly || !cdata(false))) unsupported();
            continue;
        }
        startTag();
        // Depth grows before the check, so maxDepth 3 allows three nested levels and refuses the
        // fourth.
        if (++depth > maxDepth) unsupported();
        return true;
    }
}

// Reads a leaf element's value up to its end tag, joining text runs and CDATA sections and
// skipping comments, and leaves depth one level shallower; a self-closed element gives an empty
// value.
QStringView PlainReader::text(int &depth)
{
    // The value is rebuilt from size 0 in the reused buffer.
    m_textSize = 0;
    if (m_selfClosing) {
        closeEmpty(depth);
        return textView();
    }
    for (;;) {
        ensure();
        decodeText();
        // A value split by comments or CDATA sections is held to the size of one run.
        if (m_textSize > Reader::MaxRunSize) unsupported();
        if (m_pos == m_end) unsupported();
        const char c = m_pos + 1 < m_end ? m_pos[1] : '\0';
        if (c == '/') {
            endTag();
            --depth;
            return textView();
        }
        // Anything but a comment or CDATA here, such as the start tag of a child, ends the fast
        // read.
        if (c != '!' || !(comment() || cdata(true))) unsupported();  // a child element among them
    }
}

// Checks that the document ended properly: the root has closed, nothing is left open, and only
// blanks and comments follow it up to the end of the source.
void PlainReader::finish()
{
    if (!m_rootDone || m_selfClosing || !m_openStarts.empty()) unsupported();
    skipMisc();
    if (m_pos != m_end || !m_eof) unsupported();
}

// Reads and throws away whatever the source still holds, 4096 bytes at a time, until it returns
// zero or less.
void PlainReader::drain()
{
    char rest[4096];
    while (!m_eof)
        if (m_source(rest, qsizetype(sizeof rest)) <= 0) m_eof = true;
}

QStringView PlainReader::name() const
{
    // nameAt accepts only ASCII names, so each byte widens to one UTF-16 unit.
    char16_t *const out = room(m_name, m_elementNameSize);
    for (qsizetype i = 0; i < m_elementNameSize; ++i) out[i] = char16_t(m_elementName[i]);
    return QStringView(out, m_elementNameSize);
}

// Namespace declarations are never returned, and a missing attribute gives an empty view.
QStringView PlainReader::attribute(QLatin1StringView name) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        const Attribute &a = m_attributes[i];
        // Bytes are compared directly, since attribute names are ASCII.
        if (!a.declaration && a.nameSize == name.size() && std::memcmp(a.name, name.data(), size_t(name.size())) == 0)
            return attributeValue(i);
    }
    return {};
}

QStringView PlainReader::attribute(QStringView name) const
{
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        const Attribute &a = m_attributes[i];
        if (!a.declaration && a.nameSize == name.size() && QLatin1StringView(a.name, a.nameSize) == name)
            return attributeValue(i);
    }
    return {};
}

// Adds the line feeds between the last counted position and the end of the last start tag (or the
// position), so repeated calls go over each byte once; a point behind the counted one restarts the
// count from the window's start.
qint64 PlainReader::line() const
{
    const char *const at = m_tagEnd ? m_tagEnd : m_pos;
    if (at < m_counted) {
        m_counted = m_begin;
        m_lines = m_linesAtBegin;
    }
    m_lines += newlines(m_counted, at);
    m_counted = at;
    return m_lines;
}

void PlainReader::closeEmpty(int &depth)
{
    // A self-closed element has no end tag, and startTag kept no open name for it.
    m_selfClosing = false;
    m_attributes.clear();
    if (--depth == 0) m_rootDone = true;
}

bool PlainReader::startsWith(const char *text) const
{
    const size_t n = std::strlen(text);
    return size_t(m_end - m_pos) >= n && std::memcmp(m_pos, text, n) == 0;
}

// Decodes one character from a byte of 0x80 or more and moves p past it: one table lookup in
// Windows-1251, else a UTF-8 sequence of two to four bytes.
char32_t PlainReader::nonAscii(const char *&p) const
{
    const auto b = static_cast<unsigned char>(*p);
    if (m_windows1251) {
        const char16_t c = windows1251Table()[b];
        if (c == 0xFFFD) unsupported();  // the byte the code page leaves out
        ++p;
        return c;
    }
    int n;
    char32_t c, min;
    // Lead bytes C0, C1 and those above F4 are refused outright; min refuses overlong forms, so E0
    // 80 80 decodes to 0, below 0x800.
    if (b >= 0xC2 && b <= 0xDF) n = 1, c = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) n = 2, c = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) n = 3, c = b & 0x07, min = 0x10000;
    else unsupported();
    // The lead byte and its n continuation bytes must all lie before the end.
    if (m_end - p <= n) unsupported();
    for (int i = 1; i <= n; ++i) {
        const auto t = static_cast<unsigned char>(p[i]);
        if ((t & 0xC0) != 0x80) unsupported();
        c = (c << 6) | (t & 0x3F);
    }
    // Surrogates, the non-characters U+FFFE and U+FFFF, and values past U+10FFFF are refused.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) unsupported();
    p += n + 1;
    return c;
}

void PlainReader::put(char16_t *&out, char32_t c)
{
    // A code point above U+FFFF becomes a surrogate pair, two UTF-16 units.
    if (c < 0x10000) {
        *out++ = char16_t(c);
    } else {
        *out++ = QChar::highSurrogate(c);
        *out++ = QChar::lowSurrogate(c);
    }
}

char32_t PlainReader::reference(const char *&p, const char *end)
{
    // p is on '&', and the ';' must come within the next 12 bytes: "&#x10FFFF;" (10 bytes) fits,
    // while longer names or zero-padded numbers do not.
    const char *const semicolon = static_cast<const char *>(std::memchr(p, ';', size_t(std::min<qsizetype>(end - p, 12))));
    if (!semicolon) unsupported();
    const QByteArrayView name(p + 1, semicolon - p - 1);
    p = semicolon + 1;
    if (name == "lt") return '<';
    if (name == "gt") return '>';
    if (name == "amp") return '&';
    if (name == "quot") return '"';
    if (name == "apos") return '\'';
    if (name.size() < 2 || name[0] != '#') unsupported();
    const bool hex = name[1] == 'x';
    const QByteArrayView digits = name.sliced(hex ? 2 : 1);
    if (digits.isEmpty()) unsupported();
    char32_t c = 0;
    for (const char d : digits) {
        int v;
        if (d >= '0' && d <= '9') v = d - '0';
        else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        else unsupported();
        c = c * (hex ? 16 : 10) + char32_t(v);
        // The check after each digit keeps a long digit run from overflowing char32_t.
        if (c > 0x10FFFF) unsupported();
    }
    // Only characters that XML 1.0 allows may be referenced, so "&#0;" and "&#xFFFE;" are refused.
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                         c >= 0x10000;
    if (!allowed) unsupported();
    return c;
}

void PlainReader::skipSpaces()
{
    const char *p = m_pos;
    while (p < m_end && isSpace(*p)) ++p;
    // In elements-only content, any non-blank before the next '<' is text, and it is refused.
    if (p < m_end && *p != '<') unsupported();
    m_pos = p;
}

void PlainReader::skipText()
{
    const char *p = m_pos;
    while (p < m_end) {
        const char c = *p;
        if (c == '<') break;
        if (static_cast<unsigned char>(c) >= 0x80) {
            nonAscii(p);
        } else if (c == '&') {
            reference(p, m_end);
        } else {
            if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c)) unsupported();
            // "]]>" may not stand in text; the p - m_begin check keeps the look back inside the
            // buffer.
            if (c == '>' && p - m_begin >= 2 && p[-1] == ']' && p[-2] == ']') unsupported();
            ++p;
        }
    }
    m_pos = p;
}

// Passes blanks and comments outside the root, stopping at the '<' of a tag or returning at the
// true end of the source.
void PlainReader::skipMisc()
{
    for (;;) {
        ensure();
        while (m_pos < m_end && isSpace(*m_pos)) ++m_pos;
        if (m_pos == m_end || *m_pos != '<') {
            if (m_pos != m_end || !m_eof) unsupported();
            return;
        }
        if (m_pos + 1 < m_end && m_pos[1] == '!') {
            if (!comment()) unsupported();  // a document type declaration
            continue;
        }
        return;
    }
}

char16_t *PlainReader::room(std::vector<char16_t> &buffer, qsizetype size)
{
    // The buffer grows to at least double its size, so repeated appends stay linear. Contents are
    // kept, but the pointer may change, so callers fetch it again after each call.
    if (qsizetype(buffer.size()) < size) buffer.resize(size_t(std::max<qsizetype>(size, 2 * qsizetype(buffer.size()))));
    return buffer.data();
}

// Appends the text up to the next '<' to m_text from m_textSize on, converting line ends and
// references.
void PlainReader::decodeText()
{
    // Bytes that stand for themselves up to a '<', as nearly every value is: measured first,
    // then widened.
    const char *plain = m_pos;
    while (plain < m_end && isPlainText(*plain)) ++plain;
    // The fast copy is taken only when the plain run ends at '<'. A run stopped by '&', CR, a
    // non-ASCII byte or the window's end goes to the full loop, which starts again from m_pos.
    if (plain < m_end && *plain == '<') {
        char16_t *out = room(m_text, m_textSize + (plain - m_pos)) + m_textSize;
        for (const char *q = m_pos; q < plain; ++q) *out++ = char16_t(*q);
        m_textSize += plain - m_pos;
        m_pos = plain;
        return;
    }
    const char *p = m_pos;
    const qsizetype start = m_textSize;
    const char *const stop = static_cast<const char *>(std::memchr(p, '<', size_t(m_end - p)));
    // No character takes more UTF-16 units than it has bytes: a four-byte sequence gives two
    // units, and a reference of three or more bytes gives at most two. So the bytes up to '<'
    // bound the output.
    char16_t *const first = room(m_text, start + ((stop ? stop : m_end) - p));
    char16_t *out = first + start;
    while (p < m_end) {
        const char c = *p;
        if (c == '<') break;
        if (static_cast<unsigned char>(c) >= 0x80) {
            put(out, nonAscii(p));
        } else if (c == '&') {
            put(out, reference(p, m_end));
        } else if (c == '\r') {
            *out++ = u'\n';
            // CR LF and a lone CR both become one line feed, as XML requires of line ends.
            p += p + 1 < m_end && p[1] == '\n' ? 2 : 1;
        } else {
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') unsupported();
            if (c == '>' && p - m_begin >= 2 && p[-1] == ']' && p[-2] == ']') unsupported();
            *out++ = char16_t(c);
            ++p;
        }
    }
    // The size counts from first, so it includes the part kept before this call.
    m_textSize = out - first;
    m_pos = p;
}

// Passes a comment and tells whether there was one; nothing is read from the source here, so the
// whole comment must already be in the window.
bool PlainReader::comment()
{
    if (!startsWith("<!--")) return false;
    const char *p = m_pos + 4;
    for (;;) {
        if (m_end - p < 3) unsupported();
        const char c = *p;
        // "--" may stand only as the close, so "a--b" inside a comment is refused, as in XML.
        if (c == '-' && p[1] == '-') {
            if (p[2] != '>') unsupported();
            m_pos = p + 3;
            return true;
        }
        if (static_cast<unsigned char>(c) >= 0x80) nonAscii(p);
        else if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c)) unsupported();
        else ++p;
    }
}

// Passes a CDATA section and appends its text to the value only when keep is set; markup bytes
// stand for themselves in it, and only line ends are converted.
bool PlainReader::cdata(bool keep)
{
    if (!startsWith("<![CDATA[")) return false;
    const char *p = m_pos + 9;
    std::vector<char16_t> text;
    for (;;) {
        if (p == m_end) unsupported();
        const char c = *p;
        // A "]]>" cut short by the end of the window is not found, and the loop then fails at p ==
        // m_end.
        if (c == ']' && m_end - p >= 3 && p[1] == ']' && p[2] == '>') break;
        if (static_cast<unsigned char>(c) >= 0x80) {
            const char32_t u = nonAscii(p);
            if (u >= 0x10000) {
                text.push_back(QChar::highSurrogate(u));
                text.push_back(QChar::lowSurrogate(u));
            } else {
                text.push_back(char16_t(u));
            }
        } else if (c == '\r') {
            text.push_back(u'\n');
            p += p + 1 < m_end && p[1] == '\n' ? 2 : 1;
        } else {
            if (static_cast<unsigned char>(c) < 0x20 && !isSpace(c)) unsupported();
            text.push_back(char16_t(c));
            ++p;
        }
    }
    m_pos = p + 3;
    if (keep) {
        char16_t *const to = room(m_text, m_textSize + qsizetype(text.size()));
        std::copy(text.begin(), text.end(), to + m_textSize);
        m_textSize += qsizetype(text.size());
    }
    return true;
}

// Reads an element name of ASCII letters, digits, '_', '-' and '.', starting with a letter or '_'.
const char *PlainReader::nameAt(const char *p) const
{
    if (p == m_end || !isNameStart(*p)) unsupported();
    while (p < m_end && isNameChar(*p)) ++p;
    if (p < m_end && (*p == ':' || static_cast<unsigned char>(*p) >= 0x80)) unsupported();  // prefixes, other letters
    return p;
}

const char *PlainReader::spaces(const char *p) const
{
    while (p < m_end && isSpace(*p)) ++p;
    return p;
}

// Takes a name that may hold colons and marks xmlns and xmlns:* as declarations; any other
// prefixed name is refused.
const char *PlainReader::attributeName(const char *p, Attribute &a) const
{
    p = nameAtPrefixed(p);
    a.nameSize = p - a.name;
    const QByteArrayView name(a.name, a.nameSize);
    a.declaration = name == "xmlns" || name.startsWith("xmlns:");
    if (!a.declaration && name.contains(':')) unsupported();
    return p;
}

const char *PlainReader::nameAtPrefixed(const char *p) const
{
    if (p == m_end || !isNameStart(*p)) unsupported();
    while (p < m_end && (isNameChar(*p) || *p == ':')) ++p;
    if (p < m_end && static_cast<unsigned char>(*p) >= 0x80) unsupported();
    return p;
}

// Refuses a declaration whose value names a w3.org address. For xmlns:p it also refuses an empty
// value, and a prefix that is empty, holds a colon, does not start a name, or begins with "xml" in
// any case.
void PlainReader::checkDeclaration(QByteArrayView name, QByteArrayView value)
{
    if (value.contains("w3.org")) unsupported();
    if (name == "xmlns") return;
    const QByteArrayView prefix = name.sliced(6);
    if (value.isEmpty() || prefix.isEmpty() || prefix.contains(':') || !isNameStart(prefix[0]) ||
        prefix.first(std::min<qsizetype>(3, prefix.size())).toByteArray().toLower() == "xml")
        unsupported();
}

// Reads the start tag at m_pos: its name, its attributes, and its close. Attribute values are
// checked here but kept undecoded until attribute asks for them.
void PlainReader::startTag()
{
    const char *p = m_pos + 1;
    m_elementName = p;
    p = nameAt(p);
    m_elementNameSize = p - m_elementName;
    m_attributes.clear();
    for (;;) {
        const char *const before = p;
        p = spaces(p);
        if (p == m_end) unsupported();
        if (*p == '>' || *p == '/') break;
        // Attributes must be separated by at least one blank, so a="1"b="2" is refused.
        if (p == before) unsupported();
        Attribute a{};
        a.name = p;
        p = attributeName(p, a);
        p = spaces(p);
        if (p == m_end || *p != '=') unsupported();
        p = spaces(p + 1);
        if (p == m_end || (*p != '"' && *p != '\'')) unsupported();
        const char quote = *p++;
        a.value = p;
        while (p < m_end && *p != quote) {
            const char c = *p;
            if (static_cast<unsigned char>(c) >= 0x80) {
                nonAscii(p);
            } else if (c == '&') {
                // References are refused in namespace declarations, so their raw bytes are exactly
                // what checkDeclaration sees.
                if (a.declaration) unsupported();
                reference(p, m_end);
            } else {
                // XML would turn tab, CR and LF in a value into spaces, and the raw bytes are not
                // converted that way, so every control byte is refused.
                if (static_cast<unsigned char>(c) < 0x20 || c == '<') unsupported();  // blanks that would be replaced
                ++p;
            }
        }
        if (p == m_end) unsupported();
        a.valueSize = p - a.value;
        ++p;
        const QByteArrayView name(a.name, a.nameSize);
        if (a.declaration) checkDeclaration(name, QByteArrayView(a.value, a.valueSize));
        // An element with more attributes is the general reader's to refuse; the check of
        // names below stays within MaxAttributes squared.
        if (m_attributes.size() == size_t(Reader::MaxAttributes)) unsupported();
        // Each attribute name may appear only once in a tag.
        for (const Attribute &other : m_attributes)
            if (QByteArrayView(other.name, other.nameSize) == name) unsupported();
        m_attributes.push_back(a);
    }
    // A self-closed element pushes no open name; the next nextChild or text call closes it.
    if (*p == '/') {
        if (p + 1 == m_end || p[1] != '>') unsupported();
        m_selfClosing = true;
        ++p;
    } else {
        // The names of the open elements are kept apart from the document: the window of a
        // document read in pieces moves on.
        m_openStarts.push_back(qsizetype(m_openNames.size()));
        m_openNames.append(m_elementName, size_t(m_elementNameSize));
    }
    // m_tagEnd marks where the tag ended, for line(), and ensure keeps it in the window.
    m_tagEnd = p + 1;
    m_pos = p + 1;
    if (!m_attributes.empty()) {
        // The new attributes' values are marked undecoded; m_values only grows, so its strings are
        // reused.
        m_valuesDecoded.assign(m_attributes.size(), false);
        if (m_values.size() < m_attributes.size()) m_values.resize(m_attributes.size());
    }
}

// Matches an end tag against the innermost open name and pops that name; a mismatched or missing
// name ends the fast read.
void PlainReader::endTag()
{
    if (m_openStarts.empty()) unsupported();
    const char *p = m_pos + 2;
    const char *const name = p;
    const qsizetype open = m_openStarts.back();
    const qsizetype openSize = qsizetype(m_openNames.size()) - open;
    // The name of the open element followed by the end of a name, as nearly always; else
    // the name read as it stands, which then has to be the same.
    if (m_end - p > openSize && sameBytes(p, m_openNames.data() + open, openSize) &&
        (p[openSize] == '>' || isSpace(p[openSize]))) {
        p += openSize;
    } else {
        p = nameAt(p);
        if (p - name != openSize || std::memcmp(name, m_openNames.data() + open, size_t(openSize)) != 0) unsupported();
    }
    const qsizetype size = p - name;
    p = spaces(p);
    if (p == m_end || *p != '>') unsupported();
    m_openStarts.pop_back();
    m_openNames.resize(size_t(open));
    m_elementName = name;  // the name of the element that ends, as the general reader has it
    m_elementNameSize = size;
    m_pos = p + 1;
    // After an end tag, line() counts up to m_pos again.
    m_tagEnd = nullptr;
    m_attributes.clear();
}

// Decodes a value once and caches it; decoded text is never longer than its bytes, so resizing to
// valueSize first is enough.
QStringView PlainReader::attributeValue(size_t i) const
{
    const Attribute &a = m_attributes[i];
    QString &value = m_values[i];
    if (m_valuesDecoded[i]) return value;
    value.resize(a.valueSize);
    char16_t *const first = reinterpret_cast<char16_t *>(value.data());
    char16_t *out = first;
    const char *const end = a.value + a.valueSize;
    for (const char *p = a.value; p < end;) {
        const char c = *p;
        if (static_cast<unsigned char>(c) >= 0x80) put(out, nonAscii(p));
        else if (c == '&') put(out, reference(p, end));
        else *out++ = char16_t(c), ++p;
    }
    value.resize(out - first);
    m_valuesDecoded[i] = true;
    return value;
}

// When fewer than Lookahead bytes remain and the source is not exhausted, slides the window.
// Everything before the earliest byte still referenced (less 16 bytes) is dropped, every pointer
// is shifted, and the freed room is filled from the source.
void PlainReader::ensure()
{
    if (m_eof || m_end - m_pos >= Lookahead) return;
    const char *keep = m_pos;
    for (const char *p : {m_elementName, m_tagEnd})
        if (p && p < keep) keep = p;
    for (const Attribute &a : m_attributes) keep = std::min(keep, a.name);
    keep = keep - m_begin > 16 ? keep - 16 : m_begin;  // a few bytes before, that a check looks back on
    // The line of the window's new first byte, from the line counted last: the bytes
    // before it are not counted again.
    if (m_counted < keep) {
        m_lines += newlines(m_counted, keep);
        m_counted = keep;
    }
    // The lines before keep go into m_linesAtBegin, so line() can restart from the window's new
    // start.
    m_linesAtBegin = m_lines - newlines(keep, m_counted);
    // m_counted keeps pointing at the same document byte after the move.
    m_counted -= keep - m_begin;
    const qsizetype shift = keep - m_begin;
    char *const first = m_buffer.data();
    // memmove is used because the kept bytes may overlap their new place.
    std::memmove(first, keep, size_t(m_end - keep));
    const auto moved = [shift](const char *&p) {
        if (p) p -= shift;
    };
    moved(m_pos);
    moved(m_end);
    moved(m_elementName);
    moved(m_tagEnd);
    for (Attribute &a : m_attributes) {
        moved(a.name);
        moved(a.value);
    }
    char *end = first + (m_end - m_begin);
    char *const stop = first + m_buffer.size();
    while (end < stop) {
        const qsizetype n = m_source(end, stop - end);
        if (n <= 0) {
            m_eof = true;
            break;
        }
        end += n;
    }
    // Only the newly read bytes are checked; m_run carries the count of bytes since the last '<'
    // across refills.
    checkRuns(m_end, end);
    m_end = end;
}

// Bounds every stretch of bytes without a '<' to Reader::MaxRunSize, counting on across calls in
// m_run.
void PlainReader::checkRuns(const char *p, const char *const end)
{
    while (p < end) {
        // Each step looks at just enough bytes to pass the limit and restarts the count after the
        // last '<' among them; with no '<' the run grows and is refused past the limit. With
        // MaxRunSize 4 and m_run 2, three bytes are looked at.
        const qsizetype stretch = std::min<qsizetype>(Reader::MaxRunSize - m_run + 1, end - p);
        const char *const lt = static_cast<const char *>(memrchr(p, '<', size_t(stretch)));
        if (!lt) {
            m_run += stretch;
            if (m_run > Reader::MaxRunSize) unsupported();
            return;
        }
        m_run = 0;
        p = lt + 1;
    }
}

}  // namespace kv::xml
