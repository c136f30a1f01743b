#pragma once
// The boxes a page thumbnail is built from. Each lays itself out within a width, paints
// itself at a point and may carry a key; keys beginning with "block:" are collected into the
// page's block rectangles. Columns can stop laying out below a given height, so that a page
// never measures content it cannot show.
#include "folivane/layout/text_style.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QTextLayout>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace zd {

using ThumbPaint = std::function<void(QPainter &painter, const QRectF &rect)>;

class ThumbBox {
public:
    explicit ThumbBox(QString key = {}) : m_key(std::move(key)) {}
    virtual ~ThumbBox() = default;
    ThumbBox(const ThumbBox &) = delete;
    ThumbBox &operator=(const ThumbBox &) = delete;

    const QString &key() const { return m_key; }
    void setKey(QString key) { m_key = std::move(key); }
    // Lays out within `maxWidth` (finite) and returns the size taken.
    virtual QSizeF layout(double maxWidth) = 0;
    QSizeF size() const { return m_size; }
    virtual void paint(QPainter &painter, const QPointF &topLeft) const = 0;
    // The laid-out children with their offsets inside this box.
    virtual void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const {
        Q_UNUSED(visit)
    }
    // Records this box and its descendants whose keys begin with "block:", the first one of
    // a key winning.
    void collectBlockRects(const QPointF &origin, QHash<QString, QRectF> &out) const;

protected:
    QSizeF m_size;

private:
    QString m_key;
};

using ThumbBoxPtr = std::unique_ptr<ThumbBox>;

// Empty space of a fixed height (and, when given, a fixed width).
class ThumbSpace final : public ThumbBox {
public:
    explicit ThumbSpace(double height, std::optional<double> width = std::nullopt, QString key = {})
        : ThumbBox(std::move(key)), m_height(height), m_width(width) {}
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &, const QPointF &) const override {}

private:
    double m_height;
    std::optional<double> m_width;
};

// One styled piece of a text: characters, or an inline picture standing on one character.
struct ThumbTextPiece {
    QString text;
    folivane::TextStyle style;
    std::optional<QImage> inlineImage; // drawn at `inlineSize`, centred on its line
    QSizeF inlineSize;
};

struct ThumbTextOptions {
    std::optional<int> maxLines; // none: no limit
    bool ellipsis = true;        // the last shown line ends with "…" when text is cut
    Qt::Alignment align = Qt::AlignLeft;
    bool noWrap = false;
    // Report the width of the longest line instead of the full width.
    bool shrinkWrap = false;
    // An empty text still takes one line of the base style.
    bool keepEmptyLine = false;
};

// Styled text wrapped to the width, each line at least the base style's line height, cut to
// a number of lines when one is given.
class ThumbText final : public ThumbBox {
public:
    ThumbText(std::vector<ThumbTextPiece> pieces, folivane::TextStyle base, ThumbTextOptions options = {}, QString key = {});
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

    const QString &text() const { return m_text; }
    const std::vector<ThumbTextPiece> &pieces() const { return m_pieces; }
    const folivane::TextStyle &baseStyle() const { return m_base; }
    int lineCount() const { return int(m_lineTops.size()); }
    bool elided() const { return m_elided; }
    // Top of the first line to its baseline (0 without lines).
    double firstBaseline() const;

private:
    std::vector<ThumbTextPiece> m_pieces;
    folivane::TextStyle m_base;
    ThumbTextOptions m_options;
    QString m_text;
    QTextLayout m_layout;
    std::vector<std::pair<int, size_t>> m_inline; // character offset → piece index
    std::vector<double> m_lineTops;
    std::vector<double> m_lineHeights;
    bool m_elided = false;
    QFont m_ellipsisFont;
    QColor m_ellipsisColor;
};

// A child inside insets with a painted background and foreground.
class ThumbFrame final : public ThumbBox {
public:
    struct Look {
        double left = 0, top = 0, right = 0, bottom = 0;
        ThumbPaint background;
        ThumbPaint foreground;
        bool shrinkWrap = false;      // as wide as the child needs
        std::optional<double> maxWidth;
        std::optional<double> fixedHeight;
        double minHeight = 0;
        Qt::Alignment childAlign = Qt::AlignLeft | Qt::AlignTop;
        // Clip the child (and the background) to the box, with this corner radius.
        std::optional<double> clipRadius;
    };
    ThumbFrame(ThumbBoxPtr child, Look look, QString key = {});
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const override;
    ThumbBox *child() const { return m_child.get(); }

private:
    ThumbBoxPtr m_child;
    Look m_look;
    QPointF m_childOffset;
};

// A picture of a fixed height: as wide as offered unless a width is given.
class ThumbPicture final : public ThumbBox {
public:
    ThumbPicture(std::optional<double> width, double height, ThumbPaint paint, QString key = {});
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

private:
    std::optional<double> m_width;
    double m_height;
    ThumbPaint m_paint;
};

// A picture whose height follows the width it is given (width ÷ aspect).
class ThumbAspectPicture final : public ThumbBox {
public:
    ThumbAspectPicture(double aspect, ThumbPaint paint, std::optional<double> maxHeight = std::nullopt, QString key = {});
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

private:
    double m_aspect;
    ThumbPaint m_paint;
    std::optional<double> m_maxHeight;
};

// Children side by side. A cell with a width keeps it; cells without share the rest equally.
class ThumbRow final : public ThumbBox {
public:
    struct Cell {
        ThumbBoxPtr box;
        std::optional<double> width;
        double gapAfter = 0;
    };
    enum class VAlign { top, center };
    ThumbRow(std::vector<Cell> cells, VAlign valign = VAlign::top, QString key = {});
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const override;
    // Rows as tall as their tallest cell; every cell box gets that height for painting.
    const std::vector<QRectF> &cellRects() const { return m_rects; }

private:
    std::vector<Cell> m_cells;
    VAlign m_valign;
    std::vector<QRectF> m_rects;
};

// Children flowing left to right, wrapping into rows.
class ThumbWrap final : public ThumbBox {
public:
    ThumbWrap(std::vector<ThumbBoxPtr> children, double spacing, double runSpacing, bool center, QString key = {});
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const override;

private:
    std::vector<ThumbBoxPtr> m_children;
    double m_spacing;
    double m_runSpacing;
    bool m_center;
    std::vector<QPointF> m_pos;
};

enum class ThumbAlign { start, center, end, stretch };

// Children stacked top to bottom. Each child is laid out at the column's width; one that
// takes less is placed by the cross alignment. With `stopBelow`, children that would start
// below that height are neither laid out nor painted.
class ThumbColumn final : public ThumbBox {
public:
    struct Item {
        ThumbBoxPtr box;
        double spaceAbove = 0;
        double indent = 0;
    };
    ThumbColumn(std::vector<Item> items, ThumbAlign align = ThumbAlign::stretch, QString key = {});
    void setStopBelow(std::optional<double> y) { m_stopBelow = y; }
    void append(Item item) { m_items.push_back(std::move(item)); }
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const override;
    const std::vector<Item> &items() const { return m_items; }
    int laidOutCount() const { return m_laidOut; }
    const std::vector<QRectF> &childRects() const { return m_rects; }

private:
    std::vector<Item> m_items;
    ThumbAlign m_align;
    std::optional<double> m_stopBelow;
    std::vector<QRectF> m_rects;
    int m_laidOut = 0;
};

// Children at fixed rectangles over an area of a given height, painted in order.
class ThumbCanvas final : public ThumbBox {
public:
    struct Placed {
        ThumbBoxPtr box;
        QRectF rect;
    };
    ThumbCanvas(std::vector<Placed> children, double height, ThumbPaint underlay = {}, QString key = {});
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const override;

private:
    std::vector<Placed> m_children;
    double m_height;
    ThumbPaint m_underlay;
};

// A child laid out at `width ÷ scale` and painted scaled by `scale` from its top left.
class ThumbScaled final : public ThumbBox {
public:
    ThumbScaled(ThumbBoxPtr child, double scale, QString key = {});
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const override;

private:
    ThumbBoxPtr m_child;
    double m_scale;
};

// Rounds its child's height up to whole units.
class ThumbSnap final : public ThumbBox {
public:
    ThumbSnap(ThumbBoxPtr child, double unit, QString key = {});
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const override;
    ThumbBox *child() const { return m_child.get(); }

private:
    ThumbBoxPtr m_child;
    double m_unit;
};

// A style's font, with its family fallback list applied.
QFont thumbFontOf(const folivane::TextStyle &style, double defaultSize = 11);
// The image scaled to cover `rect` (cut at the edges, centred).
void thumbPaintCover(QPainter &painter, const QImage &image, const QRectF &rect);
// The image scaled to fit inside `rect` (aspect kept, centred).
void thumbPaintContain(QPainter &painter, const QImage &image, const QRectF &rect);

} // namespace zd
