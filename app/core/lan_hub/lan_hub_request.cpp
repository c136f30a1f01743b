#include "core/lan_hub/lan_hub_request.h"

#include "core/lan_hub/lan_hub_protocol.h"

#include <QUrl>

namespace zd {

std::optional<QString> LanHubRequest::param(const char *name) const {
    const QString key = QString::fromLatin1(name);
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

std::optional<QString> LanHubRequest::header(const char *lowerName) const {
    const QByteArray name(lowerName);
    if (!head.hasHeader(name))
        return std::nullopt;
    return QString::fromUtf8(head.header(name));
}

LanHubRequest LanHubRequest::from(const HttpServerRequestHead &head, QByteArray body,
                                  std::shared_ptr<HttpServerResponse> response) {
    LanHubRequest r;
    r.head = head;
    const qsizetype q = head.target.indexOf('?');
    const QByteArray rawPath = q < 0 ? head.target : head.target.left(q);
    r.path = QUrl::fromPercentEncoding(rawPath);
    if (q >= 0) {
        // "+" is a space in query texts; QUrlQuery leaves it as it stands.
        QByteArray rawQuery = head.target.mid(q + 1);
        rawQuery.replace('+', "%20");
        r.query = QUrlQuery(QString::fromUtf8(rawQuery));
    }
    r.body = std::move(body);
    r.response = std::move(response);
    return r;
}

void writeLanHubJson(const std::shared_ptr<HttpServerResponse> &response, int status, const Json &body,
                     LanHubHeaders extraHeaders) {
    if (!response || response->started())
        return;
    LanHubHeaders headers{{"content-type", lan_hub::kJsonContentType}};
    headers += extraHeaders;
    response->send(status, headers, dumpJson(body));
}

void writeLanHubError(const std::shared_ptr<HttpServerResponse> &response, int status, const char *code,
                      LanHubHeaders extraHeaders) {
    writeLanHubJson(response, status, Json{{lan_hub::kKeyError, code}}, std::move(extraHeaders));
}

} // namespace zd
