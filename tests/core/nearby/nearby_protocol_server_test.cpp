// The transfer server on loopback, spoken to by a real pinned TLS client: challenge, PIN
// pairing and its lockout, signed and session offers, upload, commit, and what hostile or
// broken senders get.
#include "core/nearby/nearby_protocol_server.h"

#include "nearby_test_client.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

using Answer = test::NearbyAnswer;

// A fake vault the importer writes into: a package is {"notes": [titles]}; anything else is
// refused, leaving the vault as it was.
struct FakeVault {
    QStringList notes;
    // Counts calls before the bytes are looked at, refused packages included, so 0 means that no
    // payload reached the importer.
    int imports = 0;
    NearbyImportSummary importPackage(const QByteArray &bytes) {
        ++imports;
        const std::optional<Json> j = parseJson(bytes);
        if (!j || !j->is_object() || !j->contains("notes") || !(*j)["notes"].is_array())
            throw FormatError(QStringLiteral("not a notes package"));
        // New titles are gathered here first, so an exception halfway through the list leaves
        // notes untouched.
        QStringList incoming;
        NearbyImportSummary s;
        for (const Json &n : (*j)["notes"]) {
            if (!n.is_string())
                throw FormatError(QStringLiteral("a note that is not text"));
            const QString title = fromStd(n.get<std::string>());
            // Looks in the vault and in the titles gathered so far, so a package holding "A" twice
            // counts one imported and one skipped.
            if (notes.contains(title) || incoming.contains(title)) {
                ++s.skipped;
                continue;
            }
            incoming << title;
            ++s.imported;
        }
        notes += incoming; // all or nothing
        return s;
    }
};

// Builds the one format FakeVault accepts. The size of the result is what tests announce as
// total_bytes.
QByteArray packageOf(const QStringList &titles) {
    Json notes = Json::array();
    for (const QString &t : titles)
        notes.push_back(toStd(t));
    return dumpJson(Json{{"notes", notes}});
}

// Members are destroyed in reverse order, so client and server go first, while the trust store,
// the clock and the lists the server's callbacks write to still exist. Keep the server below what
// it uses.
struct ServerFixture : ::testing::Test {
    QTemporaryDir dir;
    NearbyDeviceIdentity receiver = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity sender = NearbyDeviceIdentity::generate();
    std::unique_ptr<NearbyTrustStore> trust;
    // Tests move this clock by hand, so limits of ten seconds or two minutes pass without waiting
    // and can be checked to the millisecond.
    ManualClock clock;
    FakeVault vault;
    QString pin = QStringLiteral("123456");
    // The decision the fake user gives; none: the user has not decided yet.
    std::optional<bool> autoDecision = true;
    // Filled by onOffer when autoDecision is empty. A test waits for it to appear and then answers
    // with give(). It has to be reset before the next offer, or the wait would end at once on the
    // old one.
    std::optional<NearbyOneShot<bool>> pendingDecision;
    QList<NearbyOffer> offersSeen;
    QStringList interruptions;
    // Pairs of bytes received and bytes expected, in the order the server reported them.
    QList<std::pair<std::int64_t, std::int64_t>> progress;
    QStringList peersSeen;
    QStringList publicPeers; // addresses this test's policy treats as public
    std::unique_ptr<NearbyProtocolServer> server;
    std::unique_ptr<HttpSession> client;

    // The trust store has to exist before the server starts, as the server gets a plain pointer to
    // it. The client is pinned to the receiver's fingerprint.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        trust = std::make_unique<NearbyTrustStore>(dir.filePath(QStringLiteral("nearby_trust.json")));
        startServer();
        client = NearbySecureChannel::createClient(receiver.fingerprint());
    }

    void startServer() {
        NearbyProtocolServer::Options o;
        o.deviceName = QStringLiteral("Receiver");
        o.platform = QStringLiteral("linux");
        o.identity = receiver;
        o.pin = pin;
        o.trustStore = trust.get();
        o.clock = &clock;
        // Port 0 lets the system pick a free port; requests ask server->port() for the real one
        // each time.
        o.port = 0;
        o.bind.bindAddress = QStringLiteral("127.0.0.1");
        o.peerAllowed = [this](const QString &peer) {
            peersSeen << peer;
            return !publicPeers.contains(peer) && isPrivateLanAddressText(peer);
        };
        // The offer is taken by value, so it lives in the coroutine and stays valid while the
        // decision is pending.
        o.onOffer = [this](NearbyOffer offer) -> QCoro::Task<bool> {
            offersSeen << offer;
            if (autoDecision)
                co_return *autoDecision;
            pendingDecision.emplace();
            // Waits on a copy, so a test may reset pendingDecision without destroying the object
            // being awaited. An answer given through the original still reaches the copy.
            const NearbyOneShot<bool> d = *pendingDecision;
            co_return co_await d;
        };
        // A FormatError thrown by the vault leaves through this coroutine and reaches the sender
        // as "import_failed".
        o.onPayload = [this](QByteArray bytes, NearbyOffer) -> QCoro::Task<NearbyImportSummary> {
            co_return vault.importPackage(bytes);
        };
        o.onInterrupted = [this](QString code) { interruptions << code; };
        o.onProgress = [this](std::int64_t got, std::int64_t total) { progress.append({got, total}); };
        server = std::make_unique<NearbyProtocolServer>(std::move(o));
        test::wait(server->start());
        ASSERT_NE(server->port(), 0);
    }

    // Starts a request without waiting for its end, so a test can hold one open and send others
    // meanwhile. The returned Answer is filled in as the event loop runs.
    std::shared_ptr<Answer> begin(QByteArray method, const QString &pathAndQuery, QByteArray body,
                                  QByteArray type = "application/json; charset=utf-8") {
        return test::beginNearbyRequest(*client, server->port(), std::move(method), pathAndQuery, std::move(body),
                                        std::move(type));
    }
    Answer finish(const std::shared_ptr<Answer> &a) { return test::finishNearbyRequest(a); }
    Answer call(QByteArray method, const QString &path, const QByteArray &body = {},
                QByteArray type = "application/json; charset=utf-8") {
        return finish(begin(std::move(method), path, body, std::move(type)));
    }
    // Bytes written as they stand over TLS; the answer read until the server closes.
    struct RawAnswer {
        // Stays 0 when the TLS handshake does not finish or the reply does not start with an
        // HTTP/1.1 status line.
        int status = 0;
        QByteArray raw;
        std::string code() const {
            // The body begins four bytes after the start of the blank-line separator. Without a
            // separator, a JSON object or an "error" entry the result is an empty string.
            const qsizetype split = raw.indexOf("\r\n\r\n");
            const std::optional<Json> j = split < 0 ? std::nullopt : parseJson(raw.mid(split + 4));
            return j && j->is_object() && j->contains("error") ? (*j)["error"].get<std::string>() : "";
        }
    };
    // Uses a bare socket because these requests have hand-written heads, such as a Content-Length
    // with no body behind it.
    RawAnswer rawRequest(const QByteArray &bytes) {
        QSslSocket raw;
        // The receiver's certificate is generated by the fixture and not known to the system, so
        // ordinary verification would end the handshake.
        raw.setPeerVerifyMode(QSslSocket::VerifyNone);
        raw.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server->port());
        RawAnswer out;
        if (!test::waitUntil([&] { return raw.isEncrypted(); }, std::chrono::seconds(10)))
            return out;
        raw.write(bytes);
        // Connecting after write() loses nothing: the reply can arrive only once the event loop
        // runs in the wait below.
        QObject::connect(&raw, &QSslSocket::readyRead, [&] { out.raw += raw.readAll(); });
        // The closed connection marks the end of the reply, as the headers are not interpreted
        // here. A server that kept it open would fail this check after ten seconds.
        EXPECT_TRUE(test::waitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }, std::chrono::seconds(10)));
        out.raw += raw.readAll();
        // The prefix is nine characters long, so the next three are the status: "HTTP/1.1 413 ..."
        // gives 413.
        if (out.raw.startsWith("HTTP/1.1 "))
            out.status = out.raw.mid(9, 3).toInt();
        return out;
    }
    Answer post(const QString &path, const Json &body) { return call("POST", path, dumpJson(body)); }

    // Only the PIN varies. Certificate and fingerprints stay right, so a refusal comes from the
    // PIN or from the state of the server. The sender's fingerprint goes first in this direction.
    Json pairBody(const QString &withPin) const {
        return Json{{"sender_cert", toStd(sender.certificatePem())},
                    {"proof", toStd(PairingCrypto::computeProof(withPin, sender.fingerprint(), receiver.fingerprint()))},
                    {"name", "Sender"},
                    {"platform", "linux"}};
    }
    // Starts from the authentication fields and adds the offer to them; an empty object gives an
    // offer without authentication. totalBytes is just the announced size and need not match what
    // is uploaded later.
    Json offerBody(std::int64_t totalBytes, const Json &auth) const {
        Json o = auth;
        o["v"] = 1;
        o["sender_name"] = "Sender";
        o["sender_platform"] = "linux";
        o["note_titles"] = Json::array({"One", "Two"});
        o["total_bytes"] = totalBytes;
        return o;
    }
    // A session token from a successful pairing.
    std::string pairForToken() {
        // Pairing also stores the sender as trusted and uses up one of the ten requests allowed in
        // the rate window, so tests with many requests advance the clock afterwards.
        const Answer a = post(QStringLiteral("/v1/pair"), pairBody(pin));
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        return a.json().value("session_token", std::string());
    }
    // Fetches a new challenge on each call, which makes the previous one useless. The signature
    // also covers the receiver's fingerprint, and the result is good for one accepted offer.
    Json signedAuth() {
        const Answer c = call("GET", QStringLiteral("/v1/challenge"));
        const QString challenge = fromStd(c.json().value("challenge", std::string()));
        return Json{{"sender_fp", toStd(sender.fingerprint())},
                    {"challenge", toStd(challenge)},
                    {"signature", toStd(sender.signChallenge(challenge, receiver.fingerprint()))}};
    }
    // Offers, uploads and commits; the answer of the payload.
    Answer sendWhole(const Json &auth, const QByteArray &package) {
        const Answer offer = post(QStringLiteral("/v1/offer"), offerBody(package.size(), auth));
        EXPECT_EQ(offer.status, 200) << offer.body.toStdString();
        const QString tid = fromStd(offer.json().value("transfer_id", std::string()));
        // The status of the upload is left to the caller, as one test sends a package that must
        // fail. The commit after it is answered 200 in that case too.
        const Answer payload = call("PUT", QStringLiteral("/v1/payload?tid=") + tid, package, "application/octet-stream");
        const Answer commit = post(QStringLiteral("/v1/commit"), Json{{"transfer_id", toStd(tid)}});
        EXPECT_EQ(commit.status, 200);
        return payload;
    }
};

} // namespace

TEST_F(ServerFixture, PinPairingThenSignedOfferImportsAndCommits) {
    const Answer challenge = call("GET", QStringLiteral("/v1/challenge"));
    ASSERT_EQ(challenge.status, 200) << challenge.error.toStdString();
    const std::string c = challenge.json().value("challenge", std::string());
    EXPECT_EQ(c.size(), 64u);
    // Equal to its own lower-case form, so the challenge holds no upper-case letters.
    EXPECT_EQ(QString::fromStdString(c).toLower(), QString::fromStdString(c));

    // An unpaired sender cannot offer, signed or not.
    const Answer unpaired = post(QStringLiteral("/v1/offer"), offerBody(10, signedAuth()));
    EXPECT_EQ(unpaired.status, 401);
    EXPECT_EQ(unpaired.code(), "pairing_required");
    // The refusal came before onOffer, so the user was not asked about an unpaired sender.
    EXPECT_TRUE(offersSeen.isEmpty());

    const Answer paired = post(QStringLiteral("/v1/pair"), pairBody(pin));
    ASSERT_EQ(paired.status, 200) << paired.body.toStdString();
    const Json p = paired.json();
    EXPECT_EQ(fromStd(p["receiver_cert"].get<std::string>()), receiver.certificatePem());
    // The receiver proves that it knows the PIN too. Its fingerprint comes first here, so sending
    // the sender's own proof back would not pass.
    EXPECT_TRUE(PairingCrypto::verifyProof(pin, fromStd(p["proof"].get<std::string>()), receiver.fingerprint(),
                                           sender.fingerprint()));
    EXPECT_EQ(p["session_token"].get<std::string>().size(), 64u);
    EXPECT_EQ(p["name"], "Receiver");
    EXPECT_EQ(p["platform"], "linux");
    const auto stored = test::wait(trust->find(sender.fingerprint()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, QStringLiteral("Sender"));
    // Pairing alone leaves the last contact empty; the signed offer further down fills it in.
    EXPECT_FALSE(stored->lastSeenAt);

    // The next send needs no PIN: a challenge signature of the paired device.
    const QByteArray package = packageOf({QStringLiteral("One"), QStringLiteral("Two")});
    const Answer upload = sendWhole(signedAuth(), package);
    ASSERT_EQ(upload.status, 200) << upload.body.toStdString();
    EXPECT_EQ(upload.json(), (Json{{"imported", 2}, {"skipped", 0}}));
    EXPECT_EQ(vault.notes, (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    ASSERT_EQ(offersSeen.size(), 1);
    EXPECT_EQ(offersSeen[0].senderName, QStringLiteral("Sender"));
    EXPECT_EQ(offersSeen[0].noteTitles, (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    EXPECT_EQ(offersSeen[0].totalBytes, package.size());
    EXPECT_EQ(offersSeen[0].transferId.size(), 32);
    EXPECT_TRUE(offersSeen[0].senderPaired);
    // value() returns a pair of zeros for an index out of range, so an empty list fails the
    // comparison instead of crashing the test.
    EXPECT_EQ(progress.value(progress.size() - 1), (std::pair<std::int64_t, std::int64_t>(package.size(), package.size())));
    EXPECT_FALSE(server->activeOffer()) << "the commit ends the transfer";
    EXPECT_TRUE(test::wait(trust->find(sender.fingerprint()))->lastSeenAt) << "a signed offer records the contact";
    EXPECT_TRUE(interruptions.isEmpty());
    for (const QString &peer : peersSeen)
        EXPECT_EQ(peer, QStringLiteral("127.0.0.1"));
}

TEST_F(ServerFixture, ThreeWrongPinsLockPairingForTheRun) {
    const QString wrong = QStringLiteral("000000");
    struct Step {
        QString pin;
        int status;
        std::string code;
        std::optional<int> attemptsLeft;
    };
    // The third wrong PIN already answers with the lockout code and still names 0 attempts.
    // Requests after the lock carry no attempts_left at all, which the empty optional stands for.
    const Step steps[] = {
        {wrong, 403, "bad_pin", 2},
        {wrong, 403, "bad_pin", 1},
        {wrong, 403, "pin_locked_out", 0},
        {pin, 403, "pin_locked_out", std::nullopt}, // even the right PIN, once locked
    };
    for (const Step &s : steps) {
        const Answer a = post(QStringLiteral("/v1/pair"), pairBody(s.pin));
        EXPECT_EQ(a.status, s.status) << a.body.toStdString();
        EXPECT_EQ(a.code(), s.code);
        const Json j = a.json();
        // The default of -1 keeps a missing field from passing as 0 attempts left.
        if (s.attemptsLeft)
            EXPECT_EQ(j.value("attempts_left", -1), *s.attemptsLeft) << a.body.toStdString();
        else
            EXPECT_FALSE(j.contains("attempts_left")) << a.body.toStdString();
    }
    EXPECT_TRUE(server->lockout().isLocked());
    EXPECT_FALSE(test::wait(trust->find(sender.fingerprint()))) << "a locked run pairs nobody";
}

TEST_F(ServerFixture, OfferChecksInOrder) {
    const Json token{{"session_token", pairForToken()}};
    // Moves the pairing out of the ten-second rate window, so the nine cases below are answered by
    // the offer checks and not with 429.
    clock.advance(10'001);
    struct Case {
        const char *what;
        Json body;
        int status;
        std::string code;
    };
    // Carries no authentication either, so the answer 400 instead of 401 shows that the version is
    // checked first.
    Json v2 = offerBody(10, Json::object());
    v2["v"] = 2;
    Json noTitles = offerBody(10, token);
    // Neither element is text, which leaves no usable title. The expected status is 400 here and
    // 500 for a value that is not a list, both with the code "bad_request".
    noTitles["note_titles"] = Json::array({1, nullptr});
    Json titlesNotList = offerBody(10, token);
    titlesNotList["note_titles"] = "One";
    Json zero = offerBody(0, token);
    Json floaty = offerBody(10, token);
    // The JSON library keeps this as a floating-point number and writes it as 10.0, so a whole
    // value does not make up for the wrong type.
    floaty["total_bytes"] = 10.0;
    Json nameNumber = offerBody(10, token);
    nameNumber["sender_name"] = 7;
    const Case cases[] = {
        {"version 2, before authentication", v2, 400, "version_mismatch"},
        {"no authentication", offerBody(10, Json::object()), 401, "pairing_required"},
        {"an unknown token", offerBody(10, Json{{"session_token", std::string(64, 'a')}}), 401, "pairing_required"},
        {"titles that are not text", noTitles, 400, "bad_request"},
        {"titles that are no list", titlesNotList, 500, "bad_request"},
        {"zero bytes", zero, 400, "bad_request"},
        {"a size that is no integer", floaty, 400, "bad_request"},
        {"a name that is no text", nameNumber, 500, "bad_request"},
        {"one byte above the limit", offerBody(536'870'913, token), 413, "too_large"},
    };
    for (const Case &k : cases) {
        const Answer a = post(QStringLiteral("/v1/offer"), k.body);
        EXPECT_EQ(a.status, k.status) << k.what << ": " << a.body.toStdString();
        EXPECT_EQ(a.code(), k.code) << k.what;
        // The limit is 512 MiB, 536'870'912 bytes, and the refused offer announces one more. The
        // answer names the limit to the sender.
        if (k.status == 413)
            EXPECT_EQ(a.json().value("max_bytes", 0), 536'870'912) << k.what;
    }
    // None of the refused offers reached the user or took the single transfer slot.
    EXPECT_TRUE(offersSeen.isEmpty());
    EXPECT_FALSE(server->activeOffer());

    // Exactly the limit is admitted.
    clock.advance(10'001);
    // Just the announced size is judged at this point, so the test needs no upload of half a
    // gigabyte.
    const Answer atLimit = post(QStringLiteral("/v1/offer"), offerBody(536'870'912, token));
    EXPECT_EQ(atLimit.status, 200) << atLimit.body.toStdString();
}

TEST_F(ServerFixture, ChallengeServesOneOfferAndAReplacedOneIsDead) {
    // The token is not used; pairing is needed because a signature from an unknown device is
    // refused.
    pairForToken();
    const Json first = signedAuth();
    const Json second = signedAuth(); // replaces the first challenge
    // The signature itself is genuine, but it belongs to a challenge that is no longer the current
    // one.
    EXPECT_EQ(post(QStringLiteral("/v1/offer"), offerBody(10, first)).status, 401);
    // The replaced challenge's failure left the current one in place.
    const Answer ok = post(QStringLiteral("/v1/offer"), offerBody(10, second));
    ASSERT_EQ(ok.status, 200) << ok.body.toStdString();
    EXPECT_EQ(post(QStringLiteral("/v1/commit"), Json{{"transfer_id", ok.json()["transfer_id"]}}).status, 200);
    // Sends exactly the authentication that was accepted before, so the refusal comes from the
    // challenge being used up.
    const Answer replay = post(QStringLiteral("/v1/offer"), offerBody(10, second));
    EXPECT_EQ(replay.status, 401) << "a challenge signature is good for one offer";
    EXPECT_EQ(replay.code(), "pairing_required");
}

TEST_F(ServerFixture, HostileSenders) {
    const Json token{{"session_token", pairForToken()}};

    // Oversized payloads: one byte beyond the slack is refused and ends the transfer; the
    // slack itself is fine.
    clock.advance(10'001);
    const QByteArray small = packageOf({QStringLiteral("Small")});
    const Answer offer = post(QStringLiteral("/v1/offer"), offerBody(small.size(), token));
    ASSERT_EQ(offer.status, 200);
    const QString tid = fromStd(offer.json()["transfer_id"].get<std::string>());
    // Announced too long: answered from the head, before a byte of the body is read.
    const RawAnswer big = rawRequest("PUT /v1/payload?tid=" + tid.toLatin1() + " HTTP/1.1\r\nHost: x\r\n"
                                     "Content-Type: application/octet-stream\r\nContent-Length: " +
                                     QByteArray::number(small.size() + 1'048'577) + "\r\n\r\n");
    // The limit for a payload is the announced size plus 1'048'576 bytes, and the head claims one
    // byte more. No body follows, so a server that waited for it would send no answer.
    EXPECT_EQ(big.status, 413) << big.raw.toStdString();
    EXPECT_EQ(big.code(), "too_large");
    // The refusal reports the interruption exactly once.
    EXPECT_EQ(interruptions, QStringList{QStringLiteral("interrupted")});
    EXPECT_FALSE(server->activeOffer());
    EXPECT_EQ(vault.imports, 0);
    // The refused transfer is gone: its id finds nothing.
    EXPECT_EQ(call("PUT", QStringLiteral("/v1/payload?tid=") + tid, small, "application/octet-stream").status, 404);

    // Spaces after the value are valid JSON, so this is still a package with one note, but over 1
    // MiB long and therefore big enough to arrive in several pieces.
    const QByteArray padded = small + QByteArray(1'048'576, ' ');
    progress.clear();
    EXPECT_EQ(sendWhole(token, padded).status, 200);
    // Progress is told piece by piece as the upload arrives.
    EXPECT_GT(progress.size(), 2);
    // Neighbouring reports may be equal, but the received count must not go back.
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1].first, progress[i].first);
    EXPECT_EQ(progress.last(), (std::pair<std::int64_t, std::int64_t>(padded.size(), padded.size())));
    EXPECT_EQ(vault.notes, QStringList{QStringLiteral("Small")});

    // Sent in chunks that grow past the limit: the listener refuses the body and the
    // transfer ends the same way.
    clock.advance(10'001);
    interruptions.clear();
    const Answer chunkedOffer = post(QStringLiteral("/v1/offer"), offerBody(10, token));
    ASSERT_EQ(chunkedOffer.status, 200);
    // The QByteArray copies the characters, so the temporary string may go away at the end of the
    // statement.
    const QByteArray chunkedTid = chunkedOffer.json()["transfer_id"].get<std::string>().c_str();
    QByteArray chunked = "PUT /v1/payload?tid=" + chunkedTid +
                         " HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
                         "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray piece(256 * 1024, 'z');
    // Each piece has 262'144 bytes. Four make 1'048'576, still below the limit of 1'048'586, and
    // the fifth crosses it. No closing zero chunk is sent, so the refusal cannot depend on the
    // body being complete.
    for (int i = 0; i < 5; ++i) // 1.25 MiB against a limit of 1 MiB + 10 bytes
        chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    const RawAnswer overrun = rawRequest(chunked);
    EXPECT_EQ(overrun.status, 413) << overrun.raw.left(200).toStdString();
    EXPECT_EQ(interruptions, QStringList{QStringLiteral("interrupted")});
    EXPECT_FALSE(server->activeOffer());
    EXPECT_EQ(vault.notes, QStringList{QStringLiteral("Small")});

    // A garbage package: "import_failed", the vault unchanged, the transfer released.
    const QStringList before = vault.notes;
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string at once and leave an empty package.
    const Answer garbage = sendWhole(token, QByteArray("\x00\xffPK garbage", 12));
    EXPECT_EQ(garbage.status, 500);
    EXPECT_EQ(garbage.code(), "import_failed");
    EXPECT_EQ(vault.notes, before);
    EXPECT_FALSE(server->activeOffer());

    // A sender off a private address is refused on every route, before anything else.
    publicPeers << QStringLiteral("127.0.0.1");
    const qsizetype offersBefore = offersSeen.size();
    struct Route {
        QByteArray method;
        QString path;
        QByteArray body;
    };
    // Holds valid bodies, a transfer id that is gone and a path that does not exist. A uniform 403
    // shows that the address is checked before routing, as the unknown path would otherwise give
    // 404.
    const Route routes[] = {
        {"GET", QStringLiteral("/v1/challenge"), {}},
        {"POST", QStringLiteral("/v1/pair"), dumpJson(pairBody(pin))},
        {"POST", QStringLiteral("/v1/offer"), dumpJson(offerBody(10, token))},
        {"PUT", QStringLiteral("/v1/payload?tid=") + tid, small},
        {"POST", QStringLiteral("/v1/commit"), "{}"},
        {"GET", QStringLiteral("/nothing"), {}},
    };
    for (const Route &r : routes) {
        const Answer a = call(r.method, r.path, r.body);
        EXPECT_EQ(a.status, 403) << r.path.toStdString();
        EXPECT_EQ(a.code(), "forbidden") << r.path.toStdString();
    }
    // The offer among the routes was well formed and had a session token, yet it did not reach the
    // user.
    EXPECT_EQ(offersSeen.size(), offersBefore);
    EXPECT_EQ(vault.notes, before);
}

TEST_F(ServerFixture, RoutesAndPayloadsForNoTransfer) {
    const Json token{{"session_token", pairForToken()}};
    EXPECT_EQ(call("GET", QStringLiteral("/v1/other")).status, 404);
    EXPECT_EQ(call("DELETE", QStringLiteral("/v1/offer")).status, 404);
    EXPECT_EQ(call("PUT", QStringLiteral("/v1/payload?tid=abc"), "x", "application/octet-stream").status, 404);
    // Bodies that are not one JSON object.
    for (const QByteArray body : {QByteArray("[1]"), QByteArray("{"), QByteArray("\"\xc3\x28\"")}) {
        // The three bodies are a JSON array, an object cut off after its brace, and a string whose
        // bytes are not valid UTF-8.
        const Answer a = call("POST", QStringLiteral("/v1/pair"), body);
        EXPECT_EQ(a.status, 400) << body.toStdString();
    }
    // JSON bodies announced beyond 256 KiB count as missing; the body is never read.
    for (const char *route : {"/v1/pair", "/v1/offer"}) {
        // 262145 is 256 KiB plus one byte. Only the head is sent, so the answer has to come from
        // the announced length.
        const RawAnswer a = rawRequest(QByteArray("POST ") + route +
                                       " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 262145\r\n\r\n");
        EXPECT_EQ(a.status, 400) << route << a.raw.toStdString();
        EXPECT_EQ(a.code(), "bad_request") << route;
    }
    // A second payload for a received transfer, and a commit with a wrong id.
    clock.advance(10'001);
    const QByteArray package = packageOf({QStringLiteral("A")});
    const Answer offer = post(QStringLiteral("/v1/offer"), offerBody(package.size(), token));
    const QString tid = fromStd(offer.json()["transfer_id"].get<std::string>());
    EXPECT_EQ(call("PUT", QStringLiteral("/v1/payload?tid=") + tid, package, "application/octet-stream").status, 200);
    // Once received, the transfer takes no more payloads, even though its id is still the active
    // one. The import count at the end confirms that the package went in once.
    EXPECT_EQ(call("PUT", QStringLiteral("/v1/payload?tid=") + tid, package, "application/octet-stream").status, 404);
    const Answer wrongCommit = post(QStringLiteral("/v1/commit"), Json{{"transfer_id", "nope"}});
    // The reply to a commit does not reveal whether the id matched, so the check on activeOffer()
    // is what shows that the transfer is still held.
    EXPECT_EQ(wrongCommit.status, 200);
    EXPECT_EQ(wrongCommit.json(), (Json{{"ok", true}}));
    EXPECT_TRUE(server->activeOffer()) << "a wrong commit changes nothing";
    EXPECT_EQ(post(QStringLiteral("/v1/offer"), offerBody(10, token)).status, 409) << "imported, not committed: busy";
    EXPECT_EQ(vault.imports, 1);
}

TEST_F(ServerFixture, UncommittedImportStopsBlockingAfterTwoMinutes) {
    const Json token{{"session_token", pairForToken()}};
    const QByteArray package = packageOf({QStringLiteral("A")});
    const Answer offer = post(QStringLiteral("/v1/offer"), offerBody(package.size(), token));
    const QString tid = fromStd(offer.json()["transfer_id"].get<std::string>());
    ASSERT_EQ(call("PUT", QStringLiteral("/v1/payload?tid=") + tid, package, "application/octet-stream").status, 200);
    // The clock has not moved since the import, so this is one millisecond before the two minutes
    // are over and the slot is still taken.
    clock.advance(119'999);
    EXPECT_EQ(post(QStringLiteral("/v1/offer"), offerBody(10, token)).status, 409);
    clock.advance(1);
    // The slot is free at exactly 120'000 ms, before any further request arrives.
    EXPECT_FALSE(server->activeOffer());
    const Answer next = post(QStringLiteral("/v1/offer"), offerBody(10, token));
    EXPECT_EQ(next.status, 200) << next.body.toStdString();
    EXPECT_TRUE(interruptions.isEmpty()) << "an imported transfer is not an interrupted one";
}

TEST_F(ServerFixture, DecisionWaitsAndTimeLimits) {
    const Json token{{"session_token", pairForToken()}};
    // With no automatic decision, onOffer waits on pendingDecision, so the offers below stay open
    // until the test answers or the clock runs out.
    autoDecision.reset();

    // Declined by the user: rejected, and the server is free again.
    auto first = begin("POST", QStringLiteral("/v1/offer"), dumpJson(offerBody(10, token)));
    // Waits until onOffer has run. Before that there is no object to answer through, and the next
    // offer might arrive before this one.
    ASSERT_TRUE(test::waitUntil([&] { return pendingDecision.has_value(); }, std::chrono::seconds(10)));
    // Another offer while this one waits for its decision.
    const Answer busy = post(QStringLiteral("/v1/offer"), offerBody(10, token));
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.code(), "busy");
    pendingDecision->give(false);
    const Answer declined = finish(first);
    EXPECT_EQ(declined.status, 403);
    EXPECT_EQ(declined.code(), "rejected");
    EXPECT_FALSE(server->activeOffer());

    // No decision in 120 s: rejected towards the sender.
    pendingDecision.reset();
    clock.advance(10'001);
    auto second = begin("POST", QStringLiteral("/v1/offer"), dumpJson(offerBody(10, token)));
    ASSERT_TRUE(test::waitUntil([&] { return pendingDecision.has_value(); }, std::chrono::seconds(10)));
    clock.advance(119'999);
    // One millisecond before the limit the request must still be open; the next advance reaches
    // 120 s and ends it.
    EXPECT_FALSE(second->ended);
    clock.advance(1);
    const Answer timedOut = finish(second);
    EXPECT_EQ(timedOut.status, 403);
    EXPECT_EQ(timedOut.code(), "rejected");
    pendingDecision->give(true); // a late accept changes nothing here
    EXPECT_FALSE(server->activeOffer());

    // Accepted but no payload within 120 s: interrupted, and the late payload finds nothing.
    pendingDecision.reset();
    autoDecision = true;
    const Answer accepted = post(QStringLiteral("/v1/offer"), offerBody(10, token));
    ASSERT_EQ(accepted.status, 200);
    clock.advance(120'000);
    // The list was not cleared in this test, so a single entry also shows that the declined offer
    // and the one without a decision were not reported as interruptions.
    EXPECT_EQ(interruptions, QStringList{QStringLiteral("interrupted")});
    const QString tid = fromStd(accepted.json()["transfer_id"].get<std::string>());
    EXPECT_EQ(call("PUT", QStringLiteral("/v1/payload?tid=") + tid, packageOf({QStringLiteral("x")}), "application/octet-stream").status,
              404);
}

TEST_F(ServerFixture, RateLimitCountsPairAndOfferTogether) {
    const Json token{{"session_token", pairForToken()}}; // 1
    // These offers fail for lack of authentication, and they use up the allowance just as accepted
    // ones do.
    const Json wrongUnpaired = offerBody(10, Json::object());
    for (int i = 0; i < 9; ++i) // 2..10
        EXPECT_EQ(post(QStringLiteral("/v1/offer"), wrongUnpaired).status, 401) << i;
    // The PIN is right, so the limit of ten requests is the reason for the refusal.
    const Answer eleventh = post(QStringLiteral("/v1/pair"), pairBody(pin));
    EXPECT_EQ(eleventh.status, 429);
    EXPECT_EQ(eleventh.code(), "busy");
    EXPECT_EQ(call("GET", QStringLiteral("/v1/challenge")).status, 200) << "challenges are not limited";
    // The ten counted requests were all made at the same clock time. At 10'000 ms they still
    // count, and one millisecond later they drop out together.
    clock.advance(10'000);
    EXPECT_EQ(post(QStringLiteral("/v1/offer"), wrongUnpaired).status, 429) << "exactly 10 s old still counts";
    clock.advance(1);
    EXPECT_EQ(post(QStringLiteral("/v1/offer"), wrongUnpaired).status, 401);
}

TEST_F(ServerFixture, UploadThatBreaksOffInterrupts) {
    const Json token{{"session_token", pairForToken()}};
    const Answer offer = post(QStringLiteral("/v1/offer"), offerBody(1000, token));
    const QString tid = fromStd(offer.json()["transfer_id"].get<std::string>());

    QSslSocket raw;
    raw.setPeerVerifyMode(QSslSocket::VerifyNone);
    raw.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(test::waitUntil([&] { return raw.isEncrypted(); }, std::chrono::seconds(10)));
    // Announces 1000 bytes and sends 100, which leaves the server waiting for the other 900.
    raw.write("PUT /v1/payload?tid=" + tid.toLatin1() +
              " HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000\r\n\r\n" +
              QByteArray(100, 'x'));
    // Both queues have to be empty: the first holds plain bytes not yet encrypted, the second
    // encrypted bytes not yet handed to the network. abort() discards whatever is still queued.
    ASSERT_TRUE(test::waitUntil([&] { return raw.bytesToWrite() == 0 && raw.encryptedBytesToWrite() == 0; },
                                std::chrono::seconds(10)));
    // Give the server time to read the part that was sent, then break off.
    QTimer::singleShot(200, &raw, [&] { raw.abort(); });
    // This wait runs the event loop, which fires the timer above and lets the server notice the
    // closed connection.
    EXPECT_TRUE(test::waitUntil([&] { return !interruptions.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(interruptions, QStringList{QStringLiteral("interrupted")});
    EXPECT_FALSE(server->activeOffer());
    // The part that did arrive was dropped and not passed to the importer.
    EXPECT_EQ(vault.imports, 0);
}

TEST_F(ServerFixture, StopForgetsSessions) {
    const Json token{{"session_token", pairForToken()}};
    test::wait(server->stop());
    // A stopped server reports port 0, and the restart may pick another port.
    EXPECT_EQ(server->port(), 0);
    test::wait(server->start());
    // Starts with a new client, as the old one's connections belonged to the stopped server. The
    // pin stays the same because the receiver keeps its identity.
    client = NearbySecureChannel::createClient(receiver.fingerprint());
    // The token was valid before the stop, so the 401 shows that session tokens do not outlive it.
    EXPECT_EQ(post(QStringLiteral("/v1/offer"), offerBody(10, token)).status, 401);
}
