#include "exchange/BranchMerge.h"

#include "platform/Archive.h"
#include "platform/Convert.h"
#include "platform/XmlReader.h"

#include <QBuffer>

#include <algorithm>

namespace kv::exchange {

namespace {

const QString ValueSum = QStringLiteral(
    "([GR3]+[GR4]+[GR5]+[GR6]+[GR7]+[GR8]+[GR9]+[GR10]+[GR11]+[GR12]+[GR13]+[GR14]+[GR15]+[GR16]+[GR17]+[GR18]+"
    "[GR19]+[GR20]+[GR21]+[GR22]+[GR23]+[GR24]+[GR25]+[GR26]+[GR27]+[GR28]+[GR29]+[GR30])");

const QStringList ResponsibleColumns = {QStringLiteral("Responsible_Position"), QStringLiteral("Responsible_Fio"),
                                        QStringLiteral("Responsible_Tel")};

class Parser {
public:
    Parser(db::Connection &conn, const QString &codeTemplate)
        : m_columns(conn, QStringLiteral("T_INSTITUTION")), m_codeTemplate(codeTemplate)
    {
        m_columns.setWindowsTexts(true);
        for (const QString &c : branchDetailColumns()) m_allowed << c.toLower();
    }

    BranchFile run(xml::Reader &reader)
    {
        if (!reader.nextChild()) reader.fail(QStringLiteral("нет корневого элемента"));
        if (reader.name() != QLatin1String("Report"))
            throw db::Error(QStringLiteral("Файл не является файлом данных филиала: корневой элемент \"%1\" вместо \"Report\".")
                                .arg(reader.name()));
        bool templateRead = false;
        while (reader.nextChild()) {
            const QString name = reader.name();
            if (name == QLatin1String("Service")) {
                readService(reader);
                templateRead = true;
            } else if (name == QLatin1String("Institutions")) {
                requireTemplate(reader, templateRead);
                while (reader.nextChild()) readInstitution(reader);
            } else if (name == QLatin1String("Data")) {
                requireTemplate(reader, templateRead);
                while (reader.nextChild()) readSections(reader);
            } else {
                reader.skip();
            }
        }
        reader.finish();
        requireTemplate(reader, templateRead);
        return std::move(m_file);
    }

private:
    void readService(xml::Reader &reader)
    {
        QString code;
        while (reader.nextChild()) {
            if (reader.name() == QLatin1String("CodeTemplate"))
                code = reader.text().trimmed();
            else
                reader.skip();
        }
        if (code != m_codeTemplate)
            throw db::Error(QStringLiteral("Файл составлен не для этой формы: код шаблона \"%1\", ожидается \"%2\".")
                                .arg(code, m_codeTemplate));
    }

    static void requireTemplate(const xml::Reader &reader, bool read)
    {
        if (!read) reader.fail(QStringLiteral("нет элемента Service с кодом шаблона формы"));
    }

    void readInstitution(xml::Reader &reader)
    {
        const qint64 line = reader.line();
        BranchRecord record;
        record.values = readRecord(reader, m_columns);
        for (const QString &column : record.values.columns)
            if (!m_allowed.contains(column.toLower()))
                xml::Reader::failAt(line, QStringLiteral("поле \"%1\" не принимается из файла филиала").arg(column));
        record.id = record.values.get(QStringLiteral("ID"))->toInt64();
        m_file.institutions.push_back(std::move(record));
    }

    static long long attribute(const xml::Reader &reader, const QString &name)
    {
        const QString text = reader.attribute(name);
        if (text.isEmpty()) reader.fail(QStringLiteral("у элемента %1 нет атрибута %2").arg(reader.name(), name));
        bool ok = false;
        const long long v = text.trimmed().toLongLong(&ok);
        if (!ok)
            reader.fail(QStringLiteral("атрибут %1 элемента %2 не является целым числом: \"%3\"").arg(name, reader.name(), text));
        return v;
    }

    void readSections(xml::Reader &reader)
    {
        const long long institution = attribute(reader, QStringLiteral("INSTITUTION_ID"));
        while (reader.nextChild()) {
            const int section = int(attribute(reader, QStringLiteral("ID")));
            while (reader.nextChild()) readRow(reader, institution, section);
        }
    }

    void readRow(xml::Reader &reader, long long institution, int section)
    {
        BranchRow row;
        row.institution = institution;
        row.section = section;
        row.row = int(attribute(reader, QStringLiteral("ID")));
        row.vo = int(attribute(reader, QStringLiteral("VO")));
        row.dicVal = attribute(reader, QStringLiteral("DIC_VAL"));
        while (reader.nextChild()) {
            const int index = valueColumn(reader);
            const QString text = reader.text();
            if (text.isEmpty()) continue;
            const auto v = convert::parseNumber(text);
            if (!v)
                reader.fail(QStringLiteral("значение \"%1\" графы GR%2 не является числом").arg(text).arg(index + FirstValueColumn));
            row.values[size_t(index)] = *v;
        }
        m_file.rows.push_back(row);
    }

    // The value column that the Column element names: GR3 to GR30, any case.
    static int valueColumn(const xml::Reader &reader)
    {
        const QString field = reader.attribute(QStringLiteral("Field"));
        if (field.size() >= 3 && field.left(2).compare(QLatin1String("GR"), Qt::CaseInsensitive) == 0) {
            const QString digits = field.mid(2);
            bool ok = false;
            const int n = digits.toInt(&ok);
            if (ok && n >= FirstValueColumn && n <= LastValueColumn && digits == QString::number(n)) return n - FirstValueColumn;
        }
        reader.fail(QStringLiteral("графа \"%1\" отсутствует в таблице T_DATA").arg(field));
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
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    xml::Reader reader(buffer);
    return parser.run(reader);
}

BranchFile readBranchArchive(db::Connection &conn, const QString &zipPath, const QString &password,
                             const QString &codeTemplate, qint64 maxEntrySize)
{
    const archive::Entry entry = archive::readFirst(zipPath, password, maxEntrySize);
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
