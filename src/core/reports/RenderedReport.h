#pragma once
// The laid-out pages of a report as plain data: text blocks broken into lines at their
// places on the paper, in millimetres. The renderer fills them; the painters and writers
// (printer, page images, plain text, RTF) read them.

#include "reports/ReportTemplate.h"

#include <QList>
#include <QRectF>
#include <QStringList>

#include <vector>

namespace kv::reports {

// One text block on a page, broken into lines; geometry in millimetres from the paper's
// top left corner.
struct ReportItem {
    QRectF rect;
    QStringList lines;
    QList<double> offsets;  // left edge of each line inside the text area (alignment)
    double lineHeight = 0;
    FontSpec font;
    Align align = Align::Left;
    bool frame = false;
    bool pageFooter = false;  // the page's footer, at the foot of the page ("Страница 1 из 5")
    // The bold and italic parts of each line (StyledText::Style); none: the whole line in its font.
    struct Run {
        qsizetype from;
        qsizetype length;
        unsigned char style;
    };
    std::vector<std::vector<Run>> runs;
};

struct ReportPage {
    std::vector<ReportItem> items;
    std::vector<QRectF> bars;  // filled black rectangles (barcode bars), millimetres
};

}  // namespace kv::reports
