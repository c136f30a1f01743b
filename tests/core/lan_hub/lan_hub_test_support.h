/*
 * Lets tests look at a hub's answers in two ways. RecordingResponse stands in for a connection and
 * stores what is sent to it. HubTestClient makes real requests: begin starts one and returns a
 * HubAnswer that callbacks fill in while the event loop turns, finish waits for its end, and call
 * does both. login runs hello, signs the challenge and keeps the token, which begin then adds to
 * later requests. For requests the normal client wouldn't produce, raw writes bytes as given, and
 * rawStatus and rawJson pick the reply apart.
 */
#pragma once
// Speaking to a LAN hub in tests: a recording response for the guard alone, and a client
// that logs in over the real pinned TLS channel on loopback and calls the routes, each call
// waited for with a time-out.
#include "core/http/net_plugin.h"
#include "core/lan_hub/lan_hub_protocol.h"
#include "core/nearby/nearby_device_identity.h"
#include "core/nearby/nearby_secure_channel.h"
#include "support/wait_until.h"
#include "utils/json_util.h"

#include <QSslSocket>
#include <QUrl>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace zd::test {

// Keeps what the guard or server answered, without a connection.
class RecordingResponse final : public HttpServerResponse {
public:
    // Only the first answer counts. Later calls are dropped, so a test sees what a peer would have
    // been told first.
    void send(int s, const QList<QPair<QByteArray, QByteArray>> &h, const QByteArray &b) override {
        if (m_started)
            return;
        m_started = true;
        status = s;
        headers = h;
        body = b;
    }
    // Goes through send with an empty body, so it counts as the one answer; write then appends the
    // streamed parts.
    void begin(int s, const QList<QPair<QByteArray, QByteArray>> &h) override { send(s, h, {}); }
    void write(const QByteArray &bytes) override { body += bytes; }
    void end() override {}
    bool started() const override { return m_started; }
    // The peer never seems to leave, and the callback given to onDisconnected is dropped, so
    // disconnects can't be tested with this class.
    bool connected() const override { return true; }
    void onDisconnected(std::function<void()>) override {}

    // A body that isn't valid JSON gives a null value, so a comparison fails normally and nothing
    // is thrown.
    Json json() const { return parseJson(body).value_or(Json()); }
    // Empty when there is no error string, whatever the cause, so check the status as well.
    std::string code() const {
        const Json j = json();
        return j.is_object() && j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>() : "";
    }
    QByteArray header(const QByteArray &name) const {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }

    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

private:
    bool m_started = false;
};

// One request's answer, filled in step by step by the callbacks set in begin. Until ended is true
// the fields may be partial, and a status of 0 means that no response head has come.
struct HubAnswer {
    bool ended = false;
    int status = 0;
    QByteArray body;
    QString error;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The callbacks hold the answer and the answer holds the exchange, so finish drops this
    // pointer to let both go.
    std::shared_ptr<HttpExchange> exchange;
    Json json() const { return parseJson(body).value_or(Json()); }
    std::string code() const {
        const Json j = json();
        return j.is_object() && j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>() : "";
    }
    std::string detail() const {
        const Json j = json();
        return j.is_object() && j.contains("detail") && j["detail"].is_string() ? j["detail"].get<std::string>() : "";
    }
    // Compares exactly, unlike RecordingResponse, so the name has to be given in lower case.
    QByteArray header(const QByteArray &lowerName) const {
        for (const auto &h : headers)
            if (h.first == lowerName)
                return h.second;
        return {};
    }
};

// Acts as one device towards one hub whose certificate fingerprint is pinned. It belongs on the
// thread that runs the server, as its waits turn the event loop that both sides need.
class HubTestClient {
public:
    HubTestClient(NearbyDeviceIdentity device, QString hubFingerprint, quint16 port)
        : m_device(std::move(device)), m_hubFingerprint(std::move(hubFingerprint)), m_port(port),
          m_session(NearbySecureChannel::createClient(m_hubFingerprint)) {}

    // Returns before anything has arrived. Tests call it directly when a request should stay open,
    // as with long polls, and pass the result to finish later.
    std::shared_ptr<HubAnswer> begin(QByteArray method, const QString &pathAndQuery, QByteArray body = {},
                                     QList<QPair<QByteArray, QByteArray>> headers = {}, QString bodyFile = {}) {
        auto answer = std::make_shared<HubAnswer>();
        HttpExchangeRequest request;
        request.method = std::move(method);
        request.url = QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
        request.headers = std::move(headers);
        // With an empty token the header is left out altogether, which is how requests without a
        // session are made.
        if (!token.isEmpty())
            request.headers.append({lan_hub::kHeaderToken, token.toLatin1()});
        request.body = std::move(body);
        request.bodyFile = std::move(bodyFile);
        HttpExchangeHandlers h;
        h.onHeaders = [answer](const QList<QPair<QByteArray, QByteArray>> &hs) { answer->headers = hs; };
        h.onHead = [answer](int status, const QByteArray &) { answer->status = status; };
        h.onData = [answer](const QByteArray &bytes) { answer->body += bytes; };
        h.onEnd = [answer](const QString &error) {
            // The error is stored before ended is set, so whoever sees the end also sees its
            // cause.
            answer->error = error;
            answer->ended = true;
        };
        answer->exchange = m_session->exchange(request, h);
        return answer;
    }
    static HubAnswer finish(const std::shared_ptr<HubAnswer> &a,
                            std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        // A time-out is recorded as a failure but doesn't stop the test: the answer is returned as
        // far as it got, with status 0 if nothing came.
        EXPECT_TRUE(waitUntil([&] { return a->ended; }, timeout)) << "no answer in time";
        HubAnswer out = *a;
        out.exchange.reset();
        a->exchange.reset();
        return out;
    }
    HubAnswer call(QByteArray method, const QString &pathAndQuery, QByteArray body = {},
                   QList<QPair<QByteArray, QByteArray>> headers = {}) {
        return finish(begin(std::move(method), pathAndQuery, std::move(body), std::move(headers)));
    }

    // A challenge from hello: (id, value).
    std::pair<QString, QString> hello() {
        const HubAnswer a = call("GET", QString::fromLatin1(lan_hub::kPathHello));
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        // An answer without a challenge gives two empty strings, so login goes on and fails with
        // the hub's own status.
        const Json j = a.json();
        if (!j.is_object() || !j.contains("challenge_id"))
            return {};
        return {fromStd(j["challenge_id"].get<std::string>()), fromStd(j["challenge"].get<std::string>())};
    }
    // The signature covers the challenge together with the hub's fingerprint, which ties it to
    // this hub. Nothing is sent here, so tests can alter the body or send it twice.
    QByteArray authBody(const QString &id, const QString &challenge) const {
        return dumpJson(Json{{"v", 2},
                             {"fp", toStd(m_device.fingerprint())},
                             {"challenge_id", toStd(id)},
                             {"challenge", toStd(challenge)},
                             {"signature", toStd(m_device.signChallenge(challenge, m_hubFingerprint))}});
    }
    // Logs in; the token is kept for later calls. The auth answer's status.
    int login() {
        // Cleared first, so that hello and auth go out without an old token and a failed login
        // leaves none behind.
        token.clear();
        const auto [id, value] = hello();
        const HubAnswer a = call("POST", QString::fromLatin1(lan_hub::kPathAuth), authBody(id, value),
                                 {{"content-type", lan_hub::kJsonContentType}});
        if (a.status == 200)
            token = fromStd(a.json()["token"].get<std::string>());
        return a.status;
    }

    // Bytes written as they stand over TLS; the answer read until the server closes. The
    // server runs on this thread, so every wait turns the event loop.
    QByteArray raw(const QByteArray &bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // Bypasses the session, so no token is added and the hub's certificate isn't checked. The
        // bytes must hold a complete request head, including the token where one is wanted.
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        if (!waitUntil([&] { return socket.isEncrypted(); }, timeout))
            return {};
        QByteArray got;
        QObject::connect(&socket, &QSslSocket::readyRead, [&] { got += socket.readAll(); });
        socket.write(bytes);
        // The end of the answer is known only from the server closing the connection. If it stays
        // open, the test fails after the time-out and whatever was read is still returned.
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeout))
            << "the server did not close the connection";
        got += socket.readAll();
        return got;
    }

    // Public so that tests can share a login between clients or put in a made-up value.
    QString token;

private:
    NearbyDeviceIdentity m_device;
    QString m_hubFingerprint;
    quint16 m_port;
    // Declared last because members are initialised in this order, and its initialiser reads
    // m_hubFingerprint.
    std::unique_ptr<HttpSession> m_session;
};

// The prefix is 9 characters long, so "HTTP/1.1 400 ..." gives 400. Anything else, including an
// empty reply, gives 0.
inline int rawStatus(const QByteArray &raw) {
    if (!raw.startsWith("HTTP/1.1 "))
        return 0;
    return raw.mid(9, 3).toInt();
}
// Takes everything after the first blank line, 4 bytes past its start, as the body. A reply
// without a blank line or with a body that doesn't parse gives null.
inline Json rawJson(const QByteArray &raw) {
    const qsizetype split = raw.indexOf("\r\n\r\n");
    return split < 0 ? Json() : parseJson(raw.mid(split + 4)).value_or(Json());
}

} // namespace zd::test
