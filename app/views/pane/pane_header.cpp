/*
 * Builds the modern layout's note header and writes edits made in it back to the open note. A node
 * carries the values read from the note's metadata, and a builder carries settings and callbacks;
 * those callbacks lead back to the handlers here, which drop unchanged values, store the rest,
 * mark the note dirty and tell the host. The note is fetched from the host in each method, so
 * nothing here holds on to a note that is no longer open. The last builder is kept so that a
 * rejected title can be undone in its field.
 */
#include "views/pane/pane_header.h"

#include "config/picker_config.h"
#include "core/header/header_style.h"
#include "models/note/note_tag_resolver.h"
#include "models/note/note_entry.h"
#include "views/header/note_header_state.h"
#include "views/header/header_text_field.h"

#include <QDateTime>

namespace zd {

PaneHeader::PaneHeader(Host host) : m_host(std::move(host)) {}

bool PaneHeader::modern() const { return m_host.settings().editorLayoutMode == QLatin1String("modern"); }

// Null without an open note or outside the modern layout. buildBuilder has the same guard, so node
// and builder are present or absent together as long as both see the same note and layout.
std::shared_ptr<const NoteHeaderNode> PaneHeader::buildNode() const {
    const auto note = m_host.note();
    if (!note || !modern())
        return nullptr;
    const NoteMeta &meta = note->meta();
    NoteHeaderInputs inputs;
    inputs.noteId = noteIdFromPath(note->file());
    inputs.tags = meta.displayTags(m_host.tags ? m_host.tags() : unloadedTagResolver());
    inputs.hasReminder = meta.remindAtMs.has_value();
    inputs.backlinkCount = m_host.backlinkCount ? m_host.backlinkCount(inputs.noteId) : 0;
    return noteHeaderNodeFromMeta(meta, inputs);
}

std::shared_ptr<NoteHeaderComponentBuilder> PaneHeader::buildBuilder() {
    const auto note = m_host.note();
    if (!note || !modern())
        return nullptr;
    const AppSettings &settings = m_host.settings();
    NoteHeaderComponentBuilder::Settings s;
    s.paperColorHex = m_host.paperColorHex();
    s.customTextColorHex = m_host.textColorHex ? m_host.textColorHex() : QString();
    // A supplied fontFamily callback wins even when it returns none; the settings' family counts
    // only when there is no callback.
    const auto family = m_host.fontFamily ? m_host.fontFamily() : settings.editorFontFamily;
    if (family && !family->isEmpty() && *family != PickerConfig::defaultFont())
        s.fontFamily = family;
    const HeaderStyle style = headerStyleOrDefault(std::optional<QString>(note->meta().headerPresetId));
    // Fixed pages get no extra top margin. Otherwise it follows density, header style and the pane
    // width at the moment of this call.
    s.topMargin = m_host.fixedPageMode() ? 0.0
                                         : calculateHeaderTopMargin(HeaderDensityExtension::fromId(settings.headerDensity),
                                                                    style, m_host.width());
    s.baseFontSize = settings.editorFontSize;
    s.headerMetaPinned = settings.headerMetaPinned;

    NoteHeaderCallbacks c;
    // These lambdas hold a bare this while the builder is shared with its receivers, so this
    // object has to outlive any call made through them.
    c.onTitleChanged = [this](const QString &title) { handleTitleChanged(title); };
    c.onSubtitleChanged = [this](const std::optional<QString> &v) { handleSubtitleChanged(v); };
    c.onAuthorLineChanged = [this](const std::optional<QString> &v) { handleAuthorLineChanged(v); };
    c.onAbstractTextChanged = [this](const std::optional<QString> &v) { handleAbstractTextChanged(v); };
    c.onFieldEditingStarted = [this] { m_wys.caret().suppressCaret(true); };
    c.onFieldEditingEnded = [this] { m_wys.caret().suppressCaret(false); };
    c.onRequestEditorFocus = [this] { m_wys.caret().requestFocus(); };
    c.onRequestEditorFocusAtX = [this](double x) { m_wys.caret().requestFocusAtX(x); };
    // When Enter moves no text, the body insert still runs with the empty text, but neither the
    // kept nor the full title goes with it.
    c.onTitleEnterSplit = [this](const QString &full, const QString &kept, const QString &moved) {
        const bool nothingMoved = moved.isEmpty();
        m_wys.inserts().paragraphAtBodyStart(moved, nothingMoved ? std::nullopt : std::optional<QString>(kept),
                                             nothingMoved ? std::nullopt : std::optional<QString>(full));
    };
    c.onNoteKindChanged = [this](NoteKind kind) { handleNoteKindChanged(kind); };
    c.onTagsClicked = m_host.onEditTags;
    c.onTogglePin = m_host.onTogglePin;
    c.onToggleHidden = m_host.onToggleHidden;
    c.onToggleLock = m_host.onToggleLock;
    c.onSetReminder = m_host.onSetReminder;
    c.onPickDate = m_host.onPickDate;
    c.onBacklinkBadgeTap = m_host.onOpenBacklinks;
    c.onHeaderMetaPinnedChanged = m_host.onToggleMetaPinned;
    c.onCoverImagePick = m_host.onCoverImagePick;
    c.onCoverImageRemove = m_host.onCoverImageRemove;
    c.resolveResourceBytes = m_host.resolveResourceBytes;
    c.onCoverImageImport = m_host.onCoverImageImport;
    c.onRecoverMissingCover = m_host.onRecoverMissingCover;
    c.clock = m_host.clock;
    m_builder = std::make_shared<NoteHeaderComponentBuilder>(std::move(s), std::move(c));
    m_builder->tagDotColorOf = m_host.tagDotColor;
    return m_builder;
}

// Drops an exact echo of the stored title. With "Plan" stored, "Plan " passes this check, is
// trimmed in commitTitle and stops at the comparison there.
void PaneHeader::handleTitleChanged(const QString &title) {
    const auto note = m_host.note();
    if (!note || title == note->title())
        return;
    commitTitle(title);
}

void PaneHeader::commitTitle(const QString &title) {
    const auto note = m_host.note();
    if (!note)
        return;
    // Copied before setTitle, because the rename callback needs the old title once the note
    // already carries the new one.
    const QString previous = note->title();
    const QString next = title.trimmed();
    if (next.isEmpty()) {
        // The note keeps its title; the header shows it again.
        if (m_builder && m_builder->registeredState())
            m_builder->registeredState()->titleField()->setTextKeepingNothing(previous);
        return;
    }
    if (next == previous)
        return;
    note->meta().updatedMs = QDateTime::currentMSecsSinceEpoch();
    note->setTitle(next);
    note->setDirty(true);
    if (m_host.onRenameNote)
        m_host.onRenameNote(previous, next);
    if (m_host.onChanged)
        m_host.onChanged();
    if (m_host.refresh)
        m_host.refresh();
}

void PaneHeader::storeOptional(BoxedOptional<QString> NoteMeta::*field, const std::optional<QString> &value) {
    const auto note = m_host.note();
    if (!note)
        return;
    NoteMeta &meta = note->meta();
    // No value and an empty string compare as different here, so going from one to the other is
    // stored as a change.
    if (std::optional<QString>(meta.*field) == value)
        return;
    meta.*field = value;
    note->setDirty(true);
    if (m_host.refresh)
        m_host.refresh();
    if (m_host.onChanged)
        m_host.onChanged();
    // The header's fields live in the stored document's metadata: it is written with them.
    if (m_host.triggerSettingsSave)
        m_host.triggerSettingsSave();
}

void PaneHeader::handleSubtitleChanged(const std::optional<QString> &value) { storeOptional(&NoteMeta::subtitle, value); }
void PaneHeader::handleAuthorLineChanged(const std::optional<QString> &value) { storeOptional(&NoteMeta::authorLine, value); }
void PaneHeader::handleNoteKindChanged(NoteKind kind) {
    const auto note = m_host.note();
    if (!note || note->meta().kind == kind)
        return;
    note->meta().kind = kind;
    note->meta().updatedMs = QDateTime::currentMSecsSinceEpoch();
    note->setDirty(true);
    // The note's listeners are told only after kind, time and dirty flag are set, so they read the
    // finished state.
    note->notifyChanged();
    if (m_host.refresh)
        m_host.refresh();
    if (m_host.onChanged)
        m_host.onChanged();
}

void PaneHeader::handleAbstractTextChanged(const std::optional<QString> &value) {
    storeOptional(&NoteMeta::abstractText, value);
}

} // namespace zd
