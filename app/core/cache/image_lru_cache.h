#pragma once
// The process-wide cache of decrypted attachment bytes, keyed by note id + "/" + resource
// id. An entry is valid while the encrypted file's modification time and size are
// unchanged; the least recently used entries go first beyond 100 MiB.
#include <QByteArray>
#include <QString>
#include <list>
#include <optional>
#include <QHash>

namespace zd {

struct ImageStamp {
    qint64 modifiedMs = 0;
    qint64 size = 0;
    bool operator==(const ImageStamp &) const = default;
};

class ImageLruCache {
public:
    static constexpr qint64 kCapacityBytes = 104'857'600;

    static ImageLruCache &instance();
    static QString cacheKey(const QString &noteId, const QString &resourceId) {
        return noteId + QLatin1Char('/') + resourceId;
    }

    std::optional<QByteArray> get(const QString &key, const ImageStamp &stamp);
    void put(const QString &key, const QByteArray &bytes, const ImageStamp &stamp);
    void evictForNote(const QString &noteId);
    void clear();

    qint64 totalBytes() const { return m_total; }
    int size() const { return static_cast<int>(m_order.size()); }
    bool contains(const QString &key) const { return m_index.contains(key); }

private:
    struct Entry {
        QString key;
        QByteArray bytes;
        ImageStamp stamp;
    };
    void removeIt(std::list<Entry>::iterator it);

    std::list<Entry> m_order; // front: least recently used
    QHash<QString, std::list<Entry>::iterator> m_index;
    qint64 m_total = 0;
};

} // namespace zd
