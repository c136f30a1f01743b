#pragma once
// The window registry: which window holds which note, in one JSON file shared by all
// windows (note id → window id; 0 is a tab of the main window); a key that is not a note id
// (empty, or a path) is refused. Every change is a read,
// change and in-place rewrite under an exclusive lock; reads take a shared lock. The file
// holds identifiers only. No operation raises: failures are logged and a failed read
// answers as if no window held the note.
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

class WindowRegistry {
public:
    static inline const QString kFileName = QStringLiteral("window_registry.json");
    // The entries in file order.
    using Entries = QList<QPair<QString, qint64>>;

    static WindowRegistry &instance();
    // A registry on the file in `folder` (the default folder when empty).
    explicit WindowRegistry(QString folder = {});

    QCoro::Task<void> registerNote(QString noteId, qint64 windowId);
    QCoro::Task<void> unregisterNote(QString noteId);
    QCoro::Task<void> unregisterNoteIfWindow(QString noteId, qint64 windowId);
    QCoro::Task<void> cleanupWindow(qint64 windowId);
    QCoro::Task<void> cleanupStaleEntries(QList<qint64> liveChildWindowIds);
    QCoro::Task<std::optional<qint64>> findNoteWindow(QString noteId);
    QCoro::Task<bool> isNoteOpenedAnywhere(QString noteId);
    QCoro::Task<QStringList> getWindowNotes(qint64 windowId);

    // The whole content as read now (empty on any failure, logged).
    Entries readEntries();
    QString filePath() const { return m_path; }

private:
    QString ensureFile();
    void mutate(const std::function<void(Entries &)> &change);

    QString m_folder;
    QString m_path;
};

} // namespace zd
