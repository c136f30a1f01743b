/*
 * Builds the whole welcome view once, in the constructor, from the config it is given. Blank
 * recent paths are dropped first; that filtered list and the full-screen flag then select one of
 * four layouts, put together from the build methods below. The buttons and recent rows only
 * forward clicks to callbacks kept in the screen's own copy of the config, so this screen must
 * outlive the widgets it builds. The welcomeparts helpers give buttons, rows and rules one look,
 * and the adaptive pair picks its direction again on each resize.
 */
#include "views/onboarding/vault_welcome_screen.h"
#include "views/onboarding/recent_vault_lines.h"
#include "l10n/localization_scope.h"

#include "services/vault_registry/vault_registry.h"
#include "ui/common/brand_scaffold.h"
#include "views/onboarding/first_run_screen.h"
#include "views/onboarding/open_vault_rules.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

namespace welcomeparts {

// The green used by the button styles and the leaf icon. The rgba(91,117,83,...) tints elsewhere
// in this file are literals in style sheets, so changing the constant does not change them.
QColor brand() {
    return QColor(kBrandGreen);
}

// Common base of the three button looks. The id becomes the object name, so a button can be found
// whatever the language of its label, and the label doubles as the accessible name.
QPushButton *button(const QString &label, const QString &id, const QString &style, int height, QWidget *parent) {
    auto *b = new QPushButton(label, parent);
    b->setObjectName(id);
    b->setAccessibleName(label);
    b->setMinimumHeight(height);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

QPushButton *filled(const QString &label, const QString &id, int height, QWidget *parent) {
    return button(label, id,
                  QStringLiteral("QPushButton { background: %1; color: white; font-weight: 700; border: none;"
                                 " border-radius: 12px; padding: 0 16px; }")
                      .arg(brand().name()),
                  height, parent);
}

// The translucent tint has to be written with HexArgb, because the plain name() used for the text
// colour leaves alpha out and would give an opaque green background with green text on it.
QPushButton *tonal(const QString &label, const QString &id, int height, QWidget *parent) {
    QColor tint = brand();
    tint.setAlphaF(0.16);
    return button(label, id,
                  QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px;"
                                 " padding: 0 16px; }")
                      .arg(tint.name(QColor::HexArgb), brand().name()),
                  height, parent);
}

// HexArgb puts alpha first: 0.5 becomes the leading 80 in #80rrggbb, the order Qt style sheets
// read. The text colour is not set, so it comes from the surrounding style.
QPushButton *outlined(const QString &label, const QString &id, int height, QWidget *parent) {
    QColor edge = brand();
    edge.setAlphaF(0.5);
    return button(label, id,
                  QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; border-radius: 12px;"
                                 " padding: 0 16px; }")
                      .arg(edge.name(QColor::HexArgb)),
                  height, parent);
}

// A recent vault: its label, its path as listed and a chevron; a click opens it.
class RecentRow : public QFrame {
public:
    RecentRow(const QString &label, const QString &path, std::function<void()> onClick, QWidget *parent)
        : QFrame(parent), m_onClick(std::move(onClick)) {
        setObjectName(QStringLiteral("recentVaultRow"));
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves it, which the :hover rule
        // below depends on.
        setAttribute(Qt::WA_Hover);
        setStyleSheet(QStringLiteral("#recentVaultRow:hover { background: rgba(91,117,83,0.08); }"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        auto *tile = new QLabel(QStringLiteral("📁"), this);
        tile->setFixedSize(32, 32);
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet(QStringLiteral("background: rgba(91,117,83,0.14); border-radius: 8px;"));
        row->addWidget(tile);
        auto *texts = recentVaultLines(this, label, path, QStringLiteral("recentVaultLabel"), QStringLiteral("recentVaultPath"), 2);
        row->addLayout(texts, 1);
        row->addWidget(new QLabel(QStringLiteral("›"), this));
    }

protected:
    // Acts on release, not press, so a user can still back out by dragging off the row before
    // letting go. Other mouse buttons and an empty callback do nothing.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// A one-pixel separator, used between list rows, under the list header and on both sides of the
// divider word.
QFrame *thinRule(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.25); border: none;"));
    return line;
}

} // namespace welcomeparts

using namespace welcomeparts;

// Measures the text and adds a fixed 44 px for everything around it, so a label 100 px wide needs
// 144. The result is fractional and is compared without rounding.
double outlinedIconButtonWidth(const QString &label, const QFont &font) {
    return QFontMetricsF(font).horizontalAdvance(label) + 16 + 8 + 16 + 4;
}

// Takes over both buttons as children, so neither may be null or be placed in another layout by
// the caller. They start side by side; the first resize decides whether that holds.
AdaptiveButtonPair::AdaptiveButtonPair(QPushButton *first, QPushButton *second, QWidget *parent)
    : QWidget(parent), m_first(first), m_second(second) {
    setObjectName(QStringLiteral("welcomeOpenPair"));
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    first->setParent(this);
    second->setParent(this);
    m_layout->addWidget(first, 1);
    m_layout->addWidget(second, 1);
}

bool AdaptiveButtonPair::stacked() const {
    return m_layout->direction() == QBoxLayout::TopToBottom;
}

void AdaptiveButtonPair::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    apply(width());
}

// Half is what each button gets once the 10 px gap is taken off, so this 10 must match the spacing
// set in the constructor. At a width of 410 each half is 200, which leaves room for labels up to
// 156 px; one longer label is enough to stack both. A width that is not finite counts as not
// fitting.
void AdaptiveButtonPair::apply(int width) {
    const double half = (width - 10) / 2.0;
    const auto fits = [half](QPushButton *b) {
        const double w = outlinedIconButtonWidth(b->text(), b->font());
        return std::isfinite(w) && w <= half;
    };
    const auto direction = fits(m_first) && fits(m_second) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Leaves the layout alone when the direction already matches, so ordinary resizing does not
    // trigger a needless new layout pass.
    if (direction != m_layout->direction())
        m_layout->setDirection(direction);
}

// The config is moved into m_config before the body runs, so everything here reads the member and
// not the parameter. The factory is used only by the first-run branch. Nothing is rebuilt later: a
// changed list of recent vaults needs a new screen.
VaultWelcomeScreen::VaultWelcomeScreen(VaultWelcomeConfig config, CreateVaultFormFactory factory, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)) {
    setObjectName(m_config.fullScreen ? QStringLiteral("vault-gate") : QStringLiteral("vaultWelcome"));
    // Trimming serves only the blank test; the path is stored exactly as given, since it is handed
    // back unchanged to the open callback. Order and duplicates are kept.
    for (const QString &path : m_config.recentVaults)
        if (!path.trimmed().isEmpty())
            m_recent << path;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const bool hasRecent = !m_recent.isEmpty();

    // Recent vaults win over the first-run screen, so this test has to come before the next one: a
    // user who has vaults listed is not asked to create a first one even when onCreateFirstVault
    // is set. The list is built shrinkable so that it can give up height in a low window.
    if (m_config.fullScreen && hasRecent) {
        auto *footer = new QWidget;
        auto *column = new QVBoxLayout(footer);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(buildDivider());
        column->addSpacing(16);
        column->addWidget(buildRecentActions());
        layout->addWidget(new BrandScaffold(buildRecentVaultsList(true), {footer}, 160, 480, this));
        return;
    }
    // Full screen without recent vaults: the first-run screen takes over and gets the callbacks
    // under its own names. onCreateVault is not among them; creation goes through
    // onCreateFirstVault here.
    if (m_config.fullScreen && m_config.onCreateFirstVault) {
        FirstRunCreateVaultConfig first;
        first.root = m_config.defaultVaultsDir;
        first.onCreate = m_config.onCreateFirstVault;
        first.onOpenExisting = m_config.onOpenVault;
        first.onSyncCloud = m_config.onSyncFromCloud;
        first.onSyncHub = m_config.onOpenFromHub;
        first.onOpenExample = m_config.onOpenExampleVault;
        first.onImportAll = m_config.onImportAllVaults;
        layout->addWidget(new FirstRunCreateVaultScreen(std::move(first), std::move(factory), this));
        return;
    }
    // Full screen with neither recent vaults nor a first-vault action: feature pillars above the
    // general actions.
    if (m_config.fullScreen) {
        layout->addWidget(new BrandScaffold(buildFeaturePillars(), {buildWelcomeActions()}, std::nullopt, 480, this));
        return;
    }
    // The compact layout for a pane. The content follows the viewport width and the horizontal bar
    // is off, so only vertical scrolling is left when the column is taller than the pane.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("welcomeScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 18, 20, 24);
    column->setSpacing(0);
    column->addWidget(buildBrandHeader());
    column->addSpacing(16);
    if (hasRecent) {
        column->addWidget(buildRecentVaultsList(false));
        column->addSpacing(16);
        column->addWidget(buildDivider());
        column->addSpacing(16);
        column->addWidget(buildRecentActions());
    } else {
        column->addWidget(buildFeaturePillars());
        column->addSpacing(28);
        column->addWidget(buildWelcomeActions());
    }
    // Takes up the spare height, so the parts stay together at the top of a tall pane instead of
    // spreading out.
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll);
}

// Tries three sources in order: the reader from the config, the reader of the default folder
// rules, then readVaultLabelSync. It runs once for each row while the list is being built, so a
// slow reader delays the whole screen.
QString VaultWelcomeScreen::labelOf(const QString &path) const {
    if (m_config.readVaultLabel)
        return m_config.readVaultLabel(path);
    // Tests just the one rule it needs and not complete(), so the label reader is used even if the
    // other rules are missing.
    if (const OpenVaultPathRules rules = defaultOpenVaultPathRules(); rules.readVaultLabel)
        return rules.readVaultLabel(path);
    return readVaultLabelSync(path);
}

// Opens nothing by itself; it passes the click to onCreateVault. Both create buttons connect here,
// and the check covers a call made without that callback.
void VaultWelcomeScreen::showCompactCreateDialog() {
    if (m_config.onCreateVault)
        m_config.onCreateVault();
}

QWidget *VaultWelcomeScreen::buildBrandHeader() {
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("welcomeBrandHeader"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *tile = new QWidget(card);
    tile->setFixedSize(40, 40);
    tile->setStyleSheet(QStringLiteral("background: rgba(91,117,83,0.14); border-radius: 10px;"));
    auto *tileLayout = new QHBoxLayout(tile);
    // Margins of 9 on each side of the 40 px tile leave exactly the 22 px that the icon asks for.
    tileLayout->setContentsMargins(9, 9, 9, 9);
    tileLayout->addWidget(new QuenLeafIcon(22, brand(), tile));
    row->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *name = new QLabel(S::current().onboarding_app_name(), card);
    QFont heavy = name->font();
    heavy.setWeight(QFont::Black);
    // Scales the inherited size instead of fixing one, so the name grows with the application
    // font: 10 pt becomes 13 pt.
    heavy.setPointSizeF(heavy.pointSizeF() * 1.3);
    name->setFont(heavy);
    texts->addWidget(name);
    texts->addWidget(new QLabel(S::current().onboarding_simple_secure_smart(), card));
    row->addLayout(texts, 1);
    return card;
}

// Three cards of equal stretch share the width. They are aligned to the top, so each keeps its own
// height when a neighbour's text wraps onto more lines.
QWidget *VaultWelcomeScreen::buildFeaturePillars() {
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("featurePillars"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const struct {
        QString icon, title, text;
    } pillars[] = {
        {QStringLiteral("✎"), S::current().onboarding_simple(), S::current().onboarding_rich_text_bidirectional_links_knowledge()},
        {QStringLiteral("🔒"), S::current().onboarding_secure(), S::current().onboarding_end_to_end_encryption_works()},
        {QStringLiteral("✦"), S::current().onboarding_smart(), S::current().onboarding_ai_assistant_works_with_other()},
    };
    for (const auto &p : pillars) {
        auto *card = new QFrame(row);
        card->setObjectName(QStringLiteral("featurePillar"));
        // The selector names the card's id so that the background and radius stay on the card and
        // are not inherited by the labels inside it.
        card->setStyleSheet(QStringLiteral("#featurePillar { background: rgba(91,117,83,0.07); border-radius: 14px; }"));
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(8, 12, 8, 12);
        auto *icon = new QLabel(p.icon, card);
        icon->setFixedSize(44, 44);
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("background: rgba(91,117,83,0.14); border-radius: 12px; color: %1;")
                                .arg(brand().name()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto *title = new QLabel(p.title, card);
        title->setObjectName(QStringLiteral("featurePillarTitle"));
        QFont bold = title->font();
        bold.setWeight(QFont::Bold);
        title->setFont(bold);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        auto *text = new QLabel(p.text, card);
        QFont small = text->font();
        small.setPixelSize(11);
        text->setFont(small);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(text);
        column->addStretch(1);
        layout->addWidget(card, 1, Qt::AlignTop);
    }
    return row;
}

// Actions for a user with no recent vaults, strongest look first: filled, tonal, then outlined.
// Each button is created only if its callback is set, and this is why the click handlers can call
// the callback without testing it again.
QWidget *VaultWelcomeScreen::buildWelcomeActions() {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("welcomeActions"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_config.onCreateVault) {
        auto *create = filled(S::current().onboarding_create_a_vault_to_get(), QStringLiteral("welcome_create"), 50, box);
        connect(create, &QPushButton::clicked, this, &VaultWelcomeScreen::showCompactCreateDialog);
        column->addWidget(create);
        column->addSpacing(12);
    }
    if (m_config.onOpenExampleVault) {
        auto *example = tonal(S::current().onboarding_open_example_vault(), QStringLiteral("welcome_open_example"), 48, box);
        connect(example, &QPushButton::clicked, this, [this] { m_config.onOpenExampleVault(); });
        column->addWidget(example);
        column->addSpacing(12);
    }
    QPushButton *open = nullptr;
    if (m_config.onOpenVault) {
        open = outlined(S::current().onboarding_open_existing_vault(), QStringLiteral("welcome_open_existing"), 44, box);
        connect(open, &QPushButton::clicked, this, [this] { m_config.onOpenVault(); });
    }
    QPushButton *cloud = nullptr;
    if (m_config.onSyncFromCloud) {
        cloud = outlined(S::current().onboarding_sync_from_cloud(), QStringLiteral("welcome_sync_cloud"), 44, box);
        connect(cloud, &QPushButton::clicked, this, [this] { m_config.onSyncFromCloud(); });
    }
    // The adaptive pair needs two buttons. When only one of them exists it goes straight into the
    // column and takes the full width.
    if (open && cloud)
        column->addWidget(new AdaptiveButtonPair(open, cloud, box));
    else if (open || cloud)
        column->addWidget(open ? open : cloud);
    if (m_config.onOpenFromHub) {
        column->addSpacing(10);
        auto *hub = outlined(S::current().onboarding_open_a_vault_from_a(), QStringLiteral("welcome_open_hub"), 44, box);
        connect(hub, &QPushButton::clicked, this, [this] { m_config.onOpenFromHub(); });
        column->addWidget(hub);
    }
    if (m_config.onImportAllVaults) {
        column->addSpacing(10);
        auto *all = outlined(S::current().onboarding_import_all_vaults(), QStringLiteral("welcome_import_all"), 44, box);
        connect(all, &QPushButton::clicked, this, [this] { m_config.onImportAllVaults(); });
        column->addWidget(all);
    }
    return box;
}

// Builds the card with a fixed header and a scrolling list of rows. With shrinkable set, the list
// may be squeezed by its surroundings; without it the list has one fixed height, which suits the
// compact column that scrolls as a whole.
QWidget *VaultWelcomeScreen::buildRecentVaultsList(bool shrinkable) {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("recentVaultsCard"));
    card->setStyleSheet(QStringLiteral("#recentVaultsCard { background: rgba(91,117,83,0.05);"
                                       " border: 1px solid rgba(128,128,128,0.3); border-radius: 14px; }"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    header->addWidget(new QLabel(QStringLiteral("🕘"), card));
    auto *title = new QLabel(S::current().onboarding_open_recent_vault(), card);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    header->addWidget(title, 1);
    // Counts the filtered list, so the number matches the rows shown even when the config
    // contained blank entries.
    auto *badge = new QLabel(QString::number(m_recent.size()), card);
    badge->setObjectName(QStringLiteral("recentVaultCount"));
    badge->setStyleSheet(QStringLiteral("background: rgba(91,117,83,0.16); border-radius: 8px; padding: 1px 7px;"));
    header->addWidget(badge);
    column->addLayout(header);
    column->addWidget(thinRule(card));

    auto *scroll = new QScrollArea(card);
    scroll->setObjectName(QStringLiteral("recentVaultScrollBox"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    // The path is copied into each handler, because the loop variable is gone by the time of the
    // click. A rule goes above every row but the first.
    for (int i = 0; i < m_recent.size(); ++i) {
        const QString path = m_recent[i];
        if (i > 0)
            rowsLayout->addWidget(thinRule(rows));
        rowsLayout->addWidget(new RecentRow(labelOf(path), path,
                                            [this, path] {
                                                // Rows appear even without this callback, so it is
                                                // tested here; a click then does nothing. The
                                                // returned task is not awaited, so the handler does
                                                // not wait for the vault to open.
                                                if (m_config.onOpenRecentVault)
                                                    m_config.onOpenRecentVault(path);
                                            },
                                            rows));
    }
    scroll->setWidget(rows);
    // Has to be measured after the rows are added, since the hint depends on them. Rows of 400 px
    // are capped at 260: a shrinkable list may then range from 60 to 260, a fixed one stays at
    // 260. Rows of 48 px give 48 for both limits, so a short list never gets empty space below it.
    const int natural = rows->sizeHint().height();
    const int cap = std::min(natural, 260);
    scroll->setMaximumHeight(cap);
    scroll->setMinimumHeight(shrinkable ? std::min(cap, 60) : cap);
    column->addWidget(scroll, shrinkable ? 1 : 0);
    return card;
}

QWidget *VaultWelcomeScreen::buildDivider() {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("welcomeOrDivider"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(thinRule(box), 1);
    auto *word = new QLabel(S::current().onboarding_or(), box);
    QFont small = word->font();
    small.setPointSizeF(12);
    word->setFont(small);
    row->addWidget(word);
    row->addWidget(thinRule(box), 1);
    return box;
}

// Actions shown beneath the recent list. They share object names such as welcome_open_example with
// buildWelcomeActions, which works because the constructor uses only one of the two methods for a
// screen.
QWidget *VaultWelcomeScreen::buildRecentActions() {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("recentActions"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // A plain row, not the adaptive pair: these two stay side by side at any width, and a single
    // one fills the row.
    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    if (m_config.onOpenVault) {
        auto *other = outlined(S::current().onboarding_open_other(), QStringLiteral("welcome_open_other"), 44, box);
        connect(other, &QPushButton::clicked, this, [this] { m_config.onOpenVault(); });
        pair->addWidget(other, 1);
    }
    if (m_config.onCreateVault) {
        auto *create = filled(S::current().onboarding_create_new_vault(), QStringLiteral("welcome_create_new"), 44, box);
        connect(create, &QPushButton::clicked, this, &VaultWelcomeScreen::showCompactCreateDialog);
        pair->addWidget(create, 1);
    }
    column->addLayout(pair);
    if (m_config.onOpenExampleVault) {
        auto *example = tonal(S::current().onboarding_open_example_vault(), QStringLiteral("welcome_open_example"), 44, box);
        connect(example, &QPushButton::clicked, this, [this] { m_config.onOpenExampleVault(); });
        column->addWidget(example);
    }
    if (m_config.onSyncFromCloud) {
        auto *cloud = outlined(S::current().onboarding_sync_from_cloud(), QStringLiteral("welcome_sync_cloud"), 44, box);
        connect(cloud, &QPushButton::clicked, this, [this] { m_config.onSyncFromCloud(); });
        column->addWidget(cloud);
    }
    if (m_config.onOpenFromHub) {
        auto *hub = outlined(S::current().onboarding_open_a_vault_from_a(), QStringLiteral("welcome_open_hub"), 44, box);
        connect(hub, &QPushButton::clicked, this, [this] { m_config.onOpenFromHub(); });
        column->addWidget(hub);
    }
    if (m_config.onImportAllVaults) {
        auto *all = outlined(S::current().onboarding_import_all_vaults(), QStringLiteral("welcome_import_all"), 44, box);
        connect(all, &QPushButton::clicked, this, [this] { m_config.onImportAllVaults(); });
        column->addWidget(all);
    }
    return box;
}

} // namespace zd
