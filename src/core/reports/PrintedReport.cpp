#include "reports/PrintedReport.h"

#include "model/Report.h"
#include "model/ReportRows.h"
#include "output/DataDigest.h"
#include "output/NumberText.h"

#include <array>
#include <limits>
#include <unordered_map>

namespace kv::reports {

namespace {

// Rows and last value column of the sections 1 to 59.
constexpr std::array<SectionSize, 59> Sizes = {{
    {2, 3},   {17, 3},  {18, 5},  {18, 5},  {29, 14}, {8, 28},  {8, 17},  {3, 10},  {8, 30},  {8, 27},   // 1-10
    {4, 7},   {8, 25},  {8, 18},  {8, 4},   {8, 11},  {8, 5},   {23, 20}, {23, 29}, {7, 18},  {8, 8},    // 11-20
    {9, 14},  {12, 8},  {8, 11},  {17, 12}, {19, 17}, {15, 9},  {6, 22},  {4, 20},  {51, 28}, {20, 28},  // 21-30
    {22, 9},  {14, 9},  {22, 14}, {4, 14},  {9, 9},   {13, 7},  {11, 7},  {15, 10}, {28, 12}, {13, 6},   // 31-40
    {3, 4},   {12, 7},  {18, 5},  {30, 4},  {12, 15}, {27, 6},  {51, 3},  {10, 3},  {12, 3},  {21, 8},   // 41-50
    {7, 7},   {19, 5},  {7, 8},   {2, 7},   {18, 30}, {27, 14}, {14, 3},  {5, 17},  {16, 3},             // 51-59
}};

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

QString text(const db::Value &v) { return v.isNull() ? QString() : v.toString(); }

// The printed texts of the values of one report, each distinct value's text made once
// (NaN stands for an empty value).
class CellTexts {
public:
    QString operator()(double v)
    {
        if (!(v > 0)) return m_zero;
        const auto it = m_texts.find(v);
        if (it != m_texts.end()) return it->second;
        return m_texts.emplace(v, output::numberText(v)).first->second;
    }
    QString operator()(const db::Value &v) { return v.isNull() ? m_zero : (*this)(v.toDouble()); }

private:
    const QString m_zero = QStringLiteral("0");
    std::unordered_map<double, QString> m_texts;
};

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

}  // namespace

const QString ReportRowsSql = QStringLiteral("SELECT ID_SECTION AS RAZDEL_ID, ID_ROW AS STRK") +
                              report::eachValueColumn(QStringLiteral(", SUM(GR%1) AS GR%1")) +
                              QStringLiteral(
                                  " FROM T_DATA WHERE ID = :ID AND ID_FORM = :ID_FORM AND DIC_VAL = 0"
                                  " GROUP BY ID_SECTION, ID_ROW ORDER BY ID_SECTION, ID_ROW");

const QString TitleSql = QStringLiteral(
    "SELECT i.*, COALESCE(r.Name, '') AS REGION_NAME, COALESCE(t.NAME, '') AS TYPE_NAME,"
    " COALESCE(s.NAME, '') AS STATUS_NAME, COALESCE(k.NAME, '') AS KAT_NAME"
    " FROM T_INSTITUTION i LEFT JOIN T_REGION r ON r.TER = i.TER"
    " LEFT JOIN T_TITUL_TYPE t ON t.ID = i.TYPE_OU LEFT JOIN T_TITUL_STATUS s ON s.ID = i.STATUS_OU"
    " LEFT JOIN T_TITUL_KAT k ON k.ID = i.KAT_OU WHERE i.ID = :ID");

std::optional<SectionSize> cellVariableSize(int section)
{
    if (section < 1 || section > int(Sizes.size())) return std::nullopt;
    return Sizes[size_t(section == 4 ? 3 : section) - 1];
}

QString cellVariableName(int section, int row, int column)
{
    return QLatin1Char('R') + QString::number(section) + QLatin1String("_S") + QString::number(row) + QLatin1String("_C") +
           QString::number(column);
}

QString cellText(const db::Value &value) { return CellTexts()(value); }

void setCellVariables(ReportVariables &vars, const std::vector<db::Row> &reportRows)
{
    // The first row of every section and row, found once.
    // Positions of GR3 to GR30 in the rows; -1 when a column is missing.
    std::array<int, report::LastValueColumn + 1> columns;
    columns.fill(-1);
    if (!reportRows.empty()) {
        const QStringList &names = reportRows.front().names();
        for (int i = 0; i < names.size(); ++i) {
            const QString n = names[i].toUpper();
            if (n.startsWith(QStringLiteral("GR"))) {
                const int c = n.mid(2).toInt();
                if (report::isValueColumn(c)) columns[size_t(c)] = i;
            }
        }
    }
    std::unordered_map<long long, const db::Row *> first;
    for (const db::Row &r : reportRows) {
        const long long key = r[QStringLiteral("RAZDEL_ID")].toInt64() * 100000 + r[QStringLiteral("STRK")].toInt64();
        first.emplace(key, &r);
    }
    CellTexts texts;
    const QString zero = QStringLiteral("0");
    for (int s = 1; s <= int(Sizes.size()); ++s) {
        const SectionSize size = *cellVariableSize(s);
        for (int r = 1; r <= size.rows; ++r) {
            const auto it = first.find(s * 100000LL + r);
            for (int c = report::FirstValueColumn; c <= size.lastColumn; ++c) {
                QString value = zero;
                if (it != first.end()) {
                    const db::Row &row = *it->second;
                    if (columns[size_t(c)] >= 0) value = texts(row[columns[size_t(c)]]);
                }
                vars.insert_or_assign(cellVariableName(s, r, c), std::move(value));
            }
        }
    }
}

void setRowVariables(ReportVariables &vars, const db::Row &row)
{
    for (int i = 0; i < row.size(); ++i) vars[row.names()[i]] = text(row[i]);
}

QString idBarcodeText(int formId, long long institutionId)
{
    return QStringLiteral("%1-%2").arg(formId).arg(institutionId, 10, 10, QLatin1Char('0'));
}

PrintedReport loadPrintedReport(db::Connection &conn, long long institutionId, int formId)
{
    PrintedReport report;
    const std::initializer_list<db::Binding> keys = {{QStringLiteral(":ID"), institutionId},
                                                     {QStringLiteral(":ID_FORM"), formId}};
    report.variables[QStringLiteral("Report_Type")] = QString();
    const std::vector<db::Row> reportRows = conn.select(ReportRowsSql, keys);
    setCellVariables(report.variables, reportRows);
    // The printed value of a fixed row's cell: the text of the first report row of its section
    // and row, as its cell variable has it, also for a row or column that the form has beyond
    // the variables' sizes; "0" without such a row.
    CellTexts texts;
    std::map<std::pair<int, int>, const db::Row *> firstRow;
    for (const db::Row &r : reportRows)
        firstRow.emplace(std::pair{r[QStringLiteral("RAZDEL_ID")].toInt(), r[QStringLiteral("STRK")].toInt()}, &r);
    std::array<int, report::LastValueColumn + 1> valueAt;  // GR3 to GR30 in the report rows
    valueAt.fill(-1);
    if (!reportRows.empty())
        for (int c = report::FirstValueColumn; c <= report::LastValueColumn; ++c)
            valueAt[size_t(c)] = int(reportRows.front().names().indexOf(QStringLiteral("GR%1").arg(c)));
    const auto fixedCell = [&](const db::Row *row, int column) {
        if (!row || !report::isValueColumn(column)) return QStringLiteral("0");
        return valueAt[size_t(column)] >= 0 ? texts((*row)[valueAt[size_t(column)]])
                                            : texts((*row)[QStringLiteral("GR%1").arg(column)]);
    };
    const auto title = conn.select(TitleSql, {{QStringLiteral(":ID"), institutionId}});
    if (!title.empty()) setRowVariables(report.variables, title.front());

    // Free rows per section and row: name, number and the values GR3 to GR30 (NaN: empty).
    struct FreeRow {
        QString name;
        QString number;
        std::array<double, report::LastValueColumn - report::FirstValueColumn + 1> values;
    };
    std::map<std::pair<int, int>, std::vector<FreeRow>> free;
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
    // The cells of a row for the grid's columns.
    const auto cells = [](const std::vector<ColumnSource> &sources, const QString &name, const QString &number, auto value) {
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
    };

    const auto sections = conn.select(QStringLiteral("SELECT ID_SECTION, NAME, CAPTION, OKEI FROM T_SECTION "
                                                     "WHERE ID_FORM = :F ORDER BY ID_SECTION"),
                                      {{QStringLiteral(":F"), formId}});
    const auto appendices = conn.select(QStringLiteral("SELECT ID_SECTION, CAPTION, OKEI FROM T_SECTION_Appendix "
                                                       "WHERE ID_FORM = :F"),
                                        {{QStringLiteral(":F"), formId}});
    for (const db::Row &s : sections) {
        PrintedSection section;
        section.id = s[0].toInt();
        section.heading = text(s[1]) + QStringLiteral(". ") + text(s[2]);
        section.okei = text(s[3]);
        for (int part = 1; part <= 2; ++part) {
            PrintedTable table;
            if (part == 2) {
                auto it = std::find_if(appendices.begin(), appendices.end(),
                                       [&](const db::Row &a) { return a[0].toInt() == section.id; });
                if (it == appendices.end()) continue;
                table.caption = text((*it)[1]);
                table.okei = text((*it)[2]);
            }
            table.grid = loadGrid(conn, formId, section.id, part == 2);
            const std::vector<ColumnSource> sources = columnSources(table.grid);
            const auto rows = conn.select(QStringLiteral("SELECT ID_ROW_NUM, ID_ROW_NUM_Display, NAME_ROW FROM T_Form_Row "
                                                         "WHERE ID_FORM = :F AND ID_SECTION = :S AND SECTION_TYPE = :T "
                                                         "ORDER BY ID_ROW_NUM"),
                                          {{QStringLiteral(":F"), formId}, {QStringLiteral(":S"), section.id},
                                           {QStringLiteral(":T"), part}});
            for (const db::Row &r : rows) {
                const int number = r[0].toInt();
                const auto fixed = firstRow.find({section.id, number});
                const db::Row *reportRow = fixed == firstRow.end() ? nullptr : fixed->second;
                PrintedRow row;
                row.cells = cells(sources, text(r[2]), text(r[1]), [&](int c) { return fixedCell(reportRow, c); });
                table.rows.push_back(std::move(row));
                const auto f = free.find({section.id, number});
                if (f == free.end()) continue;
                table.rows.reserve(table.rows.size() + f->second.size());
                for (const FreeRow &fr : f->second)
                    table.rows.push_back({cells(sources, fr.name, fr.number,
                                                [&](int c) {
                                                    return report::isValueColumn(c) ? texts(fr.values[size_t(c - report::FirstValueColumn)])
                                                                                    : QString();
                                                }),
                                          true});
            }
            if (!table.grid.columns.empty() || !table.rows.empty()) section.tables.push_back(std::move(table));
        }
        if (section.id == 4) {
            // The founders' list.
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
                table.rows.push_back({{text(u[0]), text(u[1]), text(u[2]), text(u[3])}, true});
            }
            section.tables.clear();
            section.tables.push_back(std::move(table));
        }
        report.sections.push_back(std::move(section));
    }

    report.digest = output::organisationDigest(conn, institutionId, formId);
    report.idText = idBarcodeText(formId, institutionId);
    return report;
}

}  // namespace kv::reports
