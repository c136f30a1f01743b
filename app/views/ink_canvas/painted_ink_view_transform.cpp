// The view transform of an ink canvas block: canvas units to the block's viewport. Panning,
// zooming about a point within 0.25 … 8, the fit views, the first fit once the viewport is
// known, and two-finger pan and zoom. The scale of a transform is measured on its x and y
// axes only, so a view at 50 % measures 0.5.
#include "views/ink_canvas/painted_ink_renderer.h"

#include "views/ink_canvas/ink_select_overlay.h"

#include <QLineF>
#include <algorithm>
#include <cmath>

namespace zd {

// The painted canvas lives in the renderer's source; this repaints it.
void repaintInkCanvasSurface(InkCanvasSurface *surface);

namespace {

QTransform translation(QPointF d) { return QTransform::fromTranslate(d.x(), d.y()); }
QTransform scaling(double s) { return QTransform::fromScale(s, s); }

// A · B applies B first; QTransform composes the other way round.
QTransform after(const QTransform &a, const QTransform &b) { return b * a; }

} // namespace

// Measures how long the mapped x and y unit vectors are and takes the longer one, so translation
// has no influence.
double PaintedInkRendererState::scaleOf(const QTransform &m) {
    const double x = std::hypot(m.m11(), m.m12());
    const double y = std::hypot(m.m21(), m.m22());
    return std::max(x, y);
}

// With stateChange set, m_viewScale is updated before onXformChange runs, so the step test there
// finds no difference and emits nothing; setState does the updating instead. Without it only the
// canvas surface is repainted.
void PaintedInkRendererState::setXform(const QTransform &m, bool stateChange) {
    m_xform = m;
    if (stateChange)
        m_viewScale = scaleOf(m);
    onXformChange();
    if (stateChange)
        setState();
    else if (m_surface)
        repaintInkCanvasSurface(m_surface);
}

void PaintedInkRendererState::publishContentRect() {
    const QRectF shown = m_xform.mapRect(QRectF(QPointF(0, 0), logicalSize())).intersected(QRectF(rect()));
    if (m_publishedRect == shown)
        return;
    // Stored before the callback runs, so a call that comes back here with the same rectangle
    // stops at the comparison.
    m_publishedRect = shown;
    if (m_in.publishContentRect)
        m_in.publishContentRect(shown);
}

void PaintedInkRendererState::onXformChange() {
    publishContentRect();
    // The selection chrome and its action bar follow the pan and zoom.
    if (m_selectOverlay) {
        m_selectOverlay->refresh();
        m_selectOverlay->update();
    }
    const double next = scaleOf(m_xform);
    // The shown scale follows in steps of 1/20.
    if (std::lround(20 * m_viewScale) != std::lround(20 * next)) {
        m_viewScale = next;
        emit stateChanged();
    }
}

// A transform that cannot be inverted gives the viewport point back unchanged, so callers get no
// error signal.
QPointF PaintedInkRendererState::toCanvas(QPointF viewportPoint) const {
    bool invertible = false;
    const QTransform inverse = m_xform.inverted(&invertible);
    return invertible ? inverse.map(viewportPoint) : viewportPoint;
}

// The delta is in viewport units: it is applied after m_xform, so the same drag moves the picture
// equally far at every zoom.
void PaintedInkRendererState::panByDelta(QPointF delta) {
    if (delta.isNull())
        return;
    setXform(after(translation(delta), m_xform));
}

void PaintedInkRendererState::zoomByFactor(QPointF focal, double factor) {
    // Written as a negated comparison so that NaN is rejected together with zero and negative
    // factors.
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    const double s = scaleOf(m_xform);
    if (!(s > 0) || !std::isfinite(s))
        return;
    // The resulting scale is clamped, not the factor. At scale 4 a factor of 3 asks for 12, is
    // held to 8, and e becomes 2; at the limit e is 1 and nothing changes.
    const double next = std::clamp(factor * s, kMinScale, kMaxScale);
    const double e = next / s;
    if (std::abs(e - 1) < 0.0001)
        return;
    // Read from the inside out: the current view, then the focal point moved to the origin,
    // scaled, and moved back. The canvas point under the focal point therefore stays where it is.
    setXform(after(after(after(translation(focal), scaling(e)), translation(-focal)), m_xform), true);
}

QPointF PaintedInkRendererState::lastViewportCenter() const {
    if (!m_lastViewportSize || m_lastViewportSize->width() <= 0 || m_lastViewportSize->height() <= 0)
        return {};
    return QPointF(m_lastViewportSize->width() / 2.0, m_lastViewportSize->height() / 2.0);
}

QTransform PaintedInkRendererState::fitAndCenterMatrix() const {
    const QSizeF canvas = logicalSize();
    if (!m_lastViewportSize)
        return {};
    const double vw = m_lastViewportSize->width(), vh = m_lastViewportSize->height();
    const double w = canvas.width(), h = canvas.height();
    if (vw <= 0 || vh <= 0 || w <= 0 || h <= 0)
        return {};
    // Leaves a margin of 4 on each side, but at least 1 unit to fit into.
    const double aw = std::clamp(vw - 8, 1.0, vw), ah = std::clamp(vh - 8, 1.0, vh);
    // The 1.0 keeps a small canvas from being enlarged. In an 808 x 608 viewport a 400 x 1200
    // canvas gets min(2, 0.5, 1) = 0.5 and an x offset of (800 - 200) / 2 + 4 = 304. Centring is
    // horizontal only; the top stays at 4.
    const double s = std::min({aw / w, ah / h, 1.0});
    return after(translation(QPointF((aw - w * s) / 2 + 4, 4)), scaling(s));
}

QTransform PaintedInkRendererState::fitWidthMatrix() const {
    const double w = logicalSize().width();
    if (!m_lastViewportSize)
        return {};
    const double vw = m_lastViewportSize->width();
    if (vw <= 0 || w <= 0)
        return {};
    const double aw = std::clamp(vw - 8, 1.0, vw);
    // Unlike fitAndCenterMatrix this has no cap at 1, so a canvas narrower than the viewport is
    // enlarged.
    return after(translation(QPointF(4, 4)), scaling(aw / w));
}

void PaintedInkRendererState::fitAll() { setXform(fitAndCenterMatrix(), true); }

void PaintedInkRendererState::fitToWidth() { setXform(fitWidthMatrix(), true); }

void PaintedInkRendererState::resetView() {
    const double w = logicalSize().width();
    if (!m_editing) {
        if (m_lastViewportSize && w <= m_lastViewportSize->width())
            setXform(QTransform(), true);
        else
            setXform(fitWidthMatrix(), true);
        return;
    }
    setXform(m_in.attrs.isAutoPage() ? fitWidthMatrix() : fitAndCenterMatrix(), true);
}

bool PaintedInkRendererState::xformIsIdentity() const {
    return std::abs(scaleOf(m_xform) - 1) <= 0.001 && std::abs(m_xform.dx()) < 0.5 && std::abs(m_xform.dy()) < 0.5;
}

// Compares with the whole-page fit, not with identity, so an untransformed view counts as changed
// when that fit differs from it.
bool PaintedInkRendererState::hasViewportTransform() const {
    const QTransform fit = fitAndCenterMatrix();
    return std::abs(scaleOf(m_xform) - scaleOf(fit)) > 0.001 || std::abs(m_xform.dx() - fit.dx()) > 0.5 ||
           std::abs(m_xform.dy() - fit.dy()) > 0.5;
}

void PaintedInkRendererState::initialFit(QSize viewport) {
    if (m_disposed)
        return;
    // Recorded ahead of the early returns because the fit matrices read it, also long after the
    // first fit is done.
    m_lastViewportSize = viewport;
    // A view that has already been moved or zoomed is not overwritten.
    if (m_initialFitDone || m_loadPhase != InkLoadPhase::ready || !xformIsIdentity())
        return;
    const QSizeF canvas = logicalSize();
    const double vw = viewport.width(), vh = viewport.height();
    if (vw > 0 && vh > 0 && (canvas.width() > vw || canvas.height() > vh)) {
        if (!m_editing && !m_in.attrs.isAutoPage() && !m_in.attrs.embedHeight) {
            // A 1000 x 800 canvas in a viewport 500 wide wants a height of 400.
            const double desired = std::clamp(canvas.height() / canvas.width() * vw, 200.0, 1600.0);
            if (std::abs(desired - vh) > 1 && m_in.onAutoLayoutAttrs) {
                // The block lays out again at that height and this step runs again.
                InkCanvasAttrs::Changes changes;
                changes.embedHeight = std::optional<double>(desired);
                const InkCanvasAttrs next = m_in.attrs.copyWith(changes);
                // Stored before the callback, so a repeated run sees embedHeight set and goes on
                // to the fit instead of asking again. m_initialFitDone is still false at this
                // point.
                m_in.attrs = next;
                m_in.onAutoLayoutAttrs(next);
                return;
            }
        }
        QTransform m;
        if (!m_editing)
            m = canvas.width() <= vw ? QTransform() : fitWidthMatrix();
        else
            m = m_in.attrs.isAutoPage() ? fitWidthMatrix() : fitAndCenterMatrix();
        m_initialFitDone = true;
        setXform(m, true);
        return;
    }
    m_initialFitDone = true;
}

// ---- two-finger pan and zoom

void PaintedInkRendererState::onTouchPanZoomStart(QPointF focal, double spread) {
    if (!m_editing || m_in.readOnly)
        return;
    m_touchFocal = focal;
    m_touchScale = spread;
    m_touchStartXform = m_xform;
}

void PaintedInkRendererState::onTouchPanZoomUpdate(QPointF focal, double spread) {
    if (!m_editing || m_in.readOnly || !m_touchFocal)
        return;
    const QPointF d = focal - *m_touchFocal;
    // The step is relative to the previous event, not to the start of the gesture: a spread going
    // from 100 to 150 gives 1.5.
    double step = std::clamp(spread / (m_touchScale > 0 ? m_touchScale : 1.0), 0.5, 2.0);
    const double s = scaleOf(m_xform) * step;
    // A step that would leave the range is dropped, not shortened, and the event only pans: 6
    // times 1.5 is 9, above 8.
    if (s < kMinScale || s > kMaxScale)
        step = 1;
    m_touchFocal = focal;
    m_touchScale = spread;
    const QTransform zoom = after(after(translation(focal), scaling(step)), translation(-focal));
    setXform(after(after(translation(d), zoom), m_xform));
}

void PaintedInkRendererState::onTouchPanZoomEnd() {
    m_touchFocal.reset();
    m_touchScale = 1;
    m_touchStartXform.reset();
    // onXformChange lets m_viewScale lag within one step of 1/20; the end of the gesture brings it
    // to the exact scale.
    if (!m_disposed && scaleOf(m_xform) != m_viewScale) {
        m_viewScale = scaleOf(m_xform);
        setState();
    }
}

void PaintedInkRendererState::onTouchPanZoomCancelled() {
    // Must come before onTouchPanZoomEnd, which clears the saved transform. Without a started
    // gesture there is nothing to restore.
    if (m_touchStartXform)
        setXform(*m_touchStartXform);
    onTouchPanZoomEnd();
}

} // namespace zd
