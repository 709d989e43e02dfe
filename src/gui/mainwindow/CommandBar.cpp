// The main window's command bar: its items, captions and visibility, and how a command runs.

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

QAction *MainWindow::addItem(QMenu *menu, const QString &name, const QString &caption, bool visible)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    action->setToolTip(caption);
    action->setVisible(visible);
    if (menu)
        menu->addAction(action);
    else
        m_commandBar->addAction(action);
    m_items[name] = action;
    return action;
}

QToolButton *MainWindow::addSubItem(const QString &name, const QString &caption, QMenu *&menu)
{
    menu = new QMenu(caption, this);
    auto *button = new QToolButton(m_commandBar);
    button->setText(caption);
    button->setToolTip(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    QAction *holder = m_commandBar->addWidget(button);
    holder->setObjectName(name);
    holder->setText(caption);
    m_items[name] = holder;
    return button;
}

void MainWindow::buildCommandBar()
{
    m_commandBar = addToolBar(QStringLiteral("dxBarManager1"));
    m_commandBar->setObjectName(QStringLiteral("dxBarManager1"));
    m_commandBar->setMovable(false);
    m_commandBar->setFloatable(false);
    m_commandBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setContextMenuPolicy(Qt::NoContextMenu);

    // Every command posts the pending edit first; "Обновление" does not.
    auto handler = [this](QAction *a, void (MainWindow::*method)()) {
        connect(a, &QAction::triggered, this, [this, method] { runCommand([this, method] { (this->*method)(); }); });
    };
    auto output = [this](QAction *a, OutputKind kind) {
        connect(a, &QAction::triggered, this, [this, kind] { guarded([this, kind] { exportFile(kind); }); });
    };

    QMenu *menu = nullptr;
    handler(addItem(nullptr, QStringLiteral("dxBarButtonInfo"), QStringLiteral("Реквизиты")), &MainWindow::showDetails);

    addSubItem(QStringLiteral("dxBarSubItem5"), QStringLiteral("Выходной файл"), menu);
    output(addItem(menu, QStringLiteral("dxBarButtonMakeXML"), QStringLiteral("Сформировать выходной файл")), OutputKind::MinistryFile);
    output(addItem(menu, QStringLiteral("dxBarButtonMakeXMLAndSend"),
                   QStringLiteral("Сформировать копию выходного файла и отправить на сервер"), false),
           OutputKind::MinistryFileAndUpload);

    addSubItem(QStringLiteral("dxBarSubItem1"), QStringLiteral("Сервис"), menu);
    output(addItem(menu, QStringLiteral("dxBarButtonMakeForMainInst"), QStringLiteral("Сформировать данные для головной ОО")), OutputKind::BranchFile);
    handler(addItem(menu, QStringLiteral("dxBarButtonLoadDataFil"), QStringLiteral("Загрузить данные филиала")), &MainWindow::mergeBranchFile);
    menu->addSeparator();
    output(addItem(menu, QStringLiteral("dxBarButton_MakeBackup"), QStringLiteral("Создать резервную копию БД")), OutputKind::Backup);
    handler(addItem(menu, QStringLiteral("dxBarButtonLoadFromBackup"), QStringLiteral("Восстановить резервную копию БД")),
            &MainWindow::restoreBackup);

    addSubItem(QStringLiteral("dxBarSubItem2"), QStringLiteral("Печатные формы"), menu);
    handler(addItem(menu, QStringLiteral("dxBarButtonReport"), QStringLiteral("Отчет Кварнет + контрольный лист")),
            &MainWindow::showPrintedReport);
    handler(addItem(menu, QStringLiteral("dxBarButton3"), QStringLiteral("Показатели самообследования "), false),
            &MainWindow::showSelfEvaluation);

    addSubItem(QStringLiteral("dxBarSubItem3"), QStringLiteral("Контроль"), menu);
    handler(addItem(menu, QStringLiteral("dxBarButtonControl"), QStringLiteral("Протокол контроля")), &MainWindow::runControl);
    handler(addItem(menu, QStringLiteral("dxBarLargeButton6"), QStringLiteral("\"Нежесткий\" контроль")), &MainWindow::showSoftControl);

    addSubItem(QStringLiteral("dxBarSubItem4"), QStringLiteral("Справка"), menu);
    handler(addItem(menu, QStringLiteral("dxBarButtonHelp"), QStringLiteral("Содержание")), &MainWindow::showHelp);
    handler(addItem(menu, QStringLiteral("dxBarLargeButton5"), QStringLiteral("Список изменений"), false),
            &MainWindow::showChangeList);
    handler(addItem(menu, QStringLiteral("dxBarButtonAbout"), QStringLiteral("О Программе")), &MainWindow::showAbout);

    QAction *update = addItem(nullptr, QStringLiteral("dxBarButtonCheckUpdate"), QStringLiteral("Обновление"));
    connect(update, &QAction::triggered, this, [this] { runCommand([this] { checkForUpdate(1); }, false); });
    QAction *exit = addItem(nullptr, QStringLiteral("dxBarLargeButton9"), QStringLiteral("Выйти"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
}

QAction *MainWindow::barItem(const QString &name) const
{
    const auto it = m_items.find(name);
    return it == m_items.end() ? nullptr : it->second;
}

void MainWindow::runCommand(const std::function<void()> &command, bool post)
{
    guarded([&] {
        if (post) postPendingEdit();
        command();
    });
}


}  // namespace kv
