/*
 * Stateless helpers that bind a section page: the form of study chosen by a radio item, the fixed
 * rows created when missing, the row numbers that split the main grid from the appendix grid, the
 * fixed-row query with its bindings, the protected cells and the display and edit formats. Each
 * takes the connection and keys it needs; only fixedRowsSql keeps anything, its query text.
 * applyDefaultFormats is meant to run before applyDescriptionFormats, so that the description's
 * formats replace the defaults for the columns it names.
 */
#include "workspace/SectionBinding.h"

#include "model/Report.h"
#include "model/SavedQueries.h"

namespace kv {

bool hasStudyFormChoice(const form::Form &form, int tag) { return !form.studyFormItems(tag).isEmpty(); }

StudyFormChoice studyFormFor(const form::Form &form, int tag, int radioIndex)
{
    // The radio index selects from formsOfStudy directly; a negative index, one past the list, or
    // a page without a choice gives code 0, no suffix and maroon.
    if (!hasStudyFormChoice(form, tag) || radioIndex < 0 || size_t(radioIndex) >= form.formsOfStudy.size())
        return {0, QString(), InfoColour::Maroon};
    const form::StudyForm &f = form.formsOfStudy[size_t(radioIndex)];
    return {uint8_t(f.code), f.infoLine, f.colour};
}

void createFixedRows(db::Connection &conn, long long inst, int form, int vo, int section)
{
    // Every section's missing rows are found and made alike.
    const std::initializer_list<db::Binding> params = {
        {QStringLiteral("1"), QString::number(inst)},
        {QStringLiteral("2"), QString::number(form)},
        {QStringLiteral("3"), QString::number(vo)},
        {QStringLiteral("4"), QString::number(section)},
    };
    // The insert runs only when the count query yields a row; both queries take the same four
    // bindings, in the order organisation, form, form of study, section.
    if (conn.select(queries::Q_Count_Primary_Add, params).empty()) return;
    conn.exec(queries::Q_Primary_Add, params);
}

RowRange sectionRowRange(db::Connection &conn, int form, int section)
{
    // Num is the highest row number of type 1 rows and Num_Appendix the lowest of type 2, a
    // missing one read as 0. Example: rows 1 to 12 of type 1 and 13 to 15 of type 2 give num 12
    // and numAppendix 13.
    const auto rows = conn.select(
        QStringLiteral("SELECT Max(CASE WHEN section_type = 1 THEN id_row_num END) AS Num, "
                       "Min(CASE WHEN section_type = 2 THEN id_row_num END) AS Num_Appendix "
                       "FROM T_Form_Row WHERE (T_Form_Row.ID_FORM = :F AND T_Form_Row.ID_SECTION = :S)"),
        {{QStringLiteral(":F"), form}, {QStringLiteral(":S"), section}});
    RowRange r;
    if (!rows.empty()) {
        r.num = rows[0][0].isNull() ? 0 : rows[0][0].toInt();
        r.numAppendix = rows[0][1].isNull() ? 0 : rows[0][1].toInt();
    }
    return r;
}

// DIC_VAL = 0 keeps the fixed rows only; the left join keeps data rows without a description row,
// their name and displayed number then null.
QString fixedRowsSql()
{
    // The same text for every page and organisation: made once.
    static const QString sql = QStringLiteral(
               "SELECT d.ID, d.ID_FORM, d.ID_VO, r.NAME_TAB_ROW AS ID_ROW_NAME, d.ID_SECTION, d.ID_ROW, "
               "r.ID_ROW_NUM_Display AS ID_ROW_NUM_Display, d.DIC_VAL, ") +
           report::eachValueColumn(QStringLiteral("d.GR%1"), QStringLiteral(", ")) +
           QStringLiteral(
               " FROM T_DATA d LEFT JOIN T_Form_Row r ON r.ID_FORM = d.ID_FORM AND r.ID_SECTION = d.ID_SECTION "
               "AND r.ID_ROW_NUM = d.ID_ROW "
               "WHERE d.ID = :ID AND d.ID_FORM = :ID_FORM AND d.ID_VO = :ID_VO AND d.ID_SECTION = :ID_SECTION "
               "AND d.DIC_VAL = 0 "
               "ORDER BY d.ID, d.ID_FORM, d.ID_VO, d.ID_SECTION, d.ID_ROW");
    return sql;
}

// The names match the placeholders of fixedRowsSql.
std::vector<db::Binding> fixedRowsParams(long long inst, int form, int vo, int section)
{
    return {{QStringLiteral(":ID"), inst},
            {QStringLiteral(":ID_FORM"), form},
            {QStringLiteral(":ID_VO"), vo},
            {QStringLiteral(":ID_SECTION"), section}};
}

QStringList fixedRowLookupFields() { return {QStringLiteral("ID_ROW_NAME"), QStringLiteral("ID_ROW_NUM_Display")}; }

std::vector<ReadOnlyCell> protectedCells(db::Connection &conn, int form, int section, bool p1Protected)
{
    std::vector<ReadOnlyCell> cells;
    // ORDER BY rowid keeps the table's stored order; the plain table has no status, so 0 is
    // selected in its place.
    const QString sql = p1Protected
        ? QStringLiteral("SELECT ID_Row, ID_Col, Status_Cell FROM T_Cell_ReadOnly_KOR WHERE ID_Form = :F AND ID_Section = :S ORDER BY rowid")
        : QStringLiteral("SELECT ID_Row, ID_Col, 0 FROM T_Cell_ReadOnly WHERE ID_Form = :F AND ID_Section = :S ORDER BY rowid");
    for (const auto &r : conn.select(sql, {{QStringLiteral(":F"), form}, {QStringLiteral(":S"), section}}))
        cells.push_back({r[0].toInt(), r[1].toInt(), r[2].toInt()});
    return cells;
}

void applyDefaultFormats(DataSet &data, bool appendix)
{
    const QString whole = QStringLiteral("0"), tenth = QStringLiteral("0.0");
    // Columns up to GR28 get "0", or "0.0" in the appendix grid; later value columns get an empty
    // format.
    for (int k = report::FirstValueColumn; k <= report::LastValueColumn; ++k) {
        const QString field = QStringLiteral("GR%1").arg(k);
        if (k <= 28)
            data.setFormat(field, appendix ? FieldFormat{tenth, tenth} : FieldFormat{whole, whole});
        else
            data.setFormat(field, {});
    }
}

void applyDescriptionFormats(db::Connection &conn, DataSet &data, int form, int section, bool appendix)
{
    const QString table = appendix ? QStringLiteral("T_Form_Col_Appendix") : QStringLiteral("T_Form_Col");
    const auto rows = conn.select(QStringLiteral("SELECT Field, FieldDisplayFormat, FieldEditFormat FROM %1 "
                                                 "WHERE ID_Form = :F AND ID_Section = :S AND ID_TYPE_COL = 2 "
                                                 "ORDER BY ID_COLUMN_NUM")
                                      .arg(table),
                                  {{QStringLiteral(":F"), form}, {QStringLiteral(":S"), section}});
    for (const auto &r : rows) {
        const QString field = r[0].toString();
        // Only the value columns of type 2 are read, in column order; fields not starting with GR
        // in any case are skipped.
        if (!field.startsWith(QLatin1String("GR"), Qt::CaseInsensitive)) continue;
        data.setFormat(field, {r[1].toString(), r[2].toString()});
    }
}

}  // namespace kv
