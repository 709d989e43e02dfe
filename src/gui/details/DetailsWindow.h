#pragma once
// The organisation details window ("Реквизиты"): names, address, classification codes,
// statuses, the head, the acting head, the person responsible for the form and the date of
// the document of each organisation of the database. Each detail is saved when its editor
// is left.

#include "model/DataSet.h"

#include <QDialog>

#include <array>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class QToolBar;

namespace kv {

class Dialogs;

namespace refbooks {
struct Choice;
}

class DataModule;
class InstitutionChooser;
struct WorkspaceContext;

class DetailsWindow : public QDialog {
    Q_OBJECT
public:
    // afterClose runs when the window closes, after the pending changes are saved (the main
    // window reconnects and rebinds its visible page there). The window frees itself when
    // closed. The workspace's installation kind decides whether branches are added here.
    DetailsWindow(DataModule &dm, Dialogs &dialogs, const WorkspaceContext &workspace, std::function<void()> afterClose,
                  QWidget *parent = nullptr);
    ~DetailsWindow() override;

    // What an editor lets through (acceptsKey).
    enum class KeyFilter { None, Digits, Phone, NoEnter };
    // True when the typed character passes the filter (Backspace is '\b').
    static bool acceptsKey(KeyFilter filter, QChar ch);

    // The commands of the bar, in its order.
    enum class Command { AddBranch, DeleteBranch, Close };
    static constexpr int CommandCount = int(Command::Close) + 1;

    // The editor and the label of a field of T_INSTITUTION (by field name).
    QWidget *editor(const QString &field) const;
    QLabel *label(const QString &field) const;
    QAction *command(Command c) const { return m_commands[size_t(c)]; }
    InstitutionChooser *chooser() const { return m_chooser; }
    DataSet &institution() { return m_institution; }

    void showBranchCommands();
    void saveField(const QString &field);
    void toggleActingHead();
    void addBranch();
    void deleteBranch();
    void closeWindow();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class EditorKind { Text, Memo, Lookup, Check, Date };
    struct Field {
        QString name;
        EditorKind kind;
        QWidget *editor = nullptr;
        QLabel *label = nullptr;
        KeyFilter filter = KeyFilter::None;
        int maxLength = 0;
    };

    void buildWindow();
    void onFirstShow();
    bool finishClosing();
    void buildEditors(QWidget *box);
    Field &addField(const QString &name, EditorKind kind, QWidget *editor, QLabel *label, KeyFilter filter = KeyFilter::None,
                    int maxLength = 0);
    Field *fieldOf(const QObject *editor);
    void openLists();
    void fillLookup(QComboBox *combo, const std::vector<refbooks::Choice> &choices);
    void openInstitution(long long id);
    void loadRecord();
    // Takes the text of an editor into m_institution when it differs from the stored value.
    void storeEditor(const Field &f);
    void editorLeft(const Field &f);
    db::Value editorValue(const Field &f) const;
    void setActingHeadEnabled(bool on);

    DataModule &m_dm;
    Dialogs &m_dialogs;
    const WorkspaceContext &m_workspace;
    std::function<void()> m_afterClose;
    bool m_shown = false;
    bool m_closed = false;
    bool m_loading = false;

    DataSet m_institution;
    std::map<QString, Field> m_fields;  // by upper-case field name
    std::array<QAction *, CommandCount> m_commands{};

    QToolBar *m_commandBar = nullptr;
    InstitutionChooser *m_chooser = nullptr;
    QScrollArea *m_scroll = nullptr;
    QCheckBox *m_actingHeadBox = nullptr;
};


}  // namespace kv
