#pragma once
// Registration of the branch at the first start of a branch installation.

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kv {

class DataModule;
class Dialogs;

// A branch's name as one line: runs of tabs and line breaks between two words become one
// blank, the others are dropped.
QString oneLineName(const QString &text);

class AddBranchDialog : public QWidget {
    Q_OBJECT
public:
    // The window that stands in this one's place once the branch is saved.
    using OpenMainWindow = std::function<QWidget *()>;
    AddBranchDialog(DataModule &dm, Dialogs &dialogs, OpenMainWindow openMain, QWidget *parent = nullptr);
    ~AddBranchDialog() override;

    QPlainTextEdit *nameEditor() const { return m_nameEditor; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *closeButton() const { return m_closeButton; }

    void saveBranch();
    void onCloseClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    // Whatever brought a tab or a line break into the name (a paste, a drop), it is taken out.
    void keepOneLine();

    DataModule &m_dm;
    Dialogs &m_dialogs;
    OpenMainWindow m_openMain;
    QLabel *m_caption = nullptr;
    QPlainTextEdit *m_nameEditor = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_saved = false;
};


}  // namespace kv
