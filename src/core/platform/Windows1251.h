#pragma once
// The Windows-1251 code page, in which the program's XML files and plain-text exports are
// written: the byte of a character and the character of a byte.

#include <QByteArray>
#include <QString>

namespace kv::encoding {

// The byte of a character in Windows-1251; 0 when the code page has none (and for U+0000).
unsigned char windows1251Byte(char32_t c);

// The character of a byte; U+FFFD for 0x98, the one byte the code page leaves out.
char16_t windows1251Char(unsigned char b);

// A text in Windows-1251; every character outside the code page becomes one "?".
QByteArray toWindows1251(const QString &text);

}  // namespace kv::encoding
