/*
 * Splits an HTTPS request into a start and a wait, so a test can act on the receiver while the
 * request is still unanswered, for example to accept an offer. The handlers and the caller share
 * one answer object, which fills up as status, body and error arrive. Finishing waits up to ten
 * seconds, then hands back a copy and lets go of the exchange.
 */
#pragma once
// A sender's side of the transfer protocol for tests: requests over the pinned TLS client,
// each waited for with a time-out.
#include "core/http/net_plugin.h"
#include "support/wait_until.h"
#include "utils/json_util.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace zd::test {

struct NearbyAnswer {
    bool ended = false;
    int status = 0;
    QByteArray body;
    QString error;
    std::shared_ptr<HttpExchange> exchange; // dropping it cancels the exchange
    Json json() const { return parseJson(body).value_or(Json()); }
    // Empty unless the body is a JSON object with a text "error", so a malformed answer fails a
    // comparison instead of throwing.
    std::string code() const {
        const Json j = json();
        return j.is_object() && j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>() : "";
    }
};

// Starts a request to https://127.0.0.1:port + pathAndQuery.
inline std::shared_ptr<NearbyAnswer> beginNearbyRequest(HttpSession &client, quint16 port, QByteArray method,
                                                        const QString &pathAndQuery, QByteArray body,
                                                        QByteArray type = "application/json; charset=utf-8") {
    auto answer = std::make_shared<NearbyAnswer>();
    HttpExchangeRequest request;
    request.method = std::move(method);
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(pathAndQuery));
    request.headers = {{"Content-Type", type}};
    request.body = std::move(body);
    HttpExchangeHandlers h;
    h.onHead = [answer](int status, const QByteArray &) { answer->status = status; };
    h.onData = [answer](const QByteArray &bytes) { answer->body += bytes; };
    h.onEnd = [answer](const QString &error) {
        answer->error = error;
        answer->ended = true;
    };
    answer->exchange = client.exchange(request, h);
    return answer;
}

inline NearbyAnswer finishNearbyRequest(const std::shared_ptr<NearbyAnswer> &a) {
    EXPECT_TRUE(waitUntil([&] { return a->ended; }, std::chrono::seconds(10)));
    NearbyAnswer out = *a;
    out.exchange.reset();
    // The copy's reference went first; the shared answer's must go too, or the exchange would stay
    // held.
    a->exchange.reset();
    return out;
}

} // namespace zd::test
