/*
 * Keeps rasterised tiles in a list ordered by use, with a hash from key to list node for lookup.
 * `put` and `take` move a tile to the back, and `put` drops tiles from the front once there are
 * too many. The hash stores list iterators, which stay valid while other nodes are moved or
 * erased, so each removal has to update both containers.
 */
#include "views/ink_canvas/ink_tile_cache.h"

#include <QDebug>
#include <cmath>

namespace zd {

namespace {

constexpr qint64 kMaxEnumeratedTiles = 1 << 20;

} // namespace

QList<TileKey> InkTileCache::tilesIntersecting(const QRectF &rect) {
    const double left = rect.left(), top = rect.top(), right = rect.right(), bottom = rect.bottom();
    // Written as negated comparisons so that NaN edges are turned away along with empty
    // rectangles.
    if (!(left < right) || !(top < bottom) || !std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
        !std::isfinite(bottom))
        return {};
    // The clamp comes before the conversion because a double outside the range of int has no
    // defined result. `floor` puts -1 in column -1, not 0.
    auto index = [](double v) { return int(std::clamp(std::floor(v / tileSize), -2.0e9, 2.0e9)); };
    // Right and bottom edges are exclusive: a rectangle from 0 to 1024 touches column 0 only.
    const int c0 = index(left), c1 = index(right - 1e-9), r0 = index(top), r1 = index(bottom - 1e-9);
    const qint64 count = (qint64(c1) - c0 + 1) * (qint64(r1) - r0 + 1);
    if (count > kMaxEnumeratedTiles) {
        qWarning("[InkTiles] a rectangle of %lld tiles is too large to enumerate", count);
        return {};
    }
    QList<TileKey> keys;
    keys.reserve(qsizetype(count));
    for (qint64 r = r0; r <= r1; ++r)
        for (qint64 c = c0; c <= c1; ++c)
            keys.append({int(c), int(r)});
    return keys;
}

void InkTileCache::put(int column, int row, InkTile tile) {
    const TileKey key{column, row};
    if (const auto it = m_index.find(key); it != m_index.end()) {
        m_tiles.erase(*it);
        m_index.erase(it);
    }
    m_tiles.emplace_back(key, std::move(tile));
    m_index.insert(key, std::prev(m_tiles.end()));
    while (m_tiles.size() > size_t(maxTiles)) {
        m_index.remove(m_tiles.front().first);
        m_tiles.pop_front();
    }
}

// `splice` relinks the node without copying the image, and the iterator in the index stays good.
// The returned pointer holds only until the tile is replaced, evicted, invalidated or cleared.
const InkTile *InkTileCache::take(const TileKey &key) {
    const auto it = m_index.find(key);
    if (it == m_index.end())
        return nullptr;
    m_tiles.splice(m_tiles.end(), m_tiles, *it);
    return &m_tiles.back().second;
}

void InkTileCache::invalidateRect(const QRectF &rect) {
    if (!(rect.left() < rect.right()) || !(rect.top() < rect.bottom()))
        return;
    // The cached tiles are few; a huge rectangle must not enumerate its keys.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        const QRectF tile(it->first.column * tileSize, it->first.row * tileSize, tileSize, tileSize);
        // The same exclusive edges as in `tilesIntersecting`, so both agree on which tiles a
        // rectangle touches.
        const bool touches = rect.right() - 1e-9 >= tile.left() && rect.left() < tile.right() &&
                             rect.bottom() - 1e-9 >= tile.top() && rect.top() < tile.bottom();
        if (touches) {
            // The key is read from the node, so the index entry has to go before the node does.
            m_index.remove(it->first);
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
}

void InkTileCache::syncColorMode(bool night) {
    // The first call has nothing to compare with and just records the mode.
    if (m_lastNightInk && *m_lastNightInk != night)
        clear();
    m_lastNightInk = night;
}

void InkTileCache::syncScale(double scale) {
    if (m_lastScale && *m_lastScale != scale)
        clear();
    m_lastScale = scale;
}

void InkTileCache::clear() {
    m_tiles.clear();
    m_index.clear();
}

QList<TileKey> InkTileCache::keys() const {
    QList<TileKey> keys;
    for (const auto &entry : m_tiles)
        keys.append(entry.first);
    return keys;
}

} // namespace zd
