#pragma once
// Laid-out report pages as an RTF document that a word processor lays out page for page as
// they are: each page a section of its own with the paper, the report's margins and the page's
// footer as the section's footer; the text blocks as cells of table rows of exact heights at
// their places with their widths, the tables kept apart by filler paragraphs of exact heights;
// frames as cell borders, fonts, bold and italic. Texts outside ASCII are written as Unicode
// escapes with their Windows-1251 byte as the fallback; pictures (bars) are left out.

#include "reports/RenderedReport.h"

#include <QByteArray>
#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace kv::reports::rtf {

// The pages on paper of the given size (width and height; wider than high is landscape)
// with the given margins (the blocks' places are on the paper, inside them); padX and padY:
// the padding between a text and its cell's edges; the title goes into the document's
// information.
QByteArray write(const std::vector<ReportPage> &pages, const QSizeF &paperMm, const QMarginsF &marginsMm, double padX,
                 double padY, const QString &title = QString());

// The text as RTF: control characters escaped, characters outside ASCII as "\uN" with their
// Windows-1251 byte (or "?") as the fallback for readers without Unicode.
QByteArray escaped(const QString &text);

}  // namespace kv::reports::rtf
