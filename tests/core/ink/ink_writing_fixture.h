#pragma once
// Synthetic handwriting for the segmentation and mark-filter tests: letters are zigzags of
// a fixed height, words are rows of letters, lines are rows of words.
#include "core/ink/ink_line_segmenter.h"

#include <QPointF>
#include <cmath>
#include <numbers>

namespace zd::test {

inline constexpr double kLetterHeight = 20;
inline constexpr double kLetterWidth = 10;
inline constexpr double kLetterPitch = 14;

inline StrokeEntityPtr inkStrokeOf(const QList<QPointF> &points, quint64 id) {
    InkStroke s;
    s.id = id;
    for (const QPointF &p : points) {
        InkPoint ip;
        ip.x = decltype(ip.x)(p.x());
        ip.y = decltype(ip.y)(p.y());
        s.points.append(ip);
    }
    return StrokeEntity::fromStroke(s);
}

inline quint64 idOf(const StrokeEntityPtr &s) { return s->toStroke().id; }

inline QList<quint64> idsOf(const QList<StrokeEntityPtr> &strokes) {
    QList<quint64> ids;
    for (const StrokeEntityPtr &s : strokes)
        ids.append(idOf(s));
    return ids;
}

// One letter standing on `baseline`, its top kLetterHeight above.
inline QList<QPointF> letterPoints(double x, double baseline, double height = kLetterHeight) {
    return {{x, baseline}, {x + kLetterWidth / 3, baseline - height}, {x + 2 * kLetterWidth / 3, baseline},
            {x + kLetterWidth, baseline - height}};
}

// Appends a word of `letters` letters starting at x; ids count up from `nextId`.
inline void addWord(QList<StrokeEntityPtr> &out, quint64 &nextId, double x, double baseline, int letters) {
    for (int i = 0; i < letters; ++i)
        out.append(inkStrokeOf(letterPoints(x + i * kLetterPitch, baseline), nextId++));
}

inline double wordWidth(int letters) { return letters * kLetterPitch - (kLetterPitch - kLetterWidth); }

// A horizontal run of points, nearly straight.
inline QList<QPointF> rulePoints(QPointF from, double length, int count = 30) {
    QList<QPointF> p;
    for (int i = 0; i < count; ++i)
        p.append(from + QPointF(length * i / (count - 1), (i % 2) * 0.5));
    return p;
}

// An arc of an axis-aligned ellipse, count + 1 points.
inline QList<QPointF> loopPoints(QPointF centre, double rx, double ry, double sweep = 2 * std::numbers::pi,
                                 int count = 64) {
    QList<QPointF> p;
    for (int i = 0; i <= count; ++i) {
        const double t = std::numbers::pi + sweep * i / count;
        p.append(QPointF(centre.x() + rx * std::cos(t), centre.y() + ry * std::sin(t)));
    }
    return p;
}

} // namespace zd::test
