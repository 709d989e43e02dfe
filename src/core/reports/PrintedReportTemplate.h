#pragma once
// The template of the printed report ("kvarnet.fr3" in the program's folder): a readable text
// file in the style of the other report templates (sections in brackets, "key = value" lines,
// "#" comments, no scripting). It sets the page and the fonts of the section tables, the
// lines of the title page and the lines and barcodes of the control sheet:
//
//   [report]         page, orientation, margins, section font, header font, font, free row font,
//                    smallest header size (points: a column title too wide for its column is
//                    set one point smaller, never smaller than this, before a word is broken)
//   [title]          line = font | alignment | text          (one per line, top to bottom)
//   [control sheet]  line = ...  and  barcode = name[, name ...] | width | height
//                    (millimetres; the barcodes of one line side by side from the left,
//                    narrowed when they do not fit the page's width);
//                    continued = font | alignment | text   (lines heading each further page
//                    of the control sheet when it runs over more than one)
//
// Texts name report variables in brackets ("[NAME]", "[R1_S1_C3]"). The barcodes "Barcode1"
// to "Barcode53" carry the data digest, "BarCode_ID" and "BarCode_ID1" the identifier text
// (names without regard to letter case); they are drawn as Code 39.

#include "reports/PrintedReport.h"
#include "reports/ReportTemplate.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kv::reports {

struct SheetLine {
    enum class Kind { Text, Barcode };
    Kind kind = Kind::Text;
    FontSpec font;
    Align align = Align::Left;
    QString text;          // Text: the template's text
    QStringList barcodes;  // Barcode: the objects' names, left to right
    double width = 60;     // Barcode: of each one, millimetres
    double height = 15;
};

class PrintedReportTemplate {
public:
    // Reads a template file. A missing, unreadable or malformed file, or one without the
    // barcode objects of the control sheet, raises FileError or InputFileError
    // with a message naming the file.
    static PrintedReportTemplate load(const QString &path);
    static PrintedReportTemplate parse(const QString &text, const QString &fileName);

    // The text of a line with its variables replaced (InputFileError for an unknown name).
    QString resolve(const QString &text, const ReportVariables &vars) const;
    // The text a barcode object carries; empty for a name that is no barcode object.
    static QString barcodeText(const QString &name, const PrintedReport &report);

    QString fileName;
    QString pageSize = QStringLiteral("A4");
    bool landscape = true;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    FontSpec sectionFont{QStringLiteral("Arial"), 9, true, false};
    FontSpec headerFont{QStringLiteral("Arial"), 6, false, false};
    double smallestHeaderSize = 5;  // points
    FontSpec cellFont{QStringLiteral("Arial"), 6, false, false};
    FontSpec freeRowFont{QStringLiteral("Arial"), 6, false, true};
    std::vector<SheetLine> title;
    std::vector<SheetLine> controlSheet;
    std::vector<SheetLine> controlSheetContinued;
};

}  // namespace kv::reports
