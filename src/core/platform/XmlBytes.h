#pragma once
// What the fast XML reader and the checks made before a reader takes a document both look at
// in its bytes: the characters of the Windows-1251 bytes, blanks and the bytes of names, and
// the document's declaration.

#include "platform/Windows1251.h"

#include <QByteArray>

#include <array>
#include <optional>
#include <utility>

namespace kv::xml {

// The characters of the Windows-1251 bytes; U+FFFD for the one byte the code page leaves out.
inline const std::array<char16_t, 256> &windows1251Table()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (size_t b = 0; b < t.size(); ++b) t[b] = encoding::windows1251Char(static_cast<unsigned char>(b));
        return t;
    }();
    return table;
}

// The declaration's encoding when it is Windows-1251: the position and length of its name.
std::optional<std::pair<qsizetype, qsizetype>> windows1251Declaration(const QByteArray &xml);

inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
// Which bytes begin a name (1) and which go on with one (2), looked up once per byte.
inline constexpr std::array<unsigned char, 256> NameBytes = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        t[size_t(c)] = (start ? 1 : 0) | (start || (c >= '0' && c <= '9') || c == '-' || c == '.' ? 2 : 0);
    }
    return t;
}();
inline bool isNameStart(char c) { return NameBytes[static_cast<unsigned char>(c)] & 1; }
inline bool isNameChar(char c) { return NameBytes[static_cast<unsigned char>(c)] & 2; }

// The encoding the declaration at the start of the document names in the form the fast reader
// takes: "<?xml version="1.0"", then optionally an encoding and a standalone attribute. Empty
// when there is no declaration; nullopt when the declaration has another form.
std::optional<QByteArray> plainDeclaredEncoding(const QByteArray &xml, qsizetype *end);

}  // namespace kv::xml
