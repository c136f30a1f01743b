/*
 * Shows a panel along the bottom edge of a window layer, slides it up on first showing and lets a
 * draggable one be resized by the mouse. The slide, a resize and a drag each change one input
 * (m_risen, the layer's size or m_childSize) and then call relayout(), which alone sets the
 * panel's geometry. Presses are split by sheetRect(): above it they concern the DialogRoute's
 * barrier, within it they may start a drag. openFrostedBottomSheet() makes the route first, since
 * content and sheet are built inside it, and showFrostedBottomSheet() turns its callback into a
 * future.
 */
#include "ui/common/frosted_bottom_sheet.h"

#include "core/overlay/frost_style.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/overlay_layer.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QMouseEvent>
#include <QPainter>
#include <QPromise>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <memory>

namespace zd {

namespace {

constexpr int kSheetHandleWidth = 36;
constexpr int kSheetHandleHeight = 4;
constexpr int kSheetHandleAbove = 8;
constexpr int kSheetHandleBelow = 4;

// The small bar at the top of a sheet that says it can be pulled.
class SheetHandleBar : public QWidget {
public:
    SheetHandleBar(const QColor &onSurface, QWidget *parent) : QWidget(parent), m_colour(colorWithOpacity(onSurface, 0.25)) {
        setObjectName(QStringLiteral("sheetHandle"));
        // 8 + 4 + 4 = 16 pixels. The fixed height takes effect at once, so relayout() can read it
        // from the handle before any layout has run.
        setFixedHeight(kSheetHandleAbove + kSheetHandleHeight + kSheetHandleBelow);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        // Centred across the width: at 400 pixels the bar starts at (400 - 36) / 2 = 182.
        p.drawRoundedRect(QRectF((width() - kSheetHandleWidth) / 2.0, kSheetHandleAbove, kSheetHandleWidth,
                                 kSheetHandleHeight),
                          2, 2);
    }

private:
    QColor m_colour;
};

} // namespace

// `content` must not be null; it is reparented into the sheet's column. The opening share is
// clamped, so 0.3 becomes 0.4 and 0.95 becomes 0.9.
FrostedBottomSheet::FrostedBottomSheet(QWidget *content, const QColor &onSurface, const QColor &surface,
                                       const FrostedBottomSheetOptions &options, QWidget *parent)
    : QWidget(parent), m_options(options), m_content(content),
      m_childSize(std::clamp(options.initialChildSize, kMinChildSize, kMaxChildSize)) {
    setObjectName(QStringLiteral("frostedBottomSheet"));
    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("frostedBottomSheetColumn"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (options.showHandle) {
        m_handle = new SheetHandleBar(onSurface, column);
        layout->addWidget(m_handle);
    }
    content->setParent(column);
    // With a stretch of 1 the content follows the height that dragging gives the sheet. Otherwise
    // the sheet takes its height from the content, and there is nothing to stretch into.
    layout->addWidget(content, options.draggable ? 1 : 0);
    FrostedPanelOptions panelOptions;
    panelOptions.borderRadius = kTopRadius;
    // The panel reaches one corner radius below the window's edge, so only its top corners
    // are rounded; the content keeps clear of that hidden strip.
    panelOptions.padding = QMarginsF(0, 0, 0, kTopRadius);
    panelOptions.shadowAlpha = 0.12;
    panelOptions.shadowBlur = 16;
    panelOptions.shadowOffset = QPointF(0, -2);
    m_panel = FrostedPanel::level(FrostStyle::sheet, column, onSurface, surface, panelOptions, this);
    m_panel->show();
    m_slideIn = new QVariantAnimation(this);
    m_slideIn->setDuration(kSlideInMs);
    m_slideIn->setEasingCurve(QEasingCurve::OutCubic);
    m_slideIn->setStartValue(0.0);
    m_slideIn->setEndValue(1.0);
    connect(m_slideIn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_risen = value.toDouble();
        relayout();
    });
    // m_risen is still 0, so this puts the panel below the edge before the first showing.
    relayout();
}

void FrostedBottomSheet::showEvent(QShowEvent *event) {
    // The state is tested as well because m_risen can still read 0 when the slide has only just
    // begun.
    QWidget::showEvent(event);
    // Only the first showing slides; a sheet shown again is already in place.
    if (m_risen == 0 && m_slideIn->state() == QAbstractAnimation::Stopped)
        m_slideIn->start();
}

// Starts with `inside` itself, so passing a sheet returns that same sheet.
FrostedBottomSheet *FrostedBottomSheet::of(const QWidget *inside) {
    for (const QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *sheet = qobject_cast<FrostedBottomSheet *>(const_cast<QWidget *>(w)))
            return sheet;
    }
    return nullptr;
}

// Cuts off the strip below the layer's edge: in a layer 800 high, a panel at 320 with height 498
// gives a rectangle 480 high. While the panel lies wholly below the edge the height is 0, not
// negative.
QRect FrostedBottomSheet::sheetRect() const {
    const QRect panel = m_panel->geometry();
    return QRect(panel.left(), panel.top(), panel.width(), std::max(0, height() - panel.top()));
}

// Example for a layer 800 high and a share of 0.6: the sheet is 480 high and the panel 498. In
// place its top is at 320; half risen, `below` is 249 and the top is at 569.
void FrostedBottomSheet::relayout() {
    int sheetHeight;
    if (m_options.draggable) {
        sheetHeight = static_cast<int>(std::lround(height() * m_childSize));
    } else {
        const int handle = m_handle ? m_handle->height() : 0;
        // The panel spans the layer, so the layer's width decides how the content wraps. A widget
        // without a size hint reports -1, which counts as 0 below.
        const int needed = m_content->hasHeightForWidth() ? m_content->heightForWidth(width())
                                                          : m_content->sizeHint().height();
        sheetHeight = std::min(height(), handle + std::max(0, needed));
    }
    // While rising, the whole panel with its rounded top starts out below the edge.
    const int below = static_cast<int>(std::lround((1.0 - m_risen) * (sheetHeight + kTopRadius)));
    m_panel->setGeometry(0, height() - sheetHeight + below, width(), sheetHeight + kTopRadius);
}

void FrostedBottomSheet::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
}

void FrostedBottomSheet::mousePressEvent(QMouseEvent *event) {
    event->accept();
    const QPoint at = event->position().toPoint();
    // The visible part is tested, so a press beside a half-risen panel also counts as above the
    // sheet.
    if (!sheetRect().contains(at)) {
        // Above the sheet lies the barrier.
        DialogRoute *route = DialogRoute::of(this);
        if (route && route->barrierDismissible())
            route->close(std::nullopt);
        return;
    }
    // A drag has to wait for the slide to stop, or both would move the panel at once. The height
    // is the divisor in mouseMoveEvent().
    if (m_options.draggable && event->button() == Qt::LeftButton && height() > 0 &&
        m_slideIn->state() == QAbstractAnimation::Stopped) {
        m_dragStartY = event->position().y();
        m_dragStartSize = m_childSize;
    }
}

void FrostedBottomSheet::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    // m_dragStartY is empty unless a press on the sheet began a drag.
    if (!m_dragStartY || !(event->buttons() & Qt::LeftButton) || height() <= 0)
        return;
    // Dragging up grows the sheet, down shrinks it, within its bounds.
    const double moved = (*m_dragStartY - event->position().y()) / height();
    // Counted from the press and not from the last move, so rounding does not add up. In a layer
    // 800 high, a start at 0.6 and 80 pixels upwards give 0.7; 400 pixels would give 1.1 and stop
    // at 0.9.
    const double size = std::clamp(m_dragStartSize + moved, kMinChildSize, kMaxChildSize);
    if (size == m_childSize)
        return;
    m_childSize = size;
    relayout();
}

void FrostedBottomSheet::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    m_dragStartY.reset();
}

// Returns null when there is no overlay for `context`. `done` then runs from the event loop, after
// this function has returned. The builder must return a widget.
DialogRoute *openFrostedBottomSheet(QWidget *context, SheetBuilder builder, const QColor &onSurface,
                                    const QColor &surface, const FrostedBottomSheetOptions &options,
                                    DialogDone done) {
    QWidget *overlay = overlayFor(context);
    if (!overlay) {
        if (done)
            QTimer::singleShot(0, qApp, [done] { done(std::nullopt); });
        return nullptr;
    }
    auto *route = new DialogRoute(overlay, true, std::nullopt, std::move(done));
    auto *sheet = new FrostedBottomSheet(builder(route), onSurface, surface, options, route);
    route->setBody(sheet, false);
    sheet->content()->setFocus(Qt::OtherFocusReason);
    return route;
}

QCoro::Task<std::optional<QVariant>> showFrostedBottomSheet(QWidget *context, SheetBuilder builder, QColor onSurface,
                                                            QColor surface, FrostedBottomSheetOptions options) {
    // std::function needs a copyable callable and QPromise can only be moved, hence the shared
    // pointer. The callback also runs when no overlay is found, so the future finishes in that
    // case too.
    auto promise = std::make_shared<QPromise<std::optional<QVariant>>>();
    QFuture<std::optional<QVariant>> future = promise->future();
    promise->start();
    openFrostedBottomSheet(context, std::move(builder), onSurface, surface, options,
                           [promise](std::optional<QVariant> value) {
                               promise->addResult(std::move(value));
                               promise->finish();
                           });
    co_return co_await future;
}

} // namespace zd
