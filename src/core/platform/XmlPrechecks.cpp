/*
 * Runs whole-document checks before reading and turns what they find into InputFileError messages
 * that carry the document name and a line. checkBytes rejects the first byte or sequence that is
 * not a valid character of the document's encoding. checkAttributes rejects the first start tag
 * with more than MaxAttributes '=' signs outside quoted values. findLongRun finds a stretch of
 * more than MaxRunSize bytes without '<'. longRunPlace names the tag, attribute or text where that
 * stretch falls. generalDocument re-encodes a Windows-1251 document as UTF-8 for the general
 * reader.
 */
#include "platform/XmlPrechecks.h"

#include "platform/Errors.h"
#include "platform/XmlBytes.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace kv::xml {

namespace {

// A start tag with more attributes than a reader takes.
struct Crowded {
    // -1 means no crowded tag was found, which is what the default {} returned at the end of
    // crowdedTag gives; callers test at < 0.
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
    // True only when all of s matches from p; running into end first counts as a mismatch.
    const auto startsWith = [&](const Char *p, const char *s) {
        for (; *s; ++s, ++p)
            if (p == end || *p != Char(*s)) return false;
        return true;
    };
    // Just after the next s (of two or three characters), or the end.
    const auto after = [&](const Char *p, const char *s) {
        // A linear scan. An unterminated construct returns end, so the rest of the document is
        // passed over rather than counted.
        const qsizetype n = qsizetype(std::strlen(s));
        for (; p < end; ++p)
            if (*p == Char(s[0]) && startsWith(p, s)) return p + n;
        return end;
    };
    // An unclosed quote also yields end, so the value swallows the rest of the markup.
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
            // depth counts '[' against ']' so that a '>' inside the internal subset does not end
            // the declaration. Quoted strings and comments are skipped whole so their brackets and
            // '>' are not counted.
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
            // The element name stops at white space, '>', '/', '<' or '=', the same set of stops
            // as the attribute scan.
            while (q < end && *q != Char('>') && *q != Char('/') && *q != Char('<') && *q != Char('=') &&
                   !(*q == Char(' ') || *q == Char('\t') || *q == Char('\n') || *q == Char('\r')))
                ++q;
            const Char *const nameEnd = q;
            qsizetype count = 0;
            // Stopping at '<' keeps an unclosed tag from eating the next one. In <a x="1=2" y='3'>
            // the count is 2, because the '=' inside "1=2" is skipped with the quoted value.
            while (q < end && *q != Char('>') && *q != Char('<')) {
                if (*q == Char('"') || *q == Char('\'')) {
                    q = quoted(q);
                } else {
                    count += *q == Char('=');
                    ++q;
                }
            }
            // Offsets are in units of Char, which means bytes for the byte scan and UTF-16 units
            // for the decoded scan.
            if (count > max) return {tag - begin, name - begin, nameEnd - begin, count};
            // q rests on '>' or '<'. The next pass steps over a '>' as plain text, or starts a new
            // tag at a '<'.
            p = q;
        }
    }
    return {};
}

// Where a byte of the document is: its line.
qint64 lineAt(const QByteArray &document, qsizetype at)
{
    // Counts the newlines before at, so the first line is 1; at must not exceed the document size.
    return 1 + QByteArrayView(document).first(at).count('\n');
}

// The encoding the document's declaration names, in lower case; empty when it names none.
QByteArray declaredEncoding(const QByteArray &document)
{
    // The declaration is looked for only at byte 0; a document with a byte-order mark gets an
    // empty result.
    if (!document.startsWith("<?xml")) return {};
    const qsizetype end = document.indexOf("?>");
    if (end < 0) return {};
    // Lower-casing lets "UTF-8" compare equal to "utf-8" in checkBytes.
    const QByteArray declaration = document.left(end).toLower();
    const qsizetype key = declaration.indexOf("encoding");
    if (key < 0) return {};
    // 8 is the length of "encoding". Any mix of blanks and '=' is skipped before the opening
    // quote.
    qsizetype at = key + 8;
    while (at < declaration.size() && (isSpace(declaration[at]) || declaration[at] == '=')) ++at;
    if (at == declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
    // The value ends at the next copy of the same quote character, so ' and " can each enclose the
    // other.
    const qsizetype close = declaration.indexOf(declaration[at], at + 1);
    return close < 0 ? QByteArray() : declaration.mid(at + 1, close - at - 1);
}

// Formats each byte as two upper-case hex digits, e.g. bytes 0xC3 0x28 give "0xC3 0x28".
QString hexBytes(const char *p, qsizetype n)
{
    QStringList bytes;
    for (qsizetype i = 0; i < n; ++i)
        bytes << QStringLiteral("0x") + QString::number(static_cast<unsigned char>(p[i]), 16).toUpper().rightJustified(2, u'0');
    return bytes.join(QLatin1Char(' '));
}

QString forbidden(char32_t c)
{
    // The code point is padded to at least four hex digits, e.g. 0x1 gives U+0001.
    return QStringLiteral("недопустимый в XML символ U+") + QString::number(quint32(c), 16).toUpper().rightJustified(4, u'0');
}

}  // namespace

void failIn(const QString &documentName, qint64 line, const QString &what)
{
    throw InputFileError(fileMessage(documentName, line, what));
}

QString fileMessage(const QString &documentName, qint64 line, const QString &what)
{
    if (documentName.isEmpty()) return QStringLiteral("Ошибка в XML-файле (строка %1): %2").arg(line).arg(what);
    return QStringLiteral("Ошибка в XML-файле %1 (строка %2): %3").arg(documentName).arg(line).arg(what);
}

QString longRunText(const QString &place)
{
    // An empty place gives the general message without the position phrase.
    if (place.isEmpty())
        return QStringLiteral("атрибут или текст больше допустимого размера: более %1 байт подряд без знака \"<\"").arg(MaxRunSize);
    return QStringLiteral("атрибут или текст больше допустимого размера: %1 более %2 байт подряд без знака \"<\"")
        .arg(place)
        .arg(MaxRunSize);
}

QString longRunPlace(const QByteArray &document, qsizetype at, bool windows1251)
{
    // at is the start of a run as findLongRun returns it: 0, or the byte just after a '<'. Offset
    // 0 and offsets past the end name nothing.
    if (at <= 0 || at >= document.size()) return {};
    // The markup is looked at in bytes: a document in UTF-16 or UTF-32 is not named.
    if (const auto detected = QStringConverter::encodingForData(document, u'<');
        detected && *detected != QStringConverter::Utf8 && *detected != QStringConverter::Latin1 &&
        *detected != QStringConverter::System)
        return {};
    const char *const begin = document.constData();
    const char *p = begin + at;
    // Every scan below is bounded by the next '<' or by the document end.
    const char *const lt = static_cast<const char *>(std::memchr(p, '<', size_t(document.size() - at)));
    const char *const end = lt ? lt : begin + document.size();
    const auto text = [windows1251](const char *from, const char *to) {
        // Only the first 240 bytes are decoded, and shownName cuts the result further to 60
        // characters.
        const QByteArray bytes(from, std::min<qsizetype>(to - from, 240));
        if (!windows1251) return QString::fromUtf8(bytes);
        QString decoded;
        for (const char b : bytes) decoded += QChar(windows1251Table()[static_cast<unsigned char>(b)]);
        return decoded;
    };
    const auto nameEnd = [end](const char *q) {
        while (q < end && !isSpace(*q) && *q != '>' && *q != '/' && *q != '=') ++q;
        return q;
    };
    const auto blanks = [end](const char *q) {
        while (q < end && isSpace(*q)) ++q;
        return q;
    };
    const auto shownName = [&](const char *from, const char *to) { return text(from, to).left(60); };
    // A run that starts just after "</name>" is text following that element. Without a closing '>'
    // before end, nothing is named.
    if (*p == '/') {  // text after an end tag
        const char *const name = p + 1, *const q = blanks(nameEnd(name));
        if (q == name || q == end || *q != '>') return {};
        return QStringLiteral("в тексте после элемента %1").arg(shownName(name, nameEnd(name)));
    }
    // Runs inside comments, CDATA sections and instructions, or after a '<' followed by a blank,
    // are not named.
    if (*p == '!' || *p == '?' || isSpace(*p)) return {};  // a comment, a CDATA section, an instruction
    // A start tag: which of its parts, or the text after it, is the longest.
    const char *const name = p, *const nameStop = nameEnd(p);
    if (nameStop == name) return {};
    struct Attribute {
        const char *name, *nameStop, *value, *valueStop;
    };
    std::vector<Attribute> attributes;
    enum class Part { Tag, Attribute, Value, After } part = Part::Tag;
    // tag grows with the name and each gap between attributes. Because a part replaces the longest
    // only when strictly greater, ties keep the earlier part.
    qsizetype longest = nameStop - name, tag = longest;
    const char *q = nameStop;
    for (;;) {
        const char *const gap = q;
        q = blanks(q);
        tag += q - gap;
        if (tag > longest) longest = tag, part = Part::Tag;
        if (q == end) break;
        // After '>', the rest up to end is the element's own value. After "/>" it is text
        // following the empty element.
        if (*q == '>' || (*q == '/' && q + 1 < end && q[1] == '>')) {
            const char *const after = q + (*q == '>' ? 1 : 2);
            if (end - after > longest) longest = end - after, part = *q == '>' ? Part::Value : Part::After;
            break;
        }
        const char *const attributeName = q;
        q = nameEnd(q);
        // An attribute without a name, an '=' or a quoted value stops the naming, and an empty
        // place is returned.
        if (q == attributeName) return {};
        const char *const attributeStop = q;
        q = blanks(q);
        if (q == end || *q != '=') return {};
        q = blanks(q + 1);
        if (q == end || (*q != '"' && *q != '\'')) return {};
        const char quote = *q++;
        const char *const value = q;
        while (q < end && *q != quote) ++q;
        attributes.push_back({attributeName, attributeStop, value, q});
        // An unclosed value runs to end, and its full length is what is compared.
        if (q - value > longest) longest = q - value, part = Part::Attribute;
        if (q < end) ++q;
    }
    const QString element = shownName(name, nameStop);
    switch (part) {
    case Part::Tag: return QStringLiteral("в теге элемента %1").arg(element);
    case Part::After: return QStringLiteral("в тексте после элемента %1").arg(element);
    case Part::Attribute:
        // The first attribute whose value length equals longest is the one named.
        for (const Attribute &a : attributes)
            if (a.valueStop - a.value == longest)
                return QStringLiteral("в атрибуте %1 элемента %2").arg(shownName(a.name, a.nameStop), element);
        return {};
    case Part::Value: break;
    }
    // The value of an element named with its attributes, which tell it among its like
    // (<Column Field="GR3">).
    QStringList shown;
    // At most three attributes are shown, then an ellipsis. Each value is passed to quotedWhole
    // with the limit 20.
    for (const Attribute &a : attributes) {
        if (shown.size() == 3) {
            shown << QStringLiteral("…");
            break;
        }
        shown << shownName(a.name, a.nameStop) + u'=' + quotedWhole(text(a.value, a.valueStop), 20);
    }
    return shown.isEmpty() ? QStringLiteral("в значении элемента %1").arg(element)
                           : QStringLiteral("в значении элемента %1 (%2)").arg(element, shown.join(QStringLiteral(", ")));
}

QString tooManyAttributes(QStringView element, qsizetype count)
{
    return QStringLiteral("у элемента %1 больше %2 атрибутов (их %3)")
        .arg(element.left(60))
        .arg(MaxAttributes)
        .arg(count);
}

DocumentForm documentForm(const QByteArray &document, bool windows1251)
{
    DocumentForm form;
    // Windows-1251 is assumed only when the caller asks for it and windows1251Declaration finds a
    // declaration in the document.
    form.windows1251 = windows1251 && windows1251Declaration(document).has_value();
    qsizetype end = 0;
    form.plain = plainDeclaredEncoding(document, &end).has_value();  // the reader checks the encoding
    return form;
}

LongRun findLongRun(const QByteArray &document)
{
    // A document no larger than MaxRunSize cannot hold a longer run.
    if (document.size() <= MaxRunSize) return {};
    const char *const begin = document.constData(), *const end = begin + document.size();
    for (const char *run = begin;;) {
        const qsizetype left = end - run;
        // Each search looks at most MaxRunSize+1 bytes past the last '<'. With MaxRunSize 4 and
        // "ab<cdefgh", the first search finds '<' at 2 and run becomes 3. The second search sees
        // "cdefg" with no '<', and 6 bytes are left, so it returns offset 3.
        const void *const lt = std::memchr(run, '<', size_t(std::min(left, MaxRunSize + 1)));
        if (!lt) {
            if (left <= MaxRunSize) return {};
            return {run - begin, lineAt(document, run - begin)};
        }
        run = static_cast<const char *>(lt) + 1;
    }
}

void checkBytes(const QByteArray &document, const DocumentForm &form, const QString &documentName)
{
    bool utf8 = false;
    if (!form.windows1251) {
        // A UTF-16 byte-order mark or a declared encoding other than UTF-8 skips the check. The
        // decoding reader checks those documents itself.
        if (document.startsWith("\xfe\xff") || document.startsWith("\xff\xfe")) return;  // UTF-16: the reader's own
        const QByteArray encoding = declaredEncoding(document);
        if (!encoding.isEmpty() && encoding != "utf-8") return;  // another encoding: the reader decodes it
        utf8 = true;
    }
    const char *const begin = document.constData(), *const end = begin + document.size();
    qint64 line = 1;
    // line is captured by reference, so a failure reports the line reached so far. failIn throws,
    // so the first bad character ends the check.
    auto fail = [&](const QString &what) { failIn(documentName, line, what); };
    for (const char *p = begin; p < end;) {
        const auto b = static_cast<unsigned char>(*p);
        // Control characters other than tab, LF and CR are rejected, and only LF advances the line
        // count.
        if (b < 0x80) {
            if (b == '\n') ++line;
            else if (b < 0x20 && b != '\t' && b != '\r')
                fail(forbidden(b));
            ++p;
            continue;
        }
        if (!utf8) {
            // A byte that the table maps to U+FFFD has no Windows-1251 character.
            if (windows1251Table()[b] == 0xFFFD)
                fail(QStringLiteral("байт %1 не является символом кодировки windows-1251").arg(hexBytes(p, 1)));
            ++p;
            continue;
        }
        int n = 0;
        char32_t c = 0, min = 0;
        // The lead byte sets the length: C2–DF takes one continuation byte, E0–EF two and F0–F4
        // three. Any other lead (continuation bytes, C0, C1, F5 and above) leaves n at 0 and
        // fails. min rejects overlong forms.
        if (b >= 0xC2 && b <= 0xDF) n = 1, c = b & 0x1F, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF) n = 2, c = b & 0x0F, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4) n = 3, c = b & 0x07, min = 0x10000;
        int have = 1;  // the bytes of the sequence that are there
        // have counts the lead byte plus the continuation bytes found, so have <= n means a cut
        // sequence. E2 82 AC gives c = 0x2, then 0x82, then 0x20AC with have 3, which passes.
        while (have <= n && p + have < end && (static_cast<unsigned char>(p[have]) & 0xC0) == 0x80)
            c = (c << 6) | (static_cast<unsigned char>(p[have++]) & 0x3F);
        if (n == 0 || have <= n || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            fail(QStringLiteral("байты %1 не являются символом в кодировке UTF-8").arg(hexBytes(p, have)));
        // U+FFFE and U+FFFF are valid UTF-8 but not characters an XML document may hold.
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
    // failIn throws, so in the wide branch the byte scan below is reached only when the decoded
    // text passed.
    if (wide) {
        QStringDecoder decode(*wide);
        const QString text = decode(document);
        const QChar *const begin = text.constData();
        const auto *const units = reinterpret_cast<const char16_t *>(begin);
        const Crowded c = crowdedTag(units, units + text.size(), MaxAttributes);
        if (c.at < 0) return;
        failIn(documentName, 1 + QStringView(text).first(c.at).count(u'\n'),
                       tooManyAttributes(QStringView(text).sliced(c.nameBegin, c.nameEnd - c.nameBegin), c.count));
    }
    const Crowded c = crowdedTag(document.constData(), document.constData() + document.size(), MaxAttributes);
    if (c.at < 0) return;
    // The name is cut to 240 bytes before decoding, so an oversized name does not make an
    // oversized message.
    const QByteArray name = document.mid(c.nameBegin, std::min<qsizetype>(c.nameEnd - c.nameBegin, 240));
    QString element;
    if (form.windows1251) {
        for (const char b : name) element += QChar(windows1251Table()[static_cast<unsigned char>(b)]);
    } else {
        element = QString::fromUtf8(name);
    }
    failIn(documentName, lineAt(document, c.at), tooManyAttributes(element, c.count));
}

QByteArray generalDocument(const QByteArray &document, const DocumentForm &form)
{
    // Only Windows-1251 documents are converted; any other document is handed on unchanged.
    if (!form.windows1251) return document;
    // Windows-1251 bytes as UTF-8, so that the reader decodes them in its fastest way.
    const auto &table = windows1251Table();
    // Each byte maps through the table to exactly one UTF-16 unit, so text has as many units as
    // the document has bytes.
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
