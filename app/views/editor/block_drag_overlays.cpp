/*
 * Shows the moving and hovering pictures of a block drag as child widgets of one overlay. Each
 * show call first stores what it was given, stops there if the overlay is gone, makes its widget
 * on first use, and then hands it colours and a place mapped from global coordinates. The matching
 * hide call deletes that widget, so the next show starts from a fresh one, with its first
 * placement immediate or its fade run again. The widgets keep their own colour, target and texts
 * and paint from those alone.
 */
#include "views/editor/block_drag_overlays.h"

#include "theme/colors.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// The gap separates card and pointer on both axes, while the edge distance is kept at the left and
// right of the overlay alone. Padding and grip sizes are used both for measuring in setContent and
// for drawing in paintEvent, so the two agree.
constexpr double kGhostGap = 12;
constexpr double kGhostEdge = 8;
constexpr double kGhostPadX = 10;
constexpr double kGhostPadY = 6;
constexpr double kGripWidth = 12;
constexpr double kGripHeight = 20;
constexpr double kGripGap = 8;

// The pixel sizes 10 and 12 go with the line heights 12 (10 * 1.2) and 15.6 (12 * 1.3) used in
// setContent and in the ghost's paintEvent; change them together.
QFont labelFont(const QWidget *w) {
    QFont f = w->font();
    f.setPixelSize(10);
    f.setWeight(QFont::Medium);
    return f;
}

QFont previewFont(const QWidget *w) {
    QFont f = w->font();
    f.setPixelSize(12);
    return f;
}

// Lets mouse events through to what lies below, leaves unpainted parts see-through and keeps the
// keyboard focus where it is. Each of the four picture widgets calls it in its constructor.
void makeEntry(QWidget *w) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setFocusPolicy(Qt::NoFocus);
}

} // namespace

BlockDragOverlayManager::BlockDragOverlayManager(QWidget *overlay) : m_overlay(overlay) {}

// The pictures belong to the overlay as its children, so without this they would outlive the
// manager. If the overlay went first, it took them along and the guarded pointers are already
// null.
BlockDragOverlayManager::~BlockDragOverlayManager() { removeAll(); }

QPointF BlockDragOverlayManager::toOverlay(QPointF global) const {
    return m_overlay ? m_overlay->mapFromGlobal(global) : global;
}

// Only the corner is mapped and the size is kept, which holds because widget coordinates differ
// from global ones by a shift.
QRectF BlockDragOverlayManager::toOverlay(const QRectF &global) const {
    return QRectF(toOverlay(global.topLeft()), global.size());
}

// Deletes at once, so the getter gives null as soon as hide returns. The QPointer turns null by
// itself when the overlay deletes its children, which rules out a second delete; an entry that is
// not showing is left as it is.
template <typename T>
void BlockDragOverlayManager::remove(QPointer<T> &entry) {
    if (entry)
        delete entry.data();
    entry = nullptr;
}

void BlockDragOverlayManager::showGhost(const BlockDragColors &colors, QPointF globalPosition, const QString &preview,
                                        const QString &label, double width) {
    m_colors = colors;
    m_ghostPosition = globalPosition;
    m_preview = preview;
    m_label = label;
    // A width of 40 becomes 100 and one of 900 becomes 600. This is the card's upper limit; short
    // text makes the card narrower.
    m_ghostWidth = std::clamp(width, kMinGhostWidth, kMaxGhostWidth);
    if (!m_overlay)
        return;
    if (!m_ghost) {
        m_ghost = new BlockDragGhost(m_overlay);
        m_ghost->show();
        m_ghost->raise();
    }
    // The content goes first, because placeGhost reads the card size that setContent works out.
    m_ghost->setContent(m_colors, m_preview, m_label, m_ghostWidth);
    placeGhost();
}

// Moves the card without measuring its text again, so it is cheap enough for each pointer move.
// With no ghost showing, the position is just remembered.
void BlockDragOverlayManager::updateGhost(QPointF globalPosition) {
    m_ghostPosition = globalPosition;
    if (m_ghost)
        placeGhost();
}

// Needs a living ghost, which both callers make sure of; as the ghost is a child of the overlay,
// the overlay then exists too.
void BlockDragOverlayManager::placeGhost() {
    const QPointF p = toOverlay(m_ghostPosition);
    // An overlay without a width yet counts as endless, so the card goes to the right of the
    // pointer.
    const double overlayWidth = m_overlay->width() > 0 ? m_overlay->width() : std::numeric_limits<double>::infinity();
    const double w = m_ghostWidth;
    const double card = m_ghost->cardSize().width();
    double left;
    // The side is chosen by the allowed width and not by the card's own, so it does not depend on
    // the text's length. With an overlay of 800, a width of 200 and a card of 120, a pointer at
    // 500 gives 712 <= 792 and the card starts at 512. At 700 the right side fails (912), the left
    // fits (488 >= 8), and the card starts at 568 and ends at 688. If neither side fits, the card
    // is set against the right edge.
    if (p.x() + kGhostGap + w <= overlayWidth - kGhostEdge)
        left = p.x() + kGhostGap;
    else if (p.x() - kGhostGap - w >= kGhostEdge)
        left = p.x() - kGhostGap - card; // ends 12 px before the pointer
    else
        left = overlayWidth - kGhostEdge - card;
    m_ghost->placeCard(QPointF(left, p.y() + kGhostGap));
}

void BlockDragOverlayManager::hideGhost() { remove(m_ghost); }

void BlockDragOverlayManager::showIndicator(const BlockDragColors &colors, double y, double left, double width) {
    m_colors = colors;
    m_lineY = y;
    m_lineLeft = left;
    m_lineWidth = width;
    if (!m_overlay)
        return;
    if (!m_dropLine) {
        m_dropLine = new BlockDragGlidingBar(BlockDragGlidingBar::Axis::horizontal, m_overlay);
        m_dropLine->show();
        m_dropLine->raise();
    }
    m_dropLine->setColor(colorWithOpacity(colors.ink, 0.85));
    const QPointF at = toOverlay(QPointF(left, y));
    // The box is 10 px high and centred on the line: y = 200 gives 195 to 205, which leaves room
    // for the dot of 9 px.
    m_dropLine->glideTo(QRect(qRound(at.x()), qRound(at.y() - 5), qRound(width), 10));
}

void BlockDragOverlayManager::hideIndicator() { remove(m_dropLine); }

void BlockDragOverlayManager::showSideIndicator(const QRectF &bar, const BlockDragColors &colors) {
    m_colors = colors;
    m_sideRect = bar;
    if (!m_overlay)
        return;
    if (!m_sideBar) {
        m_sideBar = new BlockDragGlidingBar(BlockDragGlidingBar::Axis::vertical, m_overlay);
        m_sideBar->setObjectName(QStringLiteral("block-drag-side-indicator"));
        m_sideBar->show();
        m_sideBar->raise();
    }
    m_sideBar->setColor(colorWithOpacity(colors.ink, 0.85));
    const QRectF r = toOverlay(bar);
    // The bar's rectangle gives the centre, top and height; its own width is not used, as the
    // widget is 10 px wide to hold the dot.
    m_sideBar->glideTo(QRect(qRound(r.center().x() - 5), qRound(r.top()), 10, qRound(r.height())));
}

void BlockDragOverlayManager::hideSideIndicator() { remove(m_sideBar); }

void BlockDragOverlayManager::showSourceVeil(const QRectF &rect, const BlockDragColors &colors) {
    m_colors = colors;
    m_veilRect = rect;
    if (!m_overlay)
        return;
    // The stacking is settled once, when the veil is made; later calls change just colour and
    // place.
    if (!m_veil) {
        m_veil = new BlockDragVeil(m_overlay);
        m_veil->setObjectName(QStringLiteral("block-drag-source-veil"));
        m_veil->show();
        // The veil lies under the other pictures: under the outline, else the line, else the ghost.
        if (m_outline)
            m_veil->stackUnder(m_outline);
        else if (m_dropLine)
            m_veil->stackUnder(m_dropLine);
        else if (m_ghost)
            m_veil->stackUnder(m_ghost);
        else
            m_veil->raise();
    }
    m_veil->setColor(colors.surface);
    // Reaches 2 px past the blocks on each side, and toAlignedRect rounds outwards, so fractional
    // block edges are covered too.
    m_veil->setGeometry(toOverlay(rect).adjusted(-2, -2, 2, 2).toAlignedRect());
}

void BlockDragOverlayManager::hideSourceVeil() { remove(m_veil); }

void BlockDragOverlayManager::showBlockOutline(const QRectF &rect, const BlockDragColors &colors) {
    m_colors = colors;
    m_outlineRect = rect;
    if (!m_overlay)
        return;
    if (!m_outline) {
        m_outline = new BlockDragOutline(m_overlay);
        m_outline->show();
        m_outline->raise();
    }
    m_outline->setColor(colors.ink);
    m_outline->setGeometry(toOverlay(rect).toAlignedRect());
}

void BlockDragOverlayManager::hideBlockOutline() { remove(m_outline); }

// Each hide does nothing when its picture is not showing, so this can be called at any time and
// more than once.
void BlockDragOverlayManager::removeAll() {
    hideGhost();
    hideIndicator();
    hideSideIndicator();
    hideBlockOutline();
    hideSourceVeil();
}

BlockDragGhost::BlockDragGhost(QWidget *parent) : QWidget(parent) { makeEntry(this); }

void BlockDragGhost::setContent(const BlockDragColors &colors, const QString &preview, const QString &label,
                                double maxWidth) {
    m_colors = colors;
    const QFontMetricsF labelMetrics(labelFont(this));
    const QFontMetricsF previewMetrics(previewFont(this));
    // What is left for text after padding, grip and gap: a width of 200 leaves 200 - 20 - 12 - 8 =
    // 160. Longer texts end in an ellipsis.
    const double textRoom = std::max(0.0, maxWidth - 2 * kGhostPadX - kGripWidth - kGripGap);
    m_shownLabel = label.isEmpty() ? QString() : labelMetrics.elidedText(label, Qt::ElideRight, textRoom);
    m_shownPreview = preview.isEmpty() ? QString() : previewMetrics.elidedText(preview, Qt::ElideRight, textRoom);
    double textWidth = 0;
    double textHeight = 0;
    if (!m_shownLabel.isEmpty()) {
        textWidth = std::max(textWidth, labelMetrics.horizontalAdvance(m_shownLabel));
        textHeight += 10 * 1.2;
    }
    if (!m_shownPreview.isEmpty()) {
        textWidth = std::max(textWidth, previewMetrics.horizontalAdvance(m_shownPreview));
        textHeight += 12 * 1.3;
    }
    // A text 70.3 wide gives a card of 20 + 12 + 8 + 71 = 111. Rounding the text up keeps the last
    // letter from being clipped.
    const double width = std::min(maxWidth, 2 * kGhostPadX + kGripWidth + kGripGap + std::ceil(textWidth));
    // Label and preview together give 27.6 + 12 = 39.6. A single line is lower than the grip, so
    // the grip's 20 decides and the card is 32 high.
    const double height = std::min(kMaxHeight, 2 * kGhostPadY + std::max(kGripHeight, textHeight));
    m_card = QSizeF(width, height);
    resize(qCeil(width) + 2 * kShadowMargin, qCeil(height) + 2 * kShadowMargin);
    update();
}

// The widget starts one shadow margin before the card on both axes, so it is moved back by that
// much; cardGeometry adds the margin again.
void BlockDragGhost::placeCard(QPointF topLeft) {
    move(qRound(topLeft.x()) - kShadowMargin, qRound(topLeft.y()) - kShadowMargin);
}

QRectF BlockDragGhost::cardGeometry() const {
    return QRectF(QPointF(pos() + QPoint(kShadowMargin, kShadowMargin)), m_card);
}

void BlockDragGhost::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(kOpacity);
    const QRectF card(QPointF(kShadowMargin, kShadowMargin), m_card);
    // A soft shadow: the ink at 0.15 spread over 12 px below and around the card, 3 px down.
    constexpr int steps = 6;
    // Six layers of 0.025 each are laid over one another, widest first. Near the card all six
    // overlap and add up to about 0.15, while the outer rim has one. The widest layer reaches 6 px
    // sideways and 9 px down, within the margin of 16.
    for (int i = steps; i >= 1; --i) {
        const double spread = 12.0 * i / steps;
        QPainterPath shadow;
        shadow.addRoundedRect(card.translated(0, 3).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                              6 + spread / 2, 6 + spread / 2);
        painter.fillPath(shadow, colorWithOpacity(m_colors.ink, 0.15 / steps));
    }
    QPainterPath box;
    // The inset of half a pixel keeps the 1 px border, which is drawn centred on the path, inside
    // the card.
    box.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(box, m_colors.surface);
    painter.setPen(QPen(colorWithOpacity(m_colors.subtle, 0.2), 1));
    painter.drawPath(box);

    const QRectF grip(card.left() + kGhostPadX, card.top() + (card.height() - kGripHeight) / 2, kGripWidth, kGripHeight);
    paintBlockGripMark(painter, grip, m_colors.subtle, GripStyle::dots);
    const double textLeft = grip.right() + kGripGap;
    const double textWidth = card.right() - kGhostPadX - textLeft;
    // Uses the line heights of setContent, so the lines are centred as one group; a missing line
    // takes no room.
    double textHeight = (m_shownLabel.isEmpty() ? 0 : 12.0) + (m_shownPreview.isEmpty() ? 0 : 15.6);
    double y = card.top() + (card.height() - textHeight) / 2;
    if (!m_shownLabel.isEmpty()) {
        painter.setFont(labelFont(this));
        painter.setPen(m_colors.subtle);
        painter.drawText(QRectF(textLeft, y, textWidth, 12), Qt::AlignLeft | Qt::AlignVCenter, m_shownLabel);
        y += 12;
    }
    if (!m_shownPreview.isEmpty()) {
        painter.setFont(previewFont(this));
        painter.setPen(m_colors.ink);
        painter.drawText(QRectF(textLeft, y, textWidth, 15.6), Qt::AlignLeft | Qt::AlignVCenter, m_shownPreview);
    }
}

BlockDragGlidingBar::BlockDragGlidingBar(Axis axis, QWidget *parent)
    : QWidget(parent), m_axis(axis), m_glide(new QPropertyAnimation(this, "geometry", this)) {
    makeEntry(this);
    m_glide->setDuration(BlockDragOverlayManager::kGlideMs);
    m_glide->setEasingCurve(QEasingCurve::OutCubic);
}

void BlockDragGlidingBar::setColor(const QColor &ink) {
    // Only a new colour needs a repaint; a move repaints by itself.
    if (ink == m_color)
        return;
    m_color = ink;
    update();
}

void BlockDragGlidingBar::glideTo(const QRect &box) {
    // Pointer moves often ask for the same place again; returning here lets a running glide finish
    // instead of restarting it.
    if (m_placed && box == m_target)
        return;
    m_target = box;
    if (!m_placed) {
        m_placed = true;
        setGeometry(box);
        return;
    }
    // A new target during a glide starts from where the bar is at that moment, so it turns without
    // a jump.
    m_glide->stop();
    m_glide->setStartValue(geometry());
    m_glide->setEndValue(box);
    m_glide->start();
}

void BlockDragGlidingBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    constexpr double r = 4.5;
    QPainterPath bar;
    if (m_axis == Axis::horizontal) {
        const double mid = height() / 2.0;
        painter.drawEllipse(QPointF(r, mid), r, r);
        // The bar starts at 4, inside the dot (centre 4.5, radius 4.5), so no gap shows between
        // them. The max keeps a widget narrower than 4 px from giving a negative width.
        bar.addRoundedRect(QRectF(4, mid - 1.5, std::max(0.0, width() - 4.0), 3), 1.5, 1.5);
    } else {
        const double mid = width() / 2.0;
        painter.drawEllipse(QPointF(mid, r), r, r);
        bar.addRoundedRect(QRectF(mid - 1.5, 4, 3, std::max(0.0, height() - 4.0)), 1.5, 1.5);
    }
    painter.drawPath(bar);
}

BlockDragVeil::BlockDragVeil(QWidget *parent) : QWidget(parent) { makeEntry(this); }

void BlockDragVeil::setColor(const QColor &surface) {
    // The faded colour is what is stored, so it must also be what is compared; comparing the plain
    // surface colour would repaint on each call.
    const QColor c = colorWithOpacity(surface, 0.62);
    if (c == m_color)
        return;
    m_color = c;
    update();
}

void BlockDragVeil::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(path, m_color);
}

BlockDragOutline::BlockDragOutline(QWidget *parent) : QWidget(parent) {
    makeEntry(this);
    auto *fade = new QVariantAnimation(this);
    fade->setDuration(BlockDragOverlayManager::kOutlineFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toDouble();
        update();
    });
    // The animation deletes itself at the end, so no pointer to it is kept. If the outline goes
    // first, it takes the animation along as its child.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void BlockDragOutline::setColor(const QColor &ink) {
    if (ink == m_ink)
        return;
    m_ink = ink;
    update();
}

// These opacities are multiplied by the fade's in paintEvent: halfway through, the border shows at
// 0.42 * 0.5 = 0.21.
QColor BlockDragOutline::borderColor() const { return colorWithOpacity(m_ink, 0.42); }
QColor BlockDragOutline::fillColor() const { return colorWithOpacity(m_ink, 0.04); }

void BlockDragOutline::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    QPainterPath path;
    // Half of the 1.5 px pen, so the border is not cut off at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    painter.fillPath(path, fillColor());
    painter.setPen(QPen(borderColor(), 1.5));
    painter.drawPath(path);
}

} // namespace zd
