// The main window: construction, commands and life cycle.

#include "gui/mainwindow/MainWindow.h"

#include "checks/ControlRun.h"
#include "checks/RuleBook.h"
#include "output/OutputFile.h"
#include "output/PreOutputChecks.h"
#include "model/Files.h"
#include "model/Report.h"
#include "model/Workspace.h"
#include "platform/Errors.h"
#include "gui/platform/Dialogs.h"
#include "gui/platform/FirstDrawn.h"
#include "gui/platform/Shell.h"
#include "gui/reports/ProtocolPanel.h"
#include "gui/refbooks/DictionaryPages.h"
#include "gui/platform/ConflictQuestion.h"
#include "workspace/CellRules.h"
#include "gui/dialogs/InstitutionChooser.h"
#include "gui/mainwindow/RadioGroup.h"
#include "workspace/SectionBinding.h"
#include "gui/grid/SectionGrid.h"
#include "gui/grid/SectionModel.h"
#include "workspace/Totals.h"
#include "gui/dialogs/AddBranchDialog.h"
#include "gui/details/DetailsWindow.h"
#include "gui/dialogs/ChangeListWindow.h"
#include "gui/dialogs/AboutBox.h"
#include "gui/dialogs/FolderChooser.h"
#include "exchange/UpdateCheck.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <utility>

namespace kv {

MainWindow::MainWindow(DataModule &dm, WindowServices &services, QWidget *parent, CommandPictures pictures)
    : QMainWindow(parent),
      m_dm(dm),
      m_services(services),
      m_dialogs(services.dialogs),
      m_session(dm),
      m_fixedRows(m_session.edits().fixedRows()),
      m_appendixRows(m_session.edits().appendixRows())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(windowFont());
    m_session.edits().setConflictResolver(askAboutConflict(m_dialogs));

    buildCommandBar();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_chooserStrip = new QFrame(central);
    m_chooserStrip->setObjectName(QStringLiteral("PanelChooseInst"));
    m_chooserStrip->setFixedHeight(41);
    auto *chooseLayout = new QHBoxLayout(m_chooserStrip);
    chooseLayout->addWidget(new QLabel(QStringLiteral("Выбрать для заполнения"), m_chooserStrip));
    m_chooser = new InstitutionChooser(m_chooserStrip);
    m_chooser->setObjectName(QStringLiteral("List_Inst"));
    chooseLayout->addWidget(m_chooser, 1);
    connect(m_chooser, &InstitutionChooser::closedUp, this, [this](int index) { guarded(m_dialogs, [&] { chooseInstitution(index); }); });
    connect(m_chooser, &InstitutionChooser::entered, this, [this] { guarded(m_dialogs, [this] { reloadInstitutions(); }); });
    layout->addWidget(m_chooserStrip);

    m_infoLine = new QLabel(central);
    m_infoLine->setObjectName(QStringLiteral("PanelInfo"));
    m_infoLine->setTextFormat(Qt::PlainText);  // organisations' names come from files
    m_infoLine->setFixedHeight(34);
    m_infoLine->setAlignment(Qt::AlignCenter);
    QFont bold = m_infoLine->font();
    bold.setBold(true);
    m_infoLine->setFont(bold);
    layout->addWidget(m_infoLine);

    m_protocolSplitter = new QSplitter(Qt::Vertical, central);
    m_protocolSplitter->setObjectName(QStringLiteral("cxSplitter7"));
    m_sectionTabs = new SectionTabs(m_protocolSplitter);
    m_sectionTabs->setObjectName(QStringLiteral("cxPageControl1"));
    m_protocol = new ProtocolPanel(m_services, m_protocolSplitter);
    m_protocol->setProgramDir(dm.programDir());
    m_protocolSplitter->addWidget(m_sectionTabs);
    m_protocolSplitter->addWidget(m_protocol);
    m_protocolSplitter->setStretchFactor(0, 1);
    layout->addWidget(m_protocolSplitter, 1);
    setCentralWidget(central);

    buildDesignedPages();
    addSectionKeys();
    connect(m_sectionTabs, &QTabWidget::currentChanged, this, [this] { guarded(m_dialogs, [this] { bindCurrentPage(); }); });
    setCommandPictures(pictures);
    buildWindow();
}

MainWindow::~MainWindow() = default;

QFont MainWindow::windowFont()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    return f;
}

void MainWindow::buildWindow()
{
    resize(1000, height());
    setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::showDetails()
{
    auto *info = new DetailsWindow(dm(), m_dialogs, m_session.workspace(), [this] {
        reconnect();
        bindCurrentPage();
    });
    info->exec();
}

void MainWindow::showHelp()
{
    // A desktop without a viewer of HTML help gets the same guide as a web page; one that
    // opens neither is told where the guide lies. Whether a viewer opened is known only once
    // the desktop has answered, meanwhile the window goes on; a request made again meanwhile
    // (a double click on the bar's button) asks nothing more.
    if (m_helpUnanswered) return;
    m_helpUnanswered = true;
    const QString guide = dm().beside(files::HelpFile);
    const QString page = dm().beside(files::HelpPage);
    const QPointer<MainWindow> self(this);
    openPath(m_services.shell, guide, [self, guide, page](bool opened) {
        if (!self) return;
        if (opened) {
            self->m_helpUnanswered = false;
            return;
        }
        openPath(self->m_services.shell, page, [self, guide, page](bool opened) {
            if (!self) return;
            self->m_helpUnanswered = false;
            if (opened) return;
            message(self->m_dialogs, QStringLiteral("Сообщение"),
                    QStringLiteral("Не удалось открыть справку: на компьютере нет программы для её просмотра.\r\n"
                                   "Руководство пользователя находится в файле\r\n%1\r\n"
                                   "и в виде веб-страницы в файле\r\n%2")
                        .arg(QDir::toNativeSeparators(guide), QDir::toNativeSeparators(page)),
                    MsgIcon::Information);
        });
    });
}

void MainWindow::showAbout() { (new AboutBox(dm().settings(), m_services.shell, dm().form().aboutTitle()))->exec(); }

void MainWindow::showChangeList() { (new ChangeListWindow())->exec(); }

QString MainWindow::updateRequiredText(const QString &reportTitle)
{
    return QStringLiteral("Формирование выходного файла возможно только после обновления программы ") + reportTitle +
           QStringLiteral(".\n\rДля обновления программы в меню нажмите кнопку \"Обновление\"");
}

void MainWindow::exportFile(OutputKind kind)
{
    postPendingEdit();
    // The two output files are written only by the newest program version.
    if (kind == OutputKind::BranchFile || kind == OutputKind::MinistryFile) {
        if (checkForUpdate(exchange::UpdateMode::BeforeOutput)) {
            message(m_dialogs, QStringLiteral("Сообщение"), updateRequiredText(m_session.workspace().reportTitle), MsgIcon::Information);
            return;
        }
    }
    OutputGate gate;
    if (kind != OutputKind::Backup) {
        gate = checkBeforeOutput(kind);
        if (!gate.passed) return;
    }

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
            std::unique_ptr<QProgressDialog> dialog;
            return output::writeMinistryFile(dm().conn(), outputSettings(), folder, head, headWithoutOwnData,
                                             progressOf(QStringLiteral("Формирование выходного файла..."), dialog));
        });
        break;
    case OutputKind::MinistryFileAndUpload: uploadMinistryFile(headWithoutOwnData); return;
    case OutputKind::Backup: writer = backupWriter([this](const QString &folder) { return backupInto(folder); }); break;
    }
    auto *chooser = new FolderChooser(dm().programDir(), std::move(writer), m_dialogs, m_services.shell, this);
    chooser->exec();
}

output::OutputSettings MainWindow::outputSettings()
{
    const WorkspaceContext &ws = m_session.workspace();
    return {dm().form(), ws.typeDb, dm().settings().archivePassword(), QDateTime::currentDateTime()};
}

std::function<void(int, int)> MainWindow::progressOf(const QString &label, std::unique_ptr<QProgressDialog> &dialog)
{
    return [this, label, &dialog](int done, int total) {
        if (total <= 1) return;
        if (!dialog) {
            dialog = std::make_unique<QProgressDialog>(label, QString(), 0, total, this);
            dialog->setWindowTitle(QStringLiteral("Сообщение"));
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(true);
        }
        // A window-modal progress dialog keeps the windows painted while it advances.
        dialog->setValue(done);
    };
}

MainWindow::OutputGate MainWindow::checkBeforeOutput(OutputKind kind)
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
    dialog.reset();
    const OutputGate gate{result.passed(), !branch && result.headWithoutOwnData};
    if (gate.passed) return gate;
    message(m_dialogs, output::MessageCaption, result.message, MsgIcon::Warning);
    if (result.outcome == output::PreOutputResult::Outcome::Findings) {
        if (branch)
            m_protocol->showProtocol(dm().conn(), dm().form(), inst->id, formId);
        else
            m_protocol->showAllInstitutions(dm().conn(), dm().form(), formId);
    }
    return gate;
}

void MainWindow::runControl()
{
    const Institution *inst = m_session.current();
    if (!inst) throw Failure(QStringLiteral("Не выбрана образовательная организация"));
    const auto result = checks::ControlRun(dm().conn(), inst->id, m_session.workspace().formId, inst->parentId,
                                           m_session.workspace().decimalSeparator, m_services.controlRules(), dm().form());
    if (result == checks::ControlRunResult::NoData) {
        message(m_dialogs, checks::NoDataCaption, checks::NoDataMessage, MsgIcon::Warning);
        return;
    }
    showProtocol(true);
}

void MainWindow::showProtocol(bool show)
{
    if (!show) return;
    const Institution *inst = m_session.current();
    if (!inst) return;
    m_protocol->showProtocol(dm().conn(), dm().form(), inst->id, m_session.workspace().formId);
}

void MainWindow::reloadInstitutions()
{
    m_session.reloadInstitutions();
    fillChooser();
}

void MainWindow::chooseInstitution(int index)
{
    m_session.setCurrentIndex(index);
    bindCurrentPage();
}

QWidget *MainWindow::protocolPanel() const { return m_protocol; }

void MainWindow::wheelEvent(QWheelEvent *event)
{
    m_protocol->scrollPreview(event->angleDelta().y());
    QMainWindow::wheelEvent(event);
}

// ------------------------------------------------------------------ life cycle

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    prepareFirstShow();
    if (m_firstShowFailure) {
        // The start prepares its window before showing it and takes such a failure as its own
        // (the form description cannot be read: the program ends); a window opened later
        // shows it once the event loop runs.
        QTimer::singleShot(0, this, [this] {
            tellConnectionFailure();
            if (const std::exception_ptr e = takeFirstShowFailure()) showException(m_dialogs, e);
        });
        return;
    }
    tellOnceDrawn();
}

void MainWindow::prepareFirstShow()
{
    if (m_prepared) return;
    m_prepared = true;
    // A connection that fails is told once the window is drawn, not over a window that is not.
    m_holdConnectionFailure = true;
    try {
        onFirstShow();
    } catch (...) {
        m_firstShowFailure = std::current_exception();
    }
    m_holdConnectionFailure = false;
}

std::exception_ptr MainWindow::takeFirstShowFailure()
{
    // A start that ends on the failure shows no window: what the connection said comes first.
    if (m_firstShowFailure) tellConnectionFailure();
    return std::exchange(m_firstShowFailure, nullptr);
}

void MainWindow::tellConnectionFailure()
{
    if (!m_connectionFailure.isEmpty())
        message(m_dialogs, QStringLiteral("Ошибка"), std::exchange(m_connectionFailure, QString()), MsgIcon::Warning);
}

void MainWindow::onFirstShow()
{
    m_session.workspace().decimalSeparator = QLatin1Char(',');
    const form::Form &form = dm().form();
    setWindowTitle(form.windowCaption());
    WorkspaceContext &ws = m_session.workspace();
    ws.reportTitle = form.reportTitle();
    ws.formId = form.id;
    ws.codeTemplate = form.codeTemplate();
    m_protocol->hide();
    // The connection the start-up decision opened a moment ago serves the window as it is.
    reconnect(false);
    buildGenericPages(ws.formId);
}

// A message of the first showing stands over the drawn window. The start-up check may wait on
// the network for a while: it asks once the window is on the screen and drawn, so that the user
// sees the program (and what it waits for) meanwhile. A window is drawn while its first
// exposure is handled; the messages follow that.
void MainWindow::tellOnceDrawn()
{
    whenFirstDrawn(this, [this] {
        tellConnectionFailure();
        guarded(m_dialogs, [this] { checkForUpdate(exchange::UpdateMode::AtStart); });
    });
}

void MainWindow::reconnect(bool reopen)
{
    try {
        setDataSourcesEnabled(false);
        m_session.activate(reopen);
        fillChooser();
    } catch (const std::exception &) {
        if (m_holdConnectionFailure)
            m_connectionFailure = ConnectionErrorPrefix + errorMessage();
        else
            message(m_dialogs, QStringLiteral("Ошибка"), ConnectionErrorPrefix + errorMessage(), MsgIcon::Warning);
        // The lookups stay closed: the chooser offers no organisation.
        fillChooser();
    }
}

void MainWindow::fillChooser() { m_chooser->setInstitutions(m_session.institutions(), m_session.currentIndex()); }


void MainWindow::closeEvent(QCloseEvent *event)
{
    // A pending edit the database refuses is reported (naming the field) and dropped: the
    // window still closes. One the database cannot take now (a full disk) is lost only when
    // the user says so; otherwise the window stays open with the edit.
    try {
        postPendingEdit();
    } catch (const Failure &e) {
        const bool pending = m_session.edits().hasPending();
        if (e.fromEnvironment() && pending) {
            const QString question = e.message() + QStringLiteral("\r\n\r\nЗакрыть программу без сохранения этих изменений?");
            if (message(m_dialogs, QStringLiteral("Сообщение"), question, MsgIcon::Question, Yes | No) != Yes) {
                event->ignore();
                return;
            }
        } else {
            showException(m_dialogs, std::current_exception());
        }
        cancelPendingEdits();
    } catch (...) {
        showException(m_dialogs, std::current_exception());
        cancelPendingEdits();
    }
    finishClosing();
    QMainWindow::closeEvent(event);
}

void MainWindow::finishClosing()
{
    setDataSourcesEnabled(false);
    m_session.dm().disconnect();
}

}  // namespace kv
