#pragma once
// The editor pane: hosts one open note in the rich editor body on a flowing page column,
// answers the save road's questions about itself, hands every draft of the body to the save
// road, and follows note switches. Control+S waits for the writes it starts and reports a
// failure instead of claiming the note saved.
#include "core/insert/insert_menu.h"
#include "core/settings/app_settings.h"
#include "models/note/note_entry.h"
#include "services/saving/pane_save_road.h"
#include "utils/clock.h"
#include "views/editor/page_frame_layer.h"
#include "views/pane/page_geometry.h"
#include "views/pane/pane_attachment_access.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_insert.h"
#include "views/pane/pane_markdown_export.h"

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPointingDevice;
class QScrollArea;
class QTouchEvent;
class QScrollBar;
class QTimer;
class QWheelEvent;

namespace folivane {
class ScrollController;
class SignalNotifier;
}

namespace zd {

class DerivedService;
class ReminderHistoryService;
struct NoteReminderResult;
class EditorHeader;
class BacklinksPanel;
class NoteFooterComponentBuilder;
class NoteFooterNode;
class DisplacedNoticeBar;
class InkStrokeStore;
class InkTextService;
class PageInkConverter;
class PageInkLayer;
class PageInkPenMode;
class PaneChromeGate;
class PageInkUndoController;
struct PaperBoxDecoration;
class NoteDrafts;
class NoteService;
class PaneAi;
class PaneCommands;
class PaneMiniHeader;
class PaneNoteMeta;
class PaneResources;
class PaneHeader;
class PaneDecorations;
class PanePrint;
class PaneSourceCommands;
class PaneSourceMode;
class EncryptedRepo;
class NoteIndex;
class SourceSearch;
class PaneOutline;
class PaneTagAssistant;
class PaneSourceOutline;
class PaneStatusDock;
class PaneStatusRow;
class RichBody;
class TagService;
class PaneTemplates;
class PaneToolbox;
class StickerPanelSections;

namespace templates {
class TemplateManager;
}

// The open vault as the pane reaches it, asked at each use: the pane does not keep what
// belongs to one vault.
class PaneVault {
public:
    virtual ~PaneVault() = default;
    // The open vault's tags; none while no vault is open.
    virtual TagService *tags() = 0;
    // The open vault's note index; none while this process holds no open vault store.
    virtual NoteIndex *noteIndex() = 0;
    // The open vault's store; none while this process holds no open vault store.
    virtual EncryptedRepo *store() = 0;
    // The open vault's link index; none while it is not loaded.
    virtual const DerivedService *derived() { return nullptr; }
};

class NoteTagResolver;
// The tags of the pane's vault, or the empty resolver while no vault is open.
const NoteTagResolver &paneTags(const std::shared_ptr<PaneVault> &vault);
// What reads the pane's vault store at each call; none while no vault store is open.
std::function<EncryptedRepo *()> paneStore(std::shared_ptr<PaneVault> vault);

// What the page hands the pane and how the pane reaches back.
struct EditorPaneInputs {
    AppSettings settings;
    // The note's content changed (the page marks itself dirty).
    std::function<void()> onChanged;
    // A save the user asked for finished: true when everything was written; the message
    // tells why not.
    std::function<void(bool ok, const QString &message)> onManualSaveDone;
    // The note's draft file could not be written (told once until a write succeeds again).
    std::function<void(const QString &message)> onSaveError;
    // The editor font size was changed from the keyboard (the pane's next bodies use it too).
    std::function<void(double size)> onFontSizeChanged;
    // The user's favourite LaTeX symbols changed (the page stores them in the settings).
    std::function<void(const QStringList &ids)> onLatexFavoritesChanged;
    // A link that is neither a web address nor a local file was activated in the note (a
    // wiki-link target, an anchor or an attachment link), trimmed.
    std::function<void(const QString &)> onOpenLink;
    // A title edit in the note header renamed the note: previous and new title.
    std::function<void(const QString &, const QString &)> onRenameNote;
    // The header's reminder mark was clicked: the note's reminder is to be set or changed
    // (none: the mark does nothing).
    std::function<void(std::shared_ptr<NoteEntry>)> onOpenReminder;
    // A reminder chosen for the note in the toolbox's properties: the host stores, changes or
    // clears it (none: the properties offer no reminder).
    std::function<void(std::shared_ptr<NoteEntry>, const NoteReminderResult &)> onReminderResult;
    // The vault's past reminders, listed in the properties (none: no history shown).
    const ReminderHistoryService *reminderHistory = nullptr;
    // The note header's actions on the open note (none: the header does not offer them): pin
    // or unpin, hide or show in the library, set or remove its note password, change its
    // creation date, show the notes that link to it.
    std::function<void(std::shared_ptr<NoteEntry>)> onTogglePin;
    std::function<void(std::shared_ptr<NoteEntry>)> onToggleHidden;
    std::function<void(std::shared_ptr<NoteEntry>)> onToggleLock;
    std::function<void(std::shared_ptr<NoteEntry>)> onPickDate;
    std::function<void(std::shared_ptr<NoteEntry>)> onOpenBacklinks;
    // Shows the versions of the open note (none: the editor offers no note history).
    std::function<void(std::shared_ptr<NoteEntry>)> onShowHistory;
    // A note the footer lists was chosen: its id, and the block the link points at (empty for
    // the whole note).
    std::function<void(const QString &noteId, const QString &blockId)> onOpenLinkedNote;
    // The assistant changed a note's decorations (a stored "decorations" array): the host
    // puts them into the note's record and into the editor that shows it.
    std::function<void(const QString &noteId, const SharedJson &decorations)> onApplyDecorationsExternally;
    // The assistant's import action: imports one file, answers the number of notes or raises
    // the reason.
    std::function<QCoro::Task<int>(QString path)> importNotes;
    // Space a host bar covers at the bottom of the pane; above 0 the status row floats.
    double bottomInset = 0;
    // The clock of the status row's timers, its reveal and its tooltips, and of the Markdown
    // export's idle delay (the system clock when none).
    Clock *clock = nullptr;
    // Lets the user choose files (images only, or any) and answers the chosen paths, empty when
    // cancelled; the system file dialog when none.
    std::function<void(bool imagesOnly, std::function<void(const QStringList &paths)> done)> pickFiles;
    // The app's settings changed from inside the pane (page ink toolbar place, hints shown):
    // the host stores them.
    std::function<void(const AppSettings &)> onSettingsChanged;
    // Where page ink is stored and its handwriting read; the application's when none.
    InkStrokeStore *inkStrokeStore = nullptr;
    InkTextService *inkTextService = nullptr;
    // The open vault for the pane's AI (its tag recommendations and note password checks);
    // none: no vault store and no tag service.
    std::shared_ptr<PaneVault> vault;
    // The pane sits in an editor window of its own (it then opens no chat panel).
    bool childWindow = false;
    // Where the note's images and attachments are read and stored; this process's vault when
    // empty.
    PaneAttachmentAccess attachments;
    // Every note of the library (the side panel names the notes linking here); none: no names.
    std::function<QList<std::shared_ptr<NoteEntry>>()> allNotes;
    // Opens another note in the workspace (a backlink of the side panel); none: not offered.
    std::function<void(std::shared_ptr<NoteEntry>)> onOpenNote;
    // The note templates offered; the process's template manager when none.
    templates::TemplateManager *templates = nullptr;
    // The sticker picker's library tab and AI suggestions (none: the picker offers neither).
    std::shared_ptr<StickerPanelSections> stickerSections;
    // Opens the vault centre (none: the sticker library offers no way there).
    std::function<void()> onOpenVaultCenter;
};

class EditorPane : public QWidget, public PaneHost {
    Q_OBJECT
public:
    EditorPane(std::shared_ptr<NoteEntry> note, EditorPaneInputs inputs, NoteService &notes, NoteDrafts &drafts,
               QWidget *parent = nullptr);
    ~EditorPane() override;

    // Shows another note: the current one's edits are flushed first.
    void switchNote(std::shared_ptr<NoteEntry> note);
    // Control+S: the draft, the stored document and the Markdown export are written now and
    // awaited; true when all of it was written.
    QCoro::Task<bool> manualSave();
    // Writes every pending edit and waits for it (closing, quitting).
    QCoro::Task<void> flushAndWait();

    EditorPaneSaveRoad &saveRoad() { return *m_road; }
    int noteGeneration() const { return m_noteGeneration; }
    RichBody *body() const { return m_body; }
    PaneHeader *header() const { return m_header.get(); }
    // The classic layout's strip above the note; none in the modern layout.
    EditorHeader *editorHeader() const;
    // What the editor commands do on this pane.
    PaneCommands &commands() const { return *m_commands; }
    // The open note's metadata handlers (cover image, header style, drop cap, task, due date)
    // and the import of outside images as its resources.
    PaneNoteMeta &noteMeta() const { return *m_noteMeta; }
    PaneResources &resources() const { return *m_resources; }
    // The title pill shown once the note's header has scrolled away.
    PaneMiniHeader &miniHeader() const { return *m_miniHeader; }
    bool loaded() const;
    int pendingDraftWrites() const { return m_pendingDraftWrites; }
    const FlowingLayout &layoutInfo() const { return m_layout; }
    // Where the body's column shows at the current zoom, flowing or on fixed pages.
    const PagePlacement &placement() const { return m_placement; }
    // The sideways scroll bar of a column wider than the page area.
    QScrollBar *horizontalScrollBar() const { return m_hbar; }
    static bool isWysiwygMode(const AppSettings &settings) { return settings.previewMode == QLatin1String("wysiwyg"); }

    // ---- what the save road asks of the pane
    bool shown() const override { return !m_disposed; }
    bool isWysiwyg() const override { return isWysiwygMode(m_inputs.settings); }
    // The rich document stays loaded under the source mode: the save road works on it in both.
    bool richDocumentLive() const override { return true; }
    // The Markdown source mode (shown while the settings' preview mode is not "wysiwyg").
    PaneSourceMode *sourceMode() const { return m_source; }
    // The source mode's formatting commands, context menu and selection toolbar.
    PaneSourceCommands *sourceCommands() const { return m_sourceCommands; }
    // The source editor's search bar and its matches.
    SourceSearch *sourceSearch() const { return m_sourceSearch; }
    std::shared_ptr<NoteEntry> entry() const override { return m_note; }

    // ---- the notice of a version a sync round moved into a conflict copy
    // Shows the notice for `copyRef` (the conflict copy holding what was written here); an
    // empty reference or a disposed pane changes nothing.
    void showDisplacedByConflictNotice(const QString &copyRef);
    // Hides the notice once the note has no open conflict any more.
    void syncDisplacedNoticeWithConflictState(bool hasConflict);
    const std::optional<QString> &displacedNoticeRef() const { return m_displacedNoticeRef; }
    DisplacedNoticeBar *displacedNotice() const { return m_displacedNotice; }
    // "View my version": opens the conflicts focused on the copy; unset: the bar has no such button.
    std::function<void(const QString &copyRef)> noticeOpenConflicts;

    void rebuild() override;
    void buildRichEditorAnew() override;
    PaneRichEditor *richEditor() override;
    std::optional<double> scrollOffset() const override;
    std::optional<double> scrollMaxExtent() const override;
    void jumpScroll(double offset) override;
    void setEditorFenced(bool fenced, const QString &notice) override;
    void draftSaveProblemChanged() override { refreshSaveNotice(); }
    // The notice above the note while its changes cannot be written (a full disk); hidden
    // once they are written again.
    QLabel *saveNotice() const { return m_saveNotice; }
    Json decorationsJson() const override;
    // The page zoom of the open note, clamped to 0.25..4.0; changes below 0.001 are ignored.
    void setPageZoom(double zoom) override;
    void bumpPageZoom(double delta) { setPageZoom(m_pageZoom + delta); }
    // The editor's zoom commands: a step in, a step out, actual size.
    void pageZoomIn();
    void pageZoomOut();
    void pageZoomReset();
    double pageZoom() const { return m_pageZoom; }
    // Pinch zoom: a pinch starts from the zoom shown, each update gives the gesture's total
    // scale since its start, and the document point under the fingers stays where it shows.
    void onPagePinchStart();
    void onPagePinchUpdate(double scale);
    void onPagePinchEnd();
    // A touch point went up or was cancelled.
    void releasePinchTouch(int pointerId);
    // Opens a link activated in the note: web and mail addresses in the browser, local files
    // after the user confirmed, everything else through the host's `onOpenLink`.
    QCoro::Task<void> handleLinkClick(QString link);
    // Opens an attachment of the note a block asked for (an image block whose file is no
    // picture, a file on a canvas): its "att://" link with the display name goes to the host's
    // `onOpenLink`, which asks before a program runs and opens the file where the vault is.
    void openAttachment(const QString &reference, const QString &name);
    // The editor's insert-link command: the rich editor's link dialog.
    void insertLink();
    // The insert menu's and Control+K's link: the body takes the keyboard, then the dialog.
    void insertLinkUniversal();
    // Whether the zoom control's popover is open.
    bool zoomPopoverOpen() const { return m_zoomPopoverOpen; }
    PaneStatusRow *statusRow() const { return m_statusRow; }
    // The paper the open note is shown on.
    QColor paperColor() const { return QColor(m_paperHex); }
    PaneStatusDock *statusDock() const { return m_statusDock; }
    // The host reserves `inset` at the bottom (its bar covers it): the status row floats.
    void setBottomInset(double inset);
    // The app's settings changed: the open note's paper, page, font size and status row follow
    // them at once; the body is kept (its caret and undo history with it).
    void setSettings(const AppSettings &settings);
    const AppSettings &settings() const { return m_inputs.settings; }
    const EditorPaneInputs &inputs() const { return m_inputs; }
    // The pane's AI: its chat controller, the chat panel, the AI menu and tool calling.
    PaneAi &ai() const { return *m_ai; }
    // The outline side panel and the edge handle.
    PaneOutline &outline() const { return *m_outline; }
    // The tag suggestions offered while the note has no tags.
    PaneTagAssistant &tagAssistant() const { return *m_tagAssistant; }
    // The toolbox drawer over the rich editor and the model that steers it.
    PaneToolbox &toolbox() const { return *m_toolbox; }
    // Templates put into the open note, from the more menu and from the toolbox.
    PaneTemplates &templates() const { return *m_templates; }
    // The Markdown export of rich edits into the body of a note not stored as a document (the
    // workspace flushes it before it shows another note).
    PaneMarkdownExport &markdownExport() const { return *m_mdExport; }
    // The rich editor's vertical scroll: every view of the body attaches its position to it.
    folivane::ScrollController &wysScrollController() const { return *m_wysScroll; }
    QCoro::Task<void> loadDecorationsFromPrimaryJson() override;
    // The open note's decorations and its page-layout lock.
    PaneDecorations &decorations() const { return *m_decorations; }
    // The print button and what the print preview is handed.
    PanePrint *print() const { return m_print; }
    void onRefresh() override { rebuild(); }
    QCoro::Task<void> settlePageInk() override;
    void pageInkReplaced() override;

    // ---- inserting: the insert items, the table dialog, the symbol panel and the insert button
    PaneInsert &inserting() const { return *m_inserting; }

    // ---- page ink over the open note
    // Pen mode: while on, pointer input on the page goes to the page ink and the editor takes
    // none. Off at start and after every note switch.
    PageInkPenMode &penMode() const { return *m_penMode; }
    // The chrome gate: pen mode or an embedded block of the editor holding the focus disables
    // the toolbar.
    PaneChromeGate &chromeGate() const { return *m_chromeGate; }
    // Page ink is switched on in the settings, the note is stored encrypted and ink can be
    // stored now.
    bool isPenAvailable() const;
    // Flips pen mode (only while the pen is available).
    void togglePenMode();
    // No native pen surface is laid over the page here.
    static bool nativeInkSurfaceWouldMount() { return false; }
    // False only when the settings say a finger scrolls.
    bool allowFingerDraw() const;
    // The layer over the open body (none in source mode, on fixed pages, or without the pen).
    PageInkLayer *pageInkLayer() const;
    PageInkUndoController &pageInkUndo() const { return *m_pageInkUndo; }
    PageInkConverter *pageInkConverter() const { return m_pageInkConverter.get(); }
    // Extra space the body keeps below the document so ink past its end stays reachable.
    double inkTailPad() const { return m_inkTailPad; }
    double pageInkBottom() const { return m_pageInkBottom; }
    void recomputeInkTailPad();
    // The handwriting the note's statistics count: refreshed 300 ms after the last change.
    void scheduleInkCountRefresh();
    QCoro::Task<void> refreshInkCountText();
    Json inkCountJson(const Json *draft) const;
    QString inkBlobKeyFor(const Json *draft) const;
    // Reads again only the blocks that changed since the last blocks read.
    QString inkBlobKeyFor(const std::shared_ptr<const DraftBlocks> &blocks);
    // What the layer reports and asks.
    void forwardPageInkPanX(double dx);
    void forwardDecorationWheel(double dy);
    void markPageInkGestureHintShown();
    void onPageInkBottomChanged(double bottom);
    void persistPageInkToolbarVertical(bool vertical);
    void persistPageInkToolbarOffset(QPointF offset);
    void onPageInkAnchorsChanged(const PageInkAnchors &anchors);
    void onPageInkLoadedEmpty();
    void onPageInkFirstStroke();
    void onPageInkBlobIdAssigned(const QString &id);
    void onPageInkUndoStateChanged();
    bool pageInkKnownEmpty() const { return m_pageInkKnownEmpty; }
    // Black ink on a light paper, white on a dark one.
    static QColor getInkColorFor(const QString &paperHex);
    // The look of a fixed paper page of that paper and ink.
    static PaperBoxDecoration fixedPaperDecoration(const QColor &paper, const QColor &ink, bool hairline = true);
    // An ink canvas block at the caret (rich mode only).
    void insertInkCanvasBlock();
    // Applies changed app settings here and hands them to the host, which stores them.
    void handleSettingsChanged(const AppSettings &settings);

signals:
    void draftWritesSettled();
    void bodyBuilt();
    void pageZoomChanged(double zoom);
    void manualSaveFinished(bool ok, const QString &message);
    // New settings reached the pane (its mode, its toolbar, its AI switches may have changed).
    void settingsApplied();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class PaneDecorations;
    friend class PaneContextMenuHost;
    friend class PaneFirstUseHints;
    friend class PaneInsert;
    friend class PaneOutline;
    friend class PaneNoteTarget;
    friend class PaneToolboxTabs;
    friend class PanePageStyleHost;
    friend class PanePropertiesHost;
    friend class PaneLinksHost;
    class BodyAdapter;
    class ExportAdapter;
    void startLoad();
    void onDraft(const DraftText &text, const SharedJson &map, const std::shared_ptr<const DraftBlocks> &blocks, int instanceGeneration,
                 int noteGeneration,
                 bool migration = false);
    void applyLayout();
    void computePlacement();
    void positionColumn();
    std::optional<EditorPageFrame> pageFrame() const;
    // Shows the open note's own zoom (opening it, or restored from its metadata).
    void showZoomOfNote();
    void applyPaper();
    // How the open note's body sets its text: from the settings the note is shown with.
    struct PaneShownText;
    PaneShownText shownText() const;
    double shownFontSize() const;
    std::optional<int> shownBodyFontLevel() const;
    void storePageZoom();
    bool scrollSideways(double delta);
    void revealCaretHorizontally(QPoint global);
    bool pageAreaWheel(QWheelEvent *event);
    bool pinchEvent(QObject *watched, QEvent *event);
    void touchAsMouse(const QTouchEvent &touch);
    void sendTouchMouse(QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons, ulong time);
    void watchPinchEvents(QWidget *widget);
    std::optional<QPointF> pinchFocalNow() const;
    void capturePinchAnchor();
    void schedulePinchAnchor();
    void applyPinchAnchor();
    void refreshWordCount();
    void dropBody();
    static void releaseNote(NoteService &notes, const QString &file, std::function<bool()> stillLeft);

    std::shared_ptr<NoteEntry> m_note;
    EditorPaneInputs m_inputs;
    NoteService &m_notes;
    NoteDrafts &m_drafts;
    std::shared_ptr<EditorPaneSaveRoad> m_road;
    std::unique_ptr<BodyAdapter> m_adapter;
    std::unique_ptr<ExportAdapter> m_exportAdapter;
    std::unique_ptr<PaneMarkdownExport> m_mdExport;
    std::unique_ptr<PaneHeader> m_header;
    std::unique_ptr<PaneDecorations> m_decorations;
    std::unique_ptr<PaneInsert> m_inserting;
    PaneAi *m_ai = nullptr;
    PanePrint *m_print = nullptr;
    std::shared_ptr<PaneCommands> m_commands;
    PaneMiniHeader *m_miniHeader = nullptr;
    void refreshHeader();
    void refreshNewerAppNotice();
    // The header's actions on the open note (pane_header_actions.cpp).
    void wireHeaderActions(PaneHeader::Host &host);
    // The metadata handlers and the header's cover (pane_note_meta_wiring.cpp).
    void wireNoteMeta(PaneHeader::Host &host);
    std::unique_ptr<PaneResources> m_resources;
    std::unique_ptr<PaneNoteMeta> m_noteMeta;
    void openHeaderTagEditor(QWidget *anchor);
    // The open note's tags become `chosen` (the tag editor's and the templates' way).
    void applyTagsFromPopover(const QStringList &chosen);
    // The classic layout's editor header: made, updated or removed for the note and mode now.
    void refreshEditorHeader();
    void refreshLinksStrip();
    QWidget *m_editorHeaderSlot = nullptr;
    QPointer<EditorHeader> m_editorHeader;
    // The links strip under the document (classic layout, rich mode).
    QPointer<BacklinksPanel> m_linksStrip;
    bool m_editingTitle = false;
    QString m_titleBeforeEdit;
    bool m_previewing = false;
    // The footer of the open note with its links now, and the builder of its view.
    std::shared_ptr<const NoteFooterNode> buildFooterNode() const;
    std::shared_ptr<NoteFooterComponentBuilder> buildFooterBuilder();
    RichBody *m_body = nullptr;
    // The accepted reload the shown rich editor was built with.
    int m_editorBuildGeneration = 0;
    PaneSourceMode *m_source = nullptr;
    PaneSourceCommands *m_sourceCommands = nullptr;
    SourceSearch *m_sourceSearch = nullptr;
    PaneSourceOutline *m_sourceOutline = nullptr;
    PaneOutline *m_outline = nullptr;
    PaneTagAssistant *m_tagAssistant = nullptr;
    // Shown in place of the editor for a note written by a newer version of the app.
    QPointer<QWidget> m_newerNotice;
    PaneToolbox *m_toolbox = nullptr;
    PaneTemplates *m_templates = nullptr;
    void setUpSourceMode();
    void applySourceLook();
    QWidget *m_column = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_saveNotice = nullptr;
    // Stores a zoom still waiting for its timer now (the note is left or closed).
    void storePendingZoomNow();
    void refreshSaveNotice();
    void rebuildDisplacedNotice();
    void placeDisplacedNotice();
    std::optional<QString> m_displacedNoticeRef;
    DisplacedNoticeBar *m_displacedNotice = nullptr;
    PaneStatusRow *m_statusRow = nullptr;
    PaneStatusDock *m_statusDock = nullptr;
    std::shared_ptr<folivane::ScrollController> m_wysScroll;
    std::shared_ptr<folivane::SignalNotifier> m_pageZoomNotifier;
    FlowingLayout m_layout;
    PageSettings m_pageSettings;
    // The paper colour shown for the open note (its settings, night paper applied).
    QString m_paperHex;
    PagePlacement m_placement;
    QScrollBar *m_hbar = nullptr;
    // Writes a changed zoom into the stored document once the zooming has settled.
    QTimer *m_zoomSaveTimer = nullptr;
    // The word count after a draft: counted once the emissions pause, not on the save's way.
    QTimer *m_wordCountTimer = nullptr;
    int m_noteGeneration = 0;
    int m_pendingDraftWrites = 0;
    bool m_draftWritesFailing = false;
    double m_pageZoom = 1;
    bool m_zoomPopoverOpen = false;
    // Pinch state: the zoom when the pinch began, the trackpad's focus (global), and the
    // document point under the focus (unscaled content coordinates) once the zoom changed.
    std::optional<double> m_pinchStartZoom;
    std::optional<QPointF> m_trackpadFocus;
    std::optional<QPointF> m_pinchAnchor;
    bool m_pinchAnchorScheduled = false;
    // Just after a pinch: the caret reveals its zoom brought on are dropped.
    bool m_pinchSettling = false;
    double m_trackpadScale = 1;
    // Touch points by id (global positions) and the two-finger pinch's starting spread.
    QHash<int, QPointF> m_touchPoints;
    std::optional<double> m_touchStartSpread;
    // A single finger on the touch screen works the mouse. Its press waits until the finger
    // moves past the drag distance or lifts, so a second finger landing first starts a pinch
    // without moving the caret; a second finger landing later ends the mouse's press.
    struct TouchMouse {
        int pointId = -1;
        QPointF pressGlobal;
        QPointF lastGlobal;
        ulong pressTime = 0;
        QPointer<QWidget> target;
        const QPointingDevice *device = nullptr;
        bool pressed = false;
    };
    std::optional<TouchMouse> m_touchMouse;
    // The last press the finger made, for a double tap.
    struct TouchPress {
        QPointF global;
        ulong time = 0;
        QPointer<QWidget> target;
    };
    std::optional<TouchPress> m_lastTouchPress;
    // The touchpad pinch's pan since its start, added to the pointer's position.
    QPointF m_trackpadPan;
    bool m_disposed = false;
    // The body is being taken away: the focus it loses is no focus loss of the editor.
    bool m_droppingBody = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // ---- page ink
    void setUpPageInk();
    void mountPageInk();
    void placePageInk();
    void leavePenModeForSwitch();
    bool pageInkAtActualSize() const;
    void syncPageInkScale();
    void schedulePageInkMetaFlush();
    void flushPageInkMetaNow();
    void flushPageInkBlob(const QString &noteId, const QString &blobId);
    bool m_pageInkMetaFlushPending = false;
    void returnFocusToEditorAfterPen();
    void onPenModeChanged(bool on);
    PageInkPenMode *m_penMode = nullptr;
    PaneChromeGate *m_chromeGate = nullptr;
    std::unique_ptr<PageInkUndoController> m_pageInkUndo;
    QPointer<PageInkLayer> m_pageInkLayer;
    std::unique_ptr<PageInkConverter> m_pageInkConverter;
    double m_inkTailPad = 0;
    double m_pageInkBottom = 0;
    bool m_pageInkKnownEmpty = false;
    bool m_tailPadScheduled = false;
    QTimer *m_inkCountTimer = nullptr;
    QString m_lastInkBlobKey;
    // The editor's blocks the ink canvases were last read from, and their canvases' blobs.
    std::shared_ptr<const DraftBlocks> m_inkBlocks;
    QStringList m_inkCanvasBlobs;
    int m_viewportListener = 0;
};

} // namespace zd
