#pragma once
// The network library's HTTP server: QTcpServer (QSslServer for TLS) with http_parser.
#include "core/http/net_plugin.h"

#include <QStringList>
#include <memory>

namespace zd {

std::unique_ptr<HttpListener> makeQtHttpListener(HttpListenerHandlers handlers);
QStringList localNonLoopbackIpv4Addresses();

} // namespace zd
