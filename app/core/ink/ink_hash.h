#pragma once
// Field hashing shared by the ink values: equal values hash equally (0.0 and -0.0 alike).
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <optional>

namespace zd::inkhash {

inline size_t combine(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }
inline size_t of(double v) { return std::hash<double>{}(v); }
inline size_t of(qint64 v) { return std::hash<qint64>{}(v); }
inline size_t of(int v) { return std::hash<int>{}(v); }
inline size_t of(quint32 v) { return std::hash<quint32>{}(v); }
inline size_t of(bool v) { return v ? 1231 : 1237; }
inline size_t of(const QString &v) { return qHash(v); }
template <typename T>
size_t of(const std::optional<T> &v) {
    return v ? combine(1, of(*v)) : 0;
}

} // namespace zd::inkhash
