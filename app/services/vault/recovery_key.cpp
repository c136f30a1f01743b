#include "services/vault/recovery_key.h"

#include "core/crypto/crypto.h"
#include "core/settings/settings_service.h"
#include "utils/errors.h"

#include <QDebug>
#include <array>
#include <vector>

namespace zd {

namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

int base58Digit(char16_t c) {
    static const auto table = [] {
        std::array<signed char, 128> t{};
        t.fill(-1);
        for (int i = 0; i < 58; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    return c < 128 ? table[c] : -1;
}

QByteArray checkOf(const QByteArray &secret) {
    return crypto::sha256(crypto::sha256(secret)).left(4);
}

} // namespace

QByteArray RecoveryKey::generate() {
    return crypto::randomBytes(kSecretBytes);
}

QString RecoveryKey::base58Encode(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return QString();
    qsizetype zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == '\0')
        ++zeros;
    // Digits, least significant first: the number is divided by 58 one byte at a time.
    std::vector<unsigned char> digits;
    digits.reserve(static_cast<size_t>(bytes.size()) * 138 / 100 + 1);
    for (qsizetype i = zeros; i < bytes.size(); ++i) {
        int carry = static_cast<unsigned char>(bytes[i]);
        for (unsigned char &d : digits) {
            carry += d * 256;
            d = static_cast<unsigned char>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<unsigned char>(carry % 58));
            carry /= 58;
        }
    }
    QString out;
    out.reserve(zeros + static_cast<qsizetype>(digits.size()));
    out.fill(QLatin1Char('1'), zeros);
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        out.append(QLatin1Char(kAlphabet[*it]));
    return out;
}

QString RecoveryKey::group(const QString &text) {
    QString out;
    out.reserve(text.size() + text.size() / 5);
    for (qsizetype i = 0; i < text.size(); i += 5) {
        if (i > 0)
            out.append(QLatin1Char('-'));
        out.append(text.mid(i, 5));
    }
    return out;
}

QString RecoveryKey::encode(const QByteArray &secret) {
    return group(base58Encode(secret + checkOf(secret)));
}

std::optional<QByteArray> RecoveryKey::decode(const QString &text) {
    // Compact form first; a text longer than any key is refused as soon as that shows.
    QString compact;
    compact.reserve(kMaxCompactLength);
    for (const QChar c : text) {
        if (c == QLatin1Char('-') || c.isSpace())
            continue;
        if (compact.size() >= kMaxCompactLength)
            return std::nullopt;
        compact.append(c);
    }
    if (compact.isEmpty())
        return std::nullopt;
    qsizetype ones = 0;
    while (ones < compact.size() && compact[ones] == QLatin1Char('1'))
        ++ones;
    // Bytes, least significant first.
    std::vector<unsigned char> bytes;
    for (qsizetype i = ones; i < compact.size(); ++i) {
        int carry = base58Digit(compact[i].unicode());
        if (carry < 0)
            return std::nullopt;
        for (unsigned char &b : bytes) {
            carry += b * 58;
            b = static_cast<unsigned char>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.push_back(static_cast<unsigned char>(carry & 0xff));
            carry >>= 8;
        }
    }
    QByteArray payload(ones, '\0');
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
        payload.append(static_cast<char>(*it));
    if (payload.size() < 5)
        return std::nullopt;
    const QByteArray secret = payload.left(payload.size() - 4);
    if (payload.right(4) != checkOf(secret))
        return std::nullopt;
    return secret;
}

bool RecoveryKey::isValid(const QString &text) {
    try {
        return decode(text).has_value();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Recovery] isValid: decoding failed:" << e.what();
        return false;
    }
}

std::optional<QString> recoveryKeyMarkerId(const std::optional<QString> &wrappedMk) {
    if (!wrappedMk || wrappedMk->isEmpty())
        return std::nullopt;
    return crypto::sha256Hex(wrappedMk->toUtf8());
}

QStringList updateRecoveryLaterMarks(const QStringList &marks, const std::optional<QString> &markerId, bool confirmed) {
    if (!markerId)
        return marks;
    QStringList out;
    for (const QString &m : marks)
        if (m != *markerId)
            out.append(m);
    if (!confirmed)
        out.append(*markerId);
    while (out.size() > kRecoveryLaterMarksMax)
        out.removeFirst();
    return out;
}

RecoveryKeyState resolveRecoveryKeyState(bool hasRecovery, const QStringList &marks,
                                         const std::optional<QString> &markerId) {
    if (!hasRecovery)
        return RecoveryKeyState::none;
    if (markerId && marks.contains(*markerId))
        return RecoveryKeyState::unsaved;
    return RecoveryKeyState::saved;
}

QCoro::Task<bool> presentRecoveryKey(std::function<QCoro::Task<void>(bool confirmed)> mark,
                                     std::function<QCoro::Task<bool>()> show) {
    co_await mark(false);
    const bool saved = co_await show();
    if (saved)
        co_await mark(true);
    co_return saved;
}

QCoro::Task<void> recordRecoveryLaterMark(std::optional<QString> markerId, bool confirmed) {
    try {
        SettingsService &settings = SettingsService::instance();
        AppSettings app = co_await settings.loadApp();
        const QStringList next = updateRecoveryLaterMarks(app.recoveryKeyLaterMarks, markerId, confirmed);
        if (next == app.recoveryKeyLaterMarks)
            co_return;
        app.recoveryKeyLaterMarks = next;
        co_await settings.saveApp(app);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Recovery] record later mark failed: " + errorMessage(e);
    }
}

} // namespace zd
