/*
 * Builds the two XML output documents from the database and saves each as the single entry of a
 * password-protected ZIP archive in a folder. DocumentBuilder reads the form's sections and value
 * columns once. It also keeps a prepared organisation query, then writes the Service, Institution
 * and Sections blocks that ministryDocument and branchDocument arrange in their two layouts. The
 * ministry document's Data part is handed to a sink in pieces while organisations are read. The
 * Service block, Institutions and founders are placed before the data only afterwards, so the
 * document comes back as a separate beginning and end. Every refusal throws Failure before
 * saveArchive runs.
 */
#include "output/OutputFile.h"

#include "model/Form.h"
#include "output/DataDigest.h"
#include "output/NumberText.h"
#include "output/PreOutputChecks.h"
#include "platform/Archive.h"
#include "platform/Convert.h"
#include "platform/SystemErrors.h"
#include "model/InstitutionRecord.h"
#include "model/Report.h"
#include "model/ReportRows.h"
#include "platform/XmlWriter.h"

#include <QDir>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kv::output {

namespace {

// Every refusal gets the same Russian lead-in before its reason. Being noreturn lets the catch
// handlers of ministryDocument and branchDocument end with it and return no value.
[[noreturn]] void refuse(const QString &why)
{
    throw Failure(QStringLiteral("Выходной файл не сформирован: ") + why);
}

using xml::Attributes;
using xml::XmlWriter;

// How a stored value of a column of the organisation or founders table is written.
enum class ColumnKind { Integer, Real, Boolean, Date, Text };

// Substrings of the upper-cased declared type are tested in a fixed order, and the first match
// wins. For example, "DATETIME" and "TIMESTAMP" give Date, "BIGINT" gives Integer, "NUMERIC(10,2)"
// gives Real and "VARCHAR(20)" gives Text. An empty type also gives Text.
ColumnKind kindOf(const QString &declaredType)
{
    const QString t = declaredType.toUpper();
    if (t.contains(QStringLiteral("BOOL"))) return ColumnKind::Boolean;
    if (t.contains(QStringLiteral("DATE")) || t.contains(QStringLiteral("TIME"))) return ColumnKind::Date;
    if (t.contains(QStringLiteral("INT"))) return ColumnKind::Integer;
    if (t.contains(QStringLiteral("REAL")) || t.contains(QStringLiteral("FLOA")) || t.contains(QStringLiteral("DOUB")) ||
        t.contains(QStringLiteral("NUM")))
        return ColumnKind::Real;
    return ColumnKind::Text;
}

// The text of a value that is not Null. Texts are written as stored, untrimmed.
QString valueText(const db::Value &v, ColumnKind kind)
{
    // Shared by the Real and Boolean cases: either storage class of number counts.
    const bool number = v.isInteger() || v.isReal();
    switch (kind) {
    case ColumnKind::Integer:
        // An integer in an integer column keeps all its digits. A real stored there goes through
        // numberText, so 2.5 is written "2,5".
        if (v.isInteger()) return QString::number(v.toInt64());
        if (v.isReal()) return numberText(v.toDouble());
        break;
    case ColumnKind::Real:
        if (number) return numberText(v.toDouble());
        break;
    case ColumnKind::Boolean:
        // Any non-zero number is "true" and 0 is "false". Text is tried with
        // convert::parseBoolean, and text it cannot parse falls through to the stored text.
        if (number) return v.toDouble() != 0 ? QStringLiteral("true") : QStringLiteral("false");
        if (const auto b = convert::parseBoolean(v.toString())) return *b ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case ColumnKind::Date:
        // A date that parses is rewritten by dateToText. One that does not parse is written
        // exactly as stored.
        if (const auto dt = convert::parseDateTime(v.toString())) return convert::dateToText(*dt);
        break;
    case ColumnKind::Text: break;
    }
    // Reached for Text columns and for every value whose storage did not fit its column kind.
    return v.toString();
}

// Names are upper-cased so institution() finds a column whatever case the record list uses for it.
std::map<QString, ColumnKind> columnKinds(db::Connection &conn, const QString &table)
{
    std::map<QString, ColumnKind> kinds;
    for (const auto &c : conn.columns(table)) kinds[c.name.toUpper()] = kindOf(c.type);
    return kinds;
}

// columns and columnTags are parallel: entry c of each describes the same column.
struct Section {
    int id = 0;
    QString name;                                // NAME_SHORT, as messages name the section
    std::vector<std::pair<QString, int>> columns;  // value columns: Field and GR number
    std::vector<QByteArray> columnTags;            // their encoded, indented start tags
};

// The sections of the form in ascending order with their value columns, followed by the
// appendix columns the form's description names for the output files (section 22: column 8).
std::vector<Section> formSections(db::Connection &conn, const form::Form &form)
{
    // index maps a section id to its position in sections, so that columns from both queries land
    // in the right section.
    std::vector<Section> sections;
    std::map<int, size_t> index;
    const int formId = form.id;
    for (const db::Row &r : conn.select(QStringLiteral("SELECT ID_SECTION, NAME_SHORT FROM T_SECTION WHERE ID_FORM=:F ORDER BY ID_SECTION"),
                                        {{QStringLiteral(":F"), formId}})) {
        index[r[0].toInt()] = sections.size();
        sections.push_back({r[0].toInt(), r[1].toString(), {}, {}});
    }
    const auto addColumns = [&](const std::vector<db::Row> &rows) {
        for (const db::Row &r : rows) {
            const auto it = index.find(r[0].toInt());
            // A column of a section that T_SECTION does not list for this form is ignored.
            if (it == index.end()) continue;
            const QString field = r[1].toString();
            bool ok = false;
            // The field must be "GR" followed by a number, in any case: "GR5" gives 5 and "gr12"
            // gives 12. Anything else leaves ok false and refuses, as does a number that
            // report::isValueColumn rejects.
            const int gr = field.startsWith(QStringLiteral("GR"), Qt::CaseInsensitive) ? field.mid(2).toInt(&ok) : 0;
            if (!ok || !report::isValueColumn(gr))
                refuse(QStringLiteral("графа \"%1\" раздела %2 в описании формы не является графой данных.").arg(field).arg(r[0].toInt()));
            sections[it->second].columns.emplace_back(field, gr);
            // Report > Data > Sections > Section > Row > Column: five levels of indent.
            sections[it->second].columnTags.push_back(QByteArray(10, ' ') + "<Column Field=\"" + xml::attributeValue(QStringLiteral("Field"), field) + "\">");
        }
    };
    // Only rows with ID_Type_Col=2 are taken. They are ordered by column number, so each section's
    // columns come out in that order.
    addColumns(conn.select(QStringLiteral("SELECT ID_SECTION, Field FROM T_Form_Col WHERE ID_FORM=:F AND ID_Type_Col=2 "
                                          "ORDER BY ID_SECTION, ID_COLUMN_NUM"),
                           {{QStringLiteral(":F"), formId}}));
    // One query runs per listed (section, column) pair. Appendix columns therefore follow the
    // form's own columns in their section, in the order outputAppendixColumns gives them.
    for (const auto &[section, column] : form.outputAppendixColumns)
        addColumns(conn.select(QStringLiteral("SELECT ID_SECTION, Field FROM T_Form_Col_Appendix WHERE ID_SECTION=:S AND ID_FORM=:F "
                                              "AND ID_Type_Col=2 AND ID_COLUMN_NUM=:C"),
                               {{QStringLiteral(":S"), section}, {QStringLiteral(":F"), form.id}, {QStringLiteral(":C"), column}}));
    return sections;
}

// Element names shared by every openNumbered call for sections and rows.
const QString SectionElement = QStringLiteral("Section");
const QString RowElement = QStringLiteral("Row");

// Holds references to conn and settings, so both must outlive the builder. The constructor reads
// the form's sections and refuses when the description names a column that is not a data column.
class DocumentBuilder {
public:
    DocumentBuilder(db::Connection &conn, const OutputSettings &settings)
        : m_conn(conn),
          m_settings(settings),
          m_institutionKinds(columnKinds(conn, QStringLiteral("T_INSTITUTION"))),
          m_sections(formSections(conn, settings.form)),
          m_institution(conn.prepare(QStringLiteral("SELECT * FROM T_INSTITUTION WHERE ID=:ID")))
    {
    }

    // The ministry file passes the digest of the summed rows. The branch file passes nullopt, and
    // then no Hash element is written.
    void service(XmlWriter &xml, const QString &baseName, const std::optional<QString> &hash)
    {
        // Names the block being written for the writer's messages.
        xml.setContext(QStringLiteral("служебный блок"));
        xml.open(QStringLiteral("Service"));
        xml.leaf(QStringLiteral("ReportName"), baseName);
        xml.leaf(QStringLiteral("CodeTemplate"), m_settings.form.codeTemplate());
        xml.leaf(QStringLiteral("VersionTemplate"), QStringLiteral("1.0"));
        xml.leaf(QStringLiteral("Type_DB"), QString::number(m_settings.typeDb));
        xml.leaf(QStringLiteral("Date"), convert::momentToText(m_settings.now));
        if (hash) xml.leaf(QStringLiteral("Hash"), *hash);
        xml.close();
    }

    // The organisation's record; a hash element follows when one is given.
    void institution(XmlWriter &xml, long long id, const std::vector<report::RecordElement> &record,
                     const std::optional<QString> &hash)
    {
        // Reset before rebinding, so that one prepared statement serves each organisation in turn.
        m_institution.reset();
        m_institution.bind(QStringLiteral(":ID"), id);
        if (!m_institution.next()) refuse(QStringLiteral("нет реквизитов организации %1.").arg(id));
        xml.setContext(QStringLiteral("реквизиты организации %1").arg(id));
        xml.open(QStringLiteral("Institution"));
        for (const auto &[element, column] : record) {
            const db::Value v = m_institution.value(column);
            const auto kind = m_institutionKinds.find(column.toUpper());
            // A Null value becomes an empty element. A column missing from the kind map is written
            // as text.
            xml.leaf(element, v.isNull() ? QString() : valueText(v, kind == m_institutionKinds.end() ? ColumnKind::Text : kind->second));
        }
        if (hash) xml.leaf(QStringLiteral("Hash"), *hash);
        xml.close();
    }

    // The organisation's report rows of the form, ordered by section, form of study, row and
    // reference-book entry.
    std::vector<report::DataRow> rows(long long id)
    {
        // The sort is stable and keys on section only, so the order readDataRows returns is kept
        // inside each section. sections() depends on each section's rows being contiguous and
        // ascending.
        std::vector<report::DataRow> rows = report::readDataRows(m_conn, id, m_settings.form.id);
        std::stable_sort(rows.begin(), rows.end(), [](const report::DataRow &a, const report::DataRow &b) { return a.section < b.section; });
        return rows;
    }

    // The organisation's rows, section by section; every section of the form appears.
    void sections(XmlWriter &xml, long long id, const std::vector<report::DataRow> &rows)
    {
        xml.setContext(QStringLiteral("данные организации %1").arg(id));
        xml.open(QStringLiteral("Sections"), {{QStringLiteral("INSTITUTION_ID"), QString::number(id)}});
        // Both m_sections and rows ascend by section id, so a single forward iterator matches them
        // in one pass. Rows beyond the last section of the form are never reached.
        auto r = rows.begin();
        for (const Section &section : m_sections) {
            // Rows of sections outside the form are not written.
            while (r != rows.end() && r->section < section.id) ++r;
            // Opened even when no row matches, so a section without rows still appears as an empty
            // element.
            xml.openNumbered(SectionElement, "Section", {{"ID", section.id}});
            for (; r != rows.end() && r->section == section.id; ++r) {
                xml.openNumbered(RowElement, "Row", {{"ID", r->row}, {"VO", r->vo}, {"DIC_VAL", r->dic}});
                for (size_t c = 0; c < section.columns.size(); ++c) {
                    const auto &[field, gr] = section.columns[c];
                    // A Null value in any value column stops the whole file, with a message naming
                    // the organisation, section and row.
                    if (r->isNull(gr)) refuse(emptyValueMessage(id, section, *r, field));
                    char text[NumberTextCapacity];
                    // Written into a stack buffer and emitted raw between the prepared start tag
                    // and "</Column>" plus CRLF. For example, 1500.25 becomes "1500,25".
                    const size_t size = numberText(r->value(gr), text);
                    xml.rawLeaf(section.columnTags[c], text, size, "</Column>\r\n");
                }
                xml.close();
            }
            xml.close();
        }
        xml.close();
    }

private:
    // The organisation's name is queried only on this failure path. The section is named by its
    // short name, or by its id when that name is empty. For example, section "Р1", row 3, form of
    // study 2 gives "раздел Р1, строка 3, форма обучения 2".
    QString emptyValueMessage(long long id, const Section &section, const report::DataRow &r, const QString &field)
    {
        const QString name =
            m_conn.scalar(QStringLiteral("SELECT NAME FROM T_INSTITUTION WHERE ID=:ID"), {{QStringLiteral(":ID"), id}}).toString();
        QString where =
            QStringLiteral("раздел %1, строка %2").arg(section.name.isEmpty() ? QString::number(section.id) : section.name).arg(r.row);
        if (r.vo != 0) where += QStringLiteral(", форма обучения %1").arg(r.vo);
        if (r.dic != 0) where += QStringLiteral(", код справочника %1").arg(r.dic);
        // The three texts go to one multi-argument arg() call. A "%3" inside a name is therefore
        // not taken as a placeholder.
        return QStringLiteral("в данных организации %1 \"%2\" не заполнена графа %3 (%4). Введите значение и повторите.")
            .arg(id)
            .arg(name, field, where);
    }

    db::Connection &m_conn;
    const OutputSettings &m_settings;
    std::map<QString, ColumnKind> m_institutionKinds;
    std::vector<Section> m_sections;
    db::Statement m_institution;
};

// An empty text passes. Any Unicode letter or digit counts, not only ASCII ones.
bool lettersAndDigits(const QString &text)
{
    for (const QChar c : text)
        if (!c.isLetterOrNumber()) return false;
    return true;
}

// The ministry file's base name: the form's own name, "za" and the report year, the head
// organisation's INN and the date of writing, joined by "_".
QString ministryBaseName(db::Connection &conn, const OutputSettings &settings, long long headId)
{
    const std::vector<db::Row> form =
        conn.select(QStringLiteral("SELECT Selfname FROM T_Forms WHERE ID=:F"), {{QStringLiteral(":F"), settings.form.id}});
    // No T_Forms row for the form refuses before anything is written.
    if (form.empty()) refuse(QStringLiteral("нет формы %1 в базе данных.").arg(settings.form.id));
    const QString selfName = form.front()[0].toString();
    const std::vector<db::Row> head =
        conn.select(QStringLiteral("SELECT INN, NAME FROM T_INSTITUTION WHERE ID=:ID"), {{QStringLiteral(":ID"), headId}});
    if (head.empty()) refuse(QStringLiteral("нет реквизитов головной образовательной организации %1.").arg(headId));
    const QString inn = head.front()[0].toString();
    // The INN becomes part of the file name, so only letters and digits are accepted.
    if (!lettersAndDigits(inn))
        refuse(QStringLiteral("ИНН \"%1\" головной образовательной организации %2 \"%3\" входит в имя файла и может содержать "
                              "только буквы и цифры. Исправьте ИНН в разделе Реквизиты.")
                   .arg(inn)
                   .arg(headId)
                   .arg(head.front()[1].toString()));
    // The form's own name may also hold '_' and '-'.
    for (const QChar c : selfName)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-'))
            refuse(QStringLiteral("имя формы \"%1\" недопустимо в имени файла.").arg(selfName));
    // For example, Selfname "F1" with INN "7701234567" gives "F1_za<year>_7701234567_<yyyyMMdd>".
    return QStringList{selfName, QStringLiteral("za%1").arg(settings.form.year), inn, settings.now.date().toString(QStringLiteral("yyyyMMdd"))}.join(
        QLatin1Char('_'));
}

}  // namespace

namespace {

// Founders: every row of the table in ascending REC, every column but REC.
void founders(db::Connection &conn, XmlWriter &xml)
{
    // The column list comes from the table schema once. Each row is then read by name, and REC is
    // skipped whatever its case.
    std::vector<std::pair<QString, ColumnKind>> columns;
    for (const auto &c : conn.columns(QStringLiteral("T_LIST_UCH")))
        if (c.name.compare(QStringLiteral("REC"), Qt::CaseInsensitive) != 0) columns.emplace_back(c.name, kindOf(c.type));
    xml.open(QStringLiteral("List_Uchred"));
    for (const db::Row &r : conn.select(QStringLiteral("SELECT * FROM T_LIST_UCH ORDER BY REC"))) {
        xml.setContext(QStringLiteral("список учредителей, запись %1").arg(r[QStringLiteral("REC")].toInt64()));
        xml.open(QStringLiteral("List"));
        for (const auto &[name, kind] : columns) {
            const db::Value &v = r[name];
            // Each element is named after the column as the schema spells it.
            xml.leaf(name, v.isNull() ? QString() : valueText(v, kind));
        }
        xml.close();
    }
    xml.close();
}

}  // namespace

namespace {

// The ministry document in document order: its beginning (up to the data) and its end are
// known only when every organisation is written, the data in between is handed to dataSink a
// piece at a time while it is written.
struct MinistryFrame {
    // beginning is everything up to the data. end holds the closing tags after it.
    QString baseName;
    QByteArray beginning, end;
};

// Piece size given to the data part. The sink receives the data in pieces of this size.
constexpr size_t DataPieceSize = size_t(1) << 20;

// Function-try-block: an invalid XML character raised by any of the writers becomes a Failure
// through refuse.
MinistryFrame ministryDocument(db::Connection &conn, const OutputSettings &settings, long long headId, bool headWithoutOwnData,
                               const CheckProgress &progress, const xml::PieceSink &dataSink)
try {
    MinistryFrame frame;
    // The name is checked first, so a bad INN or form name refuses before any data is read.
    frame.baseName = ministryBaseName(conn, settings, headId);
    DocumentBuilder b(conn, settings);
    std::map<long long, long long> parents;
    // Each organisation's parent. It decides which organisations' rows are summed for the service
    // digest.
    for (const db::Row &r : conn.select(QStringLiteral("SELECT ID, PARENT_ID FROM T_INSTITUTION"))) parents[r[0].toInt64()] = r[1].toInt64();

    XmlWriter xml;
    xml.open(QStringLiteral("Report"));
    // Each organisation's rows are read once: for its digest, its data, and the summed rows of
    // the head organisation and its branches that the service block's digest covers.
    XmlWriter institutions = xml.part();
    XmlWriter data = xml.part(dataSink, DataPieceSize);
    institutions.open(QStringLiteral("Institutions"));
    data.open(QStringLiteral("Data"));
    // An empty string, not nullopt, is passed, so this head record still gets an empty Hash
    // element.
    if (headWithoutOwnData) b.institution(institutions, headId, report::ministryFileRecord(), QString());
    SummedRows group;
    const std::vector<long long> ids = report::organisationsWithDataInForm(conn, settings.form.id);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (progress) progress(int(i), int(ids.size()));
        const long long id = ids[i];
        const std::vector<report::DataRow> rows = b.rows(id);
        // Only rows of organisations whose PARENT_ID equals headId go into the service block's
        // digest.
        if (parents[id] == headId) group.add(rows);
        b.institution(institutions, id, report::ministryFileRecord(), digestOf(rows, DigestScope::Organisation));
        b.sections(data, id, rows);
    }
    if (progress) progress(int(ids.size()), int(ids.size()));
    institutions.close();
    data.close();
    // Hands the last partial piece to the sink, so all data has left before the beginning is
    // assembled.
    data.flush();

    // The Service block is written only now because its digest needs every summed row. It is
    // written into xml, ahead of the appended institutions.
    b.service(xml, frame.baseName, group.digest());
    xml.appendChildren(institutions);
    founders(conn, xml);
    // Marks where the already-sent data belongs. take() then returns everything before it as the
    // beginning, and closing Report yields the end.
    xml.placeChildren(data);
    frame.beginning = xml.take();
    xml.close();
    frame.end = xml.take();
    return frame;
} catch (const xml::InvalidXmlCharacter &e) {
    refuse(e.message());
}

}  // namespace

// Collects the pieces in memory. The sink returns an empty array, so no buffer is handed back for
// reuse. The total size is computed first so the document is allocated once, and each piece is
// released as soon as it is copied.
OutputDocument ministryDocument(db::Connection &conn, const OutputSettings &settings, long long headId, bool headWithoutOwnData,
                                const CheckProgress &progress)
{
    std::vector<QByteArray> data;
    const MinistryFrame frame = ministryDocument(conn, settings, headId, headWithoutOwnData, progress,
                                                 [&data](QByteArray &&piece) {
                                                     data.push_back(std::move(piece));
                                                     return QByteArray();
                                                 });
    qsizetype size = frame.beginning.size() + frame.end.size();
    for (const QByteArray &piece : data) size += piece.size();
    OutputDocument doc;
    doc.baseName = frame.baseName;
    doc.xml.reserve(size);
    doc.xml.append(frame.beginning);
    for (QByteArray &piece : data) {
        doc.xml.append(piece);
        piece = QByteArray();
    }
    doc.xml.append(frame.end);
    return doc;
}

// Uses a fixed base name and no hashes. The Institution and Data contents are written only when
// the organisation has details and a row with data; otherwise both blocks stay empty. List_Konkurs
// is always an empty element.
OutputDocument branchDocument(db::Connection &conn, const OutputSettings &settings, long long currentId)
try {
    OutputDocument doc;
    doc.baseName = BranchFileBaseName;
    DocumentBuilder b(conn, settings);
    const bool hasData = report::hasDetailsAndRowWithDataInForm(conn, currentId, settings.form.id);
    XmlWriter xml;
    xml.open(QStringLiteral("Report"));
    b.service(xml, doc.baseName, std::nullopt);
    xml.open(QStringLiteral("Institutions"));
    if (hasData) b.institution(xml, currentId, report::branchFileRecord(), std::nullopt);
    xml.close();
    xml.open(QStringLiteral("List_Konkurs"));
    xml.close();
    xml.open(QStringLiteral("Data"));
    if (hasData) b.sections(xml, currentId, b.rows(currentId));
    xml.close();
    xml.close();
    doc.xml = xml.take();
    return doc;
} catch (const xml::InvalidXmlCharacter &e) {
    refuse(e.message());
}

namespace {

// Writes the archive built in memory into the folder, replacing one of the same name only
// when it is complete.
void saveArchive(const QString &folder, const QString &baseName, const QByteArray &zip, durable::FileCalls &calls)
{
    // The archive is baseName + ".zip" in folder. Failure messages show the path with native
    // separators.
    const QString path = QDir(folder).filePath(baseName + QStringLiteral(".zip"));
    durable::writeFile(path, zip,
                       QStringLiteral("Выходной файл не сформирован: не удалось записать файл %1").arg(QDir::toNativeSeparators(path)),
                       calls);
}

// Uses the calls given in settings when there are any, otherwise the system's own.
durable::FileCalls &callsOf(const OutputSettings &settings)
{
    return settings.fileCalls ? *settings.fileCalls : durable::systemCalls();
}

}  // namespace

void writeArchive(const QString &folder, const OutputDocument &document, const QString &password, durable::FileCalls &calls)
{
    saveArchive(folder, document.baseName, archive::pack({{document.baseName + QStringLiteral(".xml"), document.xml}}, password),
                calls);
}

// A slot for the beginning is reserved before any data is deflated. After each piece is appended
// the sink drops it and returns contents.spare() to the writer. put() fills the reserved slot
// last, so the entry reads beginning, data, end.
QString writeMinistryFile(db::Connection &conn, const OutputSettings &settings, const QString &folder, long long headId,
                          bool headWithoutOwnData, const CheckProgress &progress)
{
    // The data are deflated while the document is still being written; its beginning takes
    // the first place once it is known.
    archive::EntryDeflater contents;
    const int beginning = contents.reserve();
    const MinistryFrame frame = ministryDocument(conn, settings, headId, headWithoutOwnData, progress,
                                                 [&contents](QByteArray &&piece) {
                                                     contents.append(piece);
                                                     piece = QByteArray();
                                                     return contents.spare();
                                                 });
    contents.put(beginning, frame.beginning);
    contents.append(frame.end);
    saveArchive(folder, frame.baseName, archive::pack(frame.baseName + QStringLiteral(".xml"), contents, settings.archivePassword),
                callsOf(settings));
    return frame.baseName;
}

QString writeBranchFile(db::Connection &conn, const OutputSettings &settings, const QString &folder, long long currentId)
{
    // The branch document is small, so it is built whole in memory before packing.
    const OutputDocument doc = branchDocument(conn, settings, currentId);
    writeArchive(folder, doc, settings.archivePassword, callsOf(settings));
    return doc.baseName;
}

}  // namespace kv::output
