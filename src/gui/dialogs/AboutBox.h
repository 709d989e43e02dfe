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
    explicit AboutBox(const Settings &settings = Settings(), QWidget *parent = nullptr);
    ~AboutBox() override;

    QLabel *versionLabel() const { return m_versionLabel; }
    QLabel *urlLabel() const { return m_urlLabel; }
    QLabel *emailLabel() const { return m_emailLabel; }

    void openWebsite();
    void writeEmail();
    void websiteHovered();
    void websiteLeft();
    void emailHovered();
    void emailLeft();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onFirstShow();

    Settings m_settings;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_urlLabel = nullptr;
    QLabel *m_emailLabel = nullptr;
};


}  // namespace kv
