/*
 * Gives each section action a stable name and builds the menu entries for the actions that suit a
 * section. Entries carry a value, either from the menu's own valueOf or the action's name, and
 * sectionMenuActionNamed turns such a name back into the action. Free boards get the appearance,
 * background and export entries in addition to those shared with column sections.
 */
#include "views/editor/section_commands.h"

#include "l10n/localization_scope.h"

namespace zd {

// These names double as menu values, so they must stay distinct and are not translated. The switch
// has no default; a value outside the enum gets an empty name.
QString sectionMenuActionName(SectionMenuAction action) {
    switch (action) {
    case SectionMenuAction::rename: return QStringLiteral("rename");
    case SectionMenuAction::appearanceQuiet: return QStringLiteral("appearanceQuiet");
    case SectionMenuAction::appearancePaper: return QStringLiteral("appearancePaper");
    case SectionMenuAction::appearanceBoard: return QStringLiteral("appearanceBoard");
    case SectionMenuAction::background: return QStringLiteral("background");
    case SectionMenuAction::twoColumns: return QStringLiteral("twoColumns");
    case SectionMenuAction::threeColumns: return QStringLiteral("threeColumns");
    case SectionMenuAction::free: return QStringLiteral("free");
    case SectionMenuAction::exportCanvas: return QStringLiteral("exportCanvas");
    case SectionMenuAction::dissolve: return QStringLiteral("dissolve");
    }
    return {};
}

// Searches by the names above, so the two directions cannot drift apart. The match is
// case-sensitive, and an action has to be in kSectionMenuActions to be found.
std::optional<SectionMenuAction> sectionMenuActionNamed(const QString &name) {
    for (SectionMenuAction action : kSectionMenuActions)
        if (sectionMenuActionName(action) == name)
            return action;
    return std::nullopt;
}

namespace {

FrostedMenuEntry entry(const SectionCommandMenu &menu, SectionMenuAction action, QString label, char32_t icon,
                       bool chosen = false) {
    FrostedMenuEntry e;
    // A menu that mixes section commands with entries of its own can supply valueOf to tell them
    // apart; otherwise the plain name is the value.
    e.value = menu.valueOf ? menu.valueOf(action) : QVariant(sectionMenuActionName(action));
    e.label = std::move(label);
    e.icon = icon;
    e.selected = chosen;
    e.submenuWidth = kSectionMenuWidth;
    return e;
}

// The parent row gets no value of its own, as the actions belong to its children. The hint shows
// the present choice without opening the submenu.
FrostedMenuEntry submenu(QString label, char32_t icon, QString hint, std::vector<FrostedMenuEntry> children) {
    FrostedMenuEntry e;
    e.label = std::move(label);
    e.icon = icon;
    e.submenuHint = std::move(hint);
    e.children = std::move(children);
    e.submenuWidth = kSectionMenuWidth;
    return e;
}

} // namespace

// A free board gives seven rows, counting the separator: rename, appearance, background, layout,
// export, separator and dissolve. A column section gives four: rename, layout, separator and
// dissolve.
std::vector<FrostedMenuEntry> buildSectionCommandEntries(const SectionCommandMenu &menu) {
    const auto &t = S::current();
    std::vector<FrostedMenuEntry> out;
    out.push_back(entry(menu, SectionMenuAction::rename, t.section_menu_rename(), kSectionIconRename));
    if (menu.isFree) {
        const SpatialAppearance a = menu.appearance;
        // Quiet is the fallback of this chain, so an appearance that is neither board nor paper is
        // shown as quiet.
        const QString current = a == SpatialAppearance::board   ? t.section_menu_board()
                                : a == SpatialAppearance::paper ? t.section_menu_paper()
                                                                : t.section_menu_quiet();
        out.push_back(submenu(t.section_menu_appearance(), kSectionIconAppearance, current,
                              {entry(menu, SectionMenuAction::appearanceQuiet, t.section_menu_quiet(), kSectionIconQuiet,
                                     a == SpatialAppearance::quiet),
                               entry(menu, SectionMenuAction::appearancePaper, t.section_menu_paper(), kSectionIconPaper,
                                     a == SpatialAppearance::paper),
                               entry(menu, SectionMenuAction::appearanceBoard, t.section_menu_board(), kSectionIconBoard,
                                     a == SpatialAppearance::board)}));
        out.push_back(entry(menu, SectionMenuAction::background, t.section_menu_background(), kSectionIconBackground));
    }
    // A free board still carries a column count, so isFree is tested first; otherwise a board with
    // a count of 2 would show two layouts as chosen.
    std::vector<FrostedMenuEntry> layouts{
        entry(menu, SectionMenuAction::twoColumns, t.section_menu_two_columns(), kSectionIconTwoColumns,
              !menu.isFree && menu.columnCount == 2),
        entry(menu, SectionMenuAction::threeColumns, t.section_menu_three_columns(), kSectionIconThreeColumns,
              !menu.isFree && menu.columnCount == 3)};
    // With free layout disabled the choice is left out, yet a section that is already free keeps
    // "free" as its layout hint below.
    if (menu.freeLayoutEnabled)
        layouts.push_back(entry(menu, SectionMenuAction::free, t.section_menu_free(), kSectionIconFree, menu.isFree));
    // Follows the same order as the marks above: free first, then three columns, and two columns
    // for any other count.
    const QString layoutNow = menu.isFree               ? t.section_menu_free()
                              : menu.columnCount == 3 ? t.section_menu_three_columns()
                                                      : t.section_menu_two_columns();
    out.push_back(submenu(t.section_menu_layout(), kSectionIconLayout, layoutNow, std::move(layouts)));
    // Only free boards are offered the export, which matches the canvas file being built from a
    // free section.
    if (menu.isFree)
        out.push_back(entry(menu, SectionMenuAction::exportCanvas, t.section_menu_export(), kSectionIconExport));
    out.push_back(FrostedMenuEntry::separator());
    out.push_back(entry(menu, SectionMenuAction::dissolve, t.section_menu_dissolve(), kSectionIconDissolve));
    return out;
}

} // namespace zd
