#include "main/home/home_page_state.h"

#include "ui/library/multi_select_toolbar.h"

#include <QPointer>

namespace zd {

MultiSelectToolbar *HomePageState::buildMultiSelectToolbar(MultiSelectToolbar *current, QWidget *parent) {
    if (!isMultiSelectMode())
        return nullptr;
    // The count is of the selected paths, also of notes that no list shows now.
    const int count = selectedCount();
    if (current) {
        current->setSelectedCount(count);
        return current;
    }
    QPointer<HomePageState> self(this);
    MultiSelectToolbar::Actions actions;
    // Select All takes every note of the vault, whatever the filters show.
    actions.onSelectAll = [self] {
        if (self)
            self->selectAllNotes(self->notes());
    };
    actions.onExit = [self] {
        if (self)
            self->exitMultiSelectMode();
    };
    // Invert keeps the notes outside the current view as they are.
    actions.onInvertSelection = [self] {
        if (self)
            self->invertSelection(self->getDisplayedNotesList());
    };
    return new MultiSelectToolbar(count, std::move(actions), m_clock, parent);
}

} // namespace zd
