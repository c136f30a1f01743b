/*
 * Shows the guide as a scrolling column of section cards beside a searchable navigation, or with a
 * contents button and sheet when the view is narrow. UserGuideContent forwards resizes, locale and
 * scheme changes to UserGuideContentState, which does the work. initState must run first, then
 * didChangeDependencies, which settles the language and fills column and navigation, then build,
 * which applies the width. Column, navigation and sheet draw on sections(), a cache keyed by
 * language and theme whose body widgets can move from an old column to a new one. Scrolling and
 * navigation meet in setActiveSectionId.
 */
#include "ui/user_guide/user_guide_content.h"

#include "config/app_config.h"
#include "core/channel/distribution_channel.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/flow_layout.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/user_guide/guide_blocks.h"
#include "ui/user_guide/guide_body.h"
#include "ui/user_guide/guide_content.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zd {

namespace {

// Code points in the icon font that MaterialIcons supplies; MaterialIcons::text turns one into a
// drawable string.
constexpr char32_t kGuideIconSearch = 0xE8B6;
constexpr char32_t kGuideIconClear = 0xE5CD;
constexpr char32_t kGuideIconContents = 0xE8DE;
// An ARGB value with full alpha. The view derives a light scheme from it at construction, so the
// guide can be built before setColorScheme is called.
constexpr QRgb kGuideDefaultSeed = 0xFF339D82;

// Plain text is forced because QLabel otherwise guesses the format and could show a text with tags
// in it as markup. The style sheet sets only colour and background, so the size and weight given
// through QFont stay in effect, and callers can take the font, change it and set it again, as the
// kicker and the motto do.
QLabel *guidePageLabel(const QString &text, int px, int weight, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return label;
}

// The colour becomes part of the pixels, so a new scheme needs a new icon; styleSearchField draws
// both of its icons again for that reason.
QIcon guideGlyphIcon(char32_t glyph, const QColor &color) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(MaterialIcons::font(30));
    p.setPen(color);
    p.drawText(pixmap.rect(), Qt::AlignCenter, MaterialIcons::text(glyph));
    // The painter has to finish before the pixmap is copied into the icon, because a pixmap should
    // not be copied while it is being painted on.
    p.end();
    return QIcon(pixmap);
}

// One entry of the navigation: the section's icon and title; the active one filled.
class GuideNavItem : public QAbstractButton {
public:
    // The item copies icon, title and scheme, so it does not depend on the section after
    // construction. Its active state is fixed as well: rebuildNavList replaces the items when the
    // active section changes. setText is still needed although paintEvent draws m_title, since the
    // button's text serves as its accessible name.
    GuideNavItem(const GuideSection &section, bool active, const ColorScheme &scheme, std::function<void()> onTap,
                 QWidget *parent = nullptr)
        : QAbstractButton(parent), m_icon(section.icon), m_title(section.title), m_active(active), m_scheme(scheme) {
        setObjectName(QStringLiteral("guideNav:") + section.id);
        setProperty("guideActive", active);
        setText(section.title);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap)
                onTap();
        });
    }
    // The 24 is the sum of the side navigation's left and right margins of 12.
    QSize sizeHint() const override { return {UserGuideContentState::kSideNavWidth - 24, 40}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = guide_colors::primaryFixed(m_scheme);
        QColor ink = guide_colors::muted(m_scheme);
        QColor iconInk = colorWithOpacity(m_scheme.onSurface, 0.55);
        if (m_active) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            // Inset by 2 at top and bottom, so the fill is 36 high in a 40 high item and
            // neighbours do not seem to touch.
            p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 10, 10);
            ink = m_scheme.onPrimary;
            iconInk = readableTint(fill, fill, 3.0, true);
        }
        p.setFont(MaterialIcons::font(20));
        p.setPen(iconInk);
        p.drawText(QRect(10, 0, 24, height()), Qt::AlignCenter, MaterialIcons::text(m_icon));
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(m_active ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(ink);
        // The icon takes x 10 to 34, the title starts at 44, and 20 stay free on the right for the
        // dot. An item 200 wide leaves 136 for the title, which is elided beyond that.
        const QRect textRect(44, 0, width() - 44 - 20, height());
        const QString elided = QFontMetrics(f).elidedText(m_title, Qt::ElideRight, textRect.width());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, elided);
        if (m_active) {
            // Puts the dot's centre 8 past the title as drawn. In an item 200 wide a title filling
            // its 136 gives 44 + 136 + 8 = 188, which equals the limit of width minus 12 used
            // below; a shorter title has its dot further left.
            const int textEnd = 44 + QFontMetrics(f).horizontalAdvance(elided) + 8;
            p.setPen(Qt::NoPen);
            p.setBrush(iconInk);
            p.drawEllipse(QPointF(std::min(textEnd, width() - 12), height() / 2.0), 3, 3);
        }
    }

private:
    char32_t m_icon;
    QString m_title;
    bool m_active;
    ColorScheme m_scheme;
};

// The narrow layout's contents sheet: a frosted panel rising from the bottom over a dimmed
// page, draggable by its handle between 30 % and 85 % of the height, with its own search.
class GuideTocSheet : public QWidget {
public:
    // Covers the whole host, so the page beneath is dimmed and gets no clicks. The callback fills
    // the body before the frosted panel is made around it, and it receives the sheet so that it
    // can install it as the handle's event filter and tie connections to its lifetime.
    GuideTocSheet(QWidget *host, const ColorScheme &scheme, const std::function<void(GuideTocSheet *, QWidget *)> &fill)
        : QWidget(host) {
        setObjectName(QStringLiteral("guideTocSheet"));
        setGeometry(host->rect());
        auto *body = new QWidget();
        body->setObjectName(QStringLiteral("guideTocPanel"));
        fill(this, body);
        FrostedPanelOptions options;
        options.borderRadius = 16;
        m_panel = FrostedPanel::level(FrostStyle::sheet, body, scheme.onSurface,
                                      guide_colors::surfaceTone(scheme, scheme.surfaceContainer), options, this);
        // Needs m_panel, so it can run only after the panel has been created.
        place();
        show();
        raise();
    }
    // Puts the panel at the bottom with the current share of the height. At the initial 0.6 a
    // sheet 800 high gets a panel of 480 starting at y 320.
    void place() {
        const int h = int(height() * m_fraction);
        m_panel->setGeometry(0, height() - h, width(), h);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        // Presses that the panel's children do not accept travel up to the sheet, so the position
        // has to be tested; only a press on the dimmed part closes it.
        if (!m_panel->geometry().contains(event->pos()))
            close();
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 60));
    }
    void closeEvent(QCloseEvent *event) override {
        QWidget::closeEvent(event);
        // Deferred because close() is called from the sheet's own mouse handler and from a click
        // on an entry inside it; deleting at once would destroy objects whose code is still
        // running.
        deleteLater();
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The handle drags the sheet's top edge.
        if (watched->objectName() != QLatin1String("guideTocHandle"))
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragging = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_dragging = false;
        } else if (event->type() == QEvent::MouseMove && m_dragging) {
            // Uses the global position because the handle moves with the panel during the drag,
            // which would make positions relative to the handle shift under the pointer.
            const int y = mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint()).y();
            // The share of the height below the pointer. In a sheet 800 high, y 200 gives 0.75; y
            // 40 would give 0.95 and is held at 0.85; y 700 would give 0.125 and is held at 0.3.
            // The inner maximum avoids a division by zero.
            m_fraction = std::clamp(1.0 - double(y) / std::max(1, height()), 0.3, 0.85);
            place();
        }
        return false;
    }

public:
    double fraction() const { return m_fraction; }

private:
    QWidget *m_panel = nullptr;
    double m_fraction = 0.6;
    bool m_dragging = false;
};

// The key under which sections are cached. It consists of the primary colour and the brightness,
// so a scheme with the same two values counts as the same theme.
QString guideThemeKey(const ColorScheme &scheme) {
    return hexOfColor(scheme.primary) + QLatin1Char('_') + (scheme.isDark() ? QStringLiteral("dark") : QStringLiteral("light"));
}

} // namespace

// ---- language

QString UserGuideContentState::guideLanguageFor(const std::optional<QString> &localeSetting,
                                                const QString &effectiveLanguage,
                                                const std::optional<QLocale> &lockedLocale) {
    // A locked build language overrides both the setting and the system. A locked language other
    // than Chinese gives English.
    if (lockedLocale)
        return lockedLocale->language() == QLocale::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
    // No setting and "system" are the same case: the effective language decides, and "zh_CN" gives
    // "zh" because only the start is compared.
    if (!localeSetting || *localeSetting == QLatin1String("system"))
        return effectiveLanguage.startsWith(QLatin1String("zh")) ? QStringLiteral("zh") : QStringLiteral("en");
    // An explicit setting decides alone. "zh_TW" gives "zh" and "de" gives "en", as the guide has
    // only these two languages.
    return localeSetting->startsWith(QLatin1String("zh")) ? QStringLiteral("zh") : QStringLiteral("en");
}

// ---- state

UserGuideContentState::UserGuideContentState(UserGuideContent &view, const GuideContent &content)
    : QObject(&view), m_view(view), m_content(content) {}

// The view's destructor has already called dispose() by the time it destroys this object; the
// m_disposed flag makes the second call do nothing.
UserGuideContentState::~UserGuideContentState() { dispose(); }

QString UserGuideContentState::text(const char *key) const { return m_content.pageText(m_locale == QLatin1String("zh"), key); }

// Creates the lasting widgets: side navigation, scroll area and contents button. No section is
// built here. The language is only provisional until didChangeDependencies settles it, and that
// call makes the first column because none exists yet.
void UserGuideContentState::initState() {
    m_locale = QStringLiteral("en");
    m_activeSectionId = QStringLiteral("interface");

    auto *root = new QHBoxLayout(&m_view);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    const ColorScheme &scheme = m_view.colorScheme();
    m_sideNav = buildSideNav(scheme, scheme.isDark());
    root->addWidget(m_sideNav);
    m_scroll = new QScrollArea(&m_view);
    m_scroll->setObjectName(QStringLiteral("guideScroll"));
    m_scroll->setAccessibleName(QStringLiteral("UserGuideScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    root->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });

    // Stands outside the layout and floats over the page; build() shows it in the narrow layout
    // and places it.
    m_tocButton = new QToolButton(&m_view);
    m_tocButton->setObjectName(QStringLiteral("guideContentsButton"));
    m_tocButton->setFont(MaterialIcons::font(22));
    m_tocButton->setText(MaterialIcons::text(kGuideIconContents));
    m_tocButton->setFixedSize(48, 48);
    m_tocButton->hide();
    connect(m_tocButton, &QToolButton::clicked, this, [this] { showMobileTocSheet(); });

    // The callback holds only a weak reference. dispose() drops the strong one, so a state change
    // arriving after disposal but before destruction is ignored.
    std::weak_ptr<bool> alive = m_alive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this, alive](Qt::ApplicationState state) {
                if (!alive.expired())
                    didChangeAppLifecycleState(state);
            });
    // Set last, because didChangeDependencies and build return early until the widgets they use
    // exist.
    m_initialised = true;
}

// Works out the guide language again and rebuilds everything that shows texts or scheme colours,
// but only when language or theme has changed or there is no column yet. Calls that change nothing
// are cheap, so it may be called for every locale or scheme event.
void UserGuideContentState::didChangeDependencies() {
    if (!m_initialised || m_disposed)
        return;
    std::optional<QLocale> locked;
    if (kLanguageLocked())
        locked = kChannelConfig().lockedLocale;
    const QString next = guideLanguageFor(m_view.localeSetting(), m_view.locale().name(), locked);
    const bool changed = next != m_locale || !m_column;
    // Must be set before the steps below, since text() and sections() read it.
    m_locale = next;
    // The cached key is that of the last section build. It is compared here before rebuildColumn
    // runs, because sections() replaces it there.
    if (changed || !m_cachedThemeKey || *m_cachedThemeKey != guideThemeKey(m_view.colorScheme())) {
        styleSideNav(m_view.colorScheme());
        applySideNavTexts();
        rebuildColumn();
        rebuildNavList();
    }
}

void UserGuideContentState::didChangeAppLifecycleState(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive || !m_view.isVisible())
        return;
    // The view may be hidden or destroyed during the 100 ms, so the timer checks it again. With
    // this object as context the timer does not fire once the state is gone.
    QPointer<UserGuideContent> view(&m_view);
    QTimer::singleShot(100, this, [this, view] {
        if (view && view->isVisible() && m_scroll && !m_scroll->hasFocus())
            m_scroll->setFocus(Qt::OtherFocusReason);
    });
}

// Runs from the view's destructor while the child widgets still exist, so the scroll bar can still
// be disconnected. Bodies that sit in the column belong to the widget tree; those without a parent
// have no other owner and are deleted here.
void UserGuideContentState::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_alive.reset();
    // Bodies kept for a later build and not shown in the column now.
    if (m_cachedSections)
        for (const GuideSection &section : *m_cachedSections)
            if (section.content && !section.content->parent())
                delete section.content.data();
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    if (m_scroll)
        m_scroll->verticalScrollBar()->disconnect(this);
}

// A view exactly as wide as the breakpoint is still narrow.
bool UserGuideContentState::wideLayout() const { return m_view.forceWideLayout() || m_view.width() > kWideBreakpoint; }

// Applies the current width and runs on each resize. The navigation and the button only change
// visibility, while the column is rebuilt just when the layout switches between wide and narrow,
// because its margins and title size depend on that.
void UserGuideContentState::build() {
    if (!m_initialised || m_disposed)
        return;
    const bool wide = wideLayout();
    m_sideNav->setVisible(wide);
    m_tocButton->setVisible(!wide);
    if (!wide) {
        m_tocButton->setToolTip(text("contents"));
        // Keeps the button 20 from the right edge and 24 from the bottom. In a view of 400 by 700
        // the 48 pixel button lands at 332, 628. Being outside the layout it has to be moved on
        // every resize, and raised above the scroll area.
        m_tocButton->move(m_view.width() - m_tocButton->width() - 20, m_view.height() - m_tocButton->height() - 24);
        m_tocButton->raise();
    }
    // On the first call m_builtWide is empty and nothing is rebuilt, since didChangeDependencies
    // has just made the column for this width.
    if (m_builtWide && *m_builtWide != wide)
        rebuildColumn();
    m_builtWide = wide;
    if (m_tocSheet)
        m_tocSheet->setGeometry(m_view.rect());
}

// ---- sections

QWidget *UserGuideContentState::buildBody(const QString &id, const ColorScheme &scheme, bool dark, bool chinese) {
    // The renderer lives only for this call; what remains is the returned body, without a parent.
    // Its object name is replaced by one carrying the section id.
    const GuideBodyRenderer renderer(m_content, scheme, dark, chinese, GuideBuildFacts::current(),
                                     GuidePlaceholders::current(m_content));
    QWidget *body = renderer.render(m_content.blocks(id, chinese));
    body->setObjectName(QStringLiteral("guideBody:") + id);
    return body;
}

// The builders from here to buildShortcutsSection differ in the id they pass. Those with a dark
// argument hand it on and the others ask the scheme; buildSections passes scheme.isDark(), so both
// ways give the same result.
QWidget *UserGuideContentState::buildInterfaceSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("interface"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildWritingSection(const ColorScheme &s, bool dark, bool zh) { return buildBody(QStringLiteral("writing"), s, dark, zh); }
QWidget *UserGuideContentState::buildTagsSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("tags"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildRemindersSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("reminders"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildAdvancedSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("advanced"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildSectionsSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("sections"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildCanvasSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("canvas"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildInkCanvasSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("ink_canvas"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildPageInkSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("page_ink"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildDecorationSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("decoration"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildGraphSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("graph"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildSearchSection(const ColorScheme &s, bool dark, bool zh) { return buildBody(QStringLiteral("search"), s, dark, zh); }
QWidget *UserGuideContentState::buildVaultSection(const ColorScheme &s, bool dark, bool zh) { return buildBody(QStringLiteral("vault"), s, dark, zh); }
QWidget *UserGuideContentState::buildSecuritySection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("security"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildSyncSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("sync"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildNearbySection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("nearby"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildExportSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("export"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildImportSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("import"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildAiSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("ai"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildNoteStyleSection(const ColorScheme &s, bool zh) { return buildBody(QStringLiteral("note_style"), s, s.isDark(), zh); }
QWidget *UserGuideContentState::buildShortcutsSection(const ColorScheme &s, bool dark, bool zh) { return buildBody(QStringLiteral("shortcuts"), s, dark, zh); }

QList<GuideSection> UserGuideContentState::buildSections(bool chinese) {
    using S = UserGuideContentState;
    using Plain = QWidget *(S::*)(const ColorScheme &, bool);
    using WithDark = QWidget *(S::*)(const ColorScheme &, bool, bool);
    // A row sets exactly one of the two function pointers, and the loop below relies on that: it
    // calls withDark whenever plain is null.
    struct Builder {
        const char *id;
        Plain plain;
        WithDark withDark;
    };
    // The table decides the order of the cards and must agree with kGuideSectionOrder, because
    // onScroll takes the last passed id in that order as the active one.
    static const Builder builders[] = {
        {"interface", &S::buildInterfaceSection, nullptr},   {"writing", nullptr, &S::buildWritingSection},
        {"tags", &S::buildTagsSection, nullptr},             {"reminders", &S::buildRemindersSection, nullptr},
        {"advanced", &S::buildAdvancedSection, nullptr},     {"sections", &S::buildSectionsSection, nullptr},
        {"canvas", &S::buildCanvasSection, nullptr},         {"ink_canvas", &S::buildInkCanvasSection, nullptr},
        {"page_ink", &S::buildPageInkSection, nullptr},      {"decoration", &S::buildDecorationSection, nullptr},
        {"graph", &S::buildGraphSection, nullptr},           {"search", nullptr, &S::buildSearchSection},
        {"vault", nullptr, &S::buildVaultSection},           {"security", &S::buildSecuritySection, nullptr},
        {"sync", &S::buildSyncSection, nullptr},             {"nearby", &S::buildNearbySection, nullptr},
        {"export", &S::buildExportSection, nullptr},         {"import", &S::buildImportSection, nullptr},
        {"ai", &S::buildAiSection, nullptr},                 {"note_style", &S::buildNoteStyleSection, nullptr},
        {"shortcuts", nullptr, &S::buildShortcutsSection},
    };
    const ColorScheme &scheme = m_view.colorScheme();
    const bool dark = scheme.isDark();
    // Indexes the catalogue by id, so its order in the document does not matter here. If an id
    // occurs twice, the later entry wins.
    QHash<QString, GuideSectionInfo> infos;
    for (const GuideSectionInfo &info : m_content.sectionInfos(chinese))
        infos.insert(info.id, info);
    QList<GuideSection> out;
    for (const Builder &b : builders) {
        const QString id = QString::fromLatin1(b.id);
        // A section missing from the catalogue still gets its card, with the id as title, no icon
        // and no subtitle.
        const GuideSectionInfo info = infos.value(id, GuideSectionInfo{id, 0, id, QString(), {}});
        GuideSection section;
        section.id = id;
        section.icon = info.icon;
        section.title = info.title;
        section.subtitle = info.subtitle;
        section.keywords = info.keywords;
        section.content = b.plain ? (this->*b.plain)(scheme, chinese) : (this->*b.withDark)(scheme, dark, chinese);
        // Has to follow the assignments above, because it copies the lower-cased texts.
        section.prepareSearch();
        out.append(section);
    }
    ++m_sectionBuilds;
    return out;
}

QList<GuideSection> UserGuideContentState::buildEnglishSections() { return buildSections(false); }
QList<GuideSection> UserGuideContentState::buildChineseSections() { return buildSections(true); }

// Returns the cached list while language and theme are unchanged, so switching the width or
// searching does not render the bodies again. A rebuild replaces the list, which invalidates
// references and pointers taken from it earlier.
const QList<GuideSection> &UserGuideContentState::sections() {
    const QString themeKey = guideThemeKey(m_view.colorScheme());
    if (m_cachedSections && m_cachedLocale == m_locale && m_cachedThemeKey == themeKey)
        return *m_cachedSections;
    // Old bodies still in the column are left alone and go when rebuildColumn deletes that column.
    // Only those without a parent are deleted here, as nothing else would do it.
    if (m_cachedSections)
        for (const GuideSection &old : *m_cachedSections)
            if (old.content && !old.content->parent())
                delete old.content.data();
    m_cachedLocale = m_locale;
    m_cachedThemeKey = themeKey;
    m_cachedSections = m_locale == QLatin1String("zh") ? buildChineseSections() : buildEnglishSections();
    return *m_cachedSections;
}

// The pointers refer into the cached list; use them at once and do not keep them across a language
// or theme change.
QList<const GuideSection *> UserGuideContentState::filteredSections() { return filterGuideSections(sections(), m_searchQuery); }

// Creates an empty entry for a new id. The pointer becomes null by itself when the card is
// deleted, so readers must check it.
QPointer<QWidget> &UserGuideContentState::getKeyForSection(const QString &id) { return m_sectionKeys[id]; }

// ---- scrolling

void UserGuideContentState::setActiveSectionId(const QString &id) {
    // Returning early for the same id keeps a running scroll from rebuilding the navigation on
    // every step.
    if (id == m_activeSectionId)
        return;
    m_activeSectionId = id;
    // The navigation is redrawn before the signal goes out; an open contents sheet listens to that
    // signal and refills its own list.
    rebuildNavList();
    emit activeSectionChanged(id);
}

// Derives the active section from the scroll position, unless the guide itself is moving the page
// or exchanging the column.
void UserGuideContentState::onScroll() {
    if (m_isProgrammaticScroll || !m_scroll)
        return;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // Near the end the last card may be too short to reach the tracking line, so the bottom of the
    // range selects the last section directly.
    if (bar->value() >= bar->maximum() - kEndSlack) {
        setActiveSectionId(QString::fromLatin1(kGuideSectionOrder.back()));
        return;
    }
    QString candidate;
    QWidget *window = m_view.window();
    // No early exit: the last card whose top has reached the line wins. Were the line at 200, card
    // tops at -900, 120 and 640 would select the second card. Positions are measured from the top
    // of the window, not of the scroll area.
    for (const char *id : kGuideSectionOrder) {
        const QPointer<QWidget> card = m_sectionKeys.value(QString::fromLatin1(id));
        if (!card || !card->isVisible())
            continue;
        if (card->mapTo(window, QPoint(0, 0)).y() <= kTrackingLine)
            candidate = QString::fromLatin1(id);
    }
    // Above the first card, where the hero is, no card has reached the line and the first section
    // stays active.
    setActiveSectionId(candidate.isEmpty() ? QStringLiteral("interface") : candidate);
}

void UserGuideContentState::scrollToSection(const QString &id) {
    // An unknown id is ignored before any state changes.
    if (!isGuideSectionId(id) || !m_scroll)
        return;
    m_isProgrammaticScroll = true;
    setActiveSectionId(id);
    const QPointer<QWidget> card = m_sectionKeys.value(id);
    // Without a visible card there is nothing to scroll to. The flag has to come down here, since
    // no animation will start, and onScroll would otherwise stay silent. The section remains
    // marked as active.
    if (!card || !card->isVisible() || !m_column) {
        m_isProgrammaticScroll = false;
        return;
    }
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Aims a little above the card and stays within the bar's range. Were the inset 16, a card at
    // 1200 would give 1184; a card near the end is limited to the maximum and then does not reach
    // the top of the view.
    const int target = std::clamp(card->mapTo(m_column, QPoint(0, 0)).y() - kScrollTopInset, 0, bar->maximum());
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    auto *animation = new QPropertyAnimation(bar, "value", this);
    m_scrollAnimation = animation;
    animation->setDuration(kScrollMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    connect(animation, &QAbstractAnimation::stateChanged, this,
            [this, animation](QAbstractAnimation::State state) {
                if (state == QAbstractAnimation::Stopped && m_scrollAnimation == animation)
                    m_isProgrammaticScroll = false;
            });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- search

void UserGuideContentState::setSearchQuery(const QString &text) {
    // Trimming comes first, so typing a space after "tag" leaves the query unchanged and the list
    // is not rebuilt. The clear icon likewise stays hidden for a field with only spaces.
    const QString trimmed = text.trimmed();
    if (m_clearAction)
        m_clearAction->setVisible(!trimmed.isEmpty());
    if (trimmed == m_searchQuery)
        return;
    m_searchQuery = trimmed;
    rebuildNavList();
}

// ---- pieces

QLineEdit *UserGuideContentState::buildSearchField(const ColorScheme &scheme) {
    auto *field = new QLineEdit();
    field->setObjectName(QStringLiteral("guideSearch"));
    m_searchIconAction = field->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clearAction = field->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clearAction->setObjectName(QStringLiteral("guideSearchClear"));
    m_clearAction->setVisible(false);
    connect(m_clearAction, &QAction::triggered, this, [this, field] {
        // Clearing the field already reports the new text through textChanged; the call after it
        // then finds the query unchanged and returns.
        field->clear();
        setSearchQuery(QString());
    });
    connect(field, &QLineEdit::textChanged, this, [this](const QString &t) { setSearchQuery(t); });
    // The field is passed as an argument because m_search is not assigned until this function
    // returns.
    styleSearchField(field, scheme);
    return field;
}

void UserGuideContentState::styleSearchField(QLineEdit *field, const ColorScheme &scheme) {
    if (m_searchIconAction)
        m_searchIconAction->setIcon(guideGlyphIcon(kGuideIconSearch, guide_colors::muted(scheme)));
    if (m_clearAction)
        m_clearAction->setIcon(guideGlyphIcon(kGuideIconClear, guide_colors::muted(scheme)));
    // Fill and border come from the scheme, so the whole style sheet is written anew on each
    // scheme change.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                                        " padding: 6px 6px; font-size: 13px; }")
                             .arg(cssColor(guide_colors::surfaceTone(scheme, scheme.surfaceContainerHigh)),
                                  cssColor(scheme.onSurface),
                                  cssColor(colorWithOpacity(guide_colors::outlineVariant(scheme), 0.4))));
}

// The navigation's own surfaces; the entries are built with the scheme of their build.
void UserGuideContentState::styleSideNav(const ColorScheme &scheme) {
    // Also called from buildSideNav, which is why that function stores m_sideNav before the call.
    if (!m_sideNav)
        return;
    const QString line = cssColor(colorWithOpacity(guide_colors::outlineVariant(scheme), 0.4));
    // The selector with the object name limits the rule to this frame; without it the background
    // and border would also reach the widgets inside.
    m_sideNav->setStyleSheet(QStringLiteral("QFrame#guideSideNav { background: %1; border-right: 1px solid %2; }")
                                 .arg(cssColor(scheme.surface), line));
    // A scheme may lack the container colour; the primary one then fills the tile.
    m_logoTile->setStyleSheet(QStringLiteral("QFrame#guideAppIcon { background: %1; border-radius: 10px; }")
                                  .arg(cssColor(scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary)));
    m_logoLeaf->setColor(scheme.primary);
    m_sideNavName->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(scheme.onSurface)));
    m_navDivider->setStyleSheet(QStringLiteral("background: %1;").arg(line));
    if (m_search)
        styleSearchField(m_search, scheme);
}

// Builds the frame, the header, the search field and an empty scrolling list. Texts are added by
// applySideNavTexts and entries by rebuildNavList, so a change of language or theme does not need
// a new navigation, and the text typed in the search field survives it.
QWidget *UserGuideContentState::buildSideNav(const ColorScheme &scheme, bool) {
    auto *nav = new QFrame(&m_view);
    nav->setObjectName(QStringLiteral("guideSideNav"));
    nav->setFixedWidth(kSideNavWidth);
    auto *column = new QVBoxLayout(nav);
    column->setContentsMargins(12, 16, 12, 12);
    column->setSpacing(10);
    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    // The application ships no icon image of its own: its leaf mark on a rounded tile.
    m_logoTile = new QFrame(nav);
    m_logoTile->setObjectName(QStringLiteral("guideAppIcon"));
    m_logoTile->setFixedSize(40, 40);
    auto *logoLayout = new QVBoxLayout(m_logoTile);
    logoLayout->setContentsMargins(6, 6, 6, 6);
    m_logoLeaf = new QuenLeafIcon(28, scheme.primary, m_logoTile);
    logoLayout->addWidget(m_logoLeaf);
    header->addWidget(m_logoTile);
    m_sideNavName = guidePageLabel(QString(), 15, 600, scheme.onSurface, nav);
    m_sideNavName->setObjectName(QStringLiteral("guideSideNavName"));
    header->addWidget(m_sideNavName, 1);
    column->addLayout(header);
    m_navDivider = new QFrame(nav);
    m_navDivider->setFixedHeight(1);
    column->addWidget(m_navDivider);
    m_search = buildSearchField(scheme);
    m_search->setParent(nav);
    column->addWidget(m_search);
    auto *listScroll = new QScrollArea(nav);
    listScroll->setObjectName(QStringLiteral("guideNavScroll"));
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->setWidgetResizable(true);
    listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the list show the navigation's own surface behind the entries.
    listScroll->setStyleSheet(QStringLiteral("background: transparent;"));
    m_navList = new QWidget();
    m_navList->setObjectName(QStringLiteral("guideNavList"));
    m_navLayout = new QVBoxLayout(m_navList);
    m_navLayout->setContentsMargins(0, 0, 0, 0);
    m_navLayout->setSpacing(2);
    listScroll->setWidget(m_navList);
    column->addWidget(listScroll, 1);
    m_sideNav = nav;
    styleSideNav(scheme);
    return nav;
}

// Separate from styling because these texts follow the guide language, which is not settled when
// the navigation is first built.
void UserGuideContentState::applySideNavTexts() {
    if (m_sideNavName)
        m_sideNavName->setText(text("app_name"));
    if (m_search)
        m_search->setPlaceholderText(text("search_hint"));
}

QWidget *UserGuideContentState::buildNavItem(const GuideSection &section, bool active, const ColorScheme &scheme, bool,
                                             std::function<void()> onTapOverride) {
    const QString id = section.id;
    // Without an override a click scrolls the page. The contents sheet passes its own action,
    // which closes the sheet first. The id is captured by value, because the section object may be
    // replaced while the item still exists.
    std::function<void()> tap = onTapOverride ? std::move(onTapOverride) : std::function<void()>([this, id] { scrollToSection(id); });
    return new GuideNavItem(section, active, scheme, std::move(tap));
}

// Replaces the entries with those matching the query and marks the active one. It runs after a
// change of query, active section, language or theme.
void UserGuideContentState::rebuildNavList() {
    if (!m_navLayout)
        return;
    while (QLayoutItem *item = m_navLayout->takeAt(0)) {
        // Deferred because the click on an entry leads through scrollToSection and
        // setActiveSectionId back to here, so the entry being removed may still be running its
        // click handler. The layout item itself can be deleted at once.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const ColorScheme &scheme = m_view.colorScheme();
    const QList<const GuideSection *> shown = filteredSections();
    if (shown.isEmpty()) {
        QLabel *none = guidePageLabel(text("no_match"), 13, 400, guide_colors::muted(scheme), m_navList);
        none->setObjectName(QStringLiteral("guideNoMatch"));
        none->setAlignment(Qt::AlignCenter);
        // The stretches above and below centre the message in the free height.
        m_navLayout->addStretch(1);
        m_navLayout->addWidget(none);
        m_navLayout->addStretch(1);
        return;
    }
    for (const GuideSection *section : shown) {
        QWidget *item = buildNavItem(*section, section->id == m_activeSectionId, scheme, scheme.isDark());
        item->setParent(m_navList);
        m_navLayout->addWidget(item);
    }
    // Takes up the remaining height, so a short list stays at the top.
    m_navLayout->addStretch(1);
}

QWidget *UserGuideContentState::buildFeaturePill(char32_t icon, const QString &label, const ColorScheme &scheme, bool dark) {
    return GuideBlocks::buildFeaturePill(icon, label, scheme, dark);
}

QWidget *UserGuideContentState::buildHero(const ColorScheme &scheme, bool dark, bool wide) {
    auto *hero = new QFrame();
    hero->setObjectName(QStringLiteral("guideHero"));
    // A dark scheme uses its higher surface as it is. A light one lays 4 % of the shadow colour
    // over the container surface, which sets the hero slightly apart from the page.
    const QColor surface = dark ? guide_colors::surfaceTone(scheme, scheme.surfaceContainerHigh)
                                : alphaBlend(colorWithOpacity(scheme.shadow, 0.04),
                                             guide_colors::surfaceTone(scheme, scheme.surfaceContainer));
    hero->setStyleSheet(QStringLiteral("QFrame#guideHero { background: %1; }").arg(cssColor(surface)));
    auto *column = new QVBoxLayout(hero);
    // The wide flag is read only while building; a switch of layout therefore needs a new hero,
    // which rebuildColumn makes.
    const int side = wide ? 48 : 20;
    column->setContentsMargins(side, wide ? 48 : 28, side, wide ? 40 : 24);
    column->setSpacing(10);
    QLabel *kicker = guidePageLabel(text("kicker"), 12, 700, scheme.primary, hero);
    kicker->setObjectName(QStringLiteral("guideKicker"));
    // Letter spacing cannot be given through guidePageLabel, so the label's font is taken, changed
    // and set again.
    QFont kf = kicker->font();
    kf.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    kicker->setFont(kf);
    column->addWidget(kicker);
    QLabel *title = guidePageLabel(text("title"), wide ? 44 : 32, 800, scheme.onSurface, hero);
    title->setObjectName(QStringLiteral("guideHeroTitle"));
    column->addWidget(title);
    QLabel *tagline = guidePageLabel(text("tagline"), 16, 500, scheme.primary, hero);
    tagline->setObjectName(QStringLiteral("guideTagline"));
    column->addWidget(tagline);
    QLabel *welcome = guidePageLabel(text("welcome"), 15, 400, guide_colors::muted(scheme), hero);
    welcome->setObjectName(QStringLiteral("guideWelcome"));
    column->addWidget(welcome);
    auto *pills = new QWidget(hero);
    FlowLayout::Style style;
    style.itemGap = 10;
    style.lineGap = 10;
    style.holdHostHeight = true;
    auto *flow = new FlowLayout(style, pills);
    flow->setContentsMargins(0, 8, 0, 0);
    flow->addWidget(buildFeaturePill(0xE2C1, text("pill_offline"), scheme, dark));
    flow->addWidget(buildFeaturePill(0xE897, text("pill_privacy"), scheme, dark));
    flow->addWidget(buildFeaturePill(0xE745, text("pill_focus"), scheme, dark));
    column->addWidget(pills);
    return hero;
}

QWidget *UserGuideContentState::buildFooter(const ColorScheme &scheme) {
    auto *footer = new QWidget();
    footer->setObjectName(QStringLiteral("guideFooter"));
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(24, 16, 24, 48);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignHCenter);
    column->addWidget(new QuenLeafIcon(36, scheme.primary, footer), 0, Qt::AlignHCenter);
    QLabel *motto = guidePageLabel(text("motto"), 15, 400, scheme.onSurface, footer);
    motto->setObjectName(QStringLiteral("guideMotto"));
    QFont mf = motto->font();
    mf.setItalic(true);
    motto->setFont(mf);
    motto->setAlignment(Qt::AlignCenter);
    column->addWidget(motto);
    QLabel *seedling = guidePageLabel(QStringLiteral("\U0001F331"), 20, 400, scheme.onSurface, footer);
    seedling->setAlignment(Qt::AlignCenter);
    column->addWidget(seedling);
    // The prefix comes from the guide's texts and is joined to the version without a separator, so
    // any space between them must be part of the prefix.
    QLabel *version = guidePageLabel(text("version_prefix") + AppConfig::version(), 12, 400, guide_colors::muted(scheme), footer);
    version->setObjectName(QStringLiteral("guideVersion"));
    version->setAlignment(Qt::AlignCenter);
    column->addWidget(version);
    return footer;
}

// Wraps a body in its card: an outer widget that serves as the scroll mark, the hover frame inside
// it, and within that the header and the body.
QWidget *UserGuideContentState::buildSectionCard(const GuideSection &section, const ColorScheme &scheme, bool dark) {
    auto *outer = new QWidget();
    outer->setObjectName(QStringLiteral("guideSection:") + section.id);
    // Registers the new card under its id, replacing the one from the previous column. onScroll
    // and scrollToSection find the card only through this entry.
    getKeyForSection(section.id) = outer;
    auto *outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget();
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    auto *header = new QHBoxLayout();
    header->setSpacing(14);
    const QColor container = scheme.primaryContainer.isValid() ? scheme.primaryContainer : scheme.primary;
    auto *tile = new QLabel(MaterialIcons::text(section.icon), inner);
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFont(MaterialIcons::font(24));
    // The tile is filled at half opacity and the ink is computed for the same 0.5 over the
    // surface; change both numbers together.
    tile->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px;")
                            .arg(cssColor(colorWithOpacity(container, 0.5)),
                                 cssColor(accentInkOnTranslucent(scheme.primary, container, scheme.surface, 0.5))));
    header->addWidget(tile, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    QLabel *title = guidePageLabel(section.title, 20, 600, scheme.onSurface, inner);
    title->setObjectName(QStringLiteral("guideSectionTitle"));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(title);
    QLabel *subtitle = guidePageLabel(section.subtitle, 13, 400, guide_colors::muted(scheme), inner);
    subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);
    // Adding the body to the layout makes it a child of this card, so it would be deleted with the
    // card. rebuildColumn detaches cached bodies beforehand for that reason.
    if (section.content)
        column->addWidget(section.content);
    outerLayout->addWidget(new HoverLiftCard(inner, dark, scheme));
    return outer;
}

// Replaces the whole column but reuses the cached bodies when only the width class has changed.
// The scroll offset is carried over in pixels.
void UserGuideContentState::rebuildColumn() {
    if (!m_scroll)
        return;
    const int offset = m_scroll->verticalScrollBar()->value();
    const bool wasProgrammatic = m_isProgrammaticScroll;
    // Keeps the mark while the column is exchanged.
    m_isProgrammaticScroll = true;
    // Called before the old column is taken out. After a theme or language change it returns new
    // bodies, and the old ones go with the old column; otherwise the same bodies are found below
    // and detached first.
    const QList<GuideSection> &list = sections();
    if (QWidget *old = m_scroll->takeWidget()) {
        // The cached bodies outlive the column they were shown in.
        for (const GuideSection &s : list)
            if (s.content && old->isAncestorOf(s.content))
                s.content->setParent(nullptr);
        delete old;
    }
    // Read again for each column, so hero, cards and footer follow the current scheme even where
    // the bodies come from the cache.
    const ColorScheme &scheme = m_view.colorScheme();
    const bool dark = scheme.isDark();
    const bool wide = wideLayout();
    m_column = new QWidget();
    m_column->setObjectName(QStringLiteral("guideColumn"));
    m_column->setStyleSheet(QStringLiteral("QWidget#guideColumn { background: %1; }").arg(cssColor(scheme.surface)));
    auto *layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHero(scheme, dark, wide));
    layout->addSpacing(kCardGap);
    const int side = wide ? 48 : 20;
    for (const GuideSection &section : list) {
        auto *margin = new QHBoxLayout();
        margin->setContentsMargins(side, 0, side, 0);
        margin->addWidget(buildSectionCard(section, scheme, dark));
        layout->addLayout(margin);
        layout->addSpacing(kCardGap);
    }
    layout->addWidget(buildFooter(scheme));
    m_scroll->setWidget(m_column);
    m_column->adjustSize();
    // Restored only after the column has been sized, because the scroll bar limits a value to its
    // current range. If the new column is shorter, the page ends up at its end.
    m_scroll->verticalScrollBar()->setValue(offset);
    // Puts back the earlier value instead of false, in case the flag was already up when the
    // rebuild began.
    m_isProgrammaticScroll = wasProgrammatic;
}

void UserGuideContentState::showMobileTocSheet() {
    // Only one sheet at a time; a further click on the button does nothing while it is open.
    if (m_tocSheet)
        return;
    // Copied, because the refill function and the entries use it long after this function has
    // returned. An open sheet thus keeps the colours it was opened with.
    const ColorScheme scheme = m_view.colorScheme();
    m_tocSheet = new GuideTocSheet(&m_view, scheme, [this, scheme](GuideTocSheet *sheet, QWidget *panel) {
        auto *column = new QVBoxLayout(panel);
        column->setContentsMargins(16, 8, 16, 12);
        column->setSpacing(10);
        auto *handle = new QFrame(panel);
        handle->setObjectName(QStringLiteral("guideTocHandle"));
        handle->setCursor(Qt::SizeVerCursor);
        // Lets the sheet see the presses and moves on this small bar and turn them into a new
        // height.
        handle->installEventFilter(sheet);
        handle->setFixedSize(48, 6);
        handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(cssColor(guide_colors::muted(scheme))));
        column->addWidget(handle, 0, Qt::AlignHCenter);
        auto *header = new QHBoxLayout();
        auto *icon = new QLabel(MaterialIcons::text(kGuideIconContents), panel);
        icon->setFont(MaterialIcons::font(20));
        header->addWidget(icon);
        header->addWidget(guidePageLabel(text("contents"), 15, 600, scheme.onSurface, panel), 1);
        column->addLayout(header);
        auto *field = new QLineEdit(panel);
        field->setObjectName(QStringLiteral("guideTocSearch"));
        field->setPlaceholderText(text("search_hint"));
        // Starts with the page's query, but changes made here stay in the sheet and leave
        // m_searchQuery as it was. The text is set before textChanged is connected, so the list is
        // not filled twice at opening.
        field->setText(m_searchQuery);
        field->setClearButtonEnabled(true);
        column->addWidget(field);
        auto *list = new QWidget(panel);
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(2);
        auto *scroll = new QScrollArea(panel);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
        QPointer<GuideTocSheet> guard(sheet);
        // Shared so that both connections below hold the same refill function; it lives until the
        // last of them is removed with the sheet.
        auto fill = std::make_shared<std::function<void()>>();
        *fill = [this, guard, listLayout, list, field, scheme] {
            if (!guard)
                return;
            // As in rebuildNavList, the widgets are deleted later, since a click on one of them
            // can cause this refill.
            while (QLayoutItem *item = listLayout->takeAt(0)) {
                if (QWidget *w = item->widget())
                    w->deleteLater();
                delete item;
            }
            const QList<const GuideSection *> shown = filterGuideSections(sections(), field->text().trimmed());
            if (shown.isEmpty()) {
                QLabel *none = guidePageLabel(text("no_match"), 13, 400, guide_colors::muted(scheme), list);
                none->setObjectName(QStringLiteral("guideNoMatch"));
                none->setAlignment(Qt::AlignCenter);
                listLayout->addWidget(none);
            }
            for (const GuideSection *s : shown) {
                const QString id = s->id;
                // Closes the sheet before scrolling. The sheet is only scheduled for deletion at
                // that point, so the refill caused by the change of active section can still run.
                QWidget *item = buildNavItem(*s, id == m_activeSectionId, scheme, scheme.isDark(), [this, guard, id] {
                    if (guard)
                        guard->close();
                    scrollToSection(id);
                });
                item->setParent(list);
                listLayout->addWidget(item);
            }
            listLayout->addStretch(1);
        };
        // With the sheet as receiver the connections end when it is destroyed, so no refill
        // touches a deleted field or list.
        connect(field, &QLineEdit::textChanged, sheet, [fill] { (*fill)(); });
        connect(this, &UserGuideContentState::activeSectionChanged, sheet, [fill] { (*fill)(); });
        (*fill)();
    });
}

// ---- the view

UserGuideContent::UserGuideContent(std::optional<QString> localeSetting, bool forceWideLayout, QWidget *parent,
                                   const GuideContent *content)
    : QWidget(parent), m_localeSetting(std::move(localeSetting)), m_forceWideLayout(forceWideLayout),
      m_scheme(Theme::getLightTheme(QColor::fromRgba(kGuideDefaultSeed)).colorScheme),
      m_state(std::make_unique<UserGuideContentState>(*this, content ? *content : GuideContent::bundled())) {
    // The state object only stores its references when constructed. The three calls below do the
    // building, in this order, once the setting and scheme they read are in place.
    setObjectName(QStringLiteral("userGuideContent"));
    m_state->initState();
    m_state->didChangeDependencies();
    m_state->build();
}

// Disposes while the child widgets are still alive; they are deleted only afterwards, by the base
// class.
UserGuideContent::~UserGuideContent() { m_state->dispose(); }

void UserGuideContent::setColorScheme(const ColorScheme &scheme) {
    // Stored first, because the state reads the scheme back from the view. A scheme with the same
    // primary colour and brightness causes no rebuild.
    m_scheme = scheme;
    m_state->didChangeDependencies();
}

void UserGuideContent::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The base class goes first; the state then compares the new width with the breakpoint.
    m_state->build();
}

void UserGuideContent::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // With the setting on "system" the view's locale decides the guide language, so a locale
    // change may call for the other texts.
    if (event->type() == QEvent::LocaleChange)
        m_state->didChangeDependencies();
}

void UserGuideContent::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Takes the focus only on the first show, so that the keys scroll the page at once; showing
    // the view again leaves the focus where it is.
    if (!m_focusedOnce && m_state->scrollController()) {
        m_focusedOnce = true;
        m_state->scrollController()->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace zd
