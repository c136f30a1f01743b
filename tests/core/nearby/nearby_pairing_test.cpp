// PINs, the pairing proofs both sides exchange, and the lockout after three wrong PINs.
#include "core/nearby/nearby_pairing.h"

#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace zd;

namespace {
// The two fingerprints differ, so a proof computed with their order swapped gives another value
// and can be told apart.
const QString kSender = QString(64, QLatin1Char('a'));
const QString kReceiver = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
} // namespace

TEST(PairingCrypto, PinsAreSixDigitsAndEveryDigitTurnsUp) {
    const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    std::array<int, 10> seen{};
    for (int i = 0; i < 300; ++i) {
        const QString pin = PairingCrypto::generatePin();
        ASSERT_TRUE(sixDigits.match(pin).hasMatch()) << pin.toStdString();
        for (const QChar c : pin)
            ++seen[size_t(c.unicode() - u'0')];
    }
    // 300 PINs of six digits give 1800 digits. The standard deviation for one digit is about 13,
    // so a bound 100 below the mean practically never fails by chance.
    for (int d = 0; d < 10; ++d)
        EXPECT_GT(seen[size_t(d)], 80) << "digit " << d; // 180 expected of each in 1800
}

TEST(PairingCrypto, HighBytesAreDrawnAgainAndLeadingZerosStay) {
    // Bytes from 250 up are skipped, since 256 is no multiple of ten and they would favour the
    // digits 0 to 5. That drops 250, 255 and 253; the others, 0, 10, 249, 100, 7 and 42, give
    // modulo ten 0, 0, 9, 0, 7 and 2.
    const std::vector<std::uint8_t> bytes = {250, 0, 255, 10, 249, 100, 253, 7, 42};
    size_t next = 0;
    // at() throws when a tenth byte is asked for, and the check on next below fails when fewer
    // than nine are used.
    const QString pin = PairingCrypto::pinFromRandomBytes([&] { return bytes.at(next++); });
    EXPECT_EQ(pin, QStringLiteral("009072"));
    EXPECT_EQ(next, bytes.size());
}

TEST(PairingCrypto, ProofIsTheHmacOfBothFingerprintsUnderThePin) {
    const QString proof = PairingCrypto::computeProof(QStringLiteral("004217"), kSender, kReceiver);
    // The key is the PIN as text, leading zeros included, and the message is the first
    // fingerprint, a bar and the second one.
    const QByteArray expected =
        QMessageAuthenticationCode::hash((kSender + "|" + kReceiver).toUtf8(), QByteArray("004217"), QCryptographicHash::Sha256)
            .toHex();
    EXPECT_EQ(proof, QString::fromLatin1(expected));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(proof).hasMatch());
    // A known answer worked out apart from this code.
    EXPECT_EQ(proof, QStringLiteral("eb8bc03262fcf053c1af338c7e4aa9a1668815584e812323e60e55c88b7d76f6"));
}

TEST(PairingCrypto, OnlyTheExactProofVerifies) {
    const QString pin = QStringLiteral("004217");
    const QString proof = PairingCrypto::computeProof(pin, kSender, kReceiver);
    EXPECT_TRUE(PairingCrypto::verifyProof(pin, proof, kSender, kReceiver));
    QString lastChanged = proof;
    // Swaps the last character for another valid hex digit, so length and alphabet stay right and
    // the value alone is wrong.
    lastChanged[63] = lastChanged[63] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    struct Case {
        const char *what;
        QString pin, proof, first, second;
    };
    const Case cases[] = {
        {"wrong pin", QStringLiteral("004218"), proof, kSender, kReceiver},
        {"pin without its leading zeros", QStringLiteral("4217"), PairingCrypto::computeProof(QStringLiteral("4217"), kSender, kReceiver),
         kSender, QString()},
        {"fingerprints swapped", pin, proof, kReceiver, kSender},
        {"63 characters", pin, proof.left(63), kSender, kReceiver},
        {"upper case", pin, proof.toUpper(), kSender, kReceiver},
        {"last digit changed", pin, lastChanged, kSender, kReceiver},
        {"empty", pin, QString(), kSender, kReceiver},
    };
    for (const Case &k : cases)
        EXPECT_FALSE(PairingCrypto::verifyProof(k.pin, k.proof, k.first, k.second)) << k.what;
}

TEST(PinLockout, LocksAtTheThirdWrongPinAndStaysThere) {
    PinLockout lockout;
    EXPECT_EQ(lockout.maxAttempts(), 3);
    EXPECT_FALSE(lockout.isLocked());
    // Each pair holds what recordFailure returns and the attempts left after it. The fourth
    // failure comes after the lock: it still reports locked, and the attempts stay at 0 instead of
    // going below.
    const std::array<std::pair<bool, std::int64_t>, 4> expected = {{{false, 2}, {false, 1}, {true, 0}, {true, 0}}};
    for (const auto &[locked, left] : expected) {
        EXPECT_EQ(lockout.recordFailure(), locked);
        EXPECT_EQ(lockout.attemptsLeft(), left);
        EXPECT_EQ(lockout.isLocked(), locked);
    }
    // Four failures were reported but three are counted, because the count stops once the lockout
    // is reached.
    EXPECT_EQ(lockout.failures(), 3);
}

TEST(PinLockout, PairingChecksLockBeforeLookingAtTheProof) {
    const QString pin = QStringLiteral("083311");
    const QString right = PairingCrypto::computeProof(pin, kSender, kReceiver);
    const QString wrong = PairingCrypto::computeProof(QStringLiteral("083312"), kSender, kReceiver);
    PinLockout lockout;
    struct Step {
        QString proof;
        bool accepted;
        const char *code;
        std::int64_t left;
    };
    // The right proof in second place does not give attempts back: 2 are left before and after it,
    // and the next wrong one leaves 1. The third wrong proof already answers with the lockout
    // code, and from then on the right proof is refused too.
    const Step steps[] = {
        {wrong, false, "bad_pin", 2},      {right, true, "", 2},  {wrong, false, "bad_pin", 1},
        {wrong, false, "pin_locked_out", 0}, {right, false, "pin_locked_out", 0},
    };
    for (const Step &s : steps) {
        const NearbyPinCheck check = checkPairingProof(lockout, pin, s.proof, kSender, kReceiver);
        EXPECT_EQ(check.accepted, s.accepted) << s.code;
        EXPECT_EQ(check.errorCode, QString::fromLatin1(s.code));
        EXPECT_EQ(check.attemptsLeft, s.left) << s.code;
    }
    EXPECT_EQ(lockout.failures(), 3);
}
