#pragma once
// The designed pages of the dictionary sections inside the main window: their grids
// (free rows, totals, appendix, founders), the binding of the visible sub-page, and the
// commands of the free rows ("Добавить запись", "Удалить запись") and of the founders
// ("Добавить", "Удалить").

#include "gui/refbooks/FooterBar.h"
#include "refbooks/DesignedGrids.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

class QAction;
class QMenu;
class QPushButton;
class QTabWidget;

namespace kv {

class Dialogs;

class DataSet;
class EditSession;
class SectionGrid;
class SectionModel;
class Session;

class DictionaryPages : public QObject {
    Q_OBJECT
public:
    // session: the workspace whose edit session the grids show; window: the owner of the
    // menus and windows the pages open; makePage: makes the designed page of a section when
    // it is not made yet (the page then hands its sub-page control to build).
    DictionaryPages(Session &session, Dialogs &dialogs, QWidget *window, std::function<void(int)> makePage);

    // Fills the sub-pages of a designed page with its grids; the founders' page gets its
    // buttons and list. Grids need the form description: without a connection they are
    // made when the page is first bound.
    void build(int tag, QTabWidget *subPages);

    // Before the edit session binds a dictionary section: its grids are made, and none of the
    // designed grids shows rows.
    void prepareSection(int section);
    // The grids of the bound sub-page show the edit session's rows: the totals sub-page the
    // fixed and appendix rows, a free-row sub-page the free rows under its fixed row.
    void showBoundRows();
    // No designed grid shows rows (a generic section is shown).
    void unbindAll();

    // Designed grids by name, or by section, sub-page and kind.
    SectionGrid *grid(const QString &name) const;
    SectionGrid *grid(int section, int subPage, designed::GridKind kind = designed::GridKind::FreeRows) const;
    SectionModel *model(const QString &name) const;
    SectionModel *model(int section, int subPage, designed::GridKind kind = designed::GridKind::FreeRows) const;
    FooterBar *footer(const QString &name) const;
    int gridCount() const;  // every designed grid, made now if not yet

    // The founders' page is made when asked for.
    SectionGrid *foundersGrid() const;
    SectionModel *foundersModel() const;
    QPushButton *addFounderButton() const;
    QPushButton *deleteFounderButton() const;
    QAction *addRowAction() const { return m_addRowAction; }
    QAction *deleteRowAction() const { return m_deleteRowAction; }

    // The free-row commands, on the visible free-row sub-page.
    void addFreeRow();
    void confirmAndDeleteFreeRow();
    // The founders' buttons and the change of their sub-page.
    void addFounder();
    void deleteFounder();
    void foundersPageChanged();

signals:
    // The focus left a grid: what it holds is to be saved as a grid's leaving saves it.
    void gridLeft();
    // The pending edit of the page is to be saved now (a row was left, a sub-page control
    // lost the focus).
    void postRequested();

protected:
    // The sub-page controls of some sections post pending edits when they lose the focus.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        const designed::DesignedGrid *def = nullptr;
        SectionGrid *grid = nullptr;
        SectionModel *model = nullptr;
        FooterBar *footer = nullptr;
        QWidget *emptyButton = nullptr;  // the name column's button while the grid has no row
    };

    // Makes the grids of a section for a form, once.
    void ensureBuilt(int section, int form);
    void buildGrid(const designed::DesignedGrid &def, int form, QWidget *page);
    // The form the main window works with: grids asked for before a binding are made for it.
    int workspaceForm() const;
    // The section whose page lists the founders.
    int foundersSection() const;
    void buildFounders(QTabWidget *subPages);
    const Entry *entry(int section, int subPage, designed::GridKind kind) const;
    const Entry *entry(const QString &name) const;
    void bind(const Entry *e, DataSet *data);
    EditSession &edits() const;
    bool p1Protected() const;
    // The free-row grid of the bound sub-page; null on other pages.
    const Entry *boundFreeRows() const;
    // The current row of the free-row grid of the visible sub-page; -1 when it has none.
    int currentFreeRow() const;
    void openClassifier();
    void deleteCurrentFreeRow();
    void popupAt(SectionGrid *grid, const QPoint &globalPos);
    void placeEmptyButton(const Entry &e);

    Session &m_session;
    Dialogs &m_dialogs;
    QWidget *m_window;
    std::function<void(int)> m_makePage;
    designed::DesignedGrids m_designed;  // of the form the session's data describe
    std::map<int, QPointer<QTabWidget>> m_subPages;
    std::set<int> m_built;
    std::deque<Entry> m_grids;  // stable addresses: m_bound points into it
    std::vector<const Entry *> m_bound;

    QMenu *m_rowMenu = nullptr;
    QAction *m_addRowAction = nullptr;
    QAction *m_deleteRowAction = nullptr;
    QPointer<SectionGrid> m_popupGrid;

    SectionGrid *m_founders = nullptr;
    SectionModel *m_foundersModel = nullptr;
    QPushButton *m_addFounderButton = nullptr;
    QPushButton *m_deleteFounderButton = nullptr;
};

}  // namespace kv
