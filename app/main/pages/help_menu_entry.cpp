#include "main/pages/help_menu_entry.h"

#include "core/ai/ai_service.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page.h"
#include "core/review/store_review_link.h"
#include "main/pages/about_entry.h"
#include "main/wiring/review_prompt_wiring.h"
#include "main/pages/settings_center_entry.h"
#include "main/pages/user_guide_entry.h"
#include "main/library/library_chrome.h"
#include "theme/color_scheme.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"
#include "utils/detached_task.h"
#include "views/commands/shortcut_cheatsheet_dialog.h"
#include "views/welcome/welcome_dialog.h"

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
constexpr char32_t kRateAppIcon = 0xE838;
const QString kAiSetup = QStringLiteral("ai_setup");
const QString kFeatureTour = QStringLiteral("feature_tour");
const QString kShortcuts = QStringLiteral("shortcuts");
const QString kAbout = QStringLiteral("about");
const QString kRateApp = QStringLiteral("rate_app");

FrostedMenuEntry entry(const QString &id, const QString &label, char32_t icon) {
    FrostedMenuEntry e = FrostedMenuEntry::item(label, id);
    e.icon = icon;
    e.semanticsIdentifier = QStringLiteral("help_") + id;
    return e;
}

} // namespace

QStringList helpMenuEntryIds(bool aiConnected) {
    QStringList ids{kUserGuide};
    if (!aiConnected)
        ids << kAiSetup;
    ids << kFeatureTour << kShortcuts << kAbout;
    if (rateAppEntryVisible())
        ids << kRateApp;
    return ids;
}

QCoro::Task<void> openHelpMenu(HomePage &page, QWidget *anchor) {
    QPointer<HomePage> home(&page);
    const AppLocalizations &s = S::current();
    std::vector<FrostedMenuEntry> entries;
    for (const QString &id : helpMenuEntryIds(AiService::instance().availability())) {
        if (id == kUserGuide)
            entries.push_back(entry(id, s.help_user_guide(), kUserGuideIcon));
        else if (id == kAiSetup)
            entries.push_back(entry(id, s.help_menu_ai_not_connected(), kAiSetupIcon));
        else if (id == kFeatureTour)
            entries.push_back(entry(id, s.welcome_feature_tour(), kFeatureTourIcon));
        else if (id == kShortcuts)
            entries.push_back(entry(id, s.help_keyboard_shortcuts(), kShortcutsIcon));
        else if (id == kAbout)
            entries.push_back(entry(id, s.pref_about(), kAboutIcon));
        else if (id == kRateApp)
            entries.push_back(entry(id, s.review_notice_action(), kRateAppIcon));
    }
    const ColorScheme scheme = library_chrome::schemeFor(anchor);
    FrostedMenuOptions options;
    options.width = 220;
    options.globalPosition = anchor->mapToGlobal(QPoint(48, 0));
    const std::optional<QVariant> chosen =
        co_await showFrostedMenu(anchor, std::move(entries), scheme.onSurface, scheme.surface, options);
    if (!home || !chosen)
        co_return;
    const QString id = chosen->toString();
    if (id == kUserGuide)
        openHelpPage(*home);
    else if (id == kAiSetup)
        co_await openSettingsCenter(*home, QStringLiteral("aiSettings"));
    else if (id == kFeatureTour)
        co_await showWelcomeDialog(home);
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
    QObject::connect(button, &QToolButton::clicked, button, [home, button] {
        if (home)
            runDetachedTask(openHelpMenu(*home, button), QStringLiteral("[Help] the help menu"));
    });
    return button;
}

} // namespace zd
