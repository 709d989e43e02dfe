#pragma once
// The window in which a head organisation's installation merges a branch's file into its
// database, through a connection of its own.

#include "exchange/BranchMerge.h"
#include "platform/Db.h"

#include <QDialog>

#include <array>
#include <functional>
#include <optional>

class QAction;
class QTableWidget;
class QWidget;

namespace kv {

class Dialogs;

class DataModule;

class BranchMergeWindow : public QDialog {
    Q_OBJECT
public:
    struct Context {
        long long headId = 0;  // the head organisation of the main window's current organisation
        int formId = 0;
        QString codeTemplate;
        std::function<void()> reconnect;  // the main window's reconnection, run when this window closes
    };

    // The commands of the tool bar, in its order.
    enum class Command { ChooseFile, AddBranch, ReplaceBranch, Close };
    static constexpr int CommandCount = int(Command::Close) + 1;

    BranchMergeWindow(DataModule &dm, Dialogs &dialogs, Context context, QWidget *parent = nullptr);
    ~BranchMergeWindow() override;

    // The handlers of the tool bar's commands.
    void chooseFile();
    void replaceBranch();

    QAction *command(Command c) const { return m_commands[size_t(c)]; }
    QTableWidget *fileGrid() const { return m_grid; }
    QWidget *filePanel() const { return m_panel; }

protected:
    void done(int result) override;

private:
    void openConnection();
    void loadBranchList();
    // Matches the file's organisation with a branch of the head organisation.
    bool matchBranch(const exchange::BranchRecord &record);
    const exchange::BranchRecord *currentRecord() const;
    // Runs read on a thread of its own while the window goes on repainting.
    void readWhileResponsive(const std::function<void()> &read);
    static QString cellText(const exchange::BranchRecord &record, const QString &column);
    void fitColumns();

    DataModule &m_dm;
    Dialogs &m_dialogs;
    Context m_context;
    db::Connection m_conn;
    std::vector<exchange::BranchCandidate> m_branches;
    std::optional<exchange::BranchCandidate> m_matched;
    exchange::BranchFile m_file;
    std::array<QAction *, CommandCount> m_commands{};
    QTableWidget *m_grid = nullptr;
    QWidget *m_panel = nullptr;
    bool m_closed = false;
    bool m_reading = false;
};

}  // namespace kv
