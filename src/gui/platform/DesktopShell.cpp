// The desktop's shell through the desktop's opener.

#include "gui/platform/Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

namespace kv {

DesktopShell::DesktopShell(QString opener, std::chrono::milliseconds settled) : m_opener(std::move(opener)), m_settled(settled) {}

void DesktopShell::open(const QUrl &target, Outcome outcome)
{
    // Told once: by the opener's end, its failure to start or, while it still runs, the
    // viewer it waits for.
    const auto tell = [pending = std::make_shared<Outcome>(std::move(outcome))](bool opened) {
        if (const Outcome o = std::exchange(*pending, nullptr)) o(opened);
    };
    const QString opener = m_opener.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : m_opener;
    if (opener.isEmpty()) {
        // A desktop without the opener: Qt's own road, which tells only whether it began.
        tell(QDesktopServices::openUrl(target));
        return;
    }
    // The opener may outlive the window that asked (it waits for its viewer): it belongs to
    // nobody and goes once it ends. Its error messages go where the program's go; its output,
    // and its viewer's, nowhere (the program's output is its own).
    auto *run = new QProcess;
    run->setProgram(opener);
    run->setArguments({target.isLocalFile() ? target.toLocalFile() : target.toString(QUrl::FullyEncoded)});
    run->setStandardInputFile(QProcess::nullDevice());
    run->setStandardOutputFile(QProcess::nullDevice());
    run->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(run, &QProcess::finished, run, [run, tell](int code, QProcess::ExitStatus status) {
        tell(status == QProcess::NormalExit && code == 0);
        run->deleteLater();
    });
    QObject::connect(run, &QProcess::errorOccurred, run, [run, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        tell(false);
        run->deleteLater();
    });
    QTimer::singleShot(m_settled, run, [tell] { tell(true); });
    run->start();
}

}  // namespace kv
