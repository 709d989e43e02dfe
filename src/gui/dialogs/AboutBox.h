#pragma once
// The about box: the program's title, its file version and the links to the web site and
// the support e-mail.

#include "platform/Settings.h"

#include <QDialog>
#include <QLabel>
#include <QStringList>

#include <functional>

namespace kv {

class Shell;

// Lines of an address (it has no blanks) that each satisfy `fits`: every line as long as
// it may be, broken after a "/", ".", "@" or another separator of addresses when one stands
// in the second half of the line, else after any character. Joined, the lines give the
// address back; a line holds at least one character.
QStringList wrapAddress(const QString &address, const std::function<bool(const QString &line)> &fits);

// A contact of the about box (the web site or the e-mail address): always shown whole within
// the label's rectangle. It breaks into lines where it is too long, and is drawn smaller when
// its lines would not fit the height. Lines and size are chosen for the bold face, so that the
// text stays where it is when it turns bold under the mouse.
class ContactLabel : public QLabel {
    Q_OBJECT
public:
    explicit ContactLabel(const QString &address, QWidget *parent = nullptr);

    struct Fit {
        QFont font;  // the label's font at the size drawn
        QStringList lines;
    };
    // How the address is drawn in a rectangle of this size (the label's own by default).
    Fit fit(QSize size) const;
    Fit fit() const { return fit(contentsRect().size()); }
    // The height of the address's lines at the label's full size, in bold.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // The largest size, in pixels, the address is drawn in (0: the font's own).
    void setLargestPixelSize(int pixels);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_largestPixelSize = 0;
};

class AboutBox : public QDialog {
    Q_OBJECT
public:
    // The links open in the shell.
    AboutBox(const Settings &settings, Shell &shell, const QString &title, QWidget *parent = nullptr);
    ~AboutBox() override;

    QLabel *versionLabel() const { return m_versionLabel; }
    ContactLabel *urlLabel() const { return m_urlLabel; }
    ContactLabel *emailLabel() const { return m_emailLabel; }

    void openWebsite();
    void writeEmail();
    void websiteHovered();
    void websiteLeft();
    void emailHovered();
    void emailLeft();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onFirstShow();

    Settings m_settings;
    Shell &m_shell;
    QLabel *m_versionLabel = nullptr;
    ContactLabel *m_urlLabel = nullptr;
    ContactLabel *m_emailLabel = nullptr;
};


}  // namespace kv
