#pragma once
// Handwriting for tests: text written as the strokes of a Hershey single-stroke font (Debian's
// hershey-fonts-data), one polyline per pen-down run, y growing downwards.
#include <QFile>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd::test {

struct HersheyGlyph {
    int left = 0;
    int right = 0;
    QList<QList<QPointF>> strokes; // font units, origin on the glyph's centre line
};

// The printable ASCII glyphs of a font file (space first); none when it cannot be read.
inline std::optional<QList<HersheyGlyph>> readHersheyFont(
    const QString &path = QStringLiteral("/usr/share/hershey-fonts/futural.jhf")) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<HersheyGlyph> glyphs;
    QByteArray pending;
    for (QByteArray raw : file.readAll().split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        // A long glyph goes on over the next lines, which carry only coordinate pairs.
        const QByteArray line = pending + raw;
        if (line.size() < 10)
            continue;
        const int count = line.mid(5, 3).trimmed().toInt();
        if (line.size() < 8 + 2 * count) { // a glyph continued on the next line
            pending = line;
            continue;
        }
        pending.clear();
        HersheyGlyph g;
        g.left = line[8] - 'R';
        g.right = line[9] - 'R';
        QList<QPointF> run;
        for (int i = 1; i < count; ++i) {
            const char a = line[8 + 2 * i];
            const char b = line[9 + 2 * i];
            if (a == ' ' && b == 'R') {
                if (!run.isEmpty())
                    g.strokes << run;
                run.clear();
                continue;
            }
            run << QPointF(a - 'R', b - 'R');
        }
        if (!run.isEmpty())
            g.strokes << run;
        glyphs << g;
    }
    return glyphs;
}

// `text` (printable ASCII) as strokes whose capitals are about `height` tall, starting at
// `origin` (the left end of the line's centre).
inline QList<QList<QPointF>> hersheyStrokes(const QList<HersheyGlyph> &font, const QString &text, double height,
                                            QPointF origin) {
    const double scale = height / 21.0; // capitals span 21 font units
    QList<QList<QPointF>> out;
    double x = origin.x();
    for (const QChar c : text) {
        const int index = c.unicode() - 32;
        if (index < 0 || index >= font.size())
            continue;
        const HersheyGlyph &g = font[index];
        for (const QList<QPointF> &run : g.strokes) {
            QList<QPointF> stroke;
            for (const QPointF &p : run)
                stroke << QPointF(x + (p.x() - g.left) * scale, origin.y() + p.y() * scale);
            out << stroke;
        }
        x += (g.right - g.left) * scale;
    }
    return out;
}

} // namespace zd::test
