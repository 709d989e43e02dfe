// Binding the visible page to the current organisation, and posting its pending edit.

#include "gui/mainwindow/PageBinding.h"

#include "model/Form.h"
#include "gui/mainwindow/CommandBar.h"
#include "gui/mainwindow/SectionPages.h"
#include "gui/mainwindow/SectionTabs.h"
#include "gui/platform/Dialogs.h"
#include "gui/refbooks/DictionaryPages.h"
#include "refbooks/RefBooks.h"
#include "gui/mainwindow/RadioGroup.h"
#include "workspace/EditSession.h"
#include "workspace/SectionBinding.h"
#include "gui/grid/SectionGrid.h"
#include "gui/grid/SectionModel.h"
#include "model/ProgramData.h"
#include "workspace/Session.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

namespace kv {

namespace {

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

}  // namespace

PageBinding::PageBinding(Session &session, Dialogs &dialogs, Parts parts, QObject *window)
    : QObject(window),
      m_session(session),
      m_dialogs(dialogs),
      m_sectionTabs(&parts.tabs),
      m_sections(parts.pages),
      m_infoLine(&parts.infoLine),
      m_commands(parts.commands),
      m_fillChooser(std::move(parts.fillChooser))
{
    setObjectName(QStringLiteral("PageBinding"));
}

ProgramData &PageBinding::dm() const { return m_session.dm(); }
int PageBinding::activeTag() const { return m_sections.activeTag(); }
RadioGroup *PageBinding::radioGroup(int tag) const { return m_sections.radioGroup(tag); }
QTabWidget *PageBinding::subPages(int tag) const { return m_sections.subPages(tag); }
SectionModel *PageBinding::model(int tag, bool appendix) const { return m_sections.model(tag, appendix); }
void PageBinding::setDataSourcesEnabled(bool enabled) { m_sections.setDataSourcesEnabled(enabled); }
void PageBinding::commitEditors() { m_sections.commitEditors(); }
void PageBinding::showCommandsFor(bool branch) { m_commands.showFor(branch); }
void PageBinding::fillChooser() { m_fillChooser(); }

void PageBinding::bindCurrentPage()
{
    if (!m_sectionTabs->currentWidget()) return;
    // The page left is saved first, while the window still shows it: a dictionary page whose
    // edit cannot be saved comes back with its grids still showing it.
    if (!postBeforeBinding()) return;
    QWidget *active = m_sectionTabs->currentWidget();
    const int tag = activeTag();
    // Leaving the dictionary pages: their grids stop following the shared datasets.
    if (!dm().form().dictionarySection(tag)) m_sections.dictionary().unbindAll();
    m_sections.ensurePageBuilt(tag);
    active->setUpdatesEnabled(false);
    struct Show {
        QWidget *w;
        ~Show() { w->setUpdatesEnabled(true); }
    } show{active};

    const Institution *inst = m_session.current();
    const bool branch = inst && !inst->isHead();
    if (QWidget *founders = m_sections.page(dm().form().foundersSection)) founders->setEnabled(!branch);
    showCommandsFor(branch);

    setDataSourcesEnabled(false);

    const RadioGroup *radio = hasStudyFormChoice(dm().form(), tag) ? radioGroup(tag) : nullptr;
    const StudyFormChoice form = studyFormFor(dm().form(), tag, radio ? radio->itemIndex() : -1);
    m_infoLine->setText(m_sectionTabs->tabText(m_sectionTabs->currentIndex()) + form.suffix);
    m_infoLine->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(form.colour)));

    // Without an organisation (the reconnection could not open the lookups and has said why)
    // the page shows no rows; the commands that need one say so when they are given.
    if (inst) m_sections.dictionary().prepareSection(tag);
    const QTabWidget *pc = subPages(tag);
    m_session.edits().bind(inst, tag, pc ? pc->currentIndex() : -1, form.code);
    if (!inst) {
        m_bound = currentPageState();
        return;
    }
    m_sections.dictionary().showBoundRows();
    applyCellProtection(tag);
    setDataSourcesEnabled(true);
    m_bound = currentPageState();
}

bool PageBinding::pageChangeUnderWay() const
{
    if (!m_bound) return false;
    if (m_sectionTabs->currentIndex() != m_bound->tab) return true;
    // The section is the one bound, so its page is built already.
    const QTabWidget *pc = subPages(activeTag());
    return pc && pc->currentIndex() != m_bound->subPage;
}

PageBinding::BoundPage PageBinding::currentPageState() const
{
    BoundPage page;
    page.tab = m_sectionTabs->currentIndex();
    const int tag = activeTag();
    if (const QTabWidget *pc = subPages(tag)) page.subPage = pc->currentIndex();
    if (const RadioGroup *radio = hasStudyFormChoice(dm().form(), tag) ? radioGroup(tag) : nullptr) page.radioItem = radio->itemIndex();
    page.institution = m_session.currentIndex();
    return page;
}

void PageBinding::restorePageState(const BoundPage &page)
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
    if (RadioGroup *radio = hasStudyFormChoice(dm().form(), tag) ? radioGroup(tag) : nullptr; radio && page.radioItem >= 0)
        radio->setItemIndex(page.radioItem);
    if (page.institution != m_session.currentIndex()) {
        m_session.setCurrentIndex(page.institution);
        fillChooser();
    }
}

bool PageBinding::postBeforeBinding()
{
    for (SectionGrid *g : m_sectionTabs->findChildren<SectionGrid *>())
        if (g->cellEditor()) g->commitEditor();
    // A failure is told with the page it is about: while its message is open, the tab bar, the
    // page and the information line show the section that was bound, and the one asked for
    // follows once the message is closed.
    const auto tell = [this](const std::exception_ptr &failure) {
        const BoundPage wanted = currentPageState();
        if (!m_bound || wanted == *m_bound) return showException(m_dialogs, failure);
        restorePageState(*m_bound);
        showException(m_dialogs, failure);
        restorePageState(wanted);
    };
    try {
        m_session.edits().saveAllPending(m_bound.has_value(), tell);
    } catch (const Failure &) {
        // The values stay on the page that holds them, to be saved once the database can be
        // written again.
        restorePageState(*m_bound);
        if (m_leavingPostFailed) return false;
        throw;
    }
    return true;
}

void PageBinding::postOnLeaving()
{
    // The focus leaves the grid because its page is being left (the tab bar has already moved
    // on): the page change posts the edit itself and tells a failure with the page left.
    if (pageChangeUnderWay()) return;
    if (guarded(m_dialogs, [this] { postPendingEdit(); })) return;
    m_leavingPostFailed = true;
    QTimer::singleShot(0, this, [this] { m_leavingPostFailed = false; });
}

void PageBinding::applyCellProtection(int section)
{
    const EditSession &edits = m_session.edits();
    if (SectionModel *m = model(section)) m->setProtectedCells(edits.protectedCells(), edits.p1Protected());
    if (SectionModel *m = model(section, true)) m->setProtectedCells(edits.protectedCells(), edits.p1Protected());
}

// ------------------------------------------------------------------ posting

void PageBinding::postPendingEdit()
{
    commitEditors();
    m_session.edits().postPending();
}

void PageBinding::cancelPendingEdits()
{
    for (SectionGrid *g : m_sectionTabs->findChildren<SectionGrid *>()) g->discardEditor();
    m_session.edits().cancelPending();
}


}  // namespace kv
