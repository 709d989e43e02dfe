#include "exchange/Https.h"

#include "platform/Errors.h"
#include "platform/SystemErrors.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace kv::exchange {

namespace {

// The proxy for the address, looked up on a thread of its own (a desktop's automatic
// configuration may fetch a script from the network) while the calling thread's events are
// processed as during the request. A lookup that outlasts the time limit is left to end on
// its own and the request refused.
QNetworkProxy lookUpProxy(const std::function<QNetworkProxy(const QUrl &)> &find, const QUrl &url, int timeoutMs)
{
    struct Lookup {
        std::mutex mutex;
        bool done = false;
        QNetworkProxy proxy;
        std::exception_ptr error;
        QEventLoop *loop = nullptr;
    };
    const auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, find, url] {
        QNetworkProxy proxy;
        std::exception_ptr error;
        try {
            proxy = find(url);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(lookup->mutex);
        lookup->proxy = proxy;
        lookup->error = error;
        lookup->done = true;
        if (lookup->loop) QMetaObject::invokeMethod(lookup->loop, &QEventLoop::quit, Qt::QueuedConnection);
    }).detach();

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        std::unique_lock lock(lookup->mutex);
        if (!lookup->done) {
            lookup->loop = &loop;
            lock.unlock();
            limit.start(timeoutMs);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            lock.lock();
            lookup->loop = nullptr;
        }
        if (!lookup->done)
            throw NetworkError(QStringLiteral("настройки прокси-сервера системы не получены за %1 с").arg(timeoutMs / 1000.0));
        if (lookup->error) std::rethrow_exception(lookup->error);
        return lookup->proxy;
    }
}

// Calls waiting(false) when the wait ends, however it ends.
struct WaitingState {
    const std::function<void(bool)> &waiting;
    explicit WaitingState(const std::function<void(bool)> &w) : waiting(w)
    {
        if (waiting) waiting(true);
    }
    ~WaitingState()
    {
        if (waiting) waiting(false);
    }
    WaitingState(const WaitingState &) = delete;
    WaitingState &operator=(const WaitingState &) = delete;
};

}  // namespace

QUrl serverUrl(const QString &address, const QString &path)
{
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
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw NetworkError(QStringLiteral("адрес \"%1\" не является адресом https").arg(url.toString()));

    // The proxy is looked up within the request's wait and time limit.
    const WaitingState wait(options.waiting);
    QElapsedTimer clock;
    clock.start();
    QNetworkAccessManager manager;
    manager.setProxy(options.proxy ? lookUpProxy(options.proxy, url, options.timeoutMs) : QNetworkProxy(QNetworkProxy::NoProxy));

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
    limit.start(int(std::max<qint64>(1, options.timeoutMs - clock.elapsed())));
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (timedOut || reply->error() == QNetworkReply::OperationCanceledError)
        throw NetworkError(QStringLiteral("сервер не ответил за %1 с").arg(options.timeoutMs / 1000.0));
    // A server that answered with an error status is told by its status alone: the network
    // library's text only repeats it in English.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const int code = reply->error();
    const bool statusError = code == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
                             code == QNetworkReply::ProtocolInvalidOperationError;
    if (statusError && status != 0 && (status < 200 || status >= 300))
        throw NetworkError(QStringLiteral("сервер %1 ответил: %2").arg(url.host(), syserr::httpStatus(status)));
    if (reply->error() != QNetworkReply::NoError)
        throw NetworkError(syserr::describe(QStringLiteral("Запрос к серверу %1 не выполнен").arg(url.host()),
                                            syserr::networkReason(reply->error()), reply->errorString()));
    if (status == 0) throw NetworkError(QStringLiteral("сервер %1 не прислал ответа по протоколу HTTP").arg(url.host()));
    return reply->readAll();
}

}  // namespace kv::exchange
