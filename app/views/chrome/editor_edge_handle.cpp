/*
 * Draws a slim handle at the right edge of an area, with a toolbox zone above an AI zone, and
 * turns clicks into toolbox toggles or the AI callback. Hover, configuration and toolbox changes
 * set plain state and then run follow(), which compares the wanted look with the current targets
 * and starts tweens towards it. While a tween runs, a 16 ms timer resizes and repaints the widget,
 * and painting reads the tweened values rather than the targets. A blurred picture of what lies
 * beneath is kept apart and renewed after the handle is shown, moved or resized.
 */
#include "views/chrome/editor_edge_handle.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/backdrop_blur.h"
#include "ui/common/material_icons.h"
#include "views/ai/chat/ai_chat_tones.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QTimer>

#include <cmath>

namespace zd {

namespace {

constexpr char32_t kEdgeIconChevronLeft = 0xE5CB;  // chevron_left
constexpr char32_t kEdgeIconChevronRight = 0xE5CC; // chevron_right
constexpr char32_t kEdgeIconSparkle = 0xE65F;      // auto_awesome
// The handle's widget is as wide as the widest body; the body sits against its right edge.
constexpr int kEdgeHandleMaxWidth = 14;

// Opacities from 0 to 1, laid over white on dark paper and over black on light paper. The body
// uses one of rest, hovered and open at a time; highlight is the full strength, which painting
// scales by the highlight's progress.
struct EdgeHandleAlphas {
    double rest, hovered, open, highlight, icon, dot, divider;
};
constexpr EdgeHandleAlphas kEdgeDark{0.10, 0.14, 0.28, 0.22, 0.65, 0.30, 0.08};
constexpr EdgeHandleAlphas kEdgeLight{0.08, 0.11, 0.22, 0.18, 0.55, 0.22, 0.06};

} // namespace

EditorEdgeHandle::EditorEdgeHandle(EditorEdgeHandleConfig config, QWidget *parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("editorEdgeHandle"));
    // Moves must arrive without a pressed button, or the hover could not pass from one zone to the
    // other inside the handle.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    m_clock.start();
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // The tick that finds nothing running stops the timer but still goes on to size and paint,
        // so the final values reach the screen.
        const qint64 t = now();
        if (!anyRunning(t))
            m_frames.stop();
        applyShownHeight();
        update();
    });
    m_bodyAlpha.ms = m_width.ms = kBodyMs;
    m_height.ms = kHeightMs;
    m_toolboxHighlight.ms = m_aiHighlight.ms = kHighlightMs;
    m_toolboxContent.fade.ms = m_aiContent.fade.ms = kContentFadeMs;
    m_toolboxContent.fade.curve = m_aiContent.fade.curve = QEasingCurve::OutCubic;
    listen();
    // The first look is drawn as it is, without a change from nothing.
    follow();
    // follow() has just started tweens towards the first look. A start of -1 makes each report its
    // target at once, so the height has to be applied again, and the outgoing contents are cleared
    // because nothing fades out.
    for (Tween *t : {&m_bodyAlpha, &m_width, &m_height, &m_toolboxHighlight, &m_aiHighlight, &m_toolboxContent.fade, &m_aiContent.fade})
        t->start = -1;
    applyShownHeight();
    m_toolboxContent.previous.clear();
    m_aiContent.previous.clear();
    m_frames.stop();
}

// A negative start, a duration of zero or less, or an elapsed time at or past the duration all
// give the target itself. In between, the curve maps the elapsed share, so 40 ms into a 160 ms
// tween evaluates it at 0.25.
double EditorEdgeHandle::Tween::at(qint64 now) const {
    if (start < 0 || ms <= 0 || now - start >= ms)
        return to;
    const double t = double(now - start) / ms;
    return from + (to - from) * QEasingCurve(curve).valueForProgress(t);
}

void EditorEdgeHandle::Tween::retarget(double target, qint64 now) {
    if (target == to)
        return;
    // The value on screen has to be read before the target and start are overwritten. A width on
    // its way from 12 to 14 that shows 13 when it is sent back to 12 then starts from 13 and does
    // not jump.
    from = at(now);
    to = target;
    start = now;
}

// Decides whether the frame timer goes on, so a tween left out of this list could freeze halfway
// once the others have ended.
bool EditorEdgeHandle::anyRunning(qint64 t) const {
    return m_bodyAlpha.running(t) || m_width.running(t) || m_height.running(t) || m_toolboxHighlight.running(t) || m_aiHighlight.running(t) ||
           m_toolboxContent.fade.running(t) || m_aiContent.fade.running(t);
}

// Safe to call repeatedly: a tween whose target is unchanged keeps its start time, and a zone
// whose content is unchanged keeps its fade. All tweens started in one call share the same time.
void EditorEdgeHandle::follow() {
    const qint64 t = now();
    const bool open = m_config.toolbox && m_config.toolbox->isOpen();
    m_bodyAlpha.retarget(bodyColor().alphaF(), t);
    m_width.retarget(bodyWidth(), t);
    m_height.retarget(bodyHeight(), t);
    m_toolboxHighlight.retarget(m_toolboxHovered || open ? 1 : 0, t);
    m_aiHighlight.retarget(m_aiHovered ? 1 : 0, t);
    const auto content = [&](ZoneContent &zone, const QString &next) {
        if (zone.shown == next)
            return;
        // Unlike retarget(), a content change starts its fade from 0 again even in the middle of
        // an earlier one; the content that was coming in becomes the one going out.
        zone.previous = zone.shown;
        zone.shown = next;
        zone.fade.from = 0;
        zone.fade.to = 1;
        zone.fade.start = t;
    };
    content(m_toolboxContent, toolboxZoneContent());
    content(m_aiContent, aiZoneContent());
    if (anyRunning(t) && !m_frames.isActive())
        m_frames.start();
    applyShownHeight();
    update();
}

double EditorEdgeHandle::shownBodyHeight() const { return m_height.at(now()); }

void EditorEdgeHandle::applyShownHeight() {
    // Rounded up so a fractional height is not cut off, 40.2 giving 41, and kept at 1 or more when
    // no zone is shown. The widget's width stays fixed; the 12 to 14 change happens inside it, in
    // painting.
    const int h = std::max(1, int(std::ceil(shownBodyHeight())));
    if (height() != h || width() != kEdgeHandleMaxWidth)
        setFixedSize(kEdgeHandleMaxWidth, h);
    // QRect::right() is the last column inside the area, hence the + 1. An area starting at 0 and
    // 800 wide has right() 799, which puts a 14 wide handle at x 786, flush with the edge.
    if (m_area.isValid())
        move(m_area.right() + 1 - width(), m_area.top() + (m_area.height() - height()) / 2);
}

void EditorEdgeHandle::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    queueBackdrop();
}

void EditorEdgeHandle::moveEvent(QMoveEvent *e) {
    QWidget::moveEvent(e);
    queueBackdrop();
}

void EditorEdgeHandle::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    queueBackdrop();
}

void EditorEdgeHandle::queueBackdrop() {
    if (m_backdropQueued || !isVisible())
        return;
    // Once per turn, however often the handle moves or grows in it.
    m_backdropQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a move or resize from here on can queue another one.
        m_backdropQueued = false;
        refreshBackdrop();
        update();
    });
}

void EditorEdgeHandle::refreshBackdrop() {
    if (!window() || !isVisible() || size().isEmpty()) {
        m_backdrop = QImage();
        return;
    }
    const QRect inWindow(mapTo(window(), QPoint(0, 0)), size());
    const QImage beneath = renderBeneath(this, inWindow);
    // The blur works on image pixels, so the radius grows with the pixel ratio to look the same on
    // dense screens.
    m_backdrop = beneath.isNull() ? QImage() : gaussianBlur(beneath, kBackdropSigma * beneath.devicePixelRatio());
}

// The base colour switches at once when the paper changes between light and dark; the opacity
// alone is tweened.
QColor EditorEdgeHandle::shownBodyColor() const {
    QColor c = bodyColor();
    c.setAlphaF(std::clamp(m_bodyAlpha.at(now()), 0.0, 1.0));
    return c;
}

double EditorEdgeHandle::shownBodyWidth() const { return m_width.at(now()); }

double EditorEdgeHandle::shownHighlight(bool toolboxZone) const {
    return (toolboxZone ? m_toolboxHighlight : m_aiHighlight).at(now());
}

void EditorEdgeHandle::setConfig(EditorEdgeHandleConfig config) {
    // Taken before the new config goes in. With no zone shown the height target is 0, and without
    // the check below a returning handle would grow from there.
    const bool wasShown = toolboxZoneShown() || aiZoneShown();
    m_config = std::move(config);
    listen();
    setVisible(toolboxZoneShown() || aiZoneShown());
    follow();
    // A handle coming out of hiding has nothing to grow from: it shows at its height.
    if (!wasShown) {
        m_height.start = -1;
        applyShownHeight();
    }
}

// Keeps a single connection, to the current toolbox. Setting a config with the same toolbox
// returns early, so follow() does not run twice per change.
void EditorEdgeHandle::listen() {
    if (m_listening == m_config.toolbox)
        return;
    disconnect(m_toolboxChanged);
    m_listening = m_config.toolbox;
    if (m_listening)
        m_toolboxChanged = connect(m_listening, &ToolboxDrawerControl::changed, this, [this] { follow(); });
}

bool EditorEdgeHandle::darkLook() const {
    // A blank paper colour reads as black.
    return !isLightColor(colorOfHex(m_config.paperColorHex));
}

int EditorEdgeHandle::bodyHeight() const {
    int h = 0;
    if (toolboxZoneShown())
        h += kToolboxZoneHeight;
    if (toolboxZoneShown() && aiZoneShown())
        h += 1;
    if (aiZoneShown())
        h += kAiZoneHeight;
    return h;
}

// Zone rects use the full zone heights even while the widget's height is still tweening; the
// widget's bounds cut off what does not fit yet.
QRect EditorEdgeHandle::toolboxZoneRect() const {
    return toolboxZoneShown() ? QRect(0, 0, width(), kToolboxZoneHeight) : QRect();
}

QRect EditorEdgeHandle::aiZoneRect() const {
    if (!aiZoneShown())
        return QRect();
    // The extra 1 leaves a row for the divider, which belongs to neither zone: a pointer there
    // hovers the handle but no zone, and gets no tooltip.
    const int top = toolboxZoneShown() ? kToolboxZoneHeight + 1 : 0;
    return QRect(0, top, width(), kAiZoneHeight);
}

QColor EditorEdgeHandle::bodyColor() const {
    const EdgeHandleAlphas &a = darkLook() ? kEdgeDark : kEdgeLight;
    const QColor base = darkLook() ? QColor(Qt::white) : QColor(Qt::black);
    const bool open = m_config.toolbox && m_config.toolbox->isOpen();
    // Open wins over hovered, so hovering the handle of an open toolbox does not change the body's
    // opacity.
    return colorWithOpacity(base, open ? a.open : m_handleHovered ? a.hovered : a.rest);
}

int EditorEdgeHandle::bodyWidth() const {
    const bool open = m_config.toolbox && m_config.toolbox->isOpen();
    return m_handleHovered || open ? 14 : 12;
}

QString EditorEdgeHandle::toolboxZoneContent() const {
    const bool open = m_config.toolbox && m_config.toolbox->isOpen();
    if (!m_toolboxHovered && !open)
        return QStringLiteral("dot");
    // Towards the edge closes, away from it opens; mirrored in right-to-left text.
    const bool right = open != (layoutDirection() == Qt::RightToLeft);
    return right ? QStringLiteral("chevron-right") : QStringLiteral("chevron-left");
}

QString EditorEdgeHandle::aiZoneContent() const { return m_aiHovered ? QStringLiteral("sparkle") : QStringLiteral("dot"); }

QString EditorEdgeHandle::zoneTooltipAt(const QPoint &p) const {
    if (toolboxZoneRect().contains(p))
        return S::current().edge_handle_toolbox();
    if (aiZoneRect().contains(p))
        return S::current().edge_handle_ai();
    return QString();
}

void EditorEdgeHandle::placeIn(const QRect &area) {
    m_area = area;
    applyShownHeight();
    raise();
}

void EditorEdgeHandle::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = darkLook();
    const EdgeHandleAlphas &a = dark ? kEdgeDark : kEdgeLight;
    const QColor base = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor paper = colorOfHex(m_config.paperColorHex);
    const QColor iconColor = colorWithOpacity(base, a.icon);
    const QColor aiOnColor = AiChatTones(paper, iconColor).aiStatusOn();
    const double w = shownBodyWidth();
    // The body keeps to the right side: at a shown width of 12 in the 14 wide widget it starts at
    // x 2.
    const QRectF body(width() - w, 0, w, height());
    QPainterPath shape;
    // Rounded on the two left corners, square where it touches the edge.
    shape.moveTo(body.right(), body.top());
    shape.lineTo(body.left() + 8, body.top());
    shape.quadTo(body.left(), body.top(), body.left(), body.top() + 8);
    shape.lineTo(body.left(), body.bottom() - 8);
    shape.quadTo(body.left(), body.bottom(), body.left() + 8, body.bottom());
    shape.lineTo(body.right(), body.bottom());
    shape.closeSubpath();
    // The clip also holds the backdrop, the highlights and the divider inside the rounded corners,
    // since they are drawn as plain rectangles.
    p.setClipPath(shape);
    if (!m_backdrop.isNull())
        p.drawImage(QRectF(rect()), m_backdrop); // what lies behind, blurred
    p.fillPath(shape, shownBodyColor());
    const auto drawContent = [&](const QRectF &r, const QString &content, const QColor &dotColor, const QColor &glyphColor) {
        if (content.isEmpty())
            return;
        if (content == QLatin1String("dot")) {
            p.setPen(Qt::NoPen);
            p.setBrush(dotColor);
            p.drawEllipse(r.center(), 2, 2);
            return;
        }
        const char32_t glyph = content == QLatin1String("sparkle")        ? kEdgeIconSparkle
                               : content == QLatin1String("chevron-right") ? kEdgeIconChevronRight
                                                                           : kEdgeIconChevronLeft;
        p.setFont(MaterialIcons::font(content == QLatin1String("sparkle") ? 13 : 14));
        p.setPen(glyphColor);
        p.drawText(r, Qt::AlignCenter, MaterialIcons::text(glyph));
    };
    const qint64 t = now();
    const auto drawZone = [&](const QRect &zone, const Tween &highlight, const ZoneContent &content, const QColor &dotColor,
                              const QColor &glyphColor) {
        const QRectF r(body.left(), zone.top(), w, zone.height());
        if (const double h = highlight.at(t); h > 0)
            p.fillRect(r, colorWithOpacity(base, a.highlight * h));
        // Cross-fade: at 0.3 the outgoing content is drawn at opacity 0.7 and the new one at 0.3.
        // At 1 the outgoing one is skipped.
        const double in = content.fade.at(t);
        if (in < 1) {
            p.setOpacity(1 - in);
            drawContent(r, content.previous, dotColor, glyphColor);
        }
        p.setOpacity(in);
        drawContent(r, content.shown, dotColor, glyphColor);
        // The painter is shared, so the opacity goes back to 1 before the divider and the next
        // zone's highlight are filled.
        p.setOpacity(1);
    };
    if (toolboxZoneShown())
        drawZone(toolboxZoneRect(), m_toolboxHighlight, m_toolboxContent, colorWithOpacity(base, a.dot), iconColor);
    if (toolboxZoneShown() && aiZoneShown())
        p.fillRect(QRectF(body.left(), kToolboxZoneHeight, w, 1), colorWithOpacity(base, a.divider));
    if (aiZoneShown())
        drawZone(aiZoneRect(), m_aiHighlight, m_aiContent, m_config.aiOn ? aiOnColor : colorWithOpacity(base, a.dot),
                 m_config.aiOn ? aiOnColor : iconColor);
}

void EditorEdgeHandle::setHover(bool toolbox, bool ai) {
    if (toolbox == m_toolboxHovered && ai == m_aiHovered)
        return;
    m_toolboxHovered = toolbox;
    m_aiHovered = ai;
    follow();
}

void EditorEdgeHandle::enterEvent(QEnterEvent *e) {
    m_handleHovered = true;
    setHover(toolboxZoneRect().contains(e->position().toPoint()), aiZoneRect().contains(e->position().toPoint()));
    // setHover() returns early when neither zone's hover changed, as when the pointer enters on
    // the divider; this call still brings in the handle's own hover.
    follow();
}

void EditorEdgeHandle::leaveEvent(QEvent *) {
    m_handleHovered = false;
    setHover(false, false);
    follow();
}

void EditorEdgeHandle::mouseMoveEvent(QMouseEvent *e) {
    // Covers a move that arrives while the handle is not marked as hovered, so the body still
    // takes its hover look.
    if (!m_handleHovered) {
        m_handleHovered = true;
        follow();
    }
    setHover(toolboxZoneRect().contains(e->position().toPoint()), aiZoneRect().contains(e->position().toPoint()));
}

void EditorEdgeHandle::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint at = e->position().toPoint();
    if (toolboxZoneRect().contains(at) && m_config.toolbox) {
        // The open look is not set here; it follows from the toolbox's changed signal, which runs
        // follow().
        m_config.toolbox->toggle();
        return;
    }
    if (aiZoneRect().contains(at) && m_config.onAiTap && isVisible() && window()) {
        const QRect zone = aiZoneRect();
        // The callback gets the zone in the window's coordinates, not the handle's.
        m_config.onAiTap(QRect(mapTo(window(), zone.topLeft()), zone.size()));
    }
}

bool EditorEdgeHandle::event(QEvent *e) {
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const QString tip = zoneTooltipAt(help->pos());
        const QRect zone = toolboxZoneRect().contains(help->pos()) ? toolboxZoneRect() : aiZoneRect();
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // Above the zone, not below it.
            QToolTip::showText(mapToGlobal(QPoint(0, zone.top() - 28)), tip, this, zone);
        }
        return true;
    }
    return QWidget::event(e);
}

} // namespace zd
