#include "exchange/Https.h"

#include "platform/Db.h"
#include "platform/SystemErrors.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace kv::exchange {

QUrl serverUrl(const QString &address, const QString &path)
{
    if (address.trimmed().isEmpty()) throw db::Error(QStringLiteral("адрес сервера не задан в настройках"));
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw db::Error(QStringLiteral("адрес сервера \"%1\" не является адресом https").arg(address));
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    url.setPath(base + path);
    return url;
}

QByteArray postForm(const QUrl &url, const std::vector<FormPart> &parts, const HttpsOptions &options)
{
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw db::Error(QStringLiteral("адрес \"%1\" не является адресом https").arg(url.toString()));

    QNetworkAccessManager manager;
    manager.setProxy(options.proxy ? options.proxy(url) : QNetworkProxy(QNetworkProxy::NoProxy));

    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.extraAuthorities.isEmpty()) tls.addCaCertificates(options.extraAuthorities);
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         options.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(options.timeoutMs);
    for (const auto &[name, value] : options.headers) request.setRawHeader(name, value);

    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const FormPart &p : parts) {
        QHttpPart part;
        QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(p.name);
        if (!p.fileName.isEmpty()) {
            disposition += QStringLiteral("; filename=\"%1\"").arg(p.fileName);
            part.setHeader(QNetworkRequest::ContentTypeHeader, p.contentType);
        }
        part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        part.setBody(p.data);
        multipart->append(part);
    }

    std::unique_ptr<QNetworkReply> reply(manager.post(request, multipart));
    multipart->setParent(reply.get());

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(options.timeoutMs);
    if (options.waiting) options.waiting(true);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (options.waiting) options.waiting(false);

    if (timedOut || reply->error() == QNetworkReply::OperationCanceledError)
        throw db::Error(QStringLiteral("сервер не ответил за %1 с").arg(options.timeoutMs / 1000.0));
    if (reply->error() != QNetworkReply::NoError)
        throw db::Error(syserr::describe(QStringLiteral("Запрос к серверу %1 не выполнен").arg(url.host()),
                                         syserr::networkReason(reply->error()), reply->errorString()));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) throw db::Error(QStringLiteral("сервер ответил кодом %1").arg(status));
    return reply->readAll();
}

}  // namespace kv::exchange
