#pragma once
// A private place for the few plain files decrypted vault content must briefly become
// (an attachment handed to another application, bytes on their way into the vault):
// one folder per run, readable only by the user, one sub-folder per handed-out file, all
// deleted when the vault is switched or closed, and whatever an earlier run left behind
// (after a crash) deleted at the next start.
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <optional>

namespace zd {

class SecureTempManager {
public:
    static SecureTempManager &instance();

    // The name of the root folder under the temporary folder.
    static QString rootName() { return QStringLiteral("daveruz_secure_temp"); }

    // A path inside a new private sub-folder for a file of (a sanitised form of) the given
    // name; the file itself is not created. Raises IoError when the folders cannot be made.
    QCoro::Task<QString> createTrackedFile(QString fileName);
    // Mode 600 on the file.
    QCoro::Task<void> setStrictPermissions(QString file);
    // Deletes every sub-folder handed out and the run's folder; the number of sub-folders.
    QCoro::Task<int> cleanupAll();
    // Deletes every run folder but this run's; the number of folders deleted.
    QCoro::Task<int> cleanupOrphans();

    // The last path component of `name`, with separators, control characters and leading
    // dots taken out; "file" when nothing is left.
    static QString sanitizeFileName(const QString &name);

    QString sessionId() const { return m_sessionId; }
    std::optional<QString> sessionDir() const { return m_sessionDir; }
    int trackedCount() const { return static_cast<int>(m_tracked.size()); }
    // The folder the run's root lives under (the system temporary folder unless a test
    // moved it).
    QString tempBase() const;
    void setTempBaseForTesting(const QString &folder) { m_tempBase = folder; }

private:
    SecureTempManager();
    QString ensureSessionDir();

    QString m_sessionId;
    QSet<QString> m_tracked;
    std::optional<QString> m_sessionDir;
    QString m_tempBase;
};

} // namespace zd
