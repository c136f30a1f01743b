/*
 * Shows the chat panel inside a full-window view and keeps its place, size and pointer mask in
 * step with the manager. Manager signals and overlay resizes lead to rebuildForm, which works out
 * the effective size, decides whether the panel shows, has rebuildContent make or update the
 * shell, and then places the frame. The results of that pass stay in m_lastWindow and
 * m_lastEffective, which dragging and content layout read. Off-screen correction and the rectangle
 * sent to the manager are queued for after the pass and dropped once the view is detached. Drags
 * and resizes change the view directly and report to the host when they end.
 */
#include "views/ai/chat/ai_chat_overlay_widget.h"

#include "core/overlay/frost_style.h"
#include "ui/common/frosted_panel.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_overlay_manager.h"
#include "views/ai/chat/ai_chat_panel.h"
#include "views/ai/chat/ai_chat_tones.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>

namespace zd {

namespace {

using Kind = AiChatResizeHandle::Kind;

// std::clamp is undefined when the upper bound is below the lower one, which happens here when the
// panel is larger than the window. The upper bound is therefore raised to lo first: clampInt(50,
// 0, -8) gives 0.
int clampInt(int v, int lo, int hi) { return std::clamp(v, lo, std::max(lo, hi)); }

Qt::CursorShape cursorFor(Kind kind) {
    switch (kind) {
    case Kind::right:
    case Kind::left:
        return Qt::SizeHorCursor;
    case Kind::bottom:
        return Qt::SizeVerCursor;
    case Kind::bottomRight:
        return Qt::SizeFDiagCursor;
    case Kind::bottomLeft:
        return Qt::SizeBDiagCursor;
    }
    return Qt::ArrowCursor;
}

} // namespace

// Each stroke joins the bottom edge to the right edge at the same distance from the corner. In a
// 20 by 20 handle the longest one, with d = 12, runs from (8, 20) to (20, 8).
void ResizeHandlePainter::paint(QPainter &painter, const QSizeF &size) const {
    QPen pen(m_color, 1.2);
    pen.setCapStyle(Qt::RoundCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    const double w = size.width();
    const double h = size.height();
    for (double d : {4.0, 8.0, 12.0})
        painter.drawLine(QPointF(w - d, h), QPointF(w, h - d));
    painter.restore();
}

AiChatResizeHandle::AiChatResizeHandle(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind) {
    setCursor(cursorFor(kind));
    setAttribute(Qt::WA_NoSystemBackground);
    // Indexed by the enum's value, so the order must match Kind: right, bottom, bottomRight, left,
    // bottomLeft.
    static const char *const names[] = {"resizeRight", "resizeBottom", "resizeBottomRight", "resizeLeft",
                                        "resizeBottomLeft"};
    setObjectName(QString::fromLatin1(names[static_cast<int>(kind)]));
}

void AiChatResizeHandle::paintEvent(QPaintEvent *) {
    if (m_kind != Kind::bottomRight)
        return;
    QPainter painter(this);
    ResizeHandlePainter(m_grip).paint(painter, size());
}

void AiChatResizeHandle::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    // Global coordinates are used because the handle itself moves while the frame is being
    // resized; local ones would shift under the pointer.
    if (onStart)
        onStart(event->globalPosition().toPoint());
    event->accept();
}

void AiChatResizeHandle::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressed)
        return QWidget::mouseMoveEvent(event);
    if (onMove)
        onMove(event->globalPosition().toPoint());
    event->accept();
}

void AiChatResizeHandle::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressed || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (onEnd)
        onEnd();
    event->accept();
}

AiChatOverlayWidget::AiChatOverlayWidget(AiChatOverlayManager &manager, Inputs inputs, QWidget *overlay)
    : QWidget(overlay), m_manager(manager), m_inputs(std::move(inputs)), m_overlay(overlay) {
    setObjectName(QStringLiteral("aiChatOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    if (overlay) {
        setGeometry(overlay->rect());
        overlay->installEventFilter(this);
    }
    // A size with a zero or negative side is ignored and m_panelSize stays empty, which stands for
    // the default size. Other sizes are brought within the limits, so 1000 by 300 becomes 800 by
    // 400.
    if (m_inputs.initialSize && m_inputs.initialSize->width() > 0 && m_inputs.initialSize->height() > 0)
        m_panelSize = QSize(std::clamp(m_inputs.initialSize->width(), kMinSize.width(), kMaxSize.width()),
                            std::clamp(m_inputs.initialSize->height(), kMinSize.height(), kMaxSize.height()));

    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("aiChatPanelFrame"));
    m_frame->setAttribute(Qt::WA_NoSystemBackground);
    m_frame->hide();

    connect(&m_manager, &AiChatOverlayManager::paperColorChanged, this, [this] { rebuildForm(); });
    connect(&m_manager, &AiChatOverlayManager::inkColorChanged, this, [this] { rebuildForm(); });
    connect(&m_manager, &AiChatOverlayManager::panelOpenChanged, this, [this] { rebuildForm(); });
    connect(&m_manager, &AiChatOverlayManager::capsuleSuppressedChanged, this, [this] { rebuildForm(); });
    // A new controller changes neither the form nor the place, so the content alone is built
    // again.
    connect(&m_manager, &AiChatOverlayManager::controllerChanged, this, [this] { rebuildContent(); });

    // The fade-in shared by every form, run once when the view is made.
    auto *effect = new QGraphicsOpacityEffect(m_frame);
    effect->setOpacity(0);
    m_frame->setGraphicsEffect(effect);
    m_fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        // The effect would keep drawing the frame off screen; it is only needed while fading.
        m_frame->setGraphicsEffect(nullptr);
    });
    m_fade->start();

    // Comes last because it uses the frame, the inputs and the initial size set up above.
    rebuildForm();
}

// The overlay may already be gone, which the QPointer shows as null. The rectangle is cleared
// directly and not through publishPanelRect, whose queued call is bound to this object and would
// die with it.
AiChatOverlayWidget::~AiChatOverlayWidget() {
    if (m_overlay)
        m_overlay->removeEventFilter(this);
    m_manager.setPanelRect(std::nullopt);
}

// Disconnecting stops new signals, while the flag stops calls already queued by
// clampOffsetToScreen and publishPanelRect from reaching the manager or the host.
void AiChatOverlayWidget::detach() {
    m_detached = true;
    disconnect(&m_manager, nullptr, this, nullptr);
}

QSize AiChatOverlayWidget::windowSize() const { return m_overlay ? m_overlay->size() : size(); }

// The limits shrink with the window, the minimum last, so that it does not exceed the maximum. For
// a 320 by 900 window the default 520 by 640 becomes 320 by 640. m_panelSize is left as it is, so
// the chosen size returns when the window grows again.
QSize AiChatOverlayWidget::effectiveSizeFor(const QSize &window) const {
    const QSize max(std::min(kMaxSize.width(), window.width()), std::min(kMaxSize.height(), window.height()));
    const QSize min(std::min(kMinSize.width(), max.width()), std::min(kMinSize.height(), max.height()));
    const QSize base = m_panelSize.value_or(kDefaultSize);
    return {std::clamp(base.width(), min.width(), max.width()), std::clamp(base.height(), min.height(), max.height())};
}

// Null until rebuildContent has made the shell, and again after the controller is gone.
AiChatResizeHandle *AiChatOverlayWidget::handle(AiChatResizeHandle::Kind kind) const {
    return m_handles[static_cast<int>(kind)];
}

bool AiChatOverlayWidget::panelShown() const { return isVisible() && m_frame->isVisible(); }

bool AiChatOverlayWidget::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_overlay && event->type() == QEvent::Resize) {
        // The geometry follows the overlay even after detaching; only the rebuild, which reads the
        // manager, is skipped.
        setGeometry(m_overlay->rect());
        if (!m_detached)
            rebuildForm();
    }
    return QWidget::eventFilter(watched, event);
}

void AiChatOverlayWidget::paintEvent(QPaintEvent *) {}

// Runs once, on the first rebuildForm. Without a usable saved place the panel goes to the top
// right: in a 1200 wide window a 520 wide panel gets x = 1200 - 520 - 16 = 664 and y = 48. A saved
// place is pulled inside: (900, 100) in a 1200 by 800 window with a 520 by 640 panel becomes (680,
// 100).
void AiChatOverlayWidget::firstPlacement(const QSize &window, const QSize &effective) {
    m_positionInitialised = true;
    const QPoint fallback(std::max(window.width() - effective.width() - kRightGap, 0), kTopGap);
    const std::optional<QPoint> &saved = m_inputs.initialOffset;
    if (saved && saved->x() >= 0 && saved->y() >= 0) {
        const QPoint limit(std::max(window.width() - effective.width(), 0),
                           std::max(window.height() - effective.height(), 0));
        QPoint p(std::clamp(saved->x(), 0, limit.x()), std::clamp(saved->y(), 0, limit.y()));
        // Happens when the panel fills the window's width and the saved point lay further right.
        // The corner would then be an accident of clamping, so the fallback with its top gap is
        // used.
        if (p == QPoint(0, 0) && saved->x() > limit.x())
            p = fallback;
        m_panelOffset = p;
        m_customPosition = true;
    } else {
        m_panelOffset = fallback;
    }
}

void AiChatOverlayWidget::setPanelOffset(QPoint offset) {
    m_panelOffset = offset;
    placeFrame();
}

void AiChatOverlayWidget::placeFrame() {
    m_frame->setGeometry(QRect(m_panelOffset, m_lastEffective));
    // The mask is taken from the frame's geometry, so it has to follow the move.
    updateMask();
}

void AiChatOverlayWidget::updateMask() {
    // Only the frame catches the pointer; the rest of the window stays usable beneath.
    if (m_frame->isVisibleTo(this)) {
        setMask(QRegion(m_frame->geometry()));
        setVisible(true);
    } else {
        setVisible(false);
    }
}

// The order matters. The sizes are stored before rebuildContent and placeFrame read them, the
// content is sized before the frame appears, and the frame's visibility is set before placeFrame,
// because updateMask decides from it whether the view shows at all.
void AiChatOverlayWidget::rebuildForm() {
    if (m_detached)
        return;
    AiChatOverlayManager::FrameScope frame;
    const QSize window = windowSize();
    const bool open = m_manager.isPanelOpen();
    const bool suppressed = m_manager.capsuleSuppressed();
    const QSize effective = effectiveSizeFor(window);
    if (!m_positionInitialised)
        firstPlacement(window, effective);
    m_lastWindow = window;
    m_lastEffective = effective;

    bool showPanel = false;
    // The panel shows when it is open, not suppressed and the window is at least kCompactBelow
    // wide. In the other cases an empty rectangle is published, so the manager does not keep an
    // old one.
    if (suppressed && !open) {
        publishPanelRect(std::nullopt);
    } else if (window.width() >= kCompactBelow) {
        if (open) {
            // Queued ahead of the rectangle, which reads m_panelOffset when its own call runs and
            // so gets the corrected place.
            clampOffsetToScreen(window, effective);
            publishPanelRect(suppressed ? std::nullopt : std::optional<QSize>(effective));
            showPanel = !suppressed;
        } else {
            publishPanelRect(std::nullopt);
        }
    } else {
        publishPanelRect(std::nullopt);
    }
    rebuildContent();
    m_frame->setVisible(showPanel);
    placeFrame();
}

// Makes the shell, panel and handles when there are none, and otherwise updates them in place. The
// panel's widget outlives a change of colours; a missing controller is what removes it.
void AiChatOverlayWidget::rebuildContent() {
    if (m_detached)
        return;
    AiChatOverlayManager::FrameScope frame;
    AiChatController *controller = m_manager.activeController();
    const QColor paper = m_manager.paperColor();
    const QColor ink = m_manager.inkColor();
    if (!controller) {
        // The shell goes with the controller; a panel without one shows nothing.
        delete m_shell;
        m_shell = nullptr;
        m_stack = nullptr;
        m_panel = nullptr;
        for (auto &h : m_handles)
            h = nullptr;
        m_panelController = nullptr;
        return;
    }
    AiChatPanelConfig config;
    config.controller = controller;
    config.background = paper;
    config.foreground = ink;
    config.onClose = m_inputs.onClose;
    config.onMinimize = m_inputs.onMinimize;
    config.onDrag = [this](QPointF delta) { moveBy(delta); };
    config.onDragEnd = [this] { moveEnd(); };
    config.wide = m_lastEffective.width() >= kWideFrom;
    config.mobile = false;

    const bool recolour = m_shell && m_shell->property("zdPaper").value<QColor>() != paper;
    const bool reink = m_shell && m_shell->property("zdInk").value<QColor>() != ink;
    if (m_shell && (recolour || reink)) {
        // A frosted panel takes its colours when made: make the shell again around the panel.
        m_panel->setParent(nullptr);
        delete m_shell;
        m_shell = nullptr;
    }
    if (!m_shell) {
        m_stack = new QWidget();
        m_stack->setAttribute(Qt::WA_NoSystemBackground);
        if (!m_panel)
            m_panel = new AiChatPanel(config, m_stack);
        else
            m_panel->setParent(m_stack);
        FrostedPanelOptions options;
        options.borderRadius = kShellRadius;
        options.padding = QMarginsF();
        m_shell = FrostedPanel::level(FrostStyle::floating, m_stack, ink, paper, options, m_frame);
        m_shell->setObjectName(QStringLiteral("aiChatPanelShell"));
        m_shell->setProperty("zdPaper", paper);
        m_shell->setProperty("zdInk", ink);
        const Kind kinds[] = {Kind::right, Kind::bottom, Kind::bottomRight, Kind::left, Kind::bottomLeft};
        for (Kind kind : kinds) {
            auto *h = new AiChatResizeHandle(kind, m_stack);
            // A drag on a left handle also moves the panel, so its start and end must deal with
            // the offset as well as the size.
            const bool fromLeft = kind == Kind::left || kind == Kind::bottomLeft;
            h->onStart = [this, fromLeft](QPoint g) { startResize(g, fromLeft); };
            h->onMove = [this, kind](QPoint g) { resizeTo(kind, g); };
            h->onEnd = [this, fromLeft] { endResize(fromLeft); };
            m_handles[static_cast<int>(kind)] = h;
        }
        // QWidget::setParent hides a widget, so a panel moved into a new stack has to be shown
        // again.
        m_panel->show();
        m_shell->show();
    }
    m_panel->setConfig(config);
    m_panelController = controller;
    handle(Kind::bottomRight)->setGripColor(AiChatTones::lerp(paper, ink, 0.15));

    const QSize s = m_lastEffective;
    m_shell->setGeometry(QRect(QPoint(0, 0), s));
    m_stack->setGeometry(QRect(QPoint(0, 0), s));
    m_panel->setGeometry(QRect(QPoint(0, 0), s));
    // For a 520 by 640 panel the right strip is 6 wide at x = 514 and 620 high, leaving 20 pixels
    // for the corner. The bottom strip starts at x = 0 and runs under the bottom-left corner
    // handle, which lies on top because the loop below raises it last.
    const int side = kSideHandle;
    const int corner = kCornerHandle;
    handle(Kind::right)->setGeometry(s.width() - side, 0, side, s.height() - corner);
    handle(Kind::bottom)->setGeometry(0, s.height() - side, s.width() - corner, side);
    handle(Kind::bottomRight)->setGeometry(s.width() - corner, s.height() - corner, corner, corner);
    handle(Kind::left)->setGeometry(0, 0, side, s.height() - corner);
    handle(Kind::bottomLeft)->setGeometry(0, s.height() - corner, corner, corner);
    for (auto *h : m_handles) {
        h->show();
        h->raise();
    }
}

// Keeps the whole panel inside with an 8 pixel margin at the right and bottom. In a 1000 by 800
// window a 520 by 640 panel may start at most at (472, 152). A move that is needed is queued, so
// the host's callback does not run in the middle of a rebuild.
void AiChatOverlayWidget::clampOffsetToScreen(const QSize &window, const QSize &size) {
    const QPoint target(clampInt(m_panelOffset.x(), 0, window.width() - size.width() - kRefitMargin),
                        clampInt(m_panelOffset.y(), 0, window.height() - size.height() - kRefitMargin));
    if (target == m_panelOffset)
        return;
    QTimer::singleShot(0, this, [this, target] {
        if (m_detached)
            return;
        setPanelOffset(target);
        if (m_inputs.onOffsetChanged)
            m_inputs.onOffsetChanged(target);
    });
}

void AiChatOverlayWidget::publishPanelRect(std::optional<QSize> size) {
    QTimer::singleShot(0, this, [this, size] {
        if (m_detached)
            return;
        m_manager.setPanelRect(size ? std::optional<QRect>(QRect(m_panelOffset, *size)) : std::nullopt);
    });
}

// Dragging allows more than clampOffsetToScreen does: the panel may hang over the sides and the
// bottom as long as a grip remains. With a 520 wide panel in a 1000 by 800 window x runs from -400
// to 880 and y from 0 to 756.
void AiChatOverlayWidget::moveBy(QPointF delta) {
    m_customPosition = true;
    const QSize window = m_lastWindow;
    const QSize effective = m_lastEffective;
    const QPointF p = QPointF(m_panelOffset) + delta;
    const double minX = -std::max(effective.width() - kDragKeepVisible, 0);
    const double maxX = std::max(window.width() - kDragKeepVisible, 0);
    const double maxY = std::max(window.height() - kDragTopReserve, 0);
    setPanelOffset(QPoint(qRound(std::clamp(p.x(), minX, maxX)), qRound(std::clamp(p.y(), 0.0, maxY))));
}

// The offset is reported here and not in moveBy, so a host that saves it does so once per drag.
void AiChatOverlayWidget::moveEnd() {
    if (m_inputs.onOffsetChanged)
        m_inputs.onOffsetChanged(m_panelOffset);
    publishPanelRect(m_lastEffective);
}

void AiChatOverlayWidget::startResize(QPoint global, bool fromLeft) {
    m_dragStartPointer = global;
    m_dragStartSize = m_panelSize.value_or(kDefaultSize);
    if (fromLeft)
        m_dragStartOffset = m_panelOffset;
}

// Sizes are computed from the values at the press and not from the previous step, so a pointer
// that overshoots a limit and comes back meets the edge at the same spot.
void AiChatOverlayWidget::resizeTo(Kind kind, QPoint global) {
    if (!m_dragStartPointer || !m_dragStartSize)
        return;
    const QPoint d = global - *m_dragStartPointer;
    const QSize start = *m_dragStartSize;
    if (kind == Kind::left || kind == Kind::bottomLeft) {
        if (!m_dragStartOffset)
            return;
        // A left handle keeps the right edge still. With offset 400 and width 520 the edge is at
        // 920, so x may run from 120 to 560; a drag of -100 gives x = 300 and width 620.
        const int right = m_dragStartOffset->x() + start.width();
        const int high = right - kMinSize.width();
        // When the right edge is less than the minimum width from the window's left, high is
        // negative. Lowering low to it keeps the range valid for std::clamp.
        const int low = std::min(std::max(right - kMaxSize.width(), 0), high);
        const int x = std::clamp(m_dragStartOffset->x() + d.x(), low, high);
        const int height = kind == Kind::bottomLeft
                               ? std::clamp(start.height() + d.y(), kMinSize.height(), kMaxSize.height())
                               : start.height();
        m_panelSize = QSize(right - x, height);
        m_panelOffset = QPoint(x, m_dragStartOffset->y());
        rebuildForm();
        return;
    }
    QSize next = m_panelSize.value_or(kDefaultSize);
    if (kind == Kind::right || kind == Kind::bottomRight)
        next.setWidth(std::clamp(start.width() + d.x(), kMinSize.width(), kMaxSize.width()));
    if (kind == Kind::bottom || kind == Kind::bottomRight)
        next.setHeight(std::clamp(start.height() + d.y(), kMinSize.height(), kMaxSize.height()));
    m_panelSize = next;
    rebuildForm();
}

// The offset is reported for left drags alone, since the other handles leave it unchanged.
// Clearing the start values makes resizeTo ignore moves until the next press.
void AiChatOverlayWidget::endResize(bool fromLeft) {
    if (m_inputs.onSizeChanged)
        m_inputs.onSizeChanged(m_panelSize.value_or(kDefaultSize));
    if (fromLeft && m_inputs.onOffsetChanged)
        m_inputs.onOffsetChanged(m_panelOffset);
    m_dragStartPointer.reset();
    m_dragStartSize.reset();
    m_dragStartOffset.reset();
}

} // namespace zd
