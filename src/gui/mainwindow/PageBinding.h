#pragma once
// The binding of the main window's visible page to the current organisation: which rows its
// grids show, the information line above it, the commands shown for the organisation's kind,
// and the posting of its pending edit before it is left.

#include <QObject>

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QTabWidget;

namespace kv {

class CommandBar;
class ProgramData;
class Dialogs;
class RadioGroup;
class SectionModel;
class SectionPages;
class SectionTabs;
class Session;

class PageBinding final : public QObject {
    Q_OBJECT
public:
    struct Parts {
        SectionTabs &tabs;
        SectionPages &pages;
        QLabel &infoLine;
        CommandBar &commands;
        // Shows the session's organisations in the chooser again, the current one chosen.
        std::function<void()> fillChooser;
    };
    PageBinding(Session &session, Dialogs &dialogs, Parts parts, QObject *window);

    // Binds the visible page to the current organisation.
    void bindCurrentPage();
    // Posts the pending edit of the visible page (and recomputes totals after free rows):
    // the open cell editors of its grids give their text first, then the edit session saves.
    void postPendingEdit();
    // Drops every pending edit (open cell editors included) without saving it.
    void cancelPendingEdits();
    // Posts as a grid does when the focus leaves it; a failure is shown here, and the page
    // change that the same click may make does not show it a second time. When the focus
    // leaves because the page is being left, the page change posts instead.
    void postOnLeaving();

private:
    // The window's parts the binding works on, by the names they have in the window.
    ProgramData &dm() const;
    int activeTag() const;
    RadioGroup *radioGroup(int tag) const;
    QTabWidget *subPages(int tag) const;
    SectionModel *model(int tag, bool appendix = false) const;
    void setDataSourcesEnabled(bool enabled);
    void commitEditors();
    void showCommandsFor(bool branch);
    void fillChooser();

    void applyCellProtection(int section);
    // Saves every pending edit before the rows are read again. An edit the database refuses
    // is reported and dropped; one it cannot take now (a full disk) keeps the page that was
    // bound, and the error goes on.
    bool postBeforeBinding();  // false: the page that was bound stays, its failure told already
    bool m_leavingPostFailed = false;  // until the input that made it is handled
    // What the last binding bound, to go back to when a pending edit cannot be saved.
    struct BoundPage {
        int tab = -1;
        int subPage = -1;
        int radioItem = -1;
        int institution = -1;
        bool operator==(const BoundPage &) const = default;
    };
    BoundPage currentPageState() const;
    bool pageChangeUnderWay() const;  // the tab bar shows another section or sub-page than the one bound
    void restorePageState(const BoundPage &page);
    std::optional<BoundPage> m_bound;

    Session &m_session;
    Dialogs &m_dialogs;
    SectionTabs *m_sectionTabs;
    SectionPages &m_sections;
    QLabel *m_infoLine;
    CommandBar &m_commands;
    std::function<void()> m_fillChooser;
};

}  // namespace kv
