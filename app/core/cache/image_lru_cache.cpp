#include "core/cache/image_lru_cache.h"

namespace zd {

ImageLruCache &ImageLruCache::instance() {
    static ImageLruCache cache;
    return cache;
}

void ImageLruCache::removeIt(std::list<Entry>::iterator it) {
    total_ -= it->bytes.size();
    index_.remove(it->key);
    order_.erase(it);
}

std::optional<QByteArray> ImageLruCache::get(const QString &key, const ImageStamp &stamp) {
    const auto found = index_.constFind(key);
    if (found == index_.constEnd())
        return std::nullopt;
    const auto it = found.value();
    if (!(it->stamp == stamp)) {
        removeIt(it); // the file changed on disk
        return std::nullopt;
    }
    order_.splice(order_.end(), order_, it);
    return it->bytes;
}

void ImageLruCache::put(const QString &key, const QByteArray &bytes, const ImageStamp &stamp) {
    if (const auto found = index_.constFind(key); found != index_.constEnd())
        removeIt(found.value());
    order_.push_back(Entry{key, bytes, stamp});
    index_[key] = std::prev(order_.end());
    total_ += bytes.size();
    while (total_ > kCapacityBytes && !order_.empty())
        removeIt(order_.begin());
}

void ImageLruCache::evictForNote(const QString &noteId) {
    const QString prefix = noteId + QLatin1Char('/');
    for (auto it = order_.begin(); it != order_.end();) {
        auto next = std::next(it);
        if (it->key.startsWith(prefix))
            removeIt(it);
        it = next;
    }
}

void ImageLruCache::clear() {
    order_.clear();
    index_.clear();
    total_ = 0;
}

} // namespace zd
