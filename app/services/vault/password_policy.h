#pragma once
// The rules new vault and note passwords must meet, the strength rating shown while one is
// typed, the check that a hint does not give the password away, and the process-wide list
// of common passwords behind the rating.
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QSet>
#include <QString>
#include <optional>

namespace zd {

enum class PasswordStrength { weak, medium, strong };

// The message for a new password and its confirmation, or none when both are acceptable.
std::optional<QString> newPasswordError(const QString &password, const QString &confirmation);
// Unicode code points, not UTF-16 units: a character outside the basic plane counts once.
qsizetype passwordLength(const QString &text);
bool isHintTooSimilar(const QString &password, const QString &hint);
PasswordStrength evaluatePasswordStrength(const QString &password, bool isCommon);
// One lower-cased entry per non-blank line.
QSet<QString> parseCommonPasswordList(const QString &text);

class CommonPasswordList {
public:
    static CommonPasswordList &instance();
    // The asset the list is read from, relative to the application's assets folder.
    static QString assetName() { return QStringLiteral("assets/security/common_passwords.txt"); }

    // Completes once the list is loaded, or known to be unavailable (then it stays empty
    // for the rest of the run). Every caller waits for the same load.
    QCoro::Task<void> ensureLoaded();
    // False before the list has loaded and for an empty password; ignores letter case.
    bool contains(const QString &password) const;
    bool isLoaded() const { return m_set.has_value(); }

    // Where the asset is looked for; tests point it at their own file.
    void setAssetPathForTesting(const QString &path) { m_assetPathOverride = path; }
    void resetForTesting();

private:
    struct Loaded {
        QSet<QString> set;
        QString error; // why the list is unavailable; empty when it loaded
    };
    static Loaded load(const QString &path);

    std::optional<QSet<QString>> m_set;
    std::optional<QFuture<Loaded>> m_pending;
    QString m_assetPathOverride;
};

} // namespace zd
