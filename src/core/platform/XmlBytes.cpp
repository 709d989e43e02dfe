/*
 * Looks at the raw bytes of an XML declaration before any decoding. windows1251Declaration finds
 * where a Windows-1251 encoding name stands. plainDeclaredEncoding checks that the declaration has
 * the strict form the fast reader accepts, and returns its encoding and where it ends.
 */
#include "platform/XmlBytes.h"

namespace kv::xml {

std::optional<std::pair<qsizetype, qsizetype>> windows1251Declaration(const QByteArray &xml)
{
    // A document without a declaration is not searched through for the end of one.
    if (!xml.startsWith("<?xml")) return std::nullopt;
    // The first "?>" anywhere ends the declaration; the search runs on a lowercase copy, so
    // "Windows-1251" matches too.
    const qsizetype end = xml.indexOf("?>");
    if (end < 0) return std::nullopt;
    const QByteArray declaration = xml.left(end).toLower();
    for (const char *quoted : {"\"windows-1251\"", "'windows-1251'"}) {
        const qsizetype at = declaration.indexOf(quoted);
        // An "encoding" must stand somewhere before the quoted name; the pair is the position just
        // inside the quote and the 12 bytes of the name, so a quote at 30 gives {31, 12}.
        if (at >= 0 && declaration.lastIndexOf("encoding", at) >= 0) return std::pair{at + 1, qsizetype(12)};
    }
    return std::nullopt;
}

std::optional<QByteArray> plainDeclaredEncoding(const QByteArray &xml, qsizetype *end)
{
    *end = 0;
    // A missing declaration is no error: the encoding is empty and *end stays 0.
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
        // If a step reaches a new attribute without passing any blank, two attributes were run
        // together.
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
        // The order is fixed: version 1.0 first, then at most one encoding, then at most one
        // standalone; a repeat, an unknown name or any other value fails the whole declaration.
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

}  // namespace kv::xml
