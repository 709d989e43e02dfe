#include "exchange/BranchMerge.h"

#include "output/Windows1251.h"
#include "platform/Archive.h"
#include "platform/Convert.h"
#include "platform/XmlReader.h"

#include <QBuffer>

#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <algorithm>

namespace kv::exchange {

namespace {

const QString ValueSum = QStringLiteral(
    "([GR3]+[GR4]+[GR5]+[GR6]+[GR7]+[GR8]+[GR9]+[GR10]+[GR11]+[GR12]+[GR13]+[GR14]+[GR15]+[GR16]+[GR17]+[GR18]+"
    "[GR19]+[GR20]+[GR21]+[GR22]+[GR23]+[GR24]+[GR25]+[GR26]+[GR27]+[GR28]+[GR29]+[GR30])");

const QStringList ResponsibleColumns = {QStringLiteral("Responsible_Position"), QStringLiteral("Responsible_Fio"),
                                        QStringLiteral("Responsible_Tel")};

// A number text of the files: the decimal separator "," or ".", an exponent, blanks around;
// the same texts as convert::parseNumber takes, read without allocating.
std::optional<double> numberText(QStringView text)
{
    text = text.trimmed();
    char buffer[64];
    if (text.isEmpty() || text.size() >= qsizetype(sizeof buffer)) return convert::parseNumber(text.toString());
    bool comma = false, point = false;
    qsizetype n = 0;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == u',') comma = true, buffer[n++] = '.';
        else if (c == u'.') point = true, buffer[n++] = '.';
        else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'e' || c == u'E') buffer[n++] = char(c);
        else return std::nullopt;
    }
    if (comma && point) return std::nullopt;
    const char *begin = buffer;
    if (*begin == '+') ++begin;
    if (begin < buffer + n && *begin == '+') return std::nullopt;
    double v = 0;
    const auto [end, error] = std::from_chars(begin, buffer + n, v);
    if (error != std::errc() || end != buffer + n || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Windows-1251 bytes as UTF-8, so that the reader decodes them in its fastest way.
QByteArray windows1251ToUtf8(const QByteArray &bytes)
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
    return text.toUtf8();
}

// The declaration's encoding when it is Windows-1251: the position and length of its name.
std::optional<std::pair<qsizetype, qsizetype>> windows1251Declaration(const QByteArray &xml)
{
    const qsizetype end = xml.indexOf("?>");
    if (!xml.startsWith("<?xml") || end < 0) return std::nullopt;
    const QByteArray declaration = xml.left(end).toLower();
    for (const char *quoted : {"\"windows-1251\"", "'windows-1251'"}) {
        const qsizetype at = declaration.indexOf(quoted);
        if (at >= 0 && declaration.lastIndexOf("encoding", at) >= 0) return std::pair{at + 1, qsizetype(12)};
    }
    return std::nullopt;
}

// The key of a row within the branch: form, form of study, section, row and book entry.
struct RowKey {
    long long form, vo, section, row, dicVal;
    bool operator==(const RowKey &) const = default;
};
struct RowKeyHash {
    size_t operator()(const RowKey &k) const
    {
        size_t h = 1469598103934665603ULL;
        for (const long long v : {k.form, k.vo, k.section, k.row, k.dicVal}) h = (h ^ std::hash<long long>()(v)) * 1099511628211ULL;
        return h;
    }
};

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

    static long long attribute(const xml::Reader &reader, QLatin1StringView name)
    {
        const QStringView text = reader.attributeView(name);
        if (text.isEmpty()) reader.fail(QStringLiteral("у элемента %1 нет атрибута %2").arg(reader.name(), name));
        bool ok = false;
        const long long v = text.trimmed().toLongLong(&ok);
        if (!ok)
            reader.fail(QStringLiteral("атрибут %1 элемента %2 не является целым числом: \"%3\"").arg(name, reader.name(), text));
        return v;
    }

    void readSections(xml::Reader &reader)
    {
        const long long institution = attribute(reader, QLatin1StringView("INSTITUTION_ID"));
        while (reader.nextChild()) {
            const int section = int(attribute(reader, QLatin1StringView("ID")));
            while (reader.nextChild()) readRow(reader, institution, section);
        }
    }

    void readRow(xml::Reader &reader, long long institution, int section)
    {
        BranchRow row;
        row.institution = institution;
        row.section = section;
        row.row = int(attribute(reader, QLatin1StringView("ID")));
        row.vo = int(attribute(reader, QLatin1StringView("VO")));
        row.dicVal = attribute(reader, QLatin1StringView("DIC_VAL"));
        while (reader.nextChild()) {
            const int index = valueColumn(reader);
            const QString text = reader.text();
            if (text.isEmpty()) continue;
            const auto v = numberText(text);
            if (!v)
                reader.fail(QStringLiteral("значение \"%1\" графы GR%2 не является числом").arg(text).arg(index + FirstValueColumn));
            row.values[size_t(index)] = *v;
        }
        m_file.rows.push_back(row);
    }

    // The value column that the Column element names: GR3 to GR30, any case.
    static int valueColumn(const xml::Reader &reader)
    {
        const QStringView field = reader.attributeView(QLatin1StringView("Field"));
        if ((field.size() == 3 || field.size() == 4) && field.left(2).compare(QLatin1String("GR"), Qt::CaseInsensitive) == 0 &&
            field[2] != u'0') {
            int n = 0;
            for (const QChar c : field.mid(2)) n = c.isDigit() && c.unicode() < 128 ? n * 10 + (c.unicode() - '0') : -1000;
            if (n >= FirstValueColumn && n <= LastValueColumn) return n - FirstValueColumn;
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
    if (const auto declared = windows1251Declaration(xml)) {
        QByteArray utf8 = windows1251ToUtf8(xml);
        utf8.replace(declared->first, declared->second, "UTF-8");  // the declaration is ASCII: same offsets
        buffer.setData(utf8);
    } else {
        buffer.setData(xml);
    }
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
                   long long headId, int formId, const std::function<void()> &midway)
{
    const auto parent = conn.select(QStringLiteral("SELECT PARENT_ID FROM T_INSTITUTION WHERE ID=:ID"),
                                    {{QStringLiteral(":ID"), branchId}});
    if (parent.empty() || branchId == headId || parent.front()[0].toInt64() != headId)
        throw db::Error(QStringLiteral("Организация %1 не является филиалом головной образовательной организации %2.")
                            .arg(branchId)
                            .arg(headId));

    // The replacement touches every page of the branch's rows: a page cache that holds them
    // keeps it from writing pages more than once. The connection's own size comes back after.
    const db::Value cacheSize = conn.scalar(QStringLiteral("PRAGMA cache_size"));
    conn.exec(QStringLiteral("PRAGMA cache_size = -262144"));
    struct RestoreCache {
        db::Connection &conn;
        qint64 size;
        ~RestoreCache()
        {
            try {
                conn.exec(QStringLiteral("PRAGMA cache_size = %1").arg(size));
            } catch (...) {
            }
        }
    } restoreCache{conn, cacheSize.toInt64()};

    db::Transaction tx(conn);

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
    if (midway) midway();

    // The rows: the branch ends with exactly the file's rows. A row whose key the branch
    // already has is rewritten in place when its values differ, a new key is inserted, and
    // every old row that the file does not carry (of any form) is deleted: the same result
    // as deleting all old rows and inserting the file's, with far fewer pages written.
    QString valueList, assignList;
    for (int c = FirstValueColumn; c <= LastValueColumn; ++c) {
        valueList += QStringLiteral(",GR%1").arg(c);
        assignList += QStringLiteral("%1GR%2=?").arg(c == FirstValueColumn ? "" : ",").arg(c);
    }
    struct OldRow {
        long long rowid = 0;
        std::array<double, ValueColumnCount> values{};
        uint32_t notNumbers = 0;  // columns holding an empty value or a text
        bool kept = false;
    };
    std::unordered_map<RowKey, OldRow, RowKeyHash> old;
    {
        db::Statement select(conn, QStringLiteral("SELECT rowid,ID_FORM,ID_VO,ID_SECTION,ID_ROW,DIC_VAL%1 FROM T_DATA WHERE ID=?")
                                       .arg(valueList));
        select.bind(1, db::Value(branchId));
        while (select.next()) {
            OldRow row;
            row.rowid = select.value(0).toInt64();
            for (int i = 0; i < ValueColumnCount; ++i) {
                const db::Value v = select.value(6 + i);
                if (v.isReal() || v.isInteger())
                    row.values[size_t(i)] = v.toDouble();
                else
                    row.notNumbers |= 1u << i;
            }
            old.emplace(RowKey{select.value(1).toInt64(), select.value(2).toInt64(), select.value(3).toInt64(),
                               select.value(4).toInt64(), select.value(5).toInt64()},
                        std::move(row));
        }
    }
    db::Statement rewrite(conn, QStringLiteral("UPDATE T_DATA SET %1 WHERE rowid=?").arg(assignList));
    QString marks;
    for (int i = 0; i < 6 + ValueColumnCount; ++i) marks += i ? QStringLiteral(",?") : QStringLiteral("?");
    db::Statement insert(conn, QStringLiteral("INSERT INTO T_DATA (ID,ID_FORM,ID_VO,ID_SECTION,ID_ROW,DIC_VAL%1) VALUES (%2)")
                                   .arg(valueList, marks));
    std::unordered_set<RowKey, RowKeyHash> written;
    for (const BranchRow &row : file.rows) {
        if (row.institution != record.id) continue;
        const RowKey key{formId, row.vo, row.section, row.row, row.dicVal};
        if (!written.insert(key).second)
            throw db::Error(QStringLiteral("Строка %1 раздела %2 (форма обучения %3, код %4) повторяется в файле.")
                                .arg(row.row)
                                .arg(row.section)
                                .arg(row.vo)
                                .arg(row.dicVal));
        const auto found = old.find(key);
        if (found != old.end()) {
            OldRow &existing = found->second;
            existing.kept = true;
            if (existing.notNumbers == 0 && existing.values == row.values) continue;
            for (int i = 0; i < ValueColumnCount; ++i) rewrite.bind(1 + i, db::Value(row.values[size_t(i)]));
            rewrite.bind(1 + ValueColumnCount, db::Value(existing.rowid));
            rewrite.exec();
            continue;
        }
        insert.bind(1, db::Value(branchId));
        insert.bind(2, db::Value(formId));
        insert.bind(3, db::Value(row.vo));
        insert.bind(4, db::Value(row.section));
        insert.bind(5, db::Value(row.row));
        insert.bind(6, db::Value(row.dicVal));
        for (int i = 0; i < ValueColumnCount; ++i) insert.bind(7 + i, db::Value(row.values[size_t(i)]));
        insert.exec();
    }
    db::Statement remove(conn, QStringLiteral("DELETE FROM T_DATA WHERE rowid=?"));
    for (const auto &[key, row] : old) {
        if (row.kept) continue;
        remove.bind(1, db::Value(row.rowid));
        remove.exec();
    }
    tx.commit();
}

}  // namespace kv::exchange
