#include "reports/PrintedSections.h"

#include "model/Report.h"
#include "reports/PrintedValues.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

namespace kv::reports {

namespace {

// The free rows of an organisation and form with their book entry and form of study.
const QString FreeRowsSql =
    QStringLiteral("SELECT d.ID_SECTION, d.ID_ROW, d.DIC_VAL, CASE WHEN d.ID_VO = 0 THEN '' ELSE COALESCE(v.NAME, '') END AS VO_NAME, COALESCE(b.KOD_NAME, '') AS KOD_NAME") +
    report::eachValueColumn(QStringLiteral(", d.GR%1")) +
    QStringLiteral(
        " FROM T_DATA d LEFT JOIN T_VO v ON v.VO = d.ID_VO"
        " LEFT JOIN (SELECT id_dic, MIN(KOD_NAME) AS KOD_NAME FROM ("
        "SELECT ID_DIC AS id_dic, KOD_NAME FROM T_DIC_SPEC UNION ALL SELECT ID_DIC, KOD_NAME FROM T_DIC_UGS"
        " UNION ALL SELECT ID_DIC, KOD_NAME FROM T_DIC_REPUBLIC UNION ALL SELECT ID_DIC, NAME FROM T_DIC_KONKURS"
        " UNION ALL SELECT ID_DIC, KOD_NAME FROM T_DIC_prof UNION ALL SELECT CAST(TER AS INTEGER), NAME FROM T_DIC_REGION"
        ") GROUP BY id_dic) b ON b.id_dic = d.DIC_VAL"
        " WHERE d.ID = :ID AND d.ID_FORM = :ID_FORM AND d.DIC_VAL <> 0");
// The free rows in the order of the table's key, which the database reads them in without
// sorting them, or in the order of section, row, form of study and entry.
const QString FreeRowsInKeyOrder = QStringLiteral(" ORDER BY d.ID_VO, d.ID_SECTION, d.ID_ROW, d.DIC_VAL");
const QString FreeRowsInRowOrder = QStringLiteral(" ORDER BY d.ID_SECTION, d.ID_ROW, d.ID_VO, d.DIC_VAL");

// What a column of a section table shows of a row.
struct ColumnSource {
    enum class Kind { Name, Number, Value, None };
    Kind kind = Kind::None;
    int column = 0;  // Value: the number after "GR"
};

std::vector<ColumnSource> columnSources(const GridDescription &grid)
{
    std::vector<ColumnSource> out;
    out.reserve(grid.columns.size());
    for (const GridColumn &c : grid.columns) {
        if (c.field.compare(QStringLiteral("ID_ROW_NAME"), Qt::CaseInsensitive) == 0) out.push_back({ColumnSource::Kind::Name, 0});
        else if (c.field.compare(QStringLiteral("ID_ROW"), Qt::CaseInsensitive) == 0) out.push_back({ColumnSource::Kind::Number, 0});
        else if (c.field.startsWith(QStringLiteral("GR"), Qt::CaseInsensitive)) out.push_back({ColumnSource::Kind::Value, c.field.mid(2).toInt()});
        else out.push_back({ColumnSource::Kind::None, 0});
    }
    return out;
}

// The cells of a row for the grid's columns; value gives the text of a value column.
template <class Value>
QStringList rowCells(const std::vector<ColumnSource> &sources, const QString &name, const QString &number, Value value)
{
    QStringList out;
    out.reserve(qsizetype(sources.size()));
    for (const ColumnSource &c : sources) {
        switch (c.kind) {
        case ColumnSource::Kind::Name: out << name; break;
        case ColumnSource::Kind::Number: out << number; break;
        case ColumnSource::Kind::Value: out << value(c.column); break;
        case ColumnSource::Kind::None: out << QString(); break;
        }
    }
    return out;
}

// The printed values of the fixed rows: a cell shows the text of the first report row of its
// section and row, as its cell variable has it, also for a row or column that the form has
// beyond the variables' sizes; "0" without such a row.
class FixedRows {
public:
    FixedRows(const std::vector<db::Row> &reportRows, CellTexts &texts) : m_texts(texts)
    {
        for (const db::Row &r : reportRows)
            m_first.emplace(std::pair{r[QStringLiteral("RAZDEL_ID")].toInt(), r[QStringLiteral("STRK")].toInt()}, &r);
        m_valueAt.fill(-1);
        if (!reportRows.empty())
            for (int c = report::FirstValueColumn; c <= report::LastValueColumn; ++c)
                m_valueAt[size_t(c)] = int(reportRows.front().names().indexOf(QStringLiteral("GR%1").arg(c)));
    }

    // The first report row of a section and row; null when there is none.
    const db::Row *row(int section, int number) const
    {
        const auto it = m_first.find({section, number});
        return it == m_first.end() ? nullptr : it->second;
    }

    QString cell(const db::Row *row, int column) const
    {
        if (!row || !report::isValueColumn(column)) return QStringLiteral("0");
        return m_valueAt[size_t(column)] >= 0 ? m_texts((*row)[m_valueAt[size_t(column)]])
                                              : m_texts((*row)[QStringLiteral("GR%1").arg(column)]);
    }

private:
    CellTexts &m_texts;
    std::map<std::pair<int, int>, const db::Row *> m_first;
    std::array<int, report::LastValueColumn + 1> m_valueAt;  // GR3 to GR30 in the report rows
};

// A free row: its name, number and the values GR3 to GR30 (NaN: empty).
struct FreeRow {
    QString name;
    QString number;
    std::array<double, report::LastValueColumn - report::FirstValueColumn + 1> values;
};
// The free rows of every section and row.
using FreeRows = std::map<std::pair<int, int>, std::vector<FreeRow>>;

FreeRows readFreeRows(db::Connection &conn, long long institutionId, int formId)
{
    FreeRows free;
    // Read in key order, the rows of a section and row come in the order of their form of study
    // and entry, as in row order, while each section and row number read is a whole number
    // that its int holds; otherwise they are read again in row order.
    for (const QString &order : {FreeRowsInKeyOrder, FreeRowsInRowOrder}) {
        free.clear();
        bool whole = true;
        db::Statement st = conn.prepare(FreeRowsSql + order);
        st.bind(QStringLiteral(":ID"), institutionId).bind(QStringLiteral(":ID_FORM"), formId);
        while (st.next()) {
            FreeRow row;
            const db::Value sectionValue = st.value(0), numberValue = st.value(1);
            const int section = sectionValue.toInt();
            const int number = numberValue.toInt();
            whole = whole && sectionValue.isInteger() && numberValue.isInteger() && sectionValue.toInt64() == section &&
                    numberValue.toInt64() == number;
            row.number = QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
            row.name = st.value(4).toString();
            if (row.name.isEmpty()) row.name = st.value(2).toString();
            const QString vo = st.value(3).toString();
            if (!vo.isEmpty())
                row.name += QStringLiteral(" (") + vo.trimmed().toLower() + QStringLiteral(")");
            for (int c = report::FirstValueColumn; c <= report::LastValueColumn; ++c)
                row.values[size_t(c - report::FirstValueColumn)] =
                    st.number(5 + c - report::FirstValueColumn).value_or(std::numeric_limits<double>::quiet_NaN());
            free[{section, number}].push_back(std::move(row));
        }
        if (whole) break;
    }
    return free;
}

// The main table (SECTION_TYPE 1) or the appendix table (SECTION_TYPE 2) of a section: its grid
// from the form description, and the form's rows of that table, each fixed row followed by its
// free rows.
PrintedTable layOutTable(db::Connection &conn, int formId, int section, int part, const FixedRows &fixed,
                         const FreeRows &free, CellTexts &texts)
{
    PrintedTable table;
    table.grid = loadGrid(conn, formId, section, part == 2);
    const std::vector<ColumnSource> sources = columnSources(table.grid);
    const auto rows = conn.select(QStringLiteral("SELECT ID_ROW_NUM, ID_ROW_NUM_Display, NAME_ROW FROM T_Form_Row "
                                                 "WHERE ID_FORM = :F AND ID_SECTION = :S AND SECTION_TYPE = :T "
                                                 "ORDER BY ID_ROW_NUM"),
                                  {{QStringLiteral(":F"), formId}, {QStringLiteral(":S"), section}, {QStringLiteral(":T"), part}});
    for (const db::Row &r : rows) {
        const int number = r[0].toInt();
        const db::Row *reportRow = fixed.row(section, number);
        PrintedRow row;
        row.cells = rowCells(sources, printedText(r[2]), printedText(r[1]), [&](int c) { return fixed.cell(reportRow, c); });
        table.rows.push_back(std::move(row));
        const auto f = free.find({section, number});
        if (f == free.end()) continue;
        table.rows.reserve(table.rows.size() + f->second.size());
        for (const FreeRow &fr : f->second)
            table.rows.push_back({rowCells(sources, fr.name, fr.number,
                                           [&](int c) {
                                               return report::isValueColumn(c) ? texts(fr.values[size_t(c - report::FirstValueColumn)])
                                                                               : QString();
                                           }),
                                  true});
    }
    return table;
}

// The founders' list of the organisation.
PrintedTable foundersTable(db::Connection &conn, long long institutionId)
{
    PrintedTable table;
    for (const auto &[title, field] : {std::pair{QStringLiteral("Наименование учредителя"), QStringLiteral("Name")},
                                       std::pair{QStringLiteral("Должность"), QStringLiteral("POST")},
                                       std::pair{QStringLiteral("Телефон"), QStringLiteral("TEL")},
                                       std::pair{QStringLiteral("Адрес электронной почты"), QStringLiteral("EMAIL")}}) {
        GridColumn c;
        c.title = title;
        c.field = field;
        c.width = 150;
        c.type = 1;
        table.grid.columns.push_back(c);
    }
    for (const db::Row &u : conn.select(QStringLiteral("SELECT Name, POST, TEL, EMAIL FROM T_LIST_UCH "
                                                       "WHERE ID = :ID ORDER BY REC"),
                                        {{QStringLiteral(":ID"), institutionId}})) {
        table.rows.push_back({{printedText(u[0]), printedText(u[1]), printedText(u[2]), printedText(u[3])}, true});
    }
    return table;
}

}  // namespace

std::vector<PrintedSection> loadPrintedSections(db::Connection &conn, const form::Form &form, long long institutionId,
                                                int formId, const std::vector<db::Row> &reportRows)
{
    CellTexts texts;
    const FixedRows fixed(reportRows, texts);
    const FreeRows free = readFreeRows(conn, institutionId, formId);
    const auto sections = conn.select(QStringLiteral("SELECT ID_SECTION, NAME, CAPTION, OKEI FROM T_SECTION "
                                                     "WHERE ID_FORM = :F ORDER BY ID_SECTION"),
                                      {{QStringLiteral(":F"), formId}});
    const auto appendices = conn.select(QStringLiteral("SELECT ID_SECTION, CAPTION, OKEI FROM T_SECTION_Appendix "
                                                       "WHERE ID_FORM = :F"),
                                        {{QStringLiteral(":F"), formId}});
    std::vector<PrintedSection> out;
    for (const db::Row &s : sections) {
        PrintedSection section;
        section.id = s[0].toInt();
        section.heading = printedText(s[1]) + QStringLiteral(". ") + printedText(s[2]);
        section.okei = printedText(s[3]);
        for (int part = 1; part <= 2; ++part) {
            QString caption, okei;
            if (part == 2) {
                auto it = std::find_if(appendices.begin(), appendices.end(),
                                       [&](const db::Row &a) { return a[0].toInt() == section.id; });
                if (it == appendices.end()) continue;
                caption = printedText((*it)[1]);
                okei = printedText((*it)[2]);
            }
            PrintedTable table = layOutTable(conn, formId, section.id, part, fixed, free, texts);
            table.caption = caption;
            table.okei = okei;
            if (!table.grid.columns.empty() || !table.rows.empty()) section.tables.push_back(std::move(table));
        }
        if (section.id == form.foundersSection) {
            section.tables.clear();
            section.tables.push_back(foundersTable(conn, institutionId));
        }
        out.push_back(std::move(section));
    }
    return out;
}

}  // namespace kv::reports
