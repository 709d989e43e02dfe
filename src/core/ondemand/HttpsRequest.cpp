// The requests to servers, made with Qt's network module, and libproxy's answers
// (platform/OnDemand.h).

#include "ondemand/Functions.h"

#include "platform/Errors.h"
#include "platform/SystemErrors.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <proxy.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace kv::ondemand {

using exchange::FormPart;
using exchange::HttpsOptions;
using exchange::ProxyAddress;

namespace {

// The proxy for the address, looked up on a thread of its own (a desktop's automatic
// configuration may fetch a script from the network) while the calling thread's events are
// processed as during the request. A lookup that outlasts the time limit is left to end on
// its own and the request refused.
ProxyAddress lookUpProxy(const std::function<ProxyAddress(const QUrl &)> &find, const QUrl &url, int timeoutMs)
{
    // Shared by the calling thread and the lookup thread, with every field guarded by mutex. loop
    // is non-null only while the caller is waiting in exec.
    struct Lookup {
        std::mutex mutex;
        bool done = false;
        ProxyAddress proxy;
        std::exception_ptr error;
        QEventLoop *loop = nullptr;
    };
    // Shared ownership lets the detached thread keep this state alive after the caller has given
    // up on a timeout.
    const auto lookup = std::make_shared<Lookup>();
    // find and url are copied into the thread, so it never touches the caller's objects.
    std::thread([lookup, find, url] {
        ProxyAddress proxy;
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
        // The queued call makes quit run in the loop's own thread. With loop null, either the
        // caller has not started waiting and will see done, or it has already stopped waiting.
        if (lookup->loop) QMetaObject::invokeMethod(lookup->loop, &QEventLoop::quit, Qt::QueuedConnection);
    }).detach();

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    {
        // Testing done under the lock closes the race: a lookup that is already finished needs no
        // wait, and otherwise loop is set before the lock is released, so the thread's wake-up
        // cannot be missed.
        std::unique_lock lock(lookup->mutex);
        if (!lookup->done) {
            lookup->loop = &loop;
            // Released while waiting so the thread can publish its result.
            lock.unlock();
            limit.start(timeoutMs);
            // User input is held back during the wait; other events, timers included, are still
            // processed.
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            lock.lock();
            // Cleared under the lock before loop goes out of scope, so a lookup that ends late
            // posts nothing.
            lookup->loop = nullptr;
        }
        // A timeoutMs of 15000 reads as "15 с".
        if (!lookup->done)
            throw NetworkError(QStringLiteral("настройки прокси-сервера системы не получены за %1 с").arg(timeoutMs / 1000.0));
        // An exception thrown by find is rethrown on the calling thread.
        if (lookup->error) std::rethrow_exception(lookup->error);
        return lookup->proxy;
    }
}

// ProxyAddress::Kind::None, and any kind not listed in the switch, gives NoProxy.
QNetworkProxy networkProxy(const ProxyAddress &p)
{
    switch (p.kind) {
    case ProxyAddress::Kind::Http: return QNetworkProxy(QNetworkProxy::HttpProxy, p.host, p.port, p.user, p.password);
    case ProxyAddress::Kind::Socks5: return QNetworkProxy(QNetworkProxy::Socks5Proxy, p.host, p.port, p.user, p.password);
    case ProxyAddress::Kind::None: break;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// The reason of a failed network request.
QString networkReason(QNetworkReply::NetworkError code)
{
    using E = QNetworkReply::NetworkError;
    // Words for the user for each Qt error code; a code not listed here, NoError included, gets
    // the general "ошибка сети".
    switch (code) {
    case E::ConnectionRefusedError: return QStringLiteral("сервер отказал в соединении");
    case E::RemoteHostClosedError: return QStringLiteral("сервер закрыл соединение раньше времени");
    case E::HostNotFoundError: return QStringLiteral("сервер не найден: проверьте адрес сервера и подключение к интернету");
    case E::TimeoutError: return QStringLiteral("истекло время ожидания ответа сервера");
    case E::OperationCanceledError: return QStringLiteral("запрос прерван");
    case E::SslHandshakeFailedError:
        return QStringLiteral("не удалось установить защищённое соединение: сертификат сервера не прошёл проверку или сервер "
                              "не поддерживает защищённый протокол");
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError: return QStringLiteral("нет подключения к сети");
    case E::BackgroundRequestNotAllowedError: return QStringLiteral("запрос в сеть сейчас не разрешён системой");
    case E::TooManyRedirectsError: return QStringLiteral("сервер перенаправил запрос слишком много раз");
    case E::InsecureRedirectError: return QStringLiteral("сервер перенаправил запрос на незащищённый адрес (http)");
    case E::ProxyConnectionRefusedError: return QStringLiteral("прокси-сервер отказал в соединении");
    case E::ProxyConnectionClosedError: return QStringLiteral("прокси-сервер закрыл соединение раньше времени");
    case E::ProxyNotFoundError: return QStringLiteral("прокси-сервер не найден");
    case E::ProxyTimeoutError: return QStringLiteral("истекло время ожидания ответа прокси-сервера");
    case E::ProxyAuthenticationRequiredError: return QStringLiteral("прокси-сервер требует входа по имени и паролю");
    case E::UnknownProxyError: return QStringLiteral("ошибка прокси-сервера");
    case E::ContentAccessDenied:
    case E::ContentOperationNotPermittedError: return QStringLiteral("сервер отказал в доступе");
    case E::ContentNotFoundError: return QStringLiteral("адрес на сервере не найден");
    case E::AuthenticationRequiredError: return QStringLiteral("сервер требует входа по имени и паролю");
    case E::ContentReSendError: return QStringLiteral("запрос не удалось отправить повторно");
    case E::ContentConflictError: return QStringLiteral("запрос противоречит состоянию данных на сервере");
    case E::ContentGoneError: return QStringLiteral("адрес на сервере больше не существует");
    case E::UnknownContentError: return QStringLiteral("сервер отклонил запрос");
    case E::InternalServerError: return QStringLiteral("внутренняя ошибка сервера");
    case E::OperationNotImplementedError: return QStringLiteral("сервер не поддерживает такой запрос");
    case E::ServiceUnavailableError: return QStringLiteral("сервер временно недоступен");
    case E::UnknownServerError: return QStringLiteral("ошибка на стороне сервера");
    case E::ProtocolUnknownError: return QStringLiteral("адрес сервера задан с неизвестным протоколом");
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure: return QStringLiteral("нарушен протокол обмена с сервером");
    default: return QStringLiteral("ошибка сети");
    }
}

}  // namespace

// Returns libproxy's answers as strings, unchanged and in its order; the list is empty when the
// factory could not be made or gave no answer.
QStringList proxiesFor(const QUrl &url)
{
    // One factory for the whole run, never freed: it reads the settings anew for each request
    // and keeps only a fetched PAC script, and freeing it unloads the script's JavaScript
    // engine under the engine's own threads.
    static pxProxyFactory *const factory = px_proxy_factory_new();
    QStringList proxies;
    if (!factory) return proxies;
    // The answer is a null-terminated array, freed by libproxy's own function when it goes out of
    // scope.
    const std::unique_ptr<char *, void (*)(char **)> answer(px_proxy_factory_get_proxies(factory, url.toEncoded().constData()),
                                                            px_proxy_factory_free_proxies);
    if (answer)
        for (char **p = answer.get(); *p; ++p) proxies << QString::fromUtf8(*p);
    return proxies;
}

namespace {

// Calls waiting(false) when the wait ends, however it ends.
struct WaitingState {
    // Holds a reference, so the function object must outlive this object; in postForm it refers to
    // options.waiting.
    const std::function<void(bool)> &waiting;
    explicit WaitingState(const std::function<void(bool)> &w) : waiting(w)
    {
        // An empty function is never called, neither here nor in the destructor.
        if (waiting) waiting(true);
    }
    ~WaitingState()
    {
        if (waiting) waiting(false);
    }
    // Not copyable, so waiting(false) is called once for each waiting(true).
    WaitingState(const WaitingState &) = delete;
    WaitingState &operator=(const WaitingState &) = delete;
};

}  // namespace

// Posts parts as multipart/form-data and returns the body of a 2xx reply; every failure is thrown
// as NetworkError. One time limit, options.timeoutMs, covers both the proxy lookup and the
// request.
QByteArray postForm(const QUrl &url, const std::vector<FormPart> &parts, const HttpsOptions &options)
{
    // The proxy is looked up within the request's wait and time limit.
    const WaitingState wait(options.waiting);
    // Started before the proxy lookup so that the lookup's time is taken off the request's limit.
    QElapsedTimer clock;
    clock.start();
    QNetworkAccessManager manager;
    // Without a proxy function, a default-constructed ProxyAddress is mapped instead.
    manager.setProxy(networkProxy(options.proxy ? lookUpProxy(options.proxy, url, options.timeoutMs) : ProxyAddress()));

    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The server's certificate must pass verification, or the handshake fails.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The extra PEM authorities are added to the default ones; a PEM from which no certificate is
    // read adds nothing.
    for (const QByteArray &pem : options.extraAuthorities) tls.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
    request.setSslConfiguration(tls);
    // Following redirects allows only those that are no less safe. Otherwise a redirect is not
    // followed, and its 3xx status is refused by the status check below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         options.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    // Qt's own timeout for a transfer with no progress, apart from the overall limit set below.
    request.setTransferTimeout(options.timeoutMs);
    for (const auto &[name, value] : options.headers) request.setRawHeader(name, value);

    // post does not take ownership of the multipart, so it is handed to the reply right after,
    // which frees it.
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const FormPart &p : parts) {
        QHttpPart part;
        QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(p.name);
        // Only parts with a file name get a filename and a content type.
        if (!p.fileName.isEmpty()) {
            disposition += QStringLiteral("; filename=\"%1\"").arg(p.fileName);
            part.setHeader(QNetworkRequest::ContentTypeHeader, p.contentType);
        }
        part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        part.setBody(p.data);
        multipart->append(part);
    }

    // Declared after manager, so the reply (and the multipart with it) is deleted before the
    // manager.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, multipart));
    multipart->setParent(reply.get());

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    // Aborting finishes the reply with OperationCanceledError, which emits finished and so ends
    // the loop.
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The remaining time, at least 1 ms: a 30000 ms limit with 4000 ms spent on the proxy leaves
    // 26000.
    limit.start(int(std::max<qint64>(1, options.timeoutMs - clock.elapsed())));
    // A reply that has already finished will not emit finished again, so there is no wait for it.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

    // A cancelled reply is reported as a timeout too.
    if (timedOut || reply->error() == QNetworkReply::OperationCanceledError)
        throw NetworkError(QStringLiteral("сервер не ответил за %1 с").arg(options.timeoutMs / 1000.0));
    // A server that answered with an error status is told by its status alone: the network
    // library's text only repeats it in English.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const int code = reply->error();
    // 201 to 299 and 401 to 499 are Qt's content and server error ranges, and Qt gives
    // ProtocolInvalidOperationError for status 400. For these codes, and for no error, the HTTP
    // status speaks. For example, a 404 comes as ContentNotFoundError (203).
    const bool statusError = code == QNetworkReply::NoError || (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
                             code == QNetworkReply::ProtocolInvalidOperationError;
    // Status 0 means no HTTP status came, so the network error path below handles it.
    if (statusError && status != 0 && (status < 200 || status >= 300))
        throw NetworkError(QStringLiteral("сервер %1 ответил: %2").arg(url.host(), syserr::httpStatus(status)));
    // Connection-level failures and everything not caught above: the reason in words plus Qt's own
    // text.
    if (reply->error() != QNetworkReply::NoError)
        throw NetworkError(syserr::describe(QStringLiteral("Запрос к серверу %1 не выполнен").arg(url.host()),
                                            networkReason(reply->error()), reply->errorString()));
    // A reply with no error but no HTTP status is refused rather than returned.
    if (status == 0) throw NetworkError(QStringLiteral("сервер %1 не прислал ответа по протоколу HTTP").arg(url.host()));
    return reply->readAll();
}

}  // namespace kv::ondemand
