#pragma once
// Report templates of our own: a readable text file (sections in brackets, "key = value"
// lines, no scripting) that describes a list report: page, title, nested group headers,
// a table of columns and a page footer. The template is read at run time from the
// program's folder; this file parses it and binds it to the data, the window layer lays
// the result out on pages (ReportRenderer).
//
// Template texts name the dataset's fields in brackets: "[INSTITUTION]". The page footer
// knows "[Page]" and "[Pages]" instead; every text knows "[Date]" (today, dd.MM.yyyy).
// Brackets around anything but a name are kept as written.

#include "platform/Db.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace kv::reports {

enum class Align { Left, Center, Right };

struct FontSpec {
    QString family = QStringLiteral("Arial");
    double size = 8;  // points
    bool bold = false;
    bool italic = false;
    bool operator==(const FontSpec &) const = default;
};

// A band of one text across the page's width.
struct TextBand {
    bool present = false;
    QString text;
    FontSpec font;
    Align align = Align::Left;
};

// A header printed whenever the value of its field changes (or an outer group's does).
struct GroupBand {
    QString field;
    QString text;
    FontSpec font;
    Align align = Align::Left;
};

struct Column {
    QString caption;
    double width = 0;  // millimetres
    Align align = Align::Left;
    QString text;
    bool markup = false;  // the text's values are HTML: see styledText
};

// A text with the bold and italic parts of its HTML: "<br>" breaks the line, <b>/<strong>
// and <i>/<em> mark bold and italic, other tags are dropped, the entities of the five
// reserved characters are resolved.
struct StyledText {
    enum Style : unsigned char { Plain = 0, Bold = 1, Italic = 2 };
    QString text;
    std::vector<unsigned char> styles;  // one per character of text
};
StyledText styledText(const QString &html);

// The data a report reads: one named dataset whose fields carry the names the template
// uses. Values are texts (Null gives the empty text).
struct ReportData {
    QString name;
    QStringList fields;
    std::vector<QStringList> rows;

    int fieldIndex(const QString &field) const;  // case-insensitive; -1 when absent
    // The rows of a query, each column under its alias when it has one (column → field).
    static ReportData fromRows(const QString &name, const std::vector<db::Row> &rows, const QStringList &columns,
                               const std::map<QString, QString> &aliases = {});
};

// One printed band with its texts resolved; the layout's input.
struct Band {
    enum class Kind { Title, GroupHeader, ColumnHeader, Detail };
    Kind kind;
    int level = 0;      // group level, 0 outermost
    QStringList texts;  // one text; one per column for ColumnHeader and Detail
};

class ReportTemplate {
public:
    // Reads and parses a template file. A missing, unreadable or malformed file raises
    // FileError or InputFileError with a message that names the file.
    static ReportTemplate load(const QString &path);
    static ReportTemplate parse(const QString &text, const QString &fileName);

    // The bands the data gives, in print order: the title (with the first row's values),
    // then for every row the group headers whose value changed, the column header after
    // them, and the row itself.
    // Raises InputFileError when the data is not the template's dataset or a text names a
    // field the data lacks.
    std::vector<Band> expand(const ReportData &data) const;

    // The page footer's text for one page.
    QString footerText(int page, int pages) const;

    QString fileName;
    QString dataset;
    QString pageSize = QStringLiteral("A4");  // A3, A4, A5, Letter, Legal
    bool landscape = false;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;  // millimetres
    TextBand title;
    std::vector<GroupBand> groups;
    std::vector<Column> columns;
    bool columnHeader = true;
    bool frames = true;
    FontSpec headerFont;
    FontSpec detailFont;
    TextBand pageFooter;

private:
    [[noreturn]] void fail(const QString &what) const;
};

}  // namespace kv::reports
