#pragma once
// The about box: the program's title, its file version and the links to the web site and
// the support e-mail.

#include "platform/Settings.h"

#include <QDialog>

class QLabel;

namespace kv {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    // programFile: the file whose version is shown (the program's own when empty).
    explicit AboutBox(const Settings &settings = Settings(), const QString &programFile = {}, QWidget *parent = nullptr);
    ~AboutBox() override;

    // The four-part file version of a program file; "0.0.0.0" when it has none.
    static QString DllVersion(const QString &fileName);

    QLabel *versionLabel() const { return lblVersion; }
    QLabel *urlLabel() const { return lblURL; }
    QLabel *emailLabel() const { return lblEMail; }

    void lblURLClick();
    void lblEMailClick();
    void lblURLMouseEnter();
    void lblURLMouseLeave();
    void lblEMailMouseEnter();
    void lblEMailMouseLeave();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();

    Settings m_settings;
    QString m_programFile;
    QLabel *lblVersion = nullptr;
    QLabel *lblURL = nullptr;
    QLabel *lblEMail = nullptr;
};

extern AboutBox *frmLogo;

}  // namespace kv
