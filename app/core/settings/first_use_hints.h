#pragma once
// Whether a first-use hint may still show: a master switch, and what the settings record as
// already seen. The features show the hints and record them as seen themselves.
#include "core/settings/app_settings.h"

namespace zd {

enum class FirstUseHint { blockDrag, pageInkGesture, sectionOverview, aiGhostTeaching, graphLinkSourcePlusN };

// The process-wide copies the settings service keeps between saves: the master switch, how
// often the AI teaching hint showed, and whether the graph's link-source hint was seen.
struct FirstUseHintCopies {
    bool enabled = true;
    int aiGhostShownCount = 0;
    bool graphLinkSourceSeen = false;

    static FirstUseHintCopies of(const AppSettings &settings);
    // The settings service's copies.
    static FirstUseHintCopies current();
};

namespace FirstUseHints {
inline constexpr int kAiGhostTeachingShowings = 3;

// Without a record the hints the record keeps count as seen.
bool canShow(FirstUseHint hint, const FirstUseHintCopies &copies, const AppSettings *settings = nullptr);
bool canShow(FirstUseHint hint, const AppSettings *settings = nullptr);
// The record with every hint unseen (the caller resets the process-wide copies too).
AppSettings resetSeen(AppSettings settings);
} // namespace FirstUseHints

} // namespace zd
