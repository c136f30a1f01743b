#pragma once
// The section commands as frosted menu entries: rename, the look of a free board, the layout
// (two or three columns, a free board) and dissolving, with the current choice marked. The
// header bar's menu and the free board's empty-area menu both list them; each caller decides
// what value an entry carries.
#include "views/editor/section_menu_action.h"

#include "core/canvas/spatial_card_look.h"
#include "ui/common/frosted_menu.h"

#include <QVariant>

#include <functional>
#include <vector>

namespace zd {

// Icons of the section commands (Material Symbols Outlined).
inline constexpr char32_t kSectionIconRename = 0xF097;
inline constexpr char32_t kSectionIconAppearance = 0xE871;
inline constexpr char32_t kSectionIconQuiet = 0xE26C;
inline constexpr char32_t kSectionIconPaper = 0xF1FC;
inline constexpr char32_t kSectionIconBoard = 0xE871;
inline constexpr char32_t kSectionIconBackground = 0xE23A;
inline constexpr char32_t kSectionIconLayout = 0xE8F1;
inline constexpr char32_t kSectionIconTwoColumns = 0xE8EC;
inline constexpr char32_t kSectionIconThreeColumns = 0xE8F3;
inline constexpr char32_t kSectionIconFree = 0xE013;
inline constexpr char32_t kSectionIconExport = 0xF09B;
inline constexpr char32_t kSectionIconDissolve = 0xE8E9;
// Every entry and submenu of the section menus is this wide.
inline constexpr double kSectionMenuWidth = 220;

struct SectionCommandMenu {
    // The value an entry of the action carries.
    std::function<QVariant(SectionMenuAction)> valueOf;
    bool isFree = false;
    bool freeLayoutEnabled = true;
    // The stored count (any integer; only 2 and 3 are marked).
    int columnCount = 2;
    SpatialAppearance appearance = SpatialAppearance::quiet;
};

// Rename; for a free board the appearance submenu and its background colour; the layout submenu (2 and 3 columns, and the
// free board when it is offered); for a free board the canvas export; a separator; dissolve.
std::vector<FrostedMenuEntry> buildSectionCommandEntries(const SectionCommandMenu &menu);

} // namespace zd
