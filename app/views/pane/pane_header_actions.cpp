// The note header's actions on the open note: what the pane does itself (tags, the fold of the
// metadata row) and what it hands to its host (pin, hide, lock, reminder, date, backlinks).
#include "views/pane/editor_pane.h"
#include "views/chrome/backlinks_panel.h"
#include "views/pane/pane_status_row.h"

#include "core/derived/derived_service.h"
#include "core/tags/tag_service.h"
#include "core/tags/tag_style_colors.h"
#include "services/vault/index_record.h"
#include <QLayout>
#include <QTimer>
#include "services/vault/note_index.h"
#include "theme/colors.h"
#include "views/header/editor_header.h"
#include "views/header/note_footer_builder.h"
#include "views/pane/pane_print.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_shown_text.h"
#include "views/tags/tag_quick_popover.h"

namespace zd {

// Fills in the callbacks of a Host that is not yet in use: PaneHeader takes its Host by value, so
// this has to run before the Host is handed over. The lambdas read m_inputs and m_note when
// called, not when wired.
void EditorPane::wireHeaderActions(PaneHeader::Host &host) {
    host.backlinkCount = [this](const QString &noteId) -> qint64 {
        const DerivedService *derived = m_inputs.vault ? m_inputs.vault->derived() : nullptr;
        // Counts as 0 until the derived service is initialized. The header node stores the number
        // when it is built, so a later count shows only after another refresh.
        return derived && derived->isInitialized() ? derived->getInDegree(noteId) : 0;
    };
    host.tagDotColor = [this](const QString &tag, bool dark) {
        TagService *tags = m_inputs.vault ? m_inputs.vault->tags() : nullptr;
        if (!tags)
            return tagDotColor(tag, TagStyle{}, dark);
        // The header knows a tag by its shown name, while the colour lookup takes an id. A name
        // without an active tag is passed on in place of the id.
        return tagDotColorFromService(tags->findActiveTagIdByName(tag).value_or(tag), *tags, dark);
    };
    host.onEditTags = [this](QWidget *anchor) { openHeaderTagEditor(anchor); };
    // Each action reaches the host for the note shown when it is pressed.
    auto forward = [this](std::function<void(std::shared_ptr<NoteEntry>)> EditorPaneInputs::*field) -> std::function<void()> {
        // An input that is absent at wiring time yields an empty function, which is how the header
        // learns that the action is not offered.
        if (!(m_inputs.*field))
            return nullptr;
        // Captures the member pointer rather than the function, so a press uses the callback
        // m_inputs holds at that moment; hence the second check for an empty one. The listener is
        // connected before the host is called, so a change made during that call is caught as
        // well.
        return [this, field] {
            if (!m_note || !(m_inputs.*field))
                return;
            // The header shows the new flags once the host has changed the note.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = m_note->onChanged(this, [this, connection] {
                // One press gives one refresh: the listener removes itself at the first change.
                // Its handle exists only after onChanged has returned, so the lambda reaches it
                // through the shared pointer. If the host changes nothing at once, the listener
                // waits for the note's next change, whatever causes it.
                QObject::disconnect(*connection);
                refreshHeader();
            });
            (m_inputs.*field)(m_note);
        };
    };
    host.onTogglePin = forward(&EditorPaneInputs::onTogglePin);
    host.onToggleHidden = forward(&EditorPaneInputs::onToggleHidden);
    host.onToggleLock = forward(&EditorPaneInputs::onToggleLock);
    host.onSetReminder = forward(&EditorPaneInputs::onOpenReminder);
    host.onPickDate = forward(&EditorPaneInputs::onPickDate);
    host.onOpenBacklinks = forward(&EditorPaneInputs::onOpenBacklinks);
    host.onToggleMetaPinned = [this] {
        // The flag is flipped on a copy, so m_inputs.settings still has the old value when
        // handleSettingsChanged is entered. The refresh follows that call because the header
        // builder takes headerMetaPinned from the settings.
        AppSettings next = m_inputs.settings;
        next.headerMetaPinned = !next.headerMetaPinned;
        handleSettingsChanged(next);
        refreshHeader();
    };
}

// Serves both layouts: the modern header reaches it through onEditTags, the classic strip through
// its own inputs. Without a tag service, a note or an anchor nothing opens.
void EditorPane::openHeaderTagEditor(QWidget *anchor) {
    TagService *tags = m_inputs.vault ? m_inputs.vault->tags() : nullptr;
    if (!tags || !m_note || !anchor)
        return;
    TagQuickPopoverArgs args;
    args.context = anchor;
    const NoteMeta &meta = m_note->meta();
    // The static ids of tagsV2 take precedence; the plain tags list is used only when the note has
    // no tagsV2.
    args.currentTags = meta.tagsV2 ? meta.tagsV2->staticTagIds() : meta.tags;
    // A note with its own password keeps its text out of the recommendation request.
    args.content = meta.hasNp ? QString() : m_note->text();
    args.noteId = m_note->id();
    args.title = m_note->title();
    args.paper = paperColor();
    QPointer<EditorPane> self(this);
    // Held weakly, so an open popover does not keep a closed note alive.
    std::weak_ptr<NoteEntry> shown = m_note;
    args.apply = [self, shown](const QStringList &chosen) {
        const std::shared_ptr<NoteEntry> note = shown.lock();
        // The popover can outlast the pane or a switch to another note. The choice is dropped
        // unless the pane still shows the very note object it was opened for; otherwise the tags
        // would land on the wrong note.
        if (!self || !note || note != self->m_note)
            return;
        self->applyTagsFromPopover(chosen);
    };
    // The vault needs no check of its own here: a non-null tag service can only have come from it.
    TagQuickPopover::show(*tags, m_inputs.vault->noteIndex(), std::move(args));
}

void EditorPane::applyTagsFromPopover(const QStringList &chosen) {
    TagService *service = m_inputs.vault ? m_inputs.vault->tags() : nullptr;
    if (!service || !m_note)
        return;
    m_note->setTags(chosen, *service);
    // Dirty is set before the listeners run, so they already see the note as unsaved. The header
    // is rebuilt after the tags are in place.
    m_note->setDirty(true);
    m_note->notifyChanged();
    refreshHeader();
    if (m_inputs.onChanged)
        m_inputs.onChanged();
}

} // namespace zd

namespace zd {

// Collects the links into and out of the open note, leaving out links to itself and repeats. Null
// when there is no note, when the derived service is not ready, or when both lists end up empty.
std::shared_ptr<const NoteFooterNode> EditorPane::buildFooterNode() const {
    if (!m_note)
        return nullptr;
    const QString noteId = noteIdFromPath(m_note->file());
    const DerivedService *derived = m_inputs.vault ? m_inputs.vault->derived() : nullptr;
    std::vector<BacklinkEntry> incoming;
    std::vector<BacklinkEntry> outgoing;
    if (derived && derived->isInitialized()) {
        // Titles and whether the note is still there, from the vault's index.
        QHash<QString, QString> titles;
        // Trashed notes are left out of the map, so a link to one is marked as not existing and
        // shows its id instead of a title. The same happens to all links when the vault has no
        // index.
        if (NoteIndex *index = m_inputs.vault->noteIndex())
            for (const IndexRecord &r : index->items())
                if (!r.trashed)
                    titles.insert(r.id, r.title);
        auto entry = [&titles](const QString &id, const std::optional<QString> &block) {
            BacklinkEntry e;
            e.noteId = id;
            const auto it = titles.constFind(id);
            e.exists = it != titles.cend();
            e.title = e.exists ? *it : id;
            e.targetBlockId = block;
            return e;
        };
        QSet<QString> seen;
        for (const BacklinkIndexEntry &link : derived->getBacklinksTo(noteId)) {
            // The key joins note and block: a link from note "a" to block "b1" gives "a#b1", and
            // one without a block gives "a#". Two links from one note to different blocks stay two
            // entries, while a repeat of the same pair is dropped.
            const QString key = link.noteId + QLatin1Char('#') + link.targetBlockId.value_or(QString());
            if (link.noteId == noteId || seen.contains(key))
                continue;
            seen.insert(key);
            incoming.push_back(entry(link.noteId, link.targetBlockId));
        }
        // Emptied between the two passes, so a note linked in both directions appears in both
        // lists.
        seen.clear();
        for (const BacklinkIndexEntry &link : derived->getOutgoingLinksFrom(noteId)) {
            const QString key = link.targetNoteId + QLatin1Char('#') + link.targetBlockId.value_or(QString());
            // Outgoing links may also lack a target note; those are skipped, as there is nothing
            // to open.
            if (link.targetNoteId == noteId || link.targetNoteId.isEmpty() || seen.contains(key))
                continue;
            seen.insert(key);
            outgoing.push_back(entry(link.targetNoteId, link.targetBlockId));
        }
    }
    // A note without links shows no footer at all: it gets no footer block either.
    if (incoming.empty() && outgoing.empty())
        return nullptr;
    return std::make_shared<NoteFooterNode>(noteId, std::move(incoming), std::move(outgoing));
}

std::shared_ptr<NoteFooterComponentBuilder> EditorPane::buildFooterBuilder() {
    auto builder = std::make_shared<NoteFooterComponentBuilder>();
    builder->paperColorHex = m_paperHex;
    builder->fontColorHex = shownText().text.fontColorHex;
    // The callbacks check this pointer because the builder is shared and may outlive the pane.
    // Both end in onOpenLinkedNote; opening a whole note passes no block id.
    QPointer<EditorPane> self(this);
    builder->onOpenNote = [self](const QString &noteId, const QString &) {
        if (self && self->m_inputs.onOpenLinkedNote)
            self->m_inputs.onOpenLinkedNote(noteId, QString());
    };
    builder->onOpenNoteBlock = [self](const QString &noteId, const QString &, const QString &blockId) {
        if (self && self->m_inputs.onOpenLinkedNote)
            self->m_inputs.onOpenLinkedNote(noteId, blockId);
    };
    return builder;
}

} // namespace zd

namespace zd {

EditorHeader *EditorPane::editorHeader() const { return m_editorHeader.data(); }

// The classic layout's links section: between the rich editor's document and the status
// row, with a thin line above it. The modern layout shows the links in the note's footer.
void EditorPane::refreshLinksStrip() {
    const bool wanted = m_note && isWysiwyg() && m_inputs.settings.editorLayoutMode != QLatin1String("modern");
    if (!wanted) {
        if (m_linksStrip) {
            // deleteLater leaves the widget in place until control returns to the event loop, so
            // it is hidden first to vanish at once.
            m_linksStrip->hide();
            m_linksStrip->deleteLater();
        }
        m_linksStrip = nullptr;
        return;
    }
    // The strip follows the link index by itself: only another note or paper builds it anew.
    if (m_linksStrip && m_linksStrip->config().note == m_note && m_linksStrip->config().paperColor == m_paperHex)
        return;
    BacklinksPanelConfig c;
    c.note = m_note;
    c.allNotes = m_inputs.allNotes;
    c.noteIdResolver = [](const QString &path) { return EditorPaneSaveRoad::noteIdFromPath(path); };
    c.onOpenNote = m_inputs.onOpenNote;
    QPointer<EditorPane> self(this);
    c.onBlockTap = [self](std::shared_ptr<NoteEntry> note, const QString &blockId) {
        if (self && note && self->m_inputs.onOpenLinkedNote)
            self->m_inputs.onOpenLinkedNote(EditorPaneSaveRoad::noteIdFromPath(note->file()), blockId);
    };
    c.paperColor = m_paperHex;
    c.derived = m_inputs.vault ? m_inputs.vault->derived() : nullptr;
    // An existing strip takes the new config and keeps its place in the layout; only a new one
    // goes through the insertion below.
    if (m_linksStrip) {
        m_linksStrip->setConfig(std::move(c));
        return;
    }
    m_linksStrip = new BacklinksPanel(std::move(c), this);
    // However many notes link here, the document keeps most of the pane: the rows scroll.
    m_linksStrip->setParentHeightShare(1.0 / 3);
    // The cast is unchecked, so the pane's own layout has to be a box layout.
    auto *box = static_cast<QBoxLayout *>(layout());
    // indexOf gives -1 when the status row is not in this layout; the strip then goes to the end.
    const int at = box->indexOf(m_statusRow);
    box->insertWidget(at >= 0 ? at : box->count(), m_linksStrip);
}

// Brings the classic layout's strip in line with the note: it gathers fresh inputs, then creates
// the strip or updates the one there. The links strip is refreshed before the early return,
// because it has its own conditions for being shown or removed.
void EditorPane::refreshEditorHeader() {
    refreshLinksStrip();
    const bool wanted = m_note && m_inputs.settings.editorLayoutMode != QLatin1String("modern");
    if (!wanted) {
        if (m_editorHeader)
            m_editorHeader->deleteLater();
        m_editorHeader = nullptr;
        m_editorHeaderSlot->hide();
        return;
    }
    EditorHeaderInputs in;
    in.note = m_note;
    // During a title edit the text typed so far is carried over, so a refresh for another reason,
    // such as a pin, does not put the stored title back under the user's hands.
    in.title = m_editingTitle && m_editorHeader && m_editorHeader->titleField() ? m_editorHeader->titleField()->text()
                                                                                : m_note->title();
    in.isEditingTitle = m_editingTitle;
    QPointer<EditorPane> self(this);
    in.onStartTitleEdit = [self] {
        if (!self)
            return;
        self->m_editingTitle = true;
        // Kept as the text to commit in case the title field is gone by then.
        self->m_titleBeforeEdit = self->m_note ? self->m_note->title() : QString();
        // After the tap's event: the strip is made again.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->refreshEditorHeader();
        });
    };
    in.onCommitTitle = [self](bool focusEditor) {
        // The flag lets one edit commit once: a second call for the same edit finds it cleared and
        // does nothing.
        if (!self || !self->m_editingTitle)
            return;
        // The strip is made again below; this runs inside one of its events.
        const QString text = self->m_editorHeader && self->m_editorHeader->titleField() ? self->m_editorHeader->titleField()->text()
                                                                                        : self->m_titleBeforeEdit;
        // Cleared after the field was read but before the refresh. Were it still set, the refresh
        // would take the field's text again, and an empty title refused by commitTitle would stay
        // on show instead of the note's own.
        self->m_editingTitle = false;
        self->m_header->commitTitle(text);
        self->refreshEditorHeader();
        // Focus moves only after the current event and the strip's update are done. Pane and body
        // are checked again because either can go away in between.
        if (focusEditor && self->m_body)
            QTimer::singleShot(0, self, [self] {
                if (self && self->m_body)
                    self->m_header->controller().caret().requestFocus();
            });
    };
    // Typing stores nothing; the title reaches the note only through onCommitTitle.
    in.onTitleChanged = [](const QString &) {};
    // Works like the forwarding in wireHeaderActions, except that the note's first change updates
    // this strip. It is made anew at each refresh, so an input that was absent before gets its
    // action then.
    auto forward = [this](std::function<void(std::shared_ptr<NoteEntry>)> EditorPaneInputs::*field) -> std::function<void()> {
        if (!(m_inputs.*field))
            return nullptr;
        return [this, field] {
            if (!m_note || !(m_inputs.*field))
                return;
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = m_note->onChanged(this, [this, connection] {
                QObject::disconnect(*connection);
                refreshEditorHeader();
            });
            (m_inputs.*field)(m_note);
        };
    };
    in.onPickDate = forward(&EditorPaneInputs::onPickDate);
    in.onTogglePin = forward(&EditorPaneInputs::onTogglePin);
    in.onToggleLock = forward(&EditorPaneInputs::onToggleLock);
    in.onReminder = forward(&EditorPaneInputs::onOpenReminder);
    in.onPrint = [self] {
        if (self && self->m_print)
            self->m_print->handlePrint();
    };
    in.onEditTags = [self](QWidget *anchor) {
        if (self)
            self->openHeaderTagEditor(anchor);
    };
    // The Markdown preview is not built here yet: its entry stays hidden.
    const NoteMeta &meta = m_note->meta();
    in.hasNotePassword = meta.hasNp;
    in.isWysiwyg = isWysiwyg();
    in.isPreviewing = m_previewing;
    in.isPinned = meta.pinned;
    in.hasReminder = meta.remindAtMs.has_value();
    const DerivedService *derived = m_inputs.vault ? m_inputs.vault->derived() : nullptr;
    in.backlinkCount = derived && derived->isInitialized() ? derived->getInDegree(noteIdFromPath(m_note->file())) : 0;
    in.onOpenBacklinks = forward(&EditorPaneInputs::onOpenBacklinks);
    in.tagNames = meta.displayTags(paneTags(m_inputs.vault));
    in.tagColor = [self](const QString &tag) {
        TagService *tags = self && self->m_inputs.vault ? self->m_inputs.vault->tags() : nullptr;
        // Darkness is judged from the pane's actual window colour. If the pane is gone, the light
        // variant of the default tag style is used.
        const bool dark = self && !isLightColor(self->palette().color(QPalette::Window));
        return tags ? tagDotColorFromService(tags->findActiveTagIdByName(tag).value_or(tag), *tags, dark)
                    : tagDotColor(tag, TagStyle{}, dark);
    };
    in.canvas = palette().color(QPalette::Window);
    // An update keeps the same widget in the slot. The inputs are moved away in either branch, so
    // nothing below may read them.
    if (!m_editorHeader) {
        m_editorHeader = new EditorHeader(std::move(in), m_editorHeaderSlot);
        m_editorHeaderSlot->layout()->addWidget(m_editorHeader);
    } else {
        m_editorHeader->setInputs(std::move(in));
    }
    // Read after the inputs are in, so the minimum fits the new contents and the layout cannot
    // squeeze the strip below it.
    m_editorHeader->setMinimumHeight(m_editorHeader->sizeHint().height());
    m_editorHeaderSlot->show();
}

} // namespace zd
