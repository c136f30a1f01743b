#pragma once
// The editor pane's side of the note header: the header node made from the open note's
// metadata, the header builder with the pane's settings, and the pane's answers to the
// header's edits (title commit and rename, subtitle, author line, abstract, title split,
// focus hand-over to the body).
#include "core/editor/wys_controller.h"
#include "core/header/note_header_node.h"
#include "core/settings/app_settings.h"
#include "views/header/note_header_builder.h"

#include <functional>
#include <memory>

namespace zd {

class NoteEntry;
class NoteTagResolver;

class PaneHeader {
public:
    struct Host {
        std::function<std::shared_ptr<NoteEntry>()> note;
        std::function<const AppSettings &()> settings;
        // The pane's view width and whether it lays the note out on fixed pages.
        std::function<double()> width;
        std::function<bool()> fixedPageMode;
        std::function<QString()> paperColorHex;
        std::function<QString()> textColorHex;
        // The body's font family as the pane shows it (none for the default family).
        std::function<std::optional<QString>()> fontFamily;
        // The pane's change callback (marks the note dirty and restarts its save debounce).
        std::function<void()> onChanged;
        // The note was renamed: previous and new title.
        std::function<void(const QString &, const QString &)> onRenameNote;
        // Hands a new header node and builder to the editor.
        std::function<void()> refresh;
        // The stored document is queued for saving with the metadata as it now stands.
        std::function<void()> triggerSettingsSave;
        // The tags the header shows the note's tag ids by.
        std::function<const NoteTagResolver &()> tags;
        // The number of notes linking to the open note.
        std::function<qint64(const QString &noteId)> backlinkCount;
        // The dot colour of a tag by its shown name.
        std::function<QColor(const QString &tag, bool dark)> tagDotColor;
        // The header's actions; each absent one is not offered.
        std::function<void(QWidget *anchor)> onEditTags;
        std::function<void()> onTogglePin;
        std::function<void()> onToggleHidden;
        std::function<void()> onToggleLock;
        std::function<void()> onSetReminder;
        std::function<void()> onPickDate;
        std::function<void()> onOpenBacklinks;
        // The fold toggle: the settings' headerMetaPinned flips and is stored.
        std::function<void()> onToggleMetaPinned;
        // The cover image's actions and reads; each absent one does nothing.
        std::function<void()> onCoverImagePick;
        std::function<void()> onCoverImageRemove;
        std::function<void(const QString &, CoverCallbacks::BytesDone)> resolveResourceBytes;
        std::function<QCoro::Task<std::optional<QString>>(CoverImageSource)> onCoverImageImport;
        std::function<QCoro::Task<AttachmentRecoveryResult>(QString)> onRecoverMissingCover;
        Clock *clock = nullptr;
    };
    explicit PaneHeader(Host host);

    // Only the modern layout shows the header.
    bool modern() const;
    std::shared_ptr<const NoteHeaderNode> buildNode() const;
    std::shared_ptr<NoteHeaderComponentBuilder> buildBuilder();
    WysController &controller() { return m_wys; }
    const std::shared_ptr<NoteHeaderComponentBuilder> &lastBuilder() const { return m_builder; }

    void handleTitleChanged(const QString &title);
    void commitTitle(const QString &title);
    void handleSubtitleChanged(const std::optional<QString> &value);
    void handleAuthorLineChanged(const std::optional<QString> &value);
    void handleAbstractTextChanged(const std::optional<QString> &value);
    // The kind menu's choice: stored as the note's kind.
    void handleNoteKindChanged(NoteKind kind);

private:
    void storeOptional(BoxedOptional<QString> NoteMeta::*field, const std::optional<QString> &value);

    Host m_host;
    WysController m_wys;
    std::shared_ptr<NoteHeaderComponentBuilder> m_builder;
};

} // namespace zd
