/*
 * Compares ink strokes and hashes strokes and their samples. The stroke hash draws on the same
 * fields as the comparison, so a new field belongs in both.
 */
#include "core/ink/ink_stroke.h"

#include "core/ink/ink_hash.h"

namespace zd {

bool InkStroke::operator==(const InkStroke &other) const {
    if (this == &other)
        return true;
    // The points come last, so the long lists are compared only when everything else matches.
    return id == other.id && layerId == other.layerId && color == other.color && tool == other.tool &&
           width == other.width && pencilTexture == other.pencilTexture && points == other.points;
}

size_t qHash(const InkPoint &p, size_t seed) {
    using namespace inkhash;
    size_t h = combine(seed, of(p.x));
    h = combine(h, of(p.y));
    h = combine(h, of(p.pressure));
    h = combine(h, of(p.tiltX));
    h = combine(h, of(p.tiltY));
    return combine(h, of(p.timeOffset));
}

size_t qHash(const InkStroke &s, size_t seed) {
    using namespace inkhash;
    size_t h = combine(seed, of(s.id));
    h = combine(h, of(s.layerId));
    h = combine(h, of(s.color));
    h = combine(h, of(int(s.tool)));
    h = combine(h, of(s.width));
    h = combine(h, of(s.pencilTexture));
    // Each point's hash is seeded with the running one, chaining them in stroke order.
    for (const InkPoint &p : s.points)
        h = qHash(p, h);
    return h;
}

} // namespace zd
