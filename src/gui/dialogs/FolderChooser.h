#pragma once
// The folder chooser: a folder tree of the file system in which the user picks the folder
// that receives the file the output command writes (the branch file for the head
// organisation, the ministry output file or a backup of the database).

#include "model/Workspace.h"

#include <QDialog>
#include <QString>

#include <functional>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace kv {

class DataModule;

// The writers the chooser calls with the chosen folder. A writer raises on failure.
struct OutputWriters {
    // Writes the branch file; returns the archive's base name (without ".zip").
    std::function<QString(const QString &folder)> branchFile;
    // Writes the ministry output file; returns the archive's base name.
    std::function<QString(const QString &folder)> ministryFile;
    // Writes the backup of the database; false when it did not (and has said why).
    std::function<bool(const QString &folder)> backup;

    // Writers that are not part of this version: each raises an error saying so.
    static OutputWriters unavailable();
};

class FolderChooser : public QDialog {
    Q_OBJECT
public:
    // `kind` is what the output command writes: it chooses the default folder and the writer.
    FolderChooser(DataModule &dm, OutputKind kind, OutputWriters writers = OutputWriters::unavailable(), QWidget *parent = nullptr);
    ~FolderChooser() override;

    // The default folder of an output beside the program; empty for one written elsewhere.
    static QString defaultFolderName(OutputKind kind);

    OutputKind kind() const { return m_kind; }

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

    DataModule &m_dm;
    OutputKind m_kind;
    OutputWriters m_writers;
    bool m_shown = false;
    bool m_follow = true;  // keep the selected folder in view
    QFileSystemModel *m_model = nullptr;
    QTreeView *m_tree = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};


}  // namespace kv
