#include "exchange/BranchMerge.h"

#include "output/Windows1251.h"
#include "platform/Archive.h"
#include "platform/Convert.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace kv::exchange {

namespace {

const QString ValueSum = QStringLiteral(
    "([GR3]+[GR4]+[GR5]+[GR6]+[GR7]+[GR8]+[GR9]+[GR10]+[GR11]+[GR12]+[GR13]+[GR14]+[GR15]+[GR16]+[GR17]+[GR18]+"
    "[GR19]+[GR20]+[GR21]+[GR22]+[GR23]+[GR24]+[GR25]+[GR26]+[GR27]+[GR28]+[GR29]+[GR30])");

const QStringList ResponsibleColumns = {QStringLiteral("Responsible_Position"), QStringLiteral("Responsible_Fio"),
                                        QStringLiteral("Responsible_Tel")};

// Windows-1251 bytes to text, from the code page's table.
QString fromWindows1251(const QByteArray &bytes)
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (char32_t c = 1; c < 0x2200; ++c) {
            const unsigned char b = output::windows1251Byte(c);
            if (b != 0 && t[b] == 0) t[b] = char16_t(c);
        }
        return t;
    }();
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char16_t c = table[static_cast<unsigned char>(bytes[i])];
        out[i] = QChar(c ? c : char16_t(0xFFFD));
    }
    return text;
}

bool declaresWindows1251(const QByteArray &xml)
{
    const qsizetype end = xml.indexOf("?>");
    if (!xml.startsWith("<?xml") || end < 0) return false;
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']windows-1251[\"']"),
                                             QRegularExpression::CaseInsensitiveOption);
    return encoding.match(QString::fromLatin1(xml.left(end))).hasMatch();
}

class Parser {
public:
    Parser(db::Connection &conn, const QString &codeTemplate) : m_columns(conn, QStringLiteral("T_INSTITUTION")), m_codeTemplate(codeTemplate)
    {
        m_columns.setWindowsTexts(true);
        for (const QString &c : branchDetailColumns()) m_allowed << c.toLower();
    }

    BranchFile run(QXmlStreamReader &xml)
    {
        startDocument(xml);
        if (xml.name() != QLatin1String("Report"))
            throw db::Error(QStringLiteral("Файл не является файлом данных филиала: корневой элемент \"%1\" вместо \"Report\".")
                                .arg(xml.name().toString()));
        bool templateRead = false;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("Service")) {
                readService(xml);
                templateRead = true;
            } else if (name == QLatin1String("Institutions")) {
                requireTemplate(xml, templateRead);
                while (xml.readNextStartElement()) readInstitution(xml);
            } else if (name == QLatin1String("Data")) {
                requireTemplate(xml, templateRead);
                while (xml.readNextStartElement()) readSections(xml);
            } else {
                xml.skipCurrentElement();
            }
        }
        if (xml.hasError()) raiseXmlError(xml, xml.errorString());
        requireTemplate(xml, templateRead);
        return std::move(m_file);
    }

private:
    void readService(QXmlStreamReader &xml)
    {
        QString code;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("CodeTemplate"))
                code = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            else
                xml.skipCurrentElement();
        }
        if (xml.hasError()) raiseXmlError(xml, xml.errorString());
        if (code != m_codeTemplate)
            throw db::Error(QStringLiteral("Файл составлен не для этой формы: код шаблона \"%1\", ожидается \"%2\".")
                                .arg(code, m_codeTemplate));
    }

    void requireTemplate(const QXmlStreamReader &xml, bool read)
    {
        if (!read) raiseXmlError(xml, QStringLiteral("нет элемента Service с кодом шаблона формы"));
    }

    void readInstitution(QXmlStreamReader &xml)
    {
        const qint64 line = xml.lineNumber();
        BranchRecord record;
        record.values = readRecord(xml, m_columns);
        for (const QString &column : record.values.columns)
            if (!m_allowed.contains(column.toLower()))
                throw db::Error(QStringLiteral("Ошибка в XML-файле (строка %1): поле \"%2\" не принимается из файла филиала")
                                    .arg(line)
                                    .arg(column));
        const db::Value *id = record.values.get(QStringLiteral("ID"));
        if (!id || id->isNull())
            throw db::Error(QStringLiteral("Ошибка в XML-файле (строка %1): у организации нет кода (ID)").arg(line));
        record.id = id->toInt64();
        m_file.institutions.push_back(std::move(record));
    }

    long long attribute(QXmlStreamReader &xml, QLatin1String name)
    {
        const auto attributes = xml.attributes();
        if (!attributes.hasAttribute(name))
            raiseXmlError(xml, QStringLiteral("у элемента %1 нет атрибута %2").arg(xml.name().toString(), name));
        bool ok = false;
        const long long v = attributes.value(name).trimmed().toLongLong(&ok);
        if (!ok)
            raiseXmlError(xml, QStringLiteral("атрибут %1 элемента %2 не является целым числом: \"%3\"")
                                   .arg(name, xml.name().toString(), attributes.value(name).toString()));
        return v;
    }

    void readSections(QXmlStreamReader &xml)
    {
        const long long institution = attribute(xml, QLatin1String("INSTITUTION_ID"));
        while (xml.readNextStartElement()) {
            const int section = int(attribute(xml, QLatin1String("ID")));
            while (xml.readNextStartElement()) readRow(xml, institution, section);
        }
    }

    void readRow(QXmlStreamReader &xml, long long institution, int section)
    {
        BranchRow row;
        row.institution = institution;
        row.section = section;
        row.row = int(attribute(xml, QLatin1String("ID")));
        row.vo = int(attribute(xml, QLatin1String("VO")));
        row.dicVal = attribute(xml, QLatin1String("DIC_VAL"));
        while (xml.readNextStartElement()) {
            const int index = valueColumn(xml);
            const QString text = xml.readElementText();
            if (xml.hasError()) raiseXmlError(xml, xml.errorString());
            if (text.isEmpty()) continue;
            const auto v = convert::parseNumber(text);
            if (!v)
                raiseXmlError(xml, QStringLiteral("значение \"%1\" графы GR%2 не является числом").arg(text).arg(index + FirstValueColumn));
            row.values[size_t(index)] = *v;
        }
        m_file.rows.push_back(row);
    }

    // The value column that the Column element names: GR3 to GR30, any case.
    int valueColumn(QXmlStreamReader &xml)
    {
        const QStringView field = xml.attributes().value(QLatin1String("Field"));
        if (field.size() >= 3 && field.left(2).compare(QLatin1String("GR"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int n = field.mid(2).toInt(&ok);
            if (ok && n >= FirstValueColumn && n <= LastValueColumn && !field.mid(2).startsWith(u'+') &&
                !field.mid(2).startsWith(u'0'))
                return n - FirstValueColumn;
        }
        raiseXmlError(xml, QStringLiteral("графа \"%1\" отсутствует в таблице T_DATA").arg(field.toString()));
    }

    RecordColumns m_columns;
    QString m_codeTemplate;
    QStringList m_allowed;
    BranchFile m_file;
};

}  // namespace

const std::vector<QString> &branchDetailColumns()
{
    static const std::vector<QString> columns = {
        QStringLiteral("ID"), QStringLiteral("PARENT_ID"), QStringLiteral("NAME"), QStringLiteral("NAME_FULL"),
        QStringLiteral("OKPO"), QStringLiteral("OKATO"), QStringLiteral("OKFS"), QStringLiteral("OKOPF"),
        QStringLiteral("OKOGU"), QStringLiteral("VID_OU"), QStringLiteral("KAT_OU"), QStringLiteral("STATUS_OU"),
        QStringLiteral("TYPE_OU"), QStringLiteral("Vedomst"), QStringLiteral("TER"), QStringLiteral("OKIN"),
        QStringLiteral("POST"), QStringLiteral("Leader_Fio"), QStringLiteral("Leader_Position"), QStringLiteral("Leader_Tel"),
        QStringLiteral("ZamLeader_Fio"), QStringLiteral("ZamLeader_Check"), QStringLiteral("ZamLeader_Position"),
        QStringLiteral("Data"), QStringLiteral("Website"), QStringLiteral("Email"), QStringLiteral("Responsible_Position"),
        QStringLiteral("Responsible_Fio"), QStringLiteral("Responsible_Tel"), QStringLiteral("INN"), QStringLiteral("KPP"),
        QStringLiteral("OGRN"), QStringLiteral("ORG_TYPE"), QStringLiteral("P1"), QStringLiteral("Town"),
        QStringLiteral("STATUS_BPOO"), QStringLiteral("STATUS_RUMC"), QStringLiteral("STATUS_OPCK")};
    return columns;
}

QString BranchRecord::text(const QString &column) const
{
    const db::Value *v = values.get(column);
    return v ? v->toString() : QString();
}

std::vector<BranchCandidate> branchList(db::Connection &conn, int formId)
{
    std::vector<BranchCandidate> list;
    const auto rows = conn.select(
        QStringLiteral("SELECT T_INSTITUTION.ID, T_INSTITUTION.PARENT_ID, T_INSTITUTION.NAME, "
                       "CASE WHEN T_INSTITUTION.ID IN (SELECT T_DATA.ID FROM T_DATA WHERE %1>0 AND T_DATA.ID_FORM=:FORM) "
                       "THEN 1 ELSE 0 END AS CheckData "
                       "FROM T_INSTITUTION WHERE T_INSTITUTION.PARENT_ID<>T_INSTITUTION.ID ORDER BY T_INSTITUTION.ID")
            .arg(ValueSum),
        {{QStringLiteral(":FORM"), formId}});
    for (const db::Row &r : rows) list.push_back({r[0].toInt64(), r[1].toInt64(), r[2].toString(), r[3].toInt() == 1});
    return list;
}

bool hasDataRows(db::Connection &conn, long long id)
{
    return !conn.scalar(QStringLiteral("SELECT 1 FROM T_DATA WHERE ID=:ID AND %1>0 LIMIT 1").arg(ValueSum),
                        {{QStringLiteral(":ID"), id}})
                .isNull();
}

BranchFile parseBranchXml(db::Connection &conn, const QByteArray &xml, const QString &codeTemplate)
{
    Parser parser(conn, codeTemplate);
    if (declaresWindows1251(xml)) {
        QXmlStreamReader reader(fromWindows1251(xml));
        return parser.run(reader);
    }
    QXmlStreamReader reader(xml);
    return parser.run(reader);
}

BranchFile readBranchArchive(db::Connection &conn, const QString &zipPath, const QString &password,
                             const QString &codeTemplate)
{
    const archive::Entry entry = archive::readFirst(zipPath, password, MaxBranchEntrySize);
    return parseBranchXml(conn, entry.data, codeTemplate);
}

void replaceBranch(db::Connection &conn, const BranchFile &file, const BranchRecord &record, long long branchId,
                   long long headId, int formId, const std::function<void()> &afterDelete)
{
    const auto parent = conn.select(QStringLiteral("SELECT PARENT_ID FROM T_INSTITUTION WHERE ID=:ID"),
                                    {{QStringLiteral(":ID"), branchId}});
    if (parent.empty() || branchId == headId || parent.front()[0].toInt64() != headId)
        throw db::Error(QStringLiteral("Организация %1 не является филиалом головной образовательной организации %2.")
                            .arg(branchId)
                            .arg(headId));

    db::Transaction tx(conn);
    conn.exec(QStringLiteral("DELETE FROM T_DATA WHERE ID=:ID"), {{QStringLiteral(":ID"), branchId}});
    if (afterDelete) afterDelete();

    // The details: every column of the file's list but the keys; the responsible person's
    // only when the file gives them.
    QStringList assignments;
    std::vector<db::Value> values;
    for (const QString &column : branchDetailColumns()) {
        if (column == QLatin1String("ID") || column == QLatin1String("PARENT_ID")) continue;
        const db::Value *v = record.values.get(column);
        if (!v && ResponsibleColumns.contains(column)) continue;
        assignments << column + QStringLiteral("=?");
        values.push_back(v ? *v : db::Value());
    }
    assignments << QStringLiteral("PARENT_ID=?");
    values.push_back(db::Value(headId));
    db::Statement update(conn, QStringLiteral("UPDATE T_INSTITUTION SET %1 WHERE ID=?").arg(assignments.join(QLatin1Char(','))));
    for (size_t i = 0; i < values.size(); ++i) update.bind(int(i) + 1, values[i]);
    update.bind(int(values.size()) + 1, db::Value(branchId));
    update.exec();

    QStringList names = {QStringLiteral("ID"), QStringLiteral("ID_FORM"), QStringLiteral("ID_VO"), QStringLiteral("ID_SECTION"),
                         QStringLiteral("ID_ROW"), QStringLiteral("DIC_VAL")};
    for (int c = FirstValueColumn; c <= LastValueColumn; ++c) names << QStringLiteral("GR%1").arg(c);
    QStringList marks;
    for (qsizetype i = 0; i < names.size(); ++i) marks << QStringLiteral("?");
    db::Statement insert(conn, QStringLiteral("INSERT INTO T_DATA (%1) VALUES (%2)").arg(names.join(','), marks.join(',')));
    for (const BranchRow &row : file.rows) {
        if (row.institution != record.id) continue;
        insert.bind(1, db::Value(branchId));
        insert.bind(2, db::Value(formId));
        insert.bind(3, db::Value(row.vo));
        insert.bind(4, db::Value(row.section));
        insert.bind(5, db::Value(row.row));
        insert.bind(6, db::Value(row.dicVal));
        for (int i = 0; i < ValueColumnCount; ++i) insert.bind(7 + i, db::Value(row.values[size_t(i)]));
        insert.exec();
    }
    tx.commit();
}

}  // namespace kv::exchange
