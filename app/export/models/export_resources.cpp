/*
 * Loads the binary resources of a note and works out what they are: their MIME type, pixel size
 * and file name. ResourceResolver::resolve looks in its cache first, then awaits the loader,
 * identifies the bytes by signature with the file name as fallback, and reads image dimensions
 * straight from the header without decoding the picture. The finished ResolvedResource goes into a
 * cache bounded by bytes. That cache is an entry sequence in insertion order, an index of
 * iterators into it and a running byte total, and the three must change together.
 */
#include "export/models/export_resources.h"

#include <QDebug>
#include <QtEndian>

#include <cstdlib>
#include <limits>
#include <exception>

namespace zd {

namespace {

struct MimeExt {
    const char *mime;
    const char *ext;
};

// Read in both directions, with the first match winning. Each type has one extension here, so the
// alternative spellings .jpeg and .htm are handled in extensionToMimeType.
constexpr MimeExt kMimeTable[] = {
    {"image/png", ".png"},        {"image/jpeg", ".jpg"},       {"image/gif", ".gif"},
    {"image/webp", ".webp"},      {"image/bmp", ".bmp"},        {"image/svg+xml", ".svg"},
    {"application/pdf", ".pdf"},  {"video/mp4", ".mp4"},        {"video/webm", ".webm"},
    {"audio/mpeg", ".mp3"},       {"audio/wav", ".wav"},        {"application/zip", ".zip"},
    {"text/plain", ".txt"},       {"text/html", ".html"},       {"application/json", ".json"},
};

// The cast to an unsigned byte matters because char may be signed: 0xFF would otherwise widen to a
// negative number and spoil the shifts below. None of these readers checks bounds, so callers must
// test the size first. Example: the bytes 03 20 give 800 through be16, and 20 03 give 800 through
// le16.
quint8 u8(const QByteArray &b, qsizetype at) { return quint8(b.at(at)); }
quint32 le16(const QByteArray &b, qsizetype at) { return u8(b, at) | (quint32(u8(b, at + 1)) << 8); }
quint32 be16(const QByteArray &b, qsizetype at) { return (quint32(u8(b, at)) << 8) | u8(b, at + 1); }
quint32 le24(const QByteArray &b, qsizetype at) { return le16(b, at) | (quint32(u8(b, at + 2)) << 16); }
quint32 le32(const QByteArray &b, qsizetype at) { return le24(b, at) | (quint32(u8(b, at + 3)) << 24); }
quint32 be32(const QByteArray &b, qsizetype at) { return (be16(b, at) << 16) | be16(b, at + 2); }

// False when fewer bytes remain than the signature has. The signature is a C string, so it cannot
// contain a zero byte.
bool startsWith(const QByteArray &b, qsizetype at, const char *sig) {
    return b.size() >= at + qsizetype(qstrlen(sig)) && b.mid(at, qstrlen(sig)) == QByteArray(sig);
}

// The info header sizes accepted as BMP. They back up the two-letter signature "BM", which
// ordinary text can also begin with.
bool isBmpHeaderSize(quint32 v) {
    return v == 12 || v == 40 || v == 52 || v == 56 || v == 64 || v == 108 || v == 124;
}

// Walks the JPEG segments until a frame header, the one that holds the dimensions. The caller
// guarantees the two-byte start marker, which is why the walk begins at 2.
std::optional<std::pair<int, int>> jpegSize(const QByteArray &b) {
    const qsizetype n = b.size();
    qsizetype pos = 2;
    // The bound keeps the reads up to pos + 8 inside the data.
    while (pos < n - 8) {
        if (u8(b, pos) != 0xFF) {
            ++pos;
            continue;
        }
        const quint8 marker = u8(b, pos + 1);
        // The gaps in these ranges are deliberate: C4, C8 and CC lie among the frame markers but
        // do not start a frame, so they are skipped as ordinary segments.
        const bool sof = (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
                         (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF);
        if (sof) {
            if (pos + 9 >= n)
                return std::nullopt;
            // The header stores height before width, so the later offset comes first in the pair.
            return std::pair{int(be16(b, pos + 7)), int(be16(b, pos + 5))};
        }
        if (pos + 3 >= n)
            return std::nullopt;
        // The stored length counts its own two bytes but not the two marker bytes. A segment at 2
        // with length 16 puts the next marker at 20.
        pos += qsizetype(be16(b, pos + 2)) + 2;
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> webpSize(const QByteArray &b) {
    // Covers the highest offset read in the branches below, byte 29.
    if (b.size() < 30)
        return std::nullopt;
    const QByteArray tag = b.mid(12, 4);
    // In the lossy form the low 14 bits hold the size and the top two a scaling hint, which the
    // mask drops.
    if (tag == "VP8 ")
        return std::pair{int(le16(b, 26) & 0x3FFF), int(le16(b, 28) & 0x3FFF)};
    if (tag == "VP8L") {
        // The lossless form packs width minus one and height minus one into 14 bits each, low bits
        // first. Example: 1F C3 95 00 gives 0x31F + 1 = 800 for the width and (3 | 0x95 << 2) + 1
        // = 600 for the height.
        const quint32 b21 = u8(b, 21), b22 = u8(b, 22), b23 = u8(b, 23), b24 = u8(b, 24);
        const int w = int((b21 | ((b22 & 0x3F) << 8)) + 1);
        const int h = int(((b22 >> 6) | (b23 << 2) | ((b24 & 0x0F) << 10)) + 1);
        return std::pair{w, h};
    }
    // The extended form stores the canvas width and height as 24-bit values, each less one.
    if (tag == "VP8X")
        return std::pair{int(le24(b, 24) + 1), int(le24(b, 27) + 1)};
    return std::nullopt;
}

} // namespace

// The match is case-sensitive, and an unknown type gives the empty string, so appending the result
// is harmless.
QString mimeTypeToExtension(const QString &mime) {
    for (const MimeExt &e : kMimeTable)
        if (mime == QLatin1String(e.mime))
            return QString::fromLatin1(e.ext);
    return {};
}

QString extensionToMimeType(const QString &extension) {
    const QString ext = extension.toLower();
    if (ext == QLatin1String(".jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String(".htm"))
        return QStringLiteral("text/html");
    for (const MimeExt &e : kMimeTable)
        if (ext == QLatin1String(e.ext))
            return QString::fromLatin1(e.mime);
    return QStringLiteral("application/octet-stream");
}

// Uses the text from the last dot on: "scan.PDF" gives application/pdf, while "a.tar.gz" is looked
// up as ".gz" and ends as application/octet-stream.
QString guessMimeType(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("application/octet-stream");
    return extensionToMimeType(fileName.mid(dot));
}

// Searches the first 1000 bytes, since an XML declaration or comments may precede the tag. HTML
// with an early inline <svg matches too.
bool isSvg(const QByteArray &bytes) {
    return bytes.left(1000).toLower().contains("<svg");
}

// Goes by content alone and gives none when nothing matches. The minimum of 12 bytes covers the
// fixed offsets read below, the furthest being the tag at 8 to 11; BMP asks for more itself.
std::optional<QString> detectMimeFromBytes(const QByteArray &b) {
    if (b.size() < 12)
        return std::nullopt;
    if (u8(b, 0) == 0x89 && startsWith(b, 1, "PNG"))
        return QStringLiteral("image/png");
    if (u8(b, 0) == 0xFF && u8(b, 1) == 0xD8 && u8(b, 2) == 0xFF)
        return QStringLiteral("image/jpeg");
    if (startsWith(b, 0, "GIF8"))
        return QStringLiteral("image/gif");
    // RIFF is a shared container, so the tag at offset 8 has to tell WebP from WAVE.
    if (startsWith(b, 0, "RIFF") && startsWith(b, 8, "WEBP"))
        return QStringLiteral("image/webp");
    if (b.size() >= 18 && startsWith(b, 0, "BM") && isBmpHeaderSize(le32(b, 14)))
        return QStringLiteral("image/bmp");
    if (startsWith(b, 0, "%PDF"))
        return QStringLiteral("application/pdf");
    // Formats built on ZIP, such as .docx, are also reported as plain ZIP.
    if (startsWith(b, 0, "PK"))
        return QStringLiteral("application/zip");
    if (startsWith(b, 4, "ftyp"))
        return QStringLiteral("video/mp4");
    if (startsWith(b, 0, "ID3") || (u8(b, 0) == 0xFF && u8(b, 1) >= 0xE0))
        return QStringLiteral("audio/mpeg");
    if (startsWith(b, 0, "RIFF") && startsWith(b, 8, "WAVE"))
        return QStringLiteral("audio/wav");
    // Comes last because it is a loose text search; the binary signatures take precedence.
    if (isSvg(b))
        return QStringLiteral("image/svg+xml");
    return std::nullopt;
}

// Returns width and height, or none when the header is too short or the type is not handled, as
// with SVG.
std::optional<std::pair<int, int>> extractImageSize(const QByteArray &b, const QString &mime) {
    if (mime == QLatin1String("image/png")) {
        if (b.size() < 24)
            return std::nullopt;
        const quint32 w = be32(b, 16), h = be32(b, 20);
        // The fields are unsigned 32-bit, so a larger value would turn negative as an int.
        if (w > quint32(std::numeric_limits<int>::max()) || h > quint32(std::numeric_limits<int>::max()))
            return std::nullopt;
        return std::pair{int(w), int(h)};
    }
    if (mime == QLatin1String("image/gif")) {
        if (b.size() < 10)
            return std::nullopt;
        return std::pair{int(le16(b, 6)), int(le16(b, 8))};
    }
    if (mime == QLatin1String("image/bmp")) {
        if (b.size() < 18)
            return std::nullopt;
        // The 12-byte header has 16-bit dimensions; the longer ones have signed 32-bit ones, where
        // a negative height marks rows stored top-down. That is why the sign is dropped below.
        if (le32(b, 14) == 12) {
            if (b.size() < 22)
                return std::nullopt;
            return std::pair{int(le16(b, 18)), int(le16(b, 20))};
        }
        if (b.size() < 26)
            return std::nullopt;
        // The absolute value of INT_MIN does not fit: such a header is damaged and gives no size.
        const qint32 w = qint32(le32(b, 18)), h = qint32(le32(b, 22));
        if (w == std::numeric_limits<qint32>::min() || h == std::numeric_limits<qint32>::min())
            return std::nullopt;
        return std::pair{std::abs(w), std::abs(h)};
    }
    if (mime == QLatin1String("image/webp"))
        return webpSize(b);
    if (mime == QLatin1String("image/jpeg")) {
        if (b.size() < 4)
            return std::nullopt;
        return jpegSize(b);
    }
    return std::nullopt;
}

ResolvedResource::ResolvedResource(QByteArray bytes_, std::optional<int> height_, QString id_, QString mime_,
                                   std::optional<int> width_, std::optional<QString> suggestedFileName_)
    : id(std::move(id_)), bytes(std::move(bytes_)), mime(std::move(mime_)), width(width_), height(height_) {
    // Reads the members id and mime, as the parameters have been moved from. Without a given name,
    // id "abc" with image/png becomes "abc.png", while an id that already contains a dot is kept.
    if (suggestedFileName_)
        suggestedFileName = *suggestedFileName_;
    else
        suggestedFileName = id.contains(QLatin1Char('.')) ? id : id + mimeTypeToExtension(mime);
}

QString ResolvedResource::formattedSize() const {
    const qsizetype n = bytes.size();
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n >= 1048576)
        return QString::number(sizeMb(), 'f', 2) + QStringLiteral(" MB");
    return QString::number(sizeKb(), 'f', 1) + QStringLiteral(" KB");
}

QString ResolvedResource::dataUri() const {
    return QStringLiteral("data:") + mime + QStringLiteral(";base64,") + QString::fromLatin1(base64());
}

QString ResolvedResource::toString() const {
    return QStringLiteral("ResolvedResource(id: %1, mime: %2, size: %3)").arg(id, mime, formattedSize());
}

ResourceResolver::ResourceResolver(Loader loader) : m_loader(std::move(loader)) {}

// The size and key are read through the iterator, so the erase must come last. Taking the iterator
// by value matters as well: addToCache passes one stored in the index, and that slot disappears in
// the remove.
void ResourceResolver::evict(Entries::iterator it) {
    m_cacheBytes -= it->second.bytes.size();
    m_index.remove(it->first);
    m_cache.erase(it);
}

void ResourceResolver::addToCache(const QString &key, const ResolvedResource &resource) {
    const qint64 size = resource.bytes.size();
    if (size > kMaxCachedResourceBytes)
        return;
    // A later insertion under the same key replaces the earlier one.
    if (auto known = m_index.constFind(key); known != m_index.cend())
        evict(*known);
    // Drops from the front, the oldest insertion; cache hits do not move an entry back. The total
    // counts resource bytes only.
    while (m_cacheBytes + size > kMaxCacheBytes && !m_cache.empty())
        evict(m_cache.begin());
    m_cache.emplace_back(key, resource);
    // The index keeps an iterator, so the container must leave iterators valid while other entries
    // come and go.
    m_index.insert(key, std::prev(m_cache.end()));
    m_cacheBytes += size;
}

// The ids are taken by value because the coroutine can outlive the caller's strings while it waits
// for the loader.
QCoro::Task<std::optional<ResolvedResource>> ResourceResolver::resolve(QString noteId, QString resourceId) {
    const QString key = noteId + QLatin1Char(':') + resourceId;
    if (auto cached = m_index.constFind(key); cached != m_index.cend())
        co_return (*cached)->second;
    if (!m_loader)
        co_return std::nullopt;
    std::optional<QByteArray> bytes = co_await m_loader(noteId, resourceId);
    // Failed and empty loads are not cached, so the next call asks the loader again.
    if (!bytes || bytes->isEmpty())
        co_return std::nullopt;
    // Content beats the name: PNG bytes under "photo.jpg" become image/png.
    const QString mime = detectMimeFromBytes(*bytes).value_or(guessMimeType(resourceId));
    std::optional<int> width, height;
    if (mime.startsWith(QLatin1String("image/"))) {
        if (auto size = extractImageSize(*bytes, mime)) {
            width = size->first;
            height = size->second;
        }
    }
    // Moves the bytes out, so type and size must be worked out before this. Height is passed ahead
    // of the id and width after the mime; both are optional ints, so swapping them would still
    // compile.
    ResolvedResource resource(std::move(*bytes), height, resourceId, mime, width);
    addToCache(key, resource);
    co_return resource;
}

} // namespace zd
