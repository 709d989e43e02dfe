// The main window's exchange commands: the branch-file merge, the backup and the restore, the
// update check with the output gate, and the upload.

#include "mainwindow/MainWindow.h"

#include "exchange/Backup.h"
#include "exchange/BranchMergeWindow.h"
#include "exchange/UpdateCheck.h"
#include "exchange/Upload.h"
#include "model/Workspace.h"
#include "output/OutputFile.h"
#include "output/PreOutputChecks.h"
#include "platform/Dialogs.h"
#include "platform/Version.h"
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
    if (!inst) throw db::Error(QStringLiteral("Не выбрана образовательная организация"));
    BranchMergeWindow::Context context;
    context.headId = inst->parentId;
    context.formId = FormID;
    context.codeTemplate = CodeTemplateValue;
    context.reconnect = [this] { reconnectAndRebind(); };
    BranchMergeWindow window(dm(), context, this);
    window.exec();
}

bool MainWindow::backupInto(const QString &folder)
{
    postPendingEdit();
    releaseDatabase();
    return exchange::makeBackup(dm(), folder, [this] { reconnectAndRebind(); });
}

void MainWindow::restoreBackup()
{
    // The pending edit was posted by the command; the database is released only after the
    // file dialog, by the restore itself.
    exchange::restoreBackup(dm(), FormID, [this] { reconnectAndRebind(); }, [this] { releaseDatabase(); });
}

namespace {

exchange::HttpsOptions httpsFor(QWidget *window)
{
    exchange::HttpsOptions options;
    options.proxy = exchange::systemProxy();
    options.waiting = [window](bool waiting) { window->setEnabled(!waiting); };
    return options;
}

}  // namespace

void MainWindow::checkForUpdate(int sender)
{
    const Settings &settings = dm().settings();
    exchange::UpdateContext context;
    context.formId = FormID;
    context.reportTitle = ReportTitle;
    context.formName = windowTitle();
    context.codeTemplate = CodeTemplateValue;
    context.version = fileVersion(QCoreApplication::applicationFilePath());
    context.programDir = dm().programDir();
    context.archivePassword = settings.archivePassword();
    context.updateAddress = settings.updateAddress();
    context.updaterPath = settings.updaterPath();
    context.https = httpsFor(this);
    const auto result = exchange::checkUpdate(static_cast<exchange::UpdateMode>(sender), context);
    if (sender == int(exchange::UpdateMode::BeforeOutput) && result.newerVersion) m_updateAllowed = false;
    if (result.updaterStarted) close();
}

bool MainWindow::updateGateOpen()
{
    m_updateAllowed = true;
    checkForUpdate(int(exchange::UpdateMode::BeforeOutput));
    if (m_updateAllowed) return true;
    message(QStringLiteral("Сообщение"),
            QStringLiteral("Формирование выходного файла возможно только после обновления программы ") + ReportTitle +
                QStringLiteral(".") + QStringLiteral("\n\r") +
                QStringLiteral("Для обновления программы в меню нажмите кнопку \"Обновление\""),
            MsgIcon::Information);
    return false;
}

void MainWindow::uploadMinistryFile()
{
    const Institution *inst = m_session.current();
    if (!inst) throw db::Error(QStringLiteral("Не выбрана образовательная организация"));
    const long long headId = inst->parentId;
    const output::PreOutputResult checked = output::checkMinistryOutput(dm().conn(), headId, FormID);
    if (!checked.passed()) {
        message(output::MessageCaption, checked.message, MsgIcon::Warning);
        if (checked.outcome == output::PreOutputResult::Outcome::Findings) showProtocol(true);
        return;
    }
    const Settings &settings = dm().settings();
    exchange::UploadContext context;
    context.programDir = dm().programDir();
    context.uploadAddress = settings.uploadAddress();
    context.headId = headId;
    context.https = httpsFor(this);
    output::OutputSettings out{FormID, CodeTemplateValue, TypeDB, settings.archivePassword(), QDateTime::currentDateTime()};
    exchange::uploadMinistryFile(context, [&](const QString &folder) {
        return output::writeMinistryFile(dm().conn(), out, folder, headId, checked.headWithoutOwnData);
    });
}

}  // namespace kv
