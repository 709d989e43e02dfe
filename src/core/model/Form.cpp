#include "model/Form.h"

#include "platform/RuleFiles.h"

#include <utility>

namespace kv::form {

namespace {

// The school year that begins in the report year: "2022/2023", or "2022/23" when short.
QString schoolYear(int year, bool shortForm)
{
    return shortForm ? QStringLiteral("%1/%2").arg(year).arg((year + 1) % 100, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1/%2").arg(year).arg(year + 1);
}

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

Book bookNamed(const QString &cell, const QString &file, int line)
{
    for (const auto &[name, book] : kBooks)
        if (cell == QLatin1String(name)) return book;
    throw RuleError(file, line, QStringLiteral("справочника \"%1\" нет").arg(cell));
}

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
    QStringList out;
    qsizetype at = 0;
    while (at < cell.size()) {
        if (cell[at] == QLatin1Char(' ') || (!out.isEmpty() && cell[at] == QLatin1Char(','))) {
            ++at;
            continue;
        }
        if (cell[at] != QLatin1Char('"')) throw RuleError(file, line, QStringLiteral("ожидается текст в кавычках"));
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
        if (size.lastColumn < 3 || size.lastColumn > 30) throw RuleError(name, row.line, QStringLiteral("столбца GR%1 нет").arg(size.lastColumn));
        if (!form.printedSizes.emplace(section, size).second) throw RuleError(name, row.line, QStringLiteral("раздел %1 уже назван").arg(section));
    }
}

void readSectionsFile(Form &form, const QString &dir)
{
    const RuleFile file = readRuleFile(dir, QStringLiteral("form/sections.rules"));
    const std::vector<RuleTable> tables = ruleTables(file);
    const QString &name = file.name;

    const RuleTable &founders = ruleTable(tables, file, QStringLiteral("founders"), {QStringLiteral("Section")});
    if (founders.rows.size() != 1) throw RuleError(name, founders.line, QStringLiteral("ожидается одна строка с разделом"));
    form.foundersSection = wholeNumber(founders.rows[0].cells[0], name, founders.rows[0].line);

    for (const RuleTable::Row &row :
         ruleTable(tables, file, QStringLiteral("forms_of_study"), {QStringLiteral("Code"), QStringLiteral("Info line"), QStringLiteral("Colour")})
             .rows) {
        StudyForm f;
        f.code = wholeNumber(row.cells[0], name, row.line);
        if (f.code < 1 || f.code > 255) throw RuleError(name, row.line, QStringLiteral("код формы обучения от 1 до 255"));
        const QStringList text = quotedList(row.cells[1], name, row.line);
        if (text.size() != 1) throw RuleError(name, row.line, QStringLiteral("ожидается один текст в кавычках"));
        f.infoLine = text.front();
        f.colour = colourNamed(row.cells[2], name, row.line);
        form.formsOfStudy.push_back(std::move(f));
    }

    std::map<QString, QStringList> studyForms;
    for (const RuleTable::Row &row : ruleTable(tables, file, QStringLiteral("study_forms"), {QStringLiteral("Name"), QStringLiteral("Items")}).rows) {
        const QStringList items = quotedList(row.cells[1], name, row.line);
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
        if (form.page(p.section)) throw RuleError(name, row.line, QStringLiteral("раздел %1 уже назван").arg(p.section));
        p.number = c[1];
        if (p.number.isEmpty()) throw RuleError(name, row.line, QStringLiteral("нет номера раздела"));
        QString suffix = p.number;
        suffix.replace(QLatin1Char('.'), QLatin1Char('_'));
        p.sheet = QStringLiteral("TS_") + suffix;
        p.subPageControl = c[2].isEmpty() ? QStringLiteral("PC_") + suffix : c[2];
        if (!c[3].isEmpty()) p.studyForms = itemsNamed(c[3], row.line);
        p.savesOnLeaving = yesNo(c[4], name, row.line);
        p.appendixGrid = yesNo(c[5], name, row.line);
        form.pages.push_back(std::move(p));
    }
    if (!form.page(form.foundersSection))
        throw RuleError(name, founders.rows[0].line, QStringLiteral("у раздела %1 нет страницы").arg(form.foundersSection));

    for (const RuleTable::Row &row :
         ruleTable(tables, file, QStringLiteral("built_pages"), {QStringLiteral("Section"), QStringLiteral("Forms of study")}).rows) {
        const int section = wholeNumber(row.cells[0], name, row.line);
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
        Page *page = const_cast<Page *>(form.page(section));
        if (!page) throw RuleError(name, row.line, QStringLiteral("у раздела %1 нет страницы").arg(section));
        SubPage sub;
        sub.title = c[1];
        if (c[2] == QLatin1String("totals")) {
            sub.totals = true;
            if (page->totalsSubPage() >= 0) throw RuleError(name, row.line, QStringLiteral("итоговые строки раздела %1 уже названы").arg(section));
        } else if (!c[2].isEmpty()) {
            if (page->totalsSubPage() >= 0) throw RuleError(name, row.line, QStringLiteral("свободные строки идут до итоговых"));
            sub.row = wholeNumber(c[2], name, row.line);
            sub.book = bookNamed(c[3], name, row.line);
        }
        if ((sub.row == 0) != c[3].isEmpty()) throw RuleError(name, row.line, QStringLiteral("справочник называют только свободные строки"));
        sub.loadedAdd = loadedChange(c[4], false, name, row.line);
        sub.loadedDelete = loadedChange(c[5], true, name, row.line);
        page->subPages.push_back(std::move(sub));
    }
    for (const Page &p : form.pages)
        if (p.subPages.empty()) throw RuleError(name, 0, QStringLiteral("у раздела %1 нет подстраниц").arg(p.section));
}

}  // namespace

int Page::totalsSubPage() const
{
    for (size_t i = 0; i < subPages.size(); ++i)
        if (subPages[i].totals) return int(i);
    return -1;
}

int Page::freeSubPageCount() const
{
    int n = 0;
    while (n < int(subPages.size()) && subPages[size_t(n)].row != 0) ++n;
    return n;
}

QString Form::reportTitle() const { return QStringLiteral("Кварнет (за %1 уч.г.)").arg(schoolYear(year, false)); }

QString Form::windowCaption() const { return QStringLiteral("Форма № Кварнет (за %1 уч.г.)").arg(schoolYear(year, false)); }

QString Form::codeTemplate() const { return code + QLatin1Char('_') + QString::number(year); }

QString Form::aboutTitle() const { return QStringLiteral("Программное обеспечение Кварнет (за %1 уч.г.)").arg(schoolYear(year, true)); }

QStringList Form::studyFormItems(int section) const
{
    if (const Page *p = page(section)) return p->studyForms;
    const auto it = builtPageStudyForms.find(section);
    return it == builtPageStudyForms.end() ? QStringList() : it->second;
}

const Page *Form::page(int section) const
{
    for (const Page &p : pages)
        if (p.section == section) return &p;
    return nullptr;
}

const Page *Form::dictionarySection(int section) const
{
    const Page *p = page(section);
    return p && p->freeSubPageCount() > 0 ? p : nullptr;
}

const SubPage *Form::freeSubPage(int section, int subPage) const
{
    const Page *p = dictionarySection(section);
    if (!p || subPage < 0 || subPage >= p->freeSubPageCount()) return nullptr;
    return &p->subPages[size_t(subPage)];
}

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

Form loadForm(const QString &dir)
{
    Form form;
    readFormFile(form, dir);
    readSectionsFile(form, dir);
    return form;
}

const Form &builtIn()
{
    static const ReadOnce<Form> form([] { return loadForm(QStringLiteral(":")); });
    return form.get();
}

}  // namespace kv::form
