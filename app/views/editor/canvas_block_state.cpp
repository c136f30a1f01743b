/*
 * Runs one canvas block's live view, switching it between a read-only preview and an editable
 * canvas. The preview takes its height from the content and the width given; while editing, and
 * for an empty canvas, the block holds a height of its own that grows near the lower edge or is
 * dragged with the strip. Each switch sets the mode first and then rebuilds the canvas widget,
 * since the mode decides which callbacks the new one gets. Leaving the editor fits the content
 * again and writes the viewport back. Work that needs a finished layout or event is put off by one
 * turn of the event loop.
 */
#include "views/editor/canvas_block_state.h"

#include "theme/colors.h"
#include "l10n/app_localizations.h"
#include "views/canvas/infinite_canvas_widget.h"
#include "views/editor/block_selection_layer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

constexpr double kFallbackWindowHeight = 1000;
constexpr double kFallbackWindowWidth = 1200;

bool finite(double v) { return std::isfinite(v); }

// The strip under the body: its presses, moves and releases drive the block's resize; the
// mouse grab a press starts keeps the drag going outside the strip.
class CanvasBlockResizeStrip final : public QWidget {
public:
    explicit CanvasBlockResizeStrip(CanvasBlockComponentState &block, QWidget *parent) : QWidget(parent), m_block(block) {
        setObjectName(QStringLiteral("canvasBlockResizeStrip"));
        setCursor(Qt::SizeVerCursor);
        setMouseTracking(true);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override {
        m_block.onResizePointerDown(e->globalPosition(), e->button(), e->buttons());
        // Accepted even when the block declines the drag, so the press does not go on to the
        // parent widget.
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        if (m_block.isResizing())
            m_block.onResizePointerMove(e->globalPosition());
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (m_block.isResizing())
            m_block.onResizePointerEnd();
        e->accept();
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QColor ink = m_block.inkColor();
        ink.setAlphaF(m_block.isResizing() ? 0.6f : 0.3f);
        const QRectF grip(width() / 2.0 - 24, height() / 2.0 - 2, 48, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(grip, 2, 2);
    }

private:
    CanvasBlockComponentState &m_block;
};

} // namespace

CanvasBlockComponentState::CanvasBlockComponentState(CanvasBlockInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_selectionRect(std::make_shared<RectNotifier>()) {
    setObjectName(QStringLiteral("canvasBlock"));
    setMouseTracking(true);
    if (!m_inputs.data)
        m_inputs.data = std::make_shared<CanvasData>();
    const auto &embed = m_inputs.data->viewport.embedHeight;
    m_blockHeight = embed && finite(*embed) ? *embed : kDefaultHeight;

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("canvasBlockBody"));
    m_body->setMouseTracking(true);
    m_body->installEventFilter(this);
    m_empty = new QLabel(m_body);
    m_empty->setObjectName(QStringLiteral("canvasBlockEmptyState"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    // The label lies over the canvas; letting the mouse through keeps clicks and double clicks
    // reaching the preview beneath.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    {
        // The canvas follows the system's language, as the canvas itself does.
        const auto texts = localizationsOrEnglish(QLocale());
        const QString emptyText = QStringLiteral("<b>%1</b><br>%2")
                                      .arg(texts->editor_canvas_empty_canvas(), texts->editor_canvas_double_tap_to_enter_edit());
        m_empty->setText(emptyText);
    }
    m_hint = new QLabel(localizationsOrEnglish(QLocale())->editor_canvas_double_tap_to_edit_canvas(),
                        m_body);
    m_hint->setObjectName(QStringLiteral("canvasBlockHoverHint"));
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_strip = new CanvasBlockResizeStrip(*this, this);
    m_strip->installEventFilter(this);
    // Presses outside the block are seen through this application-wide filter alone. Events of the
    // body, the canvas and the strip arrive twice, once through it and once through the widget's
    // own filter, so whatever eventFilter() does for them must bear repeating.
    qApp->installEventFilter(this);
    // Must come before buildCanvas(): it may switch the block to editing, and the canvas is built
    // for the mode in force.
    runPendingAutoLayout();
    buildCanvas();
    afterFrame([this] {
        if (m_canvas && !m_isActive && !m_canvas->state().contentFitsView()) {
            InfiniteCanvasWidgetState::FitArgs args;
            args.padding = kFitPadding;
            m_canvas->state().fitToView(args);
        }
    });
}

CanvasBlockComponentState::~CanvasBlockComponentState() {
    // The application object may already be gone when widgets are destroyed late.
    if (qApp)
        qApp->removeEventFilter(this);
}

// Runs the step on the next turn of the event loop. Two things cancel it: destruction of this
// widget, which is the timer's context, and dispose(), which drops m_alive. Steps queued after
// dispose() do not run either, because their weak pointer is expired from the start.
void CanvasBlockComponentState::afterFrame(std::function<void()> step) {
    QTimer::singleShot(0, this, [alive = std::weak_ptr<int>(m_alive), step = std::move(step)] {
        if (!alive.expired() && step)
            step();
    });
}

void CanvasBlockComponentState::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_inputs.registerBlockMenu)
        m_inputs.registerBlockMenu(nullptr);
    // The exit callback is posted as a copy with the application as its context, so it still runs
    // if this widget is destroyed in the meantime.
    if (m_isActive && m_inputs.onCanvasModeExit)
        QTimer::singleShot(0, qApp, [exit = m_inputs.onCanvasModeExit] { exit(); });
    m_alive.reset();
}

void CanvasBlockComponentState::didUpdateWidget(CanvasBlockInputs inputs) {
    // Both comparisons need the old inputs, so they come before the move below.
    const bool newData = inputs.data && inputs.data != m_inputs.data;
    const bool newLook = inputs.paperColorHex != m_inputs.paperColorHex || inputs.fontFamily != m_inputs.fontFamily;
    m_inputs = std::move(inputs);
    if (!m_inputs.data)
        m_inputs.data = std::make_shared<CanvasData>();
    if (newData) {
        // The document holds another canvas now (undo, redo, reload): show it as stored.
        const auto &embed = m_inputs.data->viewport.embedHeight;
        m_blockHeight = embed && finite(*embed) ? *embed : kDefaultHeight;
        // The remembered pan, zoom and fitted size belong to the canvas that was replaced; kept,
        // they would be applied to the new one.
        m_viewportOverride.reset();
        m_lastFitSize.reset();
        runPendingAutoLayout();
    }
    // Changed callbacks alone cause no rebuild, which would throw away the canvas widget and its
    // state.
    if (newData || newLook)
        buildCanvas();
}

CanvasViewport CanvasBlockComponentState::storedViewport() const { return m_inputs.data->viewport; }

void CanvasBlockComponentState::buildCanvas() {
    if (m_canvas) {
        m_canvas->hide();
        // Deleted later, because a rebuild can start inside one of this canvas's own callbacks:
        // its onExit calls deactivate(), which comes back here.
        m_canvas->deleteLater();
        m_canvas = nullptr;
    }
    InfiniteCanvasHost host;
    const QPointer<CanvasBlockComponentState> self(this);
    host.noteId = m_isActive ? m_inputs.noteId : QString();
    host.readOnly = !m_isActive;
    host.preview = !m_isActive;
    // The override wins over the stored viewport, so a canvas being activated opens at the pan and
    // zoom its preview had.
    host.initialViewport = m_viewportOverride ? m_viewportOverride : std::optional<CanvasViewport>(storedViewport());
    host.paperColor = m_inputs.paperColorHex;
    host.fontFamily = m_inputs.fontFamily;
    host.baseFontSize = 13;
    host.panelBottomInset = 0;
    host.resourceLoader = m_inputs.onLoadAttachment;
    if (m_isActive) {
        // Looks up the callback in m_inputs at each call, so one brought by didUpdateWidget()
        // takes effect at once. Those copied straight into the host, such as onUndo, stay as they
        // were at this build.
        host.onChanged = [self](CanvasData &data) {
            if (!self)
                return;
            if (self->m_inputs.onDataChanged)
                self->m_inputs.onDataChanged(data);
            // Checked again because the callback just run may have destroyed the block.
            if (self)
                self->autoExpandIfNeeded();
        };
        host.onViewportChanged = [self](const CanvasViewport &v) {
            if (!self)
                return;
            self->m_viewportOverride = v;
            if (self->m_inputs.onViewportChanged)
                self->m_inputs.onViewportChanged(v);
        };
        host.onExit = [self] {
            if (self)
                self->deactivate();
        };
        host.onOpenNote = m_inputs.onOpenLink;
        host.onOpenAttachment = m_inputs.onOpenFile;
        host.attachmentStore = m_inputs.onImportAttachment;
        host.onUndo = m_inputs.onUndo;
        host.onRedo = m_inputs.onRedo;
        host.noteTitleLookup = m_inputs.noteTitleLookup;
        host.notePreviewLookup = m_inputs.notePreviewLookup;
    } else {
        host.onChanged = [self](CanvasData &data) {
            if (self && self->m_inputs.onDataChanged)
                self->m_inputs.onDataChanged(data);
        };
        host.onActivate = [self] {
            if (self)
                self->activate();
        };
        host.contentRectListener = [self](std::optional<QRectF> rect) {
            if (!self)
                return;
            self->m_contentRect = rect;
            self->publishSelectionRect();
        };
    }
    m_canvas = new InfiniteCanvasWidget(m_inputs.data, std::move(host), m_body);
    m_canvas->setObjectName(m_isActive ? QStringLiteral("canvasBlockActiveCanvas") : QStringLiteral("canvasBlockPreview"));
    m_canvas->installEventFilter(this);
    // A new child widget is stacked above its older siblings; lowered, it leaves the empty-state
    // label and the hint visible on top.
    m_canvas->lower();
    layoutChildren();
    m_canvas->show();
    syncChrome();
}

// --- heights ---------------------------------------------------------------------------------

double CanvasBlockComponentState::maxHeight() const {
    const std::optional<double> h = m_inputs.windowHeight ? m_inputs.windowHeight() : std::nullopt;
    const double window = h && finite(*h) && *h > 0 ? *h : kFallbackWindowHeight;
    // Four fifths of the window: 1000 gives 800. The result is never below kMinHeight, which also
    // keeps the lower bound of each std::clamp that uses the pair from exceeding the upper one.
    return std::max(kMinHeight, 0.8 * window);
}

std::optional<QRectF> CanvasBlockComponentState::nodeBounds(const CanvasData &data) {
    if (data.nodes.isEmpty())
        return std::nullopt;
    // Starting inside out lets the first usable node set all four sides. Nodes spanning 0 to 100
    // and 150 to 250 across give a width of 250.
    double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    for (const CanvasNode &n : data.nodes) {
        // A node with a coordinate that is not a number takes no part in the bounds.
        if (!finite(n.x) || !finite(n.y) || !finite(n.width) || !finite(n.height))
            continue;
        l = std::min(l, n.x);
        t = std::min(t, n.y);
        r = std::max(r, n.x + n.width);
        b = std::max(b, n.y + n.height);
    }
    // Written as negated comparisons so that NaN fails too. If each node was skipped, r - l is
    // minus infinity and there are no bounds; the same goes for an extent of zero or one that
    // overflows.
    if (!(r - l > 0) || !(b - t > 0) || !finite(r - l) || !finite(b - t))
        return std::nullopt;
    return QRectF(l, t, r - l, b - t);
}

// The zoom at which the content fits both the width and the height limit inside the padding. With
// 400 by 300 left after padding, content of 800 by 300 gives 0.5 and 1, so 0.5 is used. Content of
// 100 by 100 would give 3 and is held at 1: small content is not enlarged.
double CanvasBlockComponentState::previewFitZoom(double w, double ch, double cw, double maxH) {
    const double zx = (w - 2 * kFitPadding) / cw;
    const double zy = (maxH - 2 * kFitPadding) / ch;
    const double z = zx < zy ? zx : zy;
    // Plus infinity, from content without extent, means anything fits and gives 1; minus infinity
    // and NaN give the smallest zoom.
    if (!finite(z))
        return z > 0 ? 1.0 : 0.1;
    return std::clamp(z, 0.1, 1.0);
}

// The height a preview of this width needs. An empty canvas gets the minimum, and one whose nodes
// give no usable bounds keeps the present height. Otherwise it is the scaled content plus padding
// above and below: content 300 high at zoom 0.5 takes 150 plus the two paddings, within the
// limits.
double CanvasBlockComponentState::fitHeightForWidth(double w) const {
    if (m_inputs.data->nodes.isEmpty())
        return kMinHeight;
    const auto bounds = nodeBounds(*m_inputs.data);
    if (!bounds)
        return m_blockHeight;
    const double maxH = maxHeight();
    const double z = previewFitZoom(w, bounds->height(), bounds->width(), maxH);
    return std::clamp(bounds->height() * z + 2 * kFitPadding, kMinHeight, maxH);
}

double CanvasBlockComponentState::computeFitHeight() const {
    double w = m_canvas ? m_canvas->width() : 0;
    // Before the canvas has a width, 70 % of the window stands in for it: 840 for the fallback of
    // 1200.
    if (!(w > 0)) {
        const std::optional<double> ww = m_inputs.windowWidth ? m_inputs.windowWidth() : std::nullopt;
        w = 0.7 * (ww && *ww > 0 ? *ww : kFallbackWindowWidth);
    }
    return fitHeightForWidth(w);
}

// Called from the component's layout. While editing, for an empty canvas or for an unusable width,
// the block's own height is shown within the limits; otherwise the content decides. Forgetting the
// last fit in the first case makes the next preview layout fit its content again.
double CanvasBlockComponentState::shownHeight(double W) {
    const double maxH = maxHeight();
    if (m_isActive || m_inputs.data->nodes.isEmpty() || !finite(W) || W <= 2) {
        m_lastFitSize.reset();
        return std::clamp(finite(m_blockHeight) ? m_blockHeight : kDefaultHeight, kMinHeight, maxH);
    }
    // The canvas sits 1 px inside the body on either side, as layoutChildren() places it.
    const double w = W - 2;
    const double h = fitHeightForWidth(w);
    // Layout may ask repeatedly; an unchanged size must not queue another fit.
    if (m_lastFitSize && *m_lastFitSize == QSizeF(w, h))
        return h;
    m_lastFitSize = QSizeF(w, h);
    // The fit waits until this layout is over and is given the size worked out here, so it does
    // not depend on the widget having been resized yet. The mode is checked again because editing
    // may have begun in between.
    afterFrame([this, w, h] {
        if (m_isActive || !m_canvas)
            return;
        InfiniteCanvasWidgetState::FitArgs args;
        args.padding = kFitPadding;
        args.viewSize = QSizeF(w, h);
        m_canvas->state().fitToView(args);
    });
    return h;
}

// True while the content sets the height. The strip is then hidden and onResizePointerDown()
// refuses to start, since a dragged height would not be shown.
bool CanvasBlockComponentState::fitsShownHeight() const { return !m_isActive && !m_inputs.data->nodes.isEmpty(); }

std::optional<QRectF> CanvasBlockComponentState::previewSelectionRect(QSizeF size) const {
    const auto bounds = nodeBounds(*m_inputs.data);
    if (!bounds || !(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;
    // Uses the zoom of the height calculation, so the frame surrounds the content as fitted: its
    // scaled size plus padding, centred and no larger than the area given.
    const double z = previewFitZoom(size.width(), bounds->height(), bounds->width(), maxHeight());
    const double w = std::clamp(bounds->width() * z + 2 * kFitPadding, 0.0, size.width());
    const double h = std::clamp(bounds->height() * z + 2 * kFitPadding, 0.0, size.height());
    return QRectF((size.width() - w) / 2, (size.height() - h) / 2, w, h);
}

QColor CanvasBlockComponentState::paperColor() const { return colorWithFallback(m_inputs.paperColorHex, Qt::white); }
QColor CanvasBlockComponentState::inkColor() const { return getHighContrastInkColor(paperColor()); }

void CanvasBlockComponentState::requestRelayout() {
    // Set by the component that lays this block out; until one has done so, the block is merely
    // repainted.
    if (m_relayout)
        m_relayout();
    update();
}

// --- activation ------------------------------------------------------------------------------

void CanvasBlockComponentState::activate() {
    if (m_isActive || m_disposed)
        return;
    if (m_lastFitSize) {
        // The fitted height and the preview's pan and zoom are carried into editing, so the block
        // keeps its size and the content its place when the mode changes.
        m_blockHeight = m_lastFitSize->height();
        if (m_canvas) {
            CanvasViewport v = storedViewport();
            v.x = m_canvas->state().panOffset.x();
            v.y = m_canvas->state().panOffset.y();
            v.zoom = m_canvas->state().zoom;
            m_viewportOverride = v;
        }
    }
    m_lastFitSize.reset();
    m_isActive = true;
    buildCanvas();
    requestRelayout();
    // While the canvas is edited the block shows no whole-block selection.
    BlockEditingNotification::dispatch(this, true);
    if (m_inputs.onEmbeddedFocus)
        m_inputs.onEmbeddedFocus();
    if (m_inputs.onCanvasModeEnter) {
        const QPointer<CanvasBlockComponentState> self(this);
        CanvasModeHandle handle;
        handle.canvasState = [self]() -> InfiniteCanvasWidgetState * {
            // The handle may outlive the editing session, so it looks the canvas up at each call
            // and gives null once editing has ended or the block is gone.
            return self && self->m_isActive && self->m_canvas ? &self->m_canvas->state() : nullptr;
        };
        handle.exit = [self] {
            if (self)
                self->deactivate();
        };
        m_inputs.onCanvasModeEnter(std::move(handle));
    }
    afterFrame([this] {
        if (m_isActive && m_canvas)
            m_canvas->state().requestKeyboardFocus();
    });
}

void CanvasBlockComponentState::deactivate() {
    if (!m_isActive)
        return;
    // Measured first, while the edited canvas still exists and can give its width.
    const double h = computeFitHeight();
    CanvasViewport v = m_viewportOverride.value_or(storedViewport());
    if (m_canvas) {
        InfiniteCanvasWidgetState::FitArgs args;
        args.padding = kFitPadding;
        args.viewSize = QSizeF(m_canvas->width(), h);
        m_canvas->state().fitToView(args);
        // Starts again from the stored viewport, so what is remembered from editing is dropped and
        // just the pan and zoom of the fit are taken over.
        v = storedViewport();
        v.x = m_canvas->state().panOffset.x();
        v.y = m_canvas->state().panOffset.y();
        v.zoom = m_canvas->state().zoom;
    }
    v.embedHeight = h;
    m_blockHeight = h;
    // Cleared before any callback runs, so a nested call to deactivate() returns at once and
    // buildCanvas() makes a preview.
    m_isActive = false;
    m_viewportOverride.reset();
    CanvasData &data = *m_inputs.data;
    // An unreadable canvas keeps its stored JSON: nothing is written for it.
    if (!data.isUnreadable()) {
        data.viewport = v;
        if (m_inputs.onDataChanged)
            m_inputs.onDataChanged(data);
    }
    buildCanvas();
    requestRelayout();
    BlockEditingNotification::dispatch(this, false);
    // The editor's callbacks come last, when the preview is in place and a new layout has been
    // asked for.
    if (m_inputs.onFocusReturn)
        m_inputs.onFocusReturn();
    if (m_inputs.onCanvasModeExit)
        m_inputs.onCanvasModeExit();
}

void CanvasBlockComponentState::autoExpandIfNeeded() {
    if (!m_isActive || !m_canvas || m_inputs.data->nodes.isEmpty())
        return;
    const InfiniteCanvasWidgetState &s = m_canvas->state();
    bool near = false;
    for (const CanvasNode &n : m_inputs.data->nodes) {
        // The node's lower edge in view coordinates: a bottom at 600 with zoom 0.5 and a pan of 20
        // lies at 320. It triggers growth once it is past the block height less kExpandTrigger.
        const double screenY = (n.y + n.height) * s.zoom + s.panOffset.y();
        if (screenY > m_blockHeight - kExpandTrigger) {
            near = true;
            break;
        }
    }
    if (!near)
        return;
    const double newH = std::clamp(m_blockHeight + kExpandStep, kMinHeight, maxHeight());
    // One step for each call, and never a smaller height. At the upper limit the value no longer
    // grows, so no further layout is requested.
    if (newH > m_blockHeight) {
        m_blockHeight = newH;
        requestRelayout();
    }
}

void CanvasBlockComponentState::runPendingAutoLayout() {
    CanvasData &data = *m_inputs.data;
    if (!data.pendingAutoLayout)
        return;
    // Cleared first, so the request is carried out once even if the same canvas object is passed
    // in again.
    data.pendingAutoLayout = false;
    if (!m_isActive) {
        m_isActive = true;
        if (m_inputs.onEmbeddedFocus)
            m_inputs.onEmbeddedFocus();
        // The view is made by the caller (construction or the next build).
    }
    // Put off because autoExpandIfNeeded() returns at once without a canvas, and the caller builds
    // that after this method.
    afterFrame([this] {
        // The automatic layout engines come with the canvas's layout menu; the block grows to
        // whatever the content needs meanwhile.
        autoExpandIfNeeded();
    });
}

// --- resize ---------------------------------------------------------------------------------

void CanvasBlockComponentState::onResizePointerDown(QPointF position, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // The left button must be the one pressed and the only one held, so a press added to another
    // button does not start a drag.
    if (fitsShownHeight() || button != Qt::LeftButton || buttons != Qt::MouseButtons(Qt::LeftButton))
        return;
    m_resizeStartPosition = position;
    m_resizeStartHeight = m_blockHeight;
    m_isResizing = true;
    m_strip->update();
}

void CanvasBlockComponentState::onResizePointerMove(QPointF position) {
    if (!m_resizeStartHeight || !m_resizeStartPosition)
        return;
    // Measured from where the drag began, not from the last move, so going past a limit and back
    // leaves no offset. A start height of 300 with the pointer moved from 500 to 540 gives 340, if
    // the limits allow. The positions are global because the strip moves as the height changes.
    const double newH =
        std::clamp(*m_resizeStartHeight + (position.y() - m_resizeStartPosition->y()), kMinHeight, maxHeight());
    if (newH != m_blockHeight) {
        m_blockHeight = newH;
        requestRelayout();
    }
}

void CanvasBlockComponentState::onResizePointerEnd() {
    m_resizeStartHeight.reset();
    m_resizeStartPosition.reset();
    m_isResizing = false;
    if (m_strip)
        m_strip->update();
}

// --- the view --------------------------------------------------------------------------------

void CanvasBlockComponentState::layoutChildren() {
    const double bodyH = std::max(0.0, height() - outerHeight(0));
    m_body->setGeometry(QRect(0, int(kMarginV), width(), int(std::round(bodyH))));
    // The inset leaves room for the outline painted by the block; shownHeight() takes off the same
    // 2 px.
    if (m_canvas)
        m_canvas->setGeometry(QRect(1, 1, std::max(0, m_body->width() - 2), std::max(0, m_body->height() - 2)));
    m_empty->setGeometry(m_body->rect().adjusted(24, 24, -24, -24));
    m_hint->adjustSize();
    m_hint->move((m_body->width() - m_hint->width()) / 2, m_body->height() - 8 - m_hint->height());
    m_strip->setGeometry(QRect(0, int(kMarginV + bodyH + kStripGap), width(), int(kStripHeight)));
    publishSelectionRect();
}

void CanvasBlockComponentState::publishSelectionRect() {
    const QRectF body = m_body->geometry();
    std::optional<QRectF> part;
    // The content rectangle reported by the preview comes first, then the one calculated from the
    // nodes, then the whole body. The first is in canvas coordinates: a left edge at 10 becomes 11
    // in the block, as the canvas starts at 1.
    if (m_contentRect && m_canvas)
        part = m_contentRect->translated(body.topLeft() + m_canvas->geometry().topLeft());
    else if (const auto fitted = previewSelectionRect(body.size()))
        part = fitted->translated(body.topLeft());
    else
        part = body;
    // Set just on a change, so repeated layouts do not notify the selection layer for nothing.
    if (m_selectionRect->value() != part)
        m_selectionRect->setValue(part);
}

void CanvasBlockComponentState::syncChrome() {
    // An unreadable canvas may have no nodes either, but it must not be announced as empty.
    const bool empty = m_inputs.data->nodes.isEmpty() && !m_inputs.data->isUnreadable();
    QColor ink = inkColor();
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name(QColor::HexArgb)));
    m_empty->setVisible(!m_isActive && empty);
    m_empty->raise();
    m_hint->setVisible(!m_isActive && m_isHovered && !m_inputs.data->nodes.isEmpty());
    m_hint->raise();
    m_strip->setVisible(!fitsShownHeight());
    m_strip->setAttribute(Qt::WA_TransparentForMouseEvents, fitsShownHeight());
    update();
}

void CanvasBlockComponentState::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void CanvasBlockComponentState::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Half the width of the 1.5 px editing outline, which is drawn centred on the path and so
    // stays within the body.
    const QRectF body = QRectF(m_body->geometry()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(body, kRadius, kRadius);
    p.fillPath(path, paperColor());
    QColor ink = inkColor();
    if (m_isActive) {
        ink.setAlphaF(0.45f);
        p.setPen(QPen(ink, 1.5));
    } else if (m_isHovered) {
        ink.setAlphaF(0.30f);
        p.setPen(QPen(ink, 1));
    } else {
        p.setPen(Qt::NoPen);
    }
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

bool CanvasBlockComponentState::tapOutside(QPoint global) const {
    return !QRect(mapToGlobal(QPoint(0, 0)), size()).contains(global);
}

bool CanvasBlockComponentState::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (watched == m_body || watched == m_canvas) {
        if (type == QEvent::Enter || type == QEvent::Leave) {
            // Moving between the canvas and the body sends a Leave although the pointer is still
            // over the block; asking the body keeps the hint from flickering.
            const bool hovered = type == QEvent::Enter || m_body->underMouse();
            if (hovered != m_isHovered) {
                m_isHovered = hovered;
                syncChrome();
            }
        }
    }
    if (watched == m_canvas && !m_isActive) {
        // The preview leaves every press to the canvas as well: taps select the block, a
        // double tap starts editing, a secondary press opens the menus.
        if (type == QEvent::MouseButtonDblClick) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                // Posted, so that activate() does not replace the canvas while its own double
                // click is being delivered. A second post finds the block active and does nothing.
                QTimer::singleShot(0, this, [self = QPointer<CanvasBlockComponentState>(this)] {
                    if (self)
                        self->activate();
                });
            }
        } else if (type == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->buttons() == Qt::MouseButtons(Qt::RightButton)) {
                // The press is only remembered; the menu opens on release, at the place where the
                // button went down.
                m_pendingMenuPosition = mouse->globalPosition();
            } else if (mouse->button() == Qt::LeftButton) {
                // A selection inside the canvas takes precedence; without one, the press selects
                // the block as a whole.
                if (!(m_canvas && m_canvas->state().hasSelection()) && m_inputs.selectionContext)
                    m_inputs.selectionContext->selectWholeNode(m_inputs.nodeId);
            }
        } else if (type == QEvent::MouseButtonRelease && m_pendingMenuPosition) {
            const QPointF at = *m_pendingMenuPosition;
            // Cleared before the menu is shown, so the same release passing through again does not
            // open a second one.
            m_pendingMenuPosition.reset();
            const auto &selection = m_inputs.selectionContext;
            if (selection && selection->shouldDeferRightClick(m_inputs.nodeId) && selection->showContextMenu)
                selection->showContextMenu(at);
        }
    }
    if (watched == m_canvas && m_isActive && type == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_inputs.data->isUnreadable()) {
        // The unreadable canvas takes no keys of its own; Escape still leaves it.
        QTimer::singleShot(0, this, [self = QPointer<CanvasBlockComponentState>(this)] {
            if (self)
                self->deactivate();
        });
        return true;
    }
    // In the preview, a press elsewhere in the same window drops the canvas's selection. Presses
    // on the block or its children are left out.
    if (!m_isActive && type == QEvent::MouseButtonPress && watched->isWidgetType() && m_canvas &&
        m_canvas->state().hasSelection()) {
        auto *w = static_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (w->window() == window() && !isAncestorOf(w) && w != this && tapOutside(mouse->globalPosition().toPoint()))
            m_canvas->state().clearSelection();
    }
    if (m_isActive && type == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // One press reaches every widget on its way; look at it once, at the widget hit.
        auto *mouse = static_cast<QMouseEvent *>(event);
        // An open menu or dialog holds editing open, so dismissing one with a press outside the
        // block does not end the session.
        if (w->window() == window() && (w == this || !isAncestorOf(w)) && tapOutside(mouse->globalPosition().toPoint()) &&
            !QApplication::activePopupWidget() && !QApplication::activeModalWidget()) {
            // Posted, so the press reaches its target before the block changes height and shifts
            // what lies below.
            QTimer::singleShot(0, this, [self = QPointer<CanvasBlockComponentState>(this)] {
                if (self)
                    self->deactivate();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- the views of an editor ------------------------------------------------------------------

CanvasBlockComponentState *CanvasBlockStates::stateFor(CanvasBlockInputs inputs, QWidget *viewport,
                                                         std::shared_ptr<BlockSelectionContext> selection) {
    // The id and note id are copied because inputs is moved from below, while both are still
    // needed.
    const QString id = inputs.nodeId;
    // A block of another note under the same id never shares its canvas.
    const QString noteId = inputs.noteId;
    const auto sameNote = [&noteId](const CanvasBlockComponentState &state) { return state.inputs().noteId == noteId; };
    // An existing view for the same node and note is updated in place, which keeps its canvas and
    // mode; anything else gets a new view with its own selection layer.
    if (CanvasBlockComponentState *state = reuse(id, viewport, selection, sameNote)) {
        state->didUpdateWidget(std::move(inputs));
        return state;
    }
    auto *state = new CanvasBlockComponentState(std::move(inputs));
    return add(id,
               new BlockSelectionLayer(std::move(selection), id, false, CanvasBlockComponentState::kRadius, state,
                                       state->selectionRect(), viewport),
               state);
}

} // namespace zd
