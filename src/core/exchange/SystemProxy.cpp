/*
 * Chooses the proxy for a request from libproxy's answers. When gnomeSettingsOnlyByName reports a
 * GNOME-like desktop, systemProxy first asks the "proxy" command-line tool with DESKTOP_SESSION
 * set to gnome. Otherwise, or when the tool gives nothing, it asks proxiesFor through onDemand. An
 * https address is asked for its http form as well. firstUsableProxy turns the chosen answer into
 * a ProxyAddress or refuses it.
 */
#include "exchange/SystemProxy.h"

#include "platform/OnDemand.h"
#include "platform/Errors.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace kv::exchange {

ProxyAddress firstUsableProxy(const QStringList &proxies)
{
    // Only the first unusable entry is kept, for the message.
    QString passedOver;
    for (const QString &entry : proxies) {
        const QUrl url(entry.trimmed(), QUrl::StrictMode);
        const QString scheme = url.isValid() ? url.scheme().toLower() : QString();
        if (scheme == QLatin1String("direct")) return ProxyAddress();
        ProxyAddress::Kind kind = ProxyAddress::Kind::None;
        int defaultPort = 0;
        if (scheme == QLatin1String("http")) {
            kind = ProxyAddress::Kind::Http;
            defaultPort = 80;
        } else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks")) {
            kind = ProxyAddress::Kind::Socks5;
            defaultPort = 1080;
        }
        if (kind != ProxyAddress::Kind::None && !url.host().isEmpty())
            return ProxyAddress{kind, url.host(), quint16(url.port(defaultPort)), url.userName(), url.password()};
        // User info is removed from the shown entry so the message carries no password; an invalid
        // URL is shown as its trimmed text.
        if (passedOver.isEmpty()) passedOver = url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo) : entry.trimmed();
    }
    // An empty list, or one whose entries were all empty text, leaves passedOver empty and gives
    // no proxy.
    if (!passedOver.isEmpty())
        throw NetworkError(QStringLiteral("Прокси-сервер \"%1\", выбранный настройками системы, программа использовать не может: "
                                          "поддерживаются прокси-серверы HTTP и SOCKS 5.")
                               .arg(passedOver));
    return ProxyAddress();
}

bool gnomeSettingsOnlyByName()
{
    // Sessions that name themselves GNOME or MATE already get libproxy's GNOME module, so the tool
    // is not needed for them.
    if (qEnvironmentVariableIsSet("GNOME_DESKTOP_SESSION_ID")) return false;
    const QString session = qEnvironmentVariable("DESKTOP_SESSION");
    if (session == QLatin1String("gnome") || session == QLatin1String("gnome-wayland") || session == QLatin1String("mate"))
        return false;
    static const QStringList gnomeLike = {QStringLiteral("GNOME"),     QStringLiteral("GNOME-Classic"), QStringLiteral("GNOME-Flashback"),
                                          QStringLiteral("X-Cinnamon"), QStringLiteral("Cinnamon"),      QStringLiteral("Budgie"),
                                          QStringLiteral("MATE"),       QStringLiteral("Unity"),         QStringLiteral("Pantheon")};
    // XDG_CURRENT_DESKTOP may hold several names separated by colons, as in "ubuntu:GNOME"; one
    // match, with case ignored, is enough.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &d : desktops)
        if (gnomeLike.contains(d, Qt::CaseInsensitive)) return true;
    return false;
}

namespace {

// libproxy's answers through its command-line tool, run with its GNOME module switched on by
// the tool's own environment (this process's environment stays as it is). Empty when the
// tool is not to be had.
std::vector<QStringList> askWithGnomeSettings(const std::vector<QUrl> &urls)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESKTOP_SESSION"), QStringLiteral("gnome"));
    tool.setProcessEnvironment(env);
    QStringList arguments;
    for (const QUrl &url : urls) arguments << QString::fromLatin1(url.toEncoded());
    // Each address is one argument; the parsing below expects one output line per address, holding
    // its proxies separated by spaces.
    tool.start(QStringLiteral("proxy"), arguments, QIODevice::ReadOnly);
    // A tool that fails to start, runs past two minutes, crashes or exits nonzero gives no
    // answers, so the caller falls back to the library; kill and wait end a tool still running.
    if (!tool.waitForStarted() || !tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    const QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // When the line count differs from the address count, the lines cannot be matched to the
    // addresses, so all of them are dropped.
    if (lines.size() != qsizetype(urls.size())) return {};
    std::vector<QStringList> answers;
    for (const QString &line : lines) answers.push_back(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    return answers;
}

bool isDirect(const QStringList &answer)
{
    // An empty answer counts as direct, as firstUsableProxy treats no answer.
    return answer.isEmpty() || answer.front().trimmed().compare(QLatin1String("direct://"), Qt::CaseInsensitive) == 0;
}

}  // namespace

ProxyAddress systemProxy(const QUrl &url)
{
    // The http form goes second, so answers[1], when present, always belongs to it.
    std::vector<QUrl> urls{url};
    if (url.scheme() == QLatin1String("https")) {
        QUrl plain = url;
        plain.setScheme(QStringLiteral("http"));
        urls.push_back(plain);
    }
    std::vector<QStringList> answers;
    if (gnomeSettingsOnlyByName()) answers = askWithGnomeSettings(urls);
    if (answers.empty()) {
        answers.push_back(onDemand<NetworkError>().proxiesFor(url));
        // The library is asked about the http form only when the https answer is direct.
        if (urls.size() > 1 && isDirect(answers[0])) answers.push_back(onDemand<NetworkError>().proxiesFor(urls[1]));
    }
    if (answers.size() > 1 && isDirect(answers[0])) return firstUsableProxy(answers[1]);
    return firstUsableProxy(answers[0]);
}

}  // namespace kv::exchange
