#include "platform/XmlReader.h"

#include "platform/Windows1251.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kv::xml {

namespace {

// The characters of the Windows-1251 bytes; U+FFFD for the one byte the code page leaves out.
const std::array<char16_t, 256> &windows1251Table()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (size_t b = 0; b < t.size(); ++b) t[b] = encoding::windows1251Char(static_cast<unsigned char>(b));
        return t;
    }();
    return table;
}

// The declaration's encoding when it is Windows-1251: the position and length of its name.
std::optional<std::pair<qsizetype, qsizetype>> windows1251Declaration(const QByteArray &xml)
{
    // A document without a declaration is not searched through for the end of one.
    if (!xml.startsWith("<?xml")) return std::nullopt;
    const qsizetype end = xml.indexOf("?>");
    if (end < 0) return std::nullopt;
    const QByteArray declaration = xml.left(end).toLower();
    for (const char *quoted : {"\"windows-1251\"", "'windows-1251'"}) {
        const qsizetype at = declaration.indexOf(quoted);
        if (at >= 0 && declaration.lastIndexOf("encoding", at) >= 0) return std::pair{at + 1, qsizetype(12)};
    }
    return std::nullopt;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
// Which bytes begin a name (1) and which go on with one (2), looked up once per byte.
constexpr std::array<unsigned char, 256> NameBytes = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        t[size_t(c)] = (start ? 1 : 0) | (start || (c >= '0' && c <= '9') || c == '-' || c == '.' ? 2 : 0);
    }
    return t;
}();
bool isNameStart(char c) { return NameBytes[static_cast<unsigned char>(c)] & 1; }
bool isNameChar(char c) { return NameBytes[static_cast<unsigned char>(c)] & 2; }

// The bytes of text that stand for themselves: ASCII other than controls (tab and line feed
// excepted), '&', '<' and '>' (which may end "]]>").
constexpr std::array<bool, 256> PlainTextBytes = [] {
    std::array<bool, 256> t{};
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

// The encoding the declaration at the start of the document names in the form the fast reader
// takes: "<?xml version="1.0"", then optionally an encoding and a standalone attribute. Empty
// when there is no declaration; nullopt when the declaration has another form.
std::optional<QByteArray> plainDeclaredEncoding(const QByteArray &xml, qsizetype *end)
{
    *end = 0;
    if (!xml.startsWith("<?xml")) return QByteArray();
    const char *p = xml.constData() + 5, *const stop = xml.constData() + xml.size();
    QByteArray encoding;
    bool version = false, standalone = false;
    for (;;) {
        const char *const before = p;
        while (p < stop && isSpace(*p)) ++p;
        if (stop - p >= 2 && p[0] == '?' && p[1] == '>') {
            if (!version) return std::nullopt;
            *end = p + 2 - xml.constData();
            return encoding;
        }
        if (p == before) return std::nullopt;  // attributes are separated by blanks
        const char *const name = p;
        while (p < stop && isNameChar(*p)) ++p;
        const QByteArray key(name, p - name);
        if (p == stop || *p++ != '=' || p == stop || (*p != '"' && *p != '\'')) return std::nullopt;
        const char quote = *p++;
        const char *const value = p;
        while (p < stop && *p != quote && *p != '<' && *p != '>') ++p;
        if (p == stop || *p != quote) return std::nullopt;
        const QByteArray text(value, p - value);
        ++p;
        if (key == "version" && !version && encoding.isEmpty() && !standalone && text == "1.0") {
            version = true;
        } else if (key == "encoding" && version && encoding.isEmpty() && !standalone && !text.isEmpty()) {
            encoding = text.toLower();
        } else if (key == "standalone" && version && !standalone && (text == "yes" || text == "no")) {
            standalone = true;
        } else {
            return std::nullopt;
        }
    }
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

// A start tag with more attributes than a reader takes.
struct Crowded {
    qsizetype at = -1;  // where the tag begins
    qsizetype nameBegin = 0, nameEnd = 0;
    qsizetype count = 0;
};

// The first start tag with more than max attributes in the markup (an attribute or a
// namespace declaration is a '=' of the tag outside its quoted values); comments, CDATA
// sections, processing instructions and the document type declaration are passed over.
// Each character is looked at a bounded number of times.
template <class Char>
Crowded crowdedTag(const Char *const begin, const Char *const end, qsizetype max)
{
    const auto startsWith = [&](const Char *p, const char *s) {
        for (; *s; ++s, ++p)
            if (p == end || *p != Char(*s)) return false;
        return true;
    };
    // Just after the next s (of two or three characters), or the end.
    const auto after = [&](const Char *p, const char *s) {
        const qsizetype n = qsizetype(std::strlen(s));
        for (; p < end; ++p)
            if (*p == Char(s[0]) && startsWith(p, s)) return p + n;
        return end;
    };
    const auto quoted = [&](const Char *p) {  // p at the opening quote: just after the closing one
        const Char quote = *p++;
        while (p < end && *p != quote) ++p;
        return p < end ? p + 1 : end;
    };
    for (const Char *p = begin; p < end;) {
        if (*p != Char('<')) {
            ++p;
        } else if (startsWith(p, "<!--")) {
            p = after(p + 4, "-->");
        } else if (startsWith(p, "<![CDATA[")) {
            p = after(p + 9, "]]>");
        } else if (startsWith(p, "<?")) {
            p = after(p + 2, "?>");
        } else if (startsWith(p, "<!")) {  // the document type declaration, its internal subset included
            int depth = 0;
            for (p += 2; p < end;) {
                if (*p == Char('"') || *p == Char('\'')) p = quoted(p);
                else if (startsWith(p, "<!--")) p = after(p + 4, "-->");
                else if (startsWith(p, "<?")) p = after(p + 2, "?>");
                else if (*p == Char('>') && depth <= 0) break;
                else depth += *p == Char('[') ? 1 : *p == Char(']') ? -1 : 0, ++p;
            }
        } else if (startsWith(p, "</")) {
            p = after(p + 2, ">");
        } else {
            const Char *const tag = p;
            const Char *name = p + 1, *q = name;
            while (q < end && *q != Char('>') && *q != Char('/') && *q != Char('<') && *q != Char('=') &&
                   !(*q == Char(' ') || *q == Char('\t') || *q == Char('\n') || *q == Char('\r')))
                ++q;
            const Char *const nameEnd = q;
            qsizetype count = 0;
            while (q < end && *q != Char('>') && *q != Char('<')) {
                if (*q == Char('"') || *q == Char('\'')) {
                    q = quoted(q);
                } else {
                    count += *q == Char('=');
                    ++q;
                }
            }
            if (count > max) return {tag - begin, name - begin, nameEnd - begin, count};
            p = q;
        }
    }
    return {};
}

QString tooManyAttributes(QStringView element, qsizetype count)
{
    return QStringLiteral("у элемента %1 больше %2 атрибутов (их %3)")
        .arg(element.left(60))
        .arg(Reader::MaxAttributes)
        .arg(count);
}

}  // namespace

// ---------------------------------------------------------------- the fast reader

// Walks the bytes of a whole document. Everything it passes over is checked as the general
// reader would; whatever it does not handle itself raises Reader::Unsupported.
class PlainReader {
public:
    PlainReader(const QByteArray &document, qsizetype start, bool windows1251)
        : m_begin(document.constData()), m_pos(m_begin + start), m_end(m_begin + document.size()), m_windows1251(windows1251)
    {
    }

    // A document read in pieces from the source: its first piece is in buffer, the window
    // that the reader moves along the document (at most Capacity bytes).
    PlainReader(const Source &source, QByteArray &&buffer, qsizetype start, bool windows1251)
        : m_buffer(std::move(buffer)), m_begin(nullptr), m_pos(nullptr), m_end(nullptr), m_windows1251(windows1251),
          m_source(source), m_eof(m_buffer.size() < Capacity)  // the source ended within the first piece
    {
        const qsizetype size = m_buffer.size();
        m_buffer.resize(Capacity);
        m_begin = m_buffer.constData();
        m_pos = m_begin + start;
        m_end = m_begin + size;
        m_counted = m_begin;
        checkRuns(m_begin, m_end);
    }

    // The window of a document read in pieces: every step of the reader starts with at least
    // Lookahead bytes ahead of it (or the rest of the document), which holds any run of white
    // space, start tag and run of text the reader takes (Reader::MaxRunSize bytes at most
    // each); a construct that does not end within it is left to the general reader.
    static constexpr qsizetype Lookahead = 2 * Reader::MaxRunSize + 4096;
    static constexpr qsizetype Capacity = 4 * Reader::MaxRunSize + 65536;

    // The first bytes of the document, at most Capacity of them.
    static QByteArray firstPiece(const Source &source)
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

    // As Reader::nextChild(); depth is the reader's. With elementsOnly, text other than white
    // space among the children is left to the general reader.
    bool nextChild(int &depth, int maxDepth, bool elementsOnly)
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
                    if (!m_rootDone || !m_eof) unsupported();
                    return false;
                }
                if (m_rootDone) unsupported();  // a second document element
            } else {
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
                if (!comment() && (depth == 0 || elementsOnly || !cdata(false))) unsupported();
                continue;
            }
            startTag();
            if (++depth > maxDepth) unsupported();
            return true;
        }
    }

    // The text of the element just entered, to its end.
    QStringView text(int &depth)
    {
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
            if (c != '!' || !(comment() || cdata(true))) unsupported();  // a child element among them
        }
    }

    void finish()
    {
        if (!m_rootDone || m_selfClosing || !m_openStarts.empty()) unsupported();
        skipMisc();
        if (m_pos != m_end || !m_eof) unsupported();
    }

    // The rest of a document read in pieces, read to its end (where the source checks it).
    void drain()
    {
        char rest[4096];
        while (!m_eof)
            if (m_source(rest, qsizetype(sizeof rest)) <= 0) m_eof = true;
    }

    QStringView name() const
    {
        char16_t *const out = room(m_name, m_elementNameSize);
        for (qsizetype i = 0; i < m_elementNameSize; ++i) out[i] = char16_t(m_elementName[i]);
        return QStringView(out, m_elementNameSize);
    }

    QStringView attribute(QLatin1StringView name) const
    {
        for (size_t i = 0; i < m_attributes.size(); ++i) {
            const Attribute &a = m_attributes[i];
            if (!a.declaration && a.nameSize == name.size() && std::memcmp(a.name, name.data(), size_t(name.size())) == 0)
                return attributeValue(i);
        }
        return {};
    }

    QStringView attribute(QStringView name) const
    {
        for (size_t i = 0; i < m_attributes.size(); ++i) {
            const Attribute &a = m_attributes[i];
            if (!a.declaration && a.nameSize == name.size() && QLatin1StringView(a.name, a.nameSize) == name)
                return attributeValue(i);
        }
        return {};
    }

    qint64 line() const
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

private:
    struct Attribute {
        const char *name;
        qsizetype nameSize;
        const char *value;
        qsizetype valueSize;
        bool declaration;  // of a namespace: not an attribute of the element
    };

    [[noreturn]] static void unsupported() { throw Reader::Unsupported(); }

    // The end of an element written as "<name/>".
    void closeEmpty(int &depth)
    {
        m_selfClosing = false;
        m_attributes.clear();
        if (--depth == 0) m_rootDone = true;
    }

    bool startsWith(const char *text) const
    {
        const size_t n = std::strlen(text);
        return size_t(m_end - m_pos) >= n && std::memcmp(m_pos, text, n) == 0;
    }

    // Steps over one character that is not ASCII, checking it is one an XML document may hold;
    // its code when wanted.
    char32_t nonAscii(const char *&p) const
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
        if (b >= 0xC2 && b <= 0xDF) n = 1, c = b & 0x1F, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF) n = 2, c = b & 0x0F, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4) n = 3, c = b & 0x07, min = 0x10000;
        else unsupported();
        if (m_end - p <= n) unsupported();
        for (int i = 1; i <= n; ++i) {
            const auto t = static_cast<unsigned char>(p[i]);
            if ((t & 0xC0) != 0x80) unsupported();
            c = (c << 6) | (t & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) unsupported();
        p += n + 1;
        return c;
    }

    static void put(char16_t *&out, char32_t c)
    {
        if (c < 0x10000) {
            *out++ = char16_t(c);
        } else {
            *out++ = QChar::highSurrogate(c);
            *out++ = QChar::lowSurrogate(c);
        }
    }

    // A reference at p ("&...;"): its character, p moved past it.
    static char32_t reference(const char *&p, const char *end)
    {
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
            if (c > 0x10FFFF) unsupported();
        }
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                             c >= 0x10000;
        if (!allowed) unsupported();
        return c;
    }

    // White space between elements, passed over up to the next '<'; anything else is left
    // to the general reader.
    void skipSpaces()
    {
        const char *p = m_pos;
        while (p < m_end && isSpace(*p)) ++p;
        if (p < m_end && *p != '<') unsupported();
        m_pos = p;
    }

    // Text between elements, passed over up to the next '<'.
    void skipText()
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
                if (c == '>' && p - m_begin >= 2 && p[-1] == ']' && p[-2] == ']') unsupported();
                ++p;
            }
        }
        m_pos = p;
    }

    // Blanks and comments outside the document element.
    void skipMisc()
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

    // At least size characters of room in the buffer.
    static char16_t *room(std::vector<char16_t> &buffer, qsizetype size)
    {
        if (qsizetype(buffer.size()) < size) buffer.resize(size_t(std::max<qsizetype>(size, 2 * qsizetype(buffer.size()))));
        return buffer.data();
    }

    QStringView textView() const { return QStringView(m_text.data(), m_textSize); }

    // Text of a value up to the next '<', decoded after the text so far (no more characters
    // than bytes).
    void decodeText()
    {
        // Bytes that stand for themselves up to a '<', as nearly every value is: measured first,
        // then widened.
        const char *plain = m_pos;
        while (plain < m_end && isPlainText(*plain)) ++plain;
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
                p += p + 1 < m_end && p[1] == '\n' ? 2 : 1;
            } else {
                if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') unsupported();
                if (c == '>' && p - m_begin >= 2 && p[-1] == ']' && p[-2] == ']') unsupported();
                *out++ = char16_t(c);
                ++p;
            }
        }
        m_textSize = out - first;
        m_pos = p;
    }

    // A comment at m_pos, passed over; false when there is none.
    bool comment()
    {
        if (!startsWith("<!--")) return false;
        const char *p = m_pos + 4;
        for (;;) {
            if (m_end - p < 3) unsupported();
            const char c = *p;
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

    // A CDATA section at m_pos, its text added to the text so far when kept; false when there is none.
    bool cdata(bool keep)
    {
        if (!startsWith("<![CDATA[")) return false;
        const char *p = m_pos + 9;
        std::vector<char16_t> text;
        for (;;) {
            if (p == m_end) unsupported();
            const char c = *p;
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

    const char *nameAt(const char *p) const
    {
        if (p == m_end || !isNameStart(*p)) unsupported();
        while (p < m_end && isNameChar(*p)) ++p;
        if (p < m_end && (*p == ':' || static_cast<unsigned char>(*p) >= 0x80)) unsupported();  // prefixes, other letters
        return p;
    }

    const char *spaces(const char *p) const
    {
        while (p < m_end && isSpace(*p)) ++p;
        return p;
    }

    // The name of an attribute at p: a plain name or a namespace declaration ("xmlns",
    // "xmlns:prefix"); other prefixes are left to the general reader.
    const char *attributeName(const char *p, Attribute &a) const
    {
        p = nameAtPrefixed(p);
        a.nameSize = p - a.name;
        const QByteArrayView name(a.name, a.nameSize);
        a.declaration = name == "xmlns" || name.startsWith("xmlns:");
        if (!a.declaration && name.contains(':')) unsupported();
        return p;
    }

    const char *nameAtPrefixed(const char *p) const
    {
        if (p == m_end || !isNameStart(*p)) unsupported();
        while (p < m_end && (isNameChar(*p) || *p == ':')) ++p;
        if (p < m_end && static_cast<unsigned char>(*p) >= 0x80) unsupported();
        return p;
    }

    // A namespace declaration the general reader takes without a fault: its prefix a plain
    // name other than the reserved ones, bound to a name other than the reserved ones.
    static void checkDeclaration(QByteArrayView name, QByteArrayView value)
    {
        if (value.contains("w3.org")) unsupported();
        if (name == "xmlns") return;
        const QByteArrayView prefix = name.sliced(6);
        if (value.isEmpty() || prefix.isEmpty() || prefix.contains(':') || !isNameStart(prefix[0]) ||
            prefix.first(std::min<qsizetype>(3, prefix.size())).toByteArray().toLower() == "xml")
            unsupported();
    }

    void startTag()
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
                    if (a.declaration) unsupported();
                    reference(p, m_end);
                } else {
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
            for (const Attribute &other : m_attributes)
                if (QByteArrayView(other.name, other.nameSize) == name) unsupported();
            m_attributes.push_back(a);
        }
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
        m_tagEnd = p + 1;
        m_pos = p + 1;
        if (!m_attributes.empty()) {
            m_valuesDecoded.assign(m_attributes.size(), false);
            if (m_values.size() < m_attributes.size()) m_values.resize(m_attributes.size());
        }
    }

    void endTag()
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
        m_tagEnd = nullptr;
        m_attributes.clear();
    }

    QStringView attributeValue(size_t i) const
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

    // Moves the window of a document read in pieces on when fewer than Lookahead bytes are
    // ahead: what the reader still points to is kept, and the rest filled from the source.
    void ensure()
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
        m_linesAtBegin = m_lines - newlines(keep, m_counted);
        m_counted -= keep - m_begin;
        const qsizetype shift = keep - m_begin;
        char *const first = m_buffer.data();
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
        checkRuns(m_end, end);
        m_end = end;
    }

    // The runs without a '<' in the bytes just come from the source, counted on from the
    // bytes before them: a document with a run longer than Reader::MaxRunSize is left to the
    // general reader, as a whole document is (checkRuns()).
    // Each step looks for the last '<' of the longest stretch the run may still take: the runs
    // before it are shorter than the stretch, and the run after it starts again.
    void checkRuns(const char *p, const char *const end)
    {
        while (p < end) {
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

    QByteArray m_buffer;  // the window of a document read in pieces
    const char *m_begin;
    const char *m_pos;
    const char *m_end;
    const bool m_windows1251;
    Source m_source;
    bool m_eof = true;  // the document's last byte is in the window
    qsizetype m_run = 0;  // bytes since the last '<' of a document read in pieces
    bool m_rootDone = false;
    bool m_selfClosing = false;
    const char *m_elementName = nullptr;
    qsizetype m_elementNameSize = 0;
    const char *m_tagEnd = nullptr;  // the end of the start tag just read
    std::string m_openNames;  // of the open elements, one after the other
    std::vector<qsizetype> m_openStarts;
    std::vector<Attribute> m_attributes;
    mutable std::vector<QString> m_values;
    mutable std::vector<bool> m_valuesDecoded;
    mutable std::vector<char16_t> m_name;  // the name of the element, decoded
    std::vector<char16_t> m_text;          // the text of a value, decoded: its first m_textSize
    qsizetype m_textSize = 0;
    mutable const char *m_counted = m_begin;
    mutable qint64 m_lines = 1;
    qint64 m_linesAtBegin = 1;  // the line of the window's first byte
};

// ---------------------------------------------------------------- the reader

Reader::Reader(QIODevice &device, int maxDepth) : m_xml(&device), m_maxDepth(maxDepth) {}

Reader::Reader(const QByteArray &document, bool windows1251, int maxDepth) : m_maxDepth(maxDepth)
{
    qsizetype start = 0;
    const std::optional<QByteArray> encoding = plainDeclaredEncoding(document, &start);
    if (!encoding || (windows1251 ? *encoding != "windows-1251" : !encoding->isEmpty() && *encoding != "utf-8"))
        throw Unsupported();
    if (findLongRun(document).at >= 0) throw Unsupported();
    m_plain = std::make_unique<PlainReader>(document, start, windows1251);
}

Reader::Reader(const Source &source, bool windows1251, int maxDepth) : m_maxDepth(maxDepth)
{
    QByteArray first = PlainReader::firstPiece(source);
    const DocumentForm form = documentForm(first, windows1251);
    qsizetype start = 0;
    const std::optional<QByteArray> encoding = plainDeclaredEncoding(first, &start);
    if (!form.plain || !encoding ||
        (form.windows1251 ? *encoding != "windows-1251" : !encoding->isEmpty() && *encoding != "utf-8"))
        throw Unsupported();
    m_plain = std::make_unique<PlainReader>(source, std::move(first), start, form.windows1251);
}

void Reader::drain()
{
    if (m_plain) m_plain->drain();
}

Reader::~Reader() = default;

namespace {
QString longRunText()
{
    return QStringLiteral("атрибут или текст больше допустимого размера: более %1 байт подряд без знака \"<\"").arg(Reader::MaxRunSize);
}
QString fileMessage(const QString &documentName, qint64 line, const QString &what)
{
    if (documentName.isEmpty()) return QStringLiteral("Ошибка в XML-файле (строка %1): %2").arg(line).arg(what);
    return QStringLiteral("Ошибка в XML-файле %1 (строка %2): %3").arg(documentName).arg(line).arg(what);
}
}  // namespace

void Reader::failIn(const QString &documentName, qint64 line, const QString &what)
{
    throw InputFileError(fileMessage(documentName, line, what));
}

void Reader::failLongRun() const
{
    throw LongRunError(fileMessage(m_documentName, m_longRunLine, longRunText()), m_longRunLine, longRunText());
}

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
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement:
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
    while (m_depth >= depth) step(false);
}

void Reader::finish()
{
    if (m_plain) return m_plain->finish();
    while (!m_xml.atEnd()) m_xml.readNext();  // a second document element is an error of its own
    if (m_xml.hasError() || m_longRunLine > 0) failOnError();
}

// ---------------------------------------------------------------- choosing the reader

DocumentForm documentForm(const QByteArray &document, bool windows1251)
{
    DocumentForm form;
    form.windows1251 = windows1251 && windows1251Declaration(document).has_value();
    qsizetype end = 0;
    form.plain = plainDeclaredEncoding(document, &end).has_value();  // the reader checks the encoding
    return form;
}

namespace {

// Where a byte of the document is: its line.
qint64 lineAt(const QByteArray &document, qsizetype at)
{
    return 1 + QByteArrayView(document).first(at).count('\n');
}

// The encoding the document's declaration names, in lower case; empty when it names none.
QByteArray declaredEncoding(const QByteArray &document)
{
    if (!document.startsWith("<?xml")) return {};
    const qsizetype end = document.indexOf("?>");
    if (end < 0) return {};
    const QByteArray declaration = document.left(end).toLower();
    const qsizetype key = declaration.indexOf("encoding");
    if (key < 0) return {};
    qsizetype at = key + 8;
    while (at < declaration.size() && (isSpace(declaration[at]) || declaration[at] == '=')) ++at;
    if (at == declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
    const qsizetype close = declaration.indexOf(declaration[at], at + 1);
    return close < 0 ? QByteArray() : declaration.mid(at + 1, close - at - 1);
}

QString hexBytes(const char *p, qsizetype n)
{
    QStringList bytes;
    for (qsizetype i = 0; i < n; ++i)
        bytes << QStringLiteral("0x") + QString::number(static_cast<unsigned char>(p[i]), 16).toUpper().rightJustified(2, u'0');
    return bytes.join(QLatin1Char(' '));
}

QString forbidden(char32_t c)
{
    return QStringLiteral("недопустимый в XML символ U+") + QString::number(quint32(c), 16).toUpper().rightJustified(4, u'0');
}

}  // namespace

LongRun findLongRun(const QByteArray &document)
{
    if (document.size() <= Reader::MaxRunSize) return {};
    const char *const begin = document.constData(), *const end = begin + document.size();
    for (const char *run = begin;;) {
        const qsizetype left = end - run;
        const void *const lt = std::memchr(run, '<', size_t(std::min(left, Reader::MaxRunSize + 1)));
        if (!lt) {
            if (left <= Reader::MaxRunSize) return {};
            return {run - begin, lineAt(document, run - begin)};
        }
        run = static_cast<const char *>(lt) + 1;
    }
}

void checkRuns(const QByteArray &document, const QString &documentName)
{
    if (const LongRun run = findLongRun(document); run.at >= 0) Reader::failIn(documentName, run.line, longRunText());
}

void checkBytes(const QByteArray &document, const DocumentForm &form, const QString &documentName)
{
    bool utf8 = false;
    if (!form.windows1251) {
        if (document.startsWith("\xfe\xff") || document.startsWith("\xff\xfe")) return;  // UTF-16: the reader's own
        const QByteArray encoding = declaredEncoding(document);
        if (!encoding.isEmpty() && encoding != "utf-8") return;  // another encoding: the reader decodes it
        utf8 = true;
    }
    const char *const begin = document.constData(), *const end = begin + document.size();
    qint64 line = 1;
    auto fail = [&](const QString &what) { Reader::failIn(documentName, line, what); };
    for (const char *p = begin; p < end;) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            if (b == '\n') ++line;
            else if (b < 0x20 && b != '\t' && b != '\r')
                fail(forbidden(b));
            ++p;
            continue;
        }
        if (!utf8) {
            if (windows1251Table()[b] == 0xFFFD)
                fail(QStringLiteral("байт %1 не является символом кодировки windows-1251").arg(hexBytes(p, 1)));
            ++p;
            continue;
        }
        int n = 0;
        char32_t c = 0, min = 0;
        if (b >= 0xC2 && b <= 0xDF) n = 1, c = b & 0x1F, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF) n = 2, c = b & 0x0F, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4) n = 3, c = b & 0x07, min = 0x10000;
        int have = 1;  // the bytes of the sequence that are there
        while (have <= n && p + have < end && (static_cast<unsigned char>(p[have]) & 0xC0) == 0x80)
            c = (c << 6) | (static_cast<unsigned char>(p[have++]) & 0x3F);
        if (n == 0 || have <= n || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            fail(QStringLiteral("байты %1 не являются символом в кодировке UTF-8").arg(hexBytes(p, have)));
        if (c == 0xFFFE || c == 0xFFFF) fail(forbidden(c));
        p += n + 1;
    }
}

void checkAttributes(const QByteArray &document, const DocumentForm &form, const QString &documentName)
{
    // A document in UTF-16 or UTF-32 is looked at in characters, any other in bytes: the
    // markup is ASCII in each of the encodings the general reader takes.
    const std::optional<QStringConverter::Encoding> wide = [&]() -> std::optional<QStringConverter::Encoding> {
        const auto detected = QStringConverter::encodingForData(document, u'<');
        if (!detected || *detected == QStringConverter::Utf8 || *detected == QStringConverter::Latin1 ||
            *detected == QStringConverter::System)
            return std::nullopt;
        return detected;
    }();
    if (wide) {
        QStringDecoder decode(*wide);
        const QString text = decode(document);
        const QChar *const begin = text.constData();
        const auto *const units = reinterpret_cast<const char16_t *>(begin);
        const Crowded c = crowdedTag(units, units + text.size(), Reader::MaxAttributes);
        if (c.at < 0) return;
        Reader::failIn(documentName, 1 + QStringView(text).first(c.at).count(u'\n'),
                       tooManyAttributes(QStringView(text).sliced(c.nameBegin, c.nameEnd - c.nameBegin), c.count));
    }
    const Crowded c = crowdedTag(document.constData(), document.constData() + document.size(), Reader::MaxAttributes);
    if (c.at < 0) return;
    const QByteArray name = document.mid(c.nameBegin, std::min<qsizetype>(c.nameEnd - c.nameBegin, 240));
    QString element;
    if (form.windows1251) {
        for (const char b : name) element += QChar(windows1251Table()[static_cast<unsigned char>(b)]);
    } else {
        element = QString::fromUtf8(name);
    }
    Reader::failIn(documentName, lineAt(document, c.at), tooManyAttributes(element, c.count));
}

QByteArray generalDocument(const QByteArray &document, const DocumentForm &form)
{
    if (!form.windows1251) return document;
    // Windows-1251 bytes as UTF-8, so that the reader decodes them in its fastest way.
    const auto &table = windows1251Table();
    QString text(document.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < document.size(); ++i) {
        out[i] = QChar(table[static_cast<unsigned char>(document[i])]);
    }
    QByteArray utf8 = text.toUtf8();
    // The declaration is ASCII: same offsets. A document cut before a run too long to be read
    // just after the declaration's '<' has none left.
    if (const auto declared = windows1251Declaration(document)) utf8.replace(declared->first, declared->second, "UTF-8");
    return utf8;
}

}  // namespace kv::xml
