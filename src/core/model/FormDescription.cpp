#include "model/FormDescription.h"

namespace kv {

namespace {

QString text(const db::Value &v) { return v.isNull() ? QString() : v.toString(); }

}  // namespace

GridDescription loadGrid(db::Connection &conn, int formId, int section, bool appendix)
{
    GridDescription grid;
    const QString table = appendix ? QStringLiteral("T_FORM_COL_Appendix") : QStringLiteral("T_FORM_COL");
    const auto rows = conn.select(QStringLiteral("SELECT * FROM %1 WHERE ID_FORM = :F AND ID_SECTION = :S "
                                                 "ORDER BY ID_SECTION, ID_COLUMN_NUM")
                                      .arg(table),
                                  {{QStringLiteral(":F"), formId}, {QStringLiteral(":S"), section}});
    for (const auto &r : rows) {
        GridColumn c;
        c.position = r[QStringLiteral("ID_COLUMN_NUM")].toInt();
        if (c.position != int(grid.columns.size()) + 1)
            throw db::Error(QStringLiteral("Описание формы: раздел %1, нет столбца %2")
                                .arg(section)
                                .arg(grid.columns.size() + 1));
        c.type = r[QStringLiteral("ID_Type_Col")].toInt();
        c.title = text(r[QStringLiteral("NAME")]);
        c.width = r[QStringLiteral("Width")].isNull() ? 64 : r[QStringLiteral("Width")].toInt();
        c.field = text(r[QStringLiteral("Field")]);
        c.alignment = text(r[QStringLiteral("Alignment")]);
        c.displayFormat = text(r[QStringLiteral("FieldDisplayFormat")]);
        c.editFormat = text(r[QStringLiteral("FieldEditFormat")]);
        if (c.field == QLatin1String("ID_ROW")) {
            const auto numbers = conn.select(
                QStringLiteral("SELECT ID_ROW_NUM, ID_ROW_NUM_Display FROM T_Form_Row WHERE ID_FORM = :F AND "
                               "ID_SECTION = :S AND SECTION_TYPE = :T ORDER BY ID_ROW_NUM"),
                {{QStringLiteral(":F"), formId}, {QStringLiteral(":S"), section}, {QStringLiteral(":T"), appendix ? 2 : 1}});
            for (const auto &n : numbers) c.pickList.emplace_back(n[0].toInt(), text(n[1]));
        }
        if (c.type == 1) grid.frozenColumns = c.position;
        grid.columns.push_back(std::move(c));
    }
    return grid;
}

std::vector<GenericSection> loadGenericSections(db::Connection &conn, int formId)
{
    std::vector<GenericSection> sections;
    for (const auto &r : conn.select(QStringLiteral("SELECT * FROM T_SECTION WHERE ID_FORM = :F AND ID_TYPE = 2 "
                                                    "ORDER BY ID_SECTION"),
                                     {{QStringLiteral(":F"), formId}})) {
        GenericSection s;
        s.id = r[QStringLiteral("ID_SECTION")].toInt();
        s.name = text(r[QStringLiteral("NAME")]);
        const db::Value shortName = r[QStringLiteral("NAME_SHORT")], caption = r[QStringLiteral("CAPTION")];
        if (!shortName.isNull() && !caption.isNull()) s.heading = shortName.toString() + QStringLiteral(". ") + caption.toString();
        s.okei = text(r[QStringLiteral("OKEI")]);
        if (!r[QStringLiteral("FOOTER")].isNull()) s.footer = r[QStringLiteral("FOOTER")].toString();
        s.grid = loadGrid(conn, formId, s.id, false);
        sections.push_back(std::move(s));
    }
    for (const auto &r : conn.select(QStringLiteral("SELECT * FROM T_SECTION_Appendix WHERE ID_FORM = :F AND "
                                                    "ID_TYPE = 2 ORDER BY ID_SECTION"),
                                     {{QStringLiteral(":F"), formId}})) {
        const int id = r[QStringLiteral("ID_SECTION")].toInt();
        auto it = std::find_if(sections.begin(), sections.end(), [id](const GenericSection &s) { return s.id == id; });
        if (it == sections.end())
            throw db::Error(QStringLiteral("Описание формы: приложение к разделу %1 без страницы раздела").arg(id));
        it->hasAppendix = true;
        it->appendixCaption = text(r[QStringLiteral("CAPTION")]);
        it->appendixOkei = text(r[QStringLiteral("OKEI")]);
        it->appendixGrid = loadGrid(conn, formId, id, true);
    }
    return sections;
}

std::vector<std::pair<int, QString>> loadDesignedHeadings(db::Connection &conn, int formId)
{
    std::vector<std::pair<int, QString>> headings;
    for (const auto &r : conn.select(QStringLiteral("SELECT ID_SECTION, NAME_SHORT, CAPTION FROM T_SECTION WHERE ID_FORM = :F AND "
                                                    "ID_TYPE <> 2 ORDER BY ID_SECTION"),
                                     {{QStringLiteral(":F"), formId}}))
        headings.emplace_back(r[0].toInt(), r[1].toString() + QStringLiteral(". ") + r[2].toString());
    return headings;
}

}  // namespace kv
