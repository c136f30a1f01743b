#pragma once
// One request to the LAN hub as the server hands it to its parts, and the writer every
// JSON answer of the hub goes through.
#include "core/http/net_plugin.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace zd {

struct LanHubRequest {
    HttpServerRequestHead head;
    QString path;    // decoded, without the query
    QUrlQuery query; // decoded parameters
    QByteArray body;
    // The body was announced longer than the route takes: it is never read, the
    // connection closes after the answer.
    bool bodyRefused = false;
    std::shared_ptr<HttpServerResponse> response;

    QByteArray method() const { return head.method; }
    std::optional<QString> param(const char *name) const;
    std::optional<QString> header(const char *lowerName) const;
    static LanHubRequest from(const HttpServerRequestHead &head, QByteArray body,
                              std::shared_ptr<HttpServerResponse> response);
};

using LanHubHeaders = QList<QPair<QByteArray, QByteArray>>;

// Answers `status` with the JSON object as UTF-8 (content type application/json; charset
// utf-8). Nothing when the answer was already begun.
void writeLanHubJson(const std::shared_ptr<HttpServerResponse> &response, int status, const Json &body,
                     LanHubHeaders extraHeaders = {});
// {"error": code}.
void writeLanHubError(const std::shared_ptr<HttpServerResponse> &response, int status, const char *code,
                      LanHubHeaders extraHeaders = {});

} // namespace zd
