#pragma once
// The main window's command bar: its items with their captions, pictures and visibility.
// What a command does is the window's: the bar hands each command it is given to `Run`.

#include <QImage>
#include <QMenuBar>
#include <QString>

#include <array>
#include <functional>
#include <future>
#include <map>

class QAction;
class QMainWindow;

namespace kv {

// The commands of the command bar, in the bar's order: each menu of the bar is followed by
// the commands it holds.
enum class Command {
    Details,
    OutputFile,
    MinistryFile,
    MinistryFileAndUpload,
    Service,
    BranchFile,
    MergeBranchFile,
    Backup,
    RestoreBackup,
    PrintedForms,
    PrintedReport,
    SelfEvaluation,
    Control,
    ControlRun,
    SoftControl,
    Help,
    HelpContents,
    ChangeList,
    About,
    Update,
    Exit,
};
inline constexpr int CommandCount = int(Command::Exit) + 1;
// The object name of a command's action (its menu's is this name with "Menu" after it).
const char *commandName(Command c);

class CommandBar final : public QMenuBar {
public:
    // The pictures of the bar, by file, decoded ahead by preloadPictures.
    using Pictures = std::shared_future<std::map<QString, QImage>>;
    // Runs a command the user gave; postFirst: the pending edit is to be posted before it.
    using Run = std::function<void(Command, bool postFirst)>;

    // Becomes the window's menu bar; its actions belong to the window.
    CommandBar(QMainWindow *window, Run run);

    // Begins decoding the pictures on a thread of their own (see MainWindow).
    static Pictures preloadPictures();
    // Gives the items their pictures: the ones decoded ahead, else read from their files.
    void setPictures(const Pictures &preloaded);

    // Shows the commands that serve the kind of the current organisation only.
    void showFor(bool branch);

private:
    // The item of a command (for a menu of the bar, the item that opens it).
    QAction *command(Command c) const { return m_commands[size_t(c)]; }

    std::array<QAction *, CommandCount> m_commands{};
};

}  // namespace kv
