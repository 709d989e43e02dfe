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
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QToolTip>

#include <future>
#include <map>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace kv {

namespace {

// The picture file of every command of the bar, by item name.
const std::map<QString, QString> &commandPictureFiles()
{
    static const std::map<QString, QString> files = {
        {QStringLiteral("dxBarButtonInfo"), QStringLiteral("document-properties")},
        {QStringLiteral("dxBarSubItem5"), QStringLiteral("document-send")},
        {QStringLiteral("dxBarButtonMakeXML"), QStringLiteral("document-save")},
        {QStringLiteral("dxBarButtonMakeXMLAndSend"), QStringLiteral("mail-send")},
        {QStringLiteral("dxBarSubItem1"), QStringLiteral("applications-system")},
        {QStringLiteral("dxBarButtonMakeForMainInst"), QStringLiteral("document-save-as")},
        {QStringLiteral("dxBarButtonLoadDataFil"), QStringLiteral("document-open")},
        {QStringLiteral("dxBarButton_MakeBackup"), QStringLiteral("emblem-package")},
        {QStringLiteral("dxBarButtonLoadFromBackup"), QStringLiteral("document-revert")},
        {QStringLiteral("dxBarSubItem2"), QStringLiteral("document-print")},
        {QStringLiteral("dxBarButtonReport"), QStringLiteral("document-print-preview")},
        {QStringLiteral("dxBarButton3"), QStringLiteral("document-page-setup")},
        {QStringLiteral("dxBarSubItem3"), QStringLiteral("tools-check-spelling")},
        {QStringLiteral("dxBarButtonControl"), QStringLiteral("emblem-default")},
        {QStringLiteral("dxBarLargeButton6"), QStringLiteral("edit-find")},
        {QStringLiteral("dxBarSubItem4"), QStringLiteral("help-browser")},
        {QStringLiteral("dxBarButtonHelp"), QStringLiteral("help-contents")},
        {QStringLiteral("dxBarLargeButton5"), QStringLiteral("document-open-recent")},
        {QStringLiteral("dxBarButtonAbout"), QStringLiteral("help-about")},
        {QStringLiteral("dxBarButtonCheckUpdate"), QStringLiteral("system-software-update")},
        {QStringLiteral("dxBarLargeButton9"), QStringLiteral("application-exit")},
    };
    return files;
}

QString commandPicturePath(const QString &file) { return QStringLiteral(":/icons/%1.png").arg(file); }

// The pictures decoded by preloadCommandPictures, by file.
std::shared_future<std::map<QString, QImage>> &preloadedPictures()
{
    static std::shared_future<std::map<QString, QImage>> pictures;
    return pictures;
}

// The picture of every command of the bar, by item name.
QIcon commandIcon(const QString &name)
{
    const auto it = commandPictureFiles().find(name);
    if (it == commandPictureFiles().end()) return QIcon();
    if (const auto &preloaded = preloadedPictures(); preloaded.valid()) {
        const std::map<QString, QImage> &pictures = preloaded.get();
        if (const auto picture = pictures.find(it->second); picture != pictures.end() && !picture->second.isNull())
            return QIcon(QPixmap::fromImage(picture->second));
    }
    return QIcon(commandPicturePath(it->second));
}

// The items of the bar itself are drawn large: the picture above the caption. Menus and
// the way the bar opens them (one click opens a menu, moving to the next item opens that
// one) are the platform's own.
class CommandBarStyle : public QProxyStyle {
public:
    static constexpr int IconSize = 32;

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type != CT_MenuBarItem || !item || item->icon.isNull())
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        const QFontMetrics fm(item->font);
        const QSize text = fm.size(Qt::TextShowMnemonic, item->text);
        const QSize content(std::max(IconSize, text.width()), IconSize + Spacing + text.height());
        return QProxyStyle::sizeFromContents(type, option, content, widget) + QSize(2 * Margin, 2 * Margin);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuBarItem || !item || item->icon.isNull())
            return QProxyStyle::drawControl(element, option, painter, widget);
        // The platform draws the item's frame and highlight; the picture and caption go on it.
        QStyleOptionMenuItem frame = *item;
        frame.icon = QIcon();
        frame.text.clear();
        QProxyStyle::drawControl(element, &frame, painter, widget);

        const bool enabled = item->state & State_Enabled;
        const QRect area = item->rect.adjusted(Margin, Margin, -Margin, -Margin);
        const QPixmap pixmap = item->icon.pixmap(QSize(IconSize, IconSize), painter->device()->devicePixelRatio(),
                                                 enabled ? QIcon::Normal : QIcon::Disabled);
        drawItemPixmap(painter, QRect(area.left(), area.top(), area.width(), IconSize), Qt::AlignCenter, pixmap);
        const QRect text(area.left(), area.top() + IconSize + Spacing, area.width(), area.height() - IconSize - Spacing);
        // The platform highlights an item while its menu is open.
        const bool selected = (item->state & State_Selected) && (item->state & State_Sunken) && enabled;
        drawItemText(painter, text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextSingleLine,
                     item->palette, enabled, item->text,
                     selected ? QPalette::HighlightedText : QPalette::ButtonText);
    }

private:
    static constexpr int Margin = 2;
    static constexpr int Spacing = 2;
};

// The bar's captions are also its hints: a menu bar shows no hints of its own.
class CommandBarHints final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *bar = qobject_cast<QMenuBar *>(watched);
        if (!bar || event->type() != QEvent::ToolTip) return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        const QAction *action = bar->actionAt(help->pos());
        if (!action || action->toolTip().isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), action->toolTip(), bar, bar->actionGeometry(const_cast<QAction *>(action)));
        return true;
    }
};

}  // namespace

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

QAction *MainWindow::addSubItem(const QString &name, const QString &caption, QMenu *&menu)
{
    menu = m_commandBar->addMenu(caption);
    menu->setObjectName(name + QStringLiteral("Menu"));
    menu->setToolTipsVisible(true);
    QAction *holder = menu->menuAction();
    holder->setObjectName(name);
    holder->setToolTip(caption);
    m_items[name] = holder;
    return holder;
}

void MainWindow::setCommandPictures()
{
    for (const auto &[name, item] : m_items)
        if (const QIcon icon = commandIcon(name); !icon.isNull()) item->setIcon(icon);
}

void MainWindow::preloadCommandPictures()
{
    preloadedPictures() = std::async(std::launch::async, [] {
                              std::map<QString, QImage> pictures;
                              for (const auto &[item, file] : commandPictureFiles())
                                  pictures.emplace(file, QImage(commandPicturePath(file)));
                              return pictures;
                          }).share();
}

void MainWindow::buildCommandBar()
{
    m_commandBar = new QMenuBar(this);
    m_commandBar->setObjectName(QStringLiteral("dxBarManager1"));
    // Drawn in the window: a desktop-wide menu would lose the large pictures.
    m_commandBar->setNativeMenuBar(false);
    auto *style = new CommandBarStyle;
    style->setParent(m_commandBar);
    m_commandBar->setStyle(style);
    setMenuBar(m_commandBar);
    m_commandBar->installEventFilter(new CommandBarHints(m_commandBar));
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
