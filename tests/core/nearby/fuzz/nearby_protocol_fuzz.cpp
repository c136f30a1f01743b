// Fuzz entry point: what a peer on the local network sends the transfer server. The input is
// a script of requests, each "METHOD TARGET [declared length] [peer address]" on its first
// line and its body after it, separated by lines "~~"; a line "TICK <ms>" moves the server's
// clock. The requests go through the server's listener handlers as the listener hands them
// over (head, then the body within the cap it answered), so routes, heads, JSON bodies,
// pairing, offers, payloads and commits all meet the bytes.
//
// So that a script can get past the checks a stranger cannot pass, these words in a body or
// target are replaced before it is sent: $CERT (the sender's certificate, JSON-escaped),
// $PROOF (the right PIN proof), $FP (the sender's fingerprint), $CH (the last challenge),
// $SIG (the sender's signature over it), $TOKEN (the last session token), $TID (the last
// transfer id).
//
// Whatever comes in, every request is answered exactly once, with a known status and a JSON
// object (naming an "error" unless it is 200), an admitted transfer holds what the server
// promised to check, and a sender reads each answer as the server meant it. Each body also
// goes through the sender's readers as a hostile receiver's answer.
#include "support/fuzz/fuzz_support.h"
#include "core/nearby/nearby_client.h"
#include "core/nearby/nearby_protocol_server.h"

#include "nearby_fuzz_keys.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QTemporaryDir>
#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace zd;

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &detail = {}) {
    std::fprintf(stderr, "nearby protocol: %s %s\n", what, detail.constData());
    std::abort();
}

// A response the way the listener keeps one: it records what the server answers.
class RecordedResponse final : public HttpServerResponse {
public:
    int sends = 0;
    int status = 0;
    QByteArray body;
    std::vector<std::function<void()>> onGone;

    void send(int s, const QList<QPair<QByteArray, QByteArray>> &, const QByteArray &b) override {
        ++sends;
        status = s;
        body = b;
    }
    void begin(int, const QList<QPair<QByteArray, QByteArray>> &) override { fail("streamed an answer"); }
    void write(const QByteArray &) override { fail("streamed an answer"); }
    void end() override { fail("streamed an answer"); }
    bool started() const override { return sends > 0; }
    bool connected() const override { return true; }
    void onDisconnected(std::function<void()> callback) override { onGone.push_back(std::move(callback)); }
    void disconnect() {
        const auto callbacks = std::exchange(onGone, {});
        for (const auto &c : callbacks)
            c();
    }
};

const QString kPin = QStringLiteral("482913");

QByteArray jsonEscaped(const QString &text) {
    const QByteArray quoted = dumpJson(Json(toStd(text)));
    return quoted.mid(1, quoted.size() - 2);
}

std::optional<QString> textMember(const QByteArray &body, const char *key) {
    const std::optional<Json> j = parseJson(body);
    if (!j || !j->is_object())
        return std::nullopt;
    const auto it = j->find(key);
    if (it == j->end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

// Any bytes as a receiver's answer: the sender's readers raise nothing but their refusal.
void readAsAnswer(const QByteArray &body) {
    (void)readRefusal(body, 403, true);
    (void)readChallenge(body);
    (void)readImportSummary(body);
    try {
        (void)readTransferId(body);
    } catch (const NearbyProtocolException &) {
    }
}

// The server's answer as the sender reads it.
void readBack(const RecordedResponse &r, const Json &j) {
    if (r.status != 200) {
        const NearbyProtocolException refusal = readRefusal(r.body, r.status, true);
        if (toStd(refusal.code()) != (*j.find("error")).get<std::string>() || refusal.httpStatus() != r.status)
            fail("a refusal is read as another", r.body);
        const auto attempts = j.find("attempts_left");
        if (attempts != j.end() && refusal.attemptsLeft() != attempts->get<std::int64_t>())
            fail("the attempts left are read wrongly", r.body);
        return;
    }
    if (const auto tid = j.find("transfer_id"); tid != j.end() && toStd(readTransferId(r.body)) != tid->get<std::string>())
        fail("a transfer id is read as another", r.body);
    if (const auto c = j.find("challenge"); c != j.end() && readChallenge(r.body) != fromStd(c->get<std::string>()))
        fail("a challenge is read as another", r.body);
    if (const auto imported = j.find("imported"); imported != j.end()) {
        const NearbyImportSummary summary = readImportSummary(r.body);
        if (summary.imported != imported->get<std::int64_t>() || summary.skipped != j["skipped"].get<std::int64_t>())
            fail("an import summary is read as another", r.body);
    }
}

void checkAnswer(const RecordedResponse &r) {
    if (r.sends != 1)
        fail("a request was not answered exactly once");
    static const int known[] = {200, 400, 401, 403, 404, 409, 413, 429, 500};
    if (std::find(std::begin(known), std::end(known), r.status) == std::end(known))
        fail("unknown status", QByteArray::number(r.status));
    const std::optional<Json> j = parseJson(r.body);
    if (!j || !j->is_object())
        fail("the answer is not a JSON object", r.body);
    if (r.status != 200 && !(j->contains("error") && (*j)["error"].is_string()))
        fail("a refusal names no error", r.body);
    readBack(r, *j);
}

struct Script {
    const NearbyDeviceIdentity &receiver = fuzz::receiverIdentity();
    const NearbyDeviceIdentity &sender = fuzz::senderIdentity();
    QTemporaryDir &dir;
    ManualClock clock;
    std::unique_ptr<NearbyTrustStore> trust;
    std::unique_ptr<NearbyProtocolServer> server;
    HttpListenerHandlers handlers;
    std::vector<std::shared_ptr<RecordedResponse>> responses;
    std::vector<NearbyOneShot<bool>> undecided;
    QString challenge, token, transferId;

    explicit Script(QTemporaryDir &d) : dir(d) {
        const QString trustFile = dir.filePath(QStringLiteral("nearby_trust.json"));
        QFile::remove(trustFile);
        trust = std::make_unique<NearbyTrustStore>(trustFile);
        NearbyProtocolServer::Options o;
        o.deviceName = QStringLiteral("Receiver");
        o.platform = QStringLiteral("linux");
        o.identity = receiver;
        o.pin = kPin;
        o.trustStore = trust.get();
        o.clock = &clock;
        o.onOffer = [this](NearbyOffer offer) -> QCoro::Task<bool> {
            if (offer.senderName == QLatin1String("wait")) { // the user has not decided yet
                const NearbyOneShot<bool> decision;
                undecided.push_back(decision);
                co_return co_await decision;
            }
            if (offer.senderName == QLatin1String("throw"))
                throw StateError(QStringLiteral("the decision failed"));
            co_return !offer.noteTitles.contains(QStringLiteral("decline"));
        };
        o.onPayload = [](QByteArray bytes, NearbyOffer offer) -> QCoro::Task<NearbyImportSummary> {
            if (bytes.startsWith("fail"))
                throw FormatError(QStringLiteral("not a notes package"));
            co_return NearbyImportSummary{qint64(bytes.size() % 7), qint64(offer.noteTitles.size())};
        };
        o.onInterrupted = [](QString) {};
        o.onProgress = [](std::int64_t got, std::int64_t) {
            if (got < 0)
                fail("negative progress");
        };
        server = std::make_unique<NearbyProtocolServer>(std::move(o));
        handlers = server->handlers();
    }

    QByteArray substitute(QByteArray text) const {
        if (!text.contains('$'))
            return text;
        text.replace("$CERT", jsonEscaped(sender.certificatePem()));
        text.replace("$PROOF", PairingCrypto::computeProof(kPin, sender.fingerprint(), receiver.fingerprint()).toLatin1());
        text.replace("$FP", sender.fingerprint().toLatin1());
        if (text.contains("$SIG"))
            text.replace("$SIG", sender.signChallenge(challenge, receiver.fingerprint()).toLatin1());
        text.replace("$CH", challenge.toLatin1());
        text.replace("$TOKEN", token.toLatin1());
        text.replace("$TID", transferId.toLatin1());
        return text;
    }

    void learn(const RecordedResponse &r) {
        if (r.sends != 1 || r.status != 200)
            return;
        if (auto c = textMember(r.body, "challenge"))
            challenge = *c;
        if (auto t = textMember(r.body, "session_token"))
            token = *t;
        if (auto t = textMember(r.body, "transfer_id"))
            transferId = *t;
    }

    void request(const QByteArray &text) {
        const qsizetype eol = text.indexOf('\n');
        const QByteArray first = eol < 0 ? text : text.left(eol);
        const QList<QByteArray> words = first.split(' ');
        if (words.size() == 2 && words[0] == "TICK") {
            clock.advance(std::clamp<qint64>(words[1].toLongLong(), 0, 3'600'000));
            return;
        }
        HttpServerRequestHead head;
        head.method = words.value(0);
        head.target = substitute(words.value(1));
        head.peerAddress = words.size() > 3 ? words[3] : QByteArray("192.168.1.20");
        head.tls = true;
        const QByteArray body = eol < 0 ? QByteArray() : substitute(text.mid(eol + 1));
        readAsAnswer(body);
        bool declared = false;
        const qint64 length = words.size() > 2 ? words[2].toLongLong(&declared) : 0;
        head.contentLength = declared && length >= 0 ? std::optional<qint64>(length) : std::optional<qint64>(body.size());
        auto response = std::make_shared<RecordedResponse>();
        responses.push_back(response);
        const qint64 cap = handlers.onHead(head, response);
        if (cap < 0) {
            if (response->sends != 1)
                fail("a head refused without an answer");
            return;
        }
        if (response->sends != 0)
            fail("a head both answered and asked for the body");
        if ((head.contentLength && *head.contentLength > cap) || body.size() > cap) {
            // The listener refuses a body beyond the cap itself, and the request is gone.
            response->send(413, {}, handlers.errorBody(413, cap));
            response->disconnect();
            return;
        }
        if (!body.isEmpty())
            handlers.onBodyProgress(head, body.size());
        handlers.onRequest(head, body, response);
        learn(*response);
    }

    void checkActive() const {
        if (const std::optional<NearbyOffer> offer = server->activeOffer()) {
            if (offer->totalBytes <= 0 || offer->totalBytes > NearbyProtocolServer::kMaxOfferBytes ||
                offer->noteTitles.isEmpty() || offer->transferId.size() != 32 || !offer->senderPaired)
                fail("an admitted transfer the checks should have refused");
        }
    }

    void finish() {
        // Every decision still open is made and every time limit runs out, as they would.
        for (const auto &d : undecided)
            d.give(false);
        clock.advance(NearbyProtocolServer::kDecisionWaitMs + NearbyProtocolServer::kCommitWaitMs + 1);
        for (const auto &r : responses) {
            r->disconnect();
            checkAnswer(*r);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zd::fuzz::silenceLogs();
    static QTemporaryDir dir;
    if (!dir.isValid())
        fail("no temporary folder");
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    Script script(dir);
    int requests = 0;
    qsizetype at = 0;
    while (at <= input.size() && requests < 64) {
        qsizetype next = input.indexOf("\n~~\n", at);
        if (next < 0)
            next = input.size();
        script.request(input.mid(at, next - at));
        script.checkActive();
        ++requests;
        at = next + 4;
    }
    script.finish();
    return 0;
}
