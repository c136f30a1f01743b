/*
 * Draws the minimap of the canvas and turns presses on it into navigation. MinimapPainter scales
 * the document into the widget through MinimapMapping, and CanvasMinimap maps a press back through
 * the same mapping and hands the canvas point to its callback. The canvas widget points that
 * callback at canvasNavigateTo(), whose setState() leads back to setInputs() and so moves the blue
 * area. Nodes and edges are kept as a picture between paints, while the visible area is drawn
 * afresh each time.
 */
#include "views/canvas/canvas_screen.h"

#include "theme/colors.h"
#include "views/canvas/canvas_edge_painter.h"
#include "views/canvas/infinite_canvas_widget.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zd {

// Solves p * zoom + pan = centre for the pan. In a view of 800 x 600 at zoom 2, the point (100,
// 50) gives the pan (400 - 200, 300 - 100) = (200, 200). The viewport is reported after
// setState(), so the host receives the new offset.
void canvasNavigateTo(InfiniteCanvasWidgetState &state, QPointF p) {
    state.setState([&] {
        state.panOffset = QPointF(state.viewSize.width() / 2 - p.x() * state.zoom,
                                  state.viewSize.height() / 2 - p.y() * state.zoom);
    });
    state.notifyViewportChanged();
}

// --- minimap ----------------------------------------------------------------------------------

namespace {

// Scales a box of canvas space into the minimap with one factor for both axes and centres it. A
// box of 400 x 200 in 160 x 100 gets s = min(0.4, 0.5) = 0.4, ox = 0 and oy = (100 - 80) / 2 = 10.
// The box must have passed usable(), since its width and height are divisors here and toCanvas()
// divides by s.
struct MinimapMapping {
    QRectF box;
    double s = 1;
    double ox = 0;
    double oy = 0;

    MinimapMapping(const QRectF &content, const QSizeF &area) : box(content) {
        s = std::min(area.width() / box.width(), area.height() / box.height());
        ox = (area.width() - box.width() * s) / 2;
        oy = (area.height() - box.height() * s) / 2;
    }
    QPointF toMap(QPointF p) const { return {(p.x() - box.left()) * s + ox, (p.y() - box.top()) * s + oy}; }
    QPointF toCanvas(QPointF u) const { return {(u.x() - ox) / s + box.left(), (u.y() - oy) / s + box.top()}; }
};

// Rejects the null box of an empty document as well as infinite and NaN sizes, because NaN fails
// the comparison with 0.
bool usable(const QRectF &box) {
    return box.width() > 0 && box.height() > 0 && std::isfinite(box.width()) && std::isfinite(box.height());
}

} // namespace

// The margin of 80 canvas units keeps outer nodes off the minimap's border. One node of 100 x 50
// at the origin gives a box from (-80, -80) to (180, 130).
QRectF MinimapPainter::computeBoundingBox(const CanvasData &data) {
    if (data.nodes.isEmpty())
        return {};
    double l = data.nodes.front().x, t = data.nodes.front().y;
    double r = l + data.nodes.front().width, b = t + data.nodes.front().height;
    for (const CanvasNode &n : data.nodes) {
        l = std::min(l, n.x);
        t = std::min(t, n.y);
        r = std::max(r, n.x + n.width);
        b = std::max(b, n.y + n.height);
    }
    return QRectF(QPointF(l - 80, t - 80), QPointF(r + 80, b + 80));
}

// Whatever paintContent() draws from has to be mixed in here, or the minimap keeps showing the old
// picture. Pan and zoom stay out on purpose of the split: they affect just the visible area, which
// is not part of the kept picture.
quint64 MinimapPainter::contentKey(const QSizeF &size) const {
    // FNV-1a over everything the content layer shows.
    quint64 h = 1469598103934665603ull;
    const auto mix = [&h](const void *bytes, size_t n) {
        const auto *c = static_cast<const unsigned char *>(bytes);
        for (size_t i = 0; i < n; ++i) {
            h ^= c[i];
            h *= 1099511628211ull;
        }
    };
    const auto mixDouble = [&](double v) { mix(&v, sizeof v); };
    const auto mixText = [&](const QString &t) {
        // The length goes in before the characters, so that "ab" followed by "c" hashes
        // differently from "a" followed by "bc".
        const size_t n = size_t(t.size());
        mix(&n, sizeof n);
        mix(t.constData(), n * sizeof(QChar));
    };
    mixDouble(size.width());
    mixDouble(size.height());
    const QRgb ink = inkColor.rgba();
    mix(&ink, sizeof ink);
    mix(&darkSurface, sizeof darkSurface);
    if (!data)
        return h;
    for (const CanvasNode &n : data->nodes) {
        mixText(n.id);
        mixDouble(n.x);
        mixDouble(n.y);
        mixDouble(n.width);
        mixDouble(n.height);
        mixText(n.color.value_or(QString()));
    }
    for (const CanvasEdge &e : data->edges) {
        mixText(e.fromNode);
        mixText(e.toNode);
    }
    return h;
}

void MinimapPainter::paint(QPainter &painter, const QSizeF &size) const {
    paintContent(painter, size);
    paintVisibleArea(painter, size);
}

// Edges are drawn first so that the nodes cover their ends. An edge whose from or to node is not
// in the document is skipped.
void MinimapPainter::paintContent(QPainter &painter, const QSizeF &size) const {
    if (!data || data->nodes.isEmpty())
        return;
    const QRectF box = computeBoundingBox(*data);
    if (!usable(box))
        return;
    const MinimapMapping map(box, size);
    const CanvasIndex index(*data);
    painter.save();
    painter.setPen(QPen(colorWithOpacity(inkColor, 0.12), 0.5));
    for (const CanvasEdge &e : data->edges) {
        const CanvasNode *a = index.node(e.fromNode);
        const CanvasNode *b = index.node(e.toNode);
        if (a && b)
            painter.drawLine(map.toMap(a->bounds().center()), map.toMap(b->bounds().center()));
    }
    painter.setPen(Qt::NoPen);
    const QColor plain = darkSurface ? colorWithOpacity(Qt::white, 0.25) : colorWithOpacity(inkColor, 0.12);
    for (const CanvasNode &n : data->nodes) {
        const std::optional<QColor> own = n.color ? CanvasEdgePainter::parseHexColor(*n.color) : std::nullopt;
        painter.setBrush(own.value_or(plain));
        const QPointF at = map.toMap(QPointF(n.x, n.y));
        // A node is drawn at least 3 pixels wide and high, so small cards stay visible in a large
        // document.
        painter.drawRoundedRect(QRectF(at, QSizeF(std::max(n.width * map.s, 3.0), std::max(n.height * map.s, 3.0))), 2, 2);
    }
    painter.restore();
}

// The view's top left corner lies at canvas point -pan / zoom: a pan of -200 at zoom 2 puts the
// left edge at canvas x = 100. The zoom test guards these divisions.
void MinimapPainter::paintVisibleArea(QPainter &painter, const QSizeF &size) const {
    if (!data || data->nodes.isEmpty() || !(zoom > 0))
        return;
    const QRectF box = computeBoundingBox(*data);
    if (!usable(box))
        return;
    const MinimapMapping map(box, size);
    const QColor blue(0x5B, 0x9B, 0xD5);
    const QPointF tl = map.toMap(QPointF(-pan.x() / zoom, -pan.y() / zoom));
    const QRectF visible(tl, QSizeF(viewSize.width() / zoom * map.s, viewSize.height() / zoom * map.s));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorWithOpacity(blue, 0.1));
    painter.drawRoundedRect(visible, 2, 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colorWithOpacity(blue, 0.5), 1));
    painter.drawRoundedRect(visible, 2, 2);
    painter.restore();
}

CanvasMinimap::CanvasMinimap(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("canvasMinimap"));
    setFixedSize(kWidth, kHeight);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    // The fade drives the opacity of the whole minimap, and each step asks for a repaint.
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(150);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toDouble();
        update();
    });
}

// Keeps the pointer to the data, not a copy. The document must therefore outlive the minimap's
// paints and presses, or be replaced by another call first.
void CanvasMinimap::setInputs(const CanvasData *data, double zoom, QPointF pan, QSizeF viewSize, QColor surface,
                              QColor ink) {
    m_data = data;
    m_painter.data = data;
    m_painter.zoom = zoom;
    m_painter.pan = pan;
    m_painter.viewSize = viewSize;
    m_painter.inkColor = ink;
    m_painter.darkSurface = !isLightColor(surface);
    m_surface = surface;
    update();
}

// The point is not limited to the widget, so a drag that leaves the minimap navigates past the
// edge of the content box.
void CanvasMinimap::handleTap(QPointF local) {
    if (!m_data || m_data->nodes.isEmpty())
        return;
    const QRectF box = MinimapPainter::computeBoundingBox(*m_data);
    if (!usable(box))
        return;
    const MinimapMapping map(box, QSizeF(kWidth, kHeight));
    if (m_onNavigate)
        m_onNavigate(map.toCanvas(local));
}

void CanvasMinimap::paintEvent(QPaintEvent *) {
    // The nodes and edges change far less often than the visible area: they are drawn once
    // into a picture that is kept until what they show changes.
    const qreal ratio = devicePixelRatioF();
    // The size enters in device pixels: at ratio 1.5 the picture is 240 x 150, and moving to a
    // screen with another ratio changes the key and redraws it.
    const quint64 key = m_painter.contentKey(QSizeF(size()) * ratio);
    if (key != m_contentKey || m_content.isNull()) {
        m_content = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        m_content.setDevicePixelRatio(ratio);
        m_content.fill(Qt::transparent);
        QPainter c(&m_content);
        c.setRenderHint(QPainter::Antialiasing, true);
        m_painter.paintContent(c, QSizeF(size()));
        m_contentKey = key;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(m_opacity);
    // Painted over the whole 160 x 100 box, the same area taps are mapped in.
    const QRectF frame = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath clip;
    clip.addRoundedRect(frame, 10, 10);
    p.setBrush(colorWithOpacity(m_surface, 0.92));
    p.setPen(QPen(colorWithOpacity(m_painter.inkColor, m_hovered ? 0.2 : 0.12), 0.5));
    p.drawPath(clip);
    p.setClipPath(clip);
    p.drawImage(QPointF(0, 0), m_content);
    m_painter.paintVisibleArea(p, QSizeF(size()));
}

void CanvasMinimap::mousePressEvent(QMouseEvent *event) {
    handleTap(event->position());
    event->accept();
}

// Mouse tracking also delivers moves without a button, and these must not navigate. With a button
// held, the view follows the pointer. Accepting the event keeps it from passing on to the canvas
// below.
void CanvasMinimap::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() != Qt::NoButton)
        handleTap(event->position());
    event->accept();
}

void CanvasMinimap::enterEvent(QEnterEvent *) { setHovered(true); }
void CanvasMinimap::leaveEvent(QEvent *) { setHovered(false); }

void CanvasMinimap::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_fade->stop();
    // Starting at the current opacity avoids a jump when the pointer leaves before the fade in has
    // finished.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(hovered ? 1.0 : 0.85);
    m_fade->start();
}

} // namespace zd
