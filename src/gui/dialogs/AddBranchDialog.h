#pragma once
// Registration of the branch at the first start of a branch installation.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kv {

class DataModule;

class AddBranchDialog : public QWidget {
    Q_OBJECT
public:
    explicit AddBranchDialog(DataModule &dm, QWidget *parent = nullptr);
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

    DataModule &m_dm;
    QLabel *m_caption = nullptr;
    QPlainTextEdit *m_nameEditor = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    bool m_saved = false;
};


}  // namespace kv
