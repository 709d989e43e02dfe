/*
 * Reads the form's rules file "form/sections.rules" into two tables, the sections whose totals
 * sub-page shows appendix rows and the free-row column formats, checking every row and raising
 * RuleError with the file name and line on the first fault. formatsOf then picks, from a loaded
 * FormSections, the formats that apply to one section's sub-page. formSections loads the program's
 * own file once and hands back that same object afterwards.
 */
#include "workspace/FormSections.h"

#include "platform/RuleFiles.h"

#include <QRegularExpression>

namespace kv {

// A section with at least one format row of its own uses only its own rows; any other section
// falls back to the "other" rows (section 0). Of those, a row applies when it names no sub-page or
// names this one, in file order. Example: rows for section 5 sub-page 2 and for "other"/all give
// formatsOf(5, 1) nothing, while formatsOf(7, 1) gets the "other" row. The pointers point into
// freeRowFormats.
std::vector<const FreeRowFormat *> FormSections::formatsOf(int section, int subPage) const
{
    bool own = false;
    for (const FreeRowFormat &f : freeRowFormats) own = own || f.section == section;
    std::vector<const FreeRowFormat *> out;
    for (const FreeRowFormat &f : freeRowFormats)
        if (f.section == (own ? section : 0) && (!f.subPage || *f.subPage == subPage)) out.push_back(&f);
    return out;
}

FormSections loadFormSections(const QString &dir)
{
    const RuleFile file = readRuleFile(dir, QStringLiteral("form/sections.rules"));
    const std::vector<RuleTable> tables = ruleTables(file);
    const QString &name = file.name;
    FormSections out;

    // A section named twice is refused at its second row.
    for (const RuleTable::Row &row : ruleTable(tables, file, QStringLiteral("totals_with_appendix"), {QStringLiteral("Section")}).rows)
        if (!out.totalsWithAppendix.insert(wholeNumber(row.cells[0], name, row.line)).second)
            throw RuleError(name, row.line, QStringLiteral("раздел %1 уже назван").arg(row.cells[0]));

    const RuleTable &formats = ruleTable(tables, file, QStringLiteral("free_row_formats"),
                                                 {QStringLiteral("Section"), QStringLiteral("Sub-page"), QStringLiteral("Columns"),
                                                  QStringLiteral("Format")});
    for (const RuleTable::Row &row : formats.rows) {
        FreeRowFormat f;
        const QStringList &c = row.cells;
        // "other" leaves section at 0; a number must be positive, so 0 can only come from "other".
        if (c[0] != QLatin1String("other")) {
            f.section = wholeNumber(c[0], name, row.line);
            if (f.section <= 0) throw RuleError(name, row.line, QStringLiteral("ожидается номер раздела или \"other\""));
        }
        // "all" leaves subPage empty, which formatsOf matches against every sub-page.
        if (c[1] != QLatin1String("all")) f.subPage = wholeNumber(c[1], name, row.line);
        for (int64_t k : numberList(c[2], name, row.line)) {
            // Only GR3 to GR30 are accepted.
            if (k < 3 || k > 30) throw RuleError(name, row.line, QStringLiteral("столбца GR%1 нет").arg(k));
            f.columns.push_back(int(k));
        }
        // Accepts "0", or "0." followed by one or more zeros such as "0.00"; "0." alone and "1.0"
        // are refused.
        static const QRegularExpression formatRe(QStringLiteral("^0(\\.0+)?$"));
        if (!formatRe.match(c[3]).hasMatch()) throw RuleError(name, row.line, QStringLiteral("ожидается формат 0, 0.0, 0.00 ..., а не \"%1\"").arg(c[3]));
        f.format = c[3];
        out.freeRowFormats.push_back(std::move(f));
    }
    return out;
}

const FormSections &formSections()
{
    // The file is read from the directory ":" the first time the formats are asked for.
    static const ReadOnce<FormSections> sections([] { return loadFormSections(QStringLiteral(":")); });
    return sections.get();
}

}  // namespace kv
