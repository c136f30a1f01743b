#pragma once
// First contact between two devices: the receiver shows a six-digit PIN, the sender types it,
// and each side proves knowledge of it without sending it. A receive run counts wrong PINs
// across all its transports and locks PIN pairing after the third.
#include <QString>
#include <cstdint>
#include <functional>

namespace zd {

class PairingCrypto {
public:
    // Six decimal digits from the secure random source, leading zeros kept.
    static QString generatePin();
    // The same from a given byte source (tests): bytes 250 to 255 are drawn again, so every
    // digit is equally likely.
    static QString pinFromRandomBytes(const std::function<std::uint8_t()> &nextByte);

    // Lower-case hex HMAC-SHA-256 keyed by the PIN over first|second.
    static QString computeProof(const QString &pin, const QString &firstFingerprint, const QString &secondFingerprint);
    // Compares in time independent of where a proof of the right length differs.
    static bool verifyProof(const QString &pin, const QString &receivedProof, const QString &firstFingerprint,
                            const QString &secondFingerprint);
};

// Wrong PINs of one receive run; shared (by pointer) by every transport listener of the run.
// Counts only up: no window, no decay, and a success does not reset it.
class PinLockout {
public:
    static constexpr std::int64_t kMaxAttempts = 3;

    std::int64_t maxAttempts() const noexcept { return kMaxAttempts; }
    std::int64_t failures() const noexcept { return m_failures; }
    bool isLocked() const noexcept { return m_failures >= kMaxAttempts; }
    std::int64_t attemptsLeft() const noexcept { return kMaxAttempts - m_failures; }

    // Counts one wrong PIN (never past the maximum); true when PIN pairing is now locked.
    bool recordFailure() noexcept;

private:
    std::int64_t m_failures = 0;
};

// The outcome of one PIN pairing attempt against a run's lockout.
struct NearbyPinCheck {
    bool accepted = false;
    // Empty when accepted; else "pin_locked_out" or "bad_pin".
    QString errorCode;
    std::int64_t attemptsLeft = 0;
};

// What every pairing route does with a proof: a locked run refuses at once, before looking at
// the proof; a wrong proof counts against the lockout. `first` and `second` are the
// fingerprints in the order the prover used (its own first).
NearbyPinCheck checkPairingProof(PinLockout &lockout, const QString &pin, const QString &receivedProof, const QString &first,
                                 const QString &second);

} // namespace zd
