// The archive side of the export tree: one worker per archive lists its central directory
// once and inflates single members on request; archives that hold only archives are read
// through capped copies of their inner archives in a private folder of the app cache.
#include "import/other_apps/notes/sources/export_tree.h"
#include "import/other_apps/notes/sources/import_worker.h"
#include "import/other_apps/notes/sources/zip_copies_folder.h"
#include "utils/zip/zip_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <optional>
#include <utility>

namespace zd {

namespace {

// The worker and its callers build and read the request and reply maps through these same keys, so
// a key changes on both sides at once.
const QString kOp = QStringLiteral("op");
const QString kIndex = QStringLiteral("index");
const QString kCap = QStringLiteral("cap");
const QString kDest = QStringLiteral("dest");
const QString kBytes = QStringLiteral("bytes");
const QString kTruncated = QStringLiteral("truncated");

} // namespace

// Worker side: null lists the archive; {"op":"read",index,cap} answers {bytes, truncated};
// {"op":"copy",index,dest,cap} streams the member into dest and answers the bytes written;
// "close" closes the archive. A member request before the listing fails.
ImportWorkerHandler zipWorkerMain(const QVariant &arg, const ImportWorkerContext &) {
    const QString path = arg.toString();
    // Checked when the worker starts, before it answers a request; isFile also refuses a folder.
    if (!QFileInfo(path).isFile())
        throw IoError(QStringLiteral("no archive at %1").arg(path));
    // The handler's captures are const, so the reader sits behind a shared holder that the handler
    // can fill and empty. The holder is null until the listing request and null again after a
    // close.
    auto reader = std::make_shared<std::unique_ptr<ZipReader>>();
    return [path, reader](const QVariant &request, const ImportWorkerContext &context) -> QVariant {
        if (request.isNull()) {
            *reader = std::make_unique<ZipReader>(path);
            // One row per member: name, file flag, listed size, time. The row's position is the
            // index that later read and copy requests send back, so no member may be left out
            // here. A member without a time gets an invalid variant as its fourth value.
            QVariantList listing;
            for (const ZipMember &m : (*reader)->members()) {
                listing.append(QVariant(QVariantList{m.name, m.isFile, m.listedSize,
                                                     m.modifiedMs ? QVariant(*m.modifiedMs) : QVariant()}));
            }
            return listing;
        }
        // A map request converts to an empty string here and falls through to the member requests.
        if (request.toString() == QLatin1String("close")) {
            if (*reader)
                (*reader)->close();
            reader->reset();
            return true;
        }
        // Holds after a close as well, because the close leaves the holder empty.
        if (!*reader)
            throw StateError(QStringLiteral("archive not listed"));
        const QVariantMap m = request.toMap();
        const int index = m.value(kIndex).toInt();
        const qint64 cap = m.value(kCap).toLongLong();
        if (m.value(kOp).toString() == QLatin1String("read")) {
            // The stop flag goes along with the cap so that a long inflation can be ended from
            // outside the request; the copy below does the same.
            ZipMemberRead read = (*reader)->read(index, cap, context.stopFlag());
            return QVariantMap{{kBytes, std::move(read.bytes)}, {kTruncated, read.truncated}};
        }
        if (m.value(kOp).toString() == QLatin1String("copy"))
            return (*reader)->copyTo(index, m.value(kDest).toString(), cap, context.stopFlag());
        throw StateError(QStringLiteral("unknown request"));
    };
}

namespace {

// The owner's side of one archive's worker. Readers of different entries may ask at the same
// time; their requests wait here in turn, since the worker takes one at a time.
class ZipChannel {
public:
    explicit ZipChannel(std::shared_ptr<ImportWorker> worker) : m_worker(std::move(worker)) {}

    // Sends one request and waits for its reply. A caller that finds the channel busy queues a
    // ticket and suspends until handOn gives it the turn; tickets are served in the order they
    // came. The worker's errors reach the caller after the turn has been passed on.
    QCoro::Task<QVariant> call(QVariant request) {
        if (m_busy) {
            auto ticket = std::make_shared<Ticket>();
            m_waiting.push_back(ticket);
            // Built as a local: g++ 12 destroys a braced awaiter in a co_await expression twice.
            TicketAwaiter awaiter{ticket};
            co_await awaiter;
        }
        // Needed for a resumed waiter too, since handOn clears the flag just before it resumes
        // one.
        m_busy = true;
        try {
            QVariant reply = co_await m_worker->request(std::move(request));
            // The next waiter runs inside this call up to its own suspension, so its request is
            // under way before this caller sees its reply.
            handOn();
            co_return reply;
        } catch (...) {
            // A failed request must give up its turn as well, otherwise the callers queued behind
            // it would stay suspended.
            handOn();
            throw;
        }
    }

    void close() {
        m_worker->close();
        // Waiters wake to a closed worker and fail with its error.
        while (!m_waiting.empty())
            handOn();
    }

private:
    // One queued caller. The ready flag covers a turn granted before the caller has suspended:
    // await_ready then answers true and no handle is needed.
    struct Ticket {
        bool ready = false;
        std::coroutine_handle<> waiter;
    };
    struct TicketAwaiter {
        std::shared_ptr<Ticket> ticket;
        bool await_ready() const noexcept { return ticket->ready; }
        void await_suspend(std::coroutine_handle<> h) noexcept { ticket->waiter = h; }
        void await_resume() const noexcept {}
    };

    // Frees the channel and resumes the longest waiting caller, if there is one. The resume is a
    // direct call, so that caller may send its request, fail and enter handOn again before this
    // call returns.
    void handOn() {
        m_busy = false;
        if (m_waiting.empty())
            return;
        // The ticket leaves the queue before the resume, because the resumed code may change the
        // queue itself.
        std::shared_ptr<Ticket> next = std::move(m_waiting.front());
        m_waiting.pop_front();
        next->ready = true;
        // Taking the handle out of the ticket makes sure it is resumed only once.
        if (auto h = std::exchange(next->waiter, nullptr))
            h.resume();
    }

    std::shared_ptr<ImportWorker> m_worker;
    bool m_busy = false;
    std::deque<std::shared_ptr<Ticket>> m_waiting;
};

using ZipChannelPtr = std::shared_ptr<ZipChannel>;

// A task that is already finished, for a close function that must answer a task but does its work
// synchronously.
QCoro::Task<void> closed() { co_return; }

// A member of an archive, read through the channel of the archive that holds it. It keeps no
// content: a read sends the index and the cap to the worker, and repeated reads inflate the member
// again.
class ZipEntry : public ExportEntry {
public:
    ZipEntry(QString relPath, int index, qint64 size, QDateTime modified, ZipChannelPtr channel)
        : m_relPath(std::move(relPath)), m_index(index), m_size(size), m_modified(std::move(modified)),
          m_channel(std::move(channel)) {}
    QString relPath() const override { return m_relPath; }
    QDateTime modified() const override { return m_modified; }

    QCoro::Task<EntryRead> readPrefix(qint64 maxBytes) const override {
        // Members are copied to locals so that nothing after the co_await touches this entry,
        // which may be released while the request waits its turn.
        const ZipChannelPtr channel = m_channel;
        const QString relPath = m_relPath;
        const qint64 size = m_size;
        const QVariantMap request{{kOp, QStringLiteral("read")}, {kIndex, m_index}, {kCap, maxBytes}};
        const QVariant reply = co_await channel->call(request);
        if (!reply.isValid() || reply.isNull())
            throw IoError(QStringLiteral("zip entry has no data: ") + relPath);
        const QVariantMap map = reply.toMap();
        // An empty reply is right for a member listed with 0 bytes or for a cap of 0. With a
        // listed size of 10, a positive cap and no truncation it means the data could not be had,
        // and the read fails instead of passing for an empty file.
        EntryRead out{map.value(kBytes).toByteArray(), map.value(kTruncated).toBool()};
        // A member the reader would not inflate at all (its listing alone passes the limits)
        // comes back empty and truncated.
        if (out.bytes.isEmpty() && !out.truncated && size >= 1 && maxBytes > 0)
            throw IoError(QStringLiteral("zip entry %1: read 0 of %2 bytes").arg(relPath).arg(size));
        co_return out;
    }

private:
    QString m_relPath;
    int m_index;
    qint64 m_size;
    QDateTime m_modified;
    ZipChannelPtr m_channel;
};

// The index counts within one archive's listing, so it means something only together with the
// channel stored beside it. Members of several archives can therefore share one list.
struct ZipFileMember {
    QString path;
    int index;
    qint64 size;
    QDateTime modified;
    ZipChannelPtr channel;
};

// What openZip answers: the files sorted by normalised path, and the times of the listed folders.
// Whoever receives it must see that the channel gets closed.
struct OpenedZip {
    ZipChannelPtr channel;
    std::vector<ZipFileMember> files;
    QMap<QString, QDateTime> dirTimes;
};

// Tests the segments one by one, so a visible folder inside a hidden one counts as hidden too.
bool hasHiddenSegment(const QString &path) {
    for (const QString &s : path.split(u'/'))
        if (ExportTree::hiddenDir(s))
            return true;
    return false;
}

// Starts a worker for the archive and turns its listing into members with normalised paths.
// Ignored paths, and folders with a hidden segment, are dropped here.
QCoro::Task<OpenedZip> openZip(QString archivePath) {
    const QVariant arg(archivePath);
    ImportWorkerEntry entry = zipWorkerMain;
    const QString name = QStringLiteral("zip-import");
    std::shared_ptr<ImportWorker> worker = co_await ImportWorker::spawn(std::move(entry), arg, name);
    auto channel = std::make_shared<ZipChannel>(worker);
    QVariant listing;
    try {
        listing = co_await channel->call(QVariant());
    } catch (...) {
        // The channel has not been handed to a caller yet, so it has to be closed here when the
        // listing fails.
        channel->close();
        throw;
    }
    OpenedZip out;
    out.channel = channel;
    const QVariantList members = listing.toList();
    // The loop counter is stored as the member index, and skipped rows still count: if row 0 is
    // ignored, the file in row 1 keeps index 1, which is what the worker expects.
    for (int i = 0; i < members.size(); ++i) {
        const QVariantList m = members[i].toList();
        if (m.size() != 4)
            continue;
        const QString path = ExportTree::normalizePath(m[0].toString());
        if (path.isEmpty() || ExportTree::ignored(path))
            continue;
        const QDateTime time = m[3].isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(m[3].toLongLong(), QTimeZone::utc());
        if (m[1].toBool())
            out.files.push_back({path, i, m[2].toLongLong(), time, channel});
        else if (!hasHiddenSegment(path))
            out.dirTimes.insert(path, time);
    }
    // Members with equal paths stay in listing order, which decides later which of them is kept.
    std::stable_sort(out.files.begin(), out.files.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    co_return out;
}

// What is collected while the archives are opened, and afterwards what the finished tree must
// release. Channels are added as soon as their archive is open, so closeAll reaches them when a
// later archive fails.
struct TreeBuild {
    std::vector<ZipChannelPtr> channels;
    std::shared_ptr<ZipCopiesFolder> copies;
    std::vector<ZipFileMember> files;
    QMap<QString, QDateTime> dirTimes;
    qint64 copiedBytes = 0;

    // The channels go first because some of them read copies inside the folder removed last. A
    // second call finds no channels and no folder and does nothing.
    void closeAll() {
        for (const ZipChannelPtr &c : channels)
            c->close();
        channels.clear();
        copies.reset(); // removes the folder
    }

    // For a folder listed by several archives the time added first stays.
    void addTimes(const QMap<QString, QDateTime> &times) {
        for (auto it = times.cbegin(); it != times.cend(); ++it)
            if (!dirTimes.contains(it.key()))
                dirTimes.insert(it.key(), it.value());
    }
};

// Copies the inner archives of one outer archive to disk and adds their members to the build. The
// outer channel is not stored in the build; the caller closes it, on success and on failure.
QCoro::Task<void> addNestedArchives(TreeBuild &build, OpenedZip outer, ZipReadLimits limits) {
    // The folder is made at the first need and shared by the later outer archives of the same
    // build.
    if (!build.copies)
        build.copies = ZipCopiesFolder::create();
    for (const ZipFileMember &inner : outer.files) {
        const QString fileName = inner.path.mid(inner.path.lastIndexOf(u'/') + 1);
        // The channel count grows with each opened copy, so names differ even when inner archives
        // share a file name. With 2 channels and 10 files so far, member 4 named a.zip is copied
        // to 2_10_4_a.zip.
        const QString copy = build.copies->path() + u'/' +
                             QStringLiteral("%1_%2_%3_%4").arg(build.channels.size()).arg(build.files.size()).arg(inner.index).arg(fileName);
        // With the default limits, 3 GiB already copied leave 1 GiB of the total; if 1.5 GiB are
        // free on the disk, the reserve of 1 GiB lowers the cap to 0.5 GiB.
        qint64 cap = limits.maxNestedCopyBytes - build.copiedBytes;
        // Read anew for each copy, since the copies before it have used up space.
        const std::optional<qint64> free = limits.freeBytes ? limits.freeBytes(build.copies->path()) : freeBytesAt(build.copies->path());
        if (free) {
            cap = std::min(cap, *free - limits.minFreeBytesAfterCopy);
        } else {
            // An unreadable reading is no shortage: the copy is held to the total cap, and on a
            // disk that fills up its own write fails and the import reports that.
            qWarning("[NotesImport] free space unknown in %s: copying %s held to the cap on all copies alone",
                     qPrintable(build.copies->path()), qPrintable(inner.path));
        }
        // The cap turns negative when the free space is already below the reserve, so the test is
        // not just for zero.
        if (cap <= 0)
            throw EntryTooLargeError(QStringLiteral("%1: too large (no room left for nested archives)").arg(inner.path));
        const QVariantMap request{{kOp, QStringLiteral("copy")}, {kIndex, inner.index}, {kDest, copy}, {kCap, cap}};
        const QVariant written = co_await outer.channel->call(request);
        // Counts the bytes the worker reports as written, not the size the listing claims.
        build.copiedBytes += written.toLongLong();
        // The copy is opened without asking whether it holds only archives in turn, so unpacking
        // goes one level deep and archives further down appear as plain files.
        OpenedZip opened = co_await openZip(copy);
        build.channels.push_back(opened.channel);
        for (ZipFileMember &m : opened.files)
            build.files.push_back(std::move(m));
        build.addTimes(opened.dirTimes);
    }
}

} // namespace

// Opens the archives in turn, gathers their members in one build, then sorts them, strips a shared
// top folder and wraps them as entries. A failure on the way closes what was opened and is
// rethrown.
QCoro::Task<ExportTreePtr> ExportTree::fromZipFiles(QStringList archivePaths, QString label, ZipReadLimits limits) {
    auto build = std::make_shared<TreeBuild>();
    try {
        for (const QString &archive : archivePaths) {
            OpenedZip opened = co_await openZip(archive);
            QStringList names;
            for (const ZipFileMember &m : opened.files)
                names.append(m.path);
            if (onlyZips(names)) {
                // Kept apart because the opened archive is moved into the call below while its
                // channel is still needed for closing.
                const ZipChannelPtr outer = opened.channel;
                try {
                    co_await addNestedArchives(*build, std::move(opened), limits);
                } catch (...) {
                    outer->close();
                    throw;
                }
                // The members added came from the copies and use the copies' own channels, so the
                // outer archive is no longer read.
                outer->close();
            } else {
                build->channels.push_back(opened.channel);
                for (ZipFileMember &m : opened.files)
                    build->files.push_back(std::move(m));
                build->addTimes(opened.dirTimes);
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotesImport] archive tree" << label << "failed:" << errorMessage(e);
        build->closeAll();
        throw;
    }

    // Mixes the members of the archives into one order. Being stable, it keeps an earlier
    // archive's member ahead of a later one with the same path.
    std::stable_sort(build->files.begin(), build->files.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    QStringList paths;
    paths.reserve(qsizetype(build->files.size()));
    for (const ZipFileMember &m : build->files)
        paths.append(m.path);
    const QStringList stripped = stripCommonTopDir(paths);
    const bool strippedTop = !paths.isEmpty() && stripped.front() != paths.front();
    const QString top = strippedTop ? paths.front().left(paths.front().indexOf(u'/')) : QString();

    std::vector<ExportEntryPtr> entries;
    QSet<QString> seen;
    for (size_t i = 0; i < build->files.size(); ++i) {
        const QString &path = stripped[qsizetype(i)];
        // Of several members with one path the first is kept, which is the one from the earliest
        // archive.
        if (seen.contains(path))
            continue;
        seen.insert(path);
        const ZipFileMember &m = build->files[i];
        entries.push_back(std::make_shared<ZipEntry>(path, m.index, m.size, m.modified, m.channel));
    }
    // Folder times must lose the same top folder as the files or they would not match the entries.
    // With top Export, Export/Empty becomes Empty; Export itself and folders outside it are
    // dropped.
    QMap<QString, QDateTime> times;
    for (auto it = build->dirTimes.cbegin(); it != build->dirTimes.cend(); ++it) {
        if (!strippedTop)
            times.insert(it.key(), it.value());
        else if (it.key().startsWith(top + u'/'))
            times.insert(it.key().mid(top.size() + 1), it.value());
    }
    // The build lives on in the close function, and the entries hold their own copies of these
    // fields.
    build->files.clear();
    // The captured build keeps the channels and the folder of copies alive for as long as the tree
    // may need them.
    CloseFn closeAll = [build]() {
        build->closeAll();
        return closed();
    };
    co_return std::make_shared<ExportTree>(label, std::move(entries), std::move(closeAll), std::move(times));
}

} // namespace zd
