// The main window's exchange commands: the branch-file merge, the backup and the restore, the
// update check (its check before output is the output gate), and the upload.

#include "gui/mainwindow/MainWindow.h"

#include "exchange/Backup.h"
#include "gui/exchange/BranchMergeWindow.h"
#include "exchange/SystemProxy.h"
#include "exchange/UpdateCheck.h"
#include "exchange/Upload.h"
#include "model/Workspace.h"
#include "output/OutputFile.h"
#include "gui/platform/WindowServices.h"
#include "platform/Version.h"
#include "gui/platform/WaitNote.h"
#include "startup/DataModule.h"

#include <QCoreApplication>

namespace kv {

void MainWindow::releaseDatabase()
{
    setDataSourcesEnabled(false);
    m_fixedRows.close();
    m_appendixRows.close();
}

void MainWindow::reconnectAndRebind()
{
    reconnect();
    bindCurrentPage();
}

void MainWindow::mergeBranchFile()
{
    const Institution *inst = m_session.current();
    if (!inst) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    BranchMergeWindow::Context context;
    context.headId = inst->parentId;
    context.formId = m_session.workspace().formId;
    context.codeTemplate = m_session.workspace().codeTemplate;
    context.reconnect = [this] { reconnectAndRebind(); };
    BranchMergeWindow window(dm(), m_dialogs, context, this);
    window.exec();
}

namespace {

// Runs a backup or a restore, which disconnects the workspace and asks for it back: a refusal is
// told while the workspace is still disconnected, and the workspace is then connected again; a
// success is told once it is connected again.
bool runDisconnected(Dialogs &dialogs, const std::function<exchange::BackupOutcome(const exchange::Reconnect &)> &run,
                     const std::function<void()> &reconnect)
{
    bool owed = false;
    exchange::BackupOutcome outcome;
    try {
        outcome = run([&owed] { owed = true; });
    } catch (...) {
        if (owed) reconnect();
        throw;
    }
    if (!outcome.done) tell(dialogs, outcome.notices);
    if (owed) reconnect();
    if (outcome.done) tell(dialogs, outcome.notices);
    return outcome.done;
}

}  // namespace

bool MainWindow::backupInto(const QString &folder)
{
    postPendingEdit();
    releaseDatabase();
    return runDisconnected(m_dialogs,
                           [&](const exchange::Reconnect &reconnect) { return exchange::makeBackup(dm(), folder, reconnect); },
                           [this] { reconnectAndRebind(); });
}

void MainWindow::restoreBackup()
{
    // The pending edit was posted by the command; the database is released only after the
    // file dialog, by the restore itself.
    const auto chooseArchive = [this](const QString &caption, const QString &dir, const QString &filter) {
        return m_dialogs.openFileName(caption, dir, filter);
    };
    runDisconnected(
        m_dialogs,
        [&](const exchange::Reconnect &reconnect) {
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
    if (proxy == Proxy::System) options.proxy = exchange::systemProxy;
    options.waiting = WaitNote::callback(window, awaited);
    return options;
}

}  // namespace

bool MainWindow::checkForUpdate(exchange::UpdateMode mode)
{
    const Settings &settings = dm().settings();
    const WorkspaceContext &ws = m_session.workspace();
    exchange::UpdateContext context;
    context.formId = ws.formId;
    context.reportTitle = ws.reportTitle;
    context.formName = windowTitle();
    context.codeTemplate = ws.codeTemplate;
    context.version = programVersion();
    context.programDir = dm().programDir();
    context.archivePassword = settings.archivePassword();
    context.updateAddress = settings.updateAddress();
    context.updaterPath = settings.updaterPath();
    context.https = httpsFor(this, Proxy::System, QStringLiteral("Проверка наличия обновлений…"));
    const exchange::UpdateResult result = m_services.checkUpdate(mode, context, confirmWith(m_dialogs));
    tell(m_dialogs, result.notices);
    if (result.updaterStarted) close();
    return result.newerVersion;
}

void MainWindow::uploadMinistryFile(bool headWithoutOwnData)
{
    const Institution *inst = m_session.current();
    if (!inst) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    const long long headId = inst->parentId;
    const Settings &settings = dm().settings();
    exchange::UploadContext context;
    context.programDir = dm().programDir();
    context.uploadAddress = settings.uploadAddress();
    context.headId = headId;
    context.https = httpsFor(this, Proxy::None, QStringLiteral("Отправка выходного файла на сервер…"));
    const output::OutputSettings out = outputSettings();
    tell(m_dialogs, exchange::uploadMinistryFile(context, [&](const QString &folder) {
        return output::writeMinistryFile(dm().conn(), out, folder, headId, headWithoutOwnData);
    }));
}

}  // namespace kv
