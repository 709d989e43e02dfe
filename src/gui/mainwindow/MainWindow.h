#pragma once
// The main window: command bar, organisation chooser, information line, one page per
// section and the control-protocol panel. The window holds its parts and wires them: the
// command bar (CommandBar), the section pages (SectionPages), the binding of the visible page
// (PageBinding), the exchange commands (ExchangeCommands) and the printed forms
// (PrintedForms); the commands of its own are the details, the control run and the help.

#include "gui/mainwindow/CommandBar.h"
#include "gui/platform/WindowServices.h"
#include "startup/DataModule.h"
#include "workspace/Session.h"

#include <QFont>
#include <QMainWindow>

#include <exception>
#include <functional>

class QFrame;
class QLabel;
class QSplitter;

namespace kv {

namespace test {
class MainWindowParts;
}
class ExchangeCommands;
class InstitutionChooser;
class PageBinding;
class PrintedForms;
class ProtocolPanel;
class SectionPages;
class SectionTabs;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The pictures of the command bar, by file, decoded ahead by preloadCommandPictures.
    using CommandPictures = CommandBar::Pictures;

    // services: what the window and the windows it opens use, kept for the window's life.
    // pictures: the command bar's pictures decoded ahead, if any; else they are read from
    // their files as the bar is made.
    MainWindow(DataModule &dm, WindowServices &services, QWidget *parent = nullptr, CommandPictures pictures = {});
    ~MainWindow() override;

    // Begins decoding the pictures of the command bar on a thread of their own, so that they
    // are ready by the time the first window has built the rest of its parts. Needs the
    // application object (image decoding looks up its plugins).
    static CommandPictures preloadCommandPictures();

    // The font of the window and its parts.
    static QFont windowFont();

    // The error that ended the first showing of the window, once; null when it went well.
    std::exception_ptr takeFirstShowFailure();
    // Reads what the window shows (the connection, the organisations, the section pages with
    // the current one) before the window is shown, so that none of it is laid out on screen
    // piece by piece; its error is kept for takeFirstShowFailure. The first showing does it
    // when nobody has.
    void prepareFirstShow();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // The tests' view of the window reaches its workspace and its reconnection from outside.
    friend class test::MainWindowParts;

    DataModule &dm() { return m_dm; }
    // The workspace the window shows: the organisations, the current one and its edit session.
    Session &session() { return m_session; }
    // Reconnects the database and reloads the lookups; shows its own message on failure (at the
    // first showing once the window is drawn). Without `reopen` an open connection is kept.
    void reconnect(bool reopen = true);
    // Runs a command of the bar: posts the pending edit first unless told not to.
    void runCommand(const std::function<void()> &command, bool post = true);
    // What each command of the bar does.
    void run(Command c);

    // Commands of the window itself.
    void showDetails();
    void showHelp();
    void showAbout();
    void showChangeList();
    void runControl();
    // Shows the protocol of the current organisation, or says there are no findings.
    void showProtocol(bool show);
    // The chooser got the focus: the organisation list is read again.
    void reloadInstitutions();
    void chooseInstitution(int index);

    void buildWindow();
    void onFirstShow();
    // What the first showing tells once the window is drawn: the connection's failure, then
    // the update check's news.
    void tellOnceDrawn();
    void tellConnectionFailure();
    void finishClosing();
    void fillChooser();

    DataModule &m_dm;
    WindowServices &m_services;
    Dialogs &m_dialogs;  // the services' dialogs
    Session m_session;
    bool m_shown = false;
    bool m_prepared = false;
    std::exception_ptr m_firstShowFailure;
    bool m_holdConnectionFailure = false;  // while the first showing reads what the window shows
    QString m_connectionFailure;           // kept for tellOnceDrawn()
    bool m_helpUnanswered = false;         // the help asked the desktop, which has not answered yet

    CommandBar *m_commandBar = nullptr;
    QFrame *m_chooserStrip = nullptr;
    InstitutionChooser *m_chooser = nullptr;
    QLabel *m_infoLine = nullptr;
    QSplitter *m_protocolSplitter = nullptr;
    SectionTabs *m_sectionTabs = nullptr;
    ProtocolPanel *m_protocol = nullptr;
    SectionPages *m_sections = nullptr;
    PageBinding *m_binding = nullptr;
    ExchangeCommands *m_exchange = nullptr;
    PrintedForms *m_printed = nullptr;
};

}  // namespace kv
