#pragma once
// The system's proxy for the program's HTTPS requests. The desktop's own setting comes first:
// GNOME and GNOME-like desktops keep it in GSettings (read through the gsettings program), KDE
// in its kioslaverc file. Only a proxy named by hand counts; "none", an automatic
// configuration script and no setting at all mean that the desktop sets no proxy, and then the
// environment's https_proxy (or HTTPS_PROXY) is taken.
//
// The readers of the settings' texts are pure functions; where the texts come from is given
// by ProxySources, so that the choice can be made without the real desktop.

#include <QString>

#include <functional>
#include <optional>

namespace kv::exchange {

// A proxy: a host and a port (0 when none is given). Used only when enabled.
struct ProxyAddress {
    bool enabled = false;
    QString host;
    int port = 0;
};

// Reads a proxy list text: from a per-protocol list ("http=host:port;https=...") the
// "http=" entry is taken up to its ";"; then the text is split at its first ":" into the
// host and the port (0 when that part is no number). A text without ":" is the host alone.
ProxyAddress parseProxyList(const QString &list);

// One protocol's proxy as a desktop names it; an empty host names none.
struct ProxyEntry {
    QString host;
    int port = 0;
};

// The proxy of a setting made by hand: the desktop's entries written as the per-protocol list
// "http=host:port;https=host:port" and read by parseProxyList, so the http entry wins when it
// names a host. An https entry alone is the one proxy for all. Disabled when neither names a
// host.
ProxyAddress manualProxy(const ProxyEntry &http, const ProxyEntry &https);

// A GVariant value as gsettings prints it. gvariantString: a string in single or double
// quotes, its escapes undone. gvariantInt: a whole number, maybe after a type word such as
// "uint32". Nothing for any other text.
std::optional<QString> gvariantString(const QString &text);
std::optional<int> gvariantInt(const QString &text);

// The printed value of a key of a GSettings schema; nothing when it cannot be read.
using GSettingsReader = std::function<std::optional<QString>(const QString &schema, const QString &key)>;

// The GNOME setting: schema "org.gnome.system.proxy" key "mode" must be 'manual'; the hosts
// and ports are those of "org.gnome.system.proxy.http" and "org.gnome.system.proxy.https".
ProxyAddress gnomeProxy(const GSettingsReader &read);

// The value of a key in a group of a KDE configuration text: "[Group]" lines, "key=value"
// lines (blanks around both trimmed, an option suffix such as "[$e]" on the key ignored, the
// escapes \\ \s \t \n \r \xNN undone), "#" comment lines. The last one counts; nothing when
// the key is missing.
std::optional<QString> kdeConfigValue(const QString &text, const QString &group, const QString &key);

// A KDE proxy entry: "http://host:port", "host:port", or either with the port after a blank
// ("http://host 3128").
ProxyEntry kdeProxyEntry(const QString &value);

// The KDE setting from the text of kioslaverc: group "Proxy Settings", "ProxyType=1" for a
// proxy named by hand, its entries in "httpProxy" and "httpsProxy".
ProxyAddress kdeProxy(const QString &kioslaverc);

// The environment's https_proxy value: a URL ("http://host:port/") or a proxy list.
ProxyAddress environmentProxy(const QString &value);

// Where the setting is read from.
struct ProxySources {
    QString desktops;                      // XDG_CURRENT_DESKTOP, names joined by ":"
    GSettingsReader gsettings;             // read on desktops other than KDE
    std::function<QString()> kioslaverc;   // the file's text (empty when missing), read on KDE
    QString httpsProxy;                    // the environment's https_proxy or HTTPS_PROXY
};

// Runs the gsettings program found on PATH ("gsettings get schema key"), each run cut off
// after the time limit. Without the program every read gives nothing.
GSettingsReader gsettingsProgram(int timeoutMs = 1000);

// The sources of this session: its desktop, gsettings, the user's kioslaverc in the generic
// configuration folder, the environment.
ProxySources sessionProxySources();

// The desktop's manual proxy, else the environment's; disabled when neither names one.
ProxyAddress systemProxy(const ProxySources &sources);
ProxyAddress systemProxy();

}  // namespace kv::exchange
