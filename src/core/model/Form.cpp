/*
 * Loads the form's description from rule files into a Form and answers queries about it. loadForm
 * reads the form, sections, totals and exempt files in that order, then the grid tables. Each
 * reader checks cells as it goes and throws RuleError with the file name and line at the first bad
 * one, so the half-filled Form is dropped. Within the sections file, later tables refer to earlier
 * ones: study form lists are checked against forms_of_study, and sub_pages and built_pages look up
 * pages already read. builtIn loads once from the Qt resource root and keeps the result; the query
 * methods search pages, formats and total-row kinds linearly.
 */
#include "model/Form.h"

#include "model/Report.h"
#include "platform/RuleFiles.h"

#include <QRegularExpression>

#include <functional>
#include <utility>

namespace kv::form {

namespace {

// The school year that begins in the report year: "2022/2023", or "2022/23" when short.
QString schoolYear(int year, bool shortForm)
{
    // The short form keeps two zero-padded digits of the next year: 2022 gives "2022/23", and 2099
    // gives "2099/00".
    return shortForm ? QStringLiteral("%1/%2").arg(year).arg((year + 1) % 100, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1/%2").arg(year).arg(year + 1);
}

// Accepts only the exact lowercase words; an empty cell or "Yes" throws.
bool yesNo(const QString &cell, const QString &file, int line)
{
    if (cell == QLatin1String("yes")) return true;
    if (cell == QLatin1String("no")) return false;
    throw RuleError(file, line, QStringLiteral("ожидается yes или no, а не \"%1\"").arg(cell));
}

const std::pair<const char *, Book> kBooks[] = {
    {"specialties", Book::Specialties},     {"professions", Book::Professions},
    {"events", Book::Events},               {"regions", Book::Regions},
    {"foreign states", Book::ForeignStates}, {"worker professions", Book::WorkerProfessions},
    {"enlarged groups", Book::EnlargedGroups},
};

// Looks up the name in kBooks by exact match; an unknown name throws.
Book bookNamed(const QString &cell, const QString &file, int line)
{
    for (const auto &[name, book] : kBooks)
        if (cell == QLatin1String(name)) return book;
    throw RuleError(file, line, QStringLiteral("справочника \"%1\" нет").arg(cell));
}

// "empty" is accepted only when emptyAllowed is set, which is the case for the delete column
// alone, and maps to RefusedWithValues.
LoadedChange loadedChange(const QString &cell, bool emptyAllowed, const QString &file, int line)
{
    if (cell == QLatin1String("yes")) return LoadedChange::Allowed;
    if (cell == QLatin1String("no")) return LoadedChange::Refused;
    if (emptyAllowed && cell == QLatin1String("empty")) return LoadedChange::RefusedWithValues;
    throw RuleError(file, line,
                    QStringLiteral("ожидается %1, а не \"%2\"").arg(emptyAllowed ? QStringLiteral("yes, no или empty") : QStringLiteral("yes или no"), cell));
}

// A list of texts in double quotes, separated by commas.
QStringList quotedList(const QString &cell, const QString &file, int line)
{
    // Spaces are skipped anywhere. Commas are skipped only after the first text, so a leading
    // comma throws, while repeated commas between texts are passed over. For example, "a", "b"
    // gives two items, and an empty cell gives an empty list.
    QStringList out;
    qsizetype at = 0;
    while (at < cell.size()) {
        if (cell[at] == QLatin1Char(' ') || (!out.isEmpty() && cell[at] == QLatin1Char(','))) {
            ++at;
            continue;
        }
        if (cell[at] != QLatin1Char('"')) throw RuleError(file, line, QStringLiteral("ожидается текст в кавычках"));
        // The loop relies on quotedText moving at past the closing quote.
        const std::optional<QString> text = quotedText(cell, at);
        if (!text) throw RuleError(file, line, QStringLiteral("текст не закрыт кавычкой"));
        out << *text;
    }
    return out;
}

const std::pair<const char *, InfoColour> kColours[] = {
    {"maroon", InfoColour::Maroon}, {"blue", InfoColour::Blue}, {"teal", InfoColour::Teal},
    {"purple", InfoColour::Purple}, {"red", InfoColour::Red},
};

InfoColour colourNamed(const QString &cell, const QString &file, int line)
{
    for (const auto &[name, colour] : kColours)
        if (cell == QLatin1String(name)) return colour;
    throw RuleError(file, line, QStringLiteral("цвета \"%1\" нет").arg(cell));
}

// Each number is narrowed from int64_t to int.
std::vector<int> sectionList(const QString &cell, const QString &file, int line)
{
    std::vector<int> out;
    for (int64_t s : numberList(cell, file, line)) out.push_back(int(s));
    return out;
}

void readFormFile(Form &form, const QString &dir)
{
    const RuleFile file = readRuleFile(dir, QStringLiteral("form/form.rules"));
    const std::vector<RuleTable> tables = ruleTables(file);
    const QString &name = file.name;

    // The form table must have exactly one row, with a four-digit year (1000 to 9999) and a
    // non-empty code.
    const RuleTable &f = ruleTable(tables, file, QStringLiteral("form"), {QStringLiteral("Form"), QStringLiteral("Year"), QStringLiteral("Code")});
    if (f.rows.size() != 1) throw RuleError(name, f.line, QStringLiteral("ожидается одна строка с формой и годом"));
    form.id = wholeNumber(f.rows[0].cells[0], name, f.rows[0].line);
    form.year = wholeNumber(f.rows[0].cells[1], name, f.rows[0].line);
    if (form.year < 1000 || form.year > 9999) throw RuleError(name, f.rows[0].line, QStringLiteral("год пишется четырьмя цифрами"));
    form.code = f.rows[0].cells[2];
    if (form.code.isEmpty()) throw RuleError(name, f.rows[0].line, QStringLiteral("нет кода формы"));

    bool within = false, freeRows = false;
    for (const RuleTable::Row &row :
         ruleTable(tables, file, QStringLiteral("checked_sections"), {QStringLiteral("Check"), QStringLiteral("Sections")}).rows) {
        const QString &check = row.cells[0];
        // Any check other than "within" binds to freeRows, but an invalid check throws before seen
        // is used. Each of the two checks may appear at most once, and neither is required.
        bool &seen = check == QLatin1String("within") ? within : freeRows;
        if ((check != QLatin1String("within") && check != QLatin1String("free rows")) || seen)
            throw RuleError(name, row.line, QStringLiteral("ожидается within или free rows, каждая один раз"));
        seen = true;
        (check == QLatin1String("within") ? form.withinSections : form.freeRowSections) = sectionList(row.cells[1], name, row.line);
    }

    for (const RuleTable::Row &row : ruleTable(tables, file, QStringLiteral("printed_sizes"),
                                               {QStringLiteral("Section"), QStringLiteral("Rows"), QStringLiteral("Last column")})
                                         .rows) {
        const int section = wholeNumber(row.cells[0], name, row.line);
        const PrintedSize size{wholeNumber(row.cells[1], name, row.line), wholeNumber(row.cells[2], name, row.line)};
        // Only the last column is range-checked, to GR3 to GR30. emplace refusing a key is how a
        // repeated section is caught.
        if (size.lastColumn < 3 || size.lastColumn > 30) throw RuleError(name, row.line, QStringLiteral("столбца GR%1 нет").arg(size.lastColumn));
        if (!form.printedSizes.emplace(section, size).second) throw RuleError(name, row.line, QStringLiteral("раздел %1 уже назван").arg(section));
    }

    // These pairs are taken as written: no range or duplicate check, kept in file order.
    for (const RuleTable::Row &row :
         ruleTable(tables, file, QStringLiteral("output_appendix_columns"), {QStringLiteral("Section"), QStringLiteral("Column")}).rows)
        form.outputAppendixColumns.emplace_back(wholeNumber(row.cells[0], name, row.line), wholeNumber(row.cells[1], name, row.line));
}

void readSectionsFile(Form &form, const QString &dir)
{
    const RuleFile file = readRuleFile(dir, QStringLiteral("form/sections.rules"));
    const std::vector<RuleTable> tables = ruleTables(file);
    const QString &name = file.name;

    // The founders section is checked only after pages is read, because the page it needs comes
    // later in the file.
    const RuleTable &founders = ruleTable(tables, file, QStringLiteral("founders"), {QStringLiteral("Section")});
    if (founders.rows.size() != 1) throw RuleError(name, founders.line, QStringLiteral("ожидается одна строка с разделом"));
    form.foundersSection = wholeNumber(founders.rows[0].cells[0], name, founders.rows[0].line);

    for (const RuleTable::Row &row :
         ruleTable(tables, file, QStringLiteral("forms_of_study"), {QStringLiteral("Code"), QStringLiteral("Info line"), QStringLiteral("Colour")})
             .rows) {
        StudyForm f;
        f.code = wholeNumber(row.cells[0], name, row.line);
        // Codes must lie between 1 and 255, the info line must be a single quoted text, and the
        // colour must be one of kColours.
        if (f.code < 1 || f.code > 255) throw RuleError(name, row.line, QStringLiteral("код формы обучения от 1 до 255"));
        const QStringList text = quotedList(row.cells[1], name, row.line);
        if (text.size() != 1) throw RuleError(name, row.line, QStringLiteral("ожидается один текст в кавычках"));
        f.infoLine = text.front();
        f.colour = colourNamed(row.cells[2], name, row.line);
        form.formsOfStudy.push_back(std::move(f));
    }

    // These are named lists used only while loading; each page or built page takes its own copy of
    // the list it names.
    std::map<QString, QStringList> studyForms;
    for (const RuleTable::Row &row : ruleTable(tables, file, QStringLiteral("study_forms"), {QStringLiteral("Name"), QStringLiteral("Items")}).rows) {
        const QStringList items = quotedList(row.cells[1], name, row.line);
        // A list may not have more items than there are forms of study read above, so
        // forms_of_study must come before it.
        if (items.size() > qsizetype(form.formsOfStudy.size()))
            throw RuleError(name, row.line, QStringLiteral("пунктов больше, чем форм обучения (%1)").arg(form.formsOfStudy.size()));
        if (!studyForms.emplace(row.cells[0], items).second)
            throw RuleError(name, row.line, QStringLiteral("\"%1\" уже названо").arg(row.cells[0]));
    }
    // The forms of study a page offers, by the name of its row of study_forms.
    const auto itemsNamed = [&](const QString &cell, int line) {
        const auto it = studyForms.find(cell);
        if (it == studyForms.end()) throw RuleError(name, line, QStringLiteral("форм обучения \"%1\" нет").arg(cell));
        return it->second;
    };

    for (const RuleTable::Row &row :
         ruleTable(tables, file, QStringLiteral("pages"),
                   {QStringLiteral("Section"), QStringLiteral("Number"), QStringLiteral("Sub-page control"), QStringLiteral("Forms of study"),
                    QStringLiteral("Saves on leaving"), QStringLiteral("Appendix grid")})
             .rows) {
        const QStringList &c = row.cells;
        Page p;
        p.section = wholeNumber(c[0], name, row.line);
        // Uniqueness is checked against the pages already pushed, so a repeated section throws on
        // its second row.
        if (form.page(p.section)) throw RuleError(name, row.line, QStringLiteral("раздел %1 уже назван").arg(p.section));
        p.number = c[1];
        if (p.number.isEmpty()) throw RuleError(name, row.line, QStringLiteral("нет номера раздела"));
        // Dots become underscores, so "2.2.1" gives the sheet "TS_2_2_1" and, when the control
        // cell is empty, "PC_2_2_1".
        QString suffix = p.number;
        suffix.replace(QLatin1Char('.'), QLatin1Char('_'));
        p.sheet = QStringLiteral("TS_") + suffix;
        p.subPageControl = c[2].isEmpty() ? QStringLiteral("PC_") + suffix : c[2];
        // An empty cell leaves studyForms empty, which means the page offers no choice of form.
        if (!c[3].isEmpty()) p.studyForms = itemsNamed(c[3], row.line);
        p.savesOnLeaving = yesNo(c[4], name, row.line);
        p.appendixGrid = yesNo(c[5], name, row.line);
        form.pages.push_back(std::move(p));
    }
    // A founders section with no page throws, and the error points at the founders row.
    if (!form.page(form.foundersSection))
        throw RuleError(name, founders.rows[0].line, QStringLiteral("у раздела %1 нет страницы").arg(form.foundersSection));

    for (const RuleTable::Row &row :
         ruleTable(tables, file, QStringLiteral("built_pages"), {QStringLiteral("Section"), QStringLiteral("Forms of study")}).rows) {
        const int section = wholeNumber(row.cells[0], name, row.line);
        // A built page has no Page of its own; only its study form list is stored. Its section
        // must not already be a page or a built page.
        if (form.page(section) || form.builtPageStudyForms.count(section))
            throw RuleError(name, row.line, QStringLiteral("раздел %1 уже назван").arg(section));
        form.builtPageStudyForms.emplace(section, itemsNamed(row.cells[1], row.line));
    }

    for (const RuleTable::Row &row :
         ruleTable(tables, file, QStringLiteral("sub_pages"),
                   {QStringLiteral("Section"), QStringLiteral("Title"), QStringLiteral("Row"), QStringLiteral("Book"),
                    QStringLiteral("Loaded: add"), QStringLiteral("Loaded: delete")})
             .rows) {
        const QStringList &c = row.cells;
        const int section = wholeNumber(c[0], name, row.line);
        // page() returns a const pointer into form.pages. The cast is allowed because form is
        // non-const here, and nothing is pushed to pages after this point, so the pointer stays
        // valid.
        Page *page = const_cast<Page *>(form.page(section));
        if (!page) throw RuleError(name, row.line, QStringLiteral("у раздела %1 нет страницы").arg(section));
        SubPage sub;
        sub.title = c[1];
        // "totals" marks the single totals sub-page. A number makes a free-row sub-page tied to a
        // book, allowed only before the totals. An empty cell leaves a plain sub-page.
        if (c[2] == QLatin1String("totals")) {
            sub.totals = true;
            if (page->totalsSubPage() >= 0) throw RuleError(name, row.line, QStringLiteral("итоговые строки раздела %1 уже названы").arg(section));
        } else if (!c[2].isEmpty()) {
            if (page->totalsSubPage() >= 0) throw RuleError(name, row.line, QStringLiteral("свободные строки идут до итоговых"));
            sub.row = wholeNumber(c[2], name, row.line);
            sub.book = bookNamed(c[3], name, row.line);
        }
        // A book must be named exactly when the row is non-zero. A Row of "0" with a book
        // therefore throws, because row 0 counts as no free rows.
        if ((sub.row == 0) != c[3].isEmpty()) throw RuleError(name, row.line, QStringLiteral("справочник называют только свободные строки"));
        sub.loadedAdd = loadedChange(c[4], false, name, row.line);
        sub.loadedDelete = loadedChange(c[5], true, name, row.line);
        page->subPages.push_back(std::move(sub));
    }
    for (const Page &p : form.pages)
        if (p.subPages.empty()) throw RuleError(name, 0, QStringLiteral("у раздела %1 нет подстраниц").arg(p.section));

    for (const RuleTable::Row &row : ruleTable(tables, file, QStringLiteral("totals_with_appendix"), {QStringLiteral("Section")}).rows)
        if (!form.totalsWithAppendix.insert(wholeNumber(row.cells[0], name, row.line)).second)
            throw RuleError(name, row.line, QStringLiteral("раздел %1 уже назван").arg(row.cells[0]));

    for (const RuleTable::Row &row : ruleTable(tables, file, QStringLiteral("free_row_formats"),
                                               {QStringLiteral("Section"), QStringLiteral("Sub-page"), QStringLiteral("Columns"), QStringLiteral("Format")})
                                         .rows) {
        FreeRowFormat f;
        const QStringList &c = row.cells;
        // "other" leaves section at its default, which freeRowFormatsOf matches as 0; any named
        // section must be positive.
        if (c[0] != QLatin1String("other")) {
            f.section = wholeNumber(c[0], name, row.line);
            if (f.section <= 0) throw RuleError(name, row.line, QStringLiteral("ожидается номер раздела или \"other\""));
        }
        // "all" leaves subPage unset, so the format applies to every sub-page.
        if (c[1] != QLatin1String("all")) f.subPage = wholeNumber(c[1], name, row.line);
        for (int64_t k : numberList(c[2], name, row.line)) {
            if (k < 3 || k > 30) throw RuleError(name, row.line, QStringLiteral("столбца GR%1 нет").arg(k));
            f.columns.push_back(int(k));
        }
        // Accepts "0" or "0." followed by one or more zeros; "0." and "00" are rejected.
        static const QRegularExpression formatRe(QStringLiteral("^0(\\.0+)?$"));
        if (!formatRe.match(c[3]).hasMatch()) throw RuleError(name, row.line, QStringLiteral("ожидается формат 0, 0.0, 0.00 ..., а не \"%1\"").arg(c[3]));
        f.format = c[3];
        form.freeRowFormats.push_back(std::move(f));
    }
}

// Narrows each value to int.
QList<int> ints(const std::vector<int64_t> &values) { return QList<int>(values.begin(), values.end()); }

// Joins with bare commas, so {3,5} gives "3,5", used inside the IN list below.
QString joined(const QList<int> &values)
{
    QStringList list;
    for (int v : values) list << QString::number(v);
    return list.join(QLatin1Char(','));
}

void readTotalsFile(Form &form, const QString &dir)
{
    const RuleFile file = readRuleFile(dir, QStringLiteral("form/totals.rules"));
    const std::vector<RuleTable> tables = ruleTables(file);
    const QString &name = file.name;
    // Each row becomes one TotalRowKind, appended to form.totalRows in file order.
    const RuleTable &table = ruleTable(
        tables, file, QStringLiteral("totals"),
        {QStringLiteral("Sections"), QStringLiteral("Forms of study"), QStringLiteral("Last column"), QStringLiteral("Rows replaced"),
         QStringLiteral("Rows summed"), QStringLiteral("Sums"), QStringLiteral("Kept")});
    std::vector<TotalRowKind> &kinds = form.totalRows;
    for (const RuleTable::Row &row : table.rows) {
        const QStringList &c = row.cells;
        const int line = row.line;
        TotalRowKind t;
        t.sections = ints(numberList(c[0], name, line));
        // A section may belong to at most one kind with study form 0 and one with "other", so
        // totalRowsOf can stop at the first match. This is checked before c[1] itself is
        // validated.
        for (const TotalRowKind &k : kinds)
            for (int section : t.sections)
                if (k.sections.contains(section) && k.withoutStudyForm == (c[1] == QLatin1String("0")))
                    throw RuleError(name, line, QStringLiteral("раздел %1 уже назван").arg(section));
        if (c[1] != QLatin1String("0") && c[1] != QLatin1String("other"))
            throw RuleError(name, line, QStringLiteral("ожидается форма обучения 0 или other, а не \"%1\"").arg(c[1]));
        t.withoutStudyForm = c[1] == QLatin1String("0");
        t.lastColumn = wholeNumber(c[2], name, line);
        // The last summed column must lie within the report's value columns.
        if (t.lastColumn < report::FirstValueColumn || t.lastColumn > report::LastValueColumn)
            throw RuleError(name, line, QStringLiteral("столбца GR%1 нет").arg(t.lastColumn));
        // replaced mirrors the deleteRows condition in memory: "<= 12" gives "ID_ROW<=12" and
        // accepts rows up to 12, while "3,5" gives "ID_ROW IN (3,5)" and accepts only 3 and 5.
        std::function<bool(int)> replaced;
        if (c[3].startsWith(QStringLiteral("<="))) {
            const int last = wholeNumber(c[3].mid(2).trimmed(), name, line);
            t.deleteRows = QStringLiteral("ID_ROW<=%1").arg(last);
            replaced = [last](int row) { return row <= last; };
        } else {
            const QList<int> rows = ints(numberList(c[3], name, line));
            t.deleteRows = QStringLiteral("ID_ROW IN (%1)").arg(joined(rows));
            replaced = [rows](int row) { return rows.contains(row); };
        }
        if (!c[4].isEmpty()) t.groupedRows = ints(numberList(c[4], name, line));
        // Sums are separated by semicolons, so "10 = 1,2; 11 = 3,4" gives two combined entries. A
        // part with no "=" or with two of them throws.
        if (!c[5].isEmpty())
            for (const QString &sum : c[5].split(QLatin1Char(';'))) {
                const QStringList halves = sum.split(QLatin1Char('='));
                if (halves.size() != 2) throw RuleError(name, line, QStringLiteral("ожидается \"строка = строки\", а не \"%1\"").arg(sum.trimmed()));
                t.combined.append({wholeNumber(halves[0].trimmed(), name, line), ints(numberList(halves[1], name, line))});
            }
        if (t.groupedRows.isEmpty() && t.combined.isEmpty()) throw RuleError(name, line, QStringLiteral("не задано, какие строки суммируются"));
        // A total row written that is not deleted first would be added again by every recomputation.
        QList<int> written = t.groupedRows;
        for (const auto &[total, sources] : t.combined) written << total;
        // Every total row written, grouped or summed, must be among the replaced rows. With "<=
        // 12", a sum "13 = 1,2" throws.
        for (int total : written)
            if (!replaced(total)) throw RuleError(name, line, QStringLiteral("итоговая строка %1 не входит в заменяемые").arg(total));
        // A kept, hand-filled column is allowed only for one section with grouped rows and no
        // sums, and it must lie after lastColumn and within the value columns.
        if (!c[6].isEmpty()) {
            t.keptColumn = wholeNumber(c[6], name, line);
            if (t.sections.size() != 1 || t.groupedRows.isEmpty())
                throw RuleError(name, line, QStringLiteral("столбец, заполняемый вручную, задаётся для одного раздела с суммируемыми строками"));
            // Its recomputation compares the rows summed alone, so a sum of rows would never be found stale.
            if (!t.combined.isEmpty())
                throw RuleError(name, line, QStringLiteral("столбец, заполняемый вручную, задаётся для вида без сумм строк"));
            if (t.keptColumn <= t.lastColumn || t.keptColumn > report::LastValueColumn)
                throw RuleError(name, line, QStringLiteral("столбец GR%1 должен стоять после суммируемых").arg(t.keptColumn));
        }
        kinds.push_back(std::move(t));
    }
}

void readExemptFile(Form &form, const QString &dir)
{
    const RuleFile file = readRuleFile(dir, QStringLiteral("form/exempt.rules"));
    const std::vector<RuleTable> tables = ruleTables(file);
    const RuleTable &t = ruleTable(tables, file, QStringLiteral("exempt"), {QStringLiteral("Organisation")});
    for (const RuleTable::Row &row : t.rows) {
        bool ok = false;
        // Organisation codes are read as long long, and a repeated code throws.
        const long long id = row.cells[0].toLongLong(&ok);
        if (!ok) throw RuleError(file.name, row.line, QStringLiteral("ожидается код организации, а не \"%1\"").arg(row.cells[0]));
        if (!form.exemptOrganisations.insert(id).second)
            throw RuleError(file.name, row.line, QStringLiteral("организация %1 уже названа").arg(id));
    }
    const RuleTable &marked = ruleTable(tables, file, QStringLiteral("protected_sections"), {QStringLiteral("Sections")});
    // The protected_sections table must have exactly one row.
    if (marked.rows.size() != 1) throw RuleError(file.name, marked.line, QStringLiteral("ожидается одна строка со списком разделов"));
    form.protectedSections = sectionList(marked.rows[0].cells[0], file.name, marked.rows[0].line);
}

}  // namespace

// Returns the index of the first totals sub-page, or -1 when there is none; the loader allows at
// most one.
int Page::totalsSubPage() const
{
    for (size_t i = 0; i < subPages.size(); ++i)
        if (subPages[i].totals) return int(i);
    return -1;
}

// Counts the leading sub-pages with a non-zero row and stops at the first with row 0. For free
// rows 11 and 12 followed by the totals, it gives 2.
int Page::freeSubPageCount() const
{
    int n = 0;
    while (n < int(subPages.size()) && subPages[size_t(n)].row != 0) ++n;
    return n;
}

// For the year 2022 the title reads "... за 2022/2023 уч.г.", using the long school year.
QString Form::reportTitle() const { return QStringLiteral("Кварнет (за %1 уч.г.)").arg(schoolYear(year, false)); }

QString Form::windowCaption() const { return QStringLiteral("Форма № Кварнет (за %1 уч.г.)").arg(schoolYear(year, false)); }

// Joins the code and year with an underscore, as in "code_2022".
QString Form::codeTemplate() const { return code + QLatin1Char('_') + QString::number(year); }

QString Form::aboutTitle() const { return QStringLiteral("Программное обеспечение Кварнет (за %1 уч.г.)").arg(schoolYear(year, true)); }

// Looks at real pages first, then built pages, and returns an empty list for any other section;
// the loader keeps the two sets apart.
QStringList Form::studyFormItems(int section) const
{
    if (const Page *p = page(section)) return p->studyForms;
    const auto it = builtPageStudyForms.find(section);
    return it == builtPageStudyForms.end() ? QStringList() : it->second;
}

// Returns a pointer into pages, which any later push_back to pages would invalidate.
const Page *Form::page(int section) const
{
    for (const Page &p : pages)
        if (p.section == section) return &p;
    return nullptr;
}

// A section counts here only if its page has at least one free-row sub-page.
const Page *Form::dictionarySection(int section) const
{
    const Page *p = page(section);
    return p && p->freeSubPageCount() > 0 ? p : nullptr;
}

// Only the leading free sub-pages can be reached; an index at or past freeSubPageCount, or a
// negative one, gives nullptr.
const SubPage *Form::freeSubPage(int section, int subPage) const
{
    const Page *p = dictionarySection(section);
    if (!p || subPage < 0 || subPage >= p->freeSubPageCount()) return nullptr;
    return &p->subPages[size_t(subPage)];
}

// Gives -1 both for sections that are not dictionary sections and for pages with no totals.
int Form::totalsSubPage(int section) const
{
    const Page *p = dictionarySection(section);
    return p ? p->totalsSubPage() : -1;
}

std::optional<PrintedSize> Form::printedSize(int section) const
{
    const auto it = printedSizes.find(section);
    if (it == printedSizes.end()) return std::nullopt;
    return it->second;
}

// When any format names this section, only those formats apply; otherwise the "other" formats,
// stored with section 0, apply. For example, a section with its own format ignores "other", while
// a section without one gets every "other" format. A format with no sub-page matches every
// sub-page.
std::vector<const FreeRowFormat *> Form::freeRowFormatsOf(int section, int subPage) const
{
    bool own = false;
    for (const FreeRowFormat &f : freeRowFormats) own = own || f.section == section;
    std::vector<const FreeRowFormat *> out;
    for (const FreeRowFormat &f : freeRowFormats)
        if (f.section == (own ? section : 0) && (!f.subPage || *f.subPage == subPage)) out.push_back(&f);
    return out;
}

// Study form 0 picks the kind without a study form; any other value picks the "other" kind.
const TotalRowKind *Form::totalRowsOf(int section, int studyForm) const
{
    for (const TotalRowKind &t : totalRows)
        if (t.withoutStudyForm == (studyForm == 0) && t.sections.contains(section)) return &t;
    return nullptr;
}

// True if any kind lists the section, whatever its study form.
bool Form::hasComputedTotals(int section) const
{
    for (const TotalRowKind &t : totalRows)
        if (t.sections.contains(section)) return true;
    return false;
}

// The readers must run in this order only in the sense that each fills separate fields; an error
// in any of them stops the load.
Form loadForm(const QString &dir)
{
    Form form;
    readFormFile(form, dir);
    readSectionsFile(form, dir);
    readTotalsFile(form, dir);
    readExemptFile(form, dir);
    form.grids = loadGridTables(dir);
    return form;
}

const Form &builtIn()
{
    // Loads once from ":", the root of Qt's compiled-in resources, and keeps the result for later
    // calls.
    static const ReadOnce<Form> form([] { return loadForm(QStringLiteral(":")); });
    return form.get();
}

}  // namespace kv::form
