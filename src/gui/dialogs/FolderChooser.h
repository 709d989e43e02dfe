#pragma once
// The folder chooser: a folder tree of the file system in which the user picks the folder
// that receives the file the output command writes (the branch file for the head
// organisation, the ministry output file or a backup of the database).

#include "model/Workspace.h"
#include "platform/Notice.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace kv {

class Dialogs;
class Shell;

// What an output command writes into the folder the user chooses.
struct FolderWriter {
    OutputKind kind = OutputKind::MinistryFile;  // what is written: it chooses the folder proposed first
    // Writes into the chosen folder and returns what the user is told then (the folder is opened
    // after it), or nothing when nothing was written and the reason has been told. Raises on
    // failure.
    std::function<std::optional<Notice>(const QString &folder)> write;
};

// The writers of the output commands around the functions that write the files. Without one,
// the writer is not part of this version: it raises an error saying so.
// The branch file; write returns the archive's base name (without ".zip").
FolderWriter branchFileWriter(std::function<QString(const QString &folder)> write = {});
// The ministry output file; write returns the archive's base name.
FolderWriter ministryFileWriter(std::function<QString(const QString &folder)> write = {});
// The backup of the database; write returns false when it did not write (and has said why).
FolderWriter backupWriter(std::function<bool(const QString &folder)> write = {});

class FolderChooser : public QDialog {
    Q_OBJECT
public:
    // The folder proposed first is made beside the program, in programDir; the folder written
    // into is opened in the shell.
    FolderChooser(const QString &programDir, FolderWriter writer, Dialogs &dialogs, Shell &shell, QWidget *parent = nullptr);
    ~FolderChooser() override;

    // The default folder of an output beside the program; empty for one written elsewhere.
    static QString defaultFolderName(OutputKind kind);

    OutputKind kind() const { return m_writer.kind; }

    QTreeView *tree() const { return m_tree; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    // The absolute path of the selected folder; empty when none is selected.
    QString selectedPath() const;
    void selectFolder(const QString &path);

    void writeIntoSelectedFolder();
    void onCloseClicked();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onFirstShow();

    QString m_programDir;
    FolderWriter m_writer;
    Dialogs &m_dialogs;
    Shell &m_shell;
    bool m_shown = false;
    bool m_follow = true;  // keep the selected folder in view
    QFileSystemModel *m_model = nullptr;
    QTreeView *m_tree = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};


}  // namespace kv
