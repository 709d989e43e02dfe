#pragma once
// The proxy the desktop chooses for a request, asked of libproxy: the desktop's own setting
// (GNOME, KDE), an automatic configuration script (PAC, named by the desktop or found by WPAD)
// and the environment's http_proxy / https_proxy with no_proxy; hosts the setting exempts get
// no proxy.

#include <QNetworkProxy>
#include <QStringList>
#include <QUrl>

namespace kv::exchange {

// The proxy for a request to the address: the first of libproxy's answers that the program
// can use. No proxy when libproxy is not to be had or answers "direct://".
QNetworkProxy systemProxy(const QUrl &url);

// The first proxy of a list of proxy addresses, best first, that the program can use:
// "http://[user:password@]host[:port]" (port 80 when none is given), "socks5://" or
// "socks://" the same (port 1080), "direct://" no proxy. Others (a SOCKS 4 proxy, say) are
// passed over; no proxy when none is left.
QNetworkProxy firstUsableProxy(const QStringList &proxies);

}  // namespace kv::exchange
