/*
 * Lists a ZIP archive's central directory on construction, then inflates single members on
 * request, chunk by chunk. Both constructors end in list(), which records names, sizes and file
 * positions under one shared index; read(), measure() and copyTo() take that index and run through
 * inflateMember(). Each adds the bytes it inflated to a running total, and inflateBudget() works
 * out from that total what the next read may still give. All reads move the one cursor of the open
 * archive, so one has to end before the next begins.
 */
#include "utils/zip/zip_reader.h"

#include "utils/first_call/quazip_library.h"

#include "utils/errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimeZone>

#include <quazip/quazip.h>
#include <quazip/unzip.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace zd {

// positions[i] belongs to m_members[i], and the values of byName are such indexes too. list()
// grows all three together, so an index checked against m_members also fits positions.
struct ZipReader::Impl {
    std::unique_ptr<QuaZip> zip;
    std::vector<unz64_file_pos> positions;
    std::unordered_map<std::u16string, int> byName;
    QString label;
    ZipInflateLimits limits;
    qint64 archiveBytes = 0;
    qint64 inflatedTotal = 0; // every member read so far, re-reads included
};

namespace {

// The stop flag and the cap are looked at once per chunk, so this size bounds how much is inflated
// after a stop is asked for or beyond a cap.
constexpr qint64 kChunk = 256 * 1024;

// A set flag means UTF-8. Without it the bytes are tried as UTF-8 and, if that fails, taken as
// Latin-1, which maps every byte to a character and so cannot fail: "caf" followed by the byte E9
// becomes "café".
QString decodeName(const QByteArray &raw, bool utf8Flag) {
    if (utf8Flag)
        return QString::fromUtf8(raw);
    // Stateless makes a sequence cut off at the end of the name count as an error instead of
    // waiting for more input.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = strict.decode(raw);
    if (!strict.hasError())
        return text;
    return QString::fromLatin1(raw);
}

} // namespace

// Year since 1980, month and day take 7, 4 and 5 bits; hour, minute and half-seconds take 5, 6 and
// 5. 0x582163C5 splits into 0x5821 (44, 1, 1) and 0x63C5 (12, 30, 5), which is 2024-01-01
// 12:30:10.
std::optional<qint64> zipModifiedMs(quint32 dosDateTime, qint64 nowMs) {
    const quint32 date = dosDateTime >> 16;
    const quint32 time = dosDateTime & 0xFFFF;
    const QDate d(int(1980 + (date >> 9)), int((date >> 5) & 0x0F), int(date & 0x1F));
    const QTime t(int(time >> 11), int((time >> 5) & 0x3F), int((time & 0x1F) * 2));
    // A month or day of 0, as in an all-zero field, ends here, and so do half-second values of 30
    // and 31, which would give 60 and 62 seconds.
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    const qint64 ms = QDateTime(d, t, QTimeZone::utc()).toMSecsSinceEpoch();
    // The field carries no time zone, so a local time from east of UTC, read as UTC, lies some
    // hours ahead; the day of slack lets it through.
    if (ms > nowMs + 86400LL * 1000)
        return std::nullopt;
    return ms;
}

// A missing file gives a size of 0 and then fails in open(). When list() throws, the destructor
// does not run, but m_impl is already complete, so it is destroyed and its QuaZip with it.
ZipReader::ZipReader(const QString &path, ZipInflateLimits limits) : m_impl(std::make_unique<Impl>()) {
    m_impl->label = path;
    m_impl->limits = limits;
    m_impl->archiveBytes = QFileInfo(path).size();
    requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(quazip), QStringLiteral("Reading ZIP archives"));
    m_impl->zip = std::make_unique<QuaZip>(path);
    if (!m_impl->zip->open(QuaZip::mdUnzip))
        throw IoError(QStringLiteral("not a readable ZIP archive: %1 (error %2)").arg(path).arg(m_impl->zip->getZipError()));
    list();
}

// A null device counts as 0 bytes, which leaves archiveFloorBytes as the allowance for the whole
// archive. The label takes the place of the path in the messages of list().
ZipReader::ZipReader(QIODevice *device, ZipInflateLimits limits) : m_impl(std::make_unique<Impl>()) {
    m_impl->label = QStringLiteral("archive in memory");
    m_impl->limits = limits;
    m_impl->archiveBytes = device ? device->size() : 0;
    requireFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(quazip), QStringLiteral("Reading ZIP archives"));
    m_impl->zip = std::make_unique<QuaZip>(device);
    if (!m_impl->zip->open(QuaZip::mdUnzip))
        throw IoError(QStringLiteral("not a readable ZIP archive (error %1)").arg(m_impl->zip->getZipError()));
    list();
}

ZipReader::~ZipReader() { close(); }

// Does nothing on an archive already closed, so the destructor may follow an explicit call.
// Afterwards members() and indexOf() still answer from the lists, while read() and measure() throw
// StateError.
void ZipReader::close() {
    if (m_impl && m_impl->zip && m_impl->zip->isOpen())
        m_impl->zip->close();
}

void ZipReader::list() {
    unzFile file = m_impl->zip->getUnzFile();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int rc = unzGoToFirstFile(file);
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        QByteArray name(1024, Qt::Uninitialized);
        if (unzGetCurrentFileInfo64(file, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
            throw IoError(QStringLiteral("damaged central directory in %1").arg(m_impl->label));
        // The library fills no more than the buffer but reports the full length, so a name of 1500
        // bytes is fetched again into a buffer of that size.
        if (info.size_filename > uLong(name.size())) {
            name.resize(qsizetype(info.size_filename));
            unzGetCurrentFileInfo64(file, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0);
        }
        name.truncate(qsizetype(info.size_filename));
        unz64_file_pos pos{};
        // The saved position lets a later read jump straight to the member instead of walking the
        // directory again.
        unzGetFilePos64(file, &pos);
        ZipMember member;
        member.name = decodeName(name, (info.flag & UNZ_ENCODING_UTF8) != 0);
        member.listedSize = qint64(info.uncompressed_size);
        const bool trailingSeparator = member.name.endsWith(u'/') || member.name.endsWith(u'\\');
        // A folder record holding data, written with a trailing separator by a system other
        // than Unix, is a mislabelled file.
        const bool mislabelled = trailingSeparator && (info.version >> 8) != 3 && info.uncompressed_size > 0;
        // "docs/" holding 120 bytes is a file when the high byte of the version is 0, but a folder
        // when that byte is 3 (Unix).
        member.isFile = !trailingSeparator || mislabelled;
        member.modifiedMs = zipModifiedMs(quint32(info.dosDate), now);
        member.dosDateTime = quint32(info.dosDate);
        member.madeBy = quint16(info.version);
        member.externalAttributes = quint32(info.external_fa);
        member.compressedSize = qint64(info.compressed_size);
        // emplace() keeps the first of several members with one name, so indexOf() finds that one
        // and later ones are reached by index only. It has to run before the push_back, while the
        // size is still the new member's index and its name has not been moved away.
        m_impl->byName.emplace(member.name.toStdU16String(), int(m_members.size()));
        m_members.push_back(std::move(member));
        m_impl->positions.push_back(pos);
        rc = unzGoToNextFile(file);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        throw IoError(QStringLiteral("damaged central directory in %1 (error %2)").arg(m_impl->label).arg(rc));
}

int ZipReader::indexOf(const QString &name) const {
    const auto it = m_impl->byName.find(name.toStdU16String());
    return it == m_impl->byName.end() ? -1 : it->second;
}

namespace {

// Hands the sink at most `cap` bytes and answers whether the member held more. With a cap of
// 300,000 and full chunks, the first 262,144 bytes go through, then 37,856 of the next chunk, and
// the answer is true. A member of exactly `cap` bytes ends with a read of 0 and gives false.
template <typename Sink>
bool inflateMember(unzFile file, const unz64_file_pos &pos, const QString &what, qint64 cap,
                   const std::atomic<bool> *stop, Sink &&sink) {
    if (unzGoToFilePos64(file, &pos) != UNZ_OK || unzOpenCurrentFile(file) != UNZ_OK)
        throw IoError(QStringLiteral("cannot open member %1").arg(what));
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 total = 0;
    bool truncated = false;
    for (;;) {
        if (stop && stop->load()) {
            unzCloseCurrentFile(file);
            throw StateError(QStringLiteral("import worker closed"));
        }
        const int n = unzReadCurrentFile(file, chunk.data(), unsigned(chunk.size()));
        if (n < 0) {
            unzCloseCurrentFile(file);
            throw IoError(QStringLiteral("damaged member %1 (error %2)").arg(what).arg(n));
        }
        if (n == 0)
            break;
        if (total + n > cap) {
            const qint64 keep = cap - total;
            if (keep > 0)
                sink(chunk.constData(), keep);
            total = cap;
            truncated = true;
            break;
        }
        sink(chunk.constData(), n);
        total += n;
    }
    // Closing a fully read member compares its CRC, so damage that still inflates shows up here.
    // After a cut read that check says nothing about the member, and the result is ignored.
    const int closed = unzCloseCurrentFile(file);
    if (!truncated && closed != UNZ_OK)
        throw IoError(QStringLiteral("damaged member %1 (error %2)").arg(what).arg(closed));
    return truncated;
}

} // namespace

namespace {

// a * b, held at the largest value instead of overflowing (both are at least 0).
qint64 saturatedProduct(qint64 a, qint64 b) {
    // The test divides because the product itself would already overflow, which is undefined for
    // signed numbers.
    if (a != 0 && b > std::numeric_limits<qint64>::max() / a)
        return std::numeric_limits<qint64>::max();
    return a * b;
}

} // namespace

// The index must be checked by the caller. Example with the default limits: an archive of
// 1,000,000 bytes may give 100,000,000 in all and a member stored in 50,000 bytes 5,000,000; once
// 98,000,000 are inflated, the answer is the remaining 2,000,000.
qint64 ZipReader::inflateBudget(int index) const {
    const ZipInflateLimits &limits = m_impl->limits;
    const ZipMember &member = m_members[size_t(index)];
    // A stored size may lie too, but never beyond the archive that holds it.
    const qint64 stored = std::clamp<qint64>(member.compressedSize, 1, std::max<qint64>(m_impl->archiveBytes, 1));
    const qint64 perMember = std::max(limits.ratioFloorBytes, saturatedProduct(limits.maxRatio, stored));
    const qint64 perArchive = std::max(limits.archiveFloorBytes, saturatedProduct(limits.maxRatio, m_impl->archiveBytes));
    return std::min(perMember, std::max<qint64>(perArchive - m_impl->inflatedTotal, 0));
}

ZipMemberRead ZipReader::inflate(int index, qint64 cap, const std::atomic<bool> *stop, bool keep) {
    if (index < 0 || index >= int(m_members.size()))
        throw StateError(QStringLiteral("no member %1").arg(index));
    if (!m_impl->zip->isOpen())
        throw StateError(QStringLiteral("archive closed"));
    const ZipMember &member = m_members[size_t(index)];
    const qint64 budget = inflateBudget(index);
    ZipMemberRead out;
    // With a cap within the budget the caller's own limit ends the read first, so the listed size
    // does not matter. Budget 5,000,000 and listed size 6,000,000: a cap of 20,000,000 is refused
    // here, a cap of 1,000,000 is read and merely truncated.
    if (cap > budget && member.listedSize > budget) {
        // The listing already shows more than the stored bytes may give: nothing is inflated.
        out.truncated = true;
        out.overRatio = true;
        return out;
    }
    const qint64 limit = std::min(cap, budget);
    // The listed size only sizes the first buffer, and never beyond the limit or 16 MiB.
    if (keep)
        out.bytes.reserve(qsizetype(std::min<qint64>({member.listedSize, limit, 16LL * 1024 * 1024})));
    try {
        out.truncated = inflateMember(m_impl->zip->getUnzFile(), m_impl->positions[size_t(index)], member.name, limit, stop,
                                      [&](const char *data, qint64 n) {
                                          if (keep)
                                              out.bytes.append(data, qsizetype(n));
                                          out.size += n;
                                      });
    } catch (...) {
        // Bytes inflated before a failure count as well; otherwise a damaged member could be read
        // again and again without using up the allowance.
        m_impl->inflatedTotal += out.size;
        throw;
    }
    m_impl->inflatedTotal += out.size;
    // `limit` below `cap` means that the budget, not the caller's cap, stopped the read.
    out.overRatio = out.truncated && limit < cap;
    return out;
}

ZipMemberRead ZipReader::read(int index, qint64 cap, const std::atomic<bool> *stop) {
    return inflate(index, cap, stop, true);
}

// Uses up the archive's allowance just as read() does, so measuring a member and then reading it
// counts it twice.
ZipMemberRead ZipReader::measure(int index, qint64 cap, const std::atomic<bool> *stop) {
    return inflate(index, cap, stop, false);
}

namespace {

QString writeFailure(const QFile &out, const QString &destination) {
    const QString reason = out.error() != QFileDevice::NoError ? out.errorString()
                                                               : QStringLiteral("the disk took only part of the bytes");
    return QStringLiteral("cannot write %1: %2").arg(destination, reason);
}

// A short write sets no error on the QFile, so its message would read "Unknown error". The
// rest is tried once more: on a full disk that try fails and carries the reason.
void writeAll(QFile &out, const char *data, qint64 n, const QString &destination) {
    const qint64 done = out.write(data, n);
    if (done == n)
        return;
    // A result of -1 is a plain failure and is not tried again. If 200,000 of 262,144 bytes were
    // taken, only the remaining 62,144 are sent.
    if (done >= 0 && out.write(data + done, n - done) == n - done)
        return;
    throw IoError(writeFailure(out, destination));
}

} // namespace

// Applies the same limits as inflate() but throws where that sets flags. A refusal by listed size
// leaves an existing destination file as it was; once the file is opened its old content is gone,
// and a later failure removes it.
qint64 ZipReader::copyTo(int index, const QString &destination, qint64 cap, const std::atomic<bool> *stop) {
    if (index < 0 || index >= int(m_members.size()))
        throw StateError(QStringLiteral("no member %1").arg(index));
    const QString &name = m_members[size_t(index)].name;
    const qint64 budget = inflateBudget(index);
    // Uses the budget taken before the read, since asking again afterwards would give a smaller
    // figure.
    const auto overRatio = [&] {
        return EntryTooLargeError(QStringLiteral("%1: inflates far beyond its stored size (over %2 bytes from %3)")
                                      .arg(name)
                                      .arg(budget)
                                      .arg(m_members[size_t(index)].compressedSize));
    };
    if (cap > budget && m_members[size_t(index)].listedSize > budget)
        throw overRatio();
    const qint64 limit = std::min(cap, budget);
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw IoError(QStringLiteral("cannot write %1: %2").arg(destination, out.errorString()));
    qint64 written = 0;
    bool truncated = false;
    try {
        truncated = inflateMember(m_impl->zip->getUnzFile(), m_impl->positions[size_t(index)], name, limit, stop,
                                  [&](const char *data, qint64 n) {
                                      writeAll(out, data, n, destination);
                                      written += n;
                                  });
        if (!truncated) {
            // A last piece smaller than QFile's buffer reaches the disk only here; close()
            // would drop a failure, so the flush is made and checked first. A flush that
            // wrote part of the buffer sets no reason, so it is tried once more.
            if (!out.flush() && !out.flush())
                throw IoError(writeFailure(out, destination));
            out.close();
            // close() returns nothing, so a failure in it can be seen only through error().
            if (out.error() != QFileDevice::NoError)
                throw IoError(writeFailure(out, destination));
        }
    } catch (...) {
        m_impl->inflatedTotal += written;
        // Closed before the removal, as Windows does not delete a file that is still open.
        out.close();
        QFile::remove(destination);
        throw;
    }
    m_impl->inflatedTotal += written;
    out.close();
    if (truncated) {
        QFile::remove(destination);
        // Tells the two limits apart: the budget was the smaller one here, the caller's cap below.
        if (limit < cap)
            throw overRatio();
        throw EntryTooLargeError(QStringLiteral("%1: too large (over %2 bytes)").arg(name).arg(cap));
    }
    return written;
}

} // namespace zd
