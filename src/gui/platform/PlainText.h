#pragma once
// Texts from the database or from files are shown as the text they are, never as markup.

#include <QString>
#include <QTextDocument>

namespace kv {

// A hint (tool tip) that shows its text literally: a text Qt would take for markup is handed
// over as the markup of that text.
inline QString plainHint(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

}  // namespace kv
