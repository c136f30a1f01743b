#pragma once
// The rich editor body of the editor pane: the block editor view of one note, built from the
// loaded document (stored document, draft or Markdown body), with the pane's callbacks wired.
// The pane talks to the body only through this class.
#include "core/editor/reload_selection_anchor.h"
#include "core/insert/insert_menu.h"
#include "core/typography/paper_background.h"
#include "views/paper/paper_underlay.h"
#include "models/note/draft_blocks.h"
#include "models/note/shared_json.h"
#include "utils/json_util.h"
#include "views/editor/page_frame_layer.h"
#include "views/editor/embedded_focus.h"
#include "views/images/image_insertion.h"
#include "views/pane/pane_attachment_access.h"
#include "folivane/model/document_node.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace folivane {
class ScrollController;
}

namespace zd {

class EncryptedRepo;
class RichDocEditor;
class NoteHeaderComponentBuilder;
class NoteFooterComponentBuilder;
class WysController;

// How the body sets its text: from the settings the note is shown with.
struct BodyTextSettings {
    QString fontColorHex;
    std::optional<QString> fontFamily;
    // The note's body-font level: which of the app's families sets default body text.
    std::optional<int> bodyFontLevel;
    double lineHeight = 1.7;
    bool ligature = true;
    // Night paper is in effect (the paper and font colour are already its variants).
    bool nightPaper = false;
    bool smartPunctuation = true;
    // The paper kind the text lies on and its lines ("blank": plain paper).
    QString paperStyle = QStringLiteral("blank");
    QString lineColorHex;
    QString lineStyle;
    bool lined = false;
    // Plain body paragraphs start their first line indented.
    bool firstLineIndent = false;
    // How ordered lists number their levels, and which blocks between items restart the count.
    QString orderedListStyle = QStringLiteral("simple");
    QString listBreakBehavior = QStringLiteral("headingOnly");
    bool operator==(const BodyTextSettings &) const = default;
};

struct RichBodyParams {
    QString noteId;
    // The compression settings for pictures chosen or dropped into the note; none: stored
    // as they are.
    std::function<std::optional<ImageInsertionCompression>()> imageCompression;
    // Where the note's images and attachments are read and stored; the vault store when empty.
    PaneAttachmentAccess attachments;
    // The open vault's store: the notes' titles for links and the attachments' way in when
    // `attachments` leaves it open; none in a window without one.
    std::function<EncryptedRepo *()> store;
    QString noteTitle;
    // What the body opens: the draft map, else the draft text, else the Markdown.
    QString markdown;
    std::optional<QString> draftText;
    std::shared_ptr<const Json> draftMap;
    bool draftFromPrimaryDocument = false;
    // The body emits a draft as soon as it has loaded.
    bool forceInitialDraftEmit = false;
    double fontSize = 18;
    BodyTextSettings text;
    // The note's drop cap, and its block rhythm level (none: the older spacing).
    bool dropCapEnabled = false;
    std::optional<int> blockRhythm;
    // The page ink is anchored to the layout the note was first saved with.
    bool inkLayoutLocked = false;
    // The paper the body is shown on (its inks, highlights and prompts are made for it).
    QString paperColorHex;
    // Resting on a link shows its preview after a delay (else only with Control held).
    bool linkHoverPreview = true;
    double topPadding = 0;
    double bottomPadding = 0;
    // Every draft the editor emits: its JSON text, the same as a map (made where it is first
    // read) and the blocks it was made of (null when it was read from a text).
    // `migration`: the editor rewrote the stored form by itself (not a user edit).
    std::function<void(const DraftText &draftText, const SharedJson &draftMap, const std::shared_ptr<const DraftBlocks> &blocks,
                       bool migration)>
        onDraft;
    std::function<void(const QString &markdown)> onMarkdownChanged;
    // A picture or attachment was stored for the document in a way its cached Markdown does
    // not know of: "pasteImage" (a pasted or dropped picture) or "importAttachment" (an image
    // block's new picture).
    std::function<void(const QString &reason)> onAssetStored;
    // Control+S inside the body.
    std::function<void()> onManualSave;
    std::function<void(double)> onWheelZoom;
    // A link clicked with Control held (its target or address).
    std::function<void(const QString &)> onLinkClick;
    // An attachment the user asked to open from a block: its reference and display name.
    std::function<void(const QString &reference, const QString &name)> onOpenAttachment;
    // The scale the body shows its document at, and the fixed page it is laid out on (none: a
    // flowing column).
    double pageScale = 1;
    std::optional<EditorPageFrame> pageFrame;
    // Shift+wheel over the body (true when it scrolled the page sideways), and the caret's
    // global position after it moved.
    std::function<bool(double)> onShiftWheel;
    std::function<void(QPoint)> onCaretMoved;
    // The font size was changed from the keyboard.
    std::function<void(double size)> onFontSizeChanged;
    // The user's favourite LaTeX symbol ids and where a changed list goes.
    QStringList latexFavoriteIds;
    std::function<void(const QStringList &)> onLatexFavoritesChanged;
    // The hint under a free section's overview may show; where its first use is told.
    bool sectionOverviewHintMayShow = false;
    std::function<void()> onSectionOverviewHintShown;
    // The pane's vertical scroll controller, handed to the editor (it outlives the body).
    folivane::ScrollController *scrollController = nullptr;
    // Whether ink can be stored now; none asks the ink store.
    std::function<bool()> inkIoAvailable;
    // The note header shown first (modern layout only) and the pane's handle on the editor.
    folivane::DocumentNodePtr headerNode;
    std::shared_ptr<NoteHeaderComponentBuilder> headerBuilder;
    // The footer block (links to and from the note) and the builder of its view.
    folivane::DocumentNodePtr footerNode;
    std::shared_ptr<NoteFooterComponentBuilder> footerBuilder;
    WysController *controller = nullptr;
    // What the slash menu's items do.
    InsertMenuActions insertMenuActions;
    // Pen mode: while it answers true the editor's view takes no pointer input (the page ink
    // over it does); Control+Shift+I flips it, and undo and redo go to the page ink first
    // (true when the ink took the step).
    std::function<bool()> penModeOn;
    std::function<void()> onTogglePenMode;
    std::function<bool()> onUndoInk;
    std::function<bool()> onRedoInk;
    // The pane's flag of an embedded block holding the keyboard focus, handed to the editor.
    QPointer<FlagNotifier> embeddedEditing;
};

class RichBody : public QWidget {
    Q_OBJECT
public:
    explicit RichBody(RichBodyParams params, QWidget *parent = nullptr);
    ~RichBody() override;

    // What the link dialogs offer: the vault's note titles and aliases containing a query
    // (none without a store).
    static QStringList linkTargetsMatching(EncryptedRepo *store, const QString &query);

    void flushDraftNow(const QString &reason);
    void forceEmitDraft();
    void markMetaDirty();
    qint64 editGeneration() const;
    bool loading() const;
    // The widget that takes the keyboard.
    QWidget *inputWidget() const;
    RichDocEditor *editor() const { return m_editor; }
    // The text the body shows, one line per text block, trailing empty blocks left out.
    QString shownText() const;
    // Puts the caret at the end of the last text block and the keyboard focus on the body.
    void focusAtEnd();
    // The document's vertical scroll: offset and furthest offset (none before the first layout
    // while loading), and a jump to an offset.
    std::optional<double> scrollOffset() const;
    std::optional<double> scrollMaxExtent() const;
    void jumpScroll(double offset);
    // Scrolls the document by a wheel's vertical delta in screen pixels.
    void scrollByWheel(double delta);
    void setPageScale(double scale);
    // Extra space below the document (the page ink's tail); the editor is kept.
    void setBottomPadding(double padding);
    void setPageFrame(std::optional<EditorPageFrame> frame);
    // Another paper under the open document (a theme change); the editor is kept.
    void setPaperColorHex(const QString &hex);
    // Another body font size from the settings; the editor is kept.
    void setFontSize(double size);
    // Other text settings (a theme or settings change); the editor, its document and undo
    // history are kept.
    void setTextSettings(const BodyTextSettings &text);
    // A new header node and builder from the pane.
    void setHeader(folivane::DocumentNodePtr node, std::shared_ptr<NoteHeaderComponentBuilder> builder);

    // ---- reload of the open note from storage
    // The caret and whether the body has the keyboard focus; none while loading.
    std::optional<ReloadAnchor> captureReloadAnchor() const;
    // The merge base: the blocks of `payload` (a draft payload), or without one the body's
    // snapshot of what it last loaded; none when no merge in place can be made.
    std::optional<ReloadBase> captureReloadBase(const Json *payload) const;
    // Merges the reloaded draft payload into the open document, keeping the caret and the
    // user's own edits; none when it cannot.
    std::optional<ReloadInPlaceResult> applyReloadedDocument(const Json &payload, const ReloadBase &base);
    // After a full reload: false while the new document is loading; otherwise true, and when
    // the anchor had the focus and its selection maps onto the document, the body takes the
    // focus with that selection.
    bool restoreReloadAnchor(const ReloadAnchor &anchor);
    const RichBodyParams &params() const { return m_params; }

    // ---- the Markdown source mode over this body
    // The open document as Markdown.
    QString exportMarkdown() const;
    // Replaces the whole document by this Markdown (an undo step of the body) and emits its draft.
    void replaceMarkdown(const QString &markdown);
    // The same into the document model alone, with no view built for it: for a pane being torn
    // down, whose widgets are going.
    void replaceMarkdownWithoutView(const QString &markdown);
    // Imports local files as attachments of the note and puts them at the caret, in order: an
    // image block for an image, an attachment block otherwise. False when none can be taken
    // (no note, no editor, no regular file among them). `inserted` runs once the last file is
    // in the document.
    bool insertFilesAsAttachments(const QStringList &paths, std::function<void()> inserted = {});
    // The same for files dropped on the editor: they go where the drop landed (the caret moves
    // there first; a drop beside the body leaves the caret where it was).
    bool insertFilesAsAttachmentsAt(const QStringList &paths, QPoint global);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The paper the document is shown on, from the paper colour, the text settings and the size.
    EditorPaper shownPaper() const;
    RichBodyParams m_params;
    // The height of the note header, which ruled paper leaves unlined (learned from the header).
    std::shared_ptr<HeightNotifier> m_headerHeight = std::make_shared<HeightNotifier>();
    RichDocEditor *m_editor = nullptr;
    std::function<bool(const QStringList &, std::function<void()>)> m_insertFiles;
};

} // namespace zd
