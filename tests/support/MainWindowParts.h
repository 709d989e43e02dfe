#pragma once
// The parts of an open main window as a test reaches them: each found among the window's
// children by its object name, as a user's tools would find it, rather than through the window;
// the window's workspace and its reconnection, which no part shows, through the window itself.

#include "gui/dialogs/InstitutionChooser.h"
#include "gui/grid/SectionGrid.h"
#include "gui/mainwindow/MainWindow.h"
#include "gui/mainwindow/PageBinding.h"
#include "gui/mainwindow/SectionPages.h"
#include "gui/refbooks/DictionaryPages.h"
#include "gui/reports/ProtocolPanel.h"
#include "model/DataSet.h"
#include "workspace/Session.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QTabWidget>

#include <stdexcept>
#include <string>

namespace kv::test {

class MainWindowParts {
public:
    explicit MainWindowParts(MainWindow *window) : m_window(window) {}

    // The item of the command bar (for a menu of the bar, the item that opens it).
    QAction *command(Command c) const { return find<QAction>(QLatin1String(commandName(c))); }
    QMenuBar *commandBar() const { return find<QMenuBar>(QStringLiteral("dxBarManager1")); }
    QTabWidget *pageControl() const { return find<QTabWidget>(QStringLiteral("cxPageControl1")); }
    QLabel *infoPanel() const { return find<QLabel>(QStringLiteral("PanelInfo")); }
    InstitutionChooser *chooser() const { return find<InstitutionChooser>(QStringLiteral("List_Inst")); }
    ProtocolPanel *protocolPanel() const { return find<ProtocolPanel>(QStringLiteral("Panel_ReportVerification")); }
    ProtocolPanel *protocol() const { return protocolPanel(); }

    // The section pages: a page, its form-of-study choice, its sub-pages and its grids, made
    // first when they are not yet.
    int activeTag() const { return sections().activeTag(); }
    QWidget *page(int tag) const { return sections().page(tag); }
    RadioGroup *radioGroup(int tag) const { return sections().radioGroup(tag); }
    QTabWidget *subPages(int tag) const { return sections().subPages(tag); }
    // A generic section's grid (or its appendix's); null on a page without one.
    SectionGrid *grid(int tag, bool appendix = false) const
    {
        sections().ensurePageBuilt(tag);
        return m_window->findChild<SectionGrid *>(QStringLiteral("DBGrid_%1%2").arg(tag).arg(appendix ? "_Appendix" : ""));
    }
    SectionModel *model(int tag, bool appendix = false) const { return sections().model(tag, appendix); }
    DictionaryPages &dictionaryPages() const { return *find<DictionaryPages>(QStringLiteral("DictionaryPages")); }
    // The workspace the window shows: the organisations, the current one and its edit session.
    Session &session() const { return window().session(); }
    // The fixed rows of the visible page's edit session.
    DataSet &dataMain() const { return session().edits().fixedRows(); }
    // Reconnects the database and reads the organisations and lookups again, as the window does
    // after a restore or a merge.
    void reconnect() const { window().reconnect(); }

    // What the window does when a page is shown, left or closed.
    void bindCurrentPage() const { binding().bindCurrentPage(); }
    void postPendingEdit() const { binding().postPendingEdit(); }
    void cancelPendingEdits() const { binding().cancelPendingEdits(); }

private:
    MainWindow &window() const
    {
        if (!m_window) throw std::logic_error("no main window");
        return *m_window;
    }
    // A part that is not there ends the test with its name rather than with a null pointer.
    template <typename T>
    T *find(const QString &name) const
    {
        if (!m_window) throw std::logic_error("no main window");
        T *part = m_window->findChild<T *>(name);
        if (!part) throw std::logic_error("the main window has no " + name.toStdString());
        return part;
    }
    SectionPages &sections() const { return *find<SectionPages>(QStringLiteral("SectionPages")); }
    PageBinding &binding() const { return *find<PageBinding>(QStringLiteral("PageBinding")); }

    MainWindow *m_window;
};

// The parts of the window.
inline MainWindowParts parts(MainWindow *window) { return MainWindowParts(window); }

}  // namespace kv::test

namespace kv {
// The window tests live in the program's namespace.
using test::parts;
}  // namespace kv
