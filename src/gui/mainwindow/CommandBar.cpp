// The main window's command bar: its items, captions and visibility.

#include "gui/mainwindow/CommandBar.h"

#include "gui/platform/CommandTable.h"

#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QToolTip>
#include <QWheelEvent>

namespace kv {

namespace {

// Who sees a command.
enum class Shown {
    Always,
    Never,
    ForBranch,  // while a branch is the current organisation
    ForHead,    // while a head organisation (or none) is the current organisation
};

// Where a command sits.
enum class Place {
    Bar,     // an item of the bar
    BarMenu,  // a menu of the bar
    InMenu,  // a command of the menu of the bar above it in the table
};

// One command of the bar. Its caption is also its hint.
struct CommandItem {
    Command command;
    const char *name;     // object name of its action (and, with "Menu" after it, of its menu)
    const char *caption;  // UTF-8
    const char *icon;     // picture in the resources, without ".png"
    Place place;
    Shown shown;
    bool separatorBefore;       // a line above it in its menu
    bool postsFirst;       // the pending edit is posted before it runs
};

constexpr CommandItem onBar(Command c, const char *name, const char *caption, const char *icon, bool postsFirst = true)
{
    return {c, name, caption, icon, Place::Bar, Shown::Always, false, postsFirst};
}

constexpr CommandItem barMenu(Command c, const char *name, const char *caption, const char *icon, Shown shown = Shown::Always)
{
    return {c, name, caption, icon, Place::BarMenu, shown, false, false};
}

constexpr CommandItem inMenu(Command c, const char *name, const char *caption, const char *icon, Shown shown = Shown::Always,
                             bool postsFirst = true, bool separatorBefore = false)
{
    return {c, name, caption, icon, Place::InMenu, shown, separatorBefore, postsFirst};
}

// The output commands post the pending edit themselves, before the update check.
constexpr bool PostsItself = false;
constexpr bool PostsNothing = false;

// The bar, in its order; a row's place is its command's number.
constexpr std::array<CommandItem, CommandCount> Commands = {{
    onBar(Command::Details, "Details", "Реквизиты", "document-properties"),
    barMenu(Command::OutputFile, "OutputFile", "Выходной файл", "document-send", Shown::ForHead),
    inMenu(Command::MinistryFile, "MinistryFile", "Сформировать выходной файл", "document-save", Shown::Always, PostsItself),
    inMenu(Command::MinistryFileAndUpload, "MinistryFileAndUpload", "Сформировать копию выходного файла и отправить на сервер",
           "mail-send", Shown::Never, PostsItself),
    barMenu(Command::Service, "Service", "Сервис", "applications-system"),
    inMenu(Command::BranchFile, "BranchFile", "Сформировать данные для головной ОО", "document-save-as", Shown::ForBranch, PostsItself),
    inMenu(Command::MergeBranchFile, "MergeBranchFile", "Загрузить данные филиала", "document-open", Shown::ForHead),
    inMenu(Command::Backup, "Backup", "Создать резервную копию БД", "emblem-package", Shown::Always, PostsItself, true),
    inMenu(Command::RestoreBackup, "RestoreBackup", "Восстановить резервную копию БД", "document-revert"),
    barMenu(Command::PrintedForms, "PrintedForms", "Печатные формы", "document-print"),
    inMenu(Command::PrintedReport, "PrintedReport", "Отчет Кварнет + контрольный лист", "document-print-preview"),
    inMenu(Command::SelfEvaluation, "SelfEvaluation", "Показатели самообследования ", "document-page-setup", Shown::Never),
    barMenu(Command::Control, "Control", "Контроль", "tools-check-spelling"),
    inMenu(Command::ControlRun, "ControlRun", "Протокол контроля", "emblem-default"),
    inMenu(Command::SoftControl, "SoftControl", "\"Нежесткий\" контроль", "edit-find"),
    barMenu(Command::Help, "Help", "Справка", "help-browser"),
    inMenu(Command::HelpContents, "HelpContents", "Содержание", "help-contents"),
    inMenu(Command::ChangeList, "ChangeList", "Список изменений", "document-open-recent", Shown::Never),
    inMenu(Command::About, "About", "О Программе", "help-about"),
    // "Обновление" leaves the pending edit as it is.
    onBar(Command::Update, "Update", "Обновление", "system-software-update", PostsNothing),
    onBar(Command::Exit, "Exit", "Выйти", "application-exit", PostsNothing),
}};

static_assert(inCommandOrder(Commands), "the table lists every command once, in the order of the enumeration");
static_assert(Commands[0].place != Place::InMenu, "a command of a menu follows its menu");

QString commandPicturePath(const char *file) { return QStringLiteral(":/icons/%1.png").arg(QLatin1String(file)); }

// The picture of a command: the one decoded ahead when there is one, else read from its file.
QIcon commandIcon(const CommandBar::Pictures &preloaded, const char *file)
{
    if (preloaded.valid()) {
        const std::map<QString, QImage> &pictures = preloaded.get();
        if (const auto picture = pictures.find(QLatin1String(file)); picture != pictures.end() && !picture->second.isNull())
            return QIcon(QPixmap::fromImage(picture->second));
    }
    return QIcon(commandPicturePath(file));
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

const char *commandName(Command c) { return Commands[size_t(c)].name; }

void CommandBar::setPictures(const Pictures &preloaded)
{
    for (const CommandItem &c : Commands) command(c.command)->setIcon(commandIcon(preloaded, c.icon));
}

CommandBar::Pictures CommandBar::preloadPictures()
{
    return std::async(std::launch::async, [] {
                              std::map<QString, QImage> pictures;
                              for (const CommandItem &c : Commands)
                                  pictures.emplace(QLatin1String(c.icon), QImage(commandPicturePath(c.icon)));
                              return pictures;
                          }).share();
}

CommandBar::CommandBar(QMainWindow *window, Run run) : QMenuBar(window)
{
    setObjectName(QStringLiteral("dxBarManager1"));
    // Drawn in the window: a desktop-wide menu would lose the large pictures.
    setNativeMenuBar(false);
    auto *style = new CommandBarStyle;
    style->setParent(this);
    setStyle(style);
    window->setMenuBar(this);
    installEventFilter(new CommandBarHints(this));
    window->setContextMenuPolicy(Qt::NoContextMenu);

    QMenu *menu = nullptr;
    for (const CommandItem &c : Commands) {
        const QString caption = QString::fromUtf8(c.caption);
        QAction *action = nullptr;
        if (c.place == Place::BarMenu) {
            menu = addMenu(caption);
            menu->setObjectName(QLatin1String(c.name) + QStringLiteral("Menu"));
            menu->setToolTipsVisible(true);
            action = menu->menuAction();
        } else {
            action = new QAction(caption, window);
            if (c.place == Place::InMenu) {
                if (c.separatorBefore) menu->addSeparator();
                menu->addAction(action);
            } else {
                addAction(action);
            }
            connect(action, &QAction::triggered, window, [run, command = c.command, post = c.postsFirst] { run(command, post); });
        }
        action->setObjectName(QLatin1String(c.name));
        action->setToolTip(caption);
        action->setVisible(c.shown != Shown::Never);
        m_commands[size_t(c.command)] = action;
    }
}

void CommandBar::showFor(bool branch)
{
    for (const CommandItem &c : Commands) {
        if (c.shown == Shown::ForBranch) command(c.command)->setVisible(branch);
        if (c.shown == Shown::ForHead) command(c.command)->setVisible(!branch);
    }
}

}  // namespace kv
