// Fuzz entry point: what a peer hands over while two devices pair and authenticate. The input
// is split at the byte 0x1f into fields:
//   0  a certificate as PEM text (a pairing's "sender_cert" / "receiver_cert")
//   1  a challenge signature, base64 ("signature" of an offer)
//   2  a challenge
//   3  a receiver's pairing answer as the sender reads it; "$CERT" and "$PROOF" in it stand
//      for the fixed receiver's certificate (JSON-escaped) and its right PIN proof
//   4  a peer address as the connection or discovery names it
//   5  hexadecimal text
//   6… PIN proofs tried in turn against one run's lockout
// Checks: nothing raises beyond the documented errors, a right signature and proof verify and
// wrong ones do not, a paired device survives the trust store's round trip, the lockout counts
// as promised, and address checks agree with each other.
#include "support/fuzz/fuzz_support.h"
#include "core/nearby/nearby_client.h"
#include "core/nearby/nearby_pairing.h"
#include "core/nearby/nearby_secure_channel.h"
#include "core/nearby/nearby_trust_store.h"

#include "nearby_fuzz_keys.h"
#include "utils/json_util.h"

#include <QtGlobal>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zd;

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "nearby pairing: %s\n", what);
    std::abort();
}

const QString kPin = QStringLiteral("048213");

QByteArray jsonEscaped(const QString &text) {
    const QByteArray quoted = dumpJson(Json(toStd(text)));
    return quoted.mid(1, quoted.size() - 2);
}

void certificateText(const QString &pem, const QString &signature, const QString &challenge) {
    const NearbyDeviceIdentity &sender = fuzz::senderIdentity();
    const NearbyDeviceIdentity &receiver = fuzz::receiverIdentity();
    try {
        const QString fp = NearbyDeviceIdentity::fingerprintFromCertPem(pem);
        if (fp.size() != 64)
            fail("a fingerprint that is not 64 digits");
    } catch (const FormatError &) {
        // no certificate body: the pairing is refused
    }
    // Never raises, whatever the certificate and signature are.
    (void)NearbyDeviceIdentity::verifyChallengeSignature(pem, challenge, sender.fingerprint(), signature,
                                                         receiver.fingerprint());
    // The sender's own certificate: its signature over the challenge verifies, for another
    // verifier it does not.
    const QString good = sender.signChallenge(challenge, receiver.fingerprint());
    if (!NearbyDeviceIdentity::verifyChallengeSignature(sender.certificatePem(), challenge, sender.fingerprint(), good,
                                                        receiver.fingerprint()))
        fail("the right signature does not verify");
    if (NearbyDeviceIdentity::verifyChallengeSignature(sender.certificatePem(), challenge, sender.fingerprint(), good,
                                                       sender.fingerprint()))
        fail("a signature verifies for another device");
    (void)NearbyDeviceIdentity::verifyChallengeSignature(sender.certificatePem(), challenge, sender.fingerprint(),
                                                         signature, receiver.fingerprint());
    // The TLS client's decision on a certificate given as DER.
    const QByteArray der = pem.toUtf8();
    const QString seen = NearbyDeviceIdentity::fingerprintFromDer(der);
    QString heard;
    if (!NearbySecureChannel::acceptServerCertificate(der, seen, [&](const QString &f) { heard = f; }) || heard != seen)
        fail("the pinned certificate is refused");
    if (NearbySecureChannel::acceptServerCertificate(der, receiver.fingerprint(), {}) != (seen == receiver.fingerprint()))
        fail("another certificate is accepted");
}

void pairAnswer(QByteArray body) {
    const NearbyDeviceIdentity &sender = fuzz::senderIdentity();
    const NearbyDeviceIdentity &receiver = fuzz::receiverIdentity();
    body.replace("$CERT", jsonEscaped(receiver.certificatePem()));
    body.replace("$PROOF", PairingCrypto::computeProof(kPin, receiver.fingerprint(), sender.fingerprint()).toLatin1());
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 30, 5, 250));
    try {
        const NearbyPairResult result = readPairAnswer(body, receiver.fingerprint(), kPin, sender.fingerprint(), now);
        if (result.device.fingerprint != receiver.fingerprint() ||
            NearbyDeviceIdentity::fingerprintFromCertPem(result.device.certificatePem) != receiver.fingerprint())
            fail("a pairing kept a certificate other than the one that served TLS");
        // What the trust store writes reads back as the same device.
        const std::optional<TrustedDevice> back = TrustedDevice::fromJson(parseJson(dumpJson(result.device.toJson())).value(), now);
        if (!back || !(*back == result.device))
            fail("a paired device does not survive the trust store");
    } catch (const NearbyProtocolException &e) {
        if (e.code() != QLatin1String("bad_request") && e.code() != QLatin1String("forbidden") &&
            e.code() != QLatin1String("bad_pin"))
            fail("an unknown refusal");
    } catch (const FormatError &) {
        // a certificate without a readable body
    }
}

void address(const QString &text) {
    const std::optional<QByteArray> raw = parseIpLiteral(text);
    if (raw && raw->size() != 4 && raw->size() != 16)
        fail("an address that is neither 4 nor 16 bytes");
    if (isPrivateLanAddressText(text) != (raw && isPrivateLanAddress(*raw)))
        fail("the address checks disagree");
    if (NearbyTransferClient::isAllowedTarget(text) && !raw)
        fail("a host name is allowed as a target");
    (void)isPrivateLanAddress(text.toLatin1());
}

void hex(const QString &text) {
    try {
        qsizetype digits = 0;
        for (const QChar c : text)
            digits += c.isSpace() ? 0 : 1;
        if (NearbyDeviceIdentity::bytesFromHex(text).size() != digits / 2)
            fail("hex bytes of the wrong length");
    } catch (const FormatError &) {
    }
}

void proofs(const QList<QByteArray> &tries) {
    const NearbyDeviceIdentity &sender = fuzz::senderIdentity();
    const NearbyDeviceIdentity &receiver = fuzz::receiverIdentity();
    const QString right = PairingCrypto::computeProof(kPin, sender.fingerprint(), receiver.fingerprint());
    PinLockout lockout;
    std::int64_t failures = 0;
    for (QByteArray t : tries) {
        t.replace("$PROOF", right.toLatin1());
        const QString proof = QString::fromUtf8(t);
        const bool wasLocked = lockout.isLocked();
        const NearbyPinCheck check = checkPairingProof(lockout, kPin, proof, sender.fingerprint(), receiver.fingerprint());
        if (wasLocked) {
            if (check.accepted || check.errorCode != QLatin1String("pin_locked_out"))
                fail("a locked run looked at a proof");
            continue;
        }
        if (check.accepted != (proof == right))
            fail("a proof was judged wrongly");
        if (!check.accepted)
            failures = std::min<std::int64_t>(failures + 1, PinLockout::kMaxAttempts);
        if (lockout.failures() != failures || check.attemptsLeft != PinLockout::kMaxAttempts - failures ||
            check.attemptsLeft < 0)
            fail("the lockout counted wrongly");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zd::fuzz::silenceLogs();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> fields = input.split('\x1f');
    const auto field = [&](qsizetype i) { return fields.value(i); };
    certificateText(QString::fromUtf8(field(0)), QString::fromUtf8(field(1)), QString::fromUtf8(field(2)));
    pairAnswer(field(3));
    address(QString::fromUtf8(field(4)));
    hex(QString::fromUtf8(field(5)));
    proofs(fields.mid(6, 16));
    return 0;
}
