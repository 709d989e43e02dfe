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

    QPlainTextEdit *memo() const { return m_text; }
    QPushButton *closeButton() const { return m_closeButton; }

    void onCloseClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_closeButton = nullptr;
};


}  // namespace kv
