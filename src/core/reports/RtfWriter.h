#pragma once
// Laid-out report pages as an RTF document: the paper and its orientation, the margins,
// one page break per page, the text blocks as table cells at their places with their
// widths, frames as cell borders, fonts, bold and italic. Texts outside ASCII are written
// as Unicode escapes with their Windows-1251 byte as the fallback; pictures (bars) are
// left out, page headers and footers are ordinary text of their page.

#include "reports/ReportTemplate.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <vector>

namespace kv::reports::rtf {

// One text block: millimetres from the paper's top left corner; the lines from the top,
// each lineHeight apart, inside a padding of padX and padY.
struct TextBlock {
    QRectF rect;
    QStringList lines;
    double lineHeight = 0;
    FontSpec font;
    Align align = Align::Left;
    bool frame = false;
    // Bold and italic parts of each line (StyledText::Style); none: the whole line in its font.
    struct Run {
        qsizetype from;
        qsizetype length;
        unsigned char style;
    };
    std::vector<std::vector<Run>> runs;
};

struct Page {
    std::vector<TextBlock> blocks;
};

struct Document {
    QSizeF paperMm;  // width and height; wider than high is landscape
    double padX = 1.0, padY = 0.4;
    QString title;
    std::vector<Page> pages;
};

QByteArray write(const Document &doc);

// The text as RTF: control characters escaped, characters outside ASCII as "\uN" with their
// Windows-1251 byte (or "?") as the fallback for readers without Unicode.
QByteArray escaped(const QString &text);

}  // namespace kv::reports::rtf
