/*
 * Keeps attachment bytes in a list ordered by last use, with a hash from key to list position. A
 * hit in `get` moves its entry to the back, and `put` evicts from the front. `removeIt` keeps
 * list, hash and byte total in step.
 */
#include "core/cache/image_lru_cache.h"

namespace zd {

ImageLruCache &ImageLruCache::instance() {
    static ImageLruCache cache;
    return cache;
}

void ImageLruCache::removeIt(std::list<Entry>::iterator it) {
    m_total -= it->bytes.size();
    m_index.remove(it->key);
    // Erased last, because `it->key` lives in the list node.
    m_order.erase(it);
}

std::optional<QByteArray> ImageLruCache::get(const QString &key, const ImageStamp &stamp) {
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    const auto it = found.value();
    if (!(it->stamp == stamp)) {
        removeIt(it); // the file changed on disk
        return std::nullopt;
    }
    m_order.splice(m_order.end(), m_order, it);
    return it->bytes;
}

void ImageLruCache::put(const QString &key, const QByteArray &bytes, const ImageStamp &stamp) {
    if (const auto found = m_index.constFind(key); found != m_index.constEnd())
        removeIt(found.value());
    m_order.push_back(Entry{key, bytes, stamp});
    m_index[key] = std::prev(m_order.end());
    m_total += bytes.size();
    // Bytes larger than the whole capacity push out everything, themselves included.
    while (m_total > kCapacityBytes && !m_order.empty())
        removeIt(m_order.begin());
}

void ImageLruCache::evictForNote(const QString &noteId) {
    // The slash keeps note "n1" from matching keys of "n12".
    const QString prefix = noteId + QLatin1Char('/');
    for (auto it = m_order.begin(); it != m_order.end();) {
        auto next = std::next(it);
        if (it->key.startsWith(prefix))
            removeIt(it);
        it = next;
    }
}

void ImageLruCache::clear() {
    m_order.clear();
    m_index.clear();
    m_total = 0;
}

} // namespace zd
