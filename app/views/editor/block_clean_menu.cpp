/*
 * Opens a floating menu in the window's overlay and reports the chosen entry's id, or none when it
 * is dismissed. The opener sizes the panel from the items, fills a scrolling list with rows and
 * hands the panel to a controller object that watches presses across the application. A chosen
 * row, a press outside and the opening of another menu all end in the controller's closeWith,
 * which answers the caller once. A file-wide pointer tracks the open menu so that a new one can
 * replace it. The coroutine form wraps the callback form and waits for its answer.
 */
#include "views/editor/block_clean_menu.h"

#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace zd {

namespace {

QColor cleanMenuAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Has to agree with the fixed heights the rows and dividers are given and with the list's top and
// bottom padding; otherwise the panel would show a gap or scroll when it need not.
double cleanMenuEstimate(const std::vector<BlockMenuItem> &items) {
    double height = 2 * BlockCleanMenuMetrics::kListPadding;
    for (const BlockMenuItem &item : items)
        height += item.divider ? BlockCleanMenuMetrics::kSeparatorHeight : BlockCleanMenuMetrics::kRowHeight;
    return height;
}

// One entry: icon, label cut with an ellipsis, optional trailing text; the hover highlight.
class BlockCleanMenuRow final : public QWidget {
public:
    BlockCleanMenuRow(BlockMenuItem item, BlockCleanMenuColors colors, std::function<void(const QString &)> choose,
                        QWidget *parent)
        : QWidget(parent), m_item(std::move(item)), m_colors(std::move(colors)), m_choose(std::move(choose)) {
        setFixedHeight(int(BlockCleanMenuMetrics::kRowHeight));
        setAttribute(Qt::WA_Hover, true);
        setMouseTracking(true);
        // Reads the member because the parameter has already been moved from.
        setObjectName(QStringLiteral("blockCleanMenuRow_") + m_item.id);
    }

    const BlockMenuItem &item() const { return m_item; }
    bool hovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent *) override {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override {
        m_hovered = false;
        update();
    }
    // The choice is made on release, and only if the pointer is still over the row: Qt sends the
    // release to the widget that was pressed, so dragging off before letting go cancels. Choosing
    // closes the menu from inside this handler, which works because the panel is deleted later and
    // not at once.
    void mouseReleaseEvent(QMouseEvent *event) override {
        event->accept();
        if (event->button() == Qt::LeftButton && m_item.enabled && rect().contains(event->position().toPoint()))
            m_choose(m_item.id);
    }
    // Accepting the press keeps it from passing to the parent and makes this row the one that
    // receives the release.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (m_hovered) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
            painter.fillPath(path, m_colors.highlight);
        }
        const bool danger = m_item.enabled && m_item.danger;
        // Disabled wins over danger, so a disabled destructive entry looks like other disabled
        // ones.
        const QColor label = !m_item.enabled ? m_colors.disabled : danger ? m_colors.danger : m_colors.label;
        const QColor icon = !m_item.enabled ? m_colors.disabled : danger ? m_colors.danger : m_colors.icon;
        double x = 12;
        const double right = width() - 12;
        if (m_item.icon != 0) {
            painter.setFont(MaterialIcons::font(16));
            painter.setPen(icon);
            painter.drawText(QRectF(x, 0, 16, height()), Qt::AlignCenter, MaterialIcons::text(char32_t(m_item.icon)));
        }
        // Advances even without an icon, so labels line up at x = 38 in every row.
        x += 16 + 10;
        double labelRight = right;
        // The trailing text takes its full width first and the label gets the rest. In a 200 px
        // row with 30 px of trailing text, that text starts at 158 and the label runs from 38 to
        // 152.
        if (m_item.trailing) {
            QFont small = font();
            small.setPixelSize(12);
            painter.setFont(small);
            const double w = QFontMetricsF(small).horizontalAdvance(*m_item.trailing);
            painter.setPen(m_colors.trailing);
            painter.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, *m_item.trailing);
            labelRight = right - w - 6;
        }
        QFont text = font();
        text.setPixelSize(13);
        painter.setFont(text);
        painter.setPen(label);
        // The width is held at 0 or more, as a long trailing text can push the label's right end
        // past its start.
        const QString shown = QFontMetricsF(text).elidedText(m_item.label, Qt::ElideRight, std::max(0.0, labelRight - x));
        painter.drawText(QRectF(x, 0, std::max(0.0, labelRight - x), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    BlockMenuItem m_item;
    BlockCleanMenuColors m_colors;
    std::function<void(const QString &)> m_choose;
    bool m_hovered = false;
};

// The open menu: its panel in the overlay, and a watch on the application's presses that closes
// it on a press outside the panel without taking that press.
class BlockCleanMenu final : public QObject {
public:
    // Has no parent; closeWith schedules its deletion.
    BlockCleanMenu(std::function<void(std::optional<QString>)> done) : m_done(std::move(done)) {}

    void attach(QWidget *panel) {
        m_panel = panel;
        qApp->installEventFilter(this);
    }
    QWidget *panel() const { return m_panel.data(); }

    // Every way of closing comes here; the caller hears of it once.
    void closeWith(std::optional<QString> result) {
        // The flag is set before anything else happens, so a nested call made while hiding the
        // panel or running the callback returns here.
        if (m_closed)
            return;
        m_closed = true;
        qApp->removeEventFilter(this);
        if (m_panel) {
            m_panel->hide();
            m_panel->deleteLater();
        }
        // Cleared at once, so panel() reports none while the widget still waits for deletion.
        m_panel.clear();
        // Moved to a local and called last, when the menu is already closed, so the callback may
        // open another menu. Deletion is deferred because this can run inside this object's own
        // event filter or a row's mouse handler.
        auto done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        if (done)
            done(std::move(result));
    }

protected:
    // Installed on the application, so it sees events for all kinds of objects and drops
    // everything but mouse presses early. The hit test uses global coordinates because the press
    // may be addressed to a window or to a child of the panel. If the panel has been destroyed or
    // hidden, the next press counts as outside and closes the menu.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::MouseButtonPress || m_closed)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!watched->isWindowType() && !watched->isWidgetType())
            return false;
        if (m_panel && m_panel->isVisible() &&
            m_panel->rect().contains(m_panel->mapFromGlobal(mouse->globalPosition().toPoint())))
            return false;
        // A tap or right tap outside: the menu closes and the press goes on to what is below.
        closeWith(std::nullopt);
        return false;
    }

private:
    std::function<void(std::optional<QString>)> m_done;
    QPointer<QWidget> m_panel;
    bool m_closed = false;
};

// Becomes null by itself once the closed menu is deleted.
QPointer<BlockCleanMenu> g_openBlockCleanMenu;

} // namespace

// Places the menu's top left corner at the point and shifts it left or up when it would cross the
// right or bottom margin. If the width were 200 and the margin 8, a point at x = 700 in an 800 px
// overlay would move to 592. Height is the estimate, capped by the overlay less its margins but
// with a floor on that cap; longer lists scroll.
QRectF blockCleanMenuGeometry(QSizeF overlay, QPointF point, const std::vector<BlockMenuItem> &items) {
    using M = BlockCleanMenuMetrics;
    const double W = overlay.width(), H = overlay.height();
    const double maxHeight = std::max(H - 2 * M::kMargin, M::kMinimumMaxHeight);
    const double height = std::min(cleanMenuEstimate(items), maxHeight);
    double x = point.x(), y = point.y();
    // The upper bound is raised to the margin because std::clamp needs low <= high. An overlay too
    // narrow for the menu puts it at the margin.
    if (x + M::kWidth + M::kMargin > W)
        x = std::clamp(W - M::kWidth - M::kMargin, M::kMargin, std::max(M::kMargin, W));
    if (y + height + M::kMargin > H)
        y = std::clamp(H - height - M::kMargin, M::kMargin, std::max(M::kMargin, H));
    return QRectF(x, y, M::kWidth, height);
}

// Apart from danger, the colours are the ink at a fixed alpha. Danger comes from the dark or light
// scheme according to the surface's lightness, not the application's current theme.
BlockCleanMenuColors blockCleanMenuColors(const QColor &ink, const QColor &surface) {
    BlockCleanMenuColors colors;
    colors.label = cleanMenuAlpha(ink, 0.92);
    colors.icon = cleanMenuAlpha(ink, 0.85);
    colors.disabled = cleanMenuAlpha(ink, 0.30);
    colors.highlight = cleanMenuAlpha(ink, 0.08);
    colors.trailing = cleanMenuAlpha(ink, 0.60);
    const ColorScheme scheme = surface.lightnessF() < 0.5 ? Theme::getDarkTheme(ink).colorScheme
                                                            : Theme::getLightTheme(ink).colorScheme;
    colors.danger = StatusColor::danger(scheme, surface, 3.0);
    return colors;
}

QWidget *openBlockCleanMenu(QWidget *context, const QColor &ink, std::vector<BlockMenuItem> items,
                            const QColor &surface, QPointF globalPosition,
                            std::function<void(std::optional<QString>)> done) {
    QWidget *overlay = context ? overlayFor(context) : nullptr;
    if (!overlay || overlay->width() <= 0 || overlay->height() <= 0) {
        // Without a usable overlay the answer still arrives through the event loop, after this
        // function has returned null, so the caller is not called back in the middle of its own
        // call.
        QTimer::singleShot(0, [done = std::move(done)] {
            if (done)
                done(std::nullopt);
        });
        return nullptr;
    }
    // The earlier menu's callback runs right here, with none, before the new menu exists.
    if (g_openBlockCleanMenu)
        g_openBlockCleanMenu->closeWith(std::nullopt);
    auto *menu = new BlockCleanMenu(std::move(done));
    g_openBlockCleanMenu = menu;

    const BlockCleanMenuColors colors = blockCleanMenuColors(ink, surface);
    // The panel is placed in overlay coordinates, so the global point is converted first.
    const QPointF local = overlay->mapFromGlobal(globalPosition);
    const QRectF box = blockCleanMenuGeometry(QSizeF(overlay->size()), local, items);

    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, int(BlockCleanMenuMetrics::kListPadding), 0, int(BlockCleanMenuMetrics::kListPadding));
    column->setSpacing(0);
    // Rows outlive closing until the panel's deferred deletion, so they hold a guarded pointer; a
    // late click then finds null and does nothing.
    QPointer<BlockCleanMenu> guard(menu);
    for (const BlockMenuItem &item : items) {
        if (item.divider) {
            auto *gap = new QWidget(list);
            gap->setFixedHeight(int(BlockCleanMenuMetrics::kSeparatorHeight));
            column->addWidget(gap);
            continue;
        }
        column->addWidget(new BlockCleanMenuRow(item, colors, [guard](const QString &id) {
            if (guard)
                guard->closeWith(id);
        }, list));
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // With sideways scrolling off and the list resized to the viewport, a long label is cut with
    // an ellipsis instead of widening the list.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    // Both backgrounds are left unfilled so that the frosted panel shows through.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);

    FrostedPanelOptions options;
    options.borderRadius = BlockCleanMenuMetrics::kRadius;
    // The list brings its own vertical padding, which the height estimate already counts; more
    // here would shrink the viewport and force scrolling.
    options.padding = QMarginsF();
    FrostedPanel *panel = FrostedPanel::level(FrostStyle::menu, scroll, ink, surface, options, overlay);
    panel->setObjectName(QStringLiteral("blockCleanMenu"));
    panel->setGeometry(box.toRect());
    panel->show();
    panel->raise();
    // Comes after show because the event filter treats a press as outside when the panel is not
    // visible.
    menu->attach(panel);
    return panel;
}

// Takes its arguments by value because they must survive the suspension. The context is used only
// before the wait, so it may go away while the menu is open.
QCoro::Task<std::optional<QString>> showBlockCleanMenu(QWidget *context, QColor ink, std::vector<BlockMenuItem> items,
                                                       QColor surface, QPointF globalPosition) {
    struct Result : QObject {
        std::optional<QString> value;
        bool finished = false;
    };
    auto result = std::make_shared<Result>();
    QTimer signal; // fires once the menu has completed
    signal.setSingleShot(true);
    // The timer lives in this coroutine's frame while the callback may outlive it; the guarded
    // pointer and the shared result keep a late answer from touching a destroyed frame.
    QPointer<QTimer> wake(&signal);
    openBlockCleanMenu(context, ink, std::move(items), surface, globalPosition,
                       [result, wake](std::optional<QString> chosen) {
                           result->value = std::move(chosen);
                           result->finished = true;
                           // Goes through the timer so that the coroutine resumes from the event
                           // loop and not inside closeWith.
                           if (wake)
                               wake->start(0);
                       });
    if (!result->finished)
        co_await qCoro(&signal, &QTimer::timeout);
    co_return result->value;
}

// Null as soon as the menu closes, even before its objects are deleted.
QWidget *openBlockCleanMenuPanel() { return g_openBlockCleanMenu ? g_openBlockCleanMenu->panel() : nullptr; }

} // namespace zd
