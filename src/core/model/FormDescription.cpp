/*
 * Reads the form's description from the database into grids and section lists. Column rows arrive
 * ordered by section and position, and gridOf turns one section's run of them into a grid,
 * requiring positions 1, 2, 3 without a gap. FormGrids reads every section's columns and row
 * numbers in two queries and slices them per section, while loadGrid queries a single section.
 * Disagreements between the database and the form files raise db::Error.
 */
#include "model/FormDescription.h"

#include <algorithm>
#include <functional>
#include <map>

namespace kv {

namespace {

QString text(const db::Value &v) { return v.isNull() ? QString() : v.toString(); }

using RowNumbers = std::vector<std::pair<int, QString>>;

QString columnTable(bool appendix) { return appendix ? QStringLiteral("T_FORM_COL_Appendix") : QStringLiteral("T_FORM_COL"); }

// The columns a grid is made of, after ID_SECTION: the section's rows are in position order.
const QLatin1String ColumnFields("ID_SECTION, ID_COLUMN_NUM, ID_Type_Col, NAME, Width, Field, Alignment, "
                                 "FieldDisplayFormat, FieldEditFormat");

// A grid from its section's rows of the column table, in position order; rowNumbers gives
// the stored row numbers of the section for the column whose field is exactly "ID_ROW".
GridDescription gridOf(int section, std::vector<db::Row>::const_iterator begin, std::vector<db::Row>::const_iterator end,
                       const std::function<RowNumbers()> &rowNumbers)
{
    // The cells are read by their place in ColumnFields: r[0] is the section, r[1] the position,
    // and so on through r[8], the edit format.
    GridDescription grid;
    for (auto it = begin; it != end; ++it) {
        const db::Row &r = *it;
        GridColumn c;
        c.position = r[1].toInt();
        // Positions must run 1, 2, 3 in order. With 1, 2, 4 the third row fails naming column 3,
        // and a duplicate 1, 1 fails at the second row naming column 2.
        if (c.position != int(grid.columns.size()) + 1)
            throw db::Error(QStringLiteral("Описание формы: раздел %1, нет столбца %2")
                                .arg(section)
                                .arg(grid.columns.size() + 1));
        c.type = r[2].toInt();
        c.title = text(r[3]);
        c.width = r[4].isNull() ? 64 : r[4].toInt();
        c.field = text(r[5]);
        c.alignment = text(r[6]);
        c.displayFormat = text(r[7]);
        c.editFormat = text(r[8]);
        // Row numbers are fetched only for a column whose field is exactly ID_ROW, once for each
        // such column.
        if (c.field == QLatin1String("ID_ROW")) c.pickList = rowNumbers();
        // Each heading column overwrites frozenColumns, so it ends as the last one's position:
        // types 1, 1, 2, 2 give 2, and a grid with no heading column leaves 0.
        if (c.type == 1) grid.frozenColumns = c.position;
        grid.columns.push_back(std::move(c));
    }
    return grid;
}

// The grids of every section of the form (main tables or appendix tables), read at once.
class FormGrids {
public:
    // Two queries serve every section: all column rows ordered by section and position, and the
    // row numbers of SECTION_TYPE 1 for main grids or 2 for appendix grids.
    FormGrids(db::Connection &conn, int formId, bool appendix)
        : m_columns(conn.select(QStringLiteral("SELECT %1 FROM %2 WHERE ID_FORM = :F ORDER BY ID_SECTION, ID_COLUMN_NUM")
                                    .arg(ColumnFields, columnTable(appendix)),
                                {{QStringLiteral(":F"), formId}}))
    {
        for (const auto &n : conn.select(QStringLiteral("SELECT ID_SECTION, ID_ROW_NUM, ID_ROW_NUM_Display FROM T_Form_Row "
                                                        "WHERE ID_FORM = :F AND SECTION_TYPE = :T "
                                                        "ORDER BY ID_SECTION, ID_ROW_NUM"),
                                         {{QStringLiteral(":F"), formId}, {QStringLiteral(":T"), appendix ? 2 : 1}}))
            m_rowNumbers[n[0].toInt()].emplace_back(n[1].toInt(), text(n[2]));
    }

    GridDescription grid(int section) const
    {
        const auto bySection = [](const db::Row &r, int s) { return r[0].toInt() < s; };
        // lower_bound relies on the ORDER BY ID_SECTION in the constructor. The run ends at the
        // first row of another section, and a section without column rows gets an empty grid.
        const auto begin = std::lower_bound(m_columns.begin(), m_columns.end(), section, bySection);
        auto end = begin;
        while (end != m_columns.end() && (*end)[0].toInt() == section) ++end;
        return gridOf(section, begin, end, [this, section] {
            const auto it = m_rowNumbers.find(section);
            return it == m_rowNumbers.end() ? RowNumbers() : it->second;
        });
    }

private:
    std::vector<db::Row> m_columns;
    std::map<int, RowNumbers> m_rowNumbers;
};

}  // namespace

GridDescription loadGrid(db::Connection &conn, int formId, int section, bool appendix)
{
    // The lambda queries row numbers only if gridOf asks for them. It captures conn and the
    // arguments by reference, which holds because gridOf calls it before loadGrid returns.
    const auto rows = conn.select(QStringLiteral("SELECT %1 FROM %2 WHERE ID_FORM = :F AND ID_SECTION = :S "
                                                 "ORDER BY ID_SECTION, ID_COLUMN_NUM")
                                      .arg(ColumnFields, columnTable(appendix)),
                                  {{QStringLiteral(":F"), formId}, {QStringLiteral(":S"), section}});
    return gridOf(section, rows.begin(), rows.end(), [&] {
        RowNumbers numbers;
        for (const auto &n : conn.select(QStringLiteral("SELECT ID_ROW_NUM, ID_ROW_NUM_Display FROM T_Form_Row WHERE ID_FORM = :F AND "
                                                        "ID_SECTION = :S AND SECTION_TYPE = :T ORDER BY ID_ROW_NUM"),
                                         {{QStringLiteral(":F"), formId}, {QStringLiteral(":S"), section},
                                          {QStringLiteral(":T"), appendix ? 2 : 1}}))
            numbers.emplace_back(n[0].toInt(), text(n[1]));
        return numbers;
    });
}

std::vector<GenericSection> loadGenericSections(db::Connection &conn, int formId)
{
    std::vector<GenericSection> sections;
    const auto sectionRows = conn.select(QStringLiteral("SELECT ID_SECTION, NAME, NAME_SHORT, CAPTION, OKEI, FOOTER FROM T_SECTION "
                                                        "WHERE ID_FORM = :F AND ID_TYPE = 2 ORDER BY ID_SECTION"),
                                         {{QStringLiteral(":F"), formId}});
    // Without generic sections, FormGrids and its two queries are skipped.
    if (!sectionRows.empty()) {
        const FormGrids grids(conn, formId, false);
        for (const auto &r : sectionRows) {
            GenericSection s;
            s.id = r[0].toInt();
            s.name = text(r[1]);
            const db::Value &shortName = r[2], &caption = r[3];
            // The heading is set only when NAME_SHORT and CAPTION are both non-null, and a null
            // FOOTER leaves footer unset.
            if (!shortName.isNull() && !caption.isNull()) s.heading = shortName.toString() + QStringLiteral(". ") + caption.toString();
            s.okei = text(r[4]);
            if (!r[5].isNull()) s.footer = r[5].toString();
            s.grid = grids.grid(s.id);
            sections.push_back(std::move(s));
        }
    }
    const auto appendixRows = conn.select(QStringLiteral("SELECT ID_SECTION, CAPTION, OKEI FROM T_SECTION_Appendix WHERE ID_FORM = :F AND "
                                                         "ID_TYPE = 2 ORDER BY ID_SECTION"),
                                          {{QStringLiteral(":F"), formId}});
    if (appendixRows.empty()) return sections;
    const FormGrids grids(conn, formId, true);
    for (const auto &r : appendixRows) {
        const int id = r[0].toInt();
        // An appendix block must belong to a generic section read above; otherwise db::Error is
        // raised.
        auto it = std::find_if(sections.begin(), sections.end(), [id](const GenericSection &s) { return s.id == id; });
        if (it == sections.end())
            throw db::Error(QStringLiteral("Описание формы: приложение к разделу %1 без страницы раздела").arg(id));
        it->hasAppendix = true;
        it->appendixCaption = text(r[1]);
        it->appendixOkei = text(r[2]);
        it->appendixGrid = grids.grid(id);
    }
    return sections;
}

std::vector<DesignedSection> loadDesignedSections(db::Connection &conn, const form::Form &form, int formId)
{
    std::vector<DesignedSection> sections;
    // Every section is recorded, designed or not, so the check over form.pages below can tell a
    // section missing from the database from one of ID_TYPE 2.
    std::map<int, bool> designed;  // every section of the form: whether it is a designed one
    for (const auto &r : conn.select(QStringLiteral("SELECT ID_SECTION, ID_TYPE, NAME, NAME_SHORT, CAPTION FROM T_SECTION "
                                                    "WHERE ID_FORM = :F ORDER BY ID_SECTION"),
                                     {{QStringLiteral(":F"), formId}})) {
        const int section = r[0].toInt();
        designed[section] = r[1].toInt() != 2;
        if (!designed[section]) continue;
        const form::Page *page = form.page(section);
        // Each designed section needs a page in the form files, and its NAME_SHORT (a null reads
        // as empty) must equal the page's number.
        if (!page) throw db::Error(QStringLiteral("Описание формы: нет страницы раздела %1").arg(section));
        const QString number = text(r[3]);
        if (number != page->number)
            throw db::Error(QStringLiteral("Описание формы: номер раздела %1 в базе данных \"%2\", а в файлах формы \"%3\"")
                                .arg(section)
                                .arg(number, page->number));
        sections.push_back({section, text(r[2]), number + QStringLiteral(". ") + text(r[4])});
    }
    // This is the reverse check: each page must name a designed section of the database. Together
    // with the checks above, both sides then hold the same sections.
    for (const form::Page &page : form.pages) {
        const auto it = designed.find(page.section);
        if (it == designed.end())
            throw db::Error(QStringLiteral("Описание формы: раздела %1 нет в базе данных, а в файлах формы у него есть страница").arg(page.section));
        if (!it->second)
            throw db::Error(
                QStringLiteral("Описание формы: раздел %1 в базе данных строится по описанию, а в файлах формы у него своя страница").arg(page.section));
    }
    return sections;
}

}  // namespace kv
