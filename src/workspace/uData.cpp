/*
 * Builds the main window in code: a command bar of buttons and drop-down submenus, a strip with
 * the organisation chooser, a bold red information line, and a vertical splitter with the section
 * tabs above the protocol panel. Each command-bar action is kept in a map under its name, which is
 * how barItem finds it for other code. The first show sets the decimal separator and the report
 * texts, activates the database session and fills the chooser. Closing disconnects the data module
 * and closes the branch-data window if it exists.
 */
#include "workspace/uData.h"

#include "model/Report.h"
#include "model/Workspace.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "workspace/uAddFil.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

// Set by the constructor, and cleared by the destructor only while it still points at that window,
// so destroying an older window cannot wipe the pointer to a newer one.
TfrmData *frmData = nullptr;

TfrmData::TfrmData(DataModule &dm, QWidget *parent) : QMainWindow(parent), m_session(dm)
{
    frmData = this;
    // The window deletes itself once closed, and its destructor then clears frmData.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);

    // The command bar must exist first, because addItem and addSubItem put their actions on
    // dxBarManager1, which buildCommandBar creates.
    buildCommandBar();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PanelChooseInst = new QFrame(central);
    PanelChooseInst->setObjectName(QStringLiteral("PanelChooseInst"));
    PanelChooseInst->setFixedHeight(41);
    PanelChooseInst->setAutoFillBackground(true);
    auto *chooseLayout = new QHBoxLayout(PanelChooseInst);
    chooseLayout->addWidget(new QLabel(QStringLiteral("Выбрать для заполнения"), PanelChooseInst));
    List_Inst = new QComboBox(PanelChooseInst);
    List_Inst->setObjectName(QStringLiteral("List_Inst"));
    chooseLayout->addWidget(List_Inst, 1);
    layout->addWidget(PanelChooseInst);

    PanelInfo = new QLabel(central);
    PanelInfo->setObjectName(QStringLiteral("PanelInfo"));
    PanelInfo->setFixedHeight(34);
    PanelInfo->setAlignment(Qt::AlignCenter);
    QFont bold = PanelInfo->font();
    bold.setBold(true);
    PanelInfo->setFont(bold);
    PanelInfo->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(PanelInfo);

    cxSplitter7 = new QSplitter(Qt::Vertical, central);
    cxSplitter7->setObjectName(QStringLiteral("cxSplitter7"));
    cxPageControl1 = new QTabWidget(cxSplitter7);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    Panel_ReportVerification = new QWidget(cxSplitter7);
    Panel_ReportVerification->setObjectName(QStringLiteral("Panel_ReportVerification"));
    // This is only a starting height; the splitter sets the real sizes, and the stretch factor
    // below gives any extra space to the tabs.
    Panel_ReportVerification->resize(Panel_ReportVerification->width(), 192);
    cxSplitter7->addWidget(cxPageControl1);
    cxSplitter7->addWidget(Panel_ReportVerification);
    cxSplitter7->setStretchFactor(0, 1);
    layout->addWidget(cxSplitter7, 1);

    setCentralWidget(central);
    FormCreate();
}

TfrmData::~TfrmData()
{
    if (frmData == this) frmData = nullptr;
}

void TfrmData::FormCreate()
{
    // The width of 1000 applies when the window leaves the maximized state.
    resize(1000, height());
    setWindowState(windowState() | Qt::WindowMaximized);
}

// A null menu puts the action straight on the command bar, otherwise it goes into that submenu. A
// repeated name replaces the earlier map entry, but both actions stay in the bar.
QAction *TfrmData::addItem(QMenu *menu, const QString &name, const QString &caption, bool visible)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    action->setToolTip(caption);
    action->setVisible(visible);
    if (menu)
        menu->addAction(action);
    else
        dxBarManager1->addAction(action);
    m_items[name] = action;
    return action;
}

// The new menu is handed back through the reference, so the addItem calls that follow fill it. The
// map stores the toolbar's holder action for the button, not the button itself.
QToolButton *TfrmData::addSubItem(const QString &name, const QString &caption, QMenu *&menu)
{
    menu = new QMenu(caption, this);
    auto *button = new QToolButton(dxBarManager1);
    button->setText(caption);
    button->setToolTip(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    QAction *holder = dxBarManager1->addWidget(button);
    holder->setObjectName(name);
    holder->setText(caption);
    m_items[name] = holder;
    return button;
}

void TfrmData::buildCommandBar()
{
    dxBarManager1 = addToolBar(QStringLiteral("dxBarManager1"));
    dxBarManager1->setObjectName(QStringLiteral("dxBarManager1"));
    dxBarManager1->setMovable(false);
    dxBarManager1->setFloatable(false);
    dxBarManager1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setContextMenuPolicy(Qt::NoContextMenu);

    // The menu stays null until the first addSubItem, and every menu call below depends on the
    // addSubItem just before it, including the separator.
    QMenu *menu = nullptr;
    addItem(nullptr, QStringLiteral("dxBarButtonInfo"), QStringLiteral("Реквизиты"));

    addSubItem(QStringLiteral("dxBarSubItem5"), QStringLiteral("Выходной файл"), menu);
    addItem(menu, QStringLiteral("dxBarButtonMakeXML"), QStringLiteral("Сформировать выходной файл"));
    addItem(menu, QStringLiteral("dxBarButtonMakeXMLAndSend"),
            QStringLiteral("Сформировать копию выходного файла и отправить на сервер"), false);

    addSubItem(QStringLiteral("dxBarSubItem1"), QStringLiteral("Сервис"), menu);
    addItem(menu, QStringLiteral("dxBarButtonMakeForMainInst"), QStringLiteral("Сформировать данные для головной ОО"));
    addItem(menu, QStringLiteral("dxBarButtonLoadDataFil"), QStringLiteral("Загрузить данные филиала"));
    menu->addSeparator();
    addItem(menu, QStringLiteral("dxBarButton_MakeBackup"), QStringLiteral("Создать резервную копию БД"));
    addItem(menu, QStringLiteral("dxBarButtonLoadFromBackup"), QStringLiteral("Восстановить резервную копию БД"));

    addSubItem(QStringLiteral("dxBarSubItem2"), QStringLiteral("Печатные формы"), menu);
    addItem(menu, QStringLiteral("dxBarButtonReport"), QStringLiteral("Отчет Кварнет + контрольный лист"));
    addItem(menu, QStringLiteral("dxBarButton3"), QStringLiteral("Показатели самообследования "), false);

    addSubItem(QStringLiteral("dxBarSubItem3"), QStringLiteral("Контроль"), menu);
    addItem(menu, QStringLiteral("dxBarButtonControl"), QStringLiteral("Протокол контроля"));
    addItem(menu, QStringLiteral("dxBarLargeButton6"), QStringLiteral("\"Нежесткий\" контроль"));

    addSubItem(QStringLiteral("dxBarSubItem4"), QStringLiteral("Справка"), menu);
    addItem(menu, QStringLiteral("dxBarButtonHelp"), QStringLiteral("Содержание"));
    addItem(menu, QStringLiteral("dxBarLargeButton5"), QStringLiteral("Список изменений"), false);
    addItem(menu, QStringLiteral("dxBarButtonAbout"), QStringLiteral("О Программе"));

    addItem(nullptr, QStringLiteral("dxBarButtonCheckUpdate"), QStringLiteral("Обновление"));
    QAction *exit = addItem(nullptr, QStringLiteral("dxBarLargeButton9"), QStringLiteral("Выйти"));
    // This is the only action connected here. Closing runs closeEvent and then FormClose.
    connect(exit, &QAction::triggered, this, &QWidget::close);
}

// An unknown name gives nullptr.
QAction *TfrmData::barItem(const QString &name) const
{
    const auto it = m_items.find(name);
    return it == m_items.end() ? nullptr : it->second;
}

void TfrmData::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // showEvent comes on every show, so the flag makes FormShow run only on the first.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmData::FormShow()
{
    // The comma separator is set before DbActivate loads any data.
    decimal::setSeparator(QLatin1Char(','));
    setWindowTitle(report::WindowCaption);
    ReportTitle = report::ReportTitle;
    FormID = report::FormID;
    CodeTemplateValue = report::CodeTemplateValue;
    // The protocol panel starts hidden.
    Panel_ReportVerification->hide();
    DbActivate();
    CheckUpdate(0);
}

void TfrmData::DbActivate()
{
    // On any failure caught here, a warning is shown and the chooser keeps its old contents.
    // db::Error uses its own message text, and other std::exception types use what(). Anything
    // else propagates to the caller.
    try {
        m_session.activate();
        TypeDB = uint8_t(m_session.typeDb());
        fillChooser();
    } catch (const db::Error &e) {
        message(QStringLiteral("Ошибка"), ConnectionErrorPrefix + e.message(), MsgIcon::Warning);
    } catch (const std::exception &e) {
        message(QStringLiteral("Ошибка"), ConnectionErrorPrefix + QString::fromUtf8(e.what()), MsgIcon::Warning);
    }
}

void TfrmData::fillChooser()
{
    // Signals stay blocked while the list is cleared and refilled, so listeners never see the
    // empty list or its passing indexes, only the final state. Each item carries the institution
    // id as its data.
    const QSignalBlocker block(List_Inst);
    List_Inst->clear();
    for (const auto &inst : m_session.institutions()) List_Inst->addItem(inst.name, inst.id);
    List_Inst->setCurrentIndex(m_session.currentIndex());
}

void TfrmData::CheckUpdate(int /*sender*/)
{
    // The update check is not available in this build; at start it stays silent.
}

void TfrmData::closeEvent(QCloseEvent *event)
{
    // The event is not ignored, so the window always closes after FormClose.
    FormClose();
    QMainWindow::closeEvent(event);
}

void TfrmData::FormClose()
{
    m_session.dm().disconnect();
    // The branch-data window is hidden and closed only when its pointer is non-null.
    if (frmAddFil) {
        frmAddFil->hide();
        frmAddFil->close();
    }
}

}  // namespace kv
