#include "workspace/Totals.h"

#include "model/Report.h"

#include <QStringList>

#include <array>
#include <map>
#include <optional>

namespace kv {

namespace {

QString numbers(const QList<int> &values)
{
    QStringList list;
    for (int v : values) list << QString::number(v);
    return list.join(QLatin1Char(','));
}

// The value columns in a statement's column list: "GR3, GR4, ..., GR30".
const QString kValueColumns = report::eachValueColumn(QStringLiteral("GR%1"), QStringLiteral(", "));

// The value columns GR3 to GR30 of a fixed row; none for Null.
using Cells = std::array<std::optional<double>, report::LastValueColumn - report::FirstValueColumn + 1>;
// Total rows by section and row.
using TotalCells = std::map<std::pair<int, int>, Cells>;

// Reads the value columns of a stored fixed row (from column 2 of the statement on); false when
// one holds a text or a blob, which no sum gives: such a row is written again rather than taken
// for the number it reads as.
bool readStored(const db::Statement &st, Cells &cells)
{
    bool numbers = true;
    for (size_t k = 0; k < cells.size(); ++k) {
        db::Statement::Storage stored = db::Statement::Storage::Null;
        cells[k] = st.number(int(k) + 2, &stored);
        if (stored == db::Statement::Storage::Text || stored == db::Statement::Storage::Blob) numbers = false;
    }
    return numbers;
}

class Recompute {
public:
    Recompute(db::Connection &conn, long long org, int form, int vo) : m_conn(conn), m_org(org), m_form(form), m_vo(vo) {}

    // The total rows run() would write for the sections, by section and row.
    TotalCells sums(const QList<int> &sections, const form::TotalRowKind &t)
    {
        TotalCells wanted;
        if (!t.groupedRows.isEmpty()) readSums(wanted, sections, t.lastColumn, QStringLiteral("ID_ROW"), t.groupedRows, true);
        for (const auto &[row, sources] : t.combined) readSums(wanted, sections, t.lastColumn, QString::number(row), sources, false);
        return wanted;
    }

    // The sections whose total rows, as stored, differ from what run() would write: only
    // those are written again (a recomputation that changes nothing writes nothing).
    QList<int> stale(const QList<int> &sections, const form::TotalRowKind &t)
    {
        const TotalCells wanted = sums(sections, t);
        TotalCells stored;
        db::Statement &st = m_conn.cached(QStringLiteral("SELECT ID_SECTION, ID_ROW, %1 FROM T_DATA WHERE ID=:ID AND ID_FORM=:ID_FORM "
                                                         "AND ID_VO=:ID_VO AND ID_SECTION IN (%2) AND %3 AND DIC_VAL=0")
                                              .arg(kValueColumns, numbers(sections), t.deleteRows));
        const db::ResetOnExit done(st);
        bindKey(st);
        QList<int> notNumbers;  // sections with a stored cell that holds no number
        while (st.next()) {
            const int section = int(st.int64Value(0));
            if (!readStored(st, stored[{section, int(st.int64Value(1))}])) notNumbers << section;
        }
        QList<int> result;
        for (int section : sections) {
            if (notNumbers.contains(section)) {
                result << section;
                continue;
            }
            const auto of = [section](const TotalCells &all) {
                TotalCells mine;
                for (const auto &[key, cells] : all)
                    if (key.first == section) mine.emplace(key, cells);
                return mine;
            };
            if (of(wanted) != of(stored)) result << section;
        }
        return result;
    }

    // Sections with total rows of the same kind are done together: each statement covers
    // all of them, its sums grouped by section.
    void run(const QList<int> &sections, const form::TotalRowKind &t)
    {
        exec(QStringLiteral("DELETE FROM T_DATA WHERE ID=:ID AND ID_FORM=:ID_FORM AND ID_VO=:ID_VO "
                            "AND ID_SECTION IN (%1) AND %2 AND DIC_VAL=0")
                 .arg(numbers(sections), t.deleteRows));
        if (!t.groupedRows.isEmpty()) insertSums(sections, t.lastColumn, QStringLiteral("ID_ROW"), t.groupedRows, true);
        for (const auto &[row, sources] : t.combined) insertSums(sections, t.lastColumn, QString::number(row), sources, false);
    }

    void exec(const QString &sql)
    {
        m_conn.exec(sql, {{QStringLiteral(":ID"), m_org}, {QStringLiteral(":ID_FORM"), m_form}, {QStringLiteral(":ID_VO"), m_vo}});
    }

private:
    void bindKey(db::Statement &st)
    {
        st.bind(QStringLiteral(":ID"), m_org);
        st.bind(QStringLiteral(":ID_FORM"), m_form);
        st.bind(QStringLiteral(":ID_VO"), m_vo);
    }

    // The total rows insertSums would write, the columns it leaves to their default (0) included.
    void readSums(TotalCells &into, const QList<int> &sections, int lastColumn, const QString &row, const QList<int> &sources,
                  bool grouped)
    {
        QStringList sums;
        for (int k = report::FirstValueColumn; k <= lastColumn; ++k) sums << QStringLiteral("Sum(GR%1)").arg(k);
        db::Statement &st = m_conn.cached(QStringLiteral("SELECT ID_SECTION, %1, %2 FROM T_DATA "
                                                         "WHERE (ID=:ID AND ID_FORM=:ID_FORM AND ID_VO=:ID_VO AND ID_SECTION IN (%3) "
                                                         "AND ID_ROW IN (%4) AND DIC_VAL<>0) "
                                                         "GROUP BY ID, ID_FORM, ID_VO, ID_SECTION%5")
                                              .arg(row, sums.join(QStringLiteral(", ")), numbers(sections), numbers(sources),
                                                   grouped ? QStringLiteral(", ID_ROW") : QString()));
        const db::ResetOnExit done(st);
        bindKey(st);
        while (st.next()) {
            Cells cells;
            cells.fill(0.0);
            for (int k = report::FirstValueColumn; k <= lastColumn; ++k)
                cells[size_t(k - report::FirstValueColumn)] = st.number(k - report::FirstValueColumn + 2);
            into[{int(st.int64Value(0)), int(st.int64Value(1))}] = cells;
        }
    }

    void insertSums(const QList<int> &sections, int lastColumn, const QString &row, const QList<int> &sources, bool grouped)
    {
        QStringList columns, sums;
        for (int k = report::FirstValueColumn; k <= lastColumn; ++k) {
            columns << QStringLiteral("GR%1").arg(k);
            sums << QStringLiteral("Sum(GR%1)").arg(k);
        }
        exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, %1) "
                            "SELECT ID, ID_FORM, ID_VO, ID_SECTION, %2, 0, %3 FROM T_DATA "
                            "WHERE (ID=:ID AND ID_FORM=:ID_FORM AND ID_VO=:ID_VO AND ID_SECTION IN (%4) "
                            "AND ID_ROW IN (%5) AND DIC_VAL<>0) "
                            "GROUP BY ID, ID_FORM, ID_VO, ID_SECTION%6")
                 .arg(columns.join(QStringLiteral(", ")), row, sums.join(QStringLiteral(", ")), numbers(sections),
                      numbers(sources), grouped ? QStringLiteral(", ID_ROW") : QString()));
    }

    db::Connection &m_conn;
    long long m_org;
    int m_form;
    int m_vo;
};

// A section whose column `kept` of its grouped rows is entered by hand, as stored against what
// its recomputation writes: the grouped rows summed for this form of study, the kept column
// of those rows of every form of study set to the kept values, and a row without free rows
// kept for a kept value that no row holds.
bool keptStale(db::Connection &conn, Recompute &r, long long org, int formId, int studyForm, const form::TotalRowKind &t,
               const std::map<int, double> &kept)
{
    const int section = t.sections.front();
    const size_t column = size_t(t.keptColumn - report::FirstValueColumn);
    TotalCells sums = r.sums({section}, t);
    std::map<std::pair<int, int>, Cells> stored;  // form of study and row
    db::Statement &st = conn.cached(QStringLiteral("SELECT ID_VO, ID_ROW, %1 FROM T_DATA WHERE ID=:ID AND ID_FORM=:ID_FORM "
                                                   "AND ID_SECTION=%2 AND ID_ROW IN (%3) AND DIC_VAL=0")
                                        .arg(kValueColumns)
                                        .arg(section)
                                        .arg(numbers(t.groupedRows)));
    const db::ResetOnExit done(st);
    st.bind(QStringLiteral(":ID"), org);
    st.bind(QStringLiteral(":ID_FORM"), formId);
    while (st.next())
        if (!readStored(st, stored[{int(st.int64Value(0)), int(st.int64Value(1))}])) return true;
    std::map<std::pair<int, int>, Cells> wanted;
    for (const auto &[key, cells] : stored)
        if (key.first != studyForm) wanted[key] = cells;
    for (const auto &[row, value] : kept) {
        bool elsewhere = false;
        for (auto &[key, cells] : wanted)
            if (key.second == row) {
                cells[column] = value;
                elsewhere = true;
            }
        if (const auto it = sums.find({section, row}); it != sums.end()) {
            Cells cells = it->second;
            cells[column] = value;
            wanted[{studyForm, row}] = cells;
        } else if (!elsewhere && value != 0.0) {
            Cells cells;
            cells.fill(0.0);
            cells[column] = value;
            wanted[{studyForm, row}] = cells;
        }
    }
    return wanted != stored;
}

// Recomputes the total rows of a section whose column `kept` is entered by hand: that column
// survives.
void recomputeKept(db::Connection &conn, Recompute &r, long long org, int formId, int studyForm, const form::TotalRowKind &t)
{
    const int section = t.sections.front();
    const QString column = QStringLiteral("GR%1").arg(t.keptColumn);
    QStringList sums;
    for (int row : t.groupedRows) sums << QStringLiteral("Sum(CASE WHEN id_row = %1 THEN %2 ELSE 0 END)").arg(row).arg(column);
    const auto stored = conn.select(QStringLiteral("SELECT %1 FROM T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID "
                                                   "WHERE T_INSTITUTION.ID = :ID AND T_DATA.ID_Form = :ID_FORM AND T_DATA.Dic_Val = 0 "
                                                   "AND T_DATA.ID_Section = %2")
                                        .arg(sums.join(QStringLiteral(", ")))
                                        .arg(section),
                                    {{QStringLiteral(":ID"), org}, {QStringLiteral(":ID_FORM"), formId}});
    std::map<int, double> kept;
    for (qsizetype i = 0; i < t.groupedRows.size(); ++i)
        kept[t.groupedRows[i]] = stored.size() == 1 ? stored[0][size_t(i)].toDouble() : 0.0;
    if (!keptStale(conn, r, org, formId, studyForm, t, kept)) return;
    r.run({section}, t);
    for (const auto &[row, value] : kept) {
        const int updated =
            conn.exec(QStringLiteral("UPDATE T_DATA SET %1 = :V WHERE T_DATA.ID = :ID AND T_DATA.ID_Form = :ID_FORM "
                                     "AND T_DATA.Dic_Val = 0 AND T_DATA.ID_Section = %2 AND T_DATA.ID_ROW = :R")
                          .arg(column)
                          .arg(section),
                      {{QStringLiteral(":V"), value},
                       {QStringLiteral(":ID"), org},
                       {QStringLiteral(":ID_FORM"), formId},
                       {QStringLiteral(":R"), row}});
        // A total row without free rows is gone after the recomputation; a value typed into
        // its kept column brings it back rather than being lost.
        if (updated == 0 && value != 0.0)
            conn.exec(QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, %1) "
                                     "VALUES (:ID, :ID_FORM, :VO, %2, :R, 0, :V)")
                          .arg(column)
                          .arg(section),
                      {{QStringLiteral(":ID"), org},
                       {QStringLiteral(":ID_FORM"), formId},
                       {QStringLiteral(":VO"), studyForm},
                       {QStringLiteral(":R"), row},
                       {QStringLiteral(":V"), value}});
    }
}

}  // namespace

void recomputeTotalRows(db::Connection &conn, const form::Form &form, long long org, int formId, int studyForm, int onlySection)
{
    // Every section is read first; only those whose total rows differ from their sums are
    // written, so a recomputation that finds them right leaves the database file untouched.
    db::Transaction tx(conn);
    Recompute r(conn, org, formId, studyForm);
    for (const form::TotalRowKind &t : form.totalRows) {
        if (t.withoutStudyForm != (studyForm == 0)) continue;
        QList<int> sections = t.sections;
        if (onlySection != 0) sections = sections.contains(onlySection) ? QList<int>{onlySection} : QList<int>{};
        if (sections.isEmpty()) continue;
        if (t.keptColumn) {
            recomputeKept(conn, r, org, formId, studyForm, t);
            continue;
        }
        const QList<int> stale = r.stale(sections, t);
        if (!stale.isEmpty()) r.run(stale, t);
    }
    tx.commit();
}

std::vector<int> totalRowSources(const form::Form &form, int section, int studyForm, int row, int column)
{
    const form::TotalRowKind *t = form.totalRowsOf(section, studyForm);
    if (!t || column < report::FirstValueColumn || column > t->lastColumn) return {};
    if (t->groupedRows.contains(row)) return {row};
    for (const auto &[total, sources] : t->combined)
        if (total == row) return std::vector<int>(sources.begin(), sources.end());
    return {};
}

void OwedTotals::recompute(db::Connection &conn, const form::Form &form, long long org, int formId, int studyForm)
{
    m_owed.emplace(org, formId, studyForm);
    settle(conn, form);
}

std::optional<db::Connection::RowsMark> OwedTotals::foundRight(db::Connection &conn, long long org, int formId, int studyForm)
{
    const Key key{org, formId, studyForm};
    if (!m_right || m_right->first != key) return std::nullopt;  // the database is not asked
    const std::optional<db::Connection::RowsMark> now = conn.rowsMark();
    return isRight(key, now) ? now : std::nullopt;
}

bool OwedTotals::isRight(const Key &key, const std::optional<db::Connection::RowsMark> &now) const
{
    return m_right && now && m_right->first == key && m_right->second == *now;
}

void OwedTotals::stillRight(db::Connection &conn, long long org, int formId, int studyForm, const db::Connection::RowsMark &before)
{
    const std::optional<db::Connection::RowsMark> now = conn.rowsMark();
    if (now && now->opening == before.opening && now->dataVersion == before.dataVersion)
        m_right.emplace(Key{org, formId, studyForm}, *now);
    else
        m_right.reset();
}

void OwedTotals::settle(db::Connection &conn, const form::Form &form)
{
    while (!m_owed.empty()) {
        const Key key = *m_owed.begin();
        const auto [org, formId, studyForm] = key;
        try {
            // Nothing written since the total rows were found right: they still are.
            const std::optional<db::Connection::RowsMark> before = conn.rowsMark();
            if (!isRight(key, before)) {
                recomputeTotalRows(conn, form, org, formId, studyForm);
                // Only a recomputation that wrote nothing is remembered: the same rows give
                // the same outcome.
                const std::optional<db::Connection::RowsMark> after = conn.rowsMark();
                if (before && after && *before == *after) m_right.emplace(key, *after);
            }
        } catch (const db::Error &e) {
            QString reason = e.reason().isEmpty() ? e.message() : e.reason();
            if (!reason.isEmpty()) reason[0] = reason[0].toLower();
            throw db::Error(QStringLiteral("Не удалось пересчитать итоговые строки"), reason, e.detail(), e.code(),
                            QStringLiteral("Итоговые строки будут пересчитаны при следующем сохранении, переходе на "
                                           "другую страницу или команде."));
        }
        m_owed.erase(m_owed.begin());
    }
}

}  // namespace kv
