#pragma once
// The recovery key: a 32-byte secret shown once as grouped Base58 text, the second way
// into a vault's master key. Also the markers with which the application remembers
// whether the user confirmed saving the latest key of a vault.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

class RecoveryKey {
public:
    static constexpr int kSecretBytes = 32;
    // A real key has at most 50 Base58 characters; a longer compact text is refused before
    // it is decoded, so pasting a huge text costs one scan and nothing more.
    static constexpr int kMaxCompactLength = 100;

    [[nodiscard]] static QByteArray generate();
    // Secret plus its 4-byte check, Base58, grouped.
    [[nodiscard]] static QString encode(const QByteArray &secret);
    [[nodiscard]] static QString base58Encode(const QByteArray &bytes);
    // Groups of five joined by "-".
    [[nodiscard]] static QString group(const QString &text);
    // The secret, or none when the text is not a key (hyphens and white space ignored).
    [[nodiscard]] static std::optional<QByteArray> decode(const QString &text);
    [[nodiscard]] static bool isValid(const QString &text);
};

enum class RecoveryKeyState { none, unsaved, saved };

inline constexpr int kRecoveryLaterMarksMax = 32;

// Lower-case hex SHA-256 of the wrap text; none for an absent or empty wrap.
std::optional<QString> recoveryKeyMarkerId(const std::optional<QString> &wrappedMk);
QStringList updateRecoveryLaterMarks(const QStringList &marks, const std::optional<QString> &markerId, bool confirmed);
RecoveryKeyState resolveRecoveryKeyState(bool hasRecovery, const QStringList &marks,
                                         const std::optional<QString> &markerId);
// Records the marker as unconfirmed, shows the key, and clears the marker only when the
// user confirmed saving it. Answers what `show` answered.
QCoro::Task<bool> presentRecoveryKey(std::function<QCoro::Task<void>(bool confirmed)> mark,
                                     std::function<QCoro::Task<bool>()> show);
// The mark callback of the dialogs: updates "recoveryKeyLaterMarks" in the settings when
// the list changes; a failure is logged, not passed on.
QCoro::Task<void> recordRecoveryLaterMark(std::optional<QString> markerId, bool confirmed);

} // namespace zd
