#include "exchange/SystemProxy.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace kv::exchange {

ProxyAddress parseProxyList(const QString &list)
{
    ProxyAddress proxy;
    proxy.enabled = true;
    QString text = list;
    if (text.isEmpty()) return proxy;
    const QString http = QStringLiteral("http=");
    const qsizetype at = text.indexOf(http);
    if (at >= 0) {
        text = text.mid(at + http.size());
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'));
        if (semicolon >= 0) text = text.left(semicolon);
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const int port = text.mid(colon + 1).toInt(&ok);
        proxy.port = ok ? port : 0;
        text = text.left(colon);
    }
    proxy.host = text;
    return proxy;
}

ProxyAddress manualProxy(const ProxyEntry &http, const ProxyEntry &https)
{
    auto entry = [](const ProxyEntry &e) { return e.host + QLatin1Char(':') + QString::number(e.port); };
    const QString httpHost = http.host.trimmed();
    const QString httpsHost = https.host.trimmed();
    QString list;
    if (!httpHost.isEmpty()) {
        list = QStringLiteral("http=") + entry({httpHost, http.port});
        if (!httpsHost.isEmpty()) list += QStringLiteral(";https=") + entry({httpsHost, https.port});
    } else if (!httpsHost.isEmpty()) {
        // Written as "https=host:port" the list would give the host "https=host".
        list = entry({httpsHost, https.port});
    }
    if (list.isEmpty()) return {};
    ProxyAddress proxy = parseProxyList(list);
    if (proxy.host.isEmpty()) return {};
    return proxy;
}

std::optional<QString> gvariantString(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() < 2) return std::nullopt;
    const QChar quote = t.front();
    if ((quote != QLatin1Char('\'') && quote != QLatin1Char('"')) || t.back() != quote) return std::nullopt;
    QString out;
    const qsizetype end = t.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        const QChar c = t.at(i);
        if (c == quote) return std::nullopt;  // a closing quote before the end
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= end) return std::nullopt;
        const char16_t e = t.at(i).unicode();
        switch (e) {
        case u'a': out += QChar(u'\a'); break;
        case u'b': out += QChar(u'\b'); break;
        case u'f': out += QChar(u'\f'); break;
        case u'n': out += QChar(u'\n'); break;
        case u'r': out += QChar(u'\r'); break;
        case u't': out += QChar(u'\t'); break;
        case u'v': out += QChar(u'\v'); break;
        case u'u':
        case u'U': {
            const qsizetype digits = e == u'u' ? 4 : 8;
            if (i + digits >= end) return std::nullopt;
            bool ok = false;
            const uint code = t.mid(i + 1, digits).toUInt(&ok, 16);
            if (!ok || code > 0x10FFFF) return std::nullopt;
            const char32_t c32 = code;
            out += QString::fromUcs4(&c32, 1);
            i += digits;
            break;
        }
        default: out += t.at(i); break;  // \\, \' and \" stand for themselves
        }
    }
    return out;
}

std::optional<int> gvariantInt(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words.size() > 2) return std::nullopt;
    bool ok = false;
    const int value = words.back().trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

ProxyAddress gnomeProxy(const GSettingsReader &read)
{
    if (!read) return {};
    const QString schema = QStringLiteral("org.gnome.system.proxy");
    const auto mode = read(schema, QStringLiteral("mode"));
    if (!mode || gvariantString(*mode) != QStringLiteral("manual")) return {};
    auto entry = [&](const QString &protocol) {
        const QString s = schema + QLatin1Char('.') + protocol;
        ProxyEntry e;
        if (const auto host = read(s, QStringLiteral("host"))) e.host = gvariantString(*host).value_or(QString());
        if (e.host.isEmpty()) return e;
        if (const auto port = read(s, QStringLiteral("port"))) e.port = gvariantInt(*port).value_or(0);
        return e;
    };
    return manualProxy(entry(QStringLiteral("http")), entry(QStringLiteral("https")));
}

namespace {

QString unescapeKdeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const char16_t e = value.at(++i).unicode();
        switch (e) {
        case u's': out += QLatin1Char(' '); break;
        case u't': out += QLatin1Char('\t'); break;
        case u'n': out += QLatin1Char('\n'); break;
        case u'r': out += QLatin1Char('\r'); break;
        case u'x': {
            bool ok = false;
            const uint code = i + 2 < value.size() ? value.mid(i + 1, 2).toUInt(&ok, 16) : 0;
            if (ok) {
                out += QChar(char16_t(code));
                i += 2;
            } else {
                out += QStringLiteral("\\x");
            }
            break;
        }
        default: out += QChar(e); break;  // "\\" and any other escaped character stand for themselves
        }
    }
    return out;
}

}  // namespace

std::optional<QString> kdeConfigValue(const QString &text, const QString &group, const QString &key)
{
    std::optional<QString> found;
    bool inGroup = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // "[Group]", maybe followed by an option such as "[$i]"; "[Group][Inner]" is a
            // group inside "Group", not "Group" itself.
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString rest = close < 0 ? QString() : line.mid(close + 1);
            inGroup = close >= 0 && line.mid(1, close - 1) == group && (rest.isEmpty() || rest.startsWith(QLatin1String("[$")));
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        QString name = line.left(eq).trimmed();
        const qsizetype option = name.indexOf(QLatin1String("[$"));
        if (option >= 0 && name.endsWith(QLatin1Char(']'))) name = name.left(option).trimmed();
        if (name == key) found = unescapeKdeValue(line.mid(eq + 1).trimmed());
    }
    return found;
}

ProxyEntry kdeProxyEntry(const QString &value)
{
    QString text = value.trimmed();
    ProxyEntry entry;
    if (text.isEmpty()) return entry;
    int port = 0;
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        port = text.mid(blank + 1).trimmed().toInt();
        text = text.left(blank);
    }
    if (!text.contains(QLatin1String("://"))) text.prepend(QStringLiteral("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return entry;
    entry.host = url.host();
    entry.port = url.port(port);
    return entry;
}

ProxyAddress kdeProxy(const QString &kioslaverc)
{
    const QString group = QStringLiteral("Proxy Settings");
    const auto type = kdeConfigValue(kioslaverc, group, QStringLiteral("ProxyType"));
    if (!type || type->toInt() != 1) return {};
    return manualProxy(kdeProxyEntry(kdeConfigValue(kioslaverc, group, QStringLiteral("httpProxy")).value_or(QString())),
                       kdeProxyEntry(kdeConfigValue(kioslaverc, group, QStringLiteral("httpsProxy")).value_or(QString())));
}

ProxyAddress environmentProxy(const QString &value)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) return {};
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty() && text.contains(QLatin1String("://"))) {
        ProxyAddress proxy;
        proxy.enabled = true;
        proxy.host = url.host();
        proxy.port = url.port(0);
        return proxy;
    }
    return parseProxyList(text);
}

GSettingsReader gsettingsProgram(int timeoutMs)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    return [program, timeoutMs](const QString &schema, const QString &key) -> std::optional<QString> {
        if (program.isEmpty()) return std::nullopt;
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, {QStringLiteral("get"), schema, key}, QIODevice::ReadOnly);
        if (!process.waitForStarted(timeoutMs)) return std::nullopt;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(timeoutMs);
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
}

ProxySources sessionProxySources()
{
    ProxySources sources;
    sources.desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    sources.gsettings = gsettingsProgram();
    sources.kioslaverc = [] {
        const QString path = QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kioslaverc"));
        if (path.isEmpty()) return QString();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(file.read(1 << 20));
    };
    sources.httpsProxy = qEnvironmentVariable("https_proxy");
    if (sources.httpsProxy.trimmed().isEmpty()) sources.httpsProxy = qEnvironmentVariable("HTTPS_PROXY");
    return sources;
}

ProxyAddress systemProxy(const ProxySources &sources)
{
    const QStringList desktops = sources.desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const bool kde = desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
    const ProxyAddress desktop = kde ? kdeProxy(sources.kioslaverc ? sources.kioslaverc() : QString()) : gnomeProxy(sources.gsettings);
    if (desktop.enabled) return desktop;
    return environmentProxy(sources.httpsProxy);
}

ProxyAddress systemProxy()
{
    return systemProxy(sessionProxySources());
}

}  // namespace kv::exchange
