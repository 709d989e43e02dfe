#pragma once
// A blocking HTTPS POST of a multipart form: the only way the program talks to the collecting
// server. Plain HTTP is refused; the peer's certificate is checked against the system's
// certificate authorities (and those a caller adds); every request has a time limit. While it
// waits, the calling thread's events are processed, so the caller disables its window first.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

namespace kv::exchange {

// A proxy as the desktop gives it: a host and a port (0 when none is given).
struct ProxyAddress {
    bool enabled = false;
    QString host;
    int port = 0;
};

// Reads a proxy list text: from a per-protocol list ("http=host:port;https=...") the
// "http=" entry is taken up to its ";"; then the text is split at its first ":" into the
// host and the port (0 when that part is no number). A text without ":" is the host alone.
ProxyAddress parseProxyList(const QString &list);

// The desktop's proxy: the environment's https_proxy (or HTTPS_PROXY), given as a URL or as
// a proxy list. Disabled when none is set.
ProxyAddress systemProxy();

struct FormPart {
    QString name;
    QByteArray data;
    QString fileName;     // a file part when not empty
    QString contentType;  // of a file part
};

struct HttpsOptions {
    int timeoutMs = 30000;
    ProxyAddress proxy;
    QList<QSslCertificate> extraAuthorities;  // trusted besides the system's own
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool followRedirects = false;  // only to https addresses
    // Called with true before the wait for the server and with false after it (the window
    // layer disables its window meanwhile).
    std::function<void(bool waiting)> waiting;
};

// Posts the parts as multipart/form-data and returns the response body. Raises db::Error
// (in Russian) for an address that is not https, a connection or certificate failure, an
// HTTP error status or the time limit.
QByteArray postForm(const QUrl &url, const std::vector<FormPart> &parts, const HttpsOptions &options);

// The server address from a setting joined with a fixed path; raises db::Error when the
// setting is empty or not an https address.
QUrl serverUrl(const QString &address, const QString &path);

}  // namespace kv::exchange
