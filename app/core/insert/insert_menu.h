#pragma once
// The things a note can have inserted, shared by every menu that offers them: a fixed, ordered
// table of items (id, icon, label, group end), the filter that narrows it to a typed query,
// and the record that maps an item's id to what the menu's owner does with it. Menus never
// decide what an item does: they look its action up by id and run it when there is one.
#include <QString>

#include <functional>
#include <vector>

namespace zd {

struct InsertMenuItem {
    QString id;
    char32_t icon = 0; // a code point of the icon font
    // The label in the current interface language, read each time it is called.
    std::function<QString()> label;
    // The last item of a group: menus put a separator after it.
    bool dividerAfter = false;
};

// The fourteen items in display order, in four groups (1-4, 5-10, 11-13, 14). Created on first
// use and never changed.
const std::vector<InsertMenuItem> &kInsertMenuItems();

// The items whose current label or id contains the trimmed, lower-cased query, in table order;
// an empty (or blank) query gives the whole table.
std::vector<InsertMenuItem> filterInsertMenuItems(const QString &query);

// One action per item id; each may be absent. The owner fills it once and does not change it.
struct InsertMenuActions {
    using Action = std::function<void()>;
    Action onLink;
    Action onImage;
    Action onCodeInline;
    Action onHr;
    Action onTable;
    Action onFenceCode;
    Action onQuote;
    Action onFold;
    Action onAttach;
    Action onMath;
    Action onDiagram;
    Action onCanvas;
    Action onInkCanvas;
    Action onDecoration;

    // The action of an id (exact, case-sensitive); an empty function for an unknown id or an
    // absent action.
    Action forId(const QString &id) const;
};

// The text the overlay list shows when nothing matches.
QString insertMenuNoMatchText();

// The Markdown text of a new table of `rows` content rows and `columns` columns, as the source
// editor inserts it: a line break, the header row of localised "Header" words, the delimiter
// row, then the content rows of "Content" words, each line ended by a line break.
QString markdownTableSkeleton(int rows, int columns);

} // namespace zd
