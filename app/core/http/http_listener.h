#pragma once
// The network library's HTTP server: QTcpServer (QSslServer for TLS) with http_parser.
#include "core/http/net_plugin.h"

#include <QStringList>
#include <memory>

namespace zd {

std::unique_ptr<HttpListener> makeQtHttpListener(HttpListenerHandlers handlers);
QStringList localNonLoopbackIpv4Addresses();
std::optional<HttpTlsIdentity> makeSelfSignedIdentity(const QString &commonName, QString *error);
QString certificateFingerprint(const QByteArray &certificatePem);

} // namespace zd
