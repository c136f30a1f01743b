#pragma once
// The small drawings of block dragging: the grip (six dots, or three lines) that says "this
// can be dragged", and the handle that the gutter shows beside the hovered block. The grip is
// also drawn by other chrome (the section pill, tag chips, ink popovers), so it is a widget of
// its own and a painting function for views that draw it inside their own box.
#include <QColor>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;
class QVariantAnimation;

namespace zd {

// The four colours of the drag chrome, derived from the page: the page itself, its ink, its
// subtle ink and the accent.
struct BlockDragColors {
    QColor surface = Qt::white;
    QColor ink = QColor(0x21, 0x21, 0x21);
    QColor subtle = QColor(0xA0, 0xA0, 0xA0);
    QColor accent = QColor(0x21, 0x96, 0xF3);
    bool operator==(const BlockDragColors &) const = default;

    // The page colour, its high-contrast and subtle inks, and the accent given.
    static BlockDragColors forPage(const QColor &paper, const QColor &accent);
};

enum class GripStyle { dots, lines };

// Paints the grip centred in `box`: six dots of radius 1.4 in three rows of two, 4.5 apart,
// or three strokes 11 long, 4 apart, with round caps.
void paintBlockGripMark(QPainter &painter, const QRectF &box, const QColor &color, GripStyle style);

class BlockGripMark final : public QWidget {
public:
    static constexpr double kDotRadius = 1.4;
    static constexpr double kDotSpacing = 4.5;
    static constexpr double kLineLength = 11;
    static constexpr double kLineWidth = 1.6;

    // Without a width the mark is 20 wide in lines style and 18 in dots style.
    BlockGripMark(const QColor &color, GripStyle style, double height, std::optional<double> width = std::nullopt,
                  QWidget *parent = nullptr);
    static double defaultWidth(GripStyle style) { return style == GripStyle::lines ? 20 : 18; }
    QColor color() const { return m_color; }
    GripStyle style() const { return m_style; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    GripStyle m_style;
};

// The drag handle in the gutter: 18 × 24 with a dotted grip, tinted while active (hovered).
// It fades in and out over 120 ms and ignores the pointer; the gutter decides what it does.
class BlockHandleGlyph final : public QWidget {
public:
    static constexpr int kWidth = 18;
    static constexpr int kHeight = 24;
    static constexpr int kFadeMs = 120;

    explicit BlockHandleGlyph(const BlockDragColors &colors, QWidget *parent = nullptr);
    void setActive(bool active);
    bool active() const { return m_active; }
    // The opacity the handle fades to (0 or 1), and where the fade stands now.
    void setTargetOpacity(double opacity);
    double targetOpacity() const { return m_target; }
    double opacity() const { return m_opacity; }
    // What the handle paints in its current state.
    std::optional<QColor> background() const;
    QColor gripColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BlockDragColors m_colors;
    bool m_active = false;
    double m_target = 0;
    double m_opacity = 0;
    QVariantAnimation *m_fade = nullptr;
};

} // namespace zd
