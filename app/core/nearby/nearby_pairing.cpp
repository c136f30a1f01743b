/*
 * Makes the PIN, turns it into a keyed proof over two fingerprints, and judges a proof that a peer
 * sent. Checking recomputes the proof locally and compares the two texts, so the PIN never has to
 * arrive from the peer. checkPairingProof joins this to the lockout its caller passes in, which
 * changes only on a wrong proof.
 */
#include "core/nearby/nearby_pairing.h"

#include "core/crypto/crypto.h"
#include "utils/errors.h"


#include <QMessageAuthenticationCode>

namespace zd {

QString PairingCrypto::pinFromRandomBytes(const std::function<std::uint8_t()> &nextByte) {
    QString pin;
    pin.reserve(6);
    while (pin.size() < 6) {
        const std::uint8_t byte = nextByte();
        if (byte >= 250)
            continue; // 250..255 would favour the digits 0..5
        // 250 is 25 times 10, so each digit has 25 bytes behind it; byte 137 gives '7'.
        pin += QChar(u'0' + byte % 10);
    }
    return pin;
}

QString PairingCrypto::generatePin() {
    return pinFromRandomBytes([] {
        return std::uint8_t(crypto::randomBytes(1).at(0));
    });
}

QString PairingCrypto::computeProof(const QString &pin, const QString &firstFingerprint, const QString &secondFingerprint) {
    // With two different fingerprints the order changes the proof, so a proof received cannot be
    // sent back as the answer.
    const QByteArray message = (firstFingerprint + QLatin1Char('|') + secondFingerprint).toUtf8();
    const QByteArray mac = QMessageAuthenticationCode::hash(message, pin.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toHex());
}

bool PairingCrypto::verifyProof(const QString &pin, const QString &receivedProof, const QString &firstFingerprint,
                                const QString &secondFingerprint) {
    const QString expected = computeProof(pin, firstFingerprint, secondFingerprint);
    if (expected.size() != receivedProof.size())
        return false;
    // Differences are OR-ed together with no early exit; one nonzero XOR keeps the result nonzero.
    char16_t difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= char16_t(expected[i].unicode() ^ receivedProof[i].unicode());
    return difference == 0;
}

bool PinLockout::recordFailure() noexcept {
    if (m_failures < kMaxAttempts)
        ++m_failures;
    return isLocked();
}

NearbyPinCheck checkPairingProof(PinLockout &lockout, const QString &pin, const QString &receivedProof, const QString &first,
                                 const QString &second) {
    NearbyPinCheck out;
    if (lockout.isLocked()) {
        out.errorCode = QStringLiteral("pin_locked_out");
        return out;
    }
    if (PairingCrypto::verifyProof(pin, receivedProof, first, second)) {
        out.accepted = true;
        out.attemptsLeft = lockout.attemptsLeft();
        return out;
    }
    out.errorCode = lockout.recordFailure() ? QStringLiteral("pin_locked_out") : QStringLiteral("bad_pin");
    // Read after the failure was counted: a first wrong PIN leaves 2, the third leaves 0.
    out.attemptsLeft = lockout.attemptsLeft();
    return out;
}

} // namespace zd
