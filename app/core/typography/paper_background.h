#pragma once
// Paper: the paper colour and, by paper kind, ruled rows, a grid, dots, Cornell or to-do
// lines, drawn in the line colour and line style of the settings. The painters draw onto
// any QPainter (editor page, ink canvas, thumbnails, exported images); each can tell
// whether a new configuration needs a repaint.
#include "core/typography/editor_typography.h"
#include "core/typography/paper_line_styles.h"

#include <QColor>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace zd {

// A colour from a settings text: "#" removed; empty → transparent; RRGGBB opaque; AARRGGBB;
// any other length (or digits that are not hexadecimal) → opaque white.
QColor hex(const QString &text);
LabelList getPaperLabels(TranslationSet set);
inline LabelList getPaperLabels() { return getPaperLabels(currentTranslationSet()); }

inline const QColor kCreamPaper = QColor::fromRgba(0xFFFFFBF2);
inline const QColor kKraftPaper = QColor::fromRgba(0xFFFAE7CF);

struct CanvasRowsPainter {
    QColor color;
    QString lineStyle;
    double spacing = 0;
    double phase = 0;
    std::optional<double> firstLine;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool operator==(const CanvasRowsPainter &) const = default;
    bool shouldRepaint(const CanvasRowsPainter &old) const { return !(old == *this); }
};

enum class GridType { full, verticalOnly, dots };

struct GridPaperPainter {
    QColor paperColor;
    QColor lineColor;
    QString lineStyle;
    GridType type = GridType::full;
    double spacing = 0;
    double phase = 0;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool operator==(const GridPaperPainter &) const = default;
    bool shouldRepaint(const GridPaperPainter &old) const { return !(old == *this); }
};

struct CornellPaperPainter {
    QColor paperColor;
    QColor lineColor;
    QString lineStyle;
    double spacing = 0;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool operator==(const CornellPaperPainter &) const = default;
    bool shouldRepaint(const CornellPaperPainter &old) const { return !(old == *this); }
};

struct TodoPaperPainter {
    QColor paperColor;
    QColor lineColor;
    double spacing = 0;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool operator==(const TodoPaperPainter &) const = default;
    bool shouldRepaint(const TodoPaperPainter &old) const { return !(old == *this); }
};

// The colour of a paper's lines: the given one, faint black when none is given.
QColor lineColorOf(const QString &lineColorHex);

// The editor's ruled lines under its text rows, following the scroll and leaving out the
// note header.
struct LinedBgPainter {
    double lineHeight = 0;
    double baseline = 0;
    double scrollOffset = 0;
    double topPadding = 0;
    QColor color;
    QString lineStyle;
    double devicePixelRatio = 1;
    double belowBaseline = 0;
    std::shared_ptr<HeightNotifier> skipDocTop;

    void paint(QPainter &painter, const QSizeF &size) const;
    // The top of the band the lines are drawn in.
    double clipTop() const;
    bool operator==(const LinedBgPainter &) const = default;
    bool shouldRepaint(const LinedBgPainter &old) const { return !(old == *this); }
};

// The paper behind a page: picks the painter for the paper kind.
struct PaperBackground {
    QString paperStyle;
    QString paperColorHex;
    QString lineColorHex;
    QString lineStyle;
    double lineSpacing = 0;
    double phase = 0;
    bool todoMargin = false;
    bool verticalGridOnly = false;
    bool paintsRows = false;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool operator==(const PaperBackground &) const = default;
};

// Only the ruled rows of the kinds that have them.
struct PaperRows {
    QString paperStyle;
    QString lineColorHex;
    QString lineStyle;
    double spacing = 0;
    std::optional<double> firstLine;

    static bool stylePaintsRows(const QString &paperStyle);
    void paint(QPainter &painter, const QSizeF &size) const;
    bool operator==(const PaperRows &) const = default;
};

void paintInkCanvasPaper(QPainter &painter, const QSizeF &size, const QString &lineColorHex, const QString &lineStyle,
                         const QColor &paperColor, const QString &paperStyle, double lineSpacing);

} // namespace zd
