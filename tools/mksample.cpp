// Generates the sample report data that the program ships with (samples/Export_Data.xml)
// for the organisations of samples/InfoScriptGenerate.xml, and proves it with the
// program's own control run.
//
//   mksample DATABASE SAMPLES_DIR [ROUNDS [FAULTY_DIR]]
//
// DATABASE is the pristine database built by mkdb (it is copied, never changed). The tool
// fills every row that the control rules read with plausible values, then lets the check
// engine evaluate every rule and repairs each failed instance (SampleMaker.h), round after
// round; total rows of the dictionary sections are always what the program computes from
// their free rows. After each round it imports the data into a fresh copy of the database,
// as the first start does, recomputes every total row (nothing may change), checks the cells
// against the grids' rules and runs the three check sets on every organisation (the head
// selected in the main window); it stops when none gives a finding. When findings remain
// after ROUNDS rounds (default 600) it lists them and exits with 1, leaving the sample files
// untouched. With FAULTY_DIR it also writes there the small sample with known faults that the
// tests use: the head organisation with only the rows its faults need. The run starts from the
// sample already in SAMPLES_DIR when there is one (see loadEarlier), else from seeded rows;
// the environment variable SEED picks another start of its random choices (670 by default).

#include "SampleMaker.h"

#include "checks/ControlRun.h"
#include "checks/RuleBook.h"
#include "model/Form.h"
#include "platform/Settings.h"
#include "model/RecordImport.h"
#include "workspace/Totals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using namespace kv;
using namespace kv::sample;
using checks::CheckSet;

// Every row of a generic section that the within-section rules check in one pass without
// forms of study, so that rows no rule reads by itself (totals read by queries) are there.
void seedFixedRows(Data &data, const checks::RuleBook &rules, const Organisation &org)
{
    for (const auto &[section, row] : data.form().rows()) {
        if (!data.form().generic(section)) continue;
        const checks::Block *block = rules.section(CheckSet::Within, section);
        if (!block) continue;
        const bool byForm = std::any_of(block->body.begin(), block->body.end(),
                                        [](const checks::Stmt &s) { return s.type == checks::Stmt::Type::For && s.loop.slot < 0; });
        if (byForm) continue;
        const Key key{org.id, 0, section, row, 0};
        if (!data.find(key)) data.create(key, org.scale);
    }
}

// The free rows of the dictionary sections: the college's programmes (specialities and
// professions from the reference books), the region of its graduates, its vocational
// training courses, its enlarged groups of programmes.
void seedFreeRows(Data &data, const Organisation &org, long long territory)
{
    const bool head = org.id == org.parentId;
    // ППССЗ on the basic general education (row 2) and ППКРС (row 5); the head teaches more.
    const std::vector<long long> specialities = head ? std::vector<long long>{2090207, 2080201, 2130211, 2220206}
                                                     : std::vector<long long>{2080201, 2130211};
    const std::vector<long long> professions = head ? std::vector<long long>{1150105, 1080107} : std::vector<long long>{1080107};
    for (int section : {6, 7, 9, 10, 12, 13, 15, 16, 22, 23}) {
        for (int vo : {1, 5}) {
            for (long long spec : specialities) {
                if (vo == 5 && spec != specialities.front()) continue;
                data.create(Key{org.id, vo, section, 2, spec}, org.scale);
            }
            if (vo == 1) {
                // One speciality is also taught on the integrated programme (row 01).
                data.create(Key{org.id, vo, section, 1, specialities.front()}, org.scale);
                for (long long prof : professions) data.create(Key{org.id, vo, section, 5, prof}, org.scale);
            }
        }
    }
    // Admission by the region of the school document: the college's own region (row 01)
    // and two neighbouring ones (row 02, which never names the own region).
    for (int vo : {1, 5}) {
        data.create(Key{org.id, vo, 8, 1, territory}, org.scale);
        for (long long other : {80000LL, 97000LL})
            if (other != territory) data.create(Key{org.id, vo, 8, 2, other}, org.scale);
    }
    // Foreign students by state (2.2.8): general admission (row 03) and the quota (row 06).
    for (int vo : {1, 5}) {
        data.create(Key{org.id, vo, 19, 3, 398}, org.scale);
        data.create(Key{org.id, vo, 19, 6, 112}, org.scale);
    }
    // Competitions of professional skill that the students took part in (row 09).
    for (long long contest : {33005LL, 33006LL}) data.create(Key{org.id, 1, 22, 9, contest}, org.scale);
    // Vocational training, retraining and further training by profession.
    for (int section : {26, 27, 28}) {
        data.create(Key{org.id, 0, section, 1, 19756}, org.scale);
        data.create(Key{org.id, 0, section, 2, 18559}, org.scale);
        data.create(Key{org.id, 0, section, 3, 13450}, org.scale);
    }
    // Fixed assets by enlarged group of programmes, and programmes by enlarged group.
    for (long long ugs : head ? std::vector<long long>{9, 8, 13} : std::vector<long long>{8, 13}) data.create(Key{org.id, 0, 38, 11, ugs}, org.scale);
    for (long long ugs : head ? std::vector<long long>{9, 8, 13, 22} : std::vector<long long>{8, 13}) data.create(Key{org.id, 0, 54, 1, ugs}, org.scale);
    for (long long ugs : head ? std::vector<long long>{15, 8} : std::vector<long long>{8}) data.create(Key{org.id, 0, 54, 2, ugs}, org.scale);
}

// Starts from the rows of the sample in SAMPLES_DIR, so that a run after a rule change moves
// the sample no more than the repairs need. Its cells are first brought under the grids'
// rules (one-digit cells 0 or 1, cells that do not apply 0). A total row whose free rows do
// not sum to it keeps its value: its first free row takes it and the others go, and a total of
// 2.2.8 without a free row gets one: it counts foreign students by state under rows 03 and 06
// and takes free rows nowhere else. Returns false when there is no such sample.
bool loadEarlier(db::Connection &conn, Data &data, const QDir &samples)
{
    QFile f(samples.filePath(QStringLiteral("Export_Data.xml")));
    if (!f.open(QIODevice::ReadOnly)) return false;
    conn.exec(QStringLiteral("DELETE FROM T_DATA"));
    importRecords(conn, QStringLiteral("T_DATA"), f.readAll());
    QString sql = QStringLiteral("SELECT ID, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    sql += report::eachValueColumn(QStringLiteral(", GR%1"));
    db::Statement st(conn, sql + QStringLiteral(" FROM T_DATA ORDER BY ID, ID_SECTION, ID_VO, ID_ROW, DIC_VAL"));
    while (st.next()) {
        const Key key{st.value(0).toInt64(), st.value(1).toInt(), st.value(2).toInt(), st.value(3).toInt(), st.value(4).toInt64()};
        if (key.section == 19 && key.dic != 0 && key.row != 3 && key.row != 6) continue;
        data.create(key, 1.0, true);
        for (int k = report::FirstValueColumn; k <= report::LastValueColumn; ++k) {
            double v = st.value(k + 2).toDouble();
            if (data.form().notApplicable(key.section, key.row, k)) v = 0;
            if (FormFacts::oneDigit(key.section, key.row, k)) v = std::min(v, 1.0);
            if (v != 0) data.set(key, k, v);
        }
    }
    // The grouped total rows: summed from their own free rows only.
    for (const auto &[key, row] : data.all()) {
        if (key.dic != 0) continue;
        std::vector<int> summed;
        for (int k = report::FirstValueColumn; k <= report::LastValueColumn; ++k)
            if (totalRowSources(form::builtIn(), key.section, key.vo, key.row, k) == std::vector<int>{key.row}) summed.push_back(k);
        if (summed.empty()) continue;
        std::vector<Key> free;
        const auto [begin, end] = data.freeRows(key.id, key.section, key.vo);
        for (const DataRow *r = begin; r != end; ++r)
            if (r->row == key.row) free.push_back(keyOf(key.id, *r));
        bool sums = true;
        for (int k : summed) {
            double total = 0;
            for (const Key &fk : free) total += data.value(fk, k);
            sums = sums && total == row.value(k);
        }
        if (sums) continue;
        if (free.empty()) {
            // 2.2.2.2 by programme, 2.2.8 by state (Kazakhstan, Belarus); elsewhere the total goes.
            if (key.section != 11 && key.section != 19) continue;
            free.push_back(Key{key.id, key.vo, key.section, key.row, key.section == 11 ? 2090207 : key.row == 3 ? 398 : 112});
            data.create(free.back(), 1.0, true);
        }
        for (size_t i = 1; i < free.size(); ++i) data.removeFree(free[i]);
        for (int k : summed) data.set(free.front(), k, row.value(k));
    }
    conn.exec(QStringLiteral("DELETE FROM T_DATA"));
    for (const auto &[key, row] : data.all()) data.dirty.insert(key);
    return true;
}

// The quota of 2.2.8 (rows 05 to 07) is counted in the first column of each group (its rules
// make columns 4, 9 and 14 equal columns 5, 10 and 15): the other columns of the free rows under
// row 06 stay 0.
void keepQuotaColumns(Data &data, Locked &locked, const std::vector<Organisation> &orgs)
{
    for (const Organisation &org : orgs)
        for (int vo : StudyForms) {
            const auto [begin, end] = data.freeRows(org.id, 19, vo);
            std::vector<Key> rows;
            for (const DataRow *r = begin; r != end; ++r)
                if (r->row == 6) rows.push_back(keyOf(org.id, *r));
            for (const Key &k : rows)
                for (int column : {6, 7, 8, 11, 12, 13, 16, 17, 18}) {
                    data.set(k, column, 0);
                    locked.insert({k, column});
                }
        }
}

std::vector<Organisation> readOrganisations(const QByteArray &xml)
{
    std::vector<Organisation> orgs;
    QXmlStreamReader r(xml);
    Organisation cur;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("T_INSTITUTION")) cur = Organisation();
            else if (r.name() == QLatin1String("ID")) cur.id = r.readElementText().toLongLong();
            else if (r.name() == QLatin1String("PARENT_ID")) cur.parentId = r.readElementText().toLongLong();
        } else if (r.isEndElement() && r.name() == QLatin1String("T_INSTITUTION")) {
            cur.scale = cur.id == cur.parentId ? 1.0 : 0.5;
            orgs.push_back(cur);
        }
    }
    return orgs;
}

// The organisation's rows, Null read as 0 (a column a total row does not carry).
std::map<Key, std::array<double, report::ValueColumnCount>> storedRows(db::Connection &conn, long long org)
{
    std::map<Key, std::array<double, report::ValueColumnCount>> out;
    QString sql = QStringLiteral("SELECT ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    sql += report::eachValueColumn(QStringLiteral(", GR%1"));
    db::Statement st(conn, sql + QStringLiteral(" FROM T_DATA WHERE ID = :ID AND ID_FORM = 670"));
    st.bind(QStringLiteral(":ID"), org);
    while (st.next()) {
        std::array<double, report::ValueColumnCount> v{};
        for (int k = report::FirstValueColumn; k <= report::LastValueColumn; ++k) v[size_t(k - report::FirstValueColumn)] = st.value(k + 1).isNull() ? 0.0 : st.value(k + 1).toDouble();
        out[Key{org, st.value(0).toInt(), st.value(1).toInt(), st.value(2).toInt(), st.value(3).toInt64()}] = v;
    }
    return out;
}

// Imports the organisations and the data into a fresh copy of the database, as the first
// start does; recomputes every total row (a changed row counts as a fault), checks the cells
// against the grids' rules and runs the control of every organisation with the head
// selected. Returns the number of faults and findings (listed when `list`).
int verify(const QString &pristine, const QString &path, const QByteArray &details, const QByteArray &dataXml,
           const std::vector<Organisation> &orgs, long long headId, bool list)
{
    QFile::remove(path);
    if (!QFile::copy(pristine, path)) throw FileError(QStringLiteral("cannot copy ") + pristine);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    db::Connection conn;
    conn.open(path, Settings::defaultDatabaseKey());
    {
        db::Transaction transaction(conn);
        importRecords(conn, QStringLiteral("T_INSTITUTION"), details);
        importRecords(conn, QStringLiteral("T_DATA"), dataXml);
        transaction.commit();
    }
    int faults = 0;
    for (const Organisation &org : orgs) {
        const auto before = storedRows(conn, org.id);
        for (const auto &[key, values] : before)
            for (int k = report::FirstValueColumn; k <= report::LastValueColumn; ++k) {
                const double v = values[size_t(k - report::FirstValueColumn)];
                if (FormFacts::oneDigit(key.section, key.row, k) && v != 0 && v != 1) {
                    ++faults;
                    if (list) std::fprintf(stderr, "%lld section %d row %d GR%d: %g is not 0 or 1\n", org.id, key.section, key.row, k, v);
                }
            }
        for (int vo : StudyForms) recomputeTotalRows(conn, form::builtIn(), org.id, FormId, vo);
        const auto after = storedRows(conn, org.id);
        if (after != before) {
            for (const auto &[key, values] : before)
                if (!after.count(key) || after.at(key) != values) {
                    ++faults;
                    if (list) std::fprintf(stderr, "%lld vo %d section %d row %d: the total row is not its sum\n", org.id, key.vo, key.section, key.row);
                }
            for (const auto &[key, values] : after)
                if (!before.count(key)) {
                    ++faults;
                    if (list) std::fprintf(stderr, "%lld vo %d section %d row %d: a total row is missing\n", org.id, key.vo, key.section, key.row);
                }
        }
    }
    std::map<QString, int> byRule;
    for (const Organisation &org : orgs) {
        checks::ControlRun(conn, org.id, FormId, headId, FindingSeparator, checks::RuleBook::builtIn(), form::builtIn());
        faults += conn.scalar(QStringLiteral("SELECT count(*) FROM T_ERROR")).toInt();
        db::Statement names(conn, QStringLiteral("SELECT Section_ID, Name FROM T_ERROR"));
        while (names.next()) ++byRule[names.value(0).toString() + QStringLiteral(": ") + names.value(1).toString()];
        if (!list) continue;
        db::Statement st(conn, QStringLiteral("SELECT ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR"));
        while (st.next())
            std::fprintf(stderr, "%s vo %d section %d row %d dic %s: %s (%s)\n", qPrintable(st.value(0).toString()), st.value(1).toInt(),
                         st.value(2).toInt(), st.value(3).toInt(), qPrintable(st.value(4).toString()),
                         st.value(5).toString().toUtf8().constData(), st.value(6).toString().toUtf8().constData());
    }
    if (!list && !byRule.empty()) {
        // The rules that fail most, to follow the repairs.
        std::vector<std::pair<int, QString>> most;
        for (const auto &[name, n] : byRule) most.push_back({n, name});
        std::sort(most.rbegin(), most.rend());
        for (size_t i = 0; i < most.size() && i < 12; ++i) std::fprintf(stderr, "  %4d  %s\n", most[i].first, most[i].second.toUtf8().constData());
    }
    return faults;
}

// The head's record with its OKPO check digit changed.
QByteArray faultyDetails(const QByteArray &detailsXml, long long headId)
{
    const QString text = QString::fromUtf8(detailsXml);
    const QRegularExpression record(QStringLiteral("<T_INSTITUTION>\\s*<ID>%1</ID>.*?</T_INSTITUTION>").arg(headId),
                                    QRegularExpression::DotMatchesEverythingOption);
    QString head = record.match(text).captured(0);
    const QRegularExpressionMatch okpo = QRegularExpression(QStringLiteral("<OKPO>(\\d{7})(\\d)</OKPO>")).match(head);
    head.replace(okpo.captured(0), QStringLiteral("<OKPO>%1%2</OKPO>").arg(okpo.captured(1)).arg((okpo.captured(2).toInt() + 1) % 10));
    // No status that asks for sections the small sample leaves empty.
    for (const char *status : {"STATUS_BPOO", "STATUS_RUMC", "STATUS_OPCK"})
        head.replace(QRegularExpression(QStringLiteral("<%1>\\d+</%1>").arg(QLatin1String(status))), QStringLiteral("<%1>0</%1>").arg(QLatin1String(status)));
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dataroot>\n  " + head + "\n</dataroot>\n").toUtf8();
}

// The sample with known faults: the head organisation alone with one fault for each check
// set, and only the rows those faults need (the other rules repaired around them).
QByteArray faultyData(db::Connection &conn, const FormFacts &form, const checks::RuleBook &rules, long long headId, int maxRounds,
                      const std::function<int(const QByteArray &)> &findingsBut)
{
    conn.exec(QStringLiteral("DELETE FROM T_DATA"));
    std::mt19937 random(671);
    Data data(form, random);
    Repairs repairs(conn, data, rules, {Organisation{headId, headId, 1.0}}, headId);
    const auto put = [&](int vo, int section, int row, long long dic, int column, double value) {
        const Key key{headId, vo, section, row, dic};
        if (!data.find(key)) data.create(key, 1.0, true);
        data.set(key, column, value);
        repairs.locked.insert({key, column});
    };
    // Within a section: the profile code and the purpose code out of their ranges.
    put(0, 1, 1, 0, 3, 12);
    put(0, 1, 2, 0, 3, 7);
    // Across sections: 7.2 column 3 rows 01 and 02 (the sums of their programmes) above 2.1
    // column 9 rows 04 and 03, which the small sample leaves empty.
    put(0, 54, 1, 9, 3, 25);
    put(0, 54, 2, 15, 3, 18);
    // Free rows: column 12 of the integrated full-time programme of 2.2.1 above its column 7,
    // column 15 of the next one too.
    put(1, 6, 1, 2090207, 7, 20);
    put(1, 6, 1, 2090207, 12, 23);
    put(1, 6, 2, 2090207, 7, 25);
    put(1, 6, 2, 2090207, 15, 28);
    // The mandatory sections hold a figure each, so that the ministry file is refused for the
    // findings and not for empty sections: a free row of a profession in 2.2.2, else the first
    // cell that applies in the section's last row.
    std::vector<int> mandatory;
    for (const db::Row &r : conn.select(QStringLiteral("SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM = 670 AND InRep <> 0 ORDER BY ID_SECTION")))
        mandatory.push_back(r[0].toInt());
    const auto fillMandatory = [&] {
        for (int section : mandatory) {
            bool filled = false;
            for (const auto &[key, row] : data.all())
                for (int k = report::FirstValueColumn; k <= report::LastValueColumn && key.section == section && !filled; ++k) filled = !row.isNull(k) && row.value(k) > 0;
            if (filled) continue;
            if (form::builtIn().hasComputedTotals(section)) {
                const Key key{headId, 1, section, 5, 1080107};
                if (!data.find(key)) data.create(key, 1.0, true);
                data.set(key, 4, 1);
                refreshTotals(conn, data, headId, 1);
                continue;
            }
            for (auto it = form.rows().rbegin(); it != form.rows().rend(); ++it) {
                const auto [s, r] = *it;
                if (s != section || filled) continue;
                for (int k = report::FirstValueColumn; k <= report::LastValueColumn && !filled; ++k) {
                    if (!form.validColumn(s, k) || form.notApplicable(s, r, k)) continue;
                    const Key key{headId, 0, s, r, 0};
                    if (!data.find(key)) data.create(key, 1.0, true);
                    data.set(key, k, 1);
                    filled = true;
                }
            }
        }
    };
    fillMandatory();
    for (int vo : StudyForms) refreshTotals(conn, data, headId, vo);
    const QStringList meant = {QStringLiteral("Cтрока 01: допустимый диапазон [1..10]"), QStringLiteral("Cтрока 02: допустимый диапазон [1..6]"),
                               QStringLiteral("Раздел 7.2 графа 3 строка 01 <= Раздел 2.1 графа 9 строка 04"),
                               QStringLiteral("Раздел 7.2 графа 3 строка 02 <= Раздел 2.1 графа 9 строка 03"),
                               QStringLiteral("Графа 12 строка 01 <=  Графа 7 строка 01"), QStringLiteral("Графа 15 строка 02 <=  Графа 7 строка 02")};
    repairs.keep = [&](const checks::Finding &f) { return meant.contains(f.name); };
    for (int round = 1; round <= maxRounds; ++round) {
        const int repaired = repairs.round();
        fillMandatory();
        sync(conn, data);
        const int other = findingsBut(exportXml(data, headId));
        std::fprintf(stderr, "faulty round %d: %d repairs, %d other findings\n", round, repaired, other);
        if (other == 0) break;
    }
    return exportXml(data, headId);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw FileError(QStringLiteral("cannot write ") + path);
    f.write(bytes);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() > 5) {
        std::fprintf(stderr, "usage: mksample DATABASE SAMPLES_DIR [ROUNDS [FAULTY_DIR]]\n");
        return 2;
    }
    const QDir samples(args[2]);
    const int maxRounds = args.size() >= 4 ? args[3].toInt() : 600;
    try {
        QTemporaryDir tmp;
        const QString dbPath = tmp.filePath(QStringLiteral("work.mdb"));
        if (!QFile::copy(args[1], dbPath)) throw FileError(QStringLiteral("cannot copy ") + args[1]);
        QFile::setPermissions(dbPath, QFile::ReadOwner | QFile::WriteOwner);
        db::Connection conn;
        conn.open(dbPath, Settings::defaultDatabaseKey());

        QFile details(samples.filePath(QStringLiteral("InfoScriptGenerate.xml")));
        if (!details.open(QIODevice::ReadOnly)) throw FileError(QStringLiteral("cannot read ") + details.fileName());
        const QByteArray detailsXml = details.readAll();
        importRecords(conn, QStringLiteral("T_INSTITUTION"), detailsXml);
        const std::vector<Organisation> orgs = readOrganisations(detailsXml);
        long long headId = 0;
        for (const Organisation &o : orgs)
            if (o.id == o.parentId) headId = o.id;

        const FormFacts form = FormFacts::load(conn);
        std::mt19937 random(qEnvironmentVariableIsSet("SEED") ? qEnvironmentVariableIntValue("SEED") : 670);
        Data data(form, random);
        const checks::RuleBook &rules = checks::RuleBook::builtIn();
        if (!loadEarlier(conn, data, samples)) {
            for (const Organisation &org : orgs) seedFixedRows(data, rules, org);
            for (const Organisation &org : orgs)
                seedFreeRows(data, org, conn.scalar(QStringLiteral("SELECT TER FROM T_INSTITUTION WHERE ID = :ID"), {{QStringLiteral(":ID"), org.id}}).toInt());
        }
        for (const Organisation &org : orgs)
            for (int vo : StudyForms) refreshTotals(conn, data, org.id, vo);

        Repairs repairs(conn, data, rules, orgs, headId);
        keepQuotaColumns(data, repairs.locked, orgs);
        for (const Organisation &org : orgs)
            for (int vo : StudyForms) refreshTotals(conn, data, org.id, vo);
        const QString check = tmp.filePath(QStringLiteral("check.mdb"));
        int faults = -1;
        for (int round = 1; round <= maxRounds; ++round) {
            const int repaired = repairs.round();
            faults = verify(args[1], check, detailsXml, exportXml(data), orgs, headId, false);
            std::fprintf(stderr, "round %d: %d repairs, %d findings\n", round, repaired, faults);
            if (faults == 0) break;
        }
        if (faults != 0) {
            verify(args[1], check, detailsXml, exportXml(data), orgs, headId, true);
            std::fprintf(stderr, "mksample: %d findings remain; the sample was not written\n", faults);
            return 1;
        }
        writeFile(samples.filePath(QStringLiteral("Export_Data.xml")), exportXml(data));
        std::fprintf(stderr, "mksample: %zu rows written, no findings\n", data.all().size());
        if (args.size() == 5) {
            const QDir dir(args[4]);
            const QByteArray faultyInfo = faultyDetails(detailsXml, headId);
            const Organisation head{headId, headId, 1.0};
            // The findings of the faulty sample other than its six meant ones.
            const auto others = [&](const QByteArray &xml) {
                return verify(args[1], tmp.filePath(QStringLiteral("faulty.mdb")), faultyInfo, xml, {head}, headId, false) - 6;
            };
            const QByteArray faulty = faultyData(conn, form, rules, headId, maxRounds, others);
            writeFile(dir.filePath(QStringLiteral("InfoScriptGenerate.xml")), faultyInfo);
            writeFile(dir.filePath(QStringLiteral("Export_Data.xml")), faulty);
            std::fprintf(stderr, "mksample: the sample with faults, in %s, gives:\n", qPrintable(args[4]));
            verify(args[1], tmp.filePath(QStringLiteral("faulty.mdb")), faultyInfo, faulty, {head}, headId, true);
        }
    } catch (const Failure &e) {
        std::fprintf(stderr, "mksample: %s\n", e.message().toUtf8().constData());
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mksample: %s\n", e.what());
        return 1;
    }
    return 0;
}
