#pragma once
// The proxy the desktop chooses for a request, asked of libproxy: the desktop's own setting
// (GNOME and the desktops that keep GNOME's proxy setting, KDE), an automatic configuration
// script (PAC, named by the desktop or found by WPAD) and the environment's http_proxy /
// https_proxy with no_proxy; hosts the setting exempts get no proxy.

#include "exchange/Https.h"

#include <QStringList>
#include <QUrl>

namespace kv::exchange {

// The proxy for a request to the address: the first of libproxy's answers that the program
// can use. No proxy when libproxy is not to be had or answers "direct://". An https address
// for which the answer is "direct://" is asked again as an http address: a desktop setting
// that names only an HTTP proxy serves both. Raises NetworkError (in Russian, naming it) when the
// answer names only proxies the program cannot use.
ProxyAddress systemProxy(const QUrl &url);

// The first proxy of a list of proxy addresses, best first, that the program can use:
// "http://[user:password@]host[:port]" (port 80 when none is given), "socks5://" or
// "socks://" the same (port 1080), "direct://" (or no answer at all) no proxy. Others (a
// SOCKS 4 proxy, say) are passed over; when the list ends without one the program can use and
// without "direct://", the request is refused: NetworkError naming the first proxy passed over.
ProxyAddress firstUsableProxy(const QStringList &proxies);

// Whether the desktop keeps its proxy in GNOME's settings (GNOME on Xorg, Cinnamon, Budgie,
// MATE, ...) while libproxy would not read them: its GNOME module switches on only for the
// sessions that name themselves GNOME or MATE in DESKTOP_SESSION or GNOME_DESKTOP_SESSION_ID.
bool gnomeSettingsOnlyByName();

}  // namespace kv::exchange
