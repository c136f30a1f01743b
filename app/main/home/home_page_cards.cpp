/*
 * Puts a grid of note cards into the library pane as a body of the slot and feeds it. On each
 * refresh a closure collects the notes from the titles list and the current note and selection
 * from the page, adds the callbacks for taps, menus and tags, and hands the whole record to the
 * grid. Notes are opened through one shared opener that outlives the single refresh. The closures
 * hold the widgets and the page weakly and check them before use.
 */
#include "main/home/home_page_cards.h"

#include "core/diagram/diagram_render_service.h"
#include "main/home/home_page_state.h"
#include "main/home/library_body_slot.h"
#include "main/library/library_sidebar.h"
#include "main/vault/vault_session.h"
#include "models/note/note_entry.h"
#include "ui/library/library_list_body.h"
#include "ui/library/note_card_grid.h"
#include "ui/library/tile_gestures.h"

#include <QPointer>

namespace zd {

NoteCardGrid *attachCardGrid(HomePageState &state, LibrarySidebar &sidebar, LibraryBodySlot &slot,
                             LibraryListBody &list, HomeCardGridHooks hooks) {
    auto *grid = new NoteCardGrid(vaultCardPreviewSource(), sidebar.libraryPane());
    QPointer<HomePageState> page(&state);
    QPointer<LibraryListBody> body(&list);
    QPointer<LibrarySidebar> side(&sidebar);
    QPointer<NoteCardGrid> cards(grid);
    // Shared, so that the opener and the callbacks made at each refresh use one copy of the hooks.
    const auto open = std::make_shared<HomeCardGridHooks>(std::move(hooks));
    // Made once, outside the refresh closure, so a tap after a refresh reaches the same opener as
    // a tap before it.
    const auto opener = std::make_shared<LatestNoteOpener>(
        [open](std::shared_ptr<NoteEntry> note) -> QCoro::Task<void> {
            if (!open->openNote)
                co_return;
            QCoro::Task<void> opening = open->openNote(std::move(note));
            co_await std::move(opening);
        },
        [open] {
            if (open->rebuildPage)
                open->rebuildPage();
        });
    // Run by the slot while the cards show, after the titles list's refresh whose order it reads.
    const auto fill = [page, body, side, cards, open, opener] {
        if (!page || !body || !side || !cards)
            return;
        NoteCardGridInputs in;
        in.notes = body->titles();
        const auto current = page->currentNote();
        // Empty when no note is open, so no card's path can match by accident.
        in.currentNotePath = current ? std::optional<QString>(current->file()) : std::nullopt;
        const QStringList selected = page->selectedNotePaths();
        in.selectedNotePaths = QSet<QString>(selected.cbegin(), selected.cend());
        in.multiSelectMode = page->isMultiSelectMode();
        // A tap edits the selection in multi-selection, else opens the note (the sidebar
        // first folds away on a narrow window).
        in.onOpenNote = [page, side, opener](std::shared_ptr<NoteEntry> note) {
            if (!page || !note)
                return;
            if (page->isMultiSelectMode()) {
                page->toggleNoteSelection(*note);
                // The anchor follows the last tapped card, whether the tap selected or deselected
                // it.
                page->setSelectionAnchorPath(note->file());
                return;
            }
            const QWidget *top = side ? side->window() : nullptr;
            // Either sign of a narrow layout is enough. With the sidebar gone neither holds, and
            // the note opens without folding anything.
            if ((side && side->isPhoneLayout()) || (top && top->width() < LibraryListBody::kNarrowOpenWidth))
                page->setSidebarCollapsed(true);
            opener->request(std::move(note));
        };
        in.onNoteContextMenu = [open](QPoint at, std::shared_ptr<NoteEntry> note) {
            if (open->noteMenu)
                open->noteMenu(std::move(note), at);
        };
        in.onNoteLongPress = [page, side, open](QPoint at, std::shared_ptr<NoteEntry> note) {
            if (!page || !note)
                return;
            const QWidget *top = side ? side->window() : nullptr;
            // A long press starts multi-selection only in a window at least this wide and only
            // when it is not already on. Otherwise, as on a narrow window, it opens the note's
            // menu.
            if (top && top->width() >= LibraryListBody::kLongPressMinWidth && !page->isMultiSelectMode()) {
                page->enterMultiSelectMode(*note);
                page->setSelectionAnchorPath(note->file());
                return;
            }
            if (open->noteMenu)
                open->noteMenu(std::move(note), at);
        };
        in.tagNames = [page](const NoteEntry &note) {
            return page ? note.meta().displayTags(tagsOf(page->session())) : QStringList();
        };
        // Uses the page's own time, and the system's only once the page is gone.
        in.now = [page] { return page ? page->libraryNow() : QDateTime::currentDateTime(); };
        cards->setInputs(std::move(in));
    };
    slot.add(LibraryBody::cards, grid, fill);
    // A diagram entering the cache may improve the pictures of notes that show diagrams.
    QObject::connect(&DiagramRenderService::instance(), &DiagramRenderService::cacheRevisionChanged, grid,
                     [cards] {
                         if (cards)
                             cards->onDiagramCached();
                     });
    return grid;
}

} // namespace zd
