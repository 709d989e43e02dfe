#include "exchange/Https.h"
#include "exchange/SystemProxy.h"
#include "exchange/UpdateCheck.h"
#include "support/TestSupport.h"
#include "support/TlsTestServer.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

using namespace kv;
using namespace kv::exchange;

namespace {

using Kind = ProxyAddress::Kind;

struct Expected {
    Kind type;
    QString host = {};
    int port = 0;
    QString user = {};
    QString password = {};
};

void expectProxy(const ProxyAddress &p, const Expected &e, const std::string &what)
{
    EXPECT_EQ(p.kind, e.type) << what;
    if (e.type == Kind::None) return;
    EXPECT_EQ(p.host, e.host) << what;
    EXPECT_EQ(p.port, e.port) << what;
    EXPECT_EQ(p.user, e.user) << what;
    EXPECT_EQ(p.password, e.password) << what;
}

// Sets an environment variable for the scope of a test and puts the old value back.
// A null value unsets it.
class EnvironmentValue {
public:
    EnvironmentValue(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (m_had) qputenv(m_name, m_old);
        else qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// libproxy with the environment's setting alone: no desktop session to take it from, and the
// proxy variables of the test's own environment out of the way.
struct EnvironmentOnly {
    std::vector<std::unique_ptr<EnvironmentValue>> values;
    EnvironmentOnly(const QByteArray &httpsProxy, const QByteArray &noProxy = {}, const QByteArray &httpProxy = {})
    {
        for (const char *name : {"GNOME_DESKTOP_SESSION_ID", "DESKTOP_SESSION", "KDE_FULL_SESSION", "XDG_CURRENT_DESKTOP", "HTTPS_PROXY",
                                 "HTTP_PROXY", "NO_PROXY"})
            values.push_back(std::make_unique<EnvironmentValue>(name, QByteArray()));
        values.push_back(std::make_unique<EnvironmentValue>("https_proxy", httpsProxy));
        values.push_back(std::make_unique<EnvironmentValue>("http_proxy", httpProxy));
        values.push_back(std::make_unique<EnvironmentValue>("no_proxy", noProxy));
    }
};

TEST(SystemProxy, FirstUsableProxyOfTheAnswer)
{
    const struct {
        QStringList answer;
        Expected expected;
    } cases[] = {
        {{"http://proxy.local:3128"}, {Kind::Http, "proxy.local", 3128}},
        {{"http://proxy.local"}, {Kind::Http, "proxy.local", 80}},
        {{"http://us%20er:p%40ss@proxy.local:3128"}, {Kind::Http, "proxy.local", 3128, "us er", "p@ss"}},
        {{"socks5://socks.local:1081", "direct://"}, {Kind::Socks5, "socks.local", 1081}},
        {{"socks://socks.local"}, {Kind::Socks5, "socks.local", 1080}},
        {{"socks4://old.local:1080", "rtsp://media.local:554", "http://next.local:8080"}, {Kind::Http, "next.local", 8080}},
        {{"direct://", "http://proxy.local:3128"}, {Kind::None}},
        {{"socks4://old.local:1080", "direct://"}, {Kind::None}},
        {{}, {Kind::None}},
    };
    for (const auto &c : cases) expectProxy(firstUsableProxy(c.answer), c.expected, c.answer.join(' ').toStdString());

    // An answer without a proxy the program can use and without "direct://" refuses the
    // request, naming the proxy (never its password).
    const struct {
        QStringList answer;
        QString named;
    } refused[] = {
        {{"socks4://old.local:1080"}, "socks4://old.local:1080"},
        {{"socks4://us:secret@old.local:1080", "rtsp://media.local:554"}, "socks4://old.local:1080"},
        {{"not a proxy"}, "not a proxy"},
    };
    for (const auto &c : refused) {
        try {
            firstUsableProxy(c.answer);
            ADD_FAILURE() << "accepted: " << c.answer.join(' ').toStdString();
        } catch (const NetworkError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Прокси-сервер \"%1\", выбранный настройками системы, программа использовать не "
                                                  "может: поддерживаются прокси-серверы HTTP и SOCKS 5.")
                                       .arg(c.named));
        }
    }
}

TEST(SystemProxy, EnvironmentWithItsExceptions)
{
    const QUrl update(QStringLiteral("https://update.example/update/CheckVersion.php"));
    const QUrl other(QStringLiteral("https://other.example/"));
    {
        const EnvironmentOnly env("http://proxy.local:3128/", "update.example,.internal");
        expectProxy(systemProxy(other), {Kind::Http, "proxy.local", 3128}, "https_proxy");
        expectProxy(systemProxy(update), {Kind::None}, "host in no_proxy");
        expectProxy(systemProxy(QUrl(QStringLiteral("https://a.internal/"))), {Kind::None}, "domain in no_proxy");
    }
    {
        const EnvironmentOnly env({}, {}, "http://plain.local:8080");
        expectProxy(systemProxy(update), {Kind::Http, "plain.local", 8080}, "http_proxy when https_proxy is unset");
    }
    {
        const EnvironmentOnly env({});
        expectProxy(systemProxy(update), {Kind::None}, "nothing set");
    }
}

// An automatic configuration script: libproxy takes its address from the environment as from
// the desktop ("pac+" before the script's address) and runs it for each request.
TEST(SystemProxy, AutomaticConfigurationScript)
{
    QTemporaryDir dir;
    QFile pac(dir.filePath("proxy.pac"));
    ASSERT_TRUE(pac.open(QIODevice::WriteOnly));
    pac.write("function FindProxyForURL(url, host) {\n"
              "  if (host == \"update.example\") return \"PROXY 127.0.0.1:3999; DIRECT\";\n"
              "  if (shExpMatch(url, \"https://socks.example/*\")) return \"SOCKS5 127.0.0.1:1081\";\n"
              "  return \"DIRECT\";\n"
              "}\n");
    pac.close();
    const EnvironmentOnly env("pac+file://" + QFile::encodeName(pac.fileName()));
    expectProxy(systemProxy(QUrl(QStringLiteral("https://update.example/update/CheckVersion.php"))),
                {Kind::Http, "127.0.0.1", 3999}, "PROXY");
    expectProxy(systemProxy(QUrl(QStringLiteral("https://socks.example/up.php"))), {Kind::Socks5, "127.0.0.1", 1081},
                "SOCKS5");
    expectProxy(systemProxy(QUrl(QStringLiteral("https://other.example/"))), {Kind::None}, "DIRECT");
}

// Desktops that keep GNOME's proxy setting but do not name themselves GNOME to libproxy still
// have it honoured; a setting that names only an HTTP proxy serves the https address too, and
// the hosts it exempts go directly.
TEST(SystemProxy, GnomeSettingOfGnomeLikeDesktops)
{
    QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath("glib-2.0/settings"));
    QFile keyfile(config.filePath("glib-2.0/settings/keyfile"));
    ASSERT_TRUE(keyfile.open(QIODevice::WriteOnly));
    keyfile.write("[system/proxy]\nmode='manual'\nignore-hosts=['localhost', 'exempt.example']\n\n"
                  "[system/proxy/http]\nhost='gproxy.local'\nport=3128\n");
    keyfile.close();
    const EnvironmentOnly env({});
    const EnvironmentValue backend("GSETTINGS_BACKEND", "keyfile");
    const EnvironmentValue home("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    for (const char *desktop : {"GNOME", "X-Cinnamon", "Budgie:GNOME", "MATE"}) {
        const EnvironmentValue current("XDG_CURRENT_DESKTOP", desktop);
        EXPECT_TRUE(gnomeSettingsOnlyByName()) << desktop;
        expectProxy(systemProxy(QUrl(QStringLiteral("https://update.example/update/CheckVersion.php"))),
                    {Kind::Http, "gproxy.local", 3128}, desktop);
        expectProxy(systemProxy(QUrl(QStringLiteral("https://exempt.example/"))), {Kind::None}, desktop);
    }
    {
        const EnvironmentValue current("XDG_CURRENT_DESKTOP", "GNOME");
        const EnvironmentValue session("GNOME_DESKTOP_SESSION_ID", "this-is-deprecated");
        EXPECT_FALSE(gnomeSettingsOnlyByName()) << "libproxy reads the setting itself";
    }
    const EnvironmentValue current("XDG_CURRENT_DESKTOP", "KDE");
    EXPECT_FALSE(gnomeSettingsOnlyByName());
}

// The proxy is looked up within the request's wait and time limit: a lookup that does not end
// (an automatic configuration script fetched from a server that does not answer) refuses the
// request in time, and a lookup's refusal is the request's.
TEST(SystemProxy, LookupWithinTheRequestsWaitAndTimeLimit)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::vector<bool> waits;
    HttpsOptions options;
    options.timeoutMs = 300;
    options.waiting = [&waits](bool waiting) { waits.push_back(waiting); };
    options.proxy = [released](const QUrl &) {
        released.wait_for(std::chrono::seconds(60));
        return ProxyAddress();
    };
    const QUrl url(QStringLiteral("https://127.0.0.1:1/update/CheckVersion.php"));
    const auto refusal = [&]() -> QString {
        try {
            postForm(url, {{"a", "1", {}, {}}}, options);
        } catch (const NetworkError &e) {
            return e.message();
        }
        return QStringLiteral("accepted");
    };
    EXPECT_EQ(refusal(), QStringLiteral("настройки прокси-сервера системы не получены за 0.3 с"));
    EXPECT_EQ(waits, (std::vector<bool>{true, false}));
    release.set_value();

    waits.clear();
    options.proxy = [](const QUrl &) { return firstUsableProxy({"socks4://old.local:1080"}); };
    EXPECT_TRUE(refusal().contains("socks4://old.local:1080"));
    EXPECT_EQ(waits, (std::vector<bool>{true, false}));
}

// An HTTP proxy on 127.0.0.1 that tunnels each CONNECT to its target and records the target.
class TunnelProxy {
public:
    TunnelProxy()
    {
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) tunnel(client);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    QStringList targets;

private:
    void tunnel(QTcpSocket *client)
    {
        auto pending = std::make_shared<QByteArray>();
        auto *upstream = new QTcpSocket(client);
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream, pending] {
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            if (!pending->isEmpty()) upstream->write(*pending);
            pending->clear();
        });
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, pending] {
            if (upstream->state() == QAbstractSocket::ConnectedState) {
                upstream->write(client->readAll());
                return;
            }
            *pending += client->readAll();
            const qsizetype headEnd = pending->indexOf("\r\n\r\n");
            if (headEnd < 0 || upstream->state() != QAbstractSocket::UnconnectedState) return;
            const QList<QByteArray> words = pending->left(pending->indexOf("\r\n")).split(' ');
            pending->remove(0, headEnd + 4);
            if (words.size() < 2 || words[0] != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            targets << QString::fromLatin1(words[1]);
            const QUrl target(QStringLiteral("//") + QString::fromLatin1(words[1]));
            upstream->connectToHost(target.host(), quint16(target.port()));
        });
    }

    QTcpServer m_server;
};

// The whole way: the script names the tunnelling proxy for the update server, libproxy runs
// it, and the request goes through that proxy to the server.
TEST(SystemProxy, UpdateCheckGoesThroughTheProxyTheScriptChooses)
{
    test::TlsTestServer server;
    TunnelProxy proxy;
    server.respond = [](const QByteArray &) { return test::TlsTestServer::Answer{"1"}; };

    QTemporaryDir dir;
    QFile pac(dir.filePath("proxy.pac"));
    ASSERT_TRUE(pac.open(QIODevice::WriteOnly));
    pac.write(QStringLiteral("function FindProxyForURL(url, host) {\n"
                             "  return shExpMatch(url, \"%1/*\") ? \"PROXY 127.0.0.1:%2\" : \"DIRECT\";\n"
                             "}\n")
                  .arg(server.address())
                  .arg(proxy.port())
                  .toUtf8());
    pac.close();
    const EnvironmentOnly env("pac+file://" + QFile::encodeName(pac.fileName()));

    UpdateContext context;
    context.formId = 670;
    context.version = "9.4.18.0";
    context.updateAddress = server.address();
    context.https.extraAuthorities = {server.certificate().toPem()};
    // Time enough for the script's engine to start under a sanitizer on a busy machine: the limit
    // itself is not what this test is about.
    context.https.timeoutMs = 60000;
    context.https.proxy = systemProxy;
    const UpdateResult result = checkUpdate(UpdateMode::BeforeOutput, context, {}, [](const QString &) { return false; });

    EXPECT_TRUE(result.newerVersion);
    EXPECT_EQ(proxy.targets, QStringList{QUrl(server.address()).authority()});
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].startsWith("POST /update/CheckVersion.php ")) << server.requests[0].left(80).toStdString();
    EXPECT_TRUE(result.notices.empty());
}

}  // namespace
