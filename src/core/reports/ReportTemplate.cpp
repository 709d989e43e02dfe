/*
 * Parses a report template's text into a ReportTemplate and expands it against one dataset into a
 * flat list of bands. The Parser receives section headers and key-value entries from
 * TemplateReader, tracks the open section and checks each value as it arrives; finish() then
 * checks the required settings and gives every band without a font of its own the report font.
 * expand() checks every field reference before it builds any band, then walks the rows and emits
 * group headers, column headers and detail bands; footerText() fills the footer for each page.
 * styledText() turns a small HTML subset into text with a bold and italic flag for each character.
 */
#include "reports/ReportTemplate.h"

#include "reports/TemplateReader.h"

#include <QDate>
#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace kv::reports {

namespace {

const QString PageField = QStringLiteral("Page");
const QString PagesField = QStringLiteral("Pages");
const QString DateField = QStringLiteral("Date");

QString displayName(const QString &fileName) { return QDir::toNativeSeparators(fileName); }

QString today() { return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")); }

// The parser of the template text, line by line.
class Parser {
public:
    Parser(ReportTemplate &t) : m_t(t), m_reader(t.fileName) {}

    void run(const QString &text)
    {
        m_reader.read(
            text, true, [this](const QString &name) { section(templateKey(name)); },
            [this](const QString &key, const QString &value) { entry(key, value); });
        // finish() runs only after the whole text has been read, so a [report] font written after
        // a [title] section still reaches the title.
        finish();
    }

private:
    enum class Section { None, Report, Title, Group, Columns, PageFooter };

    [[noreturn]] void error(const QString &what) const { m_reader.error(what); }

    void section(const QString &name)
    {
        if (name == QLatin1String("report")) {
            m_section = Section::Report;
        } else if (name == QLatin1String("title")) {
            m_section = Section::Title;
            m_t.title.present = true;
        } else if (name == QLatin1String("group")) {
            m_section = Section::Group;
            // A group band and its font slot are pushed together, so that m_groupFonts[i] always
            // belongs to groups[i]; finish() indexes both by the same i.
            m_t.groups.emplace_back();
            m_groupFonts.emplace_back();
        } else if (name == QLatin1String("columns")) {
            m_section = Section::Columns;
        } else if (name == QLatin1String("page footer")) {
            m_section = Section::PageFooter;
            m_t.pageFooter.present = true;
        } else {
            error(QStringLiteral("неизвестный раздел [%1]").arg(name));
        }
    }

    void entry(const QString &key, const QString &value)
    {
        switch (m_section) {
        // error() never returns, so this case does not fall through into the [report] keys.
        case Section::None: error(QStringLiteral("параметр «%1» стоит вне раздела").arg(key));
        case Section::Report:
            if (key == QLatin1String("dataset")) m_t.dataset = value;
            else if (key == QLatin1String("page")) m_t.pageSize = pageSize(value);
            else if (key == QLatin1String("orientation")) m_t.landscape = orientation(value);
            else if (key == QLatin1String("margins")) margins(value);
            else if (key == QLatin1String("font")) m_font = font(value);
            else unknownKey(key);
            return;
        case Section::Title: textBand(m_t.title, m_titleFont, key, value); return;
        case Section::PageFooter: textBand(m_t.pageFooter, m_footerFont, key, value); return;
        case Section::Group: {
            // Entries apply to the most recently opened [group]; each [group] header adds a new
            // level, so two such sections give two levels, outermost first.
            GroupBand &g = m_t.groups.back();
            if (key == QLatin1String("field")) g.field = value;
            else if (key == QLatin1String("text")) g.text = value;
            else if (key == QLatin1String("font")) m_groupFonts.back() = font(value);
            else if (key == QLatin1String("align")) g.align = align(value);
            else unknownKey(key);
            return;
        }
        case Section::Columns:
            if (key == QLatin1String("column")) column(value);
            else if (key == QLatin1String("font")) m_detailFont = font(value);
            else if (key == QLatin1String("header font")) m_headerFont = font(value);
            else if (key == QLatin1String("header")) m_t.columnHeader = yesNo(value);
            else if (key == QLatin1String("frames")) m_t.frames = yesNo(value);
            else unknownKey(key);
            return;
        }
    }

    void textBand(TextBand &band, std::optional<FontSpec> &bandFont, const QString &key, const QString &value)
    {
        if (key == QLatin1String("text")) band.text = value;
        else if (key == QLatin1String("font")) bandFont = font(value);
        else if (key == QLatin1String("align")) band.align = align(value);
        else unknownKey(key);
    }

    [[noreturn]] void unknownKey(const QString &key) const { error(QStringLiteral("неизвестный параметр «%1»").arg(key)); }

    // Any non-negative number is accepted after trimming, zero included, so the font size and the
    // column width each make their own greater-than-zero check.
    double number(const QString &text, const QString &what) const
    {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (!ok || v < 0) error(QStringLiteral("%1: «%2» не является неотрицательным числом").arg(what, text.trimmed()));
        return v;
    }

    QString pageSize(const QString &value) const
    {
        // The name is matched case-insensitively but stored in the listed spelling, so "a4" is
        // kept as "A4".
        for (const char *name : {"A3", "A4", "A5", "Letter", "Legal"})
            if (value.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return QString::fromLatin1(name);
        error(QStringLiteral("неизвестный формат страницы «%1» (A3, A4, A5, Letter, Legal)").arg(value));
    }

    bool orientation(const QString &value) const
    {
        const QString v = value.toLower();
        if (v == QLatin1String("portrait")) return false;
        if (v == QLatin1String("landscape")) return true;
        error(QStringLiteral("ориентация «%1»: ожидается portrait или landscape").arg(value));
    }

    void margins(const QString &value)
    {
        // Example: "10" sets all four margins to 10; "20,10,15,10" sets left 20, top 10, right 15
        // and bottom 10; two or three parts are rejected.
        const QStringList parts = value.split(QLatin1Char(','));
        if (parts.size() == 1) {
            m_t.marginLeft = m_t.marginTop = m_t.marginRight = m_t.marginBottom = number(parts[0], QStringLiteral("поля"));
        } else if (parts.size() == 4) {
            m_t.marginLeft = number(parts[0], QStringLiteral("поля"));
            m_t.marginTop = number(parts[1], QStringLiteral("поля"));
            m_t.marginRight = number(parts[2], QStringLiteral("поля"));
            m_t.marginBottom = number(parts[3], QStringLiteral("поля"));
        } else {
            error(QStringLiteral("поля: ожидается одно число или четыре через запятую (слева, сверху, справа, снизу)"));
        }
    }

    FontSpec font(const QString &value) const
    {
        // Example: "Arial, 9, bold, italic" gives family Arial and size 9, bold and italic; every
        // part after the size must be bold or italic, in any order.
        const QStringList parts = value.split(QLatin1Char(','));
        if (parts.size() < 2 || parts[0].trimmed().isEmpty())
            error(QStringLiteral("шрифт «%1»: ожидается «семейство, размер[, bold][, italic]»").arg(value));
        FontSpec f;
        f.family = parts[0].trimmed();
        f.size = number(parts[1], QStringLiteral("размер шрифта"));
        if (f.size <= 0) error(QStringLiteral("размер шрифта должен быть больше нуля"));
        for (qsizetype i = 2; i < parts.size(); ++i) {
            const QString style = parts[i].trimmed().toLower();
            if (style == QLatin1String("bold")) f.bold = true;
            else if (style == QLatin1String("italic")) f.italic = true;
            else error(QStringLiteral("начертание шрифта «%1»: ожидается bold или italic").arg(parts[i].trimmed()));
        }
        return f;
    }

    Align align(const QString &value) const
    {
        const QString v = value.trimmed().toLower();
        if (v == QLatin1String("left")) return Align::Left;
        if (v == QLatin1String("center")) return Align::Center;
        if (v == QLatin1String("right")) return Align::Right;
        error(QStringLiteral("выравнивание «%1»: ожидается left, center или right").arg(value.trimmed()));
    }

    bool yesNo(const QString &value) const
    {
        const QString v = value.toLower();
        if (v == QLatin1String("yes")) return true;
        if (v == QLatin1String("no")) return false;
        error(QStringLiteral("ожидается yes или no вместо «%1»").arg(value));
    }

    // "caption | width | align | text [| markup]"
    void column(const QString &value)
    {
        // Example: "Сумма | 25 | right | [SUM]" gives caption, width 25, right alignment and text.
        // A fifth part is allowed only when it reads markup; a caption or text that itself
        // contains '|' gives too many parts and is rejected.
        const QStringList parts = value.split(QLatin1Char('|'));
        if (parts.size() != 4 && !(parts.size() == 5 && parts[4].trimmed() == QLatin1String("markup")))
            error(QStringLiteral("колонка: ожидается «заголовок | ширина | выравнивание | текст [| markup]»"));
        Column c;
        c.caption = parts[0].trimmed();
        c.width = number(parts[1], QStringLiteral("ширина колонки"));
        if (c.width <= 0) error(QStringLiteral("ширина колонки должна быть больше нуля"));
        c.align = align(parts[2]);
        c.text = parts[3].trimmed();
        c.markup = parts.size() == 5;
        m_t.columns.push_back(c);
    }

    void finish()
    {
        // The required settings are checked here rather than entry by entry, because they may
        // appear anywhere within their sections.
        if (m_t.dataset.isEmpty()) error(QStringLiteral("в разделе [report] не задан набор данных (dataset)"));
        if (m_t.columns.empty()) error(QStringLiteral("в разделе [columns] не задано ни одной колонки"));
        for (const GroupBand &g : m_t.groups)
            if (g.field.isEmpty()) error(QStringLiteral("у группы не задано поле (field)"));
        // Every band without a font of its own uses the report's.
        m_t.title.font = m_titleFont.value_or(m_font);
        m_t.pageFooter.font = m_footerFont.value_or(m_font);
        m_t.headerFont = m_headerFont.value_or(m_font);
        m_t.detailFont = m_detailFont.value_or(m_font);
        // A group without text shows its field in brackets, the same field form as the footer's
        // [Page]; field VO, for example, gives "[VO]", so the header prints that field's value.
        for (size_t i = 0; i < m_t.groups.size(); ++i) {
            m_t.groups[i].font = m_groupFonts[i].value_or(m_font);
            if (m_t.groups[i].text.isEmpty()) m_t.groups[i].text = QLatin1Char('[') + m_t.groups[i].field + QLatin1Char(']');
        }
    }

    ReportTemplate &m_t;
    TemplateReader m_reader;
    Section m_section = Section::None;
    FontSpec m_font;
    std::optional<FontSpec> m_titleFont, m_footerFont, m_headerFont, m_detailFont;
    std::vector<std::optional<FontSpec>> m_groupFonts;
};

}  // namespace

int ReportData::fieldIndex(const QString &field) const
{
    // A linear case-insensitive search that returns the first matching field, or -1 so that the
    // caller can report the field as unknown.
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields[i].compare(field, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

StyledText styledText(const QString &html)
{
    // Only an optional slash and the tag name are read, and any attributes are skipped; a '<' that
    // does not start such a tag is copied as an ordinary character.
    static const QRegularExpression tag(QStringLiteral("<\\s*(/?)\\s*([A-Za-z]+)[^>]*>"));
    static const std::pair<const char *, char16_t> entities[] = {{"&lt;", u'<'}, {"&gt;", u'>'}, {"&quot;", u'"'}, {"&#39;", u'\''},
                                                                 {"&amp;", u'&'}};
    StyledText out;
    // These are counters rather than flags, so nested tags keep their style: in "<b><b>a</b>b</b>"
    // both letters are bold.
    int bold = 0, italic = 0;
    const auto add = [&](QChar c) {
        out.text += c;
        // Every output character gets exactly one style byte, so styles always has the same length
        // as text.
        out.styles.push_back(static_cast<unsigned char>((bold > 0 ? StyledText::Bold : 0) | (italic > 0 ? StyledText::Italic : 0)));
    };
    for (qsizetype i = 0; i < html.size();) {
        if (html[i] == QLatin1Char('<')) {
            const auto m = tag.match(html, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                const QString name = m.captured(2).toLower();
                // A closing tag subtracts one, and std::max stops a stray closing tag from pushing
                // the count below zero, where it would cancel the next opening tag. Tags other
                // than br, b, strong, i and em are dropped without output.
                const int step = m.captured(1).isEmpty() ? 1 : -1;
                if (name == QLatin1String("br")) add(QLatin1Char('\n'));
                else if (name == QLatin1String("b") || name == QLatin1String("strong")) bold = std::max(0, bold + step);
                else if (name == QLatin1String("i") || name == QLatin1String("em")) italic = std::max(0, italic + step);
                i = m.capturedEnd();
                continue;
            }
        } else if (html[i] == QLatin1Char('&')) {
            bool found = false;
            // Only these five entities are decoded, each matched as a prefix at the current
            // position; any other '&' is copied unchanged, and "&amp;lt;" becomes the text "&lt;".
            for (const auto &[entity, c] : entities) {
                const QLatin1String e(entity);
                if (QStringView(html).mid(i).startsWith(e)) {
                    add(QChar(c));
                    i += e.size();
                    found = true;
                    break;
                }
            }
            if (found) continue;
        }
        add(html[i]);
        ++i;
    }
    return out;
}

ReportData ReportData::fromRows(const QString &name, const std::vector<db::Row> &rows, const QStringList &columns,
                                const std::map<QString, QString> &aliases)
{
    ReportData data;
    data.name = name;
    for (const QString &c : columns) {
        const auto alias = aliases.find(c);
        // The alias only renames the field that the template sees; each value is still read from
        // the row under the query's own column name, in the same order as fields.
        data.fields << (alias == aliases.end() ? c : alias->second);
    }
    data.rows.reserve(rows.size());
    for (const db::Row &row : rows) {
        QStringList values;
        values.reserve(columns.size());
        for (const QString &c : columns) values << row[c].toString();
        data.rows.push_back(std::move(values));
    }
    return data;
}

// Reads the file's text and parses it, keeping the path as the name that error messages show.
ReportTemplate ReportTemplate::load(const QString &path) { return parse(readTemplateText(path), path); }

ReportTemplate ReportTemplate::parse(const QString &text, const QString &fileName)
{
    ReportTemplate t;
    t.fileName = fileName;
    Parser(t).run(text);
    return t;
}

void ReportTemplate::fail(const QString &what) const
{
    // Expansion errors are thrown as an InputFileError that names the template file with the
    // platform's path separators.
    throw InputFileError(QStringLiteral("Шаблон отчета \"%1\": %2.").arg(displayName(fileName), what));
}

std::vector<Band> ReportTemplate::expand(const ReportData &data) const
{
    // Dataset names are compared case-insensitively, so "t_control" matches a template that reads
    // T_Control.
    if (data.name.compare(dataset, Qt::CaseInsensitive) != 0)
        fail(QStringLiteral("он читает набор данных «%1», а отчету передан «%2»").arg(dataset, data.name));

    // The date is read once, so every band of one expansion shows the same day.
    const QString date = today();
    auto unknown = [this](const QString &name) {
        fail(QStringLiteral("поле [%1] отсутствует в наборе данных «%2»").arg(name, dataset));
    };
    // A template text bound to one row.
    auto text = [&](const QString &t, const QStringList *row) {
        return substituteFields(
            t,
            [&](const QString &name) -> std::optional<QString> {
                // Date is checked before the dataset's fields, so a dataset field named Date can
                // never be reached from a text.
                if (name.compare(DateField, Qt::CaseInsensitive) == 0) return date;
                const int i = data.fieldIndex(name);
                if (i < 0) return std::nullopt;
                // Without a row a known field yields an empty string; this is how texts are
                // checked, and it is also how field references in captions print.
                return row ? row->at(i) : QString();
            },
            unknown);
    };

    // Every text is checked against the dataset even when there is no row.
    std::vector<int> groupFields;
    // Every field reference is checked up front, the footer included through a discarded
    // footerText(1, 1), so a faulty template fails even on an empty dataset and before any band is
    // built.
    for (const GroupBand &g : groups) {
        const int i = data.fieldIndex(g.field);
        if (i < 0) unknown(g.field);
        groupFields.push_back(i);
        text(g.text, nullptr);
    }
    for (const Column &c : columns) text(c.text, nullptr);
    footerText(1, 1);

    std::vector<Band> bands;
    // The title reads the first row.
    if (title.present) bands.push_back({Band::Kind::Title, 0, {text(title.text, data.rows.empty() ? nullptr : &data.rows.front())}});
    QStringList captions;
    for (const Column &c : columns) captions << text(c.caption, nullptr);

    const QStringList *previous = nullptr;
    for (const QStringList &row : data.rows) {
        // The first row counts as changed at every level, so it gets a header for each group.
        bool changed = previous == nullptr;
        bool headed = false;
        for (size_t level = 0; level < groups.size(); ++level) {
            const int f = groupFields[level];
            // Once one level has changed, every deeper level gets a header too. Example with
            // groups Section then VO over rows (1,A), (1,B), (2,B): the first row gets both
            // headers, the second only VO, the third both again.
            changed = changed || (*previous)[f] != row[f];
            if (!changed) continue;
            bands.push_back({Band::Kind::GroupHeader, int(level), {text(groups[level].text, &row)}});
            headed = true;
        }
        // The column header repeats under each new group heading, or appears once at the top when
        // there are no groups; an empty dataset gets no column header at all.
        if (columnHeader && (headed || previous == nullptr)) bands.push_back({Band::Kind::ColumnHeader, 0, captions});
        QStringList cells;
        for (const Column &c : columns) cells << text(c.text, &row);
        bands.push_back({Band::Kind::Detail, 0, cells});
        // The pointer into data.rows stays valid because data is const and outlives the loop.
        previous = &row;
    }
    return bands;
}

QString ReportTemplate::footerText(int page, int pages) const
{
    // Only Page, Pages and Date are known in the footer; dataset fields cannot be used there. The
    // date is read again on each call.
    const QString date = today();
    return substituteFields(
        pageFooter.text,
        [&](const QString &name) -> std::optional<QString> {
            if (name.compare(PageField, Qt::CaseInsensitive) == 0) return QString::number(page);
            if (name.compare(PagesField, Qt::CaseInsensitive) == 0) return QString::number(pages);
            if (name.compare(DateField, Qt::CaseInsensitive) == 0) return date;
            return std::nullopt;
        },
        [this](const QString &name) { fail(QStringLiteral("в нижнем колонтитуле страницы поле [%1] неизвестно (известны [Page], [Pages], [Date])").arg(name)); });
}

}  // namespace kv::reports
