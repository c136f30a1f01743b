#include "main/library/library_sidebar.h"
#include "ui/common/sidebar_resize_handle.h"
#include "ui/library/small_library_views.h"
#include "l10n/localization_scope.h"

#include "main/library/library_chrome.h"
#include "l10n/app_localizations.h"

#include "main/home/home_page_state.h"
#include "main/library/library_controls.h"
#include "main/library/library_filter_binding.h"
#include "theme/theme.h"
#include "ui/library/multi_select_toolbar.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace zd {

ListMode listMode = ListMode::titles;

using namespace library_chrome;

namespace {

constexpr char32_t kLibraryIcon = 0xe666;
constexpr char32_t kVaultCenterIcon = 0xe875;
constexpr char32_t kCalendarIcon = 0xebcc;
constexpr char32_t kTagsIcon = 0xe98b;
constexpr char32_t kChevronLeft = 0xe5cb;
constexpr char32_t kChevronRight = 0xe5cc;
constexpr char32_t kExpandLess = 0xe5ce;
constexpr char32_t kFilterIcon = 0xef4f;

// The glyph turned by `degrees` about its centre (drawn when first needed).
QIcon turnedGlyphIcon(char32_t codePoint, const QColor &color, int size, double degrees) {
    const auto draw = [codePoint, color, size, degrees] {
        const QPixmap plain = glyphIcon(codePoint, color, size).pixmap(size * 2, size * 2);
        // Without the icon font there is no glyph: nothing to turn, and no canvas to turn it on.
        if (plain.isNull())
            return QIcon();
        QPixmap turned(plain.size());
        turned.fill(Qt::transparent);
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(turned.width() / 2.0, turned.height() / 2.0);
        painter.rotate(degrees);
        painter.translate(-turned.width() / 2.0, -turned.height() / 2.0);
        painter.drawPixmap(0, 0, plain);
        painter.end();
        return QIcon(turned);
    };
    // At rest (not turning) the same turn is asked for at every refresh: kept. Each step of a
    // turn is drawn once and goes.
    if (degrees != 0.0 && degrees != 180.0)
        return deferredIcon(draw);
    return keptIcon(QStringLiteral("turned:%1:%2:%3:%4")
                        .arg(uint(codePoint), 0, 16)
                        .arg(color.rgba(), 0, 16)
                        .arg(size)
                        .arg(int(degrees)),
                    [&] { return deferredIcon(draw); });
}

// The filter glyph with, for a positive count, a badge of that number on its top right
// (drawn when first needed).
QIcon filterIcon(const ColorScheme &s, bool open, int activeCount) {
    const QString key = QStringLiteral("filter:%1:%2:%3:%4:%5")
                            .arg(s.primary.rgba(), 0, 16)
                            .arg(s.onPrimary.rgba(), 0, 16)
                            .arg(s.onSurface.rgba(), 0, 16)
                            .arg(int(open))
                            .arg(activeCount);
    const auto draw = [s, open, activeCount] {
        constexpr int kSize = 16;
        constexpr int kScale = 2;
        QPixmap pixmap(28 * kScale, 28 * kScale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect glyphBox((28 - kSize) / 2 * kScale, (28 - kSize) / 2 * kScale, kSize * kScale, kSize * kScale);
        painter.drawPixmap(glyphBox, glyphIcon(kFilterIcon, open ? s.primary : withAlpha(s.onSurface, 0.45), kSize)
                                         .pixmap(kSize * kScale, kSize * kScale));
        if (activeCount > 0) {
            QFont font = painter.font();
            font.setPixelSize(9 * kScale);
            font.setBold(true);
            painter.setFont(font);
            const QString digits = QString::number(activeCount);
            const int w = std::max(12 * kScale, QFontMetrics(font).horizontalAdvance(digits) + 6 * kScale);
            const QRectF badge(glyphBox.right() - w / 2.0, glyphBox.top() - 6.0 * kScale, w, 12.0 * kScale);
            painter.setPen(Qt::NoPen);
            painter.setBrush(s.primary);
            painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
            painter.setPen(s.onPrimary);
            painter.drawText(badge, Qt::AlignCenter, digits);
        }
        painter.end();
        return QIcon(pixmap);
    };
    return keptIcon(key, [&] { return deferredIcon(draw); });
}






// Sees every key press of the application before any view: the sidebar's toggle is taken
// here, first, so no later layer (the registry's binding of the same keys, the page's fixed
// key sets) toggles it a second time.
class SidebarKeyObserver : public QObject {
public:
    SidebarKeyObserver(QWidget *sidebar, std::function<void()> toggle)
        : QObject(sidebar), m_sidebar(sidebar), m_toggle(std::move(toggle)) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers m = key->modifiers();
        if (key->isAutoRepeat() || key->key() != Qt::Key_B || !(m & Qt::ShiftModifier) ||
            !(m & (Qt::ControlModifier | Qt::MetaModifier)))
            return false;
        if (!m_sidebar || static_cast<QWidget *>(watched)->window() != m_sidebar->window())
            return false;
        m_toggle();
        return true;
    }

private:
    QPointer<QWidget> m_sidebar;
    std::function<void()> m_toggle;
};

} // namespace

// ---- panel selection

bool SidebarPanelSelection::select(ActivityItem item) {
    if (item == ActivityItem::graph)
        return false;
    if (item == ActivityItem::more) {
        moreOpen = true;
        return false;
    }
    moreOpen = false;
    if (item == current)
        return false;
    current = item;
    return true;
}

void SidebarPanelSelection::restore(const std::optional<QString> &lastActivity,
                                    const std::optional<QString> &lastDimension) {
    if (lastActivity) {
        current = *lastActivity == QLatin1String("calendar") ? ActivityItem::calendar
                  : *lastActivity == QLatin1String("tags")   ? ActivityItem::tags
                                                             : ActivityItem::library;
    } else {
        current = lastDimension == QStringLiteral("time")   ? ActivityItem::calendar
                  : lastDimension == QStringLiteral("tags") ? ActivityItem::tags
                                                            : ActivityItem::library;
    }
    moreOpen = false;
}

std::pair<char32_t, QString> iconAndLabelForListMode(ListMode mode) {
    switch (mode) {
    case ListMode::flat:
        return {0xe8f2, textsFor()->library_list_flat()};
    case ListMode::dateTree:
        return {0xe97a, textsFor()->library_date_tree()};
    case ListMode::tagTree:
        return {0xe893, textsFor()->library_tag_tree()};
    case ListMode::calendar:
        return {0xebcc, textsFor()->library_calendar()};
    case ListMode::titles:
        return {0xe8ee, textsFor()->library_titles()};
    case ListMode::agenda:
        return {0xe6b1, textsFor()->library_agenda()};
    case ListMode::cardGrid:
        return {0xe871, textsFor()->library_cards()};
    }
    return {0xe8ee, textsFor()->library_list()};
}

// ---- pieces

// The dimming layer under the narrow layout's pane; a tap closes the pane.
class LibrarySidebar::Scrim : public QWidget {
public:
    explicit Scrim(LibrarySidebar *sidebar) : QWidget(sidebar), m_sidebar(sidebar) {
        setObjectName(QStringLiteral("sidebarScrim"));
    }
    double opacity() const { return m_sidebar->panePosition() * kScrimOpacity; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(opacity() * 255))));
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_sidebar->m_controls.setSidebarCollapsed(true);
    }

private:
    LibrarySidebar *m_sidebar;
};

// A 40-wide strip taking horizontal drags of the narrow layout's pane: at the body's left
// edge to open it, at the pane's right edge to close it.
class LibrarySidebar::DragStrip : public QWidget {
public:
    DragStrip(LibrarySidebar *sidebar, bool opening) : QWidget(sidebar), m_sidebar(sidebar), m_opening(opening) {
        setObjectName(opening ? QStringLiteral("paneOpenStrip") : QStringLiteral("paneCloseStrip"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton)
            return;
        m_dragging = true;
        m_lastX = event->globalPosition().x();
        m_lastTime = event->timestamp();
        m_velocity = 0;
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!m_dragging)
            return;
        const double x = event->globalPosition().x();
        const quint64 t = event->timestamp();
        m_velocity = t > m_lastTime ? (x - m_lastX) * 1000.0 / double(t - m_lastTime) : 0;
        m_sidebar->paneDragBy(x - m_lastX);
        m_lastX = x;
        m_lastTime = t;
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        m_sidebar->paneDragEnded(m_velocity, m_opening);
    }

private:
    LibrarySidebar *m_sidebar;
    bool m_opening;
    bool m_dragging = false;
    double m_lastX = 0;
    quint64 m_lastTime = 0;
    double m_velocity = 0;
};

// The activity bar's ground, painted by the bar itself over the page's. A bar that filled
// its ground as an opaque widget would be drawn a second time under its buttons whenever
// they change together with the rest of the window, as they do when a vault opens.
class ActivityBarGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().color(QPalette::Window));
    }
};

// ---- the sidebar

LibrarySidebar::LibrarySidebar(LibraryControls &controls, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_controls(controls), m_hooks(std::move(hooks)), m_activityBar(new ActivityBarGround(this)),
      m_pane(new QWidget(this)), m_headerSlot(new QVBoxLayout), m_headerRow(new QWidget(m_pane)),
      m_tabsLayout(new QHBoxLayout), m_toolbarSlot(new QVBoxLayout), m_listSlot(new QVBoxLayout), m_main(new QWidget(this)),
      m_handle(new SidebarResizeHandle([this](double dx) { dragWidthBy(dx); }, [this] { endWidthDrag(); }, this)), m_collapseStrip(new QWidget(this)), m_collapseTab(new QToolButton(m_collapseStrip)),
      m_tabFade(new QVariantAnimation(this)), m_scrim(new Scrim(this)), m_openStrip(new DragStrip(this, true)),
      m_closeStrip(new DragStrip(this, false)), m_paneAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("librarySidebar"));
    const ColorScheme s = schemeFor(this);

    // Activity bar: the panels of the upper group. The graph and topics views and the
    // lower group's centres come with their own screens.
    m_activityBar->setObjectName(QStringLiteral("activityBar"));
    QPalette barPalette = m_activityBar->palette();
    barPalette.setColor(QPalette::Window, s.surfaceContainer.value_or(s.surface));
    m_activityBar->setPalette(barPalette);
    auto *bar = new QVBoxLayout(m_activityBar);
    bar->setContentsMargins(4, 12, 4, 4);
    bar->setSpacing(0);
    const struct {
        ActivityItem item;
        const char *name;
        char32_t icon;
        QString tooltip;
    } items[] = {
        {ActivityItem::library, "activity_library", kLibraryIcon, S::current().library_nav_library()},
        {ActivityItem::calendar, "activity_calendar", kCalendarIcon, S::current().library_nav_calendar()},
        {ActivityItem::tags, "activity_tags", kTagsIcon, S::current().library_nav_tags()},
    };
    for (const auto &item : items) {
        auto *button = new QToolButton(m_activityBar);
        button->setObjectName(QString::fromLatin1(item.name));
        button->setToolTip(item.tooltip);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setFixedSize(40, 48);
        button->setIconSize(QSize(28, 28));
        button->setProperty("glyph", QVariant::fromValue(uint(item.icon)));
        connect(button, &QToolButton::clicked, this, [this, a = item.item] {
            refreshActivityBar(); // the button's own check state follows the selection, not the click
            onActivitySelected(a);
        });
        bar->addWidget(button, 0, Qt::AlignHCenter);
        m_activityButtons.insert(item.item, button);
    }
    bar->addStretch(1);
    m_bottomGroup = new QVBoxLayout;
    m_bottomGroup->setContentsMargins(0, 0, 0, 0);
    m_bottomGroup->setSpacing(0);
    bar->addLayout(m_bottomGroup);
    // Lower group: the vault centre.
    if (m_hooks.openVaultCenter) {
        BottomItem center;
        center.name = QStringLiteral("activity_vault_center");
        center.icon = kVaultCenterIcon;
        center.tooltip = [] { return S::current().library_vault_center(); };
        center.onTap = [this] { m_hooks.openVaultCenter(); };
        setBottomItem(BottomSlot::vaultCenter, std::move(center));
    }
    // The calendar panel lists its notes in the titles list until its calendar and agenda
    // views exist; the tags panel stays hidden until its tag views do.
    m_available = {{ActivityItem::library, true}, {ActivityItem::calendar, true}, {ActivityItem::tags, false}};

    // Library pane: the search chrome, the header row of list-mode tabs, the list body.
    m_pane->setObjectName(QStringLiteral("libraryPane"));
    m_pane->setAutoFillBackground(true);
    QPalette panePalette = m_pane->palette();
    panePalette.setColor(QPalette::Window, s.surface);
    m_pane->setPalette(panePalette);
    auto *paneLayout = new QVBoxLayout(m_pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(4);
    m_headerSlot->setContentsMargins(0, 0, 0, 0);
    paneLayout->addLayout(m_headerSlot);
    m_headerRow->setObjectName(QStringLiteral("listModeRow"));
    m_headerRow->setFixedHeight(28);
    auto *row = new QHBoxLayout(m_headerRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_tabsLayout->setSpacing(6);
    row->addLayout(m_tabsLayout, 1);
    // The Filter button follows the tabs; it shows once the filter panel it opens exists.
    m_filterButton = new QToolButton(m_headerRow);
    m_filterButton->setObjectName(QStringLiteral("filterButton"));
    m_filterButton->setAutoRaise(true);
    m_filterButton->setFixedSize(28, 28);
    m_filterButton->setIconSize(QSize(28, 28));
    m_filterButton->setToolTip(textsFor()->library_filter());
    m_filterButton->setVisible(false);
    connect(m_filterButton, &QToolButton::clicked, this, &LibrarySidebar::onFilterTapped);
    row->addWidget(m_filterButton, 0, Qt::AlignVCenter);
    // The Search & Focus toggle ends the row; the sort button goes before it.
    m_searchToggle = new QToolButton(m_headerRow);
    m_searchToggle->setObjectName(QStringLiteral("searchFocusToggle"));
    m_searchToggle->setAutoRaise(true);
    m_searchToggle->setFixedSize(28, 28);
    m_searchToggle->setIconSize(QSize(16, 16));
    connect(m_searchToggle, &QToolButton::clicked, this, &LibrarySidebar::toggleSearchBar);
    // Its chevron turns half a turn while the bar is hidden.
    m_toggleTurn = new QVariantAnimation(this);
    m_toggleTurn->setDuration(kToggleTurnMs);
    connect(m_toggleTurn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_toggleAngle = v.toDouble();
        paintSearchToggle();
    });
    row->addWidget(m_searchToggle, 0, Qt::AlignVCenter);
    paneLayout->addWidget(m_headerRow);
    // The filter sub-view: its title bar and panel between the header row and the list.
    m_filterBinding = std::make_unique<LibraryFilterBinding>(m_controls, this);
    m_filterTitle = new LibraryFilterTitleBar(*m_filterBinding, m_pane);
    m_filterPanel = new LibraryFilterPanel(*m_filterBinding, m_pane);
    m_filterPanel->setMaximumHeight(LibraryFilterPanel::kMaxHeight);
    m_filterTitle->hide();
    m_filterPanel->hide();
    paneLayout->addWidget(m_filterTitle);
    paneLayout->addWidget(m_filterPanel);
    // The multi-selection toolbar, while multi-selection is on.
    m_toolbarSlot->setContentsMargins(0, 0, 0, 0);
    paneLayout->addLayout(m_toolbarSlot);
    m_listSlot->setContentsMargins(0, 0, 0, 0);
    paneLayout->addLayout(m_listSlot, 1);
    // The signals bar, under the list.
    m_footerSlot = new QVBoxLayout;
    m_footerSlot->setContentsMargins(0, 0, 0, 0);
    paneLayout->addLayout(m_footerSlot);
    auto *shadow = new QGraphicsDropShadowEffect(m_pane);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setOffset(4, 0);
    shadow->setBlurRadius(16);
    shadow->setEnabled(false);
    m_pane->setGraphicsEffect(shadow);

    // Escape in the pane leaves the filter sub-view for the list.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_pane);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (state().explorerSubView() == ExplorerSubView::filter)
            state().setExplorerSubView(ExplorerSubView::main);
    });

    // Control or Meta with Shift+B opens or closes the sidebar once per press, wherever the
    // keyboard is in the window (a dialog too); it saves nothing by itself.
    qApp->installEventFilter(new SidebarKeyObserver(this, [this] { m_controls.setSidebarCollapsed(!collapsed()); }));

    m_main->setObjectName(QStringLiteral("mainArea"));
    auto *mainLayout = new QVBoxLayout(m_main);
    mainLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

    // Collapse strip over the main area's left edge: its tab shows while hovered and stays
    // tappable while invisible.
    m_collapseStrip->setObjectName(QStringLiteral("sidebarCollapseStrip"));
    m_collapseStrip->setAttribute(Qt::WA_Hover);
    m_collapseStrip->installEventFilter(this);
    m_collapseTab->setObjectName(QStringLiteral("sidebarCollapseTab"));
    m_collapseTab->setFixedSize(20, 44);
    m_collapseTab->setIconSize(QSize(18, 18));
    auto *fade = new QGraphicsOpacityEffect(m_collapseTab);
    fade->setOpacity(0);
    m_collapseTab->setGraphicsEffect(fade);
    m_tabFade->setDuration(kTabFadeMs);
    connect(m_tabFade, &QVariantAnimation::valueChanged, this, [fade](const QVariant &v) { fade->setOpacity(v.toDouble()); });
    connect(m_collapseTab, &QToolButton::clicked, this, [this] { m_controls.setSidebarCollapsed(!collapsed()); });

    m_paneAnimation->setDuration(kPaneSlideMs);
    connect(m_paneAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setPanePosition(v.toDouble()); });

    connect(&state(), &HomePageState::rebuilt, this, &LibrarySidebar::onRebuilt);
    m_panePos = collapsed() ? 0 : 1;
    onRebuilt();
}

LibrarySidebar::~LibrarySidebar() = default;

HomePageState &LibrarySidebar::state() const { return m_controls.state(); }

bool LibrarySidebar::collapsed() const { return state().sidebarCollapsed(); }

void LibrarySidebar::setMainContent(QWidget *content) {
    if (m_mainContent)
        m_mainContent->deleteLater();
    m_mainContent = content;
    if (content)
        m_main->layout()->addWidget(content);
}

void LibrarySidebar::setSortButton(QWidget *button) {
    m_sortButton = button;
    if (button)
    {
        auto *row = static_cast<QHBoxLayout *>(m_headerRow->layout());
        row->insertWidget(row->indexOf(m_searchToggle), button, 0, Qt::AlignVCenter);
    }
    refreshHeaderRow();
}

void LibrarySidebar::addHeaderButton(QWidget *button) {
    auto *row = static_cast<QHBoxLayout *>(m_headerRow->layout());
    row->insertWidget(row->indexOf(m_sortButton ? m_sortButton : m_searchToggle), button, 0, Qt::AlignVCenter);
}

void LibrarySidebar::addActivityFooterButton(QWidget *button) {
    button->setParent(m_activityBar);
    static_cast<QVBoxLayout *>(m_activityBar->layout())->addWidget(button, 0, Qt::AlignHCenter);
}

double LibrarySidebar::clampedSidebarWidth() const {
    return std::clamp(m_width, NavPrefs::kMinSidebarWidth, NavPrefs::kMaxSidebarWidth);
}

void LibrarySidebar::setSidebarWidth(double width) {
    m_width = width;
    relayout();
}

int LibrarySidebar::listTopInset() const {
    const bool searchShown = m_selection.active() == ActivityItem::library &&
                             state().explorerSubView() != ExplorerSubView::filter && !state().searchBarHidden();
    return searchShown ? kListTopInset : 0;
}

bool LibrarySidebar::paneStaysOpen(double velocity, double position) { return velocity >= -300 && position >= 0.6; }

QList<ListMode> LibrarySidebar::allowedModesFor(NavDimension dimension) {
    switch (dimension) {
    case NavDimension::all:
        return {ListMode::titles, ListMode::cardGrid, ListMode::dateTree};
    case NavDimension::time:
        return {ListMode::calendar, ListMode::agenda};
    case NavDimension::tags:
        return {};
    }
    return {};
}

void LibrarySidebar::setActiveActivity(ActivityItem item) {
    if (!m_selection.select(item))
        return;
    const ListMode mode = m_viewPrefs.value(navDimension(), defaultListMode(navDimension()));
    if (mode != listMode) {
        listMode = mode;
        emit listModeChanged(mode);
    }
}

void LibrarySidebar::switchToListMode(ListMode mode) {
    if (mode == listMode)
        return;
    state().rebuildWith([&] {
        listMode = mode;
        m_viewPrefs.insert(navDimension(), mode);
    });
    emit listModeChanged(mode);
    save();
}

void LibrarySidebar::jumpToLibraryTitlesList() {
    const ListMode before = listMode;
    state().rebuildWith([&] {
        setActiveActivity(ActivityItem::library);
        if (state().explorerSubView() == ExplorerSubView::filter)
            state().setExplorerSubView(ExplorerSubView::main);
        listMode = ListMode::titles;
        state().setSidebarCollapsed(false);
    });
    if (listMode != before)
        emit listModeChanged(listMode);
    save();
}

void LibrarySidebar::onActivitySelected(ActivityItem item) {
    // The graph and topics views are not part of this build; their items are absent.
    if (item == ActivityItem::graph)
        return;
    state().rebuildWith([&] {
        if (item == activeActivity()) {
            state().setSidebarCollapsed(!collapsed());
            return;
        }
        setActiveActivity(item);
        state().setSidebarCollapsed(false);
        state().setExplorerSubView(ExplorerSubView::main);
    });
    save();
}

void LibrarySidebar::setPanelAvailable(ActivityItem item, bool available) {
    m_available.insert(item, available);
    refreshActivityBar();
}

void LibrarySidebar::restore(const NavPrefs &prefs) {
    m_selection.restore(activityName(prefs.activity), std::nullopt);
    // A panel this build does not offer (the tags panel before its views) opens the library.
    if (!m_available.value(m_selection.current, false))
        m_selection.current = ActivityItem::library;
    m_viewPrefs = prefs.viewPrefs;
    m_width = prefs.sidebarWidth;
    const ListMode mode = m_viewPrefs.value(navDimension(), defaultListMode(navDimension()));
    const bool changed = mode != listMode;
    listMode = mode;
    if (prefs.sidebarRestored) {
        // The restored state shows at once, without a slide.
        m_paneAnimation->stop();
        m_panePos = prefs.sidebarCollapsed ? 0 : 1;
        state().setSidebarCollapsed(prefs.sidebarCollapsed);
    }
    if (changed)
        emit listModeChanged(mode);
    onRebuilt();
}

void LibrarySidebar::storeInto(NavPrefs &prefs) const {
    prefs.activity = m_selection.current;
    prefs.viewPrefs = m_viewPrefs;
    prefs.sidebarWidth = clampedSidebarWidth();
    prefs.sidebarCollapsed = collapsed();
}

void LibrarySidebar::save() {
    if (m_hooks.saveNavPrefs)
        m_hooks.saveNavPrefs();
}

void LibrarySidebar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Out of sight the header row kept an open vault's look; without a vault it goes.
    if (!state().vaultFolder())
        refreshHeaderRow();
}

void LibrarySidebar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const bool phone = width() < kPhoneThreshold;
    if (phone != m_phone && !m_phoneCheckScheduled) {
        // The layout switches after the frame, if the width still asks for it.
        m_phoneCheckScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_phoneCheckScheduled = false;
            // A sidebar not on screen (behind the first-run or unlock page) has a placeholder
            // width; its real one comes with the resize when it shows.
            if (!isVisible())
                return;
            const bool nowPhone = width() < kPhoneThreshold;
            if (nowPhone == m_phone)
                return;
            state().rebuildWith([&] {
                m_phone = nowPhone;
                if (nowPhone && !collapsed())
                    state().setSidebarCollapsed(true);
            });
        });
    }
    relayout();
}

bool LibrarySidebar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_collapseStrip) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            m_tabHovered = event->type() == QEvent::Enter;
            refreshCollapseTab();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LibrarySidebar::onRebuilt() {
    const bool paneOpen = m_phone && !collapsed();
    if (paneOpen && !m_phonePaneOpen) {
        // The pane covers the main area: typing no longer goes to what lies under it.
        QWidget *focus = QApplication::focusWidget();
        if (focus && m_main->isAncestorOf(focus))
            focus->clearFocus();
    }
    m_phonePaneOpen = paneOpen;
    if (m_phone)
        animatePaneTo(collapsed() ? 0 : 1);
    else {
        m_paneAnimation->stop();
        m_panePos = collapsed() ? 0 : 1;
    }
    refreshActivityBar();
    refreshHeaderRow();
    refreshMultiSelectToolbar();
    refreshFilterPanel();
    refreshCollapseTab();
    relayout();
}

MultiSelectToolbar *LibrarySidebar::multiSelectToolbar() const { return m_toolbar; }

void LibrarySidebar::refreshMultiSelectToolbar() {
    MultiSelectToolbar *next = state().buildMultiSelectToolbar(m_toolbar, m_pane);
    if (next == m_toolbar)
        return;
    if (m_toolbar) {
        // Its own button may have ended the selection: it goes once that click is done.
        m_toolbar->hide();
        m_toolbar->deleteLater();
    }
    m_toolbar = next;
    if (next) {
        next->setColorScheme(schemeFor(this));
        m_toolbarSlot->addWidget(next);
        next->show();
    }
}

void LibrarySidebar::refreshActivityBar() {
    const ColorScheme s = schemeFor(this);
    // No panel is highlighted while the sidebar is collapsed.
    const std::optional<ActivityItem> selected =
        collapsed() ? std::nullopt : std::optional<ActivityItem>(activeActivity());
    for (auto it = m_activityButtons.begin(); it != m_activityButtons.end(); ++it) {
        const bool on = selected == it.key();
        it.value()->setVisible(m_available.value(it.key(), false));
        it.value()->setChecked(on);
        setIconIfOther(*it.value(), glyphIcon(char32_t(it.value()->property("glyph").toUInt()),
                                              on ? s.primary : withAlpha(s.onSurface, 0.5), 28));
    }
    // Lower entries are never selected.
    for (auto &[slot, entry] : m_bottomItems) {
        QToolButton *button = entry.first;
        const BottomItem &item = entry.second;
        button->setVisible(!item.shown || item.shown());
        button->setToolTip(item.tooltip ? item.tooltip() : QString());
        setIconIfOther(*button, glyphIcon(item.icon, withAlpha(s.onSurface, 0.72), 28));
    }
}

void LibrarySidebar::setBottomItem(BottomSlot slot, BottomItem item) {
    auto found = m_bottomItems.find(slot);
    QToolButton *button = found != m_bottomItems.end() ? found->second.first : nullptr;
    if (!button) {
        button = new QToolButton(m_activityBar);
        button->setObjectName(item.name.isEmpty() ? QStringLiteral("activity_bottom_%1").arg(int(slot)) : item.name);
        button->setAutoRaise(true);
        button->setFixedSize(40, 48);
        button->setIconSize(QSize(28, 28));
        connect(button, &QToolButton::clicked, this, [this, slot] {
            const auto it = m_bottomItems.find(slot);
            if (it != m_bottomItems.end() && it->second.second.onTap)
                it->second.second.onTap();
        });
        // Slots keep their order whatever order they are filled in.
        int index = 0;
        for (const auto &[other, entry] : m_bottomItems)
            if (other < slot)
                ++index;
        m_bottomGroup->insertWidget(index, button, 0, Qt::AlignHCenter);
    }
    button->setProperty("glyph", QVariant::fromValue(uint(item.icon)));
    m_bottomItems[slot] = {button, std::move(item)};
    refreshActivityBar();
}

void LibrarySidebar::refreshHeaderRow() {
    // Mode tabs for the current dimension (the tag dimension's own tabs come with its view).
    const QList<ListMode> modes = allowedModesFor(navDimension());
    const bool vaultOpen = state().vaultFolder().has_value();
    const ActivityItem active = activeActivity();
    // Out of sight the row stays as an open vault shows it: the vault's opening then lays
    // nothing out again. Shown without a vault, the sidebar hides it (showEvent).
    m_headerRow->setVisible((vaultOpen || !isVisible()) && active != ActivityItem::more);
    bool same = modes.size() == m_modeTabs.size();
    for (int i = 0; same && i < modes.size(); ++i)
        same = m_modeTabs[i]->property("mode").toInt() == int(modes[i]);
    if (!same) {
        qDeleteAll(m_modeTabs);
        m_modeTabs.clear();
        for (ListMode mode : modes) {
            const auto [icon, label] = iconAndLabelForListMode(mode);
            // The selected tab does nothing; another one switches the list mode.
            auto *tab = new SidebarViewTab(icon, label, 15, [this, mode] { switchToListMode(mode); }, m_headerRow);
            tab->setObjectName(QStringLiteral("modeTab_") + listModeName(mode));
            tab->setProperty("mode", int(mode));
            m_tabsLayout->addWidget(tab);
            // Shown now, not once the layout gets round to it: the row is tappable at once.
            tab->show();
            m_modeTabs << tab;
        }
        m_tabsLayout->addStretch(1);
    }
    const ColorScheme s = schemeFor(this);
    const bool compact = m_pane->width() < kCompactHeaderWidth;
    for (QToolButton *tab : std::as_const(m_modeTabs)) {
        const bool on = tab->property("mode").toInt() == int(listMode);
        auto *viewTab = static_cast<SidebarViewTab *>(tab);
        viewTab->setSelected(on);
        viewTab->setShowLabel(!compact);
    }
    const bool hidden = state().searchBarHidden();
    m_searchToggle->setToolTip(hidden ? textsFor()->library_expand_search_focus()
                                      : textsFor()->library_collapse_search_focus());
    const double turn = hidden ? 180.0 : 0.0;
    if (!qFuzzyCompare(m_toggleAngle + 1, turn + 1) &&
        !(m_toggleTurn->state() == QAbstractAnimation::Running && m_toggleTurn->endValue().toDouble() == turn)) {
        m_toggleTurn->stop();
        m_toggleTurn->setStartValue(m_toggleAngle);
        m_toggleTurn->setEndValue(turn);
        m_toggleTurn->start();
    }
    paintSearchToggle();
    m_filterButton->setVisible(true);
    setIconIfOther(*m_filterButton, filterIcon(s, state().explorerSubView() == ExplorerSubView::filter,
                                               m_controls.getActiveFilterDimensionCount()));
    if (m_sortButton)
        m_sortButton->setVisible(listMode == ListMode::titles || listMode == ListMode::flat ||
                                 listMode == ListMode::cardGrid);
}

void LibrarySidebar::paintSearchToggle() {
    const ColorScheme s = schemeFor(this);
    const bool hidden = state().searchBarHidden();
    setIconIfOther(*m_searchToggle, turnedGlyphIcon(kExpandLess, hidden ? s.primary : withAlpha(s.onSurface, 0.45), 16, m_toggleAngle));
}

void LibrarySidebar::refreshFilterPanel() {
    const bool open = state().explorerSubView() == ExplorerSubView::filter;
    m_filterTitle->setVisible(open);
    m_filterPanel->setVisible(open);
    if (open)
        m_filterPanel->refresh();
}

void LibrarySidebar::onFilterTapped() {
    // Opening the filter panel moves to the library panel; closing it stays where it is.
    state().rebuildWith([&] {
        if (state().explorerSubView() == ExplorerSubView::filter) {
            state().setExplorerSubView(ExplorerSubView::main);
            return;
        }
        setActiveActivity(ActivityItem::library);
        state().setExplorerSubView(ExplorerSubView::filter);
    });
}

void LibrarySidebar::toggleSearchBar() {
    state().rebuildWith([&] {
        const bool hide = !state().searchBarHidden();
        state().setSearchBarHidden(hide);
        // A hidden bar keeps no search.
        if (hide && (!m_controls.searchFieldText().isEmpty() || !state().searchText().isEmpty()))
            m_controls.clearLibrarySearch();
    });
    save();
}

void LibrarySidebar::refreshCollapseTab() {
    const ColorScheme s = schemeFor(this);
    setIconIfOther(*m_collapseTab, glyphIcon(collapsed() ? kChevronRight : kChevronLeft, s.onSurface, 18));
    const double target = m_tabHovered ? 1.0 : 0.0;
    auto *fade = static_cast<QGraphicsOpacityEffect *>(m_collapseTab->graphicsEffect());
    if (qFuzzyCompare(fade->opacity() + 1, target + 1) && m_tabFade->state() != QAbstractAnimation::Running)
        return;
    m_tabFade->stop();
    m_tabFade->setStartValue(fade->opacity());
    m_tabFade->setEndValue(target);
    m_tabFade->start();
}

void LibrarySidebar::relayout() {
    if (m_phone)
        layoutPhone();
    else
        layoutDesk();
    // Mode tab labels follow the pane's width.
    const bool compact = m_pane->width() < kCompactHeaderWidth;
    for (QToolButton *tab : std::as_const(m_modeTabs))
        tab->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void LibrarySidebar::layoutDesk() {
    const int h = height();
    m_scrim->hide();
    m_openStrip->hide();
    m_closeStrip->hide();
    m_pane->graphicsEffect()->setEnabled(false);
    m_activityBar->setGeometry(0, 0, kActivityBarWidth, h);
    m_activityBar->show();
    int x = kActivityBarWidth;
    m_pane->layout()->setContentsMargins(0, 0, 0, 0);
    if (!collapsed()) {
        const int box = int(std::lround(clampedSidebarWidth()));
        m_pane->setGeometry(x + kMargin, kMargin, box - 2 * kMargin, h - kMargin);
        m_pane->show();
        x += box;
        m_handle->setGeometry(x, 0, kHandleWidth, h);
        m_handle->show();
        x += kHandleWidth;
    } else {
        m_pane->hide();
        m_handle->hide();
    }
    m_main->setGeometry(x, 0, std::max(0, width() - x), h);
    m_main->show();
    m_collapseStrip->setGeometry(x, 0, kCollapseStripWidth, h);
    m_collapseTab->move(2, std::max(0, (h - m_collapseTab->height()) / 2));
    m_collapseStrip->show();
    m_collapseStrip->raise();
}

void LibrarySidebar::layoutPhone() {
    const int w = width();
    const int h = height();
    m_activityBar->hide();
    m_handle->hide();
    m_collapseStrip->hide();
    const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_panePos);
    m_main->setGeometry(int(std::lround(eased * w)), 0, w, h);
    m_main->show();
    // The open strip stays while collapsed (the toolbox, when it exists, hides it too).
    m_openStrip->setGeometry(0, 0, kDragStripWidth, h);
    m_openStrip->setVisible(collapsed());
    m_openStrip->raise();
    m_scrim->setGeometry(0, 0, w, h);
    m_scrim->setVisible(m_panePos > 0.001);
    m_scrim->raise();
    m_scrim->update();
    const int paneX = int(std::lround((eased - 1) * w));
    // A full-size surface panel; its content keeps 12 from the sides and top upright, 6 and 4
    // on a landscape window.
    const bool landscape = w > h;
    m_pane->layout()->setContentsMargins(landscape ? 6 : kMargin, landscape ? 4 : kMargin, landscape ? 6 : kMargin, 0);
    m_pane->setGeometry(paneX, 0, w, h);
    m_pane->graphicsEffect()->setEnabled(true);
    m_pane->setVisible(m_panePos > 0.001);
    m_pane->raise();
    m_closeStrip->setGeometry(paneX + w - kDragStripWidth, 0, kDragStripWidth, h);
    m_closeStrip->setVisible(m_panePos > 0.001);
    m_closeStrip->raise();
}

void LibrarySidebar::animatePaneTo(double target) {
    if (qFuzzyCompare(m_panePos + 1, target + 1)) {
        m_paneAnimation->stop();
        return;
    }
    if (m_paneAnimation->state() == QAbstractAnimation::Running && m_paneAnimation->endValue().toDouble() == target)
        return;
    m_paneAnimation->stop();
    m_paneAnimation->setStartValue(m_panePos);
    m_paneAnimation->setEndValue(target);
    m_paneAnimation->setDuration(std::max(1, int(std::lround(std::abs(target - m_panePos) * kPaneSlideMs))));
    m_paneAnimation->start();
}

void LibrarySidebar::setPanePosition(double position) {
    m_panePos = std::clamp(position, 0.0, 1.0);
    if (m_phone)
        layoutPhone();
}

void LibrarySidebar::dragWidthBy(double delta) {
    state().rebuildWith([&] { m_width = std::clamp(m_width + delta, NavPrefs::kMinSidebarWidth, NavPrefs::kMaxSidebarWidth); });
}

void LibrarySidebar::endWidthDrag() { save(); }

void LibrarySidebar::paneDragBy(double dx) {
    m_paneAnimation->stop();
    setPanePosition(m_panePos + dx / std::max(1, width()));
}

void LibrarySidebar::paneDragEnded(double velocity, bool openingStrip) {
    if (openingStrip) {
        // A drag from the edge opens the pane once it is half out or flung open.
        if (velocity > 300 || m_panePos >= 0.5)
            m_controls.setSidebarCollapsed(false);
        animatePaneTo(collapsed() ? 0 : 1);
        return;
    }
    if (paneStaysOpen(velocity, m_panePos)) {
        animatePaneTo(1);
        return;
    }
    m_controls.setSidebarCollapsed(true);
    animatePaneTo(0);
}

} // namespace zd
