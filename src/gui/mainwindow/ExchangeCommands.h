#pragma once
// The main window's exchange commands: the output files with the checks before them, the
// branch-file merge, the backup and the restore, the update check (its check before output
// closes the output gate) and the upload.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMainWindow;
class QProgressDialog;

namespace kv {

namespace exchange {
enum class UpdateMode;
}
namespace output {
struct OutputSettings;
}
enum class OutputKind;
class DataModule;
class DataSet;
class Dialogs;
class PageBinding;
class ProtocolPanel;
class SectionPages;
class Session;
struct WindowServices;

class ExchangeCommands final : public QObject {
    Q_OBJECT
public:
    struct Parts {
        SectionPages &pages;
        PageBinding &binding;
        ProtocolPanel &protocol;
        // Reconnects the database and reloads the lookups (the window's own reconnection).
        std::function<void()> reconnect;
    };
    // window: the window the commands' dialogs stand over, closed when an updater starts.
    ExchangeCommands(DataModule &dm, Session &session, WindowServices &services, Parts parts, QMainWindow *window);

    // Writes an output file (or the backup) into the folder the user chooses, after the
    // update check and the checks before it.
    void exportFile(OutputKind kind);
    void mergeBranchFile();
    void restoreBackup();
    // Asks the collecting server whether a newer program version exists and tells the user as
    // the mode asks; true when one exists (the output gate closes).
    bool checkForUpdate(exchange::UpdateMode mode);

private:
    // The backup writer of the folder chooser: writes the backup into the folder; false when it
    // did not (and has said why).
    bool backupInto(const QString &folder);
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
    static QString updateRequiredText(const QString &reportTitle);
    // What the output files are written with, now.
    output::OutputSettings outputSettings();
    // A progress dialog over the window while more than one organisation is handled; it
    // closes with the last one.
    std::function<void(int, int)> progressOf(const QString &label, std::unique_ptr<QProgressDialog> &dialog);
    void releaseDatabase();
    void reconnectAndRebind();

    // The window's parts the commands work on, by the names they have in the window.
    DataModule &dm() const;
    void postPendingEdit();
    void setDataSourcesEnabled(bool enabled);
    void reconnect();
    void bindCurrentPage();

    DataModule &m_dm;
    Session &m_session;
    WindowServices &m_services;
    Dialogs &m_dialogs;  // the services' dialogs
    SectionPages &m_sections;
    PageBinding &m_binding;
    ProtocolPanel *m_protocol;
    std::function<void()> m_reconnect;
    QMainWindow *m_window;
    // The edit session's fixed and appendix rows, closed while the database is released.
    DataSet &m_fixedRows;
    DataSet &m_appendixRows;
};

}  // namespace kv
