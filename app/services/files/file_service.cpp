/*
 * Holds the open vault's store, carries out its file writes, and reads notes and resources with
 * the note passwords cached for the session. init builds a store and adoptRepo takes a finished
 * one; both give it writer closures that lead back here. writeAtomic, writeAtomicBytes and
 * writeAtomicSealed queue behind earlier writes of the same path in m_chains, then sweep old
 * temporary files, write, and record a storage event when the file log is on. Reads take the
 * password from m_npCache, and resource bytes from ImageLruCache where possible. A store must be
 * set first, or repo() throws.
 */
#include "services/files/file_service.h"

#include "core/cache/image_lru_cache.h"
#include "core/crypto/crypto.h"
#include "core/diagnostics/diagnostic_log.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>
#include <execinfo.h>

namespace zd {

// One queued or running write of a path; the next write of the path waits for it.
struct FileService::ChainLink : QObject {
    Q_OBJECT
public:
    // Remembers that the signal has been sent. A writer that came later and awaited the signal
    // alone would wait for good.
    bool done = false;
    void finish() {
        // Set before the signal goes out, so code that runs from the signal already sees the link
        // as done.
        done = true;
        emit finished();
    }
signals:
    void finished();
};

FileService &FileService::instance() {
    // Created on first use and not deleted, so the service stays usable while other static objects
    // are destroyed at exit.
    static FileService *service = new FileService();
    return *service;
}

// Opens a vault with a store built here. The writers are installed before the store's own init
// runs, so files it writes while opening pass through this service. On failure the error goes on
// to the caller and repo() throws from then on.
QCoro::Task<void> FileService::init(QString vaultDir, PasswordPrompt askPassword) {
    m_vaultDir = vaultDir;
    auto repo = std::make_unique<EncryptedRepo>(std::move(askPassword), writer(), true);
    repo->setFileWriter(fileWriter());
    repo->setByteWriter(byteWriter());
    repo->setSealWriter(sealWriter());
    // m_repo merely refers to the store; m_ownedRepo or m_adoptedRepo keeps it alive. It is set
    // before the await, so repo() already answers while the store is opening.
    m_repo = repo.get();
    m_ownedRepo = std::move(repo);
    // The replaced store may still be in use further up the stack. Moving the pointer into a zero
    // timer lets the store go on the next turn of the event loop.
    if (m_adoptedRepo)
        QTimer::singleShot(0, [old = std::move(m_adoptedRepo)] { (void)old; });
    m_adoptedRepo.reset();
    // Cache keys are made of note id and resource id without the vault, so images of the previous
    // vault must not stay.
    ImageLruCache::instance().clear();
    try {
        co_await m_repo->init(vaultDir);
    } catch (...) {
        m_repo.clear();
        m_presence.release();
        // The failed store stays the process's current one, as constructed; it is kept alive.
        throw;
    }
    // The folder is held and the signal sent after a successful open, so listeners of storeOpened
    // find a working store.
    m_presence.hold(vaultDir);
    emit storeOpened(vaultDir);
}

// Makes a store current without owning it: the caller keeps it alive. A null store is allowed and
// releases the held folder. Cached note passwords and images belong to the former store and are
// dropped. storeOpened is not emitted here; adoptRepo does that itself.
void FileService::injectRepo(EncryptedRepo *repo, const QString &vaultDir) {
    EncryptedRepo::setCurrent(repo);
    m_repo = repo;
    m_vaultDir = vaultDir;
    if (repo)
        m_presence.hold(vaultDir);
    else
        m_presence.release();
    clearAllNpCache();
}

// Takes a share in a store that is already open; it must not be null. The writers come first, then
// the switch, and just then are the former stores let go, so repo() refers to the new store
// throughout the clean-up.
void FileService::adoptRepo(std::shared_ptr<EncryptedRepo> repo, const QString &vaultDir) {
    repo->setFileWriter(fileWriter());
    repo->setByteWriter(byteWriter());
    repo->setSealWriter(sealWriter());
    injectRepo(repo.get(), vaultDir);
    ImageLruCache::instance().clear();
    // The replaced store may still be on a caller's stack: it goes once the loop is back.
    if (m_ownedRepo)
        m_ownedRepo.release()->deleteLater();
    // Adopting the store that is already held must not schedule its release, hence the comparison.
    if (m_adoptedRepo && m_adoptedRepo != repo)
        QTimer::singleShot(0, [old = std::move(m_adoptedRepo)] { (void)old; });
    m_adoptedRepo = std::move(repo);
    emit storeOpened(vaultDir);
}

EncryptedRepo &FileService::repo() const {
    // True before a vault is opened, after a failed init and after a null store was injected.
    if (m_repo.isNull())
        throw StateError(QStringLiteral("FileService not initialized"));
    return *m_repo;
}

// This closure and the three below capture a plain this, so the service must outlive the stores
// they are given to.
AtomicWriter FileService::writer() {
    return [this](QString path, QString text) { return writeAtomic(std::move(path), std::move(text)); };
}

AtomicByteWriter FileService::byteWriter() {
    return [this](QString path, QByteArray bytes) { return writeAtomicBytes(std::move(path), std::move(bytes)); };
}

AtomicSealWriter FileService::sealWriter() {
    return [this](QString path, QByteArray key, QByteArray plain) {
        return writeAtomicSealed(std::move(path), std::move(key), std::move(plain));
    };
}

// Unlike the other three, this writer is synchronous: it writes before returning, does not wait
// for queued writes of the path and records no storage event.
FileWriter FileService::fileWriter() {
    return [this](const QString &path, const QByteArray &bytes) { writeAtomicNow(path, bytes); };
}

void FileService::setWriteObserverForTesting(std::function<void(const QString &)> observer) {
    m_writeObserver = std::move(observer);
}

QString FileService::writeTmpToken() {
    return atomicWriteToken();
}

// ---------------------------------------------------------------- atomic writes

namespace {
// The thread that writes files off the event loop, one write at a time. Left alive to the end
// of the process: a write still running then keeps its thread.
QThreadPool &writerThread() {
    static QThreadPool *pool = [] {
        auto *thread = new QThreadPool;
        thread->setMaxThreadCount(1);
        return thread;
    }();
    return *pool;
}

// A coroutine of its own, and not a coroutine lambda, so that path and bytes live in its frame and
// do not depend on the closure that started it. An exception reaches the caller through the task.
QCoro::Task<void> writeBytesNow(FileService *service, QString path, QByteArray bytes) {
    service->writeAtomicNow(path, bytes);
    co_return;
}
} // namespace

// Writes on the single writer thread, which takes the jobs in the order they are handed over. It
// does not enter m_chains, so its order holds among writes made through this method.
QCoro::Task<void> FileService::writeAtomicOffThreadFlushedAfter(QString path, QByteArray bytes) {
    // Runs on the caller's thread, because the sweep's sets and the observer are not guarded for
    // use from the worker.
    beforeWrite(path);
    // The worker returns the exception as a value: left to QtConcurrent, an exception not derived
    // from QException would lose its type on the way back.
    auto writing = QtConcurrent::run(&writerThread(), [path, bytes = std::move(bytes)]() -> std::exception_ptr {
        try {
            writeFileAtomicFlushedAfter(path, bytes);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    });
    const std::exception_ptr error = co_await writing;
    if (error)
        std::rethrow_exception(error);
}

// Closures passed on are made before the co_await: g++ 12 destroys a closure that is a
// temporary of a co_await expression twice.
QCoro::Task<void> FileService::writeAtomic(QString path, QString text) {
    // Taken before anything suspends, while the caller is still on the stack; after an await the
    // stack would show the event loop instead.
    std::optional<WriteTrace> trace = tracePrimaryJsonWrite(path, text);
    std::function<QCoro::Task<void>()> write = [this, path, text]() { return writeAtomicSerialized(path, text); };
    co_await writeInChain(path, std::move(trace), std::move(write));
}

QCoro::Task<void> FileService::writeAtomicBytes(QString path, QByteArray bytes) {
    std::optional<WriteTrace> trace = tracePrimaryJsonWrite(path, bytes, bytes.size());
    std::function<QCoro::Task<void>()> write = [this, path, bytes]() { return writeBytesNow(this, path, bytes); };
    co_await writeInChain(path, std::move(trace), std::move(write));
}

QCoro::Task<void> FileService::writeAtomicSealed(QString path, QByteArray key, QByteArray plain) {
    // The storage event is taken now, while the caller is known; its size and hash are those
    // of the box, known once it is written.
    std::optional<WriteTrace> trace = tracePrimaryJsonWrite(path, QByteArray(), 0);
    std::function<QCoro::Task<void>()> write = [this, path, key, plain, trace]() {
        return writeSealedNow(path, key, plain, trace);
    };
    // The chain gets no trace, since writeSealedNow records the event itself once the box's size
    // and hash are known. Passing it here as well would log the write twice, the second time with
    // the placeholder detail.
    co_await writeInChain(path, std::nullopt, std::move(write));
}

QCoro::Task<void> FileService::writeSealedNow(QString path, QByteArray key, QByteArray plain,
                                              std::optional<WriteTrace> trace) {
    // Replaces the placeholder detail and records the outcome, failures included. Without a trace
    // it does nothing.
    const auto traced = [&trace](qsizetype size, const QByteArray &sha, const std::exception_ptr &error) {
        if (!trace)
            return;
        trace->detail = QStringLiteral("size=%1 sha8=%2").arg(size).arg(QString::fromLatin1(sha.left(8)));
        recordPrimaryJsonWrite(*trace, error);
    };
    // A short text is sealed whole and written here, as a write of bytes is: that takes less
    // than handing it to a worker and back.
    if (plain.size() < kInlineSealBytes) {
        std::exception_ptr error;
        QByteArray box;
        try {
            box = crypto::sealBox(key, plain);
            writeAtomicNow(path, box);
        } catch (...) {
            error = std::current_exception();
        }
        // When sealing failed the box is empty and the event says size=0; when just the write
        // failed, it carries the size and hash of the finished box. The check saves the hashing
        // when nothing is logged.
        if (trace)
            traced(box.size(), crypto::sha256(box).toHex(), error);
        if (error)
            std::rethrow_exception(error);
        co_return;
    }
    // The short branch gets this call through writeAtomicNow, so either way it runs once per
    // write, on the caller's thread.
    beforeWrite(path);
    // The worker hands back the box's size and hash (for the storage log) or the error.
    struct Out {
        qsizetype size = 0;
        QByteArray sha;
        std::exception_ptr error;
    };
    const bool hashing = trace.has_value();
    // Uses the shared thread pool, so large files of different paths can be sealed side by side.
    // Two writes of one path still cannot overlap, because the chain awaits this coroutine before
    // it lets the next one start.
    auto writing = QtConcurrent::run([path, key, plain, hashing] {
        Out out;
        try {
            crypto::Sha256 hash;
            // With the storage log on, the box is hashed as written, so its tag comes first.
            writeFileAtomicStreamed(path, [&](const AtomicWriteSink &sink, const AtomicWritePatch &patch) {
                // A patch would change bytes that have already been hashed, so while hashing an
                // empty function is passed in its place. Without the log, the patch is handed
                // through.
                crypto::sealBoxTo(
                    key, plain,
                    [&](QByteArrayView piece) {
                        out.size += piece.size();
                        // Wraps the piece without copying it; the wrapper is valid just during
                        // this call, which is enough for the hash.
                        if (hashing)
                            hash.add(QByteArray::fromRawData(piece.data(), piece.size()));
                        sink(piece);
                    },
                    {}, hashing ? std::function<void(qsizetype, QByteArrayView)>() : patch);
            });
            if (hashing)
                out.sha = hash.finish().toHex();
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    });
    const Out out = co_await writing;
    // After a failure the hash is empty and the size is the number of bytes produced up to then.
    traced(out.size, out.sha, out.error);
    if (out.error)
        std::rethrow_exception(out.error);
}

// Runs writes of one path one after another, in call order: with A running, B waits for A and C
// waits for B. Writes of different paths do not wait for each other here. A failed write passes
// its error to its own caller, and the next in line still runs.
QCoro::Task<void> FileService::writeInChain(QString path, std::optional<WriteTrace> trace,
                                            std::function<QCoro::Task<void>()> write) {
    // Looking up the last link and putting the new one in its place must happen without a
    // suspension between them. Otherwise two writes could wait for the same link and then run
    // together.
    std::shared_ptr<ChainLink> previous = m_chains.value(path);
    auto mine = std::make_shared<ChainLink>();
    m_chains.insert(path, mine);
    // The local shared pointer keeps the earlier link alive during the wait, even if the map no
    // longer holds it.
    if (previous && !previous->done)
        co_await qCoro(previous.get(), &ChainLink::finished);
    std::exception_ptr error;
    try {
        // The error is held back so that finish() below is reached in any case; without it the
        // writes behind this one would wait forever.
        co_await write();
    } catch (...) {
        error = std::current_exception();
    }
    mine->finish();
    // A later write may have put its own link in the map. Removing that one would let a further
    // write start without waiting for it, so the entry goes just when no one has queued since.
    if (m_chains.value(path) == mine)
        m_chains.remove(path);
    if (trace)
        recordPrimaryJsonWrite(*trace, error);
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> FileService::writeAtomicSerialized(QString path, QString text) {
    QByteArray bytes;
    // The limit is compared with UTF-16 units, not bytes. Larger texts are encoded on a worker to
    // keep the event loop free, while the write itself still runs here. The path's chain stays
    // occupied meanwhile, so a shorter later text cannot overtake.
    if (text.size() < kBackgroundEncodeUnits)
        bytes = text.toUtf8();
    else
    {
        auto encoding = QtConcurrent::run([text] { return text.toUtf8(); });
        bytes = co_await encoding;
    }
    writeAtomicNow(path, bytes);
}

void FileService::beforeWrite(const QString &path) {
    // Each target is swept once, before its first write; later writes skip the folder scan.
    if (!m_sweptTargets.contains(path)) {
        m_sweptTargets.insert(path);
        purgeStaleTmpSiblings(path);
    }
    if (m_writeObserver)
        m_writeObserver(path);
}

void FileService::writeAtomicNow(const QString &path, const QByteArray &bytes) {
    // writeFileAtomic makes a missing folder.
    beforeWrite(path);
    writeFileAtomic(path, bytes);
}

// Removes temporary files left beside the target by writes that did not finish. One folder listing
// serves many targets, so first writes to a folder full of notes do not each scan it again.
void FileService::purgeStaleTmpSiblings(const QString &target) {
    try {
        const QString folder = QFileInfo(target).absolutePath();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        auto it = m_tmpListings.find(folder);
        // A listing older than kListingMaxAgeMs is taken anew. If the folder does not exist yet,
        // nothing is stored and the next target tries again.
        if (it == m_tmpListings.end() || now - it->takenAtMs > kListingMaxAgeMs) {
            if (!QFileInfo(folder).isDir())
                return;
            Listing listing{now, {}};
            for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
                if (!fi.isSymLink() && fi.isFile() && fi.fileName().endsWith(QStringLiteral(".tmp")))
                    listing.tmpPaths.append(fi.absoluteFilePath());
            it = m_tmpListings.insert(folder, listing);
        }
        // The added dot keeps neighbours apart: for /v/a.json the file /v/a.json.x.tmp matches,
        // while /v/a.json2.x.tmp does not.
        const QString prefix = QFileInfo(target).absoluteFilePath() + QLatin1Char('.');
        // Younger temporary files are left alone, as they may belong to a write that is still
        // running.
        const qint64 cutoff = now - kStaleTmpMs;
        for (const QString &p : std::as_const(it->tmpPaths)) {
            if (!p.startsWith(prefix))
                continue;
            const QFileInfo fi(p);
            // Looks at the file again, since the listing may be out of date: the file may be gone,
            // replaced by a link or written since.
            if (fi.exists() && !fi.isSymLink() && fi.isFile() && fi.lastModified().toMSecsSinceEpoch() < cutoff)
                QFile::remove(p);
        }
    } catch (const std::exception &e) {
        // The sweep never fails the write it precedes.
        qWarning().noquote() << QStringLiteral("[FileService] purgeStaleTmpSiblings failed: ") + errorMessage(e);
    }
}

// Returns the first frame outside the storage layer as file:line(function). "#3 Foo::bar
// (src/x.cpp:12:5)" gives "x.cpp:12(Foo::bar)": the folder and the column are dropped. Lines of
// another form are passed over, and without a match the result is "unknown".
QString FileService::firstAppFrame(const QString &stackText) {
    static const QRegularExpression frame(
        QStringLiteral(R"(^#\d+\s+(.+?)\s+\(([^()]*?):(\d+)(?::\d+)?\)$)"));
    const auto lines = stackText.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.contains(QStringLiteral("file_service.")) ||
            line.contains(QStringLiteral("encrypted_repo")) || line.contains(QStringLiteral("note_files.")))
            continue;
        const auto m = frame.match(line);
        if (!m.hasMatch())
            continue;
        QString function = m.captured(1);
        // Blanks inside a signature are removed, so the caller text contains none from the
        // function name.
        function.remove(QRegularExpression(QStringLiteral("\\s")));
        return m.captured(2).section(QLatin1Char('/'), -1) + QLatin1Char(':') + m.captured(3) + QLatin1Char('(') +
               function + QLatin1Char(')');
    }
    return QStringLiteral("unknown");
}

std::optional<FileService::WriteTrace> FileService::tracePrimaryJsonWrite(const QString &path, const QString &text) {
    // Checked here as well, so that the text is not encoded for nothing when the file log is off.
    if (!DiagnosticLog::instance().fileLogEnabled())
        return std::nullopt;
    // For text, the size counts UTF-16 units while the hash covers the UTF-8 bytes: a lone "é" is
    // logged as size=1 though it takes two bytes.
    return tracePrimaryJsonWrite(path, text.toUtf8(), text.size());
}

std::optional<FileService::WriteTrace> FileService::tracePrimaryJsonWrite(const QString &path, const QByteArray &utf8,
                                                                          qsizetype size) {
    try {
        if (!DiagnosticLog::instance().fileLogEnabled())
            return std::nullopt;
        // Limits tracing to note files; other writes get no trace and so no storage event.
        if (!path.endsWith(QStringLiteral(".json.enc")) || !path.contains(QStringLiteral("/notes/")))
            return std::nullopt;
        // /v/notes/n1.json.enc gives the note id n1.
        const QString noteId = path.section(QLatin1Char('/'), -1).remove(QStringLiteral(".json.enc"));
        const QString sha = crypto::sha256Hex(utf8);
        void *frames[48];
        const int n = ::backtrace(frames, 48);
        QString stack;
        // backtrace_symbols returns a single allocated block, so one free releases the array and
        // its strings together. If it returns null the stack text stays empty and the caller
        // becomes "unknown".
        if (char **symbols = ::backtrace_symbols(frames, n)) {
            for (int i = 0; i < n; ++i)
                stack += QStringLiteral("#%1 %2\n").arg(i).arg(QString::fromLocal8Bit(symbols[i]));
            ::free(symbols);
        }
        return WriteTrace{noteId, firstAppFrame(stack), QStringLiteral("size=%1 sha8=%2").arg(size).arg(sha.left(8))};
    } catch (const std::exception &e) {
        // Tracing is an extra: an error in it is logged as a warning, and the write goes on
        // without a trace.
        qWarning().noquote() << QStringLiteral("[FileService] tracePrimaryJsonWrite failed: ") + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

void FileService::recordPrimaryJsonWrite(const WriteTrace &trace, const std::exception_ptr &error) {
    QString result = QStringLiteral("written");
    QString detail = trace.detail;
    if (error) {
        result = QStringLiteral("failed");
        // Rethrowing is the way to get at the text behind an exception_ptr. The text is redacted
        // before it enters the log, and the exception goes no further than this function.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            detail += QStringLiteral(" error=") + DiagnosticLog::redact(errorMessage(e));
        } catch (...) {
            detail += QStringLiteral(" error=unknown");
        }
    }
    DiagnosticLog::instance().recordStorage(QStringLiteral("atomicNoteWrite"), result, trace.noteId, trace.caller, detail);
}

// ---------------------------------------------------------------- resources

QCoro::Task<std::optional<QByteArray>> FileService::resolveResource(QString noteId, QString resourceId) {
    const std::optional<QString> np = getCachedNpPassword(noteId);
    EncryptedRepo &store = repo();
    const bool protectedNote = co_await store.index().hasNotePassword(noteId);
    // A protected note whose password is not cached yields nothing, and its images are evicted, so
    // decrypted bytes from an earlier unlock are not served.
    if (protectedNote && !np) {
        ImageLruCache::instance().evictForNote(noteId);
        co_return std::nullopt;
    }
    const QString key = ImageLruCache::cacheKey(noteId, resourceId);
    // The stamp is taken before the read. If the file changes in between, the bytes are cached
    // under the old stamp and the next lookup misses instead of showing stale content. Without a
    // stamp the cache is neither asked nor filled.
    const auto stamp = store.notes().attachmentStamp(noteId, resourceId);
    if (stamp)
        if (auto hit = ImageLruCache::instance().get(key, ImageStamp{stamp->modifiedMs, stamp->size}))
            co_return *hit;
    const QByteArray bytes = co_await store.notes().readAttachment(noteId, resourceId, np);
    if (stamp)
        ImageLruCache::instance().put(key, bytes, ImageStamp{stamp->modifiedMs, stamp->size});
    co_return bytes;
}

// For callers that cannot go on without the bytes: the empty result of a locked note becomes a
// StateError naming the action.
QCoro::Task<QByteArray> FileService::resolveResourceOrThrow(QString noteId, QString resourceId, QString action) {
    const auto bytes = co_await resolveResource(noteId, resourceId);
    if (!bytes)
        throw StateError(QStringLiteral("resolveResource dropped: noteId=%1 resourceId=%2 action=%3")
                             .arg(noteId, resourceId, action));
    co_return *bytes;
}

QCoro::Task<QString> FileService::readPlainDirect(QString noteId) {
    co_return co_await repo().notes().readPlain(noteId);
}

// An empty result means either that no password is cached or that reading with it failed, so the
// caller has to ask for the password in both cases.
QCoro::Task<std::optional<QString>> FileService::readWithCacheOrNull(QString noteId) {
    const auto np = getCachedNpPassword(noteId);
    if (!np)
        co_return std::nullopt;
    try {
        co_return co_await repo().notes().readPlain(noteId, np);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[FileService] readWithCacheOrNull %1: the cached note password failed: %2")
                                    .arg(noteId, errorMessage(e));
        // Forgets the password that failed, so the next call returns at once without trying it
        // again.
        m_npCache.remove(noteId);
        co_return std::nullopt;
    }
}

QCoro::Task<bool> FileService::hasNotePassword(QString noteId) {
    co_return co_await repo().index().hasNotePassword(noteId);
}

QCoro::Task<QString> FileService::readWithPasswordAndCache(QString noteId, QString password) {
    const QString text = co_await repo().notes().readPlain(noteId, password);
    // Reached just when the read succeeded; a password that fails raises its error above and is
    // not cached.
    cacheNpPassword(noteId, password);
    co_return text;
}

void FileService::cacheNpPassword(const QString &noteId, const QString &password) {
    m_npCache.insert(noteId, password);
}

std::optional<QString> FileService::getCachedNpPassword(const QString &noteId) const {
    const auto it = m_npCache.constFind(noteId);
    if (it == m_npCache.constEnd())
        return std::nullopt;
    return it.value();
}

// Locks one note again for this session: its decrypted images go together with the password, since
// either alone would leave content within reach.
void FileService::clearSessionCache(const QString &noteId) {
    m_npCache.remove(noteId);
    ImageLruCache::instance().evictForNote(noteId);
}

void FileService::clearAllNpCache() {
    m_npCache.clear();
    ImageLruCache::instance().clear();
}

// Goes by the ending of the name in any letter case and does not look at the content: "Photo.JPG"
// gives image/jpeg, and a name without a known ending gives application/octet-stream.
QString FileService::guessMime(const QString &name) {
    const QString n = name.toLower();
    if (n.endsWith(QStringLiteral(".png")))
        return QStringLiteral("image/png");
    if (n.endsWith(QStringLiteral(".jpg")) || n.endsWith(QStringLiteral(".jpeg")))
        return QStringLiteral("image/jpeg");
    if (n.endsWith(QStringLiteral(".gif")))
        return QStringLiteral("image/gif");
    if (n.endsWith(QStringLiteral(".webp")))
        return QStringLiteral("image/webp");
    if (n.endsWith(QStringLiteral(".bmp")))
        return QStringLiteral("image/bmp");
    if (n.endsWith(QStringLiteral(".svg")))
        return QStringLiteral("image/svg+xml");
    return QStringLiteral("application/octet-stream");
}

void FileService::resetForTesting() {
    // The reference is cleared before the owners below destroy the store, so repo() throws instead
    // of answering with a store on its way out.
    m_repo.clear();
    m_ownedRepo.reset();
    m_adoptedRepo.reset();
    m_vaultDir.reset();
    m_presence.release();
    // A write still waiting holds its own share of the link before it, so it can finish; writes
    // started later no longer queue behind it.
    m_chains.clear();
    m_sweptTargets.clear();
    m_tmpListings.clear();
    m_writeObserver = nullptr;
    clearAllNpCache();
}

} // namespace zd

#include "file_service.moc"
