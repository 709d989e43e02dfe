/*
 * Builds https addresses from a setting and posts multipart forms to them: the scheme and host are
 * checked here before onDemand<NetworkError>().postForm is called.
 */
#include "exchange/Https.h"

#include "platform/OnDemand.h"
#include "platform/Errors.h"

namespace kv::exchange {

QUrl serverUrl(const QString &address, const QString &path)
{
    // A blank or whitespace-only setting is refused before parsing, so the message names the
    // missing setting rather than a malformed address.
    if (address.trimmed().isEmpty()) throw NetworkError(QStringLiteral("адрес сервера не задан в настройках"));
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw NetworkError(QStringLiteral("адрес сервера \"%1\" не является адресом https").arg(address));
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    url.setPath(base + path);
    return url;
}

QByteArray postForm(const QUrl &url, const std::vector<FormPart> &parts, const HttpsOptions &options)
{
    // Checked again because a caller may pass a URL that serverUrl did not build.
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw NetworkError(QStringLiteral("адрес \"%1\" не является адресом https").arg(url.toString()));
    return onDemand<NetworkError>().postForm(url, parts, options);
}

}  // namespace kv::exchange
