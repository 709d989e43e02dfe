#pragma once
// What every report template shares: the file read as text; its lines, with comments,
// sections in brackets and "key = value" entries; the errors that name the file and the
// line; and the texts that name fields or variables in brackets ("[NAME]"). What the
// sections and keys mean is each template's own (ReportTemplate, PrintedReportTemplate).

#include "platform/Errors.h"

#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>

namespace kv::reports {

// The text of a template file (UTF-8, a byte-order mark dropped). A missing or unreadable
// file raises FileError with a message that names the file.
QString readTemplateText(const QString &path);

// A section name, a key or a keyword as the templates compare it: the spaces simplified, in
// lower case.
QString templateKey(const QString &text);

// The error of a template file: "Ошибка в шаблоне отчета "<file>", строка <line>: <what>.";
// line 0 stands for the file as a whole and names no line.
InputFileError templateError(const QString &fileName, qsizetype line, const QString &what);

// "[NAME]": a field or variable a template text names; anything else in brackets is text.
const QRegularExpression &fieldReference();

// Replaces every field reference of text through lookup; a name that lookup does not know
// (nullopt) is handed to unknown, which raises.
template <typename Lookup, typename Unknown>
QString substituteFields(const QString &text, Lookup lookup, Unknown unknown)
{
    QString out;
    qsizetype from = 0;
    auto it = fieldReference().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        const std::optional<QString> value = lookup(m.captured(1));
        if (value) out += *value;
        else unknown(m.captured(1));  // raises
        from = m.capturedEnd();
    }
    out += text.mid(from);
    return out;
}

// Reads a template's text line by line and names the file and the line in its errors.
class TemplateReader {
public:
    explicit TemplateReader(const QString &fileName) : m_fileName(fileName) {}

    using Section = std::function<void(const QString &name)>;
    using Entry = std::function<void(const QString &key, const QString &value)>;

    // Blank lines and comments (lines beginning with "#", and with ";" where semicolonComments
    // is set) are skipped; "[name]" opens a section: section(the name as written between the
    // brackets); "key = value" is an entry: entry(templateKey(key), the value trimmed). Any
    // other line is an error. Once the text is read, errors name no line: they are the file's
    // as a whole.
    void read(const QString &text, bool semicolonComments, const Section &section, const Entry &entry);

    // Raises the error at the line being read, or of the file as a whole once it is read.
    [[noreturn]] void error(const QString &what) const;
    // Raises the error of the file as a whole.
    [[noreturn]] void fileError(const QString &what) const;

private:
    QString m_fileName;
    qsizetype m_line = 0;
};

}  // namespace kv::reports
