#pragma once
// A blocking HTTPS POST of a multipart form: the only way the program talks to the collecting
// server. Plain HTTP is refused; the peer's certificate is checked against the system's
// certificate authorities (and those a caller adds); every request has a time limit. While it
// waits, the calling thread's events are processed, so the caller disables its window first.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

namespace kv::exchange {

struct FormPart {
    QString name;
    QByteArray data;
    QString fileName;     // a file part when not empty
    QString contentType;  // of a file part
};

// A proxy server for a request: none, an HTTP proxy or a SOCKS 5 proxy.
struct ProxyAddress {
    enum class Kind { None, Http, Socks5 };
    Kind kind = Kind::None;
    QString host;
    quint16 port = 0;
    QString user;
    QString password;
};

struct HttpsOptions {
    int timeoutMs = 30000;
    // The proxy for the request's address, asked for only when a request is made; none: direct.
    std::function<ProxyAddress(const QUrl &)> proxy;
    QList<QByteArray> extraAuthorities;  // certificates (PEM) trusted besides the system's own
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool followRedirects = false;  // only to https addresses
    // Called with true before the wait for the server and with false after it (the window
    // layer disables its window meanwhile).
    std::function<void(bool waiting)> waiting;
};

// Posts the parts as multipart/form-data and returns the response body. Raises NetworkError
// (in Russian) for an address that is not https, a connection or certificate failure, an
// HTTP error status or the time limit.
QByteArray postForm(const QUrl &url, const std::vector<FormPart> &parts, const HttpsOptions &options);

// The server address from a setting joined with a fixed path; raises NetworkError when the
// setting is empty or not an https address.
QUrl serverUrl(const QString &address, const QString &path);

}  // namespace kv::exchange
