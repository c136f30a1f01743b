#pragma once
// The transient pictures of a block drag, laid over the document in the window's overlay:
// the ghost that follows the pointer, the drop line between blocks, the bar of a drop beside
// a block, the veil over the blocks being moved and the outline of the block whose handle is
// hovered. Each is one child widget of the overlay while it shows; none takes the pointer, so
// the document and the gutter keep their events. The manager holds no drag logic: the gutter
// strip tells it what to show.
//
// Every rectangle and position it is given is global (screen) coordinates; it maps them into
// the overlay.
#include "views/editor/block_grip_glyphs.h"

#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPropertyAnimation;

namespace zd {

class BlockDragGhost;
class BlockDragGlidingBar;
class BlockDragVeil;
class BlockDragOutline;

class BlockDragOverlayManager {
public:
    static constexpr double kMinGhostWidth = 100;
    static constexpr double kMaxGhostWidth = 600;
    static constexpr int kGlideMs = 140;
    static constexpr int kOutlineFadeMs = 120;

    explicit BlockDragOverlayManager(QWidget *overlay);
    ~BlockDragOverlayManager();
    BlockDragOverlayManager(const BlockDragOverlayManager &) = delete;
    BlockDragOverlayManager &operator=(const BlockDragOverlayManager &) = delete;

    void showGhost(const BlockDragColors &colors, QPointF globalPosition, const QString &preview, const QString &label,
                   double width);
    void updateGhost(QPointF globalPosition);
    void hideGhost();
    void showIndicator(const BlockDragColors &colors, double y, double left, double width);
    void hideIndicator();
    void showSideIndicator(const QRectF &bar, const BlockDragColors &colors);
    void hideSideIndicator();
    void showSourceVeil(const QRectF &rect, const BlockDragColors &colors);
    void hideSourceVeil();
    void showBlockOutline(const QRectF &rect, const BlockDragColors &colors);
    void hideBlockOutline();
    void removeAll();

    QWidget *overlay() const { return m_overlay; }
    // The entries while they show, else null.
    BlockDragGhost *ghost() const { return m_ghost; }
    BlockDragGlidingBar *dropLine() const { return m_dropLine; }
    BlockDragGlidingBar *sideBar() const { return m_sideBar; }
    BlockDragVeil *veil() const { return m_veil; }
    BlockDragOutline *outline() const { return m_outline; }
    double ghostWidth() const { return m_ghostWidth; }

private:
    QRectF toOverlay(const QRectF &global) const;
    QPointF toOverlay(QPointF global) const;
    void placeGhost();
    template <typename T>
    void remove(QPointer<T> &entry);

    QPointer<QWidget> m_overlay;
    QPointer<BlockDragGhost> m_ghost;
    QPointer<BlockDragGlidingBar> m_dropLine;
    QPointer<BlockDragGlidingBar> m_sideBar;
    QPointer<BlockDragVeil> m_veil;
    QPointer<BlockDragOutline> m_outline;

    QPointF m_ghostPosition;
    double m_ghostWidth = 200;
    QString m_preview;
    QString m_label;
    BlockDragColors m_colors;
    double m_lineY = 0;
    double m_lineLeft = 0;
    double m_lineWidth = 400;
    QRectF m_sideRect;
    QRectF m_outlineRect;
    QRectF m_veilRect;
};

// The ghost: grip, type or count label and the start of the text, in a card with a shadow.
// Its widget is larger than the card by the shadow's reach; card() is the card's box in it.
class BlockDragGhost final : public QWidget {
public:
    static constexpr int kShadowMargin = 16;
    static constexpr double kMaxHeight = 80;
    static constexpr double kOpacity = 0.85;

    explicit BlockDragGhost(QWidget *parent);
    void setContent(const BlockDragColors &colors, const QString &preview, const QString &label, double maxWidth);
    // Places the card with its top left at `topLeft` in the parent.
    void placeCard(QPointF topLeft);
    QSizeF cardSize() const { return m_card; }
    // The card's box in the parent's coordinates.
    QRectF cardGeometry() const;
    // The texts as shown, cut to the card's width; empty when not shown.
    QString shownLabel() const { return m_shownLabel; }
    QString shownPreview() const { return m_shownPreview; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BlockDragColors m_colors;
    QString m_shownLabel;
    QString m_shownPreview;
    QSizeF m_card;
};

// The drop line (horizontal) or the side-drop bar (vertical): a dot and a bar in the ink,
// gliding to each new place over 140 ms.
class BlockDragGlidingBar final : public QWidget {
public:
    enum class Axis { horizontal, vertical };
    BlockDragGlidingBar(Axis axis, QWidget *parent);
    void setColor(const QColor &ink);
    // The first placement is immediate, later ones glide.
    void glideTo(const QRect &box);
    QRect targetGeometry() const { return m_target; }
    QColor paintColor() const { return m_color; }
    Axis axis() const { return m_axis; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Axis m_axis;
    QColor m_color;
    QRect m_target;
    bool m_placed = false;
    QPropertyAnimation *m_glide = nullptr;
};

// A rounded wash of the page colour over the blocks being moved.
class BlockDragVeil final : public QWidget {
public:
    explicit BlockDragVeil(QWidget *parent);
    void setColor(const QColor &surface);
    QColor paintColor() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// The thin outline of the block whose handle is hovered; it fades in when it first shows.
class BlockDragOutline final : public QWidget {
public:
    explicit BlockDragOutline(QWidget *parent);
    void setColor(const QColor &ink);
    double opacity() const { return m_opacity; }
    QColor borderColor() const;
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_ink;
    double m_opacity = 0;
};

} // namespace zd
