#pragma once
// A cell's fill does not jump when it changes (hover, selection, active cell, a stored colour):
// it fades from the colour shown to the new one over 200 ms. The fades are kept per cell of one
// table; the first fill a cell shows appears at once.
#include <QColor>
#include <QHash>

#include <utility>
#include <vector>

namespace zd {

class CellFillFades {
public:
    static constexpr qint64 kDurationMs = 200;

    // The fill to paint now for the cell whose fill is `target`. A target other than the last
    // one starts a fade from the colour shown at `nowMs`.
    QColor shown(int row, int col, const QColor &target, qint64 nowMs);
    // A fade still runs at `nowMs` (the table paints again until it ends).
    bool running(qint64 nowMs) const { return nowMs < m_lastEndMs; }
    void clear();
    int tracked() const { return int(m_fades.size()); }
    // The cells whose fill is still on its way at `nowMs` (or ended after `sinceMs`), as row, col.
    std::vector<std::pair<int, int>> fadingCells(qint64 sinceMs) const;

private:
    struct Fade {
        QColor from;
        QColor to;
        qint64 startMs = 0;
    };
    QHash<quint64, Fade> m_fades;
    qint64 m_lastEndMs = 0;
};

// The colour `t` (0 ... 1) of the way from `from` to `to`, mixed with premultiplied alpha so a
// fade out of or into transparent keeps its hue.
QColor mixFill(const QColor &from, const QColor &to, double t);

} // namespace zd
