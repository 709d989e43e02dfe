#pragma once
// The main window: command bar, organisation chooser, information line, one page per
// section and the control-protocol panel.

#include "gui/mainwindow/SectionTabs.h"
#include "gui/platform/WindowServices.h"
#include "model/DataSet.h"
#include "model/FormDescription.h"
#include "model/Workspace.h"
#include "startup/DataModule.h"
#include "workspace/Session.h"

#include <QFont>
#include <QImage>
#include <QMainWindow>

#include <array>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <map>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressDialog;
class QSplitter;
class QTabWidget;

namespace kv {

namespace checks {
class RuleBook;
}
namespace exchange {
enum class UpdateMode;
}
namespace output {
struct OutputSettings;
}

namespace form {
struct Page;
}
class DictionaryPages;
class InstitutionChooser;
class ProtocolPanel;
class RadioGroup;
class SectionGrid;
class SectionModel;

// The commands of the command bar, in the bar's order: each menu of the bar is followed by
// the commands it holds.
enum class Command {
    Details,
    OutputFile,
    MinistryFile,
    MinistryFileAndUpload,
    Service,
    BranchFile,
    MergeBranchFile,
    Backup,
    RestoreBackup,
    PrintedForms,
    PrintedReport,
    SelfEvaluation,
    Control,
    ControlRun,
    SoftControl,
    Help,
    HelpContents,
    ChangeList,
    About,
    Update,
    Exit,
};
inline constexpr int CommandCount = int(Command::Exit) + 1;
// The object name of a command's action (its menu's is this name with "Menu" after it).
const char *commandName(Command c);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The pictures of the command bar, by file, decoded ahead by preloadCommandPictures.
    using CommandPictures = std::shared_future<std::map<QString, QImage>>;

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

    // Reconnects the database and reloads the lookups; shows its own message on failure (at the
    // first showing once the window is drawn). Without `reopen` an open connection is kept.
    void reconnect(bool reopen = true);
    // Binds the visible page to the current organisation.
    void bindCurrentPage();
    // Posts the pending edit of the visible page (and recomputes totals after free rows):
    // the open cell editors of its grids give their text first, then the edit session saves.
    void postPendingEdit();
    // Drops every pending edit (open cell editors included) without saving it.
    void cancelPendingEdits();

    // The error that ended the first showing of the window, once; null when it went well.
    std::exception_ptr takeFirstShowFailure();
    // Reads what the window shows (the connection, the organisations, the section pages with
    // the current one) before the window is shown, so that none of it is laid out on screen
    // piece by piece; its error is kept for takeFirstShowFailure. The first showing does it
    // when nobody has.
    void prepareFirstShow();

    // The backup writer of the folder chooser: writes the backup into the folder; false when it
    // did not (and has said why).
    bool backupInto(const QString &folder);

    // The window's parts.
    Session &session() { return m_session; }
    DataModule &dm() { return m_dm; }
    // The item of the command bar (for a menu of the bar, the item that opens it).
    QAction *command(Command c) const { return m_commands[size_t(c)]; }
    QMenuBar *commandBar() const { return m_commandBar; }
    QTabWidget *pageControl() const { return m_sectionTabs; }
    QLabel *infoPanel() const { return m_infoLine; }
    QWidget *protocolPanel() const;
    InstitutionChooser *chooser() const { return m_chooser; }
    ProtocolPanel *protocol() const { return m_protocol; }
    DataSet &dataMain() { return m_session.edits().fixedRows(); }
    int activeTag() const;
    QWidget *page(int tag) const;
    RadioGroup *radioGroup(int tag) const;
    QTabWidget *subPages(int tag) const;  // the sub-page control of a designed page
    SectionGrid *grid(int tag, bool appendix = false) const;
    SectionModel *model(int tag, bool appendix = false) const;
    // The designed pages of the dictionary sections: their grids and commands.
    DictionaryPages &dictionaryPages() const { return *m_dictionary; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // The command bar's table runs the commands below.
    friend struct MainWindowCommands;

    // Builds the pages of the generic sections and binds the first page.
    void buildGenericPages(int formId);
    // Posts as a grid does when the focus leaves it; a failure is shown here, and the page
    // change that the same click may make does not show it a second time. When the focus
    // leaves because the page is being left, the page change posts instead.
    void postOnLeaving();
    // Runs a command of the bar: posts the pending edit first unless told not to.
    void runCommand(const std::function<void()> &command, bool post = true);

    // Commands of the bar.
    void showDetails();
    void showHelp();
    void showAbout();
    void showChangeList();
    void runControl();
    // The printed reports of the current organisation, each in its preview window.
    void showPrintedReport();
    void showSoftControl();
    void showSelfEvaluation();
    void exportFile(OutputKind kind);
    // Exchange commands: the branch-file merge, the restore, the update check with its output
    // gate and the upload.
    void mergeBranchFile();
    void restoreBackup();
    // Posts a copy of the ministry file to the collecting server; headWithoutOwnData as the
    // checks before it found.
    void uploadMinistryFile(bool headWithoutOwnData);
    // What the checks before an output file found.
    struct OutputGate {
        bool passed = false;              // the file may be written
        bool headWithoutOwnData = false;  // the ministry file's head organisation has no rows of its own
    };
    // The checks before an output file; a refusal has shown its message and, when there are
    // findings, the protocol.
    OutputGate checkBeforeOutput(OutputKind kind);
    // Asks the collecting server whether a newer program version exists and tells the user as
    // the mode asks; true when one exists (the output gate closes).
    bool checkForUpdate(exchange::UpdateMode mode);
    static QString updateRequiredText(const QString &reportTitle);
    // Shows the protocol of the current organisation, or says there are no findings.
    void showProtocol(bool show);
    // The chooser got the focus: the organisation list is read again.
    void reloadInstitutions();
    void chooseInstitution(int index);

    struct Page {
        QWidget *sheet = nullptr;
        RadioGroup *radio = nullptr;
        QTabWidget *subPages = nullptr;
        SectionGrid *grid = nullptr;
        SectionModel *model = nullptr;
        SectionGrid *appendixGrid = nullptr;
        SectionModel *appendixModel = nullptr;
    };

    void buildWindow();
    void onFirstShow();
    // What the first showing tells once the window is drawn: the connection's failure, then
    // the update check's news.
    void tellOnceDrawn();
    void tellConnectionFailure();
    void finishClosing();
    void buildCommandBar();
    // Shows the commands that serve the kind of the current organisation only.
    void showCommandsFor(bool branch);
    // Gives the command bar's items their pictures: the last part of the window made, so that
    // pictures decoded ahead are ready by then.
    void setCommandPictures(const CommandPictures &preloaded);
    void buildDesignedPages();
    // Ctrl+Tab and Ctrl+Shift+Tab go to the next and the previous section.
    void addSectionKeys();
    void buildGenericPage(const GenericSection &section);
    void buildDesignedPage(const form::Page &page, const std::optional<QString> &headingText);
    // Fills a generic section's page on first use.
    void ensurePageBuilt(int tag);
    SectionGrid *buildGrid(QWidget *parent, const QString &name, const GridDescription &grid, int tag, SectionModel *&model);
    void fillChooser();
    void applyCellProtection(int section);
    void setDataSourcesEnabled(bool enabled);
    void commitEditors();
    // What the output files are written with, now.
    output::OutputSettings outputSettings();
    // A progress dialog over the window while more than one organisation is handled; it
    // closes with the last one.
    std::function<void(int, int)> progressOf(const QString &label, std::unique_ptr<QProgressDialog> &dialog);

    void releaseDatabase();
    void reconnectAndRebind();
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
    std::array<QAction *, CommandCount> m_commands{};
    std::map<int, Page> m_pages;
    std::map<int, GenericSection> m_unbuilt;  // generic pages whose content is not made yet
    std::map<int, std::optional<QString>> m_unbuiltDesigned;  // designed pages not made yet, with their headings
    // The edit session's fixed and appendix rows, which the generic pages show.
    DataSet &m_fixedRows;
    DataSet &m_appendixRows;
    DictionaryPages *m_dictionary = nullptr;

    QMenuBar *m_commandBar = nullptr;
    QFrame *m_chooserStrip = nullptr;
    InstitutionChooser *m_chooser = nullptr;
    QLabel *m_infoLine = nullptr;
    QSplitter *m_protocolSplitter = nullptr;
    SectionTabs *m_sectionTabs = nullptr;
    ProtocolPanel *m_protocol = nullptr;
};


}  // namespace kv
