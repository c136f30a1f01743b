#pragma once
// Earlier master-key files kept by the key guard ("mk.json.bak.<date>-<time>" in ".keyguard",
// and older ones in the vault folder itself), and the files sealed directly under the master
// key that the current key cannot open. An earlier password or recovery key opens such a
// copy's key, which opens those files; they are then sealed again under the current key.
// Once nothing is locked any more the copies are deleted, but only copies whose content is
// still what the scan saw, and never while a key rotation is under way.
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>

namespace zd {

class EncryptedRepo;

// What one scan of the open vault found. A locked store or a vault without copies gives the
// empty scan.
struct LegacyKeyScan {
    int copyCount = 0;
    // Absolute path of each copy → lower-case hex SHA-256 of its content at scan time.
    QMap<QString, QString> copyDigests;
    // Vault-relative paths of the files the current master key cannot open.
    QStringList lockedPaths;
    // Those locked files last modified no later than 2 s after the newest date and time in
    // a copy's name (one day after the scan when no name carries one).
    QStringList recoverablePaths;
    // Some copy holds a "recovery" section: an earlier recovery key may open it.
    bool hasOldRecoveryKey = false;

    bool safeToAutoDelete() const { return copyCount >= 1 && lockedPaths.isEmpty(); }
};

// The counts of one recovery attempt.
struct LegacyRecoveryOutcome {
    int rewritten = 0;            // files sealed again under the current key
    int unopened = 0;             // locked files no earlier key opened
    int reminderFiles = 0;        // standalone reminder files among the rewritten
    int chatSessionFiles = 0;     // chat session files among the rewritten
    int quarantinedReminders = 0; // isolated reminder files sealed again where they lie

    int recovered() const { return rewritten + quarantinedReminders; }
    bool recoveredAny() const { return rewritten > 0 || quarantinedReminders > 0; }
};

class LegacyMkCopies {
public:
    // The prefix of a copy's file name; a copy's name is longer than it.
    static constexpr QLatin1StringView kCopyPrefix{"mk.json.bak."};
    // At most this many distinct earlier key files are tried per attempt.
    static constexpr int kMaxKeyFilesTried = 8;
    // How long after the newest copy an item may have been modified and still be counted
    // recoverable, and the limit used when no copy's name carries a date.
    static constexpr qint64 kCopyStampSlackMs = 2'000;
    static constexpr qint64 kUndatedLimitMs = 24LL * 60 * 60 * 1000;

    static bool isCopyName(const QString &fileName);
    // The date and time in a copy's name ("mk.json.bak.yyyyMMdd-HHmmss…", local time) in
    // milliseconds since the epoch; -1 when it carries none.
    static qint64 copyNameStampMs(const QString &fileName);

    // The name of a caught error's type, for the developer lines of this work (which never
    // carry an error's message: it may quote a file's content).
    static QString errorKindName(const std::exception &e);

    static QCoro::Task<LegacyKeyScan> scanLegacyKeyCopies(EncryptedRepo &store);
    // Derives the keys of the earlier key files with the password and seals every locked
    // file one of them opens again under the current key. All counts 0 while locked or when
    // nothing opens. Stops when the store's key changes or a key rotation starts.
    static QCoro::Task<LegacyRecoveryOutcome> recoverMkDirectWithOldPassword(EncryptedRepo &store, QString password);
    // The same with the keys an earlier recovery key unwraps from the copies' recovery sections.
    static QCoro::Task<LegacyRecoveryOutcome> recoverMkDirectWithOldRecoveryKey(EncryptedRepo &store, QString recoveryKey);
    // Deletes the scan's copies whose content still has the digest the scan recorded; nothing
    // (0) while locked, during a key rotation or when the current mk.json does not open the
    // vault. Gives the number deleted.
    static QCoro::Task<int> deleteLegacyKeyCopies(EncryptedRepo &store, LegacyKeyScan scan);
};

} // namespace zd
