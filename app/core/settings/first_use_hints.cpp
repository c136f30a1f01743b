/*
 * Decides whether a hint may show by combining the master switch with what is recorded as seen.
 * Three hints read the settings record passed in, while the AI and graph hints read the
 * process-wide copies and so need no record. A reset edits a record taken by value and hands it
 * back for the caller to store.
 */
#include "core/settings/first_use_hints.h"

#include "core/settings/settings_service.h"

namespace zd {

FirstUseHintCopies FirstUseHintCopies::of(const AppSettings &settings) {
    return {settings.firstUseHintsEnabled, settings.aiGhostHintShownCount, settings.graphLinkSourceHintSeen};
}

FirstUseHintCopies FirstUseHintCopies::current() {
    const SettingsService &s = SettingsService::instance();
    return {s.firstUseHintsEnabled(), s.aiGhostHintShownCount(), s.graphLinkSourceHintSeen()};
}

namespace FirstUseHints {

bool canShow(FirstUseHint hint, const FirstUseHintCopies &copies, const AppSettings *settings) {
    if (!copies.enabled)
        return false;
    switch (hint) {
    case FirstUseHint::blockDrag: return settings && !settings->blockDragHintShown;
    case FirstUseHint::pageInkGesture: return settings && !settings->pageInkGestureHintShown;
    case FirstUseHint::sectionOverview: return settings && !settings->sectionOverviewHintShown;
    // With a limit of 3, counts 0 to 2 still show the hint and 3 hides it.
    case FirstUseHint::aiGhostTeaching: return copies.aiGhostShownCount < kAiGhostTeachingShowings;
    case FirstUseHint::graphLinkSourcePlusN: return !copies.graphLinkSourceSeen;
    }
    return false;
}

bool canShow(FirstUseHint hint, const AppSettings *settings) {
    return canShow(hint, FirstUseHintCopies::current(), settings);
}

AppSettings resetSeen(AppSettings settings) {
    // The master switch keeps its value, so a user who turned hints off still sees none.
    settings.blockDragHintShown = false;
    settings.pageInkGestureHintShown = false;
    settings.sectionOverviewHintShown = false;
    settings.aiGhostHintShownCount = 0;
    settings.graphLinkSourceHintSeen = false;
    return settings;
}

} // namespace FirstUseHints

} // namespace zd
