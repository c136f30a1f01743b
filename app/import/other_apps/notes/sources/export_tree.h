#pragma once
// An export of another notes app (a folder, a ZIP archive, a folder of archives) seen as one
// flat list of files with normalised relative paths, sorted by path, with the lookups that
// tie notes to their attachments and to each other.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "utils/errors.h"
#include "utils/free_space.h"
#include "utils/zip/zip_reader.h"

#include <functional>
#include <memory>
#include <vector>

namespace zd {

// Reading limits: an attachment is refused above 200 MiB, a text part read as a note body is
// cut at 64 MiB.
inline constexpr qint64 kMaxImportAttachmentBytes = 200LL * 1024 * 1024;
inline constexpr qint64 kMaxImportTextBytes = 64LL * 1024 * 1024;

// At most a given number of bytes of an entry, and whether the entry holds more.
struct EntryRead {
    QByteArray bytes;
    bool truncated = false;
};

struct EntryText {
    QString text;
    bool truncated = false;
};

// One file of an export. Times are UTC; an invalid time means the export gives none.
class ExportEntry {
public:
    virtual ~ExportEntry() = default;
    virtual QString relPath() const = 0;
    // The base name of relPath unless the kind shows the file under another name.
    virtual QString name() const;
    // The folder part of relPath; empty for a file at the top.
    QString dir() const;
    virtual QDateTime modified() const = 0;
    // At most `maxBytes` of the content, read as a stream; `truncated` when there is more.
    virtual QCoro::Task<EntryRead> readPrefix(qint64 maxBytes) const = 0;

    // The whole content; throws EntryTooLargeError above `maxBytes`, and the reader's error
    // when the file vanished or the member cannot be read.
    QCoro::Task<QByteArray> readBytes(qint64 maxBytes = kMaxImportAttachmentBytes) const;
    // The content as UTF-8 (malformed sequences become U+FFFD) without a leading byte-order
    // mark; throws like readBytes.
    QCoro::Task<QString> readText(qint64 maxBytes = kMaxImportAttachmentBytes) const;
    // The first `maxBytes` decoded as readText does, cut at a character boundary.
    QCoro::Task<EntryText> readTextPrefix(qint64 maxBytes = kMaxImportTextBytes) const;
};

using ExportEntryPtr = std::shared_ptr<const ExportEntry>;

// Coroutine forms that keep the entry alive while they run, for readers that outlive the
// caller's reference (attachment readers of imported notes).
QCoro::Task<QByteArray> readEntryBytes(ExportEntryPtr entry, qint64 maxBytes = kMaxImportAttachmentBytes);
QCoro::Task<QString> readEntryText(ExportEntryPtr entry, qint64 maxBytes = kMaxImportAttachmentBytes);

// Decodes bytes as readText does.
QString decodeExportText(const QByteArray &bytes, bool cutAtBoundary = false);

// A file of a folder export, read from disk.
class DirEntry : public ExportEntry {
public:
    DirEntry(QString relPath, QString filePath, QDateTime modified);
    QString relPath() const override { return m_relPath; }
    QDateTime modified() const override { return m_modified; }
    QCoro::Task<EntryRead> readPrefix(qint64 maxBytes) const override;
    const QString &filePath() const { return m_filePath; }

private:
    QString m_relPath;
    QString m_filePath;
    QDateTime m_modified;
};

// An exported item without a file of its own: no bytes.
class EmptyItemEntry : public ExportEntry {
public:
    EmptyItemEntry(QString relPath, QDateTime modified);
    QString relPath() const override { return m_relPath; }
    QDateTime modified() const override { return m_modified; }
    QCoro::Task<EntryRead> readPrefix(qint64 maxBytes) const override;

private:
    QString m_relPath;
    QDateTime m_modified;
};

// Another entry shown under a different file name; everything else is the inner entry's.
class RenamedEntry : public ExportEntry {
public:
    RenamedEntry(ExportEntryPtr inner, QString name);
    QString relPath() const override { return m_inner->relPath(); }
    QString name() const override { return m_name; }
    QDateTime modified() const override { return m_inner->modified(); }
    QCoro::Task<EntryRead> readPrefix(qint64 maxBytes) const override;
    const ExportEntryPtr &inner() const { return m_inner; }

private:
    ExportEntryPtr m_inner;
    QString m_name;
};

class ExportTree;
using ExportTreePtr = std::shared_ptr<ExportTree>;

// Limits of reading archives: the per-member caps above, and for archives nested in an
// archive (copied to a private folder to be read as streams) a cap on all copies together
// and the free space a copy must leave on the disk. Where the free space cannot be read the
// copies are held to the cap on all copies alone; a copy that then fills the disk fails.
struct ZipReadLimits {
    qint64 maxNestedCopyBytes = 4LL * 1024 * 1024 * 1024;
    qint64 minFreeBytesAfterCopy = 1LL * 1024 * 1024 * 1024;
    FreeSpaceReader freeBytes = freeBytesAt;
};

class ExportTree {
public:
    using CloseFn = std::function<QCoro::Task<void>()>;

    // Builds the indexes; `entries` are sorted by path here. `dirTimes` are folder times of
    // the listing; only folders holding no entry and no listed sub-folder are kept.
    ExportTree(QString rootName, std::vector<ExportEntryPtr> entries, CloseFn onClose = {},
               QMap<QString, QDateTime> dirTimes = {});
    ~ExportTree();
    ExportTree(const ExportTree &) = delete;
    ExportTree &operator=(const ExportTree &) = delete;

    const QString &rootName() const { return m_rootName; }
    const std::vector<ExportEntryPtr> &entries() const { return m_entries; }
    const QSet<QString> &dirs() const { return m_dirs; }
    const QMap<QString, QDateTime> &emptyDirTimes() const { return m_emptyDirTimes; }

    // Lookups; none of them throws, a path not in the tree answers null.
    ExportEntryPtr byPath(const QString &path) const;
    ExportEntryPtr resolve(const QString &fromRelPath, const QString &link) const;
    ExportEntryPtr byBasename(const QString &fileName) const;
    bool hasDir(const QString &path) const;

    // Runs the release of what the tree holds once; entries of a closed archive tree fail.
    QCoro::Task<void> close();

    static bool looksLikeTree(const QString &path);
    static QString normalizePath(const QString &path);
    static bool ignored(const QString &path);
    static bool hiddenDir(const QString &segment);
    static bool onlyZips(const QStringList &names);
    static QStringList stripCommonTopDir(const QStringList &paths);

    // A folder through fromDirectory, anything else as an archive through fromZip. Errors of
    // the file system or the archive reader propagate; a partial tree is never answered.
    static QCoro::Task<ExportTreePtr> open(QString path);
    static QCoro::Task<ExportTreePtr> fromDirectory(QString folder);
    static QCoro::Task<ExportTreePtr> fromZip(QString archivePath, ZipReadLimits limits = {});
    // One tree of the members of every archive; archives that hold only archives are opened
    // through copies of their inner archives.
    static QCoro::Task<ExportTreePtr> fromZipFiles(QStringList archivePaths, QString label, ZipReadLimits limits = {});
    static ExportTreePtr empty(const QString &name);

private:
    QString m_rootName;
    std::vector<ExportEntryPtr> m_entries;
    QSet<QString> m_dirs;
    QMap<QString, QDateTime> m_emptyDirTimes;
    QHash<QString, ExportEntryPtr> m_byPath;
    QHash<QString, ExportEntryPtr> m_byLowerPath;
    QHash<QString, std::vector<ExportEntryPtr>> m_byLowerName;
    CloseFn m_onClose;
};

// Percent escapes decoded as a URI component; the text unchanged when an escape is malformed
// or the decoded bytes are not UTF-8.
QString decodeUriComponentLenient(const QString &text);

} // namespace zd
