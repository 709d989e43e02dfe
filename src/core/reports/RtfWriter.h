#pragma once
// Laid-out report pages as an RTF document: the paper and its orientation, the report's
// margins, one page break per page, the text blocks as table cells at their places with their
// widths, frames as cell borders, fonts, bold and italic. A one-line text without a frame
// that is narrower than the page (a barcode's caption) starts its cell where the text starts,
// so that it stands where it stands on the paper in every reader. Texts outside ASCII are written
// as Unicode escapes with their Windows-1251 byte as the fallback; pictures (bars) are
// left out, page headers and footers are ordinary text of their page.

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
