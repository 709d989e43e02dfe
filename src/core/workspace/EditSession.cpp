#include "workspace/EditSession.h"

#include "model/Institution.h"
#include "model/Report.h"
#include "platform/Errors.h"
#include "model/ProgramData.h"

#include <exception>

namespace kv {

namespace {

bool isGenericSection(const form::Form &form, int section) { return section >= 1 && !form.isDesigned(section); }

// A filter on the row number of the fixed rows.
std::function<bool(const DataSet &, int)> rowFilter(std::function<bool(int)> keep)
{
    return [keep = std::move(keep)](const DataSet &d, int src) {
        return keep(d.sourceValue(src, d.fieldIndex(QStringLiteral("ID_ROW"))).toInt());
    };
}

}  // namespace

EditSession::EditSession(ProgramData &dm, WorkspaceContext &workspace)
    : m_dm(dm),
      m_workspace(workspace),
      m_fixedRows(QStringLiteral("T_DATA"), report::DataKeyFields),
      m_appendixRows(QStringLiteral("T_DATA"), report::DataKeyFields),
      m_freeRows(std::make_shared<DataSet>(QStringLiteral("T_DATA"), report::DataKeyFields)),
      m_founders(std::make_shared<DataSet>(QStringLiteral("T_LIST_UCH"), QStringList{QStringLiteral("REC")}))
{
    m_fixedRows.setCalculatedFields(fixedRowLookupFields());
    m_appendixRows.setCalculatedFields(fixedRowLookupFields());
    m_dm.closeOnDisconnect(m_freeRows);
    m_dm.closeOnDisconnect(m_founders);
}

void EditSession::setConflictResolver(const ConflictResolver &resolve)
{
    for (DataSet *d : {&m_fixedRows, &m_appendixRows, m_freeRows.get(), m_founders.get()}) d->setConflictResolver(resolve);
}

void EditSession::close()
{
    m_fixedRows.close();
    m_appendixRows.close();
}

void EditSession::closeAll()
{
    close();
    m_freeRows->close();
    m_founders->close();
}

void EditSession::openFounders() { refbooks::openFounders(*m_founders, m_dm.conn()); }

const refbooks::FreeSubPage *EditSession::freeSubPage() const
{
    return m_rows == PageRows::FreeRows ? m_dm.form().freeSubPage(m_section, m_subPage) : nullptr;
}

bool EditSession::deleteFreeRow(int row)
{
    DataSet &free = *m_freeRows;
    if (m_rows != PageRows::FreeRows || !free.isOpen() || free.isModified()) return false;
    if (row < 0 || row >= free.rowCount()) return false;
    free.deleteRow(row);
    return true;
}

void EditSession::bind(const Institution *institution, int section, int subPage, uint8_t studyForm)
{
    close();
    m_workspace.studyForm = studyForm;
    m_section = section;
    m_subPage = subPage;
    m_hasInstitution = institution != nullptr;
    m_institution = institution ? institution->id : 0;
    m_p1Protected = institution && institution->p1Protected();
    m_rows = PageRows::None;
    m_protected.clear();
    // Without an organisation (the reconnection could not open the lookups and has said why)
    // the page shows no rows.
    if (!institution) return;

    const int form = m_workspace.formId;
    if (isGenericSection(m_dm.form(), section))
        bindGeneric(institution->id, form, studyForm, section);
    else
        bindDictionary(institution->id, form, studyForm, section, subPage);

    db::Connection &conn = m_dm.conn();
    m_fixedRows.open(conn, fixedRowsSql(), fixedRowsParams(institution->id, form, studyForm, section));
    // The appendix shows other rows of the same query, read once for both.
    m_appendixRows.openSame(m_fixedRows);
    m_protected = kv::protectedCells(conn, form, section, m_p1Protected);
    applyFormats(form, section, subPage);
}

void EditSession::bindGeneric(long long institution, int form, int vo, int section)
{
    db::Connection &conn = m_dm.conn();
    createFixedRows(conn, institution, form, vo, section);
    const RowRange range = sectionRowRange(conn, form, section);
    m_fixedRows.setFilter(rowFilter([num = range.num](int row) { return row <= num; }));
    m_appendixRows.setFilter(rowFilter([first = range.numAppendix](int row) { return row >= first; }));
    m_rows = PageRows::Fixed;
}

void EditSession::bindDictionary(long long institution, int form, int vo, int section, int subPage)
{
    db::Connection &conn = m_dm.conn();
    const form::Form &description = m_dm.form();
    const form::Page *s = description.dictionarySection(section);

    // An edit still pending in the free rows of the sub-page left is saved, with the totals
    // it changes, before any rows are read again.
    postFreeRows();

    if (s && subPage == s->totalsSubPage()) {
        m_fixedRows.clearFilter();
        m_appendixRows.clearFilter();
        // The total rows shown are the sums of the free rows as they are stored now,
        // whatever wrote them.
        if (description.hasComputedTotals(section)) m_owedTotals.recompute(conn, description, institution, form, vo);
        createFixedRows(conn, institution, form, vo, section);
        const RowRange range = sectionRowRange(conn, form, section);
        m_fixedRows.setFilter(rowFilter([last = range.num](int row) { return row <= last; }));
        m_appendixRows.setFilter(rowFilter([first = range.numAppendix](int row) { return row >= first; }));
        m_rows = PageRows::Totals;
        return;
    }

    // The founders are read again with their page, so that what another copy of the program
    // saved shows; an edit pending in them is saved first.
    if (section == description.foundersSection) {
        m_founders->post();
        openFounders();
        m_rows = PageRows::Founders;
    }

    DataSet &free = *m_freeRows;
    free.clearFilter();
    const refbooks::FreeSubPage *page = description.freeSubPage(section, subPage);
    if (!page) return;
    refbooks::openFreeRows(free, conn, page->book, institution, form, vo, section, page->row);
    m_rows = PageRows::FreeRows;
}

void EditSession::applyFormats(int form, int section, int subPage)
{
    // Columns no format names keep the one they had.
    for (const form::FreeRowFormat *f : m_dm.form().freeRowFormatsOf(section, subPage))
        for (int k : f->columns) m_freeRows->setFormat(QStringLiteral("GR%1").arg(k), {f->format, f->format});
    db::Connection &conn = m_dm.conn();
    applyDefaultFormats(m_fixedRows, false);
    applyDefaultFormats(m_appendixRows, true);
    applyDescriptionFormats(conn, m_fixedRows, form, section, false);
    applyDescriptionFormats(conn, m_appendixRows, form, section, true);
}

void EditSession::postPending()
{
    [this] {
        const int section = m_section;
        const form::Form &form = m_dm.form();
        if (section <= 0) return;
        if (section == form.foundersSection) {
            m_founders->post();
            return;
        }
        if (isGenericSection(form, section)) {
            m_fixedRows.post();
            m_appendixRows.post();
            return;
        }
        const form::Page *d = form.page(section);
        if (!d || m_subPage < 0) return;
        const int totals = d->totalsSubPage();
        if (m_subPage < totals) {
            if (m_freeRows->isModified())
                postFreeRows();
            else
                recomputeTotals();
        } else if (m_subPage == totals) {
            m_fixedRows.post();
            if (form.totalsShowAppendix(section)) m_appendixRows.post();
        }
    }();
    // Total rows an earlier failure left behind their free rows are recomputed before
    // anything reads them.
    m_owedTotals.settle(m_dm.conn(), m_dm.form());
}

void EditSession::postFreeRows()
{
    DataSet &pending = *m_freeRows;
    if (!pending.isModified()) return;
    const int row = pending.pendingRow();
    const long long org = pending.value(row, QStringLiteral("ID")).toInt64();
    const int pendingForm = pending.value(row, QStringLiteral("ID_FORM")).toInt();
    const int pendingVo = pending.value(row, QStringLiteral("ID_VO")).toInt();
    // The row's values and the total rows they change are committed together. Totals the
    // database refuses are owed: the values are saved all the same, and the refusal is told.
    bool recomputed = false;
    std::exception_ptr totalsRefused;
    pending.postWith([&] {
        recomputed = true;
        try {
            m_owedTotals.recompute(m_dm.conn(), m_dm.form(), org, pendingForm, pendingVo);
        } catch (const db::Error &) {
            totalsRefused = std::current_exception();
        }
    });
    if (totalsRefused) std::rethrow_exception(totalsRefused);
    if (!recomputed) m_owedTotals.recompute(m_dm.conn(), m_dm.form(), org, pendingForm, pendingVo);
}

void EditSession::saveAllPending(bool keepUnsaved, const std::function<void(std::exception_ptr)> &refused)
{
    const std::pair<DataSet *, std::function<void()>> posts[] = {
        {&m_fixedRows, [this] { m_fixedRows.post(); }},
        {&m_appendixRows, [this] { m_appendixRows.post(); }},
        {m_freeRows.get(), [this] { postFreeRows(); }},
        {m_founders.get(), [this] { m_founders->post(); }},
    };
    bool told = false;
    for (const auto &[d, post] : posts) {
        try {
            post();
        } catch (const Failure &e) {
            // Nothing is wrong with the values: they stay where they are, to be saved once the
            // database can be written again.
            if (e.fromEnvironment() && d->isModified() && keepUnsaved) throw;
            refused(std::current_exception());
            d->cancel();
            told = true;
        }
    }
    // Owed total rows are told about once and stay owed.
    if (!told) {
        try {
            m_owedTotals.settle(m_dm.conn(), m_dm.form());
        } catch (const Failure &) {
            refused(std::current_exception());
        }
    }
}

void EditSession::recomputeTotals()
{
    if (!m_hasInstitution) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    m_owedTotals.recompute(m_dm.conn(), m_dm.form(), m_institution, m_workspace.formId, m_workspace.studyForm);
}

bool EditSession::hasPending() const
{
    return m_fixedRows.isModified() || m_appendixRows.isModified() || m_freeRows->isModified() ||
           m_founders->isModified() || !m_owedTotals.empty();
}

void EditSession::cancelPending()
{
    for (DataSet *d : {&m_fixedRows, &m_appendixRows, m_freeRows.get(), m_founders.get()}) d->cancel();
}

refbooks::AppendResult EditSession::appendFreeRow(long long entry)
{
    const refbooks::FreeSubPage *page = freeSubPage();
    if (!page || !m_hasInstitution) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    const refbooks::FreeRowKey key{m_institution, m_workspace.formId, m_workspace.studyForm, m_section, page->row, entry};
    DataSet &free = *m_freeRows;
    // A pending edit is saved first, on its own, as before any row is added.
    free.post();
    // The rows shown now, shown again should the add fail and the rows then not be read anew
    // (the database not readable until what failed is undone): the row read within the failed
    // transaction is not shown as added.
    DataSet shown(QStringLiteral("T_DATA"), report::DataKeyFields);
    shown.openSame(free);
    // The row and the total rows of its section that it changes are written together: one
    // transaction, so the file is forced to the disk once, and the posting that follows finds
    // the totals right and writes nothing.
    db::Connection &conn = m_dm.conn();
    const std::optional<db::Connection::RowsMark> totalsRight = m_owedTotals.foundRight(conn, key.inst, key.form, key.vo);
    try {
        db::Transaction tx(conn);
        const refbooks::AppendResult result = refbooks::appendFreeRow(free, key);
        bool owed = false;
        if (result == refbooks::AppendResult::Added) {
            try {
                recomputeTotalRows(conn, m_dm.form(), key.inst, key.form, key.vo, key.section);
            } catch (const db::Error &) {
                // The row stays; its totals are recomputed when the edit is posted.
                m_owedTotals.owe(key.inst, key.form, key.vo);
                owed = true;
            }
        }
        tx.commit();
        if (totalsRight && !owed) m_owedTotals.stillRight(conn, key.inst, key.form, key.vo, *totalsRight);
        return result;
    } catch (...) {
        // Nothing was added: the rows shown are read again without the row, or those shown
        // before are put back (a failure to read them leaves the first failure to be told).
        try {
            if (free.isOpen()) free.refresh();
        } catch (const Failure &) {
            free.openSame(shown);
        }
        throw;
    }
}

}  // namespace kv
