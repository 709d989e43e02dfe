#pragma once
// The list of changes: what was corrected in the earlier versions of the program.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace kv {

class ChangeListWindow : public QDialog {
    Q_OBJECT
public:
    explicit ChangeListWindow(QWidget *parent = nullptr);
    ~ChangeListWindow() override;

    // The text of the list, as the window shows it.
    static QString changesText();

    QPlainTextEdit *memo() const { return Memo1; }
    QPushButton *closeButton() const { return btnClose; }

    void btnCloseClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *btnClose = nullptr;
};

extern ChangeListWindow *frmListChange;

}  // namespace kv
