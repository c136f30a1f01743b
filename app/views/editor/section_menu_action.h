#pragma once
// The commands a section offers on its header bar and on the empty area of a free board, in
// the order the menus list them.
#include <QString>

#include <array>
#include <optional>

namespace zd {

enum class SectionMenuAction {
    rename,
    appearanceQuiet,
    appearancePaper,
    appearanceBoard,
    background,
    twoColumns,
    threeColumns,
    free,
    exportCanvas,
    dissolve,
};

inline constexpr std::array<SectionMenuAction, 10> kSectionMenuActions = {
    SectionMenuAction::rename,       SectionMenuAction::appearanceQuiet, SectionMenuAction::appearancePaper,
    SectionMenuAction::appearanceBoard, SectionMenuAction::background,   SectionMenuAction::twoColumns,
    SectionMenuAction::threeColumns, SectionMenuAction::free,            SectionMenuAction::exportCanvas,
    SectionMenuAction::dissolve,
};

// The action's name as the menus' string values carry it ("rename", "twoColumns", ...).
QString sectionMenuActionName(SectionMenuAction action);
// The action of that name; none for any other text.
std::optional<SectionMenuAction> sectionMenuActionNamed(const QString &name);

} // namespace zd
