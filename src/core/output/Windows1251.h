#pragma once
// Texts in the Windows-1251 code page for XML documents: a character outside the code page
// becomes a numeric character reference, so no text is lost.

#include <QByteArray>
#include <QString>

namespace kv::output {

// The byte of a character in Windows-1251; 0 when the code page has none (and for U+0000).
unsigned char windows1251Byte(char32_t c);

// Encodes XML markup: every character outside the code page is written as "&#N;".
QByteArray toWindows1251Xml(const QString &markup);

}  // namespace kv::output
