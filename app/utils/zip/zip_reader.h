#pragma once
// A ZIP archive read member by member as a stream: the central directory is listed once,
// and each member is inflated on request with a running cap, so neither a listed size that
// lies nor a member that inflates to gigabytes can fill the memory or the disk.
#include "utils/errors.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace zd {

// An entry holds more bytes than the reader allows.
class EntryTooLargeError : public StateError {
public:
    using StateError::StateError;
};

struct ZipMember {
    QString name;     // as stored, not normalised
    bool isFile = false;
    qint64 listedSize = 0; // the uncompressed size the archive claims
    std::optional<qint64> modifiedMs;
    quint32 dosDateTime = 0;       // the raw MS-DOS date (high 16 bits) and time, no time zone
    quint16 madeBy = 0;            // "version made by": the high byte names the writing system
    quint32 externalAttributes = 0; // on Unix writers the mode in the high 16 bits
    qint64 compressedSize = 0;
};

struct ZipMemberRead {
    QByteArray bytes;
    bool truncated = false; // the member inflates to more than the cap
    // The member inflates to more than its stored size allows (see ZipInflateLimits); the read
    // stopped there, so `truncated` is set too.
    bool overRatio = false;
    qint64 size = 0; // the bytes inflated (those kept, or those counted by measure())
};

// What any member may inflate to, whatever the caller's cap: at most `maxRatio` times its
// stored size, or `ratioFloorBytes` when that is more; and every read of the archive together
// at most `maxRatio` times the archive's size, or `archiveFloorBytes` when that is more (which
// catches members that share their stored bytes). Deflate's own best is about 1000 to 1, and
// real documents and notes stay far below 100 to 1.
struct ZipInflateLimits {
    qint64 maxRatio = 100;
    qint64 ratioFloorBytes = 1024 * 1024;
    qint64 archiveFloorBytes = 64LL * 1024 * 1024;
};

class ZipReader {
public:
    // Opens an archive file or a device (kept open by the caller); throws IoError when it is no
    // readable ZIP archive.
    explicit ZipReader(const QString &path, ZipInflateLimits limits = {});
    explicit ZipReader(QIODevice *device, ZipInflateLimits limits = {});
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // Every central-directory record in archive order. Folder records that hold data and were
    // written by a system other than Unix with a trailing separator count as files.
    const std::vector<ZipMember> &members() const { return m_members; }
    // The index of the member with exactly this name, or -1.
    int indexOf(const QString &name) const;

    // At most `cap` bytes of member `index`; `stop` is checked between chunks and ends the read
    // with an error when set. Throws IoError for a damaged member. A member that may inflate
    // beyond the inflate limits stops there (`overRatio`); one whose listed size already does,
    // while the cap would let it, is not inflated at all.
    ZipMemberRead read(int index, qint64 cap, const std::atomic<bool> *stop = nullptr);
    // Inflates member `index` as read() does, checking its CRC, but keeps no bytes: only `size`
    // and the flags are set.
    ZipMemberRead measure(int index, qint64 cap, const std::atomic<bool> *stop = nullptr);
    // Streams member `index` into `destination`; throws EntryTooLargeError (file removed)
    // when it inflates to more than `cap` bytes or beyond the inflate limits (then before the
    // file is made when its listed size shows it), and IoError "cannot write <path>: <reason>"
    // (file removed) when any of it, the last buffered bytes included, does not reach the
    // disk. Answers the bytes written.
    qint64 copyTo(int index, const QString &destination, qint64 cap, const std::atomic<bool> *stop = nullptr);
    void close();

private:
    struct Impl;
    void list();
    // The bytes member `index` may inflate to under the inflate limits, from what the archive
    // has inflated so far.
    qint64 inflateBudget(int index) const;
    ZipMemberRead inflate(int index, qint64 cap, const std::atomic<bool> *stop, bool keep);
    std::unique_ptr<Impl> m_impl;
    std::vector<ZipMember> m_members;
};

// A DOS date (high 16 bits) and time (low 16 bits) read as UTC; nothing when it cannot be
// read or lies more than a day after `nowMs`.
std::optional<qint64> zipModifiedMs(quint32 dosDateTime, qint64 nowMs);

} // namespace zd
