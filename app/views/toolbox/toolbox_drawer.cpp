/*
 * Shows the toolbox as a panel that slides in over the right side of its pane, and follows the
 * controller's state. A change in the controller is handled one event-loop turn later by
 * handleControllerChange, which selects the page and starts runSlide. The animation moves m_slide
 * between 0 (out) and 1 (in place), and layoutPanel and paintEvent derive the panel's position and
 * the backdrop from it. Clicks, Escape and swipes do not hide the drawer themselves: they call the
 * controller's close(), and the slide follows from its signal.
 */
#include "views/toolbox/toolbox_drawer.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QWheelEvent>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace zd {

namespace {

// Indexed by tab id, not by position on the bar, so the order must match ToolboxTab.
constexpr char32_t kTbxIcons[kToolboxTabCount] = {
    0xE241, // format_list_bulleted: outline
    0xE88E, // info: properties
    0xE157, // link: links
    0xE8F1, // view_quilt: templates
    0xE40A, // palette: page style
};
constexpr char32_t kTbxClose = 0xE5CD;

QString tbxTooltip(int tab) {
    const auto &t = S::current();
    switch (tab) {
    case kToolboxOutline: return t.toolbox_tab_outline();
    case kToolboxProperties: return t.toolbox_tab_properties();
    case kToolboxLinks: return t.toolbox_tab_links();
    case kToolboxTemplates: return t.toolbox_tab_templates();
    default: return t.toolbox_tab_style();
    }
}

} // namespace

ToolboxDrawer::ToolboxDrawer(ToolboxDrawerInputs inputs, QWidget *pane) : QWidget(pane), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("toolboxDrawer"));
    setFocusPolicy(Qt::StrongFocus);
    m_paper = colorOfHex(m_inputs.paperColorHex);
    m_ink = isLightColor(m_paper) ? colorWithOpacity(Qt::black, 0.87) : colorWithOpacity(Qt::white, 0.90);
    m_accent = getHighContrastInkColor(m_paper);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("toolboxPanel"));
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("toolboxBody"));
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_tabBar = new QWidget(body);
    m_tabBar->setObjectName(QStringLiteral("toolboxTabBar"));
    m_tabBar->setFixedHeight(36);
    auto *bar = new QHBoxLayout(m_tabBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_pages = new QStackedWidget(body);
    // Buttons and pages are appended together, so one position serves both. A position differs
    // from the tab id once tabs are left out: in a child window the templates tab has id 3 but
    // position 2.
    for (int tab : visibleTabs()) {
        auto *b = new QToolButton(m_tabBar);
        b->setObjectName(QStringLiteral("toolboxTab%1").arg(tab));
        b->setToolTip(tbxTooltip(tab));
        b->setAccessibleName(tbxTooltip(tab));
        b->setFont(MaterialIcons::font(18));
        b->setText(MaterialIcons::text(kTbxIcons[tab]));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setCursor(Qt::PointingHandCursor);
        const int position = int(m_tabs.size());
        connect(b, &QToolButton::clicked, this, [this, position] { selectPosition(position); });
        bar->addWidget(b, 1);
        m_tabs.append(b);
        // An absent factory or a null result still gets an empty page; skipping it would shift all
        // later pages against their buttons.
        QWidget *page = m_inputs.pageFor ? m_inputs.pageFor(tab, m_pages) : nullptr;
        if (!page)
            page = new QWidget(m_pages);
        page->setProperty("toolboxTab", tab);
        // A sideways swipe that nothing on the page scrolls reaches the page.
        page->installEventFilter(this);
        m_pages->addWidget(page);
    }
    m_close = new QToolButton(m_tabBar);
    m_close->setObjectName(QStringLiteral("toolboxClose"));
    m_close->setToolTip(S::current().toolbox_close());
    m_close->setFont(MaterialIcons::font(22));
    m_close->setText(MaterialIcons::text(kTbxClose));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-radius: 6px; padding: 6px 10px; background: transparent; }"
                                          " QToolButton:hover { background: %2; }")
                               .arg(cssColor(palette().color(QPalette::Highlight)), cssColor(colorWithOpacity(m_ink, 0.06))));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_inputs.controller)
            m_inputs.controller->close();
    });
    bar->addWidget(m_close);
    v->addWidget(m_tabBar);
    v->addWidget(m_pages, 1);
    m_surface = body;
    panelLayout->addWidget(body);
    // Set before anything is connected to the controller, so the drawer starts on its tab without
    // a slide.
    m_pages->setCurrentIndex(m_inputs.controller ? positionOf(m_inputs.controller->tabIndex()) : 0);
    restyleTabs();

    m_animation = new QVariantAnimation(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_slide = value.toDouble();
        layoutPanel();
        update();
    });
    // Runs when a slide reaches its end, not when runSlide stops one midway. The controller is
    // asked again because it may have changed its mind since the slide began.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Fully out again: the drawer takes no room until it opens.
        if (m_slide <= 0 && !(m_inputs.controller && m_inputs.controller->isOpen()))
            hide();
        // In place: the glass takes what now lies behind it (it moved with the panel, not
        // within it, so it would keep the picture from where the slide began).
        if (m_slide >= 1)
            if (auto *glass = qobject_cast<FrostedPanel *>(m_surface))
                glass->refreshBackdrop();
        // What opened the drawer may have put the keyboard back into the pane meanwhile (a
        // menu closing, a note being opened): the drawer takes it once in place.
        if (m_slide >= 1 && m_inputs.controller && m_inputs.controller->isOpen()) {
            // Focus is taken when nothing has it or when it lies in the pane outside the drawer. A
            // field inside the drawer, or a widget outside the pane, keeps it.
            QWidget *focus = QApplication::focusWidget();
            if (!focus || (!isAncestorOf(focus) && parentWidget() && parentWidget()->isAncestorOf(focus)))
                setFocus(Qt::OtherFocusReason);
        }
    });
    if (m_inputs.controller)
        connect(m_inputs.controller, &ToolboxDrawerControl::changed, this, [this] {
            // Handling waits for the next turn and then reads the controller's current state. If
            // it is opened and closed within one turn, both calls find it closed and the drawer
            // never appears.
            QPointer<ToolboxDrawer> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->handleControllerChange();
            });
        });
    // The drawer is not in a layout of the pane, so it watches the pane's resize events to keep
    // covering it.
    pane->installEventFilter(this);
    // A tab that rebuilds hides the control the keyboard was on: the keyboard stays in the
    // drawer, so Escape still closes it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (old && !old->isVisible() && isAncestorOf(old) && isVisible() && m_inputs.controller &&
            m_inputs.controller->isOpen() && !(now && isAncestorOf(now)))
            setFocus(Qt::OtherFocusReason);
    });
    setGeometry(pane->rect());
    hide();
    // A controller that was already open sends no signal for it, so the opening is started here.
    if (m_inputs.controller && m_inputs.controller->isOpen())
        handleControllerChange();
}

ToolboxDrawer::~ToolboxDrawer() {
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
}

// Computed anew on each call while the buttons are created once, so the inputs it reads must not
// change after construction or positions would no longer fit the buttons.
QList<int> ToolboxDrawer::visibleTabs() const {
    QList<int> tabs = m_inputs.inChildWindow
                          ? QList<int>{kToolboxOutline, kToolboxProperties, kToolboxTemplates}
                          : QList<int>{kToolboxOutline, kToolboxProperties, kToolboxLinks, kToolboxTemplates, kToolboxPageStyle};
    tabs.removeIf([this](int tab) { return m_inputs.unbuiltTabs.contains(tab); });
    return tabs;
}

// A tab that is not shown gives -1 from indexOf and falls back to the first page. tabButton and
// handleControllerChange use the raw index instead, to tell that case apart.
int ToolboxDrawer::positionOf(int tab) const { return std::max(0, int(visibleTabs().indexOf(tab))); }

int ToolboxDrawer::currentPosition() const { return m_pages->currentIndex(); }

QToolButton *ToolboxDrawer::tabButton(int tab) const {
    const int position = int(visibleTabs().indexOf(tab));
    return position >= 0 ? m_tabs.value(position) : nullptr;
}

// Measures the pane, not the panel, whose own width depends on this answer.
bool ToolboxDrawer::narrow() const { return parentWidget() && parentWidget()->width() < kNarrowBelow; }

void ToolboxDrawer::restyleTabs() {
    for (int i = 0; i < m_tabs.size(); ++i) {
        const bool selected = i == m_pages->currentIndex();
        m_tabs[i]->setProperty("selected", selected);
        // Unselected tabs keep a transparent border of the same 2 pixels, so the icons do not move
        // when the selection changes.
        m_tabs[i]->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; border-bottom: 2px solid %2; background: transparent; }")
                                     .arg(cssColor(selected ? m_accent : colorWithOpacity(m_ink, 0.5)),
                                          selected ? cssColor(m_accent) : QStringLiteral("transparent")));
    }
}

void ToolboxDrawer::selectPosition(int position) {
    if (position < 0 || position >= m_pages->count())
        return;
    // The page changes at once, while the controller hears of it in the next turn, after the
    // button's click has been dealt with. Its signal then finds the page already current.
    m_pages->setCurrentIndex(position);
    restyleTabs();
    const int tab = visibleTabs().value(position);
    if (m_inputs.controller && tab != m_inputs.controller->tabIndex()) {
        QPointer<ToolboxDrawer> self(this);
        QTimer::singleShot(0, this, [self, tab] {
            if (!self || !self->isVisible() || !self->m_inputs.controller)
                return;
            self->m_inputs.controller->switchTab(tab);
            // The callback is copied, so it stays valid even if the call destroys the drawer that
            // holds it.
            if (const auto changed = self->m_inputs.onTabChanged)
                changed(tab);
        });
    }
}

void ToolboxDrawer::handleControllerChange() {
    ToolboxController *c = m_inputs.controller;
    if (!c)
        return;
    if (!c->isOpen()) {
        runSlide(false);
        return;
    }
    const int position = int(visibleTabs().indexOf(c->tabIndex()));
    // A tab this drawer does not show leaves the current page as it is; the drawer still opens.
    if (position >= 0 && position != m_pages->currentIndex()) {
        m_pages->setCurrentIndex(position);
        restyleTabs();
    }
    runSlide(true);
}

void ToolboxDrawer::runSlide(bool forward) {
    if (forward) {
        // The geometry is set again before showing, and raise() puts the drawer above siblings
        // added to the pane since.
        setGeometry(parentWidget()->rect());
        show();
        raise();
        setFocus(Qt::OtherFocusReason);
    } else if (!isVisible()) {
        return;
    }
    m_animation->stop();
    // Starts from where the panel is now, so a reversal does not jump: reopening when a close has
    // reached 0.4 runs from 0.4 to 1. The duration is the full one all the same.
    m_animation->setStartValue(m_slide);
    m_animation->setEndValue(forward ? 1.0 : 0.0);
    m_animation->setDuration(forward ? kOpenMs : kCloseMs);
    m_animation->setEasingCurve(forward ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    m_animation->start();
    layoutPanel();
}

// Places the panel for the current width and m_slide, and rebuilds the surface only on the first
// call or when the pane crosses the narrow limit. It runs on every animation step, so the rest
// must stay cheap.
void ToolboxDrawer::layoutPanel() {
    const bool isNarrow = narrow();
    if (m_inputs.controller)
        m_inputs.controller->setNarrow(isNarrow);
    const int w = width();
    const int panelWidth = isNarrow ? w : std::min(kPanelWidth, w);
    m_close->setVisible(isNarrow);
    // The surface: the paper itself when it covers the pane, else frosted glass.
    if (!m_surfaceBuilt || isNarrow != m_builtNarrow) {
        // Searched by name because the body sits directly in the panel when narrow, but inside the
        // glass when wide.
        QWidget *body = m_panel->findChild<QWidget *>(QStringLiteral("toolboxBody"));
        QWidget *old = body->parentWidget() != m_panel ? body->parentWidget() : nullptr;
        // The body is detached before the old glass is deleted; as its child it would be destroyed
        // with it, pages and all.
        body->setParent(nullptr);
        delete old;
        QLayout *layout = m_panel->layout();
        if (isNarrow) {
            body->setParent(m_panel);
            m_panel->setAutoFillBackground(true);
            QPalette p = m_panel->palette();
            p.setColor(QPalette::Window, m_paper);
            m_panel->setPalette(p);
            layout->addWidget(body);
            m_surface = body;
        } else {
            m_panel->setAutoFillBackground(false);
            FrostedPanelOptions options;
            options.borderRadius = 0;
            options.shadowOffset = QPointF(-4, 0);
            options.shadowBlur = 16;
            options.shadowAlpha = 0.12;
            options.padding = QMarginsF(0, 0, 0, 0);
            FrostedPanel *glass = FrostedPanel::level(FrostStyle::sheet, body, m_ink, m_paper, options, m_panel);
            glass->setObjectName(QStringLiteral("toolboxGlass"));
            layout->addWidget(glass);
            m_surface = glass;
        }
        // Changing a widget's parent hides it, so the body has to be shown again in both cases.
        body->show();
        m_builtNarrow = isNarrow;
        m_surfaceBuilt = true;
    }
    // In a pane 1000 wide with a panel of 300, a slide of 0 gives x = 1000, just outside; 0.5
    // gives 850 and 1 gives 700, flush with the right edge.
    const int x = w - panelWidth + int(std::lround((1 - m_slide) * panelWidth));
    m_panel->setGeometry(x, 0, panelWidth, height());
}

void ToolboxDrawer::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QColor backdrop = narrow() ? m_paper : QColor(0, 0, 0, int(255 * 0.05));
    // The backdrop fades with the slide. In a wide pane its alpha is 12 of 255 when fully open and
    // about half that midway; in a narrow pane it grows to the solid paper colour.
    backdrop.setAlphaF(backdrop.alphaF() * std::clamp(m_slide, 0.0, 1.0));
    p.fillRect(rect(), backdrop);
}

void ToolboxDrawer::mousePressEvent(QMouseEvent *event) {
    // A tap beside the panel closes the drawer.
    if (!m_panel->geometry().contains(event->position().toPoint()) && m_inputs.controller)
        m_inputs.controller->close();
    // Accepted wherever the press landed, so it does not travel on to the pane beneath.
    event->accept();
}

void ToolboxDrawer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && m_inputs.controller) {
        m_inputs.controller->close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Serves two kinds of watched objects, the pane for resizes and the pages for wheel events. It
// only observes: both go on to the base class and are not consumed.
bool ToolboxDrawer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutPanel();
    }
    // The type test comes before the cast, and indexOf is -1 for anything but a page of the stack,
    // which keeps out the pane's own wheel events.
    if (event->type() == QEvent::Wheel && watched->isWidgetType() &&
        m_pages->indexOf(static_cast<QWidget *>(watched)) >= 0) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->phase() == Qt::ScrollBegin)
            onScrollStart();
        // Pixels of a touchpad, else the wheel's eighths of a degree as pixels.
        const QPoint pixels = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 8 : wheel->pixelDelta();
        // Fingers moving right pull the first page towards the right edge: a negative
        // overscroll. The swipe travels on.
        if (pixels.x() != 0 && std::abs(pixels.x()) > std::abs(pixels.y()))
            onOverscroll(-pixels.x());
    }
    return QWidget::eventFilter(watched, event);
}

void ToolboxDrawer::onScrollStart() { m_overscrollSum = 0; }

// Adds up a swipe until it is long enough to close the drawer. A wheel step of 120 sideways
// arrives as 120 / 8 = 15 pixels, is passed in as -15 and adds 15. Moving the other way, or being
// on a later page, starts the count from zero.
void ToolboxDrawer::onOverscroll(double amount) {
    if (m_pages->currentIndex() != 0 || amount >= 0) {
        m_overscrollSum = 0;
        return;
    }
    m_overscrollSum += std::abs(amount);
    if (m_overscrollSum >= kSwipeToClose) {
        // Reset before closing, so that the remaining events of the same swipe do not ask for
        // another close straight away.
        m_overscrollSum = 0;
        if (m_inputs.controller)
            m_inputs.controller->close();
    }
}

} // namespace zd
