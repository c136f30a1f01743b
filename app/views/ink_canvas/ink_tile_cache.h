#pragma once
// Tiles of 1024 × 1024 canvas pixels of a drawing's strokes, kept between frames so a
// large canvas repaints by drawing stored tiles instead of every stroke again. At most
// 16 tiles stay, least recently used dropped first. The cache does not see changes of
// the strokes: whoever changes them invalidates their bounds.
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <list>
#include <optional>

namespace zd {

struct TileKey {
    int column = 0;
    int row = 0;
    bool operator==(const TileKey &) const = default;
};

inline size_t qHash(const TileKey &key, size_t seed = 0) { return qHashMulti(seed, key.column, key.row); }

// One recorded tile: the strokes over it rasterised at `scale` device pixels per canvas pixel.
struct InkTile {
    QImage image;
    double scale = 1;
};

class InkTileCache {
public:
    static constexpr double tileSize = 1024.0;
    static constexpr int maxTiles = 16;

    InkTileCache() = default;

    // The keys of the tiles a rectangle touches, row by row, top row first.
    static QList<TileKey> tilesIntersecting(const QRectF &rect);

    void put(int column, int row, InkTile tile);
    // The cached tile, made the newest; none on a miss.
    const InkTile *take(const TileKey &key);
    bool contains(const TileKey &key) const { return m_index.contains(key); }
    void invalidateRect(const QRectF &rect);
    // Drops all tiles when the colour mode changes.
    void syncColorMode(bool night);
    // Drops all tiles when the painted resolution changes.
    void syncScale(double scale);
    void clear();
    bool isNotEmpty() const { return !m_tiles.empty(); }
    int size() const { return int(m_tiles.size()); }
    // Keys oldest first.
    QList<TileKey> keys() const;

private:
    using Entry = std::pair<TileKey, InkTile>;
    std::list<Entry> m_tiles; // oldest first
    QHash<TileKey, std::list<Entry>::iterator> m_index;
    std::optional<bool> m_lastNightInk;
    std::optional<double> m_lastScale;
};

} // namespace zd
