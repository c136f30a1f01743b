/*
 * Follows the pane's scroll offset and keeps at most one current title bar, built from a snapshot
 * of the note. Scrolling enters through update, a note or mode switch through paneChanged, and a
 * change of the note through its own signal; all end in refresh, which discards the old bar and
 * builds a new one if `m_shown` is set.
 */
#include "views/pane/pane_mini_header.h"

#include "folivane/view/scroll_position.h"
#include "models/note/note_entry.h"
#include "services/reminders/reminder_store.h"
#include "theme/colors.h"
#include "ui/common/mini_header_bar.h"
#include "views/pane/editor_pane.h"

#include <algorithm>

namespace zd {

PaneMiniHeader::PaneMiniHeader(EditorPane &pane, std::shared_ptr<folivane::ScrollController> scroll)
    : QObject(&pane), m_pane(pane), m_scroll(std::move(scroll)) {
    m_listener = m_scroll->addListener([this] { update(); });
}

PaneMiniHeader::~PaneMiniHeader() {
    m_scroll->removeListener(m_listener);
    QObject::disconnect(m_noteChanged);
    delete m_bar;
}

bool PaneMiniHeader::wanted() const { return m_pane.isWysiwyg() && m_pane.entry() && m_scroll->offset() > kThreshold; }

void PaneMiniHeader::update() {
    // Runs on each scroll step, so the bar is rebuilt only when the threshold is crossed. An
    // offset of exactly 72 still counts as not scrolled.
    if (wanted() == m_shown)
        return;
    m_shown = !m_shown;
    refresh();
}

void PaneMiniHeader::paneChanged() {
    // Refreshes even if the bar stays shown, because it may still carry the previous note's title.
    m_shown = wanted();
    refresh();
}

void PaneMiniHeader::refresh() {
    QObject::disconnect(m_noteChanged);
    // The bar may be the one whose click scrolled to the top: it goes after its event.
    if (m_bar) {
        m_bar->hide();
        m_bar->deleteLater();
        m_bar = nullptr;
    }
    const std::shared_ptr<NoteEntry> note = m_pane.entry();
    if (!m_shown || !note)
        return;
    const NoteMeta &meta = note->meta();
    MiniHeaderBar::Config config;
    config.title = note->title();
    config.pinned = meta.pinned;
    config.hasNotePassword = meta.hasNp;
    config.hasReminder = noteHasReminder(note->id(), meta.remindAtMs);
    QPointer<EditorPane> pane(&m_pane);
    config.onScrollToTop = [pane] {
        if (pane)
            pane->jumpScroll(0);
    };
    // The bar holds the note weakly, so an open bar does not keep a closed note alive.
    config.onOpenReminder = [pane, weak = std::weak_ptr<NoteEntry>(note)] {
        const std::shared_ptr<NoteEntry> shownNote = weak.lock();
        if (pane && shownNote && pane->inputs().onOpenReminder)
            pane->inputs().onOpenReminder(shownNote);
    };
    config.paperColor = m_pane.paperColor().isValid() ? m_pane.paperColor() : QColor(Qt::white);
    config.inkColor = getSubtleInkColor(config.paperColor);
    m_bar = new MiniHeaderBar(std::move(config), &m_pane);
    // A rename or a pin shows at once.
    m_noteChanged = note->onChanged(this, [this] { refresh(); });
    place();
    m_bar->show();
    m_bar->raise();
}

void PaneMiniHeader::place() {
    if (!m_bar)
        return;
    // A pane 800 wide gets a 300 wide bar at x 250; one 200 wide gets a 200 wide bar at x 0.
    const int width = std::min(300, m_pane.width());
    m_bar->setGeometry((m_pane.width() - width) / 2, 4, width, m_bar->height());
}

} // namespace zd
