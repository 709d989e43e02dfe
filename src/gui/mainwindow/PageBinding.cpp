// Binding the visible page to the current organisation, and posting its pending edit.

#include "gui/mainwindow/MainWindow.h"

#include "model/DesignedPages.h"
#include "model/Report.h"
#include "model/Workspace.h"
#include "platform/Dialogs.h"
#include "gui/refbooks/DictionaryPages.h"
#include "gui/mainwindow/RadioGroup.h"
#include "workspace/SectionBinding.h"
#include "gui/grid/SectionGrid.h"
#include "gui/grid/SectionModel.h"
#include "workspace/Totals.h"

#include <QAction>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

namespace kv {

namespace {

// Generic sections whose page has an appendix grid posted with the main one.
bool isGenericTag(int tag) { return tag >= 1 && tag <= report::SectionCount && !report::isDictionarySection(tag); }

QString colourName(InfoColour c)
{
    switch (c) {
    case InfoColour::Blue: return QStringLiteral("#0000FF");
    case InfoColour::Teal: return QStringLiteral("#008080");
    case InfoColour::Purple: return QStringLiteral("#800080");
    case InfoColour::Red: return QStringLiteral("#FF0000");
    case InfoColour::Maroon: break;
    }
    return QStringLiteral("#800000");
}

// The sections whose totals sub-page also shows an appendix grid.
bool totalsHaveAppendix(int tag)
{
    for (int t : {9, 11, 22, 23, 26, 27, 38})
        if (t == tag) return true;
    return false;
}

// A filter on the row number of the fixed rows.
std::function<bool(const DataSet &, int)> rowFilter(std::function<bool(int)> keep)
{
    return [keep = std::move(keep)](const DataSet &d, int src) {
        return keep(d.sourceValue(src, d.fieldIndex(QStringLiteral("ID_ROW"))).toInt());
    };
}

}  // namespace
void MainWindow::setDataSourcesEnabled(bool enabled)
{
    const int tag = activeTag();
    for (auto &[t, p] : m_pages) {
        const bool on = enabled && t == tag;
        if (p.model) p.model->setDataSet(on ? &m_fixedRows : nullptr);
        if (p.appendixModel) p.appendixModel->setDataSet(on ? &m_appendixRows : nullptr);
    }
}

void MainWindow::bindCurrentPage()
{
    if (!m_sectionTabs->currentWidget()) return;
    // The page left is saved first, while the window still shows it.
    if (!postBeforeBinding()) return;
    QWidget *active = m_sectionTabs->currentWidget();
    const int tag = activeTag();
    ensurePageBuilt(tag);
    active->setUpdatesEnabled(false);
    struct Show {
        QWidget *w;
        ~Show() { w->setUpdatesEnabled(true); }
    } show{active};

    const Institution *inst = m_session.current();
    const bool branch = inst && !inst->isHead();
    if (QWidget *founders = m_sectionTabs->widget(3)) founders->setEnabled(!branch);
    showCommandsFor(branch);

    setDataSourcesEnabled(false);
    m_fixedRows.close();
    m_appendixRows.close();

    const RadioGroup *radio = hasStudyFormChoice(tag) ? radioGroup(tag) : nullptr;
    const StudyFormChoice form = studyFormFor(tag, radio ? radio->itemIndex() : -1);
    WorkspaceContext &ws = m_session.workspace();
    ws.studyForm = form.code;
    m_infoLine->setText(m_sectionTabs->tabText(m_sectionTabs->currentIndex()) + form.suffix);
    m_infoLine->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(form.colour)));

    // Without an organisation (the reconnection could not open the lookups and has said why)
    // the page shows no rows; the commands that need one say so when they are given.
    if (!inst) {
        m_bound = currentPageState();
        return;
    }
    if (isGenericTag(tag))
        bindGenericSection(inst->id, ws.formId, ws.studyForm, tag);
    else
        bindDictionarySection(inst->id, ws.formId, ws.studyForm, tag);

    m_fixedRows.open(dm().conn(), fixedRowsSql(), fixedRowsParams(inst->id, ws.formId, ws.studyForm, tag));
    m_appendixRows.open(dm().conn(), fixedRowsSql(), fixedRowsParams(inst->id, ws.formId, ws.studyForm, tag));
    applyCellProtection(ws.formId, tag);
    applyFieldFormats(ws.formId, tag);
    setDataSourcesEnabled(true);
    m_bound = currentPageState();
}

bool MainWindow::pageChangeUnderWay() const
{
    if (!m_bound) return false;
    if (m_sectionTabs->currentIndex() != m_bound->tab) return true;
    // The section is the one bound, so its page is built already.
    const QTabWidget *pc = subPages(activeTag());
    return pc && pc->currentIndex() != m_bound->subPage;
}

MainWindow::BoundPage MainWindow::currentPageState() const
{
    BoundPage page;
    page.tab = m_sectionTabs->currentIndex();
    const int tag = activeTag();
    if (const QTabWidget *pc = subPages(tag)) page.subPage = pc->currentIndex();
    if (const RadioGroup *radio = hasStudyFormChoice(tag) ? radioGroup(tag) : nullptr) page.radioItem = radio->itemIndex();
    page.institution = m_session.currentIndex();
    return page;
}

void MainWindow::restorePageState(const BoundPage &page)
{
    {
        const QSignalBlocker block(m_sectionTabs);
        m_sectionTabs->setCurrentIndex(page.tab);
    }
    const int tag = activeTag();
    if (QTabWidget *pc = subPages(tag); pc && page.subPage >= 0) {
        const QSignalBlocker block(pc);
        pc->setCurrentIndex(page.subPage);
    }
    if (RadioGroup *radio = hasStudyFormChoice(tag) ? radioGroup(tag) : nullptr; radio && page.radioItem >= 0)
        radio->setItemIndex(page.radioItem);
    if (page.institution != m_session.currentIndex()) {
        m_session.setCurrentIndex(page.institution);
        fillChooser();
    }
}

bool MainWindow::postBeforeBinding()
{
    for (SectionGrid *g : m_sectionTabs->findChildren<SectionGrid *>())
        if (g->cellEditor()) g->commitEditor();
    const std::pair<DataSet *, std::function<void()>> posts[] = {
        {&m_fixedRows, [this] { m_fixedRows.post(); }},
        {&m_appendixRows, [this] { m_appendixRows.post(); }},
        {&dm().freeRows, [this] { m_dictionary->postPendingFreeRow(); }},
        {&dm().founders, [this] { dm().founders.post(); }},
    };
    // A failure is told with the page it is about: while its message is open, the tab bar, the
    // page and the information line show the section that was bound, and the one asked for
    // follows once the message is closed.
    const auto tell = [this](const std::exception_ptr &failure) {
        const BoundPage wanted = currentPageState();
        if (!m_bound || wanted == *m_bound) return showException(failure);
        restorePageState(*m_bound);
        showException(failure);
        restorePageState(wanted);
    };
    bool told = false;
    for (const auto &[d, post] : posts) {
        try {
            post();
        } catch (const Failure &e) {
            // Nothing is wrong with the values: they stay on the page that holds them, to be
            // saved once the database can be written again.
            if (e.fromEnvironment() && d->isModified() && m_bound) {
                restorePageState(*m_bound);
                if (m_leavingPostFailed) return false;
                throw;
            }
            tell(std::current_exception());
            d->cancel();
            told = true;
        }
    }
    // Owed total rows are told about once and stay owed; the page to come is bound all the same.
    if (!told) {
        try {
            m_session.owedTotals().settle(dm().conn());
        } catch (const Failure &) {
            tell(std::current_exception());
        }
    }
    return true;
}

void MainWindow::postOnLeaving()
{
    // The focus leaves the grid because its page is being left (the tab bar has already moved
    // on): the page change posts the edit itself and tells a failure with the page left.
    if (pageChangeUnderWay()) return;
    if (guarded([this] { postPendingEdit(); })) return;
    m_leavingPostFailed = true;
    QTimer::singleShot(0, this, [this] { m_leavingPostFailed = false; });
}

void MainWindow::bindGenericSection(long long inst, int form, int vo, int section)
{
    createFixedRows(dm().conn(), inst, form, vo, section);
    const RowRange range = sectionRowRange(dm().conn(), form, section);
    m_fixedRows.setFilter(rowFilter([num = range.num](int row) { return row <= num; }));
    m_appendixRows.setFilter(rowFilter([first = range.numAppendix](int row) { return row >= first; }));
}

void MainWindow::bindDictionarySection(long long inst, int form, int vo, int section)
{
    m_dictionary->bindSection(inst, form, vo, section);
}

void MainWindow::applyCellProtection(int form, int section)
{
    const Institution *inst = m_session.current();
    const bool p1 = inst && inst->p1Protected();
    const auto cells = kv::protectedCells(dm().conn(), form, section, p1);
    if (SectionModel *m = model(section)) m->setProtectedCells(cells, p1);
    if (SectionModel *m = model(section, true)) m->setProtectedCells(cells, p1);
}

void MainWindow::applyFieldFormats(int form, int section)
{
    const int tag = activeTag();
    DataSet &free = dm().freeRows;
    auto set = [&free](std::initializer_list<int> columns, const QString &f) {
        for (int k : columns) free.setFormat(QStringLiteral("GR%1").arg(k), {f, f});
    };
    const QString whole = QStringLiteral("0");
    if (tag == 6) {
        set({6, 12, 14, 16, 17, 18, 19}, whole);
        set({20, 21, 22, 23}, QStringLiteral("0.00"));
    } else if (tag == 12) {
        set({6, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23}, whole);
        set({19}, QStringLiteral("0.00"));
    } else if (tag == 38) {
        const bool groups = subPages(38) && subPages(38)->currentIndex() == 0;
        set({3, 4, 5, 6, 7, 8, 9, 10}, groups ? QStringLiteral("0.0") : whole);
    } else {
        // GR10 goes back to its plain format too, so the tenths of section 4.1 never leak
        // into the free rows of another section.
        set({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, whole);
    }
    applyDefaultFormats(m_fixedRows, false);
    applyDefaultFormats(m_appendixRows, true);
    applyDescriptionFormats(dm().conn(), m_fixedRows, form, section, false);
    applyDescriptionFormats(dm().conn(), m_appendixRows, form, section, true);
}

// ------------------------------------------------------------------ posting

void MainWindow::commitEditors()
{
    const auto it = m_pages.find(activeTag());
    if (it == m_pages.end()) return;
    if (it->second.grid) it->second.grid->commitEditor();
    if (it->second.appendixGrid) it->second.appendixGrid->commitEditor();
    if (it->second.subPages)
        for (SectionGrid *g : it->second.subPages->findChildren<SectionGrid *>()) g->commitEditor();
}

void MainWindow::postPendingEdit()
{
    [this] {
        const int tag = activeTag();
        if (tag <= 0 || tag > report::SectionCount) return;
        commitEditors();
        if (tag == 4) {
            dm().founders.post();
            return;
        }
        if (isGenericTag(tag)) {
            m_fixedRows.post();
            m_appendixRows.post();
            return;
        }
        const DesignedPage *d = designedPage(tag);
        const QTabWidget *pc = subPages(tag);
        if (!d || !pc) return;
        const int index = pc->currentIndex();
        if (index >= 0 && index < d->totalsSubPage) {
            dm().freeRows.post();
            recomputeTotals();
        } else if (index == d->totalsSubPage) {
            m_fixedRows.post();
            if (totalsHaveAppendix(tag)) m_appendixRows.post();
        }
    }();
    // Total rows an earlier failure left behind their free rows are recomputed before
    // anything reads them.
    m_session.owedTotals().settle(dm().conn());
}

void MainWindow::cancelPendingEdits()
{
    for (SectionGrid *g : m_sectionTabs->findChildren<SectionGrid *>()) g->discardEditor();
    for (DataSet *d : {&m_fixedRows, &m_appendixRows, &dm().freeRows, &dm().founders}) d->cancel();
}

void MainWindow::recomputeTotals()
{
    const Institution *inst = m_session.current();
    if (!inst) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    const WorkspaceContext &ws = m_session.workspace();
    m_session.owedTotals().recompute(dm().conn(), inst->id, ws.formId, ws.studyForm);
}

}  // namespace kv
