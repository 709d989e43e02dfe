// The main window's exchange commands: the output files with the checks before them, the
// branch-file merge, the backup and the restore, the update check (its check before output is
// the output gate), and the upload.

#include "gui/mainwindow/ExchangeCommands.h"

#include "checks/RuleBook.h"
#include "exchange/Backup.h"
#include "gui/exchange/BranchMergeWindow.h"
#include "exchange/SystemProxy.h"
#include "exchange/UpdateCheck.h"
#include "exchange/Upload.h"
#include "model/Workspace.h"
#include "output/OutputFile.h"
#include "output/PreOutputChecks.h"
#include "gui/dialogs/FolderChooser.h"
#include "gui/mainwindow/PageBinding.h"
#include "gui/mainwindow/SectionPages.h"
#include "gui/platform/Dialogs.h"
#include "gui/reports/ProtocolPanel.h"
#include "gui/platform/WindowServices.h"
#include "platform/Version.h"
#include "gui/platform/WaitNote.h"
#include "startup/DataModule.h"
#include "workspace/Session.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QProgressDialog>

namespace kv {

ExchangeCommands::ExchangeCommands(DataModule &dm, Session &session, WindowServices &services, Parts parts, QMainWindow *window)
    : QObject(window),
      m_dm(dm),
      m_session(session),
      m_services(services),
      m_dialogs(services.dialogs),
      m_sections(parts.pages),
      m_binding(parts.binding),
      m_protocol(&parts.protocol),
      m_reconnect(std::move(parts.reconnect)),
      m_window(window),
      m_fixedRows(session.edits().fixedRows()),
      m_appendixRows(session.edits().appendixRows())
{
    setObjectName(QStringLiteral("ExchangeCommands"));
}

DataModule &ExchangeCommands::dm() const { return m_dm; }
void ExchangeCommands::postPendingEdit() { m_binding.postPendingEdit(); }
void ExchangeCommands::setDataSourcesEnabled(bool enabled) { m_sections.setDataSourcesEnabled(enabled); }
void ExchangeCommands::reconnect() { m_reconnect(); }
void ExchangeCommands::bindCurrentPage() { m_binding.bindCurrentPage(); }

QString ExchangeCommands::updateRequiredText(const QString &reportTitle)
{
    return QStringLiteral("Формирование выходного файла возможно только после обновления программы ") + reportTitle +
           QStringLiteral(".\n\rДля обновления программы в меню нажмите кнопку \"Обновление\"");
}

// Posts the pending edit before anything else so that the checks and the written file see it. For
// the branch and ministry files the update check comes next: `checkForUpdate` returns true when a
// newer version exists, and the command then stops with a message and writes nothing.
void ExchangeCommands::exportFile(OutputKind kind)
{
    postPendingEdit();
    // The two output files are written only by the newest program version.
    if (kind == OutputKind::BranchFile || kind == OutputKind::MinistryFile) {
        if (checkForUpdate(exchange::UpdateMode::BeforeOutput)) {
            message(m_dialogs, QStringLiteral("Сообщение"), updateRequiredText(m_session.workspace().reportTitle), MsgIcon::Information);
            return;
        }
    }
    // A default gate has `passed` and `headWithoutOwnData` both false. A backup skips the checks,
    // so it keeps that default, and the default's false flag is never read on the backup path.
    OutputGate gate;
    if (kind != OutputKind::Backup) {
        gate = checkBeforeOutput(kind);
        if (!gate.passed) return;
    }

    // Without a current organisation both ids are 0. Every kind except the backup has already
    // passed `checkBeforeOutput`, which throws in that case, so the zeros can only reach the
    // backup, whose writer uses neither id.
    const Institution *inst = m_session.current();
    const long long current = inst ? inst->id : 0;
    const long long head = inst ? inst->parentId : 0;
    const bool headWithoutOwnData = gate.headWithoutOwnData;
    FolderWriter writer;
    switch (kind) {
    case OutputKind::BranchFile:
        writer = branchFileWriter([this, current](const QString &folder) {
            return output::writeBranchFile(dm().conn(), outputSettings(), folder, current);
        });
        break;
    case OutputKind::MinistryFile:
        writer = ministryFileWriter([this, head, headWithoutOwnData](const QString &folder) {
            // `progressOf` holds this `dialog` by reference, so the dialog must live as long as
            // `writeMinistryFile` can report progress. Declaring it inside the writer ties it to
            // the write, and it is destroyed when the writer returns.
            std::unique_ptr<QProgressDialog> dialog;
            return output::writeMinistryFile(dm().conn(), outputSettings(), folder, head, headWithoutOwnData,
                                             progressOf(QStringLiteral("Формирование выходного файла..."), dialog));
        });
        break;
    // Upload takes its own path with no folder chooser. It reuses the gate's `headWithoutOwnData`
    // flag, so the checks are not run twice.
    case OutputKind::MinistryFileAndUpload: uploadMinistryFile(headWithoutOwnData); return;
    case OutputKind::Backup: writer = backupWriter([this](const QString &folder) { return backupInto(folder); }); break;
    }
    // The chooser is parented to the window, and its modal `exec` runs whichever writer the switch
    // picked.
    auto *chooser = new FolderChooser(dm().programDir(), std::move(writer), m_dialogs, m_services.shell, m_window);
    chooser->exec();
}

output::OutputSettings ExchangeCommands::outputSettings()
{
    const WorkspaceContext &ws = m_session.workspace();
    // The timestamp is taken at each call, so every written file carries the moment it was
    // prepared.
    return {dm().form(), ws.typeDb, dm().settings().archivePassword(), QDateTime::currentDateTime()};
}

std::function<void(int, int)> ExchangeCommands::progressOf(const QString &label, std::unique_ptr<QProgressDialog> &dialog)
{
    // The lambda keeps `dialog` by reference and creates it lazily on the first report whose total
    // exceeds one, so a single organisation never shows a dialog. Example: (2, 5) creates a dialog
    // with range 0–5 at value 2; auto-close closes it when (5, 5) arrives.
    return [this, label, &dialog](int done, int total) {
        if (total <= 1) return;
        if (!dialog) {
            dialog = std::make_unique<QProgressDialog>(label, QString(), 0, total, m_window);
            dialog->setWindowTitle(QStringLiteral("Сообщение"));
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(true);
        }
        // A window-modal progress dialog keeps the windows painted while it advances.
        dialog->setValue(done);
    };
}

// Throws when no organisation is current. The branch check covers the current organisation under
// its head; the ministry check covers the head's organisations as a whole.
ExchangeCommands::OutputGate ExchangeCommands::checkBeforeOutput(OutputKind kind)
{
    const Institution *inst = m_session.current();
    if (!inst) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    std::unique_ptr<QProgressDialog> dialog;
    const auto progress = progressOf(QStringLiteral("Проверка данных организаций..."), dialog);
    const bool branch = kind == OutputKind::BranchFile;
    const int formId = m_session.workspace().formId;
    const checks::RuleBook &rules = m_services.controlRules();
    const QChar separator = m_session.workspace().decimalSeparator;
    const output::PreOutputResult result =
        branch ? output::checkBranchOutput(dm().conn(), inst->id, inst->parentId, formId, separator, rules, dm().form(), progress)
               : output::checkMinistryOutput(dm().conn(), inst->parentId, formId, separator, rules, dm().form(), progress);
    // The progress dialog is destroyed before any message, so a warning never appears under it.
    dialog.reset();
    // `headWithoutOwnData` is kept only for the ministry file; for the branch file it is always
    // false.
    const OutputGate gate{result.passed(), !branch && result.headWithoutOwnData};
    if (gate.passed) return gate;
    message(m_dialogs, output::MessageCaption, result.message, MsgIcon::Warning);
    // Only an outcome with findings opens the protocol. The branch file shows the current
    // organisation's protocol, the ministry file every organisation's; other refusals show the
    // message alone.
    if (result.outcome == output::PreOutputResult::Outcome::Findings) {
        if (branch)
            m_protocol->showProtocol(dm().conn(), dm().form(), inst->id, formId);
        else
            m_protocol->showAllInstitutions(dm().conn(), dm().form(), formId);
    }
    return gate;
}


// Data sources are disabled before the edit session's row sets close, so no page keeps reading
// from a database that a backup or restore is about to take.
void ExchangeCommands::releaseDatabase()
{
    setDataSourcesEnabled(false);
    m_fixedRows.close();
    m_appendixRows.close();
}

// Reconnecting comes first, so the current page is bound to the reopened connection and not to the
// released one.
void ExchangeCommands::reconnectAndRebind()
{
    reconnect();
    bindCurrentPage();
}

void ExchangeCommands::mergeBranchFile()
{
    const Institution *inst = m_session.current();
    if (!inst) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    BranchMergeWindow::Context context;
    context.headId = inst->parentId;
    context.formId = m_session.workspace().formId;
    context.codeTemplate = m_session.workspace().codeTemplate;
    // Gives the merge window the same reconnect-and-rebind step, for it to call when it needs the
    // database back.
    context.reconnect = [this] { reconnectAndRebind(); };
    BranchMergeWindow window(dm(), m_dialogs, context, m_window);
    window.exec();
}

namespace {

// Runs a backup or a restore, which disconnects the workspace and asks for it back: a refusal is
// told while the workspace is still disconnected, and the workspace is then connected again; a
// success is told once it is connected again.
bool runDisconnected(Dialogs &dialogs, const std::function<exchange::BackupOutcome(const exchange::Reconnect &)> &run,
                     const std::function<void()> &reconnect)
{
    // `owed` records whether the operation called its reconnect callback, that is, whether it
    // disconnected. The callback only sets this flag; the real reconnection happens here, after
    // the operation returns or throws. An exception still reconnects when owed and is then
    // rethrown.
    bool owed = false;
    exchange::BackupOutcome outcome;
    try {
        outcome = run([&owed] { owed = true; });
    } catch (...) {
        if (owed) reconnect();
        throw;
    }
    // Notices are told before reconnecting on a refusal and after reconnecting on success, as the
    // comment above requires. Without `owed` neither case reconnects.
    if (!outcome.done) tell(dialogs, outcome.notices);
    if (owed) reconnect();
    if (outcome.done) tell(dialogs, outcome.notices);
    return outcome.done;
}

}  // namespace

// The backup releases the database itself before running, unlike the restore below.
bool ExchangeCommands::backupInto(const QString &folder)
{
    postPendingEdit();
    releaseDatabase();
    return runDisconnected(m_dialogs,
                           [&](const exchange::Reconnect &reconnect) { return exchange::makeBackup(dm(), folder, reconnect); },
                           [this] { reconnectAndRebind(); });
}

void ExchangeCommands::restoreBackup()
{
    // The pending edit was posted by the command; the database is released only after the
    // file dialog, by the restore itself.
    const auto chooseArchive = [this](const QString &caption, const QString &dir, const QString &filter) {
        return m_dialogs.openFileName(caption, dir, filter);
    };
    runDisconnected(
        m_dialogs,
        [&](const exchange::Reconnect &reconnect) {
            // The restore receives `releaseDatabase` as a callback and calls it itself, only once
            // the user has chosen an archive, so cancelling the file dialog leaves the database
            // connected.
            return exchange::restoreBackup(dm(), m_session.workspace().formId, chooseArchive, reconnect,
                                           [this] { releaseDatabase(); });
        },
        [this] { reconnectAndRebind(); });
}

namespace {

// The update check goes through the system's proxy; the upload connects directly.
enum class Proxy { System, None };

// While the request waits, the window stays drawn under a note that says what it waits for.
exchange::HttpsOptions httpsFor(QWidget *window, Proxy proxy, const QString &awaited)
{
    exchange::HttpsOptions options;
    // With `Proxy::None` the options keep their default proxy.
    if (proxy == Proxy::System) options.proxy = exchange::systemProxy;
    options.waiting = WaitNote::callback(window, awaited);
    return options;
}

}  // namespace

bool ExchangeCommands::checkForUpdate(exchange::UpdateMode mode)
{
    const Settings &settings = dm().settings();
    const WorkspaceContext &ws = m_session.workspace();
    exchange::UpdateContext context;
    context.formId = ws.formId;
    context.reportTitle = ws.reportTitle;
    context.formName = m_window->windowTitle();
    context.codeTemplate = ws.codeTemplate;
    context.version = programVersion();
    context.programDir = dm().programDir();
    context.archivePassword = settings.archivePassword();
    context.updateAddress = settings.updateAddress();
    context.updaterPath = settings.updaterPath();
    context.https = httpsFor(m_window, Proxy::System, QStringLiteral("Проверка наличия обновлений…"));
    // Questions the check asks go through the window's dialogs; its notices are told whatever the
    // result.
    const exchange::UpdateResult result = m_services.checkUpdate(mode, context, confirmWith(m_dialogs));
    tell(m_dialogs, result.notices);
    // When an updater has started the window is closed, yet `newerVersion` is still returned.
    // During an output command this means the update message that `exportFile` shows appears after
    // that close.
    if (result.updaterStarted) m_window->close();
    return result.newerVersion;
}

void ExchangeCommands::uploadMinistryFile(bool headWithoutOwnData)
{
    const Institution *inst = m_session.current();
    if (!inst) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    const long long headId = inst->parentId;
    const Settings &settings = dm().settings();
    exchange::UploadContext context;
    context.programDir = dm().programDir();
    context.uploadAddress = settings.uploadAddress();
    context.headId = headId;
    context.https = httpsFor(m_window, Proxy::None, QStringLiteral("Отправка выходного файла на сервер…"));
    // The settings, including the timestamp, are taken once before the upload, and the writer
    // below reuses them whenever it runs.
    const output::OutputSettings out = outputSettings();
    tell(m_dialogs, exchange::uploadMinistryFile(context, [&](const QString &folder) {
        // Unlike `exportFile`, this write passes no progress callback; the wait note set up in
        // `context.https` is the only indication while the upload runs.
        return output::writeMinistryFile(dm().conn(), out, folder, headId, headWithoutOwnData);
    }));
}

}  // namespace kv
