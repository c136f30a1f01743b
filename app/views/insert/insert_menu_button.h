#pragma once
// The insert button of the editor pane's toolbar: a frosted menu button labelled "Insert" whose
// menu lists every insert item in table order, a separator after each group. An entry is
// disabled when its id is in the button's disabled set or when the button has no action for
// it; choosing an entry runs its action.
#include "core/insert/insert_menu.h"
#include "ui/common/frosted_menu.h"

#include <QSet>

#include <functional>

namespace zd {

class InsertMenuButton : public FrostedMenuButton {
    Q_OBJECT
public:
    static constexpr double kMenuWidth = 220;
    // The ids the toolbar disables while the caret is inside a table cell.
    static const QSet<QString> &kCellDisabledIds();

    InsertMenuButton(InsertMenuActions actions, std::function<QSet<QString>()> disabledIds, QColor surface,
                     QColor onSurface, QWidget *parent = nullptr);

    // The menu's entries as the button builds them when pressed; ids in `hiddenIds` are left
    // out (a divider after one of them is kept).
    static std::vector<FrostedMenuEntry> entries(const InsertMenuActions &actions, const QSet<QString> &disabledIds,
                                                 const QSet<QString> &hiddenIds = {});
    // The ids the menu leaves out when it opens (none when not set).
    void setHiddenIds(std::function<QSet<QString>()> hiddenIds) { *m_hidden = std::move(hiddenIds); }
    static QString tooltipText();
    const InsertMenuActions &actions() const { return *m_actions; }

private:
    using IdsFn = std::function<QSet<QString>()>;
    InsertMenuButton(InsertMenuActions actions, std::function<QSet<QString>()> disabledIds, std::shared_ptr<IdsFn> hidden,
                     QColor surface, QColor onSurface, QWidget *parent);

    std::shared_ptr<InsertMenuActions> m_actions;
    std::shared_ptr<IdsFn> m_hidden;
};

} // namespace zd
