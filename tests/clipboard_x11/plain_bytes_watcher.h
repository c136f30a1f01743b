#pragma once
// Watches folders with inotify while a test runs and reads every file written there, looking
// for plain bytes that must never reach a disk: pasted text, image bytes, decrypted
// attachments. Sub-folders made meanwhile are watched as they appear; a file that was
// written and removed before it could be read is reported by name, since that is the shape a
// plain temporary copy takes.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QSocketNotifier;

namespace zd::test {

class PlainBytesWatcher final : public QObject {
public:
    PlainBytesWatcher();
    ~PlainBytesWatcher() override;

    // Watches `root` and every folder below it (none below when `recursive` is false).
    // `transient` marks a temporary folder: a file there that vanished unread is reported.
    void watch(const QString &root, bool recursive, bool transient);
    // Bytes no file may hold, under a name for the report.
    void forbid(const QString &name, const QByteArray &bytes);
    void clearForbidden() { m_forbidden.clear(); }

    // Reads what is pending, then every file written since the watch began that still exists;
    // answers one line per file that holds a forbidden byte string or vanished unread.
    QStringList findings();
    // Files seen written since the last reset, for a check that the watch saw anything.
    int filesSeen() const { return int(m_seen.size()); }
    void reset();

private:
    void addFolder(const QString &path, bool recursive, bool transient);
    void drain();
    void inspect(const QString &path);
    bool isTransient(const QString &path) const;

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_folders;
    QHash<int, bool> m_recursive;
    QStringList m_transientRoots;
    QStringList m_roots;
    QHash<QString, bool> m_rootRecursive;
    QList<QPair<QString, QByteArray>> m_forbidden;
    QSet<QString> m_seen;
    QSet<QString> m_vanished;
    QStringList m_hits;
};

} // namespace zd::test
