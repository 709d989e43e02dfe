// The main window: construction, the wiring of its parts, its own commands and its life
// cycle.

#include "gui/mainwindow/MainWindow.h"

#include "checks/ControlRun.h"
#include "model/Files.h"
#include "model/Workspace.h"
#include "platform/Errors.h"
#include "gui/platform/Dialogs.h"
#include "gui/platform/FirstDrawn.h"
#include "gui/platform/Shell.h"
#include "gui/reports/ProtocolPanel.h"
#include "gui/platform/ConflictQuestion.h"
#include "gui/dialogs/InstitutionChooser.h"
#include "gui/details/DetailsWindow.h"
#include "gui/dialogs/ChangeListWindow.h"
#include "gui/dialogs/AboutBox.h"
#include "gui/mainwindow/ExchangeCommands.h"
#include "gui/mainwindow/PageBinding.h"
#include "gui/mainwindow/PrintedForms.h"
#include "gui/mainwindow/SectionPages.h"
#include "gui/mainwindow/SectionTabs.h"
#include "exchange/UpdateCheck.h"

#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <utility>

namespace kv {

MainWindow::MainWindow(DataModule &dm, WindowServices &services, QWidget *parent, CommandPictures pictures)
    : QMainWindow(parent),
      m_dm(dm),
      m_services(services),
      m_dialogs(services.dialogs),
      m_session(dm)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(windowFont());
    m_session.edits().setConflictResolver(askAboutConflict(m_dialogs));

    m_commandBar = new CommandBar(this, [this](Command c, bool post) { runCommand([this, c] { run(c); }, post); });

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

    m_sections = new SectionPages(m_dm, m_session, m_dialogs, *m_sectionTabs, this);
    m_binding = new PageBinding(m_session, m_dialogs, {*m_sectionTabs, *m_sections, *m_infoLine, *m_commandBar, [this] { fillChooser(); }},
                                this);
    m_exchange = new ExchangeCommands(m_dm, m_session, m_services, {*m_sections, *m_binding, *m_protocol, [this] { reconnect(); }}, this);
    m_printed = new PrintedForms(m_session, m_services, this);
    connect(m_sections, &SectionPages::bindRequested, this, [this] { guarded(m_dialogs, [this] { m_binding->bindCurrentPage(); }); });
    connect(m_sections, &SectionPages::gridLeft, this, [this] { m_binding->postOnLeaving(); });
    connect(m_sections, &SectionPages::postRequested, this, [this] { guarded(m_dialogs, [this] { m_binding->postPendingEdit(); }); });

    m_sections->buildDesignedPages();
    m_sections->addSectionKeys();
    connect(m_sectionTabs, &QTabWidget::currentChanged, this, [this] { guarded(m_dialogs, [this] { m_binding->bindCurrentPage(); }); });
    m_commandBar->setPictures(pictures);
    buildWindow();
}

MainWindow::~MainWindow() = default;

MainWindow::CommandPictures MainWindow::preloadCommandPictures() { return CommandBar::preloadPictures(); }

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

void MainWindow::runCommand(const std::function<void()> &command, bool post)
{
    guarded(m_dialogs, [&] {
        if (post) m_binding->postPendingEdit();
        command();
    });
}

void MainWindow::run(Command c)
{
    switch (c) {
    case Command::Details: showDetails(); break;
    case Command::MinistryFile: m_exchange->exportFile(OutputKind::MinistryFile); break;
    case Command::MinistryFileAndUpload: m_exchange->exportFile(OutputKind::MinistryFileAndUpload); break;
    case Command::BranchFile: m_exchange->exportFile(OutputKind::BranchFile); break;
    case Command::MergeBranchFile: m_exchange->mergeBranchFile(); break;
    case Command::Backup: m_exchange->exportFile(OutputKind::Backup); break;
    case Command::RestoreBackup: m_exchange->restoreBackup(); break;
    case Command::PrintedReport: m_printed->showPrintedReport(); break;
    case Command::SelfEvaluation: m_printed->showSelfEvaluation(); break;
    case Command::ControlRun: runControl(); break;
    case Command::SoftControl: m_printed->showSoftControl(); break;
    case Command::HelpContents: showHelp(); break;
    case Command::ChangeList: showChangeList(); break;
    case Command::About: showAbout(); break;
    case Command::Update: m_exchange->checkForUpdate(exchange::UpdateMode::OnDemand); break;
    case Command::Exit: close(); break;
    // The menus of the bar only open.
    case Command::OutputFile:
    case Command::Service:
    case Command::PrintedForms:
    case Command::Control:
    case Command::Help: break;
    }
}

void MainWindow::showDetails()
{
    auto *info = new DetailsWindow(dm(), m_dialogs, m_session.workspace(), [this] {
        reconnect();
        m_binding->bindCurrentPage();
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
    m_binding->bindCurrentPage();
}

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
    m_sections->buildGenericPages(ws.formId);
    m_binding->bindCurrentPage();
}

// A message of the first showing stands over the drawn window. The start-up check may wait on
// the network for a while: it asks once the window is on the screen and drawn, so that the user
// sees the program (and what it waits for) meanwhile. A window is drawn while its first
// exposure is handled; the messages follow that.
void MainWindow::tellOnceDrawn()
{
    whenFirstDrawn(this, [this] {
        tellConnectionFailure();
        guarded(m_dialogs, [this] { m_exchange->checkForUpdate(exchange::UpdateMode::AtStart); });
    });
}

void MainWindow::reconnect(bool reopen)
{
    try {
        m_sections->setDataSourcesEnabled(false);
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
        m_binding->postPendingEdit();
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
        m_binding->cancelPendingEdits();
    } catch (...) {
        showException(m_dialogs, std::current_exception());
        m_binding->cancelPendingEdits();
    }
    finishClosing();
    QMainWindow::closeEvent(event);
}

void MainWindow::finishClosing()
{
    m_sections->setDataSourcesEnabled(false);
    m_session.dm().disconnect();
}

}  // namespace kv
