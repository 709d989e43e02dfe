#include "exchange/SystemProxy.h"

#include <proxy.h>

#include <memory>

namespace kv::exchange {

QNetworkProxy firstUsableProxy(const QStringList &proxies)
{
    for (const QString &entry : proxies) {
        const QUrl url(entry.trimmed(), QUrl::StrictMode);
        if (!url.isValid()) continue;
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("direct")) break;
        QNetworkProxy::ProxyType type;
        int defaultPort;
        if (scheme == QLatin1String("http")) {
            type = QNetworkProxy::HttpProxy;
            defaultPort = 80;
        } else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks")) {
            type = QNetworkProxy::Socks5Proxy;
            defaultPort = 1080;
        } else
            continue;
        if (url.host().isEmpty()) continue;
        return QNetworkProxy(type, url.host(), quint16(url.port(defaultPort)), url.userName(), url.password());
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QNetworkProxy systemProxy(const QUrl &url)
{
    // One factory for the whole run, never freed: it reads the settings anew for each request
    // and keeps only a fetched PAC script, and freeing it unloads the script's JavaScript
    // engine under the engine's own threads.
    static pxProxyFactory *const factory = px_proxy_factory_new();
    if (!factory) return QNetworkProxy(QNetworkProxy::NoProxy);
    const std::unique_ptr<char *, void (*)(char **)> answer(px_proxy_factory_get_proxies(factory, url.toEncoded().constData()),
                                                            px_proxy_factory_free_proxies);
    QStringList proxies;
    if (answer)
        for (char **p = answer.get(); *p; ++p) proxies << QString::fromUtf8(*p);
    return firstUsableProxy(proxies);
}

}  // namespace kv::exchange
