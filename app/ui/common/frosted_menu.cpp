/*
 * Shows a popup menu on frosted panels: a main list, and for an entry with children either a
 * flyout beside it or a list that replaces it. openFrostedMenu() works out the anchor, dismisses
 * the open menu held in g_current and creates a FrostedMenuOverlay. That object turns entries into
 * rows, sizes them with frostedMenuFitWidth(), places the panels and watches events through
 * filters. Rows report back through callbacks that end in openSubmenu() or close(). The outcome
 * reaches the caller through `done`, with no value when the menu was dismissed; showFrostedMenu()
 * wraps this in a future.
 */
#include "ui/common/frosted_menu.h"

#include "core/overlay/frost_style.h"
#include "core/overlay/menu_placement.h"
#include "theme/cjk_fallback.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace zd {

namespace {

constexpr int kFadeMs = 120;
constexpr int kFlyoutCloseMs = 200;
constexpr double kRowPadH = 14;
constexpr const char *kPlainRowProperty = "zdMenuPlainRow";

// Rounds the size to whole pixels and keeps the base font's weight unless a positive one is given.
// The CJK fallback is applied last, to the font with its final size and weight.
QFont pixelFont(const QFont &base, double px, int weight = -1) {
    QFont f = base;
    f.setPixelSize(qRound(px));
    if (weight > 0)
        f.setWeight(static_cast<QFont::Weight>(weight));
    return CjkFallback::withQxCjkFallback(f);
}

bool hasIconFont() { return MaterialIcons::available(); }

void drawIconGlyph(QPainter &p, const QRectF &box, char32_t codePoint, double size, const QColor &color) {
    if (!hasIconFont())
        return; // without the icon font the slot stays empty rather than showing a box
    p.setFont(MaterialIcons::font(qRound(size)));
    p.setPen(color);
    // Going through UCS-4 lets code points above U+FFFF work too; they become two QChars.
    p.drawText(box, Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
}

// The points are shares of the box's width, so the box should be square. In a box of 16 the stroke
// is 16 / 9 = 1.78 wide; below 13.5 it stays at 1.5.
void drawCheck(QPainter &p, const QRectF &box, const QColor &color) {
    QPainterPath path;
    const double s = box.width();
    path.moveTo(box.left() + 0.18 * s, box.top() + 0.52 * s);
    path.lineTo(box.left() + 0.42 * s, box.top() + 0.74 * s);
    path.lineTo(box.left() + 0.84 * s, box.top() + 0.28 * s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, std::max(1.5, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

// The tip lies at x1 and both ends at x0. In a box of 16 that points right, x0 is 6.08 and x1 is
// 9.92; pointing left swaps them.
void drawChevron(QPainter &p, const QRectF &box, const QColor &color, bool pointsRight) {
    const double s = box.width();
    const double x0 = pointsRight ? box.left() + 0.38 * s : box.left() + 0.62 * s;
    const double x1 = pointsRight ? box.left() + 0.62 * s : box.left() + 0.38 * s;
    QPainterPath path;
    path.moveTo(x0, box.top() + 0.26 * s);
    path.lineTo(x1, box.center().y());
    path.lineTo(x0, box.top() + 0.74 * s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, std::max(1.5, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.restore();
}

// One row of a frosted menu: an item, a submenu row, a header or the back row.
class MenuRow : public QWidget {
public:
    enum class Kind { item, submenu, header, back };

    MenuRow(Kind kind, FrostedMenuEntry entry, const QColor &onSurface, const QFont &base, QWidget *parent)
        : QWidget(parent), m_kind(kind), m_entry(std::move(entry)), m_onSurface(onSurface), m_base(base) {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        if (m_entry.semanticsIdentifier)
            setObjectName(*m_entry.semanticsIdentifier);
        else
            setObjectName(QStringLiteral("frostedMenuRow"));
        setAccessibleName(m_entry.label);
        // Only a plain item takes the entry's own height; submenu and back rows keep
        // kMenuRowHeight. The height is fixed because PeekScrollPanel::extents() works out the row
        // positions from it.
        double h = kMenuRowHeight;
        if (kind == Kind::header)
            h = kMenuHeaderHeight;
        else if (kind == Kind::item && m_entry.height)
            h = *m_entry.height;
        setFixedHeight(qRound(h));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // FrostedMenuOverlay sets these. `onEnter` is used for submenu rows; the other rows of the
    // main list are followed through the overlay's event filter.
    std::function<void()> onActivate;
    std::function<void()> onEnter;
    const FrostedMenuEntry &entry() const { return m_entry; }
    Kind kind() const { return m_kind; }
    void setOpen(bool open) {
        if (open != m_open) {
            m_open = open;
            update();
        }
    }
    bool isOpen() const { return m_open; }
    // The entry's colour counts for enabled plain items only. Submenu and back rows always get the
    // normal colour, even if their entry is disabled.
    QColor labelColor() const {
        if (m_kind == Kind::header)
            return colorWithOpacity(m_onSurface, 0.5);
        if (m_kind != Kind::item)
            return normal();
        if (!m_entry.enabled)
            return colorWithOpacity(m_onSurface, 0.3);
        return m_entry.color.value_or(normal());
    }

protected:
    void enterEvent(QEnterEvent *event) override {
        m_hover = true;
        update();
        // This may swap the whole main panel for a submenu's list. The old panel goes through
        // deleteLater(), so this row still exists for the call that follows.
        if (onEnter)
            onEnter();
        QWidget::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override {
        m_hover = false;
        update();
        QWidget::leaveEvent(event);
    }
    // Accepting the press keeps it from the widgets underneath and makes this row the one that
    // receives the release.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // A row acts on release, so sliding off it before letting go cancels the choice.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        if (m_kind == Kind::header || (m_kind == Kind::item && !m_entry.enabled))
            return;
        if (onActivate)
            onActivate();
    }

    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF r = rect();
        // Headers and disabled items get no hover tint, matching the rows that mouseReleaseEvent()
        // ignores. An open submenu row keeps its stronger tint while the pointer is in the flyout.
        const bool interactive = m_kind != Kind::header && !(m_kind == Kind::item && !m_entry.enabled);
        if (m_kind == Kind::submenu && m_open)
            p.fillRect(r, colorWithOpacity(m_onSurface, 0.08));
        else if (interactive && m_hover)
            p.fillRect(r, colorWithOpacity(m_onSurface, 0.06));
        switch (m_kind) {
        case Kind::header:
            paintHeader(p, r);
            break;
        case Kind::back:
            paintBack(p, r);
            break;
        default:
            paintItem(p, r);
            break;
        }
    }

private:
    QColor normal() const { return colorWithOpacity(m_onSurface, 0.85); }

    void paintHeader(QPainter &p, const QRectF &r) {
        // The insets and the icon are counted in frostedMenuFitWidth(): 14 + 14 = 28 without an
        // icon, and 15 + 8 more, so 51, with one. Change both together.
        const QRectF box = r.adjusted(14, 8, -14, -4);
        double x = box.left();
        const QColor c = colorWithOpacity(m_onSurface, 0.5);
        if (m_entry.icon) {
            drawIconGlyph(p, QRectF(x, box.center().y() - 7.5, 15, 15), *m_entry.icon, 15, c);
            x += 15 + 8;
        }
        p.setFont(pixelFont(m_base, 12, 700));
        p.setPen(c);
        const QRectF text(x, box.top(), box.right() - x, box.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(m_entry.label, Qt::ElideRight, text.width()));
    }

    void paintBack(QPainter &p, const QRectF &r) {
        const QRectF box = r.adjusted(8, 9, -14, -9);
        // Back points to the side where reading starts: left normally, right in a right-to-left
        // layout.
        drawChevron(p, QRectF(box.left(), box.center().y() - 10, 20, 20), normal(), layoutDirection() == Qt::RightToLeft);
        const double x = box.left() + 20 + 6;
        p.setFont(pixelFont(m_base, 14, 600));
        p.setPen(normal());
        const QRectF text(x, box.top(), box.right() - x, box.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(m_entry.label, Qt::ElideRight, text.width()));
    }

    // Works inwards from both ends. `left` and `right` bound the space still free, each part drawn
    // moves one of them, and the label comes last and is elided to what remains. The widths used
    // here have to agree with frostedMenuFitWidth(), or labels are cut although the menu could be
    // wider.
    void paintItem(QPainter &p, const QRectF &r) {
        const QRectF box = r.adjusted(kRowPadH, 9, -kRowPadH, -9);
        const bool submenu = m_kind == Kind::submenu;
        const QColor label = labelColor();
        QColor icon = normal();
        // For an enabled item the icon's own colour wins, then the entry's colour, then the normal
        // one. A disabled item ignores both.
        if (!submenu) {
            if (!m_entry.enabled)
                icon = colorWithOpacity(m_onSurface, 0.3);
            else
                icon = m_entry.iconColor.value_or(m_entry.color.value_or(normal()));
        }
        double left = box.left();
        double right = box.right();
        if (m_entry.icon) {
            drawIconGlyph(p, QRectF(left, box.center().y() - 9, 18, 18), *m_entry.icon, 18, icon);
            left += 18 + 12;
        }
        if (submenu) {
            drawChevron(p, QRectF(right - 16, box.center().y() - 8, 16, 16), colorWithOpacity(m_onSurface, 0.45),
                        layoutDirection() != Qt::RightToLeft);
            right -= 16 + 4;
            if (m_entry.submenuHint) {
                p.setFont(pixelFont(m_base, 12));
                const QFontMetricsF fm(p.font());
                // The hint gets at most half of the free space, so it cannot push out the label.
                // In a row 200 wide without an icon, `left` is 14 and `right` is 186 - 20 = 166,
                // which leaves the hint 76.
                const double room = std::max(0.0, (right - left) / 2);
                const QString hint = fm.elidedText(*m_entry.submenuHint, Qt::ElideRight, room);
                const double w = fm.horizontalAdvance(hint);
                p.setPen(colorWithOpacity(m_onSurface, 0.45));
                p.drawText(QRectF(right - w, box.top(), w + 1, box.height()), Qt::AlignRight | Qt::AlignVCenter, hint);
                right -= w + 8;
            }
        } else {
            if (m_entry.selected) {
                drawCheck(p, QRectF(right - 16, box.center().y() - 8, 16, 16), label);
                right -= 16;
            }
            if (m_entry.shortcut) {
                const QFont mono = pixelFont(QFont(QStringLiteral("monospace")), 11);
                // 12 pixels of padding inside the chip and 12 of gap after it make the 24 that
                // frostedMenuFitWidth() adds for a shortcut.
                const double w = QFontMetricsF(mono).horizontalAdvance(*m_entry.shortcut) + 12;
                const QRectF chip(right - w, box.center().y() - 9, w, 18);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(colorWithOpacity(m_onSurface, 0.08));
                p.drawRoundedRect(chip, 4, 4);
                p.setFont(mono);
                p.setPen(colorWithOpacity(m_onSurface, 0.5));
                p.drawText(chip, Qt::AlignCenter, *m_entry.shortcut);
                right -= w + 12;
            }
        }
        // pixelSize() is -1 for a font set in points, so such a label style is drawn at 14 pixels.
        QFont font = m_entry.labelStyle ? pixelFont(*m_entry.labelStyle, m_entry.labelStyle->pixelSize() > 0
                                                                             ? m_entry.labelStyle->pixelSize()
                                                                             : 14)
                                        : pixelFont(m_base, 14);
        if (m_entry.selected && !submenu)
            font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(label);
        const QRectF text(left, box.top(), std::max(0.0, right - left), box.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(m_entry.label, Qt::ElideRight, text.width()));
    }

    Kind m_kind;
    FrostedMenuEntry m_entry;
    QColor m_onSurface;
    QFont m_base;
    bool m_hover = false;
    bool m_open = false;
};

// A padded holder for a custom row.
QWidget *padded(QWidget *content, const QMargins &margins, QWidget *parent) {
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    // The holder takes over the custom widget, which thereby goes away together with the panel.
    content->setParent(holder);
    layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return holder;
}

// A column of rows that scrolls when taller than its limit and then cuts a row through
// its middle, so that the list visibly continues.
class PeekScrollPanel : public QScrollArea {
public:
    // Sets up the scrolling column but no height. The overlay asks visibleHeight() for that once
    // the placement is known, and then fixes it from outside.
    PeekScrollPanel(const QList<QWidget *> &rows, double maxHeight, QWidget *parent)
        : QScrollArea(parent), m_rows(rows), m_maxHeight(maxHeight) {
        setObjectName(QStringLiteral("peekScrollPanel"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidgetResizable(true);
        viewport()->setAutoFillBackground(false);
        auto *column = new QWidget;
        column->setAutoFillBackground(false);
        auto *layout = new QVBoxLayout(column);
        // extents() repeats the top margin of 4 and relies on the spacing of 0 set below.
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(0);
        for (QWidget *row : rows)
            layout->addWidget(row);
        // setWidget() takes ownership of the column and turns its automatic background fill on, so
        // the fill has to be switched off again after this call.
        setWidget(column);
        // The rows sit on the frosted panel: nothing of the scroll area paints a background.
        column->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        viewport()->setAttribute(Qt::WA_TranslucentBackground);
        setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    }

    // Uses the size hint, which is available before the panel has been shown; it includes the
    // column's margins, 4 above and 4 below.
    double contentHeight() const { return widget()->sizeHint().height(); }

    // Gives the top and height of each row without waiting for a layout. Rows of 40 and 8 come out
    // as {4, 40} and {44, 8}. A divider has no size hint (-1) and so takes its fixed height.
    QList<MenuRowExtent> extents() const {
        QList<MenuRowExtent> out;
        double top = 4;
        for (QWidget *row : m_rows) {
            // As the column lays it out: its size hint within its fixed limits.
            const double h = std::max(row->minimumHeight(), std::min(row->sizeHint().height(), row->maximumHeight()));
            out << MenuRowExtent{top, h};
            top += h;
        }
        return out;
    }

    // The visible height: the content, at most the limit, cut through a row when it scrolls.
    int visibleHeight(double limit) const {
        const double content = contentHeight();
        double h = std::min(content, limit);
        // The peek height can only lower the result. If menuPeekHeight() returns nothing, the
        // smaller of content and limit stands.
        if (const auto peek = menuPeekHeight(content, limit, extents()))
            h = std::min(h, *peek);
        return std::max(0, qRound(h));
    }

    double maxHeight() const { return m_maxHeight; }

private:
    QList<QWidget *> m_rows;
    double m_maxHeight;
};

class FrostedMenuOverlay;
// The one open menu, or null. close() and the destructor clear it before they call `done`, so the
// callback can open the next menu.
QPointer<FrostedMenuOverlay> g_current;

// One open menu, from its construction until close(), which schedules its own deletion. It is a
// child of the overlay widget and dies with it if the window goes first. `done` is called once at
// most: it is moved out of m_done, and m_closed bars a second round.
class FrostedMenuOverlay : public QObject {
public:
    FrostedMenuOverlay(QWidget *overlay, const QRectF &anchor, std::vector<FrostedMenuEntry> entries,
                       const QColor &onSurface, const QColor &surface, const FrostedMenuOptions &options,
                       std::function<void(std::optional<QVariant>)> done)
        : QObject(overlay), m_overlay(overlay), m_anchor(anchor), m_entries(std::move(entries)),
          m_onSurface(onSurface), m_surface(surface), m_options(options), m_done(std::move(done)) {
        m_base = pixelFont(overlay->font(), 14);
        m_closeTimer.setSingleShot(true);
        m_closeTimer.setInterval(kFlyoutCloseMs);
        connect(&m_closeTimer, &QTimer::timeout, this, [this] { closeFlyout(); });
        // Recorded before the menu takes the focus, so that close() can give it back.
        m_previousFocus = QApplication::focusWidget();
        buildMain();
        // Installed on the application because presses on widgets outside the menu must be seen to
        // close it.
        qApp->installEventFilter(this);
        m_overlay->installEventFilter(this);
        if (m_options.takeFocus) {
            QPointer<FrostedMenuOverlay> self = this;
            // The focus moves on the next turn of the event loop. The menu may be closed by then,
            // so its panel is tested again.
            QTimer::singleShot(0, this, [self] {
                if (self && self->m_main)
                    self->m_main->setFocus(Qt::PopupFocusReason);
            });
        }
    }

    ~FrostedMenuOverlay() override {
        qApp->removeEventFilter(this);
        // The window went away with the menu open: the caller still hears that nothing was
        // chosen.
        if (!m_closed) {
            m_closed = true;
            if (g_current == this)
                g_current = nullptr;
            if (auto done = std::move(m_done))
                done(std::nullopt);
        }
    }

    // The order matters. m_closed comes first, so nothing set off by the teardown can enter again,
    // and the callback comes last, when g_current is clear and the panels are hidden.
    void close(std::optional<QVariant> value) {
        if (m_closed)
            return;
        m_closed = true;
        if (g_current == this)
            g_current = nullptr;
        qApp->removeEventFilter(this);
        if (m_overlay)
            m_overlay->removeEventFilter(this);
        m_closeTimer.stop();
        // Read before the panels are removed, because hiding a widget takes its focus away.
        // isAncestorOf() does not count the panel itself, hence the second test. The earlier
        // widget gets the focus back only if the menu still had it.
        const bool hadFocus = m_main && m_main->isAncestorOf(QApplication::focusWidget());
        const bool mainFocused = m_main && QApplication::focusWidget() == m_main;
        removePanel(m_flyout);
        removePanel(m_main);
        if ((hadFocus || mainFocused) && m_previousFocus)
            m_previousFocus->setFocus(Qt::PopupFocusReason);
        auto done = std::move(m_done);
        deleteLater();
        if (done)
            done(std::move(value));
    }

    void dismiss() { close(std::nullopt); }
    QWidget *mainPanel() const { return m_main; }

protected:
    // Returns false for everything but Escape, so other events reach their targets as usual.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (m_closed)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            auto *w = qobject_cast<QWidget *>(watched);
            // The application filter also sees events sent to objects that are no widgets, such as
            // the native window; those are passed over here.
            if (!w || !(me->button() == Qt::LeftButton || me->button() == Qt::RightButton))
                break;
            // A press in another top-level window leaves the menu open.
            if (!m_overlay || w->window() != m_overlay->window())
                break;
            if (inside(m_main, w) || inside(m_flyout, w))
                break;
            // Outside the menu: close it and let the press go on to what lies beneath.
            dismiss();
            break;
        }
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            // Qt sends ShortcutOverride ahead of the key press. Accepting it makes Escape arrive
            // as a KeyPress instead of setting off a shortcut, and the menu closes only on that
            // second event.
            if (watched == m_main && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                event->accept();
                if (event->type() == QEvent::KeyPress)
                    dismiss();
                return true;
            }
            break;
        case QEvent::Enter:
            // The pointer has reached the flyout, so the close that began on a plain row on the
            // way is called off.
            if (watched == m_flyout)
                m_closeTimer.stop();
            else if (watched->property(kPlainRowProperty).toBool())
                scheduleCloseSubmenu();
            break;
        case QEvent::Resize:
            if (watched == m_overlay)
                placeMain();
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool inside(QWidget *panel, QWidget *w) { return panel && (panel == w || panel->isAncestorOf(w)); }

    // The panel disappears at once but is deleted later, since the call may come from an event
    // handler of one of its own rows. Clearing the pointer makes the event filter stop matching
    // it.
    void removePanel(QPointer<FrostedPanel> &panel) {
        if (!panel)
            return;
        panel->hide();
        panel->deleteLater();
        panel = nullptr;
    }

    // The list the main panel shows now: the children of the open submenu after drilling in,
    // otherwise the top level. m_openSubmenu is an index into m_entries in both cases.
    const std::vector<FrostedMenuEntry> &visibleEntries() const {
        if (m_drilledIn && m_openSubmenu)
            return m_entries[static_cast<size_t>(*m_openSubmenu)].children;
        return m_entries;
    }

    // `ordinaryOnly` is set for the children of a submenu. There an entry that has children itself
    // becomes a plain item, so menus nest one level deep, and no row is marked as closing the
    // flyout.
    QWidget *makeRow(const FrostedMenuEntry &e, int index, bool ordinaryOnly, QWidget *parent) {
        // The gap carries no plain-row mark, so crossing a divider does not start the close timer.
        if (e.isDivider) {
            auto *gap = new QWidget(parent);
            gap->setObjectName(QStringLiteral("frostedMenuGap"));
            gap->setFixedHeight(qRound(kMenuDividerHeight));
            return gap;
        }
        // Every other row of the main list closes an open flyout when the pointer enters it.
        const auto plain = [this, ordinaryOnly](QWidget *row) {
            if (!ordinaryOnly) {
                row->setAttribute(Qt::WA_Hover);
                row->setProperty(kPlainRowProperty, true);
                row->installEventFilter(this);
            }
            return row;
        };
        if (e.builder) {
            // A custom row may keep this callback and use it after the menu is gone; the guarded
            // pointer makes that call do nothing.
            QPointer<FrostedMenuOverlay> self = this;
            QWidget *custom = e.builder(parent, [self](std::optional<QVariant> v) {
                if (self)
                    self->close(std::move(v));
            });
            return plain(padded(custom, QMargins(14, 6, 14, 6), parent));
        }
        if (e.child)
            return plain(padded(e.child(parent), QMargins(14, 8, 14, 6), parent));
        if (e.hasSubmenu() && !ordinaryOnly) {
            auto *row = new MenuRow(MenuRow::Kind::submenu, e, m_onSurface, m_base, parent);
            // Hovering and clicking do the same. openSubmenu() returns early when this flyout is
            // already showing, so a click after the hover does not rebuild it.
            row->onEnter = [this, index] { openSubmenu(index); };
            row->onActivate = [this, index] { openSubmenu(index); };
            row->setOpen(m_openSubmenu == index && !m_drilledIn);
            m_submenuRows[index] = row;
            return row;
        }
        auto *row = new MenuRow(e.isHeader ? MenuRow::Kind::header : MenuRow::Kind::item, e, m_onSurface, m_base, parent);
        const std::optional<QVariant> value = e.value;
        // Set on headers and disabled items too, but MenuRow never calls it for them.
        row->onActivate = [this, value] { close(value); };
        return plain(row);
    }

    // Wraps the rows in a scroll column on a frosted panel. The scroll area is handed back because
    // the caller still has to fix its height. The panel refuses the focus; buildMain() allows it
    // again for the main one.
    FrostedPanel *makePanel(const QList<QWidget *> &rows, double maxHeight, PeekScrollPanel **scrollOut) {
        auto *scroll = new PeekScrollPanel(rows, maxHeight, nullptr);
        FrostedPanelOptions o;
        o.borderRadius = 12;
        auto *panel = FrostedPanel::level(FrostStyle::menu, scroll, m_onSurface, m_surface, o, m_overlay);
        panel->setFocusPolicy(Qt::NoFocus);
        *scrollOut = scroll;
        return panel;
    }

    // Builds the main panel anew for the present state: the top level, or a back row, a gap and
    // the children after drilling in. The callers set m_drilledIn and m_openSubmenu beforehand.
    void buildMain() {
        removePanel(m_main);
        // The map holds plain pointers to rows of the panel just removed.
        m_submenuRows.clear();
        const double W = m_overlay->width();
        QList<QWidget *> rows;
        if (m_drilledIn && m_openSubmenu) {
            const FrostedMenuEntry &parentEntry = m_entries[static_cast<size_t>(*m_openSubmenu)];
            FrostedMenuEntry back;
            back.label = parentEntry.label;
            auto *backRow = new MenuRow(MenuRow::Kind::back, back, m_onSurface, m_base, nullptr);
            backRow->setObjectName(QStringLiteral("frostedMenuBack"));
            // The state is reset before rebuilding, so that visibleEntries() yields the top level
            // again.
            backRow->onActivate = [this] {
                m_drilledIn = false;
                m_openSubmenu.reset();
                m_openSubmenuRect.reset();
                m_measuredHeight.reset();
                buildMain();
            };
            rows << backRow;
            auto *gap = new QWidget;
            gap->setFixedHeight(qRound(kMenuDividerHeight));
            rows << gap;
            int i = 0;
            for (const FrostedMenuEntry &e : parentEntry.children)
                rows << makeRow(e, i++, true, nullptr);
        } else {
            // Dividers and headers are counted as well, so the number is the entry's position in
            // m_entries, which is how openSubmenu() uses it.
            int i = 0;
            for (const FrostedMenuEntry &e : m_entries)
                rows << makeRow(e, i++, false, nullptr);
        }
        // 16 pixels of the overlay's width stay free, unless the width asked for is itself larger.
        m_menuWidth = frostedMenuFitWidth(visibleEntries(), m_base, W - 16, m_options.width);
        PeekScrollPanel *scroll = nullptr;
        m_main = makePanel(rows, 0, &scroll);
        m_mainScroll = scroll;
        m_main->setObjectName(m_options.menuKey.isEmpty() ? QStringLiteral("frostedMenu") : m_options.menuKey);
        m_main->setFocusPolicy(Qt::StrongFocus);
        m_main->installEventFilter(this);
        // Measured from the real rows, back row and gap included. placeMain() needs it next.
        m_measuredHeight = scroll->contentHeight();
        placeMain();
        m_main->show();
        m_main->raise();
        // Only the first panel fades in; drilling in and going back show the new list at once.
        if (!m_faded) {
            m_faded = true;
            auto *effect = new QGraphicsOpacityEffect(m_main);
            effect->setOpacity(0);
            m_main->setGraphicsEffect(effect);
            auto *fade = new QPropertyAnimation(effect, "opacity", m_main);
            fade->setDuration(kFadeMs);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            // The effect is taken off after the fade, so the panel is painted directly from then
            // on.
            QPointer<FrostedPanel> panel = m_main;
            connect(fade, &QPropertyAnimation::finished, m_main, [panel] {
                if (panel)
                    panel->setGraphicsEffect(nullptr);
            });
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
        if (m_options.takeFocus && m_drilledIn)
            m_main->setFocus(Qt::PopupFocusReason);
        if (m_openSubmenu && !m_drilledIn)
            buildFlyout();
        else
            removePanel(m_flyout);
    }

    // Places the main panel and keeps the result in m_placement and m_menuLeft, which the flyout
    // is placed by. It must therefore have run before buildFlyout(). The test of m_main also
    // covers m_mainScroll, which belongs to that panel.
    void placeMain() {
        if (!m_main || !m_overlay)
            return;
        MenuPlacementInput in;
        in.overlay = QSizeF(m_overlay->size());
        in.anchor = m_anchor;
        in.offset = m_options.offset;
        in.keepClearOf = m_options.keepClearOf;
        in.menuMaxHeight = m_options.menuMaxHeight;
        in.alignRight = m_options.alignRight;
        in.menuWidth = m_menuWidth;
        // The estimate is a fallback for when nothing has been measured. It knows the entries
        // only, so the back row and its gap are added after drilling in.
        in.contentHeight = m_measuredHeight.value_or(estimateMenuHeight(shapes(visibleEntries())) +
                                                     (m_drilledIn ? kMenuRowHeight + kMenuDividerHeight : 0));
        const MenuPlacement p = placeFrostedMenu(in);
        m_placement = p;
        m_menuLeft = p.left;
        // Can be less than both the content and the limit, as the list is cut through a row when
        // it scrolls; panel and scroll area get the same height.
        const int h = m_mainScroll->visibleHeight(p.maxHeight);
        m_mainScroll->setFixedHeight(h);
        m_main->setGeometry(QRect(qRound(p.left), qRound(p.top), qRound(m_menuWidth), h));
    }

    // Reduces the entries to what the height estimate needs: divider, header and an own height.
    static QList<MenuRowShape> shapes(const std::vector<FrostedMenuEntry> &entries) {
        QList<MenuRowShape> out;
        for (const FrostedMenuEntry &e : entries)
            out << MenuRowShape{e.isDivider, e.isHeader, e.height};
        return out;
    }

    void openSubmenu(int index) {
        // Stops a close started by a plain row the pointer crossed, which would otherwise shut the
        // submenu opened here.
        m_closeTimer.stop();
        MenuRow *row = m_submenuRows.value(index);
        // A row without a size has not been laid out yet, so it gives no place to open beside.
        if (!row || !m_overlay || row->size().isEmpty())
            return;
        if (m_openSubmenu == index && !m_drilledIn && m_flyout)
            return;
        // Taken in the overlay's coordinates while the row still exists; drilling in replaces the
        // main panel.
        const QRectF rect(QPointF(row->mapTo(m_overlay, QPoint(0, 0))), QSizeF(row->size()));
        const double submenuWidth = m_entries[static_cast<size_t>(index)].submenuWidth;
        const SubmenuSides sides = submenuSides(m_menuLeft, m_menuWidth, submenuWidth, m_overlay->width());
        m_openSubmenu = index;
        m_openSubmenuRect = rect;
        // Set before either build call, since both read it: drilled in, the children replace the
        // main list, otherwise they open in a flyout beside it.
        m_drilledIn = sides.drillIn();
        if (m_drilledIn) {
            m_measuredHeight.reset();
            removePanel(m_flyout);
            buildMain();
            return;
        }
        // Only the row whose flyout shows keeps the open tint; moving from one submenu row to the
        // next clears the former.
        for (auto it = m_submenuRows.begin(); it != m_submenuRows.end(); ++it)
            it.value()->setOpen(it.key() == index);
        buildFlyout();
    }

    // Also serves to switch submenus: the old flyout goes first, then the children of the open
    // entry are built as plain rows. The limits come from the last placeMain().
    void buildFlyout() {
        removePanel(m_flyout);
        if (!m_openSubmenu || !m_openSubmenuRect)
            return;
        const FrostedMenuEntry &entry = m_entries[static_cast<size_t>(*m_openSubmenu)];
        QList<QWidget *> rows;
        int i = 0;
        for (const FrostedMenuEntry &e : entry.children)
            rows << makeRow(e, i++, true, nullptr);
        PeekScrollPanel *scroll = nullptr;
        m_flyout = makePanel(rows, m_placement.available, &scroll);
        m_flyout->setObjectName(QStringLiteral("frostedSubmenu"));
        m_flyout->installEventFilter(this);
        const FlyoutPlacement f =
            placeSubmenuFlyout(m_menuLeft, m_menuWidth, entry.submenuWidth, m_overlay->width(), *m_openSubmenuRect,
                               estimateMenuHeight(shapes(entry.children)), m_placement.topLimit, m_placement.bottomLimit);
        // The position rests on the estimated height, while the height itself comes from the rows
        // just built, cut to the available space.
        const int h = scroll->visibleHeight(m_placement.available);
        scroll->setFixedHeight(h);
        m_flyout->setGeometry(QRect(qRound(f.left), qRound(f.top), qRound(entry.submenuWidth), h));
        m_flyout->show();
        m_flyout->raise();
    }

    void scheduleCloseSubmenu() {
        if (!m_openSubmenu || m_drilledIn)
            return;
        // start() restarts a running timer, so each further plain row the pointer enters puts the
        // close off by another 200 ms.
        m_closeTimer.start();
    }

    // Runs when the timer ends. Forgetting the index as well lets the same row open its flyout
    // again on the next hover.
    void closeFlyout() {
        m_openSubmenu.reset();
        m_openSubmenuRect.reset();
        for (MenuRow *row : std::as_const(m_submenuRows))
            row->setOpen(false);
        removePanel(m_flyout);
    }

    QPointer<QWidget> m_overlay;
    QRectF m_anchor;
    std::vector<FrostedMenuEntry> m_entries;
    QColor m_onSurface;
    QColor m_surface;
    FrostedMenuOptions m_options;
    std::function<void(std::optional<QVariant>)> m_done;
    QFont m_base;
    QPointer<QWidget> m_previousFocus;
    QPointer<FrostedPanel> m_main;
    QPointer<FrostedPanel> m_flyout;
    // Owned by the main panel; use it only while m_main is not null.
    PeekScrollPanel *m_mainScroll = nullptr;
    // From the position in m_entries to its submenu row; valid until the next buildMain().
    QMap<int, MenuRow *> m_submenuRows;
    std::optional<int> m_openSubmenu;
    std::optional<QRectF> m_openSubmenuRect;
    // True while the children stand in place of the main list; no flyout is shown then.
    bool m_drilledIn = false;
    QTimer m_closeTimer;
    double m_menuLeft = 0;
    double m_menuWidth = 0;
    std::optional<double> m_measuredHeight;
    MenuPlacement m_placement;
    bool m_closed = false;
    bool m_faded = false;
};

// Reports that nothing was chosen from the event loop, so the callback never runs inside the
// openFrostedMenu() call that failed to show a menu.
void completeLater(std::function<void(std::optional<QVariant>)> done) {
    if (!done)
        return;
    QTimer::singleShot(0, qApp, [done = std::move(done)] { done(std::nullopt); });
}

} // namespace

FrostedMenuEntry FrostedMenuEntry::separator() {
    FrostedMenuEntry e;
    e.enabled = false;
    e.isDivider = true;
    return e;
}

FrostedMenuEntry FrostedMenuEntry::item(QString label, QVariant value) {
    FrostedMenuEntry e;
    e.label = std::move(label);
    e.value = std::move(value);
    return e;
}

// Finds the width at which the longest label fits, using the fonts and paddings MenuRow paints
// with. Dividers and custom rows are not measured, and neither is a submenu's hint, which is
// elided instead.
double frostedMenuFitWidth(const std::vector<FrostedMenuEntry> &entries, const QFont &base, double maxWidth,
                           double requested) {
    double widest = requested;
    for (const FrostedMenuEntry &e : entries) {
        if (e.isDivider || e.builder || e.child)
            continue;
        double w = 0;
        if (e.isHeader) {
            w = (e.icon ? 51 : 28) + QFontMetricsF(pixelFont(base, 12, 700)).horizontalAdvance(e.label);
        } else if (e.hasSubmenu()) {
            // 58 is 28 of side padding plus 18 for the icon and 12 of gap. The 20 added at the end
            // is the arrow of 16 and its gap of 4.
            w = (e.icon ? 58 : 28) + QFontMetricsF(pixelFont(base, base.pixelSize() > 0 ? base.pixelSize() : 14))
                                         .horizontalAdvance(e.label) +
                20;
        } else {
            QFont f = e.labelStyle ? *e.labelStyle : base;
            if (f.pixelSize() <= 0)
                f.setPixelSize(base.pixelSize() > 0 ? base.pixelSize() : 14);
            // The weight is set before measuring, because a selected label is painted bolder and
            // so wider.
            if (e.selected)
                f.setWeight(QFont::DemiBold);
            w = (e.icon ? 58 : 28) + QFontMetricsF(CjkFallback::withQxCjkFallback(f)).horizontalAdvance(e.label);
            if (e.shortcut)
                w += QFontMetricsF(pixelFont(QFont(QStringLiteral("monospace")), 11)).horizontalAdvance(*e.shortcut) + 24;
            if (e.selected)
                w += 16;
        }
        // Two spare pixels keep rounding from eliding a label that just fits.
        widest = std::max(widest, w + 2);
    }
    // The result is never below `requested`. With 220 asked for, a row needing 300 and a limit of
    // 260 it is 260; with 280 asked for it is 280, above the limit.
    return std::min(widest, std::max(maxWidth, requested));
}

void openFrostedMenu(QWidget *context, std::vector<FrostedMenuEntry> entries, const QColor &onSurface,
                     const QColor &surface, const FrostedMenuOptions &options,
                     std::function<void(std::optional<QVariant>)> done) {
    QWidget *overlay = overlayFor(context);
    if (!overlay) {
        completeLater(std::move(done));
        return;
    }
    QRectF anchor;
    if (options.globalPosition) {
        // A given position becomes an anchor without size. Here `context` serves only to find the
        // overlay, so it need not be visible.
        anchor = QRectF(QPointF(overlay->mapFromGlobal(*options.globalPosition)), QSizeF(0, 0));
    } else {
        if (!context->isVisible()) {
            completeLater(std::move(done));
            return;
        }
        anchor = QRectF(QPointF(context->mapTo(overlay, QPoint(0, 0))), QSizeF(context->size()));
    }
    // The earlier menu's callback runs inside this call, with no value, before the new menu
    // exists.
    if (g_current)
        g_current->dismiss();
    g_current = new FrostedMenuOverlay(overlay, anchor, std::move(entries), onSurface, surface, options, std::move(done));
}

QCoro::Task<std::optional<QVariant>> showFrostedMenu(QWidget *context, std::vector<FrostedMenuEntry> entries,
                                                     QColor onSurface, QColor surface, FrostedMenuOptions options) {
    // Shared because std::function copies its callable and QPromise cannot be copied. Every way
    // the menu can end calls the callback, so the awaiting coroutine resumes.
    auto promise = std::make_shared<QPromise<std::optional<QVariant>>>();
    QFuture<std::optional<QVariant>> future = promise->future();
    promise->start();
    openFrostedMenu(context, std::move(entries), onSurface, surface, options, [promise](std::optional<QVariant> v) {
        promise->addResult(std::move(v));
        promise->finish();
    });
    co_return co_await future;
}

void dismissFrostedMenu() {
    if (g_current)
        g_current->dismiss();
}

QWidget *openFrostedMenuPanel() { return g_current ? g_current->mainPanel() : nullptr; }

FrostedMenuButton::FrostedMenuButton(const QIcon &icon, const QString &tooltip, QColor surface, QColor onSurface,
                                     ItemBuilder itemBuilder, OnSelected onSelected, double width, int iconSize,
                                     std::function<void()> onOpen, QWidget *parent)
    : QToolButton(parent), m_surface(std::move(surface)), m_onSurface(std::move(onSurface)),
      m_itemBuilder(std::move(itemBuilder)), m_onSelected(std::move(onSelected)), m_width(width),
      m_onOpen(std::move(onOpen)) {
    setIcon(icon);
    setIconSize(QSize(iconSize, iconSize));
    setToolTip(tooltip);
    setAutoRaise(true);
    setMinimumSize(36, 36);
    connect(this, &QToolButton::clicked, this, &FrostedMenuButton::open);
}

void FrostedMenuButton::open() {
    // Runs before the items are built, so changes it makes can still show in them; the builder is
    // called anew for each opening.
    if (m_onOpen)
        m_onOpen();
    FrostedMenuOptions options;
    options.width = m_width;
    QPointer<FrostedMenuButton> self = this;
    openFrostedMenu(this, m_itemBuilder ? m_itemBuilder() : std::vector<FrostedMenuEntry>{}, m_onSurface, m_surface,
                    options, [self](std::optional<QVariant> value) {
                        // The button may be gone by the time the menu closes. A dismissed menu
                        // passes no value, and m_onSelected is then not called.
                        if (self && value && self->m_onSelected)
                            self->m_onSelected(*value);
                    });
}

} // namespace zd
