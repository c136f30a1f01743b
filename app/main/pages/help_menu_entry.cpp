/*
 * Builds the help button, its menu and the dots that announce a newer build. helpMenuEntryIds
 * decides which entries exist and in what order; openHelpMenu turns each id into a row, waits for
 * the choice and dispatches on the same id. The id is thus the one link between a row and its
 * action, and a new entry needs a place in the list, in the row building and in the dispatch. The
 * dots take their visibility from the update service's state.
 */
#include "main/pages/help_menu_entry.h"

#include "core/ai/ai_service.h"
#include "core/update/update_service.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page.h"
#include "core/review/store_review_link.h"
#include "main/pages/about_entry.h"
#include "main/wiring/review_prompt_wiring.h"
#include "main/pages/settings_center_entry.h"
#include "main/pages/user_guide_entry.h"
#include "main/library/library_chrome.h"
#include "main/vault/example_vault_open.h"
#include "theme/color_scheme.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"
#include "ui/common/tap_frame.h"
#include "utils/detached_task.h"
#include "views/commands/shortcut_cheatsheet_dialog.h"
#include "views/welcome/welcome_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

namespace zd {

namespace {

constexpr char32_t kHelpIcon = 0xE8FD;
constexpr char32_t kAiSetupIcon = 0xE65F;
constexpr char32_t kFeatureTourIcon = 0xE87A;
constexpr char32_t kShortcutsIcon = 0xE312;
constexpr char32_t kUserGuideIcon = 0xEA19;
const QString kUserGuide = QStringLiteral("user_guide");
constexpr char32_t kAboutIcon = 0xE88E;
constexpr char32_t kRateAppIcon = 0xF07C;
constexpr char32_t kExampleLibraryIcon = 0xE0E0;
const QString kExampleLibrary = QStringLiteral("example_library");
const QString kAiSetup = QStringLiteral("ai_setup");
const QString kFeatureTour = QStringLiteral("feature_tour");
const QString kShortcuts = QStringLiteral("shortcuts");
const QString kAbout = QStringLiteral("about");
const QString kRateApp = QStringLiteral("rate_app");

// The id serves twice: as the value the menu returns and, prefixed, as the semantics identifier,
// so "shortcuts" becomes "help_shortcuts".
FrostedMenuEntry entry(const QString &id, const QString &label, char32_t icon) {
    FrostedMenuEntry e = FrostedMenuEntry::item(label, id);
    e.icon = icon;
    e.semanticsIdentifier = QStringLiteral("help_") + id;
    return e;
}

// The dot that marks a newer build: 8 pixels in the primary colour.
QWidget *updateDot(const QColor &primary, const QString &name, QWidget *parent) {
    auto *dot = new QWidget(parent);
    dot->setObjectName(name);
    dot->setFixedSize(8, 8);
    // A plain QWidget needs this attribute to be sure of painting its style sheet background.
    dot->setAttribute(Qt::WA_StyledBackground, true);
    // The dot lies on clickable widgets; clicks on it have to reach the button or row beneath.
    dot->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // A radius of 4 is half the side of 8, which makes the square a circle.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(primary.name()));
    return dot;
}

// The "About" row: the info glyph, the label and, while a newer build is offered, the dot.
FrostedMenuEntry aboutEntry(const QString &label, const ColorScheme &scheme) {
    FrostedMenuEntry e;
    e.value = kAbout;
    e.label = label;
    e.semanticsIdentifier = QStringLiteral("help_") + kAbout;
    // Label and scheme are captured by value because the builder runs after this function has
    // returned.
    e.builder = [label, scheme](QWidget *parent, FrostedMenuEntry::Close close) -> QWidget * {
        // Closing with kAbout gives the menu the same kind of result as an ordinary row, so the
        // dispatch needs no special case for this one.
        auto *row = new TapFrame([close] { close(QVariant(kAbout)); }, parent);
        row->setObjectName(QStringLiteral("help_") + kAbout);
        row->setCursor(Qt::PointingHandCursor);
        // Asks Qt to repaint the row as the pointer enters and leaves, which the :hover rule below
        // relies on.
        row->setAttribute(Qt::WA_Hover, true);
        QColor hover = scheme.onSurface;
        hover.setAlphaF(0.06);
        // The selectors name the row by its object name, so "help_about" here has to stay equal to
        // "help_" plus kAbout.
        row->setStyleSheet(QStringLiteral("#help_about { border-radius: 8px; } #help_about:hover { background: %1; }")
                               .arg(hover.name(QColor::HexArgb)));
        QColor ink = scheme.onSurface;
        ink.setAlphaF(0.85);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(12);
        auto *glyph = new QLabel(MaterialIcons::text(kAboutIcon), row);
        glyph->setFont(MaterialIcons::font(18));
        auto *text = new QLabel(label, row);
        for (QLabel *l : {glyph, text}) {
            l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ink.name(QColor::HexArgb)));
            // Both labels let the mouse through; otherwise they would take the hover and the tap
            // meant for the row.
            l->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        }
        h->addWidget(glyph);
        h->addWidget(text, 1);
        QWidget *dot = updateDot(scheme.primary, QStringLiteral("help_about_update_dot"), row);
        // Read once while the row is built. Unlike the dot on the button, this one does not follow
        // later state changes; the next opening of the menu builds a new row.
        dot->setVisible(UpdateService::instance().state() == UpdateState::available);
        h->addWidget(dot, 0, Qt::AlignVCenter);
        return row;
    };
    return e;
}

} // namespace

// With the assistant connected, no example vault and no rating entry, the result is user_guide,
// feature_tour, shortcuts, about. The three optional ids are inserted at their places without
// moving the others.
QStringList helpMenuEntryIds(bool aiConnected) {
    QStringList ids;
    if (!aiConnected)
        ids << kAiSetup;
    ids << kUserGuide << kFeatureTour;
    if (exampleVaultAvailable())
        ids << kExampleLibrary;
    ids << kShortcuts;
    if (rateAppEntryVisible())
        ids << kRateApp;
    ids << kAbout;
    return ids;
}

QCoro::Task<void> openHelpMenu(HomePage &page, QWidget *anchor) {
    QPointer<HomePage> home(&page);
    const AppLocalizations &s = S::current();
    const ColorScheme scheme = library_chrome::schemeFor(anchor);
    std::vector<FrostedMenuEntry> entries;
    for (const QString &id : helpMenuEntryIds(AiService::instance().availability())) {
        if (id == kAiSetup)
            entries.push_back(entry(id, s.help_menu_ai_not_connected(), kAiSetupIcon));
        else if (id == kUserGuide)
            entries.push_back(entry(id, s.help_user_guide(), kUserGuideIcon));
        else if (id == kFeatureTour)
            entries.push_back(entry(id, s.welcome_feature_tour(), kFeatureTourIcon));
        else if (id == kExampleLibrary)
            entries.push_back(entry(id, s.onboarding_open_example_vault(), kExampleLibraryIcon));
        else if (id == kShortcuts) {
            entries.push_back(entry(id, s.help_keyboard_shortcuts(), kShortcutsIcon));
            // The separator comes with the shortcuts row, so the rating entry, if there is one,
            // and the about entry form the last group.
            entries.push_back(FrostedMenuEntry::separator());
        } else if (id == kRateApp)
            entries.push_back(entry(id, s.help_rate_app(), kRateAppIcon));
        else if (id == kAbout)
            entries.push_back(aboutEntry(s.pref_about(), scheme));
    }
    FrostedMenuOptions options;
    options.width = 220;
    // The help button is 40 pixels wide, so an offset of 48 from its left edge leaves a gap of 8
    // between button and menu.
    options.globalPosition = anchor->mapToGlobal(QPoint(48, 0));
    const std::optional<QVariant> chosen =
        co_await showFrostedMenu(anchor, std::move(entries), scheme.onSurface, scheme.surface, options);
    // The page may have been destroyed while the menu was open, and a menu that returns no value
    // has nothing to run.
    if (!home || !chosen)
        co_return;
    const QString id = chosen->toString();
    if (id == kUserGuide)
        openHelpPage(*home);
    else if (id == kAiSetup)
        co_await openSettingsCenter(*home, QStringLiteral("aiSettings"));
    else if (id == kFeatureTour)
        co_await showWelcomeDialog(home);
    else if (id == kExampleLibrary)
        runOpenExampleVault(home->state());
    else if (id == kShortcuts)
        co_await showShortcutCheatsheet(home);
    else if (id == kAbout)
        co_await showAboutDialogFromSettings(*home);
    else if (id == kRateApp)
        openRateApp();
}

QToolButton *makeHelpMenuButton(HomePage &page, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("activity_help"));
    button->setAutoRaise(true);
    button->setFixedSize(40, 48);
    button->setText(MaterialIcons::text(kHelpIcon));
    button->setFont(MaterialIcons::font(26));
    button->setToolTip(S::current().tooltip_help());
    QPointer<HomePage> home(&page);
    // The button is the connection's context, and the page is held through a QPointer because the
    // two may not end together.
    QObject::connect(button, &QToolButton::clicked, button, [home, button] {
        if (home)
            runDetachedTask(openHelpMenu(*home, button), QStringLiteral("[Help] the help menu"));
    });
    addHelpButtonUpdateDot(button, UpdateService::instance());
    return button;
}

QWidget *addHelpButtonUpdateDot(QToolButton *button, UpdateService &updates) {
    // On the icon's upper right corner, 2 pixels beyond it: the 26-pixel glyph stands in the
    // middle of the button.
    const int glyph = 26;
    QWidget *dot = updateDot(library_chrome::schemeFor(button).primary, QStringLiteral("activity_help_update_dot"), button);
    // For the 40 by 48 button, x is (40 + 26) / 2 + 2 - 8 = 27 and y is (48 - 26) / 2 - 2 = 9. The
    // dot then ends at 35, 2 pixels right of the glyph's edge at 33, and starts 2 above its top at
    // 11. The position is computed once, so the button must have its final size before this call.
    dot->move((button->width() + glyph) / 2 + 2 - dot->width(), (button->height() - glyph) / 2 - 2);
    const auto follow = [dot](UpdateState state) { dot->setVisible(state == UpdateState::available); };
    // The signal reports changes only, so a build already on offer has to be shown by hand first.
    follow(updates.state());
    // With the dot as context, the connection ends when the dot is destroyed, even though the
    // service lives on.
    QObject::connect(&updates, &UpdateService::stateChanged, dot, follow);
    return dot;
}

} // namespace zd
