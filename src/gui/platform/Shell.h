#pragma once
// The desktop shell: opens a folder, a file (such as the help file), a web link or a mail
// address with the desktop's default action. Every window goes through this one interface,
// so that tests can see what would have been opened.

#include <QString>
#include <QUrl>

namespace kv {

class Shell {
public:
    virtual ~Shell() = default;
    // Asks the desktop to open the target with its default action; false when it could not.
    virtual bool open(const QUrl &target) = 0;
};

// The desktop's own shell.
class DesktopShell final : public Shell {
public:
    bool open(const QUrl &target) override;
};

// A folder or a file, by its path.
inline bool openPath(Shell &shell, const QString &path) { return shell.open(QUrl::fromLocalFile(path)); }
// A web address; one without a scheme is taken as http.
inline bool openWebLink(Shell &shell, const QString &address) { return shell.open(QUrl::fromUserInput(address)); }
// A new message to an e-mail address.
inline bool openMail(Shell &shell, const QString &address)
{
    return shell.open(QUrl(QStringLiteral("mailto:") + address, QUrl::TolerantMode));
}

}  // namespace kv
