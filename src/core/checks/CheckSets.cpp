/*
 * Writes rule findings into T_ERROR and runs the rule blocks that produce them. FindingWriter
 * keeps findings in m_pending and inserts them with multi-row INSERT statements that are cached by
 * row count. Between replaceFindings() and finishReplacing() it first walks the existing rows in
 * rowid order and keeps each row that already equals the incoming finding; at the first difference
 * it deletes the rest and switches to inserting. CheckSets::load must run before the check
 * methods, because every block's Evaluator reads the snapshot, the section index and the owner
 * that it builds. After each block the writer is flushed, whether the block ends normally or
 * raises.
 */
#include "checks/CheckSets.h"

#include "model/Report.h"
#include "platform/FinishAlways.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace kv::checks {

namespace {

// Whether the control run walks the section.
bool walks(const std::vector<int> &sections, int section)
{
    return std::find(sections.begin(), sections.end(), section) != sections.end();
}

}  // namespace

// ------------------------------------------------------------------ findings

namespace {

// Name and ERR are text columns of 255 characters.
constexpr int TextWidth = 255;

}  // namespace

namespace {

// Builds one INSERT with `rows` tuples of eight numbered parameters, so row r takes ?r*8+1 to
// ?r*8+8; for rows = 2 that is (?1,...,?8),(?9,...,?16), which matches the positions insert()
// binds.
QString insertSql(int rows)
{
    QString sql = QStringLiteral("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) VALUES ");
    for (int r = 0; r < rows; ++r) {
        if (r > 0) sql += QLatin1Char(',');
        sql += QLatin1Char('(');
        for (int c = 1; c <= 8; ++c) {
            if (c > 1) sql += QLatin1Char(',');
            sql += QLatin1Char('?') + QString::number(r * 8 + c);
        }
        sql += QLatin1Char(')');
    }
    return sql;
}

// A finding's text as the column holds it.
QByteArray columnText(const QString &text) { return QStringView(text).left(TextWidth).toUtf8(); }

}  // namespace

FindingWriter::FindingWriter(db::Connection &conn) : m_conn(conn)
{
    // hold() sends a full batch at BatchRows findings and then clears, so this reservation is the
    // most m_pending grows to outside flush().
    m_pending.reserve(BatchRows);
}

FindingWriter::~FindingWriter()
{
    // A writer destroyed while still replacing leaves its cached SELECT reset, so that statement
    // can be used again.
    if (m_rows) m_rows->reset();
}

void FindingWriter::replaceFindings()
{
    // Starts the comparison from the first row; m_kept counts the rows confirmed so far and
    // m_rowsEnded records that the table has run out.
    m_rows = &m_conn.cached(QStringLiteral("SELECT rowid, ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR FROM T_ERROR "
                                           "ORDER BY rowid"));
    m_kept = 0;
    m_rowsEnded = false;
}

bool FindingWriter::nextRowHolds(const Finding &f)
{
    db::Statement &st = *m_rows;
    // Running out of rows means nothing lies beyond the kept ones, so stopKeeping() will delete
    // nothing.
    if (!st.next()) {
        m_rowsEnded = true;
        return false;
    }
    using S = db::Statement::Storage;
    // Both the storage type and the value must match, so a text "5" never equals the integer 5.
    // The rowid must be m_kept + 1: with rowids 1, 2, 5 the third finding differs and replacement
    // starts there.
    const auto integerIs = [&](int column, long long v) { return st.storage(column) == S::Integer && st.int64Value(column) == v; };
    const auto textIs = [&](int column, const QString &text) {
        // The stored text is compared with the finding's text cut to 255 characters and encoded as
        // UTF-8, which is exactly what insert() writes.
        return st.storage(column) == S::Text && st.utf8(column) == QByteArrayView(columnText(text));
    };
    return integerIs(0, m_kept + 1) && integerIs(1, f.id) && integerIs(2, f.formId) && integerIs(3, f.vo) &&
           integerIs(4, f.section) && integerIs(5, f.strk) && integerIs(6, f.dicVal) && textIs(7, f.name) && textIs(8, f.err);
}

void FindingWriter::stopKeeping()
{
    // Clearing m_rows ends replacing, so every later hold() goes straight to m_pending.
    db::Statement *rows = std::exchange(m_rows, nullptr);
    rows->reset();
    if (m_rowsEnded) return;
    // Emptying the whole table is cheaper than deleting its rows one by one.
    if (m_kept == 0)
        m_conn.exec(QStringLiteral("DELETE FROM T_ERROR"));
    else
        m_conn.exec(QStringLiteral("DELETE FROM T_ERROR WHERE rowid > :KEPT"), {{QStringLiteral(":KEPT"), m_kept}});
}

void FindingWriter::finishReplacing()
{
    // While m_rows is set, hold() either keeps a row or calls stopKeeping() before anything is
    // pushed, so nothing is pending then. Outside replacing, only the held findings remain to
    // insert.
    if (!m_rows) {
        flush();
        return;
    }
    // A table that holds no more rows is left alone: nothing is written to the file.
    if (!m_rowsEnded && !m_rows->next()) m_rowsEnded = true;
    stopKeeping();
}

void FindingWriter::insert(size_t first, int rows)
{
    // The map default-creates a null entry for a new row count; that statement is prepared once
    // and reused after that.
    db::Statement *&cached = m_inserts[rows];
    if (!cached) cached = &m_conn.cached(insertSql(rows));
    db::Statement &st = *cached;
    // The texts are bound where they lie and let go once the statement has run, however it ends.
    const auto release = qScopeGuard([&] {
        st.reset();
        st.clearBindings();
        m_texts.clear();
    });
    m_texts.clear();
    // Each row binds two texts. The reservation keeps the vector from reallocating while the
    // statement refers to the texts already bound.
    m_texts.reserve(size_t(rows) * 2);
    for (int r = 0; r < rows; ++r) {
        const Finding &f = m_pending[first + size_t(r)];
        // The first parameter of row r, for example 9 for r = 1, matching the numbering
        // insertSql() gives.
        const int p = r * 8 + 1;
        st.bindInt64(p, f.id).bindInt64(p + 1, f.formId).bindInt64(p + 2, f.vo).bindInt64(p + 3, f.section).bindInt64(p + 4, f.strk);
        st.bindInt64(p + 5, f.dicVal);
        m_texts.push_back(columnText(f.name));
        st.bindUtf8InPlace(p + 6, m_texts.back());
        m_texts.push_back(columnText(f.err));
        st.bindUtf8InPlace(p + 7, m_texts.back());
    }
    st.exec();
}

void FindingWriter::write(const Finding &f)
{
    // While replacing, hold() may only confirm a kept row, and then this flush inserts nothing.
    hold(f);
    flush();
}

void FindingWriter::hold(const Finding &f)
{
    if (m_rows) {
        if (nextRowHolds(f)) {
            ++m_kept;
            ++m_count;
            return;
        }
        // The first finding that differs deletes its own row and every later one; from then on
        // this finding and all later ones are inserted.
        stopKeeping();
    }
    m_pending.push_back(f);
    ++m_count;
    if (int(m_pending.size()) < BatchRows) return;
    insert(0, BatchRows);
    m_pending.clear();
}

void FindingWriter::instance(Evaluator &at, const Rule &, bool failed)
{
    if (failed) hold(at.finding());
}

void FindingWriter::flush()
{
    // What is held goes in statements of 16, 4 and 1 rows; after an error nothing stays held.
    size_t first = 0;
    // Example: 23 held findings go as one 16-row statement, one 4-row statement and three 1-row
    // statements, in order. If one of them raises, the findings before it are already inserted and
    // the rest are dropped.
    try {
        for (int rows : {16, 4, 1})
            for (; m_pending.size() - first >= size_t(rows); first += size_t(rows)) insert(first, rows);
    } catch (...) {
        m_pending.clear();
        throw;
    }
    m_pending.clear();
}

// ------------------------------------------------------------------ the check sets

CheckSets::CheckSets(db::Connection &conn, QChar separator, const RuleBook &rules, const form::Form &form)
    : m_conn(conn), m_rules(rules), m_form(form), m_separator(separator), m_writer(conn)
{
}

CheckSets::~CheckSets() = default;

void CheckSets::load(long long institutionId, int formId)
{
    // The rule queries read the organisation's rows of every form; the snapshot answers them
    // only when it holds all of them, as the database holds them.
    bool plain = false;
    m_snapshot = Snapshot::fromRows(report::readDataRows(m_conn, institutionId, formId, &plain));
    static const QString OtherFormsSql =
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM T_DATA WHERE ID=:ID AND ID_FORM<:ID_FORM) OR "
                       "EXISTS (SELECT 1 FROM T_DATA WHERE ID=:ID AND ID_FORM>:ID_FORM)");
    // The two EXISTS checks cover the forms below and above formId, so together they ask whether
    // the organisation has rows in any other form.
    const bool otherForms =
        m_conn.scalar(OtherFormsSql, {{QStringLiteral(":ID"), institutionId}, {QStringLiteral(":ID_FORM"), formId}}).toInt() != 0;
    m_owner = {institutionId, formId, plain && !otherForms};
    // The section index is built from m_snapshot, so it must follow the snapshot assignment.
    m_sections = SectionRows(m_snapshot);
}

void CheckSets::runBlock(CheckSet set, const Block &block, const QString &errId, int form, int section)
{
    // The findings before an error are kept; the error is the one reported.
    finishAlways(
        [&] {
            // Each block gets a new SnapshotCells and Evaluator, while the section index and the
            // cache of query statements are shared by all blocks of the organisation.
            SnapshotCells cells(m_snapshot, m_conn, m_owner, &m_sections, &m_statements);
            Evaluator(cells, m_writer, set, block, errId, form, section, m_parentId, m_separator).run();
        },
        [&] { m_writer.flush(); });
}

void CheckSets::checkOrganisation(long long institutionId, int formId)
{
    // The errId passed to every set is the ID as decimal text, which the Evaluator parses back for
    // findings and the head condition.
    load(institutionId, formId);
    const QString errId = QString::number(institutionId);
    for (int section : m_form.withinSections) checkWithinSection(errId, formId, section);
    checkAcrossSections(errId, formId, 0);
    for (int section : m_form.freeRowSections) checkFreeRows(errId, formId, section);
}

void CheckSets::checkWithinSection(const QString &errId, int form, int section)
{
    // A section outside the walk, or one the RuleBook has no block for, runs nothing.
    if (!walks(m_form.withinSections, section)) return;
    if (const Block *b = m_rules.section(CheckSet::Within, section)) runBlock(CheckSet::Within, *b, errId, form, section);
}

void CheckSets::checkAcrossSections(const QString &errId, int form, int section)
{
    // Only selector 0 runs; each group block then runs with section 0.
    if (section != 0) return;
    for (const Block &g : m_rules.groups()) runBlock(CheckSet::Cross, g, errId, form, 0);
}

void CheckSets::checkFreeRows(const QString &errId, int form, int section)
{
    if (!walks(m_form.freeRowSections, section)) return;
    if (const Block *b = m_rules.section(CheckSet::Dictionary, section)) runBlock(CheckSet::Dictionary, *b, errId, form, section);
}

}  // namespace kv::checks
