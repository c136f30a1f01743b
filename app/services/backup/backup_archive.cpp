/*
 * Lists a vault folder, packs its files into one ZIP, reads the archive back and moves a flushed
 * copy into place under the target name. performBackupInWorker runs these steps in that order.
 * While writing, pool threads read, checksum and compress, and the calling thread alone appends
 * entries through QuaZip to an ArchiveSink, in listing order. The resulting ArchivedFile list,
 * with name, CRC and size, is what verification compares with the central directory and the
 * contents. Pool tasks pass failures back as text, and the calling thread raises them as IoError.
 */
#include "services/backup/backup_archive.h"

#include "utils/first_call/quazip_library.h"

#include "services/backup/backup_service.h"
#include "utils/errors.h"

#include <QDebug>
#include <QFile>
#include <QThread>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <quazip/unzip.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZD_DECLARE_FIRST_CALL_LIBRARY(deflate);

namespace zd {

namespace backup_archive_detail {

// Files up to this size are read whole and compressed on the pool; larger ones are streamed
// by the writer in slices of kSlice.
constexpr qint64 kWholeFileBytes = 4 * 1024 * 1024;
constexpr qint64 kSlice = 1024 * 1024;
// A pool task packs files until it holds this many bytes or kBatchFiles files.
constexpr qint64 kBatchBytes = 1024 * 1024;
constexpr int kBatchFiles = 32;
// Entries above this size are checked by streaming inflation instead of in one slice.
constexpr qint64 kVerifyWholeBytes = 32 * 1024 * 1024;

// The ZIP writer and the compressor, bound on their first call.
void requireArchiveLibraries() {
    // Has to run before the first call into either library; writeBackupArchive and
    // verifyBackupArchive both start with it, so that each can be called on its own.
    requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(quazip), QStringLiteral("Writing backups"));
    requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(deflate), QStringLiteral("Writing backups"));
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// One listed file: its vault-relative path, its size at listing and its archive group.
struct Listed {
    QString rel;
    qint64 size = 0;
    int group = 0;
};

int archiveGroup(const QString &rel) {
    // Groups sort in ascending order, so "notes/a" comes before "index.json.enc", and "mk.json"
    // and the .keyguard files come at the end. Batches follow the list, so files are also read
    // roughly in this order.
    if (rel == QLatin1String("index.json.enc"))
        return 1;
    if (rel == QLatin1String("mk.json") || rel.startsWith(QLatin1String(".keyguard/")))
        return 2;
    return 0;
}

void listFolder(const QString &dirAbs, const QString &relPrefix, const QString &backupsAbs, std::vector<Listed> &out) {
    const QByteArray native = QFile::encodeName(dirAbs);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        throw IoError(QStringLiteral("Cannot read the folder %1: %2").arg(dirAbs, systemError(errno)));
    // Closes the folder on the throwing paths as well. It lives until the function returns, so
    // during recursion one descriptor stays open for each level of depth.
    const std::unique_ptr<DIR, int (*)(DIR *)> closer(dir, ::closedir);
    const int fd = ::dirfd(dir);
    QStringList subfolders;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end,
        // so errno must be zero before the call to tell the two apart.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                throw IoError(QStringLiteral("Cannot read the folder %1: %2").arg(dirAbs, systemError(errno)));
            break;
        }
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        // Looked up relative to the open folder and without following links, so a link shows its
        // own type and falls through both branches below. A file that vanishes after readdir
        // raises here instead of being left out silently.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            throw IoError(QStringLiteral("Cannot read %1/%2: %3").arg(dirAbs, QFile::decodeName(name), systemError(errno)));
        const QString fileName = QFile::decodeName(name);
        if (S_ISDIR(st.st_mode)) {
            subfolders.append(fileName);
        } else if (S_ISREG(st.st_mode)) {
            const QString rel = relPrefix + fileName;
            if (isLegacyMkCopyRelPath(rel))
                continue;
            out.push_back(Listed{rel, qint64(st.st_size), archiveGroup(rel)});
        }
        // Links, sockets, pipes and devices are not archived.
    }
    for (const QString &sub : std::as_const(subfolders)) {
        const QString subAbs = dirAbs + u'/' + sub;
        // A backups folder inside the vault is never archived into itself.
        if (pathIsSameOrInside(subAbs, backupsAbs))
            continue;
        // The relative prefix grows by one name and a slash per level: file "c" in "a/b" is listed
        // as "a/b/c", without a leading slash because the first prefix is empty.
        listFolder(subAbs, relPrefix + sub + u'/', backupsAbs, out);
    }
}

// A compressor per pool thread and level.
libdeflate_compressor *threadCompressor(int level) {
    // One compressor is kept per thread, as a libdeflate compressor must not be used by two
    // threads at once. Asking for another level frees the held one and allocates anew; the
    // destructor frees it when the thread ends. The pointer stays owned here, so callers must not
    // free it.
    struct Held {
        int level = -1;
        libdeflate_compressor *c = nullptr;
        ~Held() {
            if (c)
                libdeflate_free_compressor(c);
        }
    };
    thread_local Held held;
    if (held.level != level) {
        if (held.c)
            libdeflate_free_compressor(held.c);
        held.c = libdeflate_alloc_compressor(level);
        held.level = level;
        if (!held.c)
            throw IoError(QStringLiteral("Cannot start the compressor"));
    }
    return held.c;
}

libdeflate_decompressor *threadDecompressor() {
    struct Held {
        libdeflate_decompressor *d = libdeflate_alloc_decompressor();
        ~Held() {
            if (d)
                libdeflate_free_decompressor(d);
        }
    };
    thread_local Held held;
    if (!held.d)
        throw IoError(QStringLiteral("Cannot start the decompressor"));
    return held.d;
}

// Owns one descriptor and closes it at the end of the scope. Copying is barred, because two owners
// would close the same number twice; -1 stands for none.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    // Closes now and answers the close's errno (0 when it worked).
    int close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

// Opens a vault file for reading; raises when it is gone or no longer a regular file.
int openSource(const QString &abs, const QString &rel, struct stat &st) {
    // O_NOFOLLOW makes the open fail if the last part of the path has become a link since the
    // listing, and the check on the open descriptor catches a path that now leads to something
    // other than a regular file.
    const int fd = ::open(QFile::encodeName(abs).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(rel, systemError(errno)));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(rel, S_ISREG(st.st_mode) ? systemError(error)
                                                                                     : QStringLiteral("not a regular file")));
    }
    return fd;
}

// Reads up to `cap` bytes (all of them when the file is shorter); answers the count.
qint64 readSome(int fd, char *into, qint64 cap, const QString &rel) {
    qint64 total = 0;
    // read may return fewer bytes than asked for, so one short count does not mean the end. The
    // loop stops on zero or a full buffer, and a result below `cap` therefore means end of file,
    // which packFile relies on.
    while (total < cap) {
        const ssize_t n = ::read(fd, into + total, size_t(cap - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(rel, systemError(errno)));
        }
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

// A file read, checksummed and compressed on the pool; `stream` leaves it to the writer.
struct Packed {
    QString error;
    bool stream = false;
    bool stored = false;
    QByteArray data;
    quint32 crc = 0;
    qint64 size = 0;
    quint32 mode = 0644;
};

Packed packFile(const QString &abs, const QString &rel, qint64 listedSize, int level) {
    Packed p;
    // The first test uses the size at listing and spares opening the file; the second one, on the
    // open file's status, catches a file that grew past the limit in between.
    if (listedSize > kWholeFileBytes) {
        p.stream = true;
        return p;
    }
    try {
        struct stat st {};
        Fd fd(openSource(abs, rel, st));
        p.mode = quint32(st.st_mode & 0777);
        if (qint64(st.st_size) > kWholeFileBytes) {
            p.stream = true;
            return p;
        }
        // One byte of room tells a file that grew since its status was read.
        QByteArray raw(qsizetype(st.st_size) + 1, Qt::Uninitialized);
        qint64 got = readSome(fd.get(), raw.data(), raw.size(), rel);
        // A 1000-byte file gets 1001 bytes of room, and a count of 1000 ends the reading. If 1001
        // bytes arrive the file grew, so the room doubles to 2002 and reading goes on until some
        // space stays unused. Size and CRC are then taken from the bytes actually read, not from
        // the status.
        while (got == raw.size()) {
            raw.resize(raw.size() * 2);
            got += readSome(fd.get(), raw.data() + got, raw.size() - got, rel);
        }
        raw.truncate(qsizetype(got));
        p.size = got;
        p.crc = quint32(libdeflate_crc32(0, raw.constData(), size_t(raw.size())));
        // An empty file is stored: its data is zero bytes, while an empty Deflate stream still
        // takes some.
        if (level == 0 || raw.isEmpty()) {
            p.stored = true;
            p.data = std::move(raw);
            return p;
        }
        libdeflate_compressor *c = threadCompressor(level);
        QByteArray out(qsizetype(libdeflate_deflate_compress_bound(c, size_t(raw.size()))), Qt::Uninitialized);
        const size_t n = libdeflate_deflate_compress(c, raw.constData(), size_t(raw.size()), out.data(), size_t(out.size()));
        // Zero means the output did not fit. A tie also counts as no gain: 500 bytes that compress
        // to 500 are stored.
        if (n == 0 || qint64(n) >= raw.size()) {
            // Deflate would not make it smaller: stored as it is.
            p.stored = true;
            p.data = std::move(raw);
        } else {
            out.truncate(qsizetype(n));
            p.data = std::move(out);
        }
    } catch (const std::exception &e) {
        p.error = errorMessage(e);
    }
    return p;
}

// The part file as QuaZip writes it: buffered writes at a cursor (the writer goes back to
// patch each local header, mostly within the buffer) and the first system error kept, so
// that a full disk is reported as such.
class ArchiveSink : public QIODevice {
public:
    explicit ArchiveSink(int fd) : m_fd(fd) {}
    ~ArchiveSink() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return std::max(m_end, m_bufStart + qint64(m_buf.size())); }
    bool seek(qint64 pos) override {
        // A position inside the buffered range, or just at its end, moves the cursor and keeps the
        // buffer. With 1000 bytes buffered from offset 5000, seeking to 5100 stays in memory and
        // the next write overwrites from index 100; seeking to 4000 writes the buffer out first
        // and starts a new one there.
        if (pos < m_bufStart || pos > m_bufStart + m_buf.size()) {
            if (!flushBuffer())
                return false;
            m_bufStart = pos;
        }
        m_cur = pos;
        return QIODevice::seek(pos);
    }
    // Writes what is buffered and closes the file; false on any error.
    bool finish() {
        // QuaZip has to be closed before this, as it still writes the archive's directory. Closing
        // the device from outside leaves buffer and descriptor untouched, since close is not
        // overridden here.
        const bool flushed = flushBuffer();
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && m_error.isEmpty())
            m_error = systemError(errno);
        QIODevice::close();
        return flushed && m_error.isEmpty();
    }
    const QString &firstError() const { return m_error; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override {
        // Once an error is recorded, later writes are refused, so that firstError keeps the cause
        // rather than a follow-up.
        if (!m_error.isEmpty())
            return -1;
        qint64 off = m_cur - m_bufStart;
        if (off + len > kBuffer) {
            if (!flushBuffer())
                return -1;
            off = 0;
            // Blocks of 1 MiB and more bypass the buffer, which is empty at this point, and the
            // next buffer begins right behind them.
            if (len >= kBuffer) {
                if (!writeAt(data, len, m_cur))
                    return -1;
                m_cur += len;
                m_bufStart = m_cur;
                return len;
            }
        }
        // Grown only when the write passes the buffered end; shortening it here would lose the
        // bytes that follow a patched header.
        if (off + len > m_buf.size())
            m_buf.resize(qsizetype(off + len));
        std::memcpy(m_buf.data() + off, data, size_t(len));
        m_cur += len;
        return len;
    }

private:
    static constexpr qint64 kBuffer = 1024 * 1024;
    bool writeAt(const char *data, qint64 len, qint64 at) {
        while (len > 0) {
            // pwrite takes the offset itself, so seeking needs no system call. It may write less
            // than asked, hence the loop advances by the count returned.
            const ssize_t n = ::pwrite(m_fd, data, size_t(len), off_t(at));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (m_error.isEmpty())
                    m_error = systemError(errno);
                return false;
            }
            data += n;
            len -= n;
            at += n;
        }
        m_end = std::max(m_end, at);
        return true;
    }
    bool flushBuffer() {
        // The whole buffer goes out, including bytes beyond the cursor, and the next one starts at
        // the cursor. On failure the buffer is left as it was.
        if (!m_buf.isEmpty() && !writeAt(m_buf.constData(), m_buf.size(), m_bufStart))
            return false;
        m_buf.clear();
        m_bufStart = m_cur;
        return true;
    }

    int m_fd;
    QByteArray m_buf;
    qint64 m_bufStart = 0;
    qint64 m_cur = 0;
    qint64 m_end = 0;
    QString m_error;
};

// The size has to be given because entries are opened raw: QuaZip sees the packed bytes and cannot
// count the original ones. The mode ends up in the upper 16 bits of the attributes: 0644 with the
// regular file type is 0x81A4, stored as 0x81A40000.
QuaZipNewInfo entryInfo(const QString &name, const QDateTime &time, qint64 size, quint32 mode) {
    QuaZipNewInfo info(name);
    info.dateTime = time;
    info.uncompressedSize = ulong(size);
    // A regular file with its permission bits, as Unix tools record it.
    info.externalAttr = (quint32(S_IFREG) | (mode & 0777)) << 16;
    return info;
}

// Reads `len` bytes at `at` of `fd` (pread, so that slices are read side by side).
void readAt(int fd, char *into, qint64 len, qint64 at, const QString &rel) {
    while (len > 0) {
        const ssize_t n = ::pread(fd, into, size_t(len), off_t(at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(rel, systemError(errno)));
        }
        if (n == 0)
            throw IoError(QStringLiteral("Cannot read %1: it changed while it was read").arg(rel));
        into += n;
        len -= n;
        at += n;
    }
}

// One slice of a large file as raw Deflate that the next slice continues: primed with the
// 32 KiB before it and ended with a sync flush (the last with the final block).
QByteArray deflateSlice(int fd, qint64 at, qint64 len, bool last, int level, const QString &rel) {
    constexpr qint64 kWindow = 32 * 1024;
    // A back reference in Deflate reaches at most 32 KiB back, so that much context is enough. The
    // first slice has nothing before it and gets no dictionary. The slice at 1048576 reads from
    // 1015808: the first 32768 bytes are the window and the rest is its own data.
    const qint64 dictLen = std::min(kWindow, at);
    QByteArray raw(qsizetype(dictLen + len), Qt::Uninitialized);
    readAt(fd, raw.data(), dictLen + len, at - dictLen, rel);
    z_stream zs{};
    // Negative window bits give bare Deflate without zlib header and trailer, which is what a ZIP
    // entry holds and what lets slices be joined.
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw IoError(QStringLiteral("Cannot start the compressor"));
    const std::unique_ptr<z_stream, int (*)(z_stream *)> ender(&zs, deflateEnd);
    if (dictLen > 0 && deflateSetDictionary(&zs, reinterpret_cast<const Bytef *>(raw.constData()), uInt(dictLen)) != Z_OK)
        throw IoError(QStringLiteral("Cannot prime the compressor"));
    QByteArray out(qsizetype(deflateBound(&zs, uLong(len)) + 64), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(raw.data() + dictLen);
    zs.avail_in = uInt(len);
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + zs.total_out);
        zs.avail_out = uInt(out.size() - qsizetype(zs.total_out));
        // A sync flush ends on a byte boundary without a final block, so the bytes of the slices
        // can follow one another in one valid stream. A final block before the last slice would
        // end that stream early.
        const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (rc == Z_STREAM_ERROR)
            throw IoError(QStringLiteral("Cannot compress %1").arg(rel));
        // For the last slice the stream end decides. Otherwise the flush is complete once the
        // input is used up and output room remains; a full output buffer may hide pending bytes,
        // so it is doubled and deflate is called again, going on at total_out.
        if (last ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out > 0))
            break;
        out.resize(out.size() * 2);
    }
    out.truncate(qsizetype(zs.total_out));
    return out;
}

QString writeError(const QString &part, const ArchiveSink &file, int zipError) {
    const QString why = !file.firstError().isEmpty() ? file.firstError() : QStringLiteral("ZIP error %1").arg(zipError);
    return QStringLiteral("Cannot write the archive %1: %2").arg(part, why);
}

// Writes a file larger than kWholeFileBytes as one entry: its CRC taken in a first pass
// over the open file (which the store only ever replaces, never rewrites), then its slices
// compressed side by side on `pool` and written in order.
ArchivedFile writeLargeEntry(QuaZip &zip, ArchiveSink &file, QThreadPool &pool, const BackupJob &job,
                             const QString &name, const QString &rel, int level) {
    struct stat st {};
    Fd in(openSource(job.vaultAbs + u'/' + rel, rel, st));
    // The size comes from the open file, not from the listing, and holds for the CRC pass, the
    // header and the slices; a file that shrinks meanwhile makes readAt raise.
    const qint64 size = qint64(st.st_size);
    quint32 crc = 0;
    {
        QByteArray slice(qsizetype(kSlice), Qt::Uninitialized);
        for (qint64 at = 0; at < size; at += kSlice) {
            const qint64 n = std::min(kSlice, size - at);
            readAt(in.get(), slice.data(), n, at, rel);
            crc = quint32(libdeflate_crc32(crc, slice.constData(), size_t(n)));
        }
    }
    QuaZipFile out(&zip);
    const QuaZipNewInfo info = entryInfo(name, job.entryTime, size, quint32(st.st_mode));
    // Raw mode: QuaZip writes the given bytes as they are and takes CRC and original size from the
    // caller, which is why the CRC pass must come before the open. Method 0 stores the bytes.
    if (!out.open(QIODevice::WriteOnly, info, nullptr, crc, level == 0 ? 0 : Z_DEFLATED, level, true))
        throw IoError(writeError(job.partPath, file, out.getZipError()));
    const auto put = [&](const QByteArray &bytes) {
        if (out.write(bytes) != bytes.size() || out.getZipError() != 0)
            throw IoError(writeError(job.partPath, file, out.getZipError()));
    };
    if (level == 0) {
        QByteArray slice(qsizetype(kSlice), Qt::Uninitialized);
        for (qint64 at = 0; at < size; at += kSlice) {
            const qint64 n = std::min(kSlice, size - at);
            readAt(in.get(), slice.data(), n, at, rel);
            put(slice.left(qsizetype(n)));
        }
    } else {
        const int fd = in.get();
        std::deque<QFuture<std::pair<QByteArray, QString>>> slices;
        // The slices read the open file: all of them end before it is closed.
        struct Drain {
            std::deque<QFuture<std::pair<QByteArray, QString>>> &slices;
            ~Drain() {
                for (auto &f : slices)
                    f.waitForFinished();
            }
        } drain{slices};
        // Rounded up: 4.5 MiB is 4718592 bytes, plus 1048575 and divided by 1048576 gives 5
        // slices, the last of 512 KiB.
        const qint64 count = (size + kSlice - 1) / kSlice;
        const qint64 ahead = qint64(pool.maxThreadCount()) * 2;
        qint64 next = 0;
        const auto submit = [&] {
            const qint64 at = next * kSlice;
            const qint64 len = std::min(kSlice, size - at);
            const bool last = ++next == count;
            slices.push_back(QtConcurrent::run(&pool, [fd, at, len, last, level, rel] {
                try {
                    return std::pair<QByteArray, QString>(deflateSlice(fd, at, len, last, level, rel), QString());
                } catch (const std::exception &e) {
                    return std::pair<QByteArray, QString>(QByteArray(), errorMessage(e));
                }
            }));
        };
        while (next < count && qint64(slices.size()) < ahead)
            submit();
        while (!slices.empty()) {
            const std::pair<QByteArray, QString> slice = slices.front().result();
            slices.pop_front();
            if (!slice.second.isEmpty())
                throw IoError(slice.second);
            // A replacement is queued before the write, so the pool has work while this thread is
            // busy with the disk; about two slices per thread bound the memory held.
            if (next < count)
                submit();
            put(slice.first);
        }
    }
    out.close();
    if (out.getZipError() != 0)
        throw IoError(writeError(job.partPath, file, out.getZipError()));
    return ArchivedFile{name, crc, size};
}

// A large file opened ahead of its turn: its CRC taken in a first pass, then its slices
// compressed on the pool in order, while the writer is still busy with the entries before
// it. The slices hold the open file until they end.
struct LargeAhead {
    // Shared with the slice tasks, so the descriptor stays open until the last of them ends, even
    // if this object is dropped from the queue after an error.
    std::shared_ptr<Fd> in;
    QString name;
    QString rel;
    qint64 size = 0;
    quint32 mode = 0;
    quint32 crc = 0;
    qint64 count = 0; // slices
    qint64 next = 0;  // the first slice not yet handed to the pool
    std::deque<QFuture<std::pair<QByteArray, QString>>> slices;

    bool allSubmitted() const { return next == count; }
};

// Reads the whole file once on the calling thread, as the CRC must be known before the entry is
// opened. The descriptor stays open for the slices, so both passes read the same file even if the
// path is replaced in between.
std::shared_ptr<LargeAhead> openLargeAhead(const BackupJob &job, const QString &name, const QString &rel) {
    auto large = std::make_shared<LargeAhead>();
    struct stat st {};
    large->in = std::make_shared<Fd>(openSource(job.vaultAbs + u'/' + rel, rel, st));
    large->name = name;
    large->rel = rel;
    large->size = qint64(st.st_size);
    large->mode = quint32(st.st_mode);
    large->count = (large->size + kSlice - 1) / kSlice;
    QByteArray slice(qsizetype(kSlice), Qt::Uninitialized);
    for (qint64 at = 0; at < large->size; at += kSlice) {
        const qint64 n = std::min(kSlice, large->size - at);
        readAt(large->in->get(), slice.data(), n, at, rel);
        large->crc = quint32(libdeflate_crc32(large->crc, slice.constData(), size_t(n)));
    }
    return large;
}

// Hands the next slice of `large` to the pool.
void submitLargeSlice(LargeAhead &large, QThreadPool &pool, int level) {
    const qint64 at = large.next * kSlice;
    const qint64 len = std::min(kSlice, large.size - at);
    const bool last = ++large.next == large.count;
    large.slices.push_back(QtConcurrent::run(&pool, [in = large.in, at, len, last, level, rel = large.rel] {
        try {
            return std::pair<QByteArray, QString>(deflateSlice(in->get(), at, len, last, level, rel), QString());
        } catch (const std::exception &e) {
            return std::pair<QByteArray, QString>(QByteArray(), errorMessage(e));
        }
    }));
}

} // namespace backup_archive_detail

using namespace backup_archive_detail;

QStringList listVaultFilesForBackup(const BackupJob &job) {
    std::vector<Listed> listed;
    listFolder(job.vaultAbs, QString(), job.backupsAbs, listed);
    // readdir gives no fixed order; sorting by group and then by path makes the same tree give the
    // same list.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
        return a.group != b.group ? a.group < b.group : a.rel < b.rel;
    });
    QStringList out;
    out.reserve(qsizetype(listed.size()));
    for (const Listed &l : listed)
        out.append(l.rel);
    return out;
}

QList<ArchivedFile> writeBackupArchive(const BackupJob &job, const QStringList &entries, bool *created) {
    requireArchiveLibraries();
    // Without a given name, the top folder is the vault path with the base and its slash removed:
    // "/data/Notes" gives "Notes" for the base "/data" as well as for "/data/".
    const QString vaultName = !job.vaultName.isEmpty() ? job.vaultName
                                                       : job.vaultAbs.mid(job.base.size() + (job.base.endsWith(u'/') ? 0 : 1));
    const int level = std::clamp(job.zipLevel, 0, 9);

    // Sizes at listing decide batches and whether ZIP64 records are needed.
    std::vector<qint64> sizes(size_t(entries.size()), 0);
    qint64 total = 0;
    // Set from 0xFFFFFFFF on, the value a plain ZIP size field reserves to point to a ZIP64
    // record. The test on the total below starts at 0xF0000000, 256 MiB short of 4 GiB, which
    // leaves room for headers and the directory.
    bool hugeFile = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(job.vaultAbs + u'/' + entries[i]);
        // A file that cannot be examined keeps size 0 here; it is not dropped, and the error comes
        // up when the pool opens it.
        if (::lstat(native.constData(), &st) == 0) {
            sizes[size_t(i)] = qint64(st.st_size);
            total += qint64(st.st_size);
            hugeFile = hugeFile || qint64(st.st_size) >= 0xFFFFFFFFLL;
        }
    }
    struct Batch {
        qsizetype first;
        qsizetype end;
    };
    std::vector<Batch> batches;
    for (qsizetype i = 0; i < entries.size();) {
        const qsizetype first = i;
        qint64 bytes = 0;
        // The first file is taken whatever its size, so the loop moves forward. Files of 600, 300
        // and 200 KiB give a batch of two, as 900 KiB fits and 1100 does not. A file above
        // kWholeFileBytes ends up alone: it does not fit behind others, and nothing fits behind
        // it.
        while (i < entries.size() && i - first < kBatchFiles && (i == first || bytes + sizes[size_t(i)] <= kBatchBytes))
            bytes += sizes[size_t(i++)];
        batches.push_back(Batch{first, i});
    }

    const QByteArray partNative = QFile::encodeName(job.partPath);
    // O_EXCL refuses an existing file, so a part file that was already there is neither
    // overwritten nor, as `created` is still unset, removed by the caller.
    const int partFd = ::open(partNative.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (partFd < 0)
        throw IoError(QStringLiteral("Cannot create the archive %1: %2").arg(job.partPath, systemError(errno)));
    if (created)
        *created = true;
    ArchiveSink file(partFd);
    file.open(QIODevice::WriteOnly);
    QuaZip zip(&file);
    zip.setUtf8Enabled(true);
    // Offsets and sizes past 4 GiB need ZIP64 records; smaller archives keep the plain form.
    zip.setZip64Enabled(hugeFile || total > 0xF0000000LL);
    if (!zip.open(QuaZip::mdCreate))
        throw IoError(writeError(job.partPath, file, zip.getZipError()));

    // Shared with the tasks by reference, like job, entries and sizes, so it is declared outside
    // the block whose pool waits for its tasks. Relaxed access is enough: the flag just saves work
    // and guards no data.
    std::atomic<bool> stop{false};
    QList<ArchivedFile> written;
    written.reserve(entries.size());
    {
        QThreadPool pool;
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
        // Bounds the results held in memory: with 8 threads, 24 tasks may be queued, running or
        // finished but not yet taken back.
        const qsizetype window = qsizetype(pool.maxThreadCount()) * 3;
        // A batch on the pool, in entry order; a large file stands alone in its batch and has
        // its slices on the pool instead (compressed files only: stored ones are copied
        // by the writer).
        struct Pending {
            Batch batch;
            QFuture<std::vector<Packed>> packed;
            std::shared_ptr<LargeAhead> large;
        };
        std::deque<Pending> pending;
        qsizetype inFlight = 0; // batches and slices handed to the pool and not yet taken back
        size_t submitted = 0;
        const auto isLarge = [&](const Batch &b) {
            // Judged by the size at listing. Level 0 is left out, and such files go through
            // packFile, which marks them as `stream`.
            return level > 0 && b.end == b.first + 1 && sizes[size_t(b.first)] > kWholeFileBytes;
        };
        const auto submitBatch = [&] {
            const Batch b = batches[submitted++];
            if (isLarge(b)) {
                const QString &rel = entries[b.first];
                pending.push_back(Pending{b, {}, openLargeAhead(job, vaultName + u'/' + rel, rel)});
                return;
            }
            pending.push_back(Pending{b, QtConcurrent::run(&pool, [&job, &entries, &sizes, &stop, b, level] {
                std::vector<Packed> out;
                out.reserve(size_t(b.end - b.first));
                for (qsizetype i = b.first; i < b.end; ++i) {
                    // After a failure the remaining files of queued batches are answered without
                    // being read, so that waiting for the pool is short.
                    if (stop.load(std::memory_order_relaxed)) {
                        Packed p;
                        p.error = QStringLiteral("stopped");
                        out.push_back(std::move(p));
                        continue;
                    }
                    out.push_back(packFile(job.vaultAbs + u'/' + entries[i], entries[i], sizes[size_t(i)], level));
                }
                return out;
            }), nullptr});
            ++inFlight;
        };
        // Keeps the pool fed: the slices of the last large file taken in first, then the
        // batches after it, up to `window` tasks ahead of the writer.
        const auto submitMore = [&] {
            while (inFlight < window) {
                // Just the last pending entry can have slices left, because a later batch is taken
                // in once those are handed out. This keeps the pool's work in the order the writer
                // needs it.
                if (!pending.empty() && pending.back().large && !pending.back().large->allSubmitted()) {
                    submitLargeSlice(*pending.back().large, pool, level);
                    ++inFlight;
                } else if (submitted < batches.size()) {
                    submitBatch();
                } else {
                    break;
                }
            }
        };
        const auto writeStored = [&](const QString &name, Packed &p) {
            QuaZipFile out(&zip);
            const QuaZipNewInfo info = entryInfo(name, job.entryTime, p.size, p.mode);
            if (!out.open(QIODevice::WriteOnly, info, nullptr, p.crc, p.stored ? 0 : Z_DEFLATED, level, true))
                throw IoError(writeError(job.partPath, file, out.getZipError()));
            if (out.write(p.data) != p.data.size() || out.getZipError() != 0)
                throw IoError(writeError(job.partPath, file, out.getZipError()));
            out.close();
            if (out.getZipError() != 0)
                throw IoError(writeError(job.partPath, file, out.getZipError()));
            written.append(ArchivedFile{name, p.crc, p.size});
        };
        // Writes the large file at the front as one entry, its slices in order.
        const auto writeLargeAhead = [&](LargeAhead &large) {
            QuaZipFile out(&zip);
            const QuaZipNewInfo info = entryInfo(large.name, job.entryTime, large.size, large.mode);
            if (!out.open(QIODevice::WriteOnly, info, nullptr, large.crc, Z_DEFLATED, level, true))
                throw IoError(writeError(job.partPath, file, out.getZipError()));
            // There is a front slice to take: while slices remain unsubmitted this entry is also
            // the last pending one, so with no slice queued nothing is in flight and submitMore
            // adds one.
            while (!large.allSubmitted() || !large.slices.empty()) {
                submitMore();
                const std::pair<QByteArray, QString> slice = large.slices.front().result();
                large.slices.pop_front();
                --inFlight;
                if (!slice.second.isEmpty())
                    throw IoError(slice.second);
                submitMore();
                if (out.write(slice.first) != slice.first.size() || out.getZipError() != 0)
                    throw IoError(writeError(job.partPath, file, out.getZipError()));
            }
            out.close();
            if (out.getZipError() != 0)
                throw IoError(writeError(job.partPath, file, out.getZipError()));
            written.append(ArchivedFile{large.name, large.crc, large.size});
        };
        try {
            submitMore();
            while (!pending.empty()) {
                if (pending.front().large) {
                    // Stays in `pending` while written, so that its later slices are fed.
                    const std::shared_ptr<LargeAhead> large = pending.front().large;
                    writeLargeAhead(*large);
                    pending.pop_front();
                    continue;
                }
                // Taken out of the queue before submitMore, which appends to it. Waiting on the
                // front batch keeps the archive in list order.
                Pending front = std::move(pending.front());
                pending.pop_front();
                std::vector<Packed> packed = front.packed.result();
                --inFlight;
                submitMore();
                for (qsizetype k = 0; k < qsizetype(packed.size()); ++k) {
                    const qsizetype i = front.batch.first + k;
                    const QString &rel = entries[i];
                    const QString name = vaultName + u'/' + rel;
                    Packed &p = packed[size_t(k)];
                    if (!p.error.isEmpty())
                        throw IoError(p.error);
                    if (!p.stream) {
                        writeStored(name, p);
                        continue;
                    }
                    // A large file stored as it is, or one that grew past the size packed
                    // whole since the listing: checksummed here, compressed in slices.
                    written.append(writeLargeEntry(zip, file, pool, job, name, rel, level));
                }
            }
        } catch (...) {
            // The flag is set before waiting, so queued batches end early. The tasks refer to
            // locals of this function, so the pool is waited for before these go out of scope.
            // QuaZip and the sink are closed to release the file, while its removal is left to the
            // caller, told by `created`.
            stop = true;
            pending.clear();
            pool.waitForDone();
            zip.close();
            file.finish();
            throw;
        }
    }
    // Writes the central directory into the sink, so it comes before finish, which flushes the
    // buffer and closes the file.
    zip.close();
    if (zip.getZipError() != 0)
        throw IoError(writeError(job.partPath, file, zip.getZipError()));
    if (!file.finish())
        throw IoError(writeError(job.partPath, file, 0));
    return written;
}

namespace backup_archive_detail {

struct CentralEntry {
    // A place in the central directory; it is taken from one handle and used with others on the
    // same file.
    unz64_file_pos pos{};
    QString name;
    quint32 crc = 0;
    qint64 size = 0;
    qint64 compressed = 0;
    int method = 0;
};

QString readBackError(const QString &path, const QString &what) {
    return QStringLiteral("The archive %1 does not read back: %2").arg(path, what);
}

void checkEntryContents(const QString &path, const std::vector<CentralEntry> &central, size_t first, size_t end) {
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        throw IoError(readBackError(path, QStringLiteral("ZIP error %1").arg(zip.getZipError())));
    unzFile uf = zip.getUnzFile();
    QByteArray compressed;
    QByteArray inflated;
    for (size_t i = first; i < end; ++i) {
        const CentralEntry &e = central[i];
        unz64_file_pos pos = e.pos;
        if (unzGoToFilePos64(uf, &pos) != UNZ_OK)
            throw IoError(readBackError(path, QStringLiteral("cannot find %1").arg(e.name)));
        quint32 crc = 0;
        if (e.size <= kVerifyWholeBytes) {
            int method = 0, level = 0;
            // The final 1 asks for the raw bytes, so minizip neither inflates nor checks them;
            // size and CRC are checked below.
            if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK)
                throw IoError(readBackError(path, QStringLiteral("damaged entry %1").arg(e.name)));
            compressed.resize(qsizetype(e.compressed));
            const int n = e.compressed > 0 ? unzReadCurrentFile(uf, compressed.data(), unsigned(e.compressed)) : 0;
            unzCloseCurrentFile(uf);
            if (n != int(e.compressed))
                throw IoError(readBackError(path, QStringLiteral("short entry %1").arg(e.name)));
            if (e.method == 0) {
                if (e.compressed != e.size)
                    throw IoError(readBackError(path, QStringLiteral("wrong size of %1").arg(e.name)));
                crc = quint32(libdeflate_crc32(0, compressed.constData(), size_t(compressed.size())));
            } else {
                inflated.resize(qsizetype(e.size));
                size_t actual = 0;
                const libdeflate_result r = libdeflate_deflate_decompress(
                    threadDecompressor(), compressed.constData(), size_t(compressed.size()), inflated.data(),
                    size_t(inflated.size()), &actual);
                // With `actual` passed, libdeflate reports success for output shorter than the
                // buffer too, so the count has to be compared.
                if (r != LIBDEFLATE_SUCCESS || qint64(actual) != e.size)
                    throw IoError(readBackError(path, QStringLiteral("entry %1 does not inflate").arg(e.name)));
                crc = quint32(libdeflate_crc32(0, inflated.constData(), actual));
            }
        } else {
            if (unzOpenCurrentFile(uf) != UNZ_OK)
                throw IoError(readBackError(path, QStringLiteral("damaged entry %1").arg(e.name)));
            QByteArray slice(qsizetype(kSlice), Qt::Uninitialized);
            qint64 size = 0;
            for (;;) {
                const int n = unzReadCurrentFile(uf, slice.data(), unsigned(slice.size()));
                if (n < 0) {
                    unzCloseCurrentFile(uf);
                    throw IoError(readBackError(path, QStringLiteral("entry %1 does not inflate").arg(e.name)));
                }
                if (n == 0)
                    break;
                crc = quint32(libdeflate_crc32(crc, slice.constData(), size_t(n)));
                size += n;
            }
            // Closing an entry read to its end also reports minizip's own CRC check.
            if (unzCloseCurrentFile(uf) != UNZ_OK || size != e.size)
                throw IoError(readBackError(path, QStringLiteral("entry %1 fails its check").arg(e.name)));
        }
        if (crc != e.crc)
            throw IoError(readBackError(path, QStringLiteral("CRC of %1 differs").arg(e.name)));
    }
}

} // namespace backup_archive_detail

void verifyBackupArchive(const QString &path, const QList<ArchivedFile> &expected) {
    requireArchiveLibraries();
    std::vector<CentralEntry> central;
    {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdUnzip))
            throw IoError(readBackError(path, QStringLiteral("not a readable ZIP archive (error %1)").arg(zip.getZipError())));
        unzFile uf = zip.getUnzFile();
        unz_global_info64 global{};
        if (unzGetGlobalInfo64(uf, &global) != UNZ_OK)
            throw IoError(readBackError(path, QStringLiteral("damaged central directory")));
        // `expected` holds the entries in writing order, and the directory is compared with it
        // position by position; a missing, extra, renamed or reordered entry raises.
        if (qint64(global.number_entry) != expected.size())
            throw IoError(readBackError(path, QStringLiteral("%1 entries instead of %2").arg(global.number_entry).arg(expected.size())));
        central.reserve(size_t(expected.size()));
        QByteArray name(1024, Qt::Uninitialized);
        int rc = unzGoToFirstFile(uf);
        while (rc == UNZ_OK) {
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(uf, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
                throw IoError(readBackError(path, QStringLiteral("damaged central directory")));
            // size_filename gives the full length even if the buffer was too small, so a longer
            // name is read again into a grown buffer.
            if (info.size_filename > uLong(name.size())) {
                name.resize(qsizetype(info.size_filename));
                unzGetCurrentFileInfo64(uf, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0);
            }
            CentralEntry e;
            e.name = QString::fromUtf8(name.constData(), qsizetype(info.size_filename));
            e.crc = quint32(info.crc);
            e.size = qint64(info.uncompressed_size);
            e.compressed = qint64(info.compressed_size);
            e.method = int(info.compression_method);
            unzGetFilePos64(uf, &e.pos);
            const size_t i = central.size();
            if (i >= size_t(expected.size()))
                throw IoError(readBackError(path, QStringLiteral("more entries than written")));
            const ArchivedFile &want = expected[qsizetype(i)];
            if (e.name != want.entryName)
                throw IoError(readBackError(path, QStringLiteral("entry %1 is %2").arg(want.entryName, e.name)));
            if (e.crc != want.crc || e.size != want.size)
                throw IoError(readBackError(path, QStringLiteral("entry %1 is not what was read").arg(e.name)));
            if (e.method != 0 && e.method != Z_DEFLATED)
                throw IoError(readBackError(path, QStringLiteral("entry %1 has method %2").arg(e.name).arg(e.method)));
            central.push_back(std::move(e));
            rc = unzGoToNextFile(uf);
        }
        if (rc != UNZ_END_OF_LIST_OF_FILE || central.size() != size_t(expected.size()))
            throw IoError(readBackError(path, QStringLiteral("damaged central directory")));
    }
    // The contents, in ranges of about equal bytes read side by side, each through its own
    // handle; a few ranges per thread even out what the threads are given.
    const size_t threads = std::clamp<size_t>(size_t(QThread::idealThreadCount()), 1, 8);
    constexpr qint64 kEntryCost = 4096; // reading a header costs as much as this many bytes
    qint64 totalCost = 0;
    for (const CentralEntry &e : central)
        totalCost += e.compressed + e.size + kEntryCost;
    if (central.size() <= 64 || threads == 1) {
        checkEntryContents(path, central, 0, central.size());
        return;
    }
    // 8 threads aim at 32 ranges. An entry is not split, so a range can overshoot by its last
    // entry, and fewer ranges may result.
    const qint64 perRange = std::max<qint64>(1, totalCost / qint64(threads * 4));
    QThreadPool pool;
    pool.setMaxThreadCount(int(threads));
    std::vector<QFuture<QString>> checks;
    for (size_t first = 0; first < central.size();) {
        size_t end = first;
        for (qint64 cost = 0; end < central.size() && cost < perRange; ++end)
            cost += central[end].compressed + central[end].size + kEntryCost;
        // The tasks use path and central by reference, so the loop below must collect each result
        // before the function returns.
        checks.push_back(QtConcurrent::run(&pool, [&path, &central, first, end]() -> QString {
            try {
                checkEntryContents(path, central, first, end);
                return QString();
            } catch (const std::exception &e) {
                return errorMessage(e);
            }
        }));
        first = end;
    }
    QString firstError;
    for (QFuture<QString> &f : checks) {
        const QString error = f.result();
        // Results are read in archive order, so the error reported is that of the earliest failing
        // range, whichever finished first.
        if (firstError.isEmpty())
            firstError = error;
    }
    if (!firstError.isEmpty())
        throw IoError(firstError);
}

namespace backup_archive_detail {

// Copies `from` into the new file `to` (owner-only), flushed to disk.
void copyFlushed(const QString &from, const QString &to, bool *created) {
    const auto fail = [&](int error) {
        return IoError(QStringLiteral("Cannot write the backup %1: %2").arg(to, systemError(error)));
    };
    Fd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        throw IoError(QStringLiteral("Cannot read the archive %1: %2").arg(from, systemError(errno)));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        throw IoError(QStringLiteral("Cannot read the archive %1: %2").arg(from, systemError(errno)));
    // Fails when the file exists; `created` is set after this, so the caller removes nothing that
    // was there before.
    Fd out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0)
        throw fail(errno);
    *created = true;
    qint64 done = 0;
    bool kernelCopy = true;
    while (done < qint64(st.st_size) && kernelCopy) {
        // Null offsets make the kernel use and advance both descriptors' positions. The plain copy
        // below can thus take over where this stopped, with `done` counting on.
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, size_t(st.st_size - done), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // These codes can mean that this pair of files cannot be copied in the kernel, for
            // example across file systems; other codes end the copy.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
                kernelCopy = false;
                break;
            }
            throw fail(errno);
        }
        if (n == 0)
            break;
        done += n;
    }
    if (!kernelCopy) {
        QByteArray slice(qsizetype(kSlice), Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(in.get(), slice.data(), size_t(slice.size()));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw IoError(QStringLiteral("Cannot read the archive %1: %2").arg(from, systemError(errno)));
            }
            if (n == 0)
                break;
            for (ssize_t w = 0; w < n;) {
                const ssize_t m = ::write(out.get(), slice.constData() + w, size_t(n - w));
                if (m < 0) {
                    if (errno == EINTR)
                        continue;
                    throw fail(errno);
                }
                w += m;
            }
            done += n;
        }
    }
    // Covers a source that ended early or grew: the count must equal the size at opening.
    if (done != qint64(st.st_size))
        throw IoError(QStringLiteral("Cannot write the backup %1: copied %2 of %3 bytes").arg(to).arg(done).arg(st.st_size));
    // Flushed before the caller renames the file, so that the target name does not come to stand
    // for data not yet on disk.
    if (::fsync(out.get()) != 0)
        throw fail(errno);
    if (const int error = out.close())
        throw fail(error);
}

void removeQuietly(const QString &path, const char *what) {
    // Failures are logged instead of raised, since this also runs while another exception is being
    // handled; a file already gone is no failure.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        qWarning().noquote() << QStringLiteral("[Backup] cannot remove the %1 %2: %3")
                                    .arg(QLatin1String(what), path, systemError(errno));
}

} // namespace backup_archive_detail

QString performBackupInWorker(const BackupJob &job) {
    const int slash = int(job.targetPath.lastIndexOf(u'/'));
    // For "/b/v.zip" this is "/b/.v.zip.part". Being in the target's folder, the copy can be
    // renamed into place in one step, which rename does not do across file systems.
    const QString hidden = job.targetPath.left(slash + 1) + u'.' + job.targetPath.mid(slash + 1) + QStringLiteral(".part");
    bool partMade = false;
    bool hiddenMade = false;
    try {
        const QStringList entries = listVaultFilesForBackup(job);
        if (job.afterListing)
            job.afterListing(entries);
        const QList<ArchivedFile> written = writeBackupArchive(job, entries, &partMade);
        if (job.afterWriting)
            job.afterWriting(job.partPath);
        verifyBackupArchive(job.partPath, written);
        copyFlushed(job.partPath, hidden, &hiddenMade);
        // rename replaces an existing target in one step, so a reader sees the old backup or the
        // complete new one.
        if (::rename(QFile::encodeName(hidden).constData(), QFile::encodeName(job.targetPath).constData()) != 0)
            throw IoError(QStringLiteral("Cannot write the backup %1: %2").arg(job.targetPath, systemError(errno)));
        hiddenMade = false;
        Fd dir(::open(QFile::encodeName(job.backupsAbs).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The fsync on the folder makes the rename itself last. A failure is logged and not
        // raised, because the verified backup already stands under its name.
        if (dir.get() < 0 || ::fsync(dir.get()) != 0)
            qWarning().noquote() << QStringLiteral("[Backup] cannot flush the folder %1: %2").arg(job.backupsAbs, systemError(errno));
    } catch (...) {
        if (hiddenMade)
            removeQuietly(hidden, "hidden copy");
        if (partMade)
            removeQuietly(job.partPath, "part file");
        throw;
    }
    removeQuietly(job.partPath, "part file");
    return job.targetPath;
}

} // namespace zd
