#pragma once
// Images and attachments that exported blocks name by resource id: their bytes, recognised
// MIME type and (for images) pixel size, fetched once per run and cached within bounds.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <QHash>

#include <functional>
#include <list>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

QString mimeTypeToExtension(const QString &mime);
QString extensionToMimeType(const QString &extension);
// "application/octet-stream" for a name without "."; else by the text from the last "." on.
QString guessMimeType(const QString &fileName);
// Recognised from the first bytes; none for fewer than 12 bytes or an unknown signature.
std::optional<QString> detectMimeFromBytes(const QByteArray &bytes);
bool isSvg(const QByteArray &bytes);
// Pixel size read from the header of a PNG, JPEG, GIF, WebP or BMP; none when unreadable.
std::optional<std::pair<int, int>> extractImageSize(const QByteArray &bytes, const QString &mime);

class ResolvedResource {
public:
    ResolvedResource() = default;
    ResolvedResource(QByteArray bytes, std::optional<int> height, QString id, QString mime, std::optional<int> width,
                     std::optional<QString> suggestedFileName = std::nullopt);

    QString id;
    QByteArray bytes;
    QString mime;
    std::optional<int> width;
    std::optional<int> height;
    QString suggestedFileName;

    bool isImage() const { return mime.startsWith(QLatin1String("image/")); }
    double sizeKb() const { return double(bytes.size()) / 1024.0; }
    double sizeMb() const { return double(bytes.size()) / 1048576.0; }
    QString formattedSize() const;
    QByteArray base64() const { return bytes.toBase64(); }
    QString dataUri() const;
    QString toString() const;
};

class ResourceEmbedPolicy {
public:
    static constexpr qsizetype kInlineLimitBytes = 204800;
    static bool shouldInline(const ResolvedResource &resource) { return resource.bytes.size() < kInlineLimitBytes; }
};

// Resolves resources through the run's loader and keeps the results for the run: at most
// 50 MiB in all, the oldest dropped first; a resource above 25 MiB is returned uncached.
class ResourceResolver {
public:
    using Loader = std::function<QCoro::Task<std::optional<QByteArray>>(QString noteId, QString resourceId)>;
    static constexpr qint64 kMaxCachedResourceBytes = 26214400;
    static constexpr qint64 kMaxCacheBytes = 52428800;

    explicit ResourceResolver(Loader loader);
    ResourceResolver(const ResourceResolver &) = delete;
    ResourceResolver &operator=(const ResourceResolver &) = delete;

    QCoro::Task<std::optional<ResolvedResource>> resolve(QString noteId, QString resourceId);
    // Puts a resolved resource into the cache under `key` by the cache's limits.
    void addToCache(const QString &key, const ResolvedResource &resource);

    qint64 cacheBytes() const { return m_cacheBytes; }
    qsizetype cacheSize() const { return qsizetype(m_cache.size()); }
    bool isCached(const QString &key) const { return m_index.contains(key); }

private:
    using Entries = std::list<std::pair<QString, ResolvedResource>>;
    void evict(Entries::iterator it);

    Loader m_loader;
    Entries m_cache; // insertion order, oldest first
    QHash<QString, Entries::iterator> m_index;
    qint64 m_cacheBytes = 0;
};

} // namespace zd
