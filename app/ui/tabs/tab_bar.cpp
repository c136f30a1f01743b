/*
 * Lays out and paints a scrolling strip of tabs and turns mouse input on it into calls on
 * TabBarActions. The bar never changes its own set of tabs in response to a click or drop: it
 * reports the wish, and new contents arrive through setTabs, which matches the number of tab
 * widgets to the items, hands each its item, sizes the row and scrolls to the active tab. Painting
 * is split, with the row drawing the active tab's background and each tab drawing its title and
 * marks on top. A drag starts in a tab after a long press, but the bar decides where it lands.
 */
#include "ui/tabs/tab_bar.h"

#include "l10n/localization_scope.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The weights add up to 1, so the result runs from 0 for black to 1 for white; pure green alone
// gives 0.7152. Alpha is ignored.
double luminance(const QColor &c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Replaces the colour's alpha rather than scaling it: an ink that already has alpha 0.65 comes
// back with exactly the alpha asked for.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

// The outline of the active tab over a `w` × `h` area: feet of 15 pixels at both bottom
// corners, corners of 10 at the top.
QPainterPath chromeTabPath(double w, double h, bool closed) {
    // The straight sides stand 15 pixels inside the area, at x = 15 and x = w - 15, which leaves
    // the outer strips to the feet. The path runs from the bottom left over the top to the bottom
    // right; without `closed` the base stays open, so stroking it draws no line along the bottom.
    QPainterPath path(QPointF(0, h));
    path.quadTo(15, h, 15, h - 15);
    path.lineTo(15, 10);
    path.quadTo(15, 0, 25, 0);
    path.lineTo(w - 25, 0);
    path.quadTo(w - 15, 0, w - 15, 10);
    path.lineTo(w - 15, h - 15);
    path.quadTo(w - 15, h, w, h);
    if (closed) {
        path.lineTo(0, h);
        path.closeSubpath();
    }
    return path;
}

// A small flat button drawing a close cross, a plus or three dots.
class GlyphButton : public QToolButton {
public:
    enum class Glyph { close, add, more };
    GlyphButton(Glyph glyph, int width, int height, QWidget *parent) : QToolButton(parent), m_glyph(glyph) {
        setFixedSize(width, height);
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
        // Clicking the button leaves the keyboard focus with the widget that has it.
        setFocusPolicy(Qt::NoFocus);
    }
    // Set by the owner to suit the background the button sits on. Assigning it does not schedule a
    // repaint by itself.
    QColor ink = Qt::black;

protected:
    // Paints everything itself without calling the base class, so the tool button's own frame,
    // icon and pressed look do not appear. Hovering adds a rounded backing and strengthens the
    // glyph.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hover = underMouse();
        if (hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(ink, m_glyph == Glyph::close ? 0.10 : 0.08));
            p.drawRoundedRect(QRectF(rect()), m_glyph == Glyph::close ? 4 : 6, m_glyph == Glyph::close ? 4 : 6);
        }
        const double alpha = m_glyph == Glyph::close ? (hover ? 0.70 : 0.45) : (hover ? 0.80 : 0.55);
        const QPointF c = QRectF(rect()).center();
        QPen pen(withAlpha(ink, alpha), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        switch (m_glyph) {
        case Glyph::close: {
            const double r = 3.8;
            p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
            p.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
            break;
        }
        case Glyph::add: {
            const double r = 6;
            p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
            p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
            break;
        }
        case Glyph::more:
            // The dots are filled shapes, unlike the stroked cross and plus, so the pen gives way
            // to a brush of the same ink and alpha.
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(ink, alpha));
            for (int i = -1; i <= 1; ++i)
                p.drawEllipse(QPointF(c.x(), c.y() + i * 5.0), 1.7, 1.7);
            break;
        }
    }
    // The paint reads underMouse(), so entering and leaving must each ask for a repaint or the
    // hover look would lag behind the pointer.
    void enterEvent(QEnterEvent *event) override {
        QToolButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override {
        QToolButton::leaveEvent(event);
        update();
    }

private:
    Glyph m_glyph;
};

// The row of tabs: it draws the active tab's background, which reaches 15 pixels past each
// side of the tab so that its feet run under the neighbours.
class TabRow : public QWidget {
public:
    explicit TabRow(const TabBar &bar) : m_bar(bar) {}

protected:
    // A parent paints before its children, so the active tab's title and close button end up on
    // top of this background. It is drawn here because a tab cannot paint outside its own
    // rectangle, where the feet lie.
    void paintEvent(QPaintEvent *) override {
        for (int i = 0; i < m_bar.count(); ++i) {
            const TabWithPopout *t = m_bar.tab(i);
            if (!t || !t->active() || !t->isVisible())
                continue;
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // A tab at x = 100 that is 150 wide gives an area from 85 that is 180 wide. The path's
            // sides, 15 pixels in, then fall exactly on the tab's own edges.
            const QRect area = t->geometry().adjusted(-15, 0, 15, 0);
            p.translate(area.topLeft());
            p.fillPath(chromeTabPath(area.width(), area.height(), true), t->paper());
            if (const std::optional<QColor> edge = adaptivePaperEdgeColor(t->paper(), palette().color(QPalette::Window))) {
                p.setPen(QPen(*edge, 1));
                p.drawPath(chromeTabPath(area.width(), area.height(), false));
            }
        }
    }

private:
    const TabBar &m_bar;
};

} // namespace

std::optional<QColor> adaptivePaperEdgeColor(const QColor &paper, const QColor &surface) {
    const double d = std::abs(luminance(paper) - luminance(surface));
    if (d > 0.15)
        return std::nullopt;
    return withAlpha(subtleInkColor(paper), 0.22 - (d / 0.15) * 0.12);
}

QColor subtleInkColor(const QColor &background) {
    // The threshold applies to linear luminance, so a middle grey with channels of 0.5 (luminance
    // about 0.21) counts as dark and gets white ink.
    return luminance(background) > 0.5 ? withAlpha(Qt::black, 0.65) : withAlpha(Qt::white, 0.75);
}

int tabWidthFor(int available, int count) {
    // The room shared by the tabs, after the leading margin and the new-tab button have taken
    // their part.
    const int room = available - TabBar::kLeading - TabBar::kNewTabWidth;
    if (count <= 0)
        return 0;
    if (count == 1)
        return std::clamp(room, 80, 200);
    // The division rounds down. With a room of 600, 4 tabs get 150 each and 2 tabs stop at 200; 20
    // tabs would get 30 but are held at 48, which makes the row wider than the strip and lets it
    // scroll.
    return std::clamp(room / count, 48, 200);
}

// ---- one tab

TabWithPopout::TabWithPopout(TabBar &bar, int index, QWidget *parent)
    : QWidget(parent), m_bar(bar), m_index(index), m_longPress(new QTimer(this)) {
    setObjectName(QStringLiteral("noteTab%1").arg(index));
    setFixedHeight(TabBar::kHeight);
    setMouseTracking(true);
    // The press starts this timer and the release stops it, so only a button held for the full
    // interval begins a drag.
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, &TabWithPopout::startDrag);
    auto *close = new GlyphButton(GlyphButton::Glyph::close, 18, 18, this);
    close->setObjectName(QStringLiteral("noteTabClose"));
    close->setToolTip(S::current().tabs_close_tab());
    connect(close, &QToolButton::clicked, this, [this] { m_bar.actions().closeTab(m_index); });
    m_close = close;
}

// Takes over everything the tab shows. A widget stands for a position and not for a particular
// item, so the item may be a different one at each call.
void TabWithPopout::setItem(const TabBarItem &item, bool active, const QColor &surface) {
    m_item = item;
    m_active = active;
    m_surface = surface;
    // The active tab lies on its paper and the others on the bar's surface, so the ink is chosen
    // against whichever is behind the cross. The cast relies on the constructor having stored a
    // GlyphButton in m_close.
    static_cast<GlyphButton *>(m_close)->ink = active ? subtleInkColor(item.paper) : subtleInkColor(surface);
    setToolTip(item.title);
    updateSlot();
    update();
}

QWidget *TabWithPopout::closeButton() const { return m_close; }

// Decides what the right end of the tab holds. Close wins over the dirty dot, so an unsaved tab
// loses its dot while active or hovered. From 72 pixels up the place stays reserved even when
// empty, so the title does not shift on hover; narrower tabs give that space to the title.
TabActionSlot TabWithPopout::actionSlot() const {
    if (m_active || m_hovered)
        return TabActionSlot::close;
    if (width() >= 72)
        return m_item.dirty ? TabActionSlot::dirtyDot : TabActionSlot::empty;
    return TabActionSlot::none;
}

void TabWithPopout::updateSlot() {
    const bool shown = actionSlot() == TabActionSlot::close;
    // Puts the 18 pixel button 10 pixels from the right edge, centred vertically. It has to be
    // placed again whenever the width changes.
    m_close->move(width() - 10 - 18, (height() - 18) / 2);
    m_close->setVisible(shown);
}

void TabWithPopout::setDropIndicator(bool shown) {
    // During a drag this is called for every tab on each mouse move, so only a real change may
    // cause a repaint.
    if (m_dropIndicator == shown)
        return;
    m_dropIndicator = shown;
    update();
}

void TabWithPopout::paintEvent(QPaintEvent *) {
    // Hover and width change without a call to setItem, so the close button is brought in line
    // here before the slot is used for the title's width.
    updateSlot();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    if (m_dropIndicator) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Highlight));
        p.drawRoundedRect(QRectF(0, (h - 28) / 2, 2, 28), 1, 1);
    }
    const TabActionSlot slot = actionSlot();
    const QColor slotInk = m_active ? subtleInkColor(m_item.paper) : subtleInkColor(m_surface);
    double right = w - 10;
    // Keeps the 18 pixel slot and a gap of 6 free of text. An active tab 200 wide gets right = 166
    // and, starting at 20, a title 146 wide; an idle tab 60 wide has no slot and gets 40 from x =
    // 10.
    if (slot != TabActionSlot::none)
        right -= 18 + 6;
    if (slot == TabActionSlot::dirtyDot) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(slotInk, 0.55));
        p.drawEllipse(QPointF(w - 10 - 9, h / 2), 3.5, 3.5);
    }
    QFont f = font();
    f.setPixelSize(12);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.15);
    f.setWeight(m_active ? QFont::Medium : QFont::Normal);
    p.setFont(f);
    QColor ink = m_active ? subtleInkColor(m_item.paper) : withAlpha(subtleInkColor(m_surface), m_hovered ? 0.80 : 0.60);
    // The active title uses the ink at full strength; only the marks around it stay translucent.
    if (m_active)
        ink.setAlphaF(1.0);
    p.setPen(ink);
    const QRectF textRect(m_active ? 20 : 10, 0, std::max(0.0, right - (m_active ? 20 : 10)), h);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(m_item.title, Qt::ElideRight, int(textRect.width())));
}

void TabWithPopout::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
    m_bar.actions().hoverTab(m_index);
}

void TabWithPopout::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
    m_bar.actions().leaveTab(m_index);
}

// The tab acts on the press and not on the release. These calls may lead back into setTabs and
// remove this very tab, yet the event is still accepted afterwards, which works because setTabs
// defers the deletion.
void TabWithPopout::mousePressEvent(QMouseEvent *event) {
    switch (event->button()) {
    case Qt::LeftButton:
        m_pressed = true;
        // Kept in the tab's own coordinates; its y later ties the drag image to the pointer.
        m_grab = event->position().toPoint();
        m_longPress->start();
        m_bar.actions().activateTab(m_index);
        break;
    case Qt::MiddleButton:
        m_bar.actions().closeTab(m_index);
        break;
    case Qt::RightButton:
        m_bar.actions().showTabMenu(m_index, event->globalPosition().toPoint());
        break;
    default:
        break;
    }
    event->accept();
}

void TabWithPopout::startDrag() {
    if (!m_pressed || m_dragging)
        return;
    m_dragging = true;
    // The drag image: the tab as it looks, raised, held where the tab was grabbed.
    QWidget *top = window();
    // Allocated in device pixels and then given the ratio, so the painting below works in logical
    // units and stays sharp: a 120 × 40 tab at ratio 2 uses a 240 × 80 pixmap.
    QPixmap picture(size() * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(shape, m_item.paper.isValid() ? m_item.paper : palette().color(QPalette::Base));
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::Medium);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.15);
        p.setFont(f);
        const QColor ink = subtleInkColor(m_item.paper.isValid() ? m_item.paper : palette().color(QPalette::Base));
        double x = 10;
        if (m_item.dirty) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(ink, 0.55));
            p.drawEllipse(QPointF(x + 3.5, height() / 2.0), 3.5, 3.5);
            // Moves the title past the 7 pixel dot and a gap of 6, so an unsaved tab's title
            // starts at 23 instead of 10.
            x += 7 + 6;
        }
        p.setPen(ink);
        const QRectF r(x, 0, width() - x - 10, height());
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(m_item.title, Qt::ElideRight, int(r.width())));
    }
    // A child of the window and not of the row, so the image can leave the strip while it follows
    // the pointer.
    auto *image = new QLabel(top);
    image->setObjectName(QStringLiteral("noteTabDragImage"));
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    image->setPixmap(picture);
    image->resize(size());
    // Centred on the pointer horizontally, with the grabbed height kept vertically. mouseMoveEvent
    // uses the same offset, and endDrag relies on it to work out the image's top.
    image->move(top->mapFromGlobal(mapToGlobal(m_grab)) - QPoint(width() / 2, m_grab.y()));
    image->show();
    image->raise();
    m_dragImage = image;
}

void TabWithPopout::mouseMoveEvent(QMouseEvent *event) {
    // Mouse tracking also delivers moves with no button held; they matter only once the long press
    // has started a drag.
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint global = event->globalPosition().toPoint();
    if (m_dragImage)
        m_dragImage->move(window()->mapFromGlobal(global) - QPoint(width() / 2, m_grab.y()));
    m_bar.dragMovedTo(m_index, global);
}

void TabWithPopout::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    // A release before the interval is up cancels the pending drag, which leaves a plain click
    // that already activated the tab on the press.
    m_longPress->stop();
    m_pressed = false;
    if (m_dragging)
        endDrag(event->globalPosition().toPoint());
}

void TabWithPopout::endDrag(QPoint globalPos) {
    m_dragging = false;
    // The top edge of the drag image in screen coordinates, which the bar uses to tell a tear-out
    // from a drop.
    const int imageTop = globalPos.y() - m_grab.y();
    delete m_dragImage;
    // The bar may rebuild its tabs while it handles the drop.
    const int from = m_index;
    // Index and bar are copied out first, and no member of this tab is touched after the call.
    TabBar &bar = m_bar;
    bar.dragEnded(from, globalPos, imageTop);
}

// ---- the bar

TabBar::TabBar(TabBarActions &actions, QWidget *parent) : QWidget(parent), m_actions(actions) {
    setObjectName(QStringLiteral("noteTabBar"));
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(0);
    m_strip = new QScrollArea(this);
    m_strip->setObjectName(QStringLiteral("noteTabStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row's size is set by layoutTabs, which needs it to grow beyond the viewport when the
    // tabs do not fit.
    m_strip->setWidgetResizable(false);
    m_strip->viewport()->setAutoFillBackground(false);
    // Lets eventFilter turn the wheel into sideways scrolling and notice when the viewport changes
    // size.
    m_strip->viewport()->installEventFilter(this);
    m_row = new TabRow(*this);
    m_row->setObjectName(QStringLiteral("noteTabRow"));
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(kLeading, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    auto *newTab = new GlyphButton(GlyphButton::Glyph::add, kNewTabWidth, kHeight, m_row);
    newTab->setObjectName(QStringLiteral("noteTabNew"));
    newTab->setToolTip(S::current().tabs_new_note());
    newTab->ink = palette().color(QPalette::WindowText);
    newTab->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(newTab, &QToolButton::clicked, this, [this] { m_actions.newNote(); });
    connect(newTab, &QWidget::customContextMenuRequested, this,
            [this, newTab](const QPoint &at) { m_actions.showNewNoteMenu(newTab->mapToGlobal(at)); });
    m_newTab = newTab;
    m_newTabHold = new QTimer(this);
    m_newTabHold->setSingleShot(true);
    m_newTabHold->setInterval(kNewTabHoldMs);
    connect(m_newTabHold, &QTimer::timeout, this, [this, newTab] {
        // The held press opens the menu instead of making a note on release.
        m_newTabHeld = true;
        // Lets the button look released while the menu opens, although the mouse button is still
        // held.
        newTab->setDown(false);
        m_actions.showNewNoteMenu(newTab->mapToGlobal(QPoint(0, newTab->height())));
    });
    newTab->installEventFilter(this);
    m_rowLayout->addWidget(newTab);
    m_rowLayout->addStretch(1);
    // The scroll area takes ownership of the row, which was created without a parent.
    m_strip->setWidget(m_row);
    layout->addWidget(m_strip, 1);
    auto *more = new GlyphButton(GlyphButton::Glyph::more, 26, 26, this);
    more->setObjectName(QStringLiteral("noteTabMore"));
    more->setToolTip(S::current().tabs_more_options());
    more->ink = palette().color(QPalette::WindowText);
    connect(more, &QToolButton::clicked, this, [this, more] { m_actions.showMoreMenu(more); });
    m_more = more;
    layout->addWidget(more, 0, Qt::AlignVCenter);
}

TabWithPopout *TabBar::tab(int index) const { return index >= 0 && index < m_tabs.size() ? m_tabs[index] : nullptr; }

// Widgets are added and removed only at the end, so the index each tab got when it was created
// stays equal to its position in m_tabs. An `active` outside the list leaves no tab active and
// skips the scrolling.
void TabBar::setTabs(const QList<TabBarItem> &items, int active) {
    // A tab may be handling the press that closed it: it goes once that returns.
    while (m_tabs.size() > items.size()) {
        TabWithPopout *gone = m_tabs.takeLast();
        gone->hide();
        m_rowLayout->removeWidget(gone);
        gone->deleteLater();
    }
    while (m_tabs.size() < items.size()) {
        auto *t = new TabWithPopout(*this, int(m_tabs.size()), m_row);
        // The size is read before the append, so the new tab goes in right after the existing ones
        // and ahead of the new-tab button and the stretch.
        m_rowLayout->insertWidget(int(m_tabs.size()), t);
        m_tabs.append(t);
    }
    m_active = active;
    const QColor surface = palette().color(QPalette::Window);
    for (int i = 0; i < items.size(); ++i)
        m_tabs[i]->setItem(items[i], i == active, surface);
    layoutTabs();
    // The feet lie outside the tab's rectangle, so updating the tabs alone would leave those of
    // the previously active one on screen.
    m_row->update();
}

void TabBar::layoutTabs() {
    const int width = tabWidthFor(m_strip->viewport()->width(), int(m_tabs.size()));
    for (TabWithPopout *t : m_tabs)
        t->setFixedWidth(width);
    const int rowWidth = kLeading + width * int(m_tabs.size()) + kNewTabWidth;
    // Never narrower than the viewport, so the stretch fills the rest when there are few tabs;
    // anything wider becomes the scroll range.
    m_row->setFixedSize(std::max(rowWidth, m_strip->viewport()->width()), kHeight);
    ensureActiveVisible();
}

void TabBar::ensureActiveVisible() {
    TabWithPopout *t = tab(m_active);
    if (!t)
        return;
    // The position is calculated the same way as in layoutTabs and not read from the widget, which
    // the row's layout may not have moved to its new place yet.
    const int width = tabWidthFor(m_strip->viewport()->width(), int(m_tabs.size()));
    const int x = kLeading + m_active * width;
    QScrollBar *bar = m_strip->horizontalScrollBar();
    const int offset = bar->value();
    if (x >= offset && x + width <= offset + m_strip->viewport()->width())
        return;
    // Centred over 250 ms, easing out.
    const int target = std::clamp(x + width / 2 - m_strip->viewport()->width() / 2, 0, bar->maximum());
    if (!isVisible()) {
        bar->setValue(target);
        return;
    }
    // No start value is set, so the slide begins wherever the bar stands.
    auto *slide = new QPropertyAnimation(bar, "value", bar);
    slide->setDuration(250);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(target);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void TabBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutTabs();
}

bool TabBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_strip->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = m_strip->horizontalScrollBar();
        // Uses the exact pixel distance if the device reports one, else the wheel angle. A usual
        // notch of 120 towards the user gives -120 and moves the strip 120 pixels to the right.
        const int delta = wheel->pixelDelta().isNull() ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        bar->setValue(std::clamp(bar->value() - delta, 0, bar->maximum()));
        return true;
    }
    if (watched == m_newTab) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // Cleared on every press, so a hold whose release never arrived here cannot swallow
            // the next click.
            m_newTabHeld = false;
            m_newTabHold->start();
        } else if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            m_newTabHold->stop();
            if (m_newTabHeld) {
                m_newTabHeld = false;
                // Keeps this release from the button, so a hold that opened the menu does not also
                // count as a click. After a short press the release passes through and makes a new
                // note.
                return true;
            }
        } else if (event->type() == QEvent::Hide) {
            // A hidden button must not open its menu when the time runs out.
            m_newTabHold->stop();
        }
    }
    if (watched == m_strip->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { layoutTabs(); });
    return QWidget::eventFilter(watched, event);
}

TabWithPopout *TabBar::tabAtGlobal(QPoint globalPos) const {
    for (TabWithPopout *t : m_tabs)
        if (t->rect().contains(t->mapFromGlobal(globalPos)))
            return t;
    return nullptr;
}

void TabBar::dragMovedTo(int from, QPoint globalPos) {
    // Null between tabs and outside the bar, which clears every mark. The dragged tab never marks
    // itself, since dropping it there changes nothing.
    TabWithPopout *over = tabAtGlobal(globalPos);
    for (TabWithPopout *t : m_tabs)
        t->setDropIndicator(t == over && t->index() != from);
}

void TabBar::dragEnded(int from, QPoint globalPos, int imageTop) {
    for (TabWithPopout *t : m_tabs)
        t->setDropIndicator(false);
    if (TabWithPopout *onto = tabAtGlobal(globalPos)) {
        if (onto->index() != from)
            m_actions.dropTab(from, onto->index());
        // A drop on any tab ends here, so letting go over the dragged tab itself neither moves it
        // nor tears it out.
        return;
    }
    const int barTop = mapToGlobal(QPoint(0, 0)).y();
    const int barBottom = barTop + height();
    // Only vertical distance counts, and both limits are tested against the image's top edge.
    // Letting go inside that band but on no tab leaves everything as it was.
    if (imageTop < barTop - TabWithPopout::kTearOutDistance || imageTop > barBottom + TabWithPopout::kTearOutDistance)
        m_actions.tearOutTab(from);
}

} // namespace zd
