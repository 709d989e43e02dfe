// The main window: construction, commands and life cycle.

#include "mainwindow/MainWindow.h"

#include "checks/ControlRun.h"
#include "model/DesignedPages.h"
#include "model/Files.h"
#include "model/Report.h"
#include "model/Workspace.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"
#include "reports/ProtocolPanel.h"
#include "refbooks/DictionaryPages.h"
#include "workspace/CellRules.h"
#include "mainwindow/InstitutionChooser.h"
#include "mainwindow/RadioGroup.h"
#include "workspace/SectionBinding.h"
#include "grid/SectionGrid.h"
#include "grid/SectionModel.h"
#include "workspace/Totals.h"
#include "dialogs/AddBranchDialog.h"
#include "details/DetailsWindow.h"
#include "dialogs/ChangeListWindow.h"
#include "dialogs/AboutBox.h"
#include "dialogs/FolderChooser.h"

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
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace kv {

MainWindow::MainWindow(DataModule &dm, QWidget *parent)
    : QMainWindow(parent),
      m_session(dm),
      m_fixedRows(QStringLiteral("T_DATA"), report::DataKeyFields),
      m_appendixRows(QStringLiteral("T_DATA"), report::DataKeyFields)
{
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    m_fixedRows.setCalculatedFields(fixedRowLookupFields());
    m_appendixRows.setCalculatedFields(fixedRowLookupFields());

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
    connect(m_chooser, &InstitutionChooser::closedUp, this, [this](int index) { guarded([&] { chooseInstitution(index); }); });
    connect(m_chooser, &InstitutionChooser::entered, this, [this] { guarded([this] { reloadInstitutions(); }); });
    layout->addWidget(m_chooserStrip);

    m_infoLine = new QLabel(central);
    m_infoLine->setObjectName(QStringLiteral("PanelInfo"));
    m_infoLine->setFixedHeight(34);
    m_infoLine->setAlignment(Qt::AlignCenter);
    QFont bold = m_infoLine->font();
    bold.setBold(true);
    m_infoLine->setFont(bold);
    layout->addWidget(m_infoLine);

    m_protocolSplitter = new QSplitter(Qt::Vertical, central);
    m_protocolSplitter->setObjectName(QStringLiteral("cxSplitter7"));
    m_sectionTabs = new QTabWidget(m_protocolSplitter);
    m_sectionTabs->setObjectName(QStringLiteral("cxPageControl1"));
    m_protocol = new ProtocolPanel(m_protocolSplitter);
    m_protocolSplitter->addWidget(m_sectionTabs);
    m_protocolSplitter->addWidget(m_protocol);
    m_protocolSplitter->setStretchFactor(0, 1);
    layout->addWidget(m_protocolSplitter, 1);
    setCentralWidget(central);

    buildDesignedPages();
    addSectionKeys();
    connect(m_sectionTabs, &QTabWidget::currentChanged, this, [this] { guarded([this] { bindCurrentPage(); }); });
    buildWindow();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWindow()
{
    resize(1000, height());
    setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::showDetails()
{
    auto *info = new DetailsWindow(dm(), [this] {
        reconnect();
        bindCurrentPage();
    });
    info->exec();
}

void MainWindow::showHelp()
{
    // A desktop without a viewer of HTML help gets the same guide as a web page; one that
    // opens neither is told where the guide lies.
    const QString guide = dm().beside(files::HelpFile);
    if (openPath(guide) || openPath(dm().beside(files::HelpPage))) return;
    message(QStringLiteral("Сообщение"),
            QStringLiteral("Не удалось открыть справку: на компьютере нет программы для её просмотра.\r\n"
                           "Руководство пользователя находится в файле\r\n%1")
                .arg(QDir::toNativeSeparators(guide)),
            MsgIcon::Information);
}

void MainWindow::showAbout() { (new AboutBox(dm().settings()))->exec(); }

void MainWindow::showChangeList() { (new ChangeListWindow())->exec(); }

void MainWindow::exportFile(OutputKind kind)
{
    postPendingEdit();
    if (kind != OutputKind::Backup)  // the output files and their checks are not part of this version
        commandNotAvailable(kind == OutputKind::BranchFile ? QStringLiteral("Сформировать данные для головной ОО")
                                     : QStringLiteral("Сформировать выходной файл"));
    OutputMode = uint8_t(kind);
    auto *chooser = new FolderChooser(dm());
    chooser->exec();
}

void MainWindow::runControl()
{
    const Institution *inst = m_session.current();
    if (!inst) throw db::Error(QStringLiteral("Не выбрана образовательная организация"));
    const auto result = checks::ControlRun(dm().conn(), inst->id, FormID, inst->parentId);
    if (result == checks::ControlRunResult::NoData) {
        message(checks::NoDataCaption, checks::NoDataMessage, MsgIcon::Warning);
        return;
    }
    showProtocol(true);
}

void MainWindow::showProtocol(bool show)
{
    if (!show) return;
    const Institution *inst = m_session.current();
    if (!inst) return;
    m_protocol->showProtocol(dm().conn(), inst->id, FormID);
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
    if (!m_shown) {
        m_shown = true;
        guarded([this] { onFirstShow(); });
    }
}

void MainWindow::onFirstShow()
{
    decimal::setSeparator(QLatin1Char(','));
    setWindowTitle(report::WindowCaption);
    ReportTitle = report::ReportTitle;
    FormID = report::FormID;
    CodeTemplateValue = report::CodeTemplateValue;
    m_protocol->hide();
    // The connection the start-up decision opened a moment ago serves the window as it is.
    reconnect(false);
    buildGenericPages(FormID);
    checkForUpdate(0);
}

void MainWindow::reconnect(bool reopen)
{
    try {
        setDataSourcesEnabled(false);
        m_fixedRows.close();
        m_appendixRows.close();
        m_session.activate(reopen);
        TypeDB = uint8_t(m_session.typeDb());
        m_dictionary->openFounders();
        fillChooser();
    } catch (const db::Error &e) {
        message(QStringLiteral("Ошибка"), ConnectionErrorPrefix + e.message(), MsgIcon::Warning);
    } catch (const std::exception &e) {
        message(QStringLiteral("Ошибка"), ConnectionErrorPrefix + QString::fromUtf8(e.what()), MsgIcon::Warning);
    }
}

void MainWindow::fillChooser() { m_chooser->setInstitutions(m_session.institutions(), m_session.currentIndex()); }

void MainWindow::checkForUpdate(int sender)
{
    // At start the check stays silent; on demand it is not available in this version.
    if (sender != 0) commandNotAvailable(QStringLiteral("Обновление"));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A pending edit that cannot be saved keeps the window open, so nothing typed is lost.
    if (!guarded([this] { postPendingEdit(); })) {
        event->ignore();
        return;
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
