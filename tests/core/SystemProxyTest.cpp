#include "exchange/SystemProxy.h"
#include "exchange/UpdateCheck.h"
#include "support/TestSupport.h"
#include "support/TlsTestServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kv;
using namespace kv::exchange;

namespace {

struct Expected {
    bool enabled;
    QString host;
    int port;
};

void expectProxy(const ProxyAddress &p, const Expected &e, const std::string &what)
{
    EXPECT_EQ(p.enabled, e.enabled) << what;
    if (!e.enabled) return;
    EXPECT_EQ(p.host, e.host) << what;
    EXPECT_EQ(p.port, e.port) << what;
}

// Sets an environment variable for the scope of a test and puts the old value back.
class EnvironmentValue {
public:
    EnvironmentValue(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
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

// GSettings as a table of "schema key" to the printed value; a missing key cannot be read.
GSettingsReader settingsTable(const QHash<QString, QString> &values, int *reads = nullptr)
{
    return [values, reads](const QString &schema, const QString &key) -> std::optional<QString> {
        if (reads) ++*reads;
        const auto it = values.find(schema + QLatin1Char(' ') + key);
        if (it == values.end()) return std::nullopt;
        return *it;
    };
}

const QString Mode = QStringLiteral("org.gnome.system.proxy mode");
const QString HttpHost = QStringLiteral("org.gnome.system.proxy.http host");
const QString HttpPort = QStringLiteral("org.gnome.system.proxy.http port");
const QString HttpsHost = QStringLiteral("org.gnome.system.proxy.https host");
const QString HttpsPort = QStringLiteral("org.gnome.system.proxy.https port");

TEST(SystemProxy, ReadsGVariantValuesAsGsettingsPrintsThem)
{
    const std::pair<QString, std::optional<QString>> strings[] = {
        {"'manual'", "manual"},
        {"  'proxy.example'\n", "proxy.example"},
        {"''", ""},
        {"\"it's\"", "it's"},
        {R"('it\'s')", "it's"},
        {R"('back\\slash')", "back\\slash"},
        {R"('a\tb\nc')", "a\tb\nc"},
        {R"('pro\u0078y')", "proxy"},
        {R"('\u041f\U0001F600')", QString::fromUtf8("П\xF0\x9F\x98\x80")},
        {"manual", std::nullopt},
        {"'manual", std::nullopt},
        {"'a'b'", std::nullopt},
        {R"('a\')", std::nullopt},
        {R"('\u12')", std::nullopt},
        {"3128", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, value] : strings) EXPECT_EQ(gvariantString(text), value) << text.toStdString();

    const std::pair<QString, std::optional<int>> numbers[] = {
        {"3128", 3128}, {"0", 0}, {"uint32 8080", 8080}, {" 443\n", 443}, {"'3128'", std::nullopt}, {"", std::nullopt}, {"x", std::nullopt},
    };
    for (const auto &[text, value] : numbers) EXPECT_EQ(gvariantInt(text), value) << text.toStdString();
}

TEST(SystemProxy, GnomeProxyOnlyWhenSetByHand)
{
    struct Case {
        const char *what;
        QHash<QString, QString> settings;
        Expected expected;
    };
    const Case cases[] = {
        {"http entry", {{Mode, "'manual'"}, {HttpHost, "'proxy.example'"}, {HttpPort, "3128"}}, {true, "proxy.example", 3128}},
        {"http wins over https",
         {{Mode, "'manual'"}, {HttpHost, "'web.example'"}, {HttpPort, "8080"}, {HttpsHost, "'secure.example'"}, {HttpsPort, "3129"}},
         {true, "web.example", 8080}},
        {"https alone", {{Mode, "'manual'"}, {HttpHost, "''"}, {HttpPort, "8080"}, {HttpsHost, "'secure.example'"}, {HttpsPort, "3129"}},
         {true, "secure.example", 3129}},
        {"escaped host", {{Mode, "'manual'"}, {HttpHost, R"('pro\u0078y.example')"}, {HttpPort, "uint32 81"}}, {true, "proxy.example", 81}},
        {"port 0", {{Mode, "'manual'"}, {HttpHost, "'proxy.example'"}, {HttpPort, "0"}}, {true, "proxy.example", 0}},
        {"port missing", {{Mode, "'manual'"}, {HttpHost, "'proxy.example'"}}, {true, "proxy.example", 0}},
        {"no host", {{Mode, "'manual'"}, {HttpHost, "''"}, {HttpPort, "8080"}, {HttpsHost, "''"}, {HttpsPort, "0"}}, {false, "", 0}},
        {"hosts missing", {{Mode, "'manual'"}}, {false, "", 0}},
        {"none", {{Mode, "'none'"}, {HttpHost, "'proxy.example'"}, {HttpPort, "3128"}}, {false, "", 0}},
        {"automatic script", {{Mode, "'auto'"}, {HttpHost, "'proxy.example'"}, {HttpPort, "3128"}}, {false, "", 0}},
        {"mode missing", {{HttpHost, "'proxy.example'"}, {HttpPort, "3128"}}, {false, "", 0}},
    };
    for (const Case &c : cases) expectProxy(gnomeProxy(settingsTable(c.settings)), c.expected, c.what);
    EXPECT_FALSE(gnomeProxy(nullptr).enabled);
}

TEST(SystemProxy, ReadsKdeConfigurationText)
{
    const QString text = QStringLiteral(
        "# a comment\n"
        "[General]\n"
        "Key=general\n"
        "[Proxy Settings]\n"
        "  Key  =  padded value  \n"
        "# Key=commented\n"
        "Escaped=a\\sb\\\\c\\x41\\td\n"
        "Expanded[$e]=with option\n"
        "Localised[ru]=другой ключ\n"
        "Twice=first\n"
        "Twice=second\n"
        "Empty=\n"
        "no equals sign\n"
        "[Proxy Settings][Inner]\n"
        "Inner=inner\n"
        "[Proxy Settings][$i]\n"
        "Again=back in the group\r\n");
    const QString group = QStringLiteral("Proxy Settings");
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"Key", "padded value"},
        {"Escaped", "a b\\cA\td"},
        {"Expanded", "with option"},
        {"Localised", std::nullopt},
        {"Twice", "second"},
        {"Empty", ""},
        {"Inner", std::nullopt},
        {"Again", "back in the group"},
        {"Missing", std::nullopt},
    };
    for (const auto &[key, value] : cases) EXPECT_EQ(kdeConfigValue(text, group, key), value) << key.toStdString();
    EXPECT_EQ(kdeConfigValue(text, "General", "Key"), "general");
    EXPECT_EQ(kdeConfigValue(text, "Proxy Settings", "key"), std::nullopt);  // names are case-sensitive
}

TEST(SystemProxy, KdeProxyOnlyWhenSetByHand)
{
    const QString head = QStringLiteral("[Proxy Settings]\n");
    struct Case {
        QString text;
        Expected expected;
    };
    const Case cases[] = {
        {head + "ProxyType=1\nhttpProxy=http://proxy.example:3128\nhttpsProxy=http://secure.example:3129\n", {true, "proxy.example", 3128}},
        {head + "ProxyType=1\nhttpProxy=http://proxy.example 8080\n", {true, "proxy.example", 8080}},
        {head + "ProxyType=1\nhttpProxy=proxy.example 8080\n", {true, "proxy.example", 8080}},
        {head + "ProxyType=1\nhttpProxy=proxy.example:8080\n", {true, "proxy.example", 8080}},
        {head + "ProxyType=1\nhttpProxy=http://user@proxy.example:8080/\n", {true, "proxy.example", 8080}},
        {head + "ProxyType=1\nhttpProxy=http://proxy.example\n", {true, "proxy.example", 0}},
        {head + "ProxyType=1\nhttpProxy=\nhttpsProxy=http://secure.example:3129\n", {true, "secure.example", 3129}},
        {"# user's settings\n[Cookie Policy]\nhttpProxy=http://other:1\n\n" + head +
             "ProxyType = 1\n# httpProxy=http://old:1\nhttpProxy = http://proxy.example:3128\n[Cache]\nhttpProxy=http://other:2\n",
         {true, "proxy.example", 3128}},
        {head + "ProxyType=1\nhttpProxy=\nhttpsProxy=\n", {false, "", 0}},
        {head + "ProxyType=0\nhttpProxy=http://proxy.example:3128\n", {false, "", 0}},
        {head + "ProxyType=2\nProxy Config Script=http://wpad/wpad.dat\nhttpProxy=http://proxy.example:3128\n", {false, "", 0}},
        {head + "ProxyType=3\nhttpProxy=http://proxy.example:3128\n", {false, "", 0}},
        {head + "ProxyType=4\nhttpProxy=HTTP_PROXY\n", {false, "", 0}},
        {head + "httpProxy=http://proxy.example:3128\n", {false, "", 0}},
        {"[General]\nProxyType=1\nhttpProxy=http://proxy.example:3128\n", {false, "", 0}},
        {"", {false, "", 0}},
    };
    for (const Case &c : cases) expectProxy(kdeProxy(c.text), c.expected, c.text.toStdString());
}

TEST(SystemProxy, DesktopSettingFirstThenEnvironment)
{
    const QHash<QString, QString> gnomeManual = {{Mode, "'manual'"}, {HttpHost, "'gnome.example'"}, {HttpPort, "3128"}};
    const QHash<QString, QString> gnomeNone = {{Mode, "'none'"}, {HttpHost, "'gnome.example'"}, {HttpPort, "3128"}};
    const QString kdeManual = "[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde.example:8080\n";
    const QString kdeNone = "[Proxy Settings]\nProxyType=0\nhttpProxy=http://kde.example:8080\n";
    struct Case {
        const char *what;
        QString desktops;
        QHash<QString, QString> gsettings;
        QString kioslaverc;
        QString environment;
        Expected expected;
        bool gsettingsRead;
    };
    const Case cases[] = {
        {"GNOME set by hand", "GNOME", gnomeManual, kdeManual, "http://env.example:1/", {true, "gnome.example", 3128}, true},
        {"GNOME-like desktop", "ubuntu:GNOME", gnomeManual, "", "", {true, "gnome.example", 3128}, true},
        {"no desktop named", "", gnomeManual, "", "", {true, "gnome.example", 3128}, true},
        {"GNOME sets none", "GNOME", gnomeNone, "", "http://env.example:1/", {true, "env.example", 1}, true},
        {"environment list", "GNOME", gnomeNone, "", "ftp=f:21;http=env.example:2;https=s:3", {true, "env.example", 2}, true},
        {"KDE set by hand", "KDE", gnomeManual, kdeManual, "http://env.example:1/", {true, "kde.example", 8080}, false},
        {"KDE sets none", "kde", gnomeManual, kdeNone, "http://env.example:1/", {true, "env.example", 1}, false},
        {"nothing anywhere", "GNOME", {}, "", "", {false, "", 0}, true},
    };
    for (const Case &c : cases) {
        int reads = 0;
        const ProxySources sources{c.desktops, settingsTable(c.gsettings, &reads), [&c] { return c.kioslaverc; }, c.environment};
        expectProxy(systemProxy(sources), c.expected, c.what);
        EXPECT_EQ(reads > 0, c.gsettingsRead) << c.what;
    }
    expectProxy(systemProxy(ProxySources{"GNOME", nullptr, nullptr, "http://env.example:1/"}), {true, "env.example", 1}, "no gsettings");
}

// The session's sources: the user's kioslaverc on KDE, the environment otherwise.
TEST(SystemProxy, SessionReadsTheUsersKioslaverc)
{
    QTemporaryDir config;
    QFile file(config.filePath("kioslaverc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde.example:8080\n");
    file.close();
    EnvironmentValue home("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    EnvironmentValue desktop("XDG_CURRENT_DESKTOP", "KDE");
    EnvironmentValue lower("https_proxy", "");
    EnvironmentValue upper("HTTPS_PROXY", "http://env.example:1/");
    expectProxy(systemProxy(), {true, "kde.example", 8080}, "KDE");
    ASSERT_TRUE(file.remove());
    expectProxy(systemProxy(), {true, "env.example", 1}, "no kioslaverc");
}

// A stand-in for gsettings on PATH that answers from its arguments.
TEST(SystemProxy, GsettingsProgramRunsByArgumentList)
{
    QTemporaryDir bin;
    QFile script(bin.filePath("gsettings"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "[ \"$1\" = get ] || exit 2\n"
                 "case \"$3\" in\n"
                 "  mode) echo \"'manual'\" ;;\n"
                 "  host) if [ \"$2\" = org.gnome.system.proxy.http ]; then echo \"'proxy.example'\"; else echo \"''\"; fi ;;\n"
                 "  port) echo 3128 ;;\n"
                 "  fail) echo 'No such key' >&2; exit 1 ;;\n"
                 "  slow) exec sleep 10 ;;\n"
                 "  *) printf '%s|' \"$#\" \"$@\"; echo ;;\n"
                 "esac\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EnvironmentValue path("PATH", bin.path().toLocal8Bit() + ':' + qgetenv("PATH"));

    const GSettingsReader read = gsettingsProgram(500);
    EXPECT_EQ(read("org.gnome.system.proxy", "mode"), "'manual'");
    expectProxy(gnomeProxy(read), {true, "proxy.example", 3128}, "gnome");
    EXPECT_EQ(read("a;b $(touch x) 'c'", "other"), "3|get|a;b $(touch x) 'c'|other|");
    EXPECT_FALSE(QFile::exists(bin.filePath("x")));
    EXPECT_EQ(read("org.gnome.system.proxy", "fail"), std::nullopt);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(read("org.gnome.system.proxy", "slow"), std::nullopt);
    EXPECT_LT(timer.elapsed(), 5000);

    QTemporaryDir empty;
    EnvironmentValue noPath("PATH", empty.path().toLocal8Bit());
    const GSettingsReader missing = gsettingsProgram();
    EXPECT_EQ(missing("org.gnome.system.proxy", "mode"), std::nullopt);
    EXPECT_FALSE(gnomeProxy(missing).enabled);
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

TEST(SystemProxy, UpdateCheckGoesThroughTheSystemProxy)
{
    test::RecordingDialogs dialogs;
    test::TlsTestServer server;
    TunnelProxy proxy;
    server.respond = [](const QByteArray &) { return test::TlsTestServer::Answer{"1"}; };

    UpdateContext context;
    context.formId = 670;
    context.version = "9.4.18.0";
    context.updateAddress = server.address();
    context.https.extraAuthorities = {server.certificate()};
    context.https.timeoutMs = 3000;
    context.https.proxy = [&] {
        return systemProxy(ProxySources{"GNOME", nullptr, nullptr, QStringLiteral("http://127.0.0.1:%1/").arg(proxy.port())});
    };
    const UpdateResult result = checkUpdate(UpdateMode::BeforeOutput, context, [](const QString &) { return false; });

    EXPECT_TRUE(result.newerVersion);
    EXPECT_EQ(proxy.targets, QStringList{QUrl(server.address()).authority()});
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].startsWith("POST /update/CheckVersion.php ")) << server.requests[0].left(80).toStdString();
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
