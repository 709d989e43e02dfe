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

    QPlainTextEdit *nameEditor() const { return cxMemoNameFil; }
    QPushButton *saveButton() const { return btnSave; }
    QPushButton *closeButton() const { return btnClose; }

    void btnSaveClick();
    void btnCloseClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();

    DataModule &m_dm;
    QLabel *cxLabel1 = nullptr;
    QPlainTextEdit *cxMemoNameFil = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnClose = nullptr;
    bool m_saved = false;
};

extern AddBranchDialog *frmAddFil;

}  // namespace kv
