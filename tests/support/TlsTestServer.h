#pragma once
// A local HTTPS server for the tests of the program's requests: it listens on 127.0.0.1 only,
// with a self-signed certificate made for the test (which the client is told to trust), and
// answers each request from a script. Runs in the test's own thread; the client's waiting
// loop serves it.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTimer>
#include <QSslSocket>
#include <QUrl>

#include <functional>
#include <memory>

namespace kv::test {

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
};

// A self-signed certificate for 127.0.0.1, valid for a day.
inline TestCertificate makeLocalCertificate()
{
    EVP_PKEY *pkey = EVP_EC_gen("P-256");
    X509 *x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (const auto &[nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, pkey, EVP_sha256());

    BIO *certBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, x);
    BIO *keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    auto read = [](BIO *bio) {
        char *data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        return QByteArray(data, int(n));
    };
    TestCertificate result{QSslCertificate(read(certBio), QSsl::Pem), QSslKey(read(keyBio), QSsl::Ec, QSsl::Pem)};
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(x);
    EVP_PKEY_free(pkey);
    return result;
}

class TlsTestServer {
public:
    // The whole body of the answer, or no answer at all (the client's time limit).
    struct Answer {
        QByteArray body;
        int status = 200;
        bool silent = false;
        QByteArray headers = {};  // more header lines, each ended by "\r\n"
        int delayMs = 0;          // the answer is sent this long after the request
    };

    TlsTestServer() : m_tls(makeLocalCertificate())
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(m_tls.certificate);
        config.setPrivateKey(m_tls.key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        m_server.setHandshakeTimeout(5000);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString address() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    QSslCertificate certificate() const { return m_tls.certificate; }

    std::function<Answer(const QByteArray &request)> respond = [](const QByteArray &) { return Answer{"0"}; };
    QList<QByteArray> requests;  // each whole request: head and body

private:
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            qsizetype length = 0;
            for (const QByteArray &line : buffer->left(headEnd).split('\n'))
                if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            if (buffer->size() < headEnd + 4 + length) return;
            requests.push_back(*buffer);
            const Answer answer = respond(*buffer);
            buffer->clear();
            if (answer.silent) return;
            const auto send = [socket, answer] {
                socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: text/html\r\nContent-Length: " +
                              QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n" + answer.headers + "\r\n" +
                              answer.body);
                socket->disconnectFromHost();
            };
            if (answer.delayMs > 0)
                QTimer::singleShot(answer.delayMs, socket, send);
            else
                send();
        });
    }

    TestCertificate m_tls;
    QSslServer m_server;
};

}  // namespace kv::test
