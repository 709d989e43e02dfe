#include "exchange/BranchMerge.h"

#include "model/InstitutionRecord.h"
#include "model/Report.h"
#include "model/ReportRows.h"
#include "platform/Errors.h"
#include "platform/Archive.h"
#include "platform/XmlReader.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstring>
#include <limits>

namespace kv::exchange {

namespace {

// The key of a row within the branch: form, form of study, section, row and book entry.
using report::FirstValueColumn;
using report::LastValueColumn;
using report::ValueColumnCount;

QString rowText(const BranchFile::Row &row)
{
    return dataRowText(QString::number(row.institution), QString::number(row.data.section), QString::number(row.data.row),
                       QString::number(row.data.vo), QString::number(row.data.dic));
}

class Parser {
public:
    Parser(const RecordColumns &columns, const QString &codeTemplate) : m_columns(columns), m_codeTemplate(codeTemplate)
    {
        m_columns.setWindowsTexts(true);
        for (const report::InstitutionColumn &c : report::institutionColumns()) m_allowed << c.column.toLower();
    }

    BranchFile run(xml::Reader &reader)
    {
        if (!reader.nextChild()) reader.fail(QStringLiteral("нет корневого элемента"));
        if (reader.name() != QLatin1String("Report"))
            reader.fail(QStringLiteral("файл не является файлом данных филиала: корневой элемент \"%1\" вместо \"Report\"")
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
        const qint64 line = reader.line();
        QString code;
        while (reader.nextChild()) {
            if (reader.name() == QLatin1String("CodeTemplate"))
                code = reader.text().trimmed();
            else
                reader.skip();
        }
        if (code != m_codeTemplate)
            reader.failAt(line, QStringLiteral("файл составлен не для этой формы: код шаблона \"%1\", ожидается \"%2\"")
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
                reader.failAt(line, QStringLiteral("поле \"%1\" не принимается из файла филиала").arg(column));
        record.id = record.values.get(QStringLiteral("ID"))->toInt64();
        m_file.institutions.push_back(std::move(record));
    }

    // An integer attribute of the current element: decimal digits after an optional sign and
    // nothing else, not even a blank around them (the writer puts none there), within the
    // range of the field it fills. A refusal names what of the data the element belongs to
    // (where), when that is known, and shows every character of the value.
    template <class Integer = long long>
    static Integer attribute(const xml::Reader &reader, QLatin1StringView name, const QString &where = {})
    {
        const auto fail = [&](const QString &what) { reader.fail(where.isEmpty() ? what : where + QStringLiteral(": ") + what); };
        const QStringView text = reader.attributeView(name);
        if (text.isEmpty()) fail(QStringLiteral("у элемента %1 нет атрибута %2").arg(reader.name(), name));
        const qsizetype sign = text[0] == u'-' || text[0] == u'+' ? 1 : 0;
        bool ok = text.size() > sign &&
                  std::all_of(text.begin() + sign, text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const long long v = ok ? text.toLongLong(&ok) : 0;
        if (!ok) fail(QStringLiteral("атрибут %1 элемента %2 не является целым числом: %3").arg(name, reader.name(), quotedWhole(text)));
        if (v < std::numeric_limits<Integer>::min() || v > std::numeric_limits<Integer>::max())
            fail(QStringLiteral("атрибут %1 элемента %2 не является целым числом от %3 до %4: %5")
                     .arg(name, reader.name())
                     .arg(std::numeric_limits<Integer>::min())
                     .arg(std::numeric_limits<Integer>::max())
                     .arg(quotedWhole(text)));
        return Integer(v);
    }

    // Runs the step; a run too long to be read that the reader meets in it is refused naming
    // where (what of the data it belongs to).
    template <class Step>
    static void naming(const xml::Reader &reader, const QString &where, Step &&step)
    {
        try {
            step();
        } catch (const xml::LongRunError &e) {
            reader.failAt(e.line(), where + QStringLiteral(": ") + e.reason());
        }
    }

    void readSections(xml::Reader &reader)
    {
        const long long institution = attribute(reader, QLatin1StringView("INSTITUTION_ID"));
        const QString where = QStringLiteral("организация %1").arg(institution);
        naming(reader, where, [&] {
            while (reader.nextChild()) {
                const int section = attribute<int>(reader, QLatin1StringView("ID"), where);
                naming(reader, sectionText(QString::number(institution), QString::number(section)), [&] {
                    while (reader.nextChild()) readRow(reader, institution, section);
                });
            }
        });
    }

    void readRow(xml::Reader &reader, long long institution, int section)
    {
        BranchFile::Row row;
        row.line = reader.line();
        row.institution = institution;
        row.data.section = section;
        const QString where = sectionText(QString::number(institution), QString::number(section));
        row.data.row = attribute<int>(reader, QLatin1StringView("ID"), where);
        row.data.vo = attribute<int>(reader, QLatin1StringView("VO"), where);
        row.data.dic = attribute(reader, QLatin1StringView("DIC_VAL"), where);
        BranchFile::Values values{};
        naming(reader, rowText(row), [&] {
            while (reader.nextChild()) {
                const int index = valueColumn(reader, row);
                const QStringView text = reader.textView();
                if (text.isEmpty()) continue;
                const auto v = numberValue(text);
                if (!v) {
                    reader.fail(QStringLiteral("%1: значение %2 графы GR%3 не является числом")
                                    .arg(rowText(row), quotedText(text))
                                    .arg(index + FirstValueColumn));
                }
                values[size_t(index)] = *v;
            }
        });
        m_file.setValues(row, values);
        m_file.rows.push_back(row);
    }

    // The value column that the Column element names: GR3 to GR30, any case. A refusal names
    // the row and the element, and shows every character of the name (a blank after "GR3" is
    // not hidden).
    static int valueColumn(const xml::Reader &reader, const BranchFile::Row &row)
    {
        const QStringView field = reader.attributeView(QLatin1StringView("Field"));
        if ((field.size() == 3 || field.size() == 4) && field.left(2).compare(QLatin1String("GR"), Qt::CaseInsensitive) == 0 &&
            field[2] != u'0') {
            int n = 0;
            for (const QChar c : field.mid(2)) n = c.isDigit() && c.unicode() < 128 ? n * 10 + (c.unicode() - '0') : -1000;
            if (report::isValueColumn(n)) return n - FirstValueColumn;
        }
        if (field.isEmpty())
            reader.fail(QStringLiteral("%1: элемент %2 не является графой: у него нет атрибута Field").arg(rowText(row), reader.name()));
        reader.fail(QStringLiteral("%1: графа %2 (элемент %3) отсутствует в таблице T_DATA")
                        .arg(rowText(row), quotedWhole(field), reader.name()));
    }

    RecordColumns m_columns;
    QString m_codeTemplate;
    QStringList m_allowed;
    BranchFile m_file;
};

}  // namespace

namespace {

constexpr qsizetype ValueBlockSize = qsizetype(1) << 20;
// The most bytes the values of one row take: the masks and every value a double.
constexpr qsizetype MaxRowValues = qsizetype(sizeof(quint64) + sizeof(double) * ValueColumnCount);
static_assert(ValueColumnCount <= 32);

}  // namespace

void BranchFile::setValues(Row &row, const Values &values)
{
    quint64 masks = 0;  // bit i: column i is not 0; bit 32 + i: it needs a double
    char bytes[MaxRowValues];
    char *out = bytes + sizeof masks;
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (v == 0 && !std::signbit(v)) continue;
        masks |= quint64(1) << i;
        const float f = float(v);
        if (double(f) == v) {
            std::memcpy(out, &f, sizeof f);
            out += sizeof f;
        } else {
            masks |= quint64(1) << (32 + i);
            std::memcpy(out, &v, sizeof v);
            out += sizeof v;
        }
    }
    std::memcpy(bytes, &masks, sizeof masks);
    const qsizetype size = out - bytes;
    if (m_valueBlocks.empty() || m_valueBlocks.back().size() + size > ValueBlockSize) {
        m_valueBlocks.emplace_back();
        m_valueBlocks.back().reserve(ValueBlockSize);
    }
    QByteArray &block = m_valueBlocks.back();
    row.values = (m_valueBlocks.size() - 1) * size_t(ValueBlockSize) + size_t(block.size());
    block.append(bytes, size);
}

BranchFile::Values BranchFile::values(const Row &row) const
{
    Values values{};
    if (row.values == NoValues) return values;
    const char *in = m_valueBlocks[row.values / size_t(ValueBlockSize)].constData() + row.values % size_t(ValueBlockSize);
    quint64 masks;
    std::memcpy(&masks, in, sizeof masks);
    in += sizeof masks;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!(masks >> i & 1)) continue;
        if (masks >> (32 + i) & 1) {
            std::memcpy(&values[i], in, sizeof(double));
            in += sizeof(double);
        } else {
            float f;
            std::memcpy(&f, in, sizeof f);
            values[i] = f;
            in += sizeof f;
        }
    }
    return values;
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
        // Each organisation's rows looked up by its key, up to the first that holds data: the
        // list reads a few pages, not the whole table.
        QStringLiteral("SELECT T_INSTITUTION.ID, T_INSTITUTION.PARENT_ID, T_INSTITUTION.NAME, "
                       "CASE WHEN EXISTS (SELECT 1 FROM T_DATA WHERE T_DATA.ID=T_INSTITUTION.ID AND T_DATA.ID_FORM=:FORM AND %1) "
                       "THEN 1 ELSE 0 END AS CheckData "
                       "FROM T_INSTITUTION WHERE T_INSTITUTION.PARENT_ID<>T_INSTITUTION.ID ORDER BY T_INSTITUTION.ID")
            .arg(report::RowHoldsDataSql),
        {{QStringLiteral(":FORM"), formId}});
    for (const db::Row &r : rows) list.push_back({r[0].toInt64(), r[1].toInt64(), r[2].toString(), r[3].toInt() == 1});
    return list;
}

RecordColumns branchRecordColumns(db::Connection &conn) { return RecordColumns(conn, QStringLiteral("T_INSTITUTION")); }

namespace {

BranchFile parse(const RecordColumns &columns, const QString &codeTemplate, xml::Reader &reader)
{
    Parser parser(columns, codeTemplate);
    BranchFile file = parser.run(reader);
    file.documentName = reader.documentName();
    return file;
}

}  // namespace

BranchFile parseBranchXml(const RecordColumns &columns, const QByteArray &xml, const QString &codeTemplate,
                          const QString &documentName)
{
    return xml::readDocument(
        xml, [&](xml::Reader &reader) { return parse(columns, codeTemplate, reader); }, true, xml::Reader::DefaultMaxDepth,
        documentName);
}

BranchFile parseBranchXml(db::Connection &conn, const QByteArray &xml, const QString &codeTemplate,
                          const QString &documentName)
{
    return parseBranchXml(branchRecordColumns(conn), xml, codeTemplate, documentName);
}

BranchFile readBranchArchive(const RecordColumns &columns, const QString &zipPath, const QString &password,
                             const QString &codeTemplate, qint64 maxEntrySize)
{
    // The document is read as it is unpacked: only its rows are held.
    return readArchiveDocument(
        zipPath, password, maxEntrySize,
        [&](const QString &entry) {
            return QStringLiteral("%1 из архива %2").arg(QFileInfo(entry).fileName(), QFileInfo(zipPath).fileName());
        },
        [&](xml::Reader &reader) { return parse(columns, codeTemplate, reader); });
}

BranchFile readBranchArchive(db::Connection &conn, const QString &zipPath, const QString &password,
                             const QString &codeTemplate, qint64 maxEntrySize)
{
    return readBranchArchive(branchRecordColumns(conn), zipPath, password, codeTemplate, maxEntrySize);
}

RowChanges compareRows(const BranchFile &file, long long institution, int formId, std::vector<StoredRow> stored)
{
    std::vector<std::pair<RowKey, size_t>> keys;  // the file's rows of the organisation, by key
    keys.reserve(size_t(std::count_if(file.rows.begin(), file.rows.end(),
                                      [&](const BranchFile::Row &row) { return row.institution == institution; })));
    for (size_t i = 0; i < file.rows.size(); ++i) {
        const BranchFile::Row &row = file.rows[i];
        if (row.institution == institution)
            keys.push_back({RowKey{formId, row.data.vo, row.data.section, row.data.row, row.data.dic}, i});
    }
    std::sort(keys.begin(), keys.end());
    // A key given twice: the first row (in the file's order) that repeats an earlier one, and
    // the first row of its key.
    size_t repeated = file.rows.size(), first = 0;
    for (size_t i = 1, group = 0; i < keys.size(); ++i) {
        if (keys[i].first != keys[i - 1].first) {
            group = i;
        } else if (i == group + 1 && keys[i].second < repeated) {
            repeated = keys[i].second;
            first = keys[group].second;
        }
    }
    if (repeated < file.rows.size()) {
        const BranchFile::Row &row = file.rows[repeated];
        xml::Reader::failIn(file.documentName, row.line,
                            QStringLiteral("%1 повторяется в файле (впервые она встречается в строке %2)")
                                .arg(rowText(row))
                                .arg(file.rows[first].line));
    }

    // The stored rows the file carries (row id and the file's row), those it has not, and the
    // file's rows that are new. A stored row without a whole-number key is none of the file's.
    // The stored rows are sorted where they are, by key and row id.
    RowChanges changes;
    auto old = stored.begin();
    for (const StoredRow &r : stored) {
        if (r.key)
            *old++ = r;
        else
            changes.removed.push_back(r.rowid);
    }
    stored.erase(old, stored.end());
    std::sort(stored.begin(), stored.end(),
              [](const StoredRow &a, const StoredRow &b) { return std::tie(*a.key, a.rowid) < std::tie(*b.key, b.rowid); });
    std::vector<bool> known(file.rows.size(), false);
    auto k = keys.begin();
    for (const StoredRow &r : stored) {
        const RowKey &key = *r.key;
        const long long rowid = r.rowid;
        while (k != keys.end() && k->first < key) ++k;
        if (k != keys.end() && k->first == key) {
            changes.rewritten.push_back({rowid, k->second});
            known[k->second] = true;
        } else {
            changes.removed.push_back(rowid);
        }
    }
    std::sort(changes.rewritten.begin(), changes.rewritten.end());  // in the table's order
    for (size_t r = 0; r < file.rows.size(); ++r)
        if (file.rows[r].institution == institution && !known[r]) changes.added.push_back(r);
    return changes;
}

namespace {

// The organisation's rows as they are: keys and row ids only, read from the key's index. A
// key that is not all whole numbers (a fraction or a text would read as some other key) is
// left out.
std::vector<StoredRow> storedRows(db::Connection &conn, long long institution)
{
    std::vector<StoredRow> rows;
    rows.reserve(size_t(conn.scalar(QStringLiteral("SELECT count(*) FROM T_DATA WHERE ID=:ID"), {{QStringLiteral(":ID"), institution}})
                            .toInt64()));
    db::Statement select(conn, QStringLiteral("SELECT ID_FORM,ID_VO,ID_SECTION,ID_ROW,DIC_VAL,rowid,"
                                              "typeof(ID_FORM)='integer' AND typeof(ID_VO)='integer' AND "
                                              "typeof(ID_SECTION)='integer' AND typeof(ID_ROW)='integer' AND "
                                              "typeof(DIC_VAL)='integer' FROM T_DATA WHERE ID=?"));
    select.bind(1, db::Value(institution));
    while (select.next()) {
        StoredRow r{std::nullopt, select.int64Value(5)};
        if (select.int64Value(6) != 0)
            r.key = RowKey{select.int64Value(0), select.int64Value(1), select.int64Value(2), select.int64Value(3),
                           select.int64Value(4)};
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

void replaceBranch(db::Connection &conn, const BranchFile &file, const BranchRecord &record, long long branchId,
                   long long headId, int formId)
{
    const auto parent = conn.select(QStringLiteral("SELECT PARENT_ID FROM T_INSTITUTION WHERE ID=:ID"),
                                    {{QStringLiteral(":ID"), branchId}});
    if (parent.empty() || branchId == headId || parent.front()[0].toInt64() != headId)
        throw Failure(QStringLiteral("Организация %1 не является филиалом головной образовательной организации %2.")
                          .arg(branchId)
                          .arg(headId));

    // A page cache of its own size: the rows are written in the table's order, so the pages
    // that do not fit are each written once before the commit, as they would be at it; a
    // cache that holds all of them saves no writes. The connection's own size comes back after.
    const db::PageCacheSize cache(conn, 8192);

    db::Transaction tx(conn);

    // The details: every column of the record but the keys; the responsible person's only
    // when the file gives them.
    QStringList assignments;
    std::vector<db::Value> values;
    for (const report::InstitutionColumn &c : report::institutionColumns()) {
        if (c.merge == report::FromBranchFile::Key) continue;
        const db::Value *v = record.values.get(c.column);
        if (!v && c.merge == report::FromBranchFile::WhenGiven) continue;
        assignments << c.column + QStringLiteral("=?");
        values.push_back(v ? *v : db::Value());
    }
    assignments << QStringLiteral("PARENT_ID=?");
    values.push_back(db::Value(headId));
    db::Statement update(conn, QStringLiteral("UPDATE T_INSTITUTION SET %1 WHERE ID=?").arg(assignments.join(QLatin1Char(','))));
    for (size_t i = 0; i < values.size(); ++i) update.bind(int(i) + 1, values[i]);
    update.bind(int(values.size()) + 1, db::Value(branchId));
    update.exec();

    // The rows: the branch ends with exactly the file's rows. A row whose key the branch
    // already has is rewritten in place when its values differ (the database compares them),
    // a new key is inserted, and every old row that the file does not carry (of any form) is
    // deleted: the same result as deleting all old rows and inserting the file's, with far
    // fewer pages written.
    const RowChanges changes = compareRows(file, record.id, formId, storedRows(conn, branchId));

    const QString valueList = report::eachValueColumn(QStringLiteral(",GR%1"));
    QString assignList, sameList, marks;
    for (int c = FirstValueColumn; c <= LastValueColumn; ++c) {
        const int p = c - FirstValueColumn + 1;
        assignList += QStringLiteral("%1GR%2=?%3").arg(c == FirstValueColumn ? "" : ",").arg(c).arg(p);
        sameList += QStringLiteral("%1GR%2 IS ?%3").arg(c == FirstValueColumn ? "" : " AND ").arg(c).arg(p);
    }
    for (int i = 0; i < 6 + ValueColumnCount; ++i) marks += i ? QStringLiteral(",?") : QStringLiteral("?");
    // Only when a value differs: a row the database holds an empty value or a text in is
    // always rewritten.
    db::Statement rewrite(conn, QStringLiteral("UPDATE T_DATA SET %1 WHERE rowid=?%2 AND NOT (%3)")
                                    .arg(assignList)
                                    .arg(ValueColumnCount + 1)
                                    .arg(sameList));
    db::Statement insert(conn, QStringLiteral("INSERT INTO T_DATA (ID,ID_FORM,ID_VO,ID_SECTION,ID_ROW,DIC_VAL%1) VALUES (%2)")
                                   .arg(valueList, marks));
    for (const auto &[rowid, r] : changes.rewritten) {
        const BranchFile::Values values = file.values(file.rows[r]);
        for (int i = 0; i < ValueColumnCount; ++i) rewrite.bindDouble(1 + i, values[size_t(i)]);
        rewrite.bindInt64(1 + ValueColumnCount, rowid);
        rewrite.exec();
    }
    for (const size_t r : changes.added) {
        const BranchFile::Row &row = file.rows[r];
        insert.bindInt64(1, branchId);
        insert.bindInt64(2, formId);
        insert.bindInt64(3, row.data.vo);
        insert.bindInt64(4, row.data.section);
        insert.bindInt64(5, row.data.row);
        insert.bindInt64(6, row.data.dic);
        const BranchFile::Values values = file.values(row);
        for (int i = 0; i < ValueColumnCount; ++i) insert.bindDouble(7 + i, values[size_t(i)]);
        insert.exec();
    }
    db::Statement remove(conn, QStringLiteral("DELETE FROM T_DATA WHERE rowid=?"));
    for (const long long rowid : changes.removed) {
        remove.bindInt64(1, rowid);
        remove.exec();
    }
    tx.commit();
}

}  // namespace kv::exchange
