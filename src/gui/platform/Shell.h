#pragma once
// The desktop shell: opens a folder, a file (such as the help file), a web link or a mail
// address with the desktop's default action. Every window goes through this one interface,
// so that tests can see what would have been opened.

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>

namespace kv {

class Shell {
public:
    // What became of a request to open: true once a viewer took the target, false when the
    // desktop has none for it or its viewer failed. Told once, at once or from the event loop.
    using Outcome = std::function<void(bool opened)>;

    virtual ~Shell() = default;
    // Asks the desktop to open the target with its default action and returns without waiting
    // for the viewer; the outcome, when given, learns whether it opened.
    virtual void open(const QUrl &target, Outcome outcome) = 0;
};

// The desktop's own shell. It hands the target to the desktop's opener (xdg-open) and judges
// by the opener's exit status: the opener ends with an error when the desktop has no viewer for
// the target or the viewer could not be started. Where the desktop has no desktop environment
// of its own, the opener runs the viewer and waits for it: an opener still running after
// `settled` has its viewer open (the time is generous: on a busy machine the opener may look
// for several seconds before it finds no viewer).
class DesktopShell final : public Shell {
public:
    static constexpr std::chrono::milliseconds Settled{30000};

    // `opener` is the opener program; empty: xdg-open, looked for on the path at each request.
    explicit DesktopShell(QString opener = {}, std::chrono::milliseconds settled = Settled);
    void open(const QUrl &target, Outcome outcome) override;

private:
    QString m_opener;
    std::chrono::milliseconds m_settled;
};

// A folder or a file, by its path.
inline void openPath(Shell &shell, const QString &path, Shell::Outcome outcome = {})
{
    shell.open(QUrl::fromLocalFile(path), std::move(outcome));
}
// A web address; one without a scheme is taken as http.
inline void openWebLink(Shell &shell, const QString &address, Shell::Outcome outcome = {})
{
    shell.open(QUrl::fromUserInput(address), std::move(outcome));
}
// A new message to an e-mail address.
inline void openMail(Shell &shell, const QString &address, Shell::Outcome outcome = {})
{
    shell.open(QUrl(QStringLiteral("mailto:") + address, QUrl::TolerantMode), std::move(outcome));
}

}  // namespace kv
