#include "views/pane/editor_pane.h"
#include "views/pane/pane_chrome_gate.h"
#include "core/settings/first_use_hints.h"
#include "views/pane/pane_tag_assistant.h"
#include "views/chrome/needs_newer_app_notice.h"
#include "views/pane/pane_note_meta.h"
#include "views/pane/pane_resources.h"
#include "views/pane/pane_context_menu.h"
#include "views/pane/pane_first_use_hints.h"
#include "core/overlay/app_toast.h"
#include "services/vault/encrypted_repo.h"
#include "l10n/localization_scope.h"
#include "views/pane/pane_toolbar.h"
#include "views/pane/pane_print.h"
#include "views/pane/pane_shown_text.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_decorations.h"

#include "core/channel/distribution_channel.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/tags/tag_service.h"
#include "core/media/attachment_refs.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/saving/ink_stroke_store.h"
#include "utils/json_util.h"
#include "utils/text_stats.h"
#include "theme/colors.h"
#include "views/pane/pane_paper.h"
#include "views/pane/reading_progress.h"
#include "views/pane/pane_status_dock.h"
#include "views/pane/pane_status_row.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/rich_body.h"
#include "views/pane/pane_source_commands.h"
#include "views/pane/pane_source_mode.h"
#include "views/pane/pane_outline.h"
#include "views/pane/pane_templates.h"
#include "views/pane/pane_toolbox.h"
#include "views/pane/pane_source_outline.h"
#include "views/source/markdown_source_editor.h"
#include "views/source/source_search.h"
#include "views/pane/page_zoom.h"
#include "views/pane/pane_ai.h"
#include "views/pane/pane_commands.h"
#include "views/pane/pane_mini_header.h"
#include "views/pane/pane_page_ink.h"
#include "views/ink_canvas/page_ink_convert.h"
#include "views/ink_canvas/page_ink_layer.h"
#include "views/links/link_opener.h"
#include "core/editor/wys_controller.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_drafts.h"

#include "folivane/layout/notifiers.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/scroll_position.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QChildEvent>
#include <QLabel>
#include <QLineF>
#include <QApplication>
#include <QScopedValueRollback>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <nlohmann/json.hpp>
#include <utility>

namespace zd {


// The rich body as the save road sees it.
class EditorPane::BodyAdapter : public PaneRichEditor {
public:
    explicit BodyAdapter(EditorPane &pane) : m_pane(pane) {}
    void flushDraftNow(const QString &reason) override {
        if (m_pane.m_source)
            handSourceOver();
        if (m_pane.m_body)
            m_pane.m_body->flushDraftNow(reason);
    }
    bool forceEmitDraft(const QString &) override {
        if (!m_pane.m_body)
            return false;
        if (m_pane.m_source)
            handSourceOver();
        m_pane.m_body->forceEmitDraft();
        return true;
    }
    void markMetaDirty() override {
        if (m_pane.m_body)
            m_pane.m_body->markMetaDirty();
    }
    // A reload merges into the open body where it can, keeping the caret; otherwise the body
    // is built anew and the caret put back where it was.
    std::optional<ReloadAnchor> captureReloadAnchor() override {
        return m_pane.m_body ? m_pane.m_body->captureReloadAnchor() : std::nullopt;
    }
    std::optional<ReloadBase> captureReloadBase(const std::optional<SharedJson> &request) override {
        if (!m_pane.m_body)
            return std::nullopt;
        return m_pane.m_body->captureReloadBase(request ? &request->get() : nullptr);
    }
    bool restoreReloadAnchor(const ReloadAnchor &anchor) override {
        return m_pane.m_body && m_pane.m_body->restoreReloadAnchor(anchor);
    }
    std::optional<ReloadInPlaceResult> applyReloadedDocument(const SharedJson &draftPayload, const ReloadBase &base) override {
        return m_pane.m_body ? m_pane.m_body->applyReloadedDocument(draftPayload.get(), base) : std::nullopt;
    }
    qint64 editGeneration() const override { return m_pane.m_body ? m_pane.m_body->editGeneration() : -1; }

private:
    // A pane being torn down hands the source to the document model alone: building the rich
    // view among widgets that are being destroyed is not safe.
    void handSourceOver() {
        if (m_pane.m_disposed)
            m_pane.m_source->applyPendingWithoutView();
        else
            m_pane.m_source->applyPending();
    }

    EditorPane &m_pane;
};

// The pane as its Markdown export sees it.
class EditorPane::ExportAdapter : public PaneMarkdownExport::Host {
public:
    explicit ExportAdapter(EditorPane &pane) : m_pane(pane) {}
    std::shared_ptr<NoteEntry> exportedNote() const override { return m_pane.m_note; }
    bool exportMounted() const override { return !m_pane.m_disposed; }
    int exportNoteGeneration() const override { return m_pane.m_noteGeneration; }
    bool exportRichMode() const override { return m_pane.isWysiwyg(); }
    const AppSettings &exportSettings() const override { return m_pane.m_inputs.settings; }
    std::optional<QString> exportMarkdownNow(bool preferCached) override {
        // A body still loading holds no edits; its Markdown is the note's own.
        if (!m_pane.m_body || m_pane.m_body->loading())
            return std::nullopt;
        WysController &controller = m_pane.m_header->controller();
        if (RichDocEditorState *state = controller.state(); state && state->mounted())
            return controller.drafts().exportMarkdownNow(preferCached);
        return m_pane.m_body->exportMarkdown();
    }
    void markdownApplied() override {
        if (m_pane.m_inputs.onChanged)
            m_pane.m_inputs.onChanged();
    }

private:
    EditorPane &m_pane;
};

const NoteTagResolver &paneTags(const std::shared_ptr<PaneVault> &vault) {
    return tagsOrUnloaded(vault ? vault->tags() : nullptr);
}

std::function<EncryptedRepo *()> paneStore(std::shared_ptr<PaneVault> vault) {
    return [vault = std::move(vault)] { return vault ? vault->store() : nullptr; };
}

EditorPane::EditorPane(std::shared_ptr<NoteEntry> note, EditorPaneInputs inputs, NoteService &notes, NoteDrafts &drafts,
                       QWidget *parent)
    : QWidget(parent), m_note(std::move(note)), m_inputs(std::move(inputs)), m_notes(notes), m_drafts(drafts),
      m_road(std::make_shared<EditorPaneSaveRoad>(*this, notes, drafts, paneStore(m_inputs.vault))), m_adapter(std::make_unique<BodyAdapter>(*this)),
      m_exportAdapter(std::make_unique<ExportAdapter>(*this)),
      m_mdExport(std::make_unique<PaneMarkdownExport>(*m_exportAdapter, m_inputs.clock)) {
    setObjectName(QStringLiteral("editorPane"));
    // History: the checkpoint interval of the settings, and a snapshot when the keyboard
    // focus leaves the pane with changes not yet in history.
    m_road->historyCheckpointMs = qint64(std::max(1, m_inputs.settings.historyCheckpointIntervalMinutes)) * 60 * 1000;
    m_road->inkStore = m_inputs.inkStrokeStore;
    // The pane's own widgets change focus while it is being destroyed, and a body that goes
    // (note switch, rebuild) takes the focus with it: nothing then (a switch records the
    // left note before the switch instead).
    connect(qApp, &QApplication::focusChanged, this, [this, alive = m_alive](QWidget *old, QWidget *now) {
        if (!*alive || m_disposed || m_droppingBody || !old || !isAncestorOf(old) || (now && isAncestorOf(now)))
            return;
        if (m_body)
            m_body->flushDraftNow(QStringLiteral("focus_loss"));
        m_road->recordHistorySnapshot(QStringLiteral("focusLoss"), false);
    });
    PaneHeader::Host headerHost;
    headerHost.note = [this] { return m_note; };
    headerHost.settings = [this]() -> const AppSettings & { return m_inputs.settings; };
    headerHost.width = [this] { return double(width()); };
    headerHost.fixedPageMode = [this] { return m_placement.fixedPage; };
    headerHost.paperColorHex = [this] { return m_paperHex; };
    headerHost.textColorHex = [this] { return shownText().text.fontColorHex; };
    headerHost.fontFamily = [this] { return shownText().text.fontFamily; };
    headerHost.onChanged = [this] {
        if (m_inputs.onChanged)
            m_inputs.onChanged();
    };
    headerHost.onRenameNote = [this](const QString &previous, const QString &next) {
        if (m_inputs.onRenameNote)
            m_inputs.onRenameNote(previous, next);
    };
    headerHost.refresh = [this] { refreshHeader(); };
    headerHost.triggerSettingsSave = [this] {
        if (!m_disposed)
            m_road->flushMetaChange();
    };
    headerHost.tags = [this]() -> const NoteTagResolver & { return paneTags(m_inputs.vault); };
    wireHeaderActions(headerHost);
    wireNoteMeta(headerHost);
    m_header = std::make_unique<PaneHeader>(std::move(headerHost));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("editorPaneNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(16, 8, 16, 8);
    m_notice->hide();
    layout->addWidget(m_notice);
    // The classic layout's strip above the note (none in the modern layout).
    m_editorHeaderSlot = new QWidget(this);
    m_editorHeaderSlot->setObjectName(QStringLiteral("editorHeaderSlot"));
    (new QVBoxLayout(m_editorHeaderSlot))->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_editorHeaderSlot);
    // Changes that cannot be written are told where they are made, as soon as a write fails,
    // and for as long as writes keep failing.
    m_saveNotice = new QLabel(this);
    m_saveNotice->setObjectName(QStringLiteral("editorPaneSaveNotice"));
    m_saveNotice->setWordWrap(true);
    m_saveNotice->setContentsMargins(16, 8, 16, 8);
    m_saveNotice->setAutoFillBackground(true);
    {
        QPalette warn = m_saveNotice->palette();
        warn.setColor(QPalette::Window, QColor(0xFF, 0xE0, 0xB2));
        warn.setColor(QPalette::WindowText, QColor(0x5D, 0x40, 0x37));
        m_saveNotice->setPalette(warn);
    }
    m_saveNotice->hide();
    layout->addWidget(m_saveNotice);
    connect(&m_notes, &NoteService::saveFailureChanged, this, [this] { refreshSaveNotice(); });
    refreshSaveNotice();
    m_decorations = std::make_unique<PaneDecorations>(*this, m_notes);
    layout->addWidget(m_decorations->alignNotice());
    // The symbol and formula panel shows here, above the page area, while it is open.
    auto *symbolPanelSlot = new QWidget(this);
    symbolPanelSlot->setObjectName(QStringLiteral("symbolPanelSlot"));
    (new QVBoxLayout(symbolPanelSlot))->setContentsMargins(0, 0, 0, 0);
    symbolPanelSlot->hide();
    layout->addWidget(symbolPanelSlot);
    m_inserting = std::make_unique<PaneInsert>(*this, symbolPanelSlot);
    // The page area: the body column is centred in it at the width the page geometry gives.
    // The page area shares its row with the docked outline panel.
    auto *pageRowLayout = new QHBoxLayout;
    pageRowLayout->setContentsMargins(0, 0, 0, 0);
    pageRowLayout->setSpacing(0);
    layout->addLayout(pageRowLayout, 1);
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("editorPageArea"));
    pageRowLayout->addWidget(area, 1);
    m_column = new QWidget(area);
    m_column->setObjectName(QStringLiteral("editorColumn"));
    auto *columnLayout = new QVBoxLayout(m_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    area->installEventFilter(this);
    // Touch points reach the area from any widget over it.
    area->setAttribute(Qt::WA_AcceptTouchEvents);
    watchPinchEvents(area);
    // A column wider than the area (zoomed in) scrolls sideways on a bar at the bottom.
    m_hbar = new QScrollBar(Qt::Horizontal, area);
    m_hbar->setObjectName(QStringLiteral("editorPageHorizontalScroll"));
    m_hbar->setSingleStep(20);
    m_hbar->hide();
    connect(m_hbar, &QScrollBar::valueChanged, this, [this] { positionColumn(); });
    m_wordCountTimer = new QTimer(this);
    m_wordCountTimer->setSingleShot(true);
    m_wordCountTimer->setInterval(250);
    connect(m_wordCountTimer, &QTimer::timeout, this, [this] { refreshWordCount(); });
    m_zoomSaveTimer = new QTimer(this);
    m_zoomSaveTimer->setSingleShot(true);
    m_zoomSaveTimer->setInterval(800);
    connect(m_zoomSaveTimer, &QTimer::timeout, this, [this] {
        // An edit still on its way takes the zoom along; the zoom is looked at again after it.
        if (!m_disposed && m_note && !m_road->storeViewChange())
            m_zoomSaveTimer->start();
    });
    // The status row under the body: word count and page zoom.
    PageZoomControlConfig zoom;
    zoom.onSetZoom = [this](double z) { setPageZoom(z); };
    zoom.onPopoverVisibilityChanged = [this](bool open) {
        if (open == m_zoomPopoverOpen)
            return;
        m_zoomPopoverOpen = open;
        rebuild();
    };
    m_statusRow = new PaneStatusRow(m_inputs.settings.editorShowFooterStats, std::move(zoom), this);
    m_statusRow->zoomControl()->setZoom(m_pageZoom);
    layout->addWidget(m_statusRow);
    m_wysScroll = std::make_shared<folivane::ScrollController>();
    m_pageZoomNotifier = std::make_shared<folivane::SignalNotifier>();
    m_statusRow->statusBar()->setScrollController(m_wysScroll);
    m_statusRow->statusBar()->setClock(m_inputs.clock);
    m_statusDock = new PaneStatusDock(this, layout, m_statusRow, {m_wysScroll, m_pageZoomNotifier}, m_inputs.clock);
    m_miniHeader = new PaneMiniHeader(*this, m_wysScroll);
    setUpPageInk();
    m_chromeGate = new PaneChromeGate(*m_penMode, this);
    setUpSourceMode();
    applyPaper();
    m_statusDock->setBottomInset(m_inputs.bottomInset);
    m_road->vaultOpen = [] { return true; };
    m_inserting->rebuildInsertButton();
    m_ai = new PaneAi(*this);
    PaneToolbar::install(*this);
    m_print = new PanePrint(*this);
    m_toolbox = new PaneToolbox(*this);
    m_templates = new PaneTemplates(*this);
    m_outline = new PaneOutline(*this, pageRowLayout, area);
    m_tagAssistant = new PaneTagAssistant(*this);
    // The editor commands (Control+K's link, the AI keys, ...) act on this pane while it is
    // the active editor.
    m_commands = PaneCommands::install(*this);
    startLoad();
}

EditorPane::~EditorPane() {
    m_disposed = true;
    // The outline and the toolbox go with the pane's children; nothing asks them to follow
    // the pane any more.
    m_outline = nullptr;
    m_toolbox = nullptr;
    *m_alive = false;
    // The toolbar row listens to the header's controller: it goes while the controller lives.
    delete findChild<PaneToolbar *>(QString(), Qt::FindDirectChildrenOnly);
    // Its bar hears the scroll, which the bodies below leave as they go.
    delete m_miniHeader;
    m_miniHeader = nullptr;
    // The chat's hooks read this pane: its last save runs while the pane is whole.
    delete m_ai;
    m_ai = nullptr;
    // Page-ink metadata waiting for its draft goes with the last one.
    if (m_pageInkMetaFlushPending && m_body)
        m_body->markMetaDirty();
    if (m_note) {
        storePendingZoomNow();
        m_road->flushSaveChain();
        // The flush above handed the last edits to the document: its Markdown goes into the
        // note's body before the body goes.
        m_mdExport->flushWysMarkdownExport(QStringLiteral("dispose"));
    }
    m_mdExport->cancelIdleTimer();
    m_road->detachHost();
    if (m_source)
        m_source->detachHost();
    if (m_sourceOutline)
        m_sourceOutline->detachHost();
    dropBody();
    if (m_viewportListener)
        m_wysScroll->removeListener(m_viewportListener);
    // The bodies' views hold the scroll controller: they go before it does.
    qDeleteAll(m_column->findChildren<RichBody *>(Qt::FindDirectChildrenOnly));
    if (m_note)
        releaseNote(m_notes, m_note->file(), {});
}

void EditorPane::releaseNote(NoteService &notes, const QString &file, std::function<bool()> stillLeft) {
    if (!EditorPaneSaveRoad::isVaultNote(file))
        return;
    // The note service keeps what it knows of the open version until the left note's last
    // save has been written, and keeps it still when an editor has loaded the note again
    // meanwhile (the note reopened while the save was on its way).
    const QString id = EditorPaneSaveRoad::noteIdFromPath(file);
    [](NoteService &service, QString id, qint64 loads, std::function<bool()> left) -> QCoro::Task<void> {
        try {
            co_await service.flushPrimaryJson(id);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EditorPane] flush of a left note failed: ") + QString::fromUtf8(e.what());
        }
        if (!left || left())
            service.onEditorClosed(id, loads);
    }(notes, id, notes.editorLoadCount(id), std::move(stillLeft));
}

bool EditorPane::loaded() const { return m_body && !m_body->loading(); }

void EditorPane::startLoad() {
    if (!m_note)
        return;
    showZoomOfNote();
    applyPaper();
    if (m_note->masked()) {
        setEditorFenced(true, S::current().pane_note_locked_unlock_to_edit());
        return;
    }
    m_road->resetForNoteSwitch();
    scheduleInkCountRefresh();
    [](EditorPane *self, std::shared_ptr<bool> alive, std::shared_ptr<EditorPaneSaveRoad> road) -> QCoro::Task<void> {
        const int generation = self->m_noteGeneration;
        const QString file = self->m_note->file();
        try {
            // A save of this note started when it was last left may still be on its way:
            // the load waits for it, so that the document it opens is the one on disk and
            // the edits made next are not taken for edits of an older version.
            if (EditorPaneSaveRoad::isVaultNote(file)) {
                NoteService &notes = self->m_notes;
                co_await notes.flushPrimaryJson(EditorPaneSaveRoad::noteIdFromPath(file));
                if (!*alive || self->m_noteGeneration != generation)
                    co_return;
            }
            co_await road->tryRestoreDraftPayloadForWys();
            if (!*alive || self->m_noteGeneration != generation)
                co_return;
            self->m_tagAssistant->noteOpened();
            co_await self->m_decorations->noteOpened();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EditorPane] load failed: ") + QString::fromUtf8(e.what());
        }
    }(this, m_alive, m_road);
}

void EditorPane::switchNote(std::shared_ptr<NoteEntry> note) {
    if (note == m_note)
        return;
    // The notice belongs to the note it was shown for.
    if (m_displacedNoticeRef) {
        m_displacedNoticeRef.reset();
        rebuildDisplacedNotice();
    }
    // Pen mode ends with the note, and the left note's ink is written now.
    leavePenModeForSwitch();
    // What the left note still holds goes to the note service before its body goes.
    if (m_note) {
        storePendingZoomNow();
        m_road->flushSaveChain();
        // A pending Markdown export goes into the note being left, never into the next one.
        m_mdExport->flushWysMarkdownExport(QStringLiteral("switch-note"));
        releaseNote(m_notes, m_note->file(), [pane = QPointer<EditorPane>(this), file = m_note->file()] {
            return !pane || !pane->m_note || pane->m_note->file() != file;
        });
    }
    m_mdExport->cancelIdleTimer();
    ++m_noteGeneration;
    // What was suggested for the left note goes with it.
    m_tagAssistant->noteOpened();
    m_decorations->noteLeft();
    dropBody();
    if (m_sourceCommands)
        m_sourceCommands->dispose();
    if (m_source)
        m_source->noteSwitched();
    m_note = std::move(note);
    setEditorFenced(false, QString());
    // The left note's count goes with its body; the new note's comes once its body is loaded.
    m_statusRow->statusBar()->setWordCount(0);
    startLoad();
    m_miniHeader->paneChanged();
    m_ai->onNoteSwitched();
}

void EditorPane::dropBody() {
    // The page ink layer listens to the editor: it goes first.
    m_pageInkConverter.reset();
    if (PageInkLayer *layer = m_pageInkLayer.data()) {
        m_pageInkLayer = nullptr;
        layer->hide();
        delete layer;
    }
    m_inkTailPad = 0;
    if (!m_body)
        return;
    RichBody *old = m_body;
    m_body = nullptr;
    const QScopedValueRollback dropping(m_droppingBody, true);
    old->hide();
    old->deleteLater();
}

void EditorPane::buildRichEditorAnew() {
    if (m_disposed || !m_note)
        return;
    ++m_road->editorInstanceGeneration;
    dropBody();
    RichBodyParams p;
    p.noteId = EditorPaneSaveRoad::noteIdFromPath(m_note->file());
    p.attachments = m_inputs.attachments;
    // Chosen and dropped pictures follow the compression settings; only the main window keeps
    // "Remember my choice" in them.
    p.imageCompression = [pane = QPointer<EditorPane>(this)]() -> std::optional<ImageInsertionCompression> {
        if (!pane || pane->m_disposed)
            return std::nullopt;
        ImageInsertionCompression rule;
        rule.settings = pane->m_inputs.settings;
        rule.canSaveSettings = !pane->m_inputs.childWindow;
        rule.saveSettings = [pane](const AppSettings &remembered) {
            if (!pane || pane->m_disposed)
                return;
            pane->setSettings(remembered);
            if (pane->m_inputs.onSettingsChanged)
                pane->m_inputs.onSettingsChanged(remembered);
        };
        rule.showMessage = [](const QString &message) { AppToast::instance().show(message); };
        return rule;
    };
    p.store = paneStore(m_inputs.vault);
    p.noteTitle = m_note->title();
    p.markdown = m_road->baseBody.value_or(m_note->body());
    if (m_road->draftPayloadMap)
        p.draftMap = std::make_shared<const Json>(m_road->draftPayloadMap->get());
    p.draftText = m_road->draftPayloadText;
    p.draftFromPrimaryDocument = m_road->loadedFromStoredDocument;
    p.forceInitialDraftEmit = m_road->saveFirstEmitNow;
    const PaneShownText shown = shownText();
    p.fontSize = shown.fontSize;
    p.paperColorHex = m_paperHex;
    p.linkHoverPreview = m_inputs.settings.linkHoverPreview;
    p.text = shown.text;
    p.dropCapEnabled = m_note->meta().dropCapEnabled;
    p.blockRhythm = page_geometry::blockRhythm(m_note->meta().pageInkLayoutWidth, page_geometry::pageMarksOf(m_note->meta()));
    p.inkLayoutLocked = m_note->meta().pageInkLayoutWidth.has_value();
    computePlacement();
    p.pageScale = m_placement.scale();
    p.pageFrame = pageFrame();
    p.onShiftWheel = [this](double delta) { return scrollSideways(delta); };
    p.onCaretMoved = [this](QPoint global) { revealCaretHorizontally(global); };
    const int instance = m_road->editorInstanceGeneration;
    const int generation = m_noteGeneration;
    p.onDraft = [this, instance, generation](const DraftText &text, const SharedJson &map,
                                             const std::shared_ptr<const DraftBlocks> &blocks, bool migration) {
        onDraft(text, map, blocks, instance, generation, migration);
    };
    p.onManualSave = [this] { manualSave(); };
    p.onAssetStored = [pane = QPointer<EditorPane>(this), generation](const QString &reason) {
        if (pane && !pane->m_disposed && generation == pane->m_noteGeneration)
            pane->m_mdExport->scheduleFreshExport(reason);
    };
    p.onMarkdownChanged = [this, generation](const QString &) {
        if (generation != m_noteGeneration)
            return;
        refreshWordCount();
        m_tagAssistant->maybeRetrigger();
    };
    p.scrollController = m_wysScroll.get();
    p.headerNode = m_header->buildNode();
    p.headerBuilder = m_header->buildBuilder();
    if (p.headerNode) {
        p.footerNode = buildFooterNode();
        p.footerBuilder = buildFooterBuilder();
    }
    p.controller = &m_header->controller();
    p.insertMenuActions = m_inserting->buildInsertMenuActions();
    p.penModeOn = [this] { return m_penMode->value(); };
    p.onTogglePenMode = [this] { togglePenMode(); };
    p.embeddedEditing = &m_chromeGate->embeddedFocusActive();
    // In pen mode undo and redo are the page ink's.
    p.onUndoInk = [this] {
        if (!m_penMode->value())
            return false;
        if (m_pageInkUndo->canUndo())
            m_pageInkUndo->undo();
        return true;
    };
    p.onRedoInk = [this] {
        if (!m_penMode->value())
            return false;
        if (m_pageInkUndo->canRedo())
            m_pageInkUndo->redo();
        return true;
    };
    // The editor gives the wheel's angle (positive away from the user); a scroll delta of zero
    // or more, that is a wheel turned toward the user, zooms out.
    p.onWheelZoom = [this](double angleDelta) { bumpPageZoom(pageZoomWheelStep(angleDelta)); };
    p.onLinkClick = [this](const QString &link) { handleLinkClick(link); };
    p.onOpenAttachment = [this](const QString &reference, const QString &name) { openAttachment(reference, name); };
    p.onFontSizeChanged = [this](double size) {
        m_inputs.settings.editorFontSize = size;
        if (m_inputs.onFontSizeChanged)
            m_inputs.onFontSizeChanged(size);
    };
    p.latexFavoriteIds = m_inputs.settings.latexFavoriteIds;
    p.onLatexFavoritesChanged = [this](const QStringList &ids) {
        m_inputs.settings.latexFavoriteIds = ids;
        if (m_inputs.onLatexFavoritesChanged)
            m_inputs.onLatexFavoritesChanged(ids);
    };
    p.sectionOverviewHintMayShow =
        FirstUseHints::canShow(FirstUseHint::sectionOverview, FirstUseHintCopies::of(m_inputs.settings), &m_inputs.settings);
    // Recorded after the editor's own turn: new settings may hand the editor new parameters.
    p.onSectionOverviewHintShown = [pane = QPointer<EditorPane>(this)] {
        if (!pane)
            return;
        QTimer::singleShot(0, pane.data(), [pane] {
            if (!pane || pane->m_disposed || pane->m_inputs.settings.sectionOverviewHintShown)
                return;
            AppSettings next = pane->m_inputs.settings;
            next.sectionOverviewHintShown = true;
            pane->handleSettingsChanged(next);
        });
    };
    m_editorBuildGeneration = m_road->acceptedReloadGeneration;
    m_body = new RichBody(std::move(p), m_column);
    if (RichDocEditor *editor = m_body->editor()) {
        PaneContextMenuHost::install(*this, *editor);
        PaneFirstUseHints::install(*this, *editor);
    }
    m_column->layout()->addWidget(m_body);
    applyLayout();
    m_body->show();
    watchPinchEvents(m_body);
    mountPageInk();
    m_decorations->mountLayer();
    if (m_source)
        m_source->bodyBuilt();
    // The document's Markdown before any edit, when it was read from the note's body: an
    // export giving it again leaves the body as the note has it. A note stored as a document
    // is never exported, so its (whole) conversion is not made at all.
    const bool fromBody = !m_road->draftPayloadText && !m_road->draftPayloadMap;
    const bool exported = m_note && !PaneMarkdownExport::isStoredAsDocument(*m_note);
    m_mdExport->bodyOpenedAs(exported && fromBody && !m_body->loading() ? std::optional<QString>(m_body->exportMarkdown())
                                                                        : std::nullopt);
    refreshWordCount();
    m_statusRow->statusBar()->rebuild();
    emit bodyBuilt();
}

void EditorPane::onDraft(const DraftText &text, const SharedJson &map, const std::shared_ptr<const DraftBlocks> &blocks,
                         int instanceGeneration, int noteGeneration,
                         bool migration) {
    // A draft of a body built for an earlier note or load, or of a note whose content is not
    // loaded, is dropped.
    if (noteGeneration != m_noteGeneration || !m_note || m_note->masked())
        return;
    ++m_pendingDraftWrites;
    m_wordCountTimer->start();
    // A draft that references other ink blobs changes the handwriting the note counts.
    // Read block by block where the editor gave its blocks: the map is not made for it.
    if ((blocks ? inkBlobKeyFor(blocks) : inkBlobKeyFor(&map.get())) != m_lastInkBlobKey)
        scheduleInkCountRefresh();
    if (m_inputs.onChanged)
        m_inputs.onChanged();
    // An edit of the content (not the editor rewriting an old form, nor a re-emission after a
    // reload) reaches the body of a Markdown note through the export.
    if (!migration && !m_road->reloadReemitInProgress)
        m_mdExport->scheduleWysMarkdownExportOnIdle();
    [](EditorPane *self, std::shared_ptr<bool> alive, std::shared_ptr<EditorPaneSaveRoad> road, DraftText draft,
       SharedJson map, std::shared_ptr<const DraftBlocks> blocks, int instance, bool migration) -> QCoro::Task<void> {
        try {
            co_await road->onDraftEmitted(std::move(draft), std::move(map), instance, migration, std::move(blocks));
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[EditorPane] draft road failed: ") + errorMessage(e);
        }
        if (!*alive)
            co_return;
        const bool failing = road->lastDraftSaveError.has_value();
        if (failing != self->m_draftWritesFailing) {
            self->m_draftWritesFailing = failing;
            if (failing && self->m_inputs.onSaveError)
                self->m_inputs.onSaveError(S::current().pane_save_failed_because(*road->lastDraftSaveError));
        }
        if (--self->m_pendingDraftWrites == 0)
            emit self->draftWritesSettled();
    }(this, m_alive, m_road, text, map, blocks, instanceGeneration, migration);
}

QCoro::Task<bool> EditorPane::manualSave() {
    const auto alive = m_alive;
    const std::shared_ptr<NoteEntry> note = m_note;
    auto done = [&](bool ok, const QString &message) {
        if (!*alive)
            return ok;
        if (m_inputs.onManualSaveDone)
            m_inputs.onManualSaveDone(ok, message);
        emit manualSaveFinished(ok, message);
        return ok;
    };
    if (!note || note->masked() || (m_road->writerGateVerdict && m_road->writerGateVerdict->minWriterVersionTooNew()))
        co_return false;
    flushPageInkMetaNow();
    if (m_source)
        m_source->applyPending();
    if (m_body)
        m_body->flushDraftNow(QStringLiteral("ctrl-s"));
    m_mdExport->flushWysMarkdownExport(QStringLiteral("ctrl-s"));
    // The draft the flush emitted is written before the stored document is flushed.
    while (*alive && m_pendingDraftWrites > 0)
        co_await qCoro(this, &EditorPane::draftWritesSettled);
    if (!*alive)
        co_return false;
    const std::shared_ptr<EditorPaneSaveRoad> road = m_road;
    if (road->lastDraftSaveError)
        co_return done(false, S::current().pane_save_failed_because(*road->lastDraftSaveError));
    if (EditorPaneSaveRoad::isVaultNote(note->file())) {
        NoteService &notes = m_notes;
        co_await notes.flushPrimaryJson(EditorPaneSaveRoad::noteIdFromPath(note->file()));
        if (!*alive)
            co_return false;
        if (notes.savesFailing() || notes.hasPendingPrimaryJson(EditorPaneSaveRoad::noteIdFromPath(note->file())))
            co_return done(false, S::current().pane_save_failed_not_written());
        // An explicit save is kept in the note's history.
        co_await road->recordHistorySnapshot(QStringLiteral("manual"), true);
        if (!*alive)
            co_return false;
    }
    if (m_inputs.onChanged)
        m_inputs.onChanged();
    co_return done(true, QString());
}

QCoro::Task<void> EditorPane::flushAndWait() {
    const auto alive = m_alive;
    const std::shared_ptr<EditorPaneSaveRoad> road = m_road;
    flushPageInkMetaNow();
    storePendingZoomNow();
    if (m_source)
        m_source->applyPending();
    if (m_body)
        m_body->flushDraftNow(QStringLiteral("close"));
    m_mdExport->flushWysMarkdownExport(QStringLiteral("dispose"));
    while (*alive && m_pendingDraftWrites > 0)
        co_await qCoro(this, &EditorPane::draftWritesSettled);
    co_await road->flushSaveChainAsync();
    if (*alive && m_ai)
        co_await m_ai->flushChat();
}

void EditorPane::rebuild() {
    // The note's metadata may have changed what its page is (its style override read with
    // the stored document).
    applyPaper();
    applyLayout();
    if (m_outline)
        m_outline->refresh();
    refreshNewerAppNotice();
    if (m_toolbox)
        m_toolbox->refresh();
    update();
}

void EditorPane::refreshNewerAppNotice() {
    const std::optional<WriterGateVerdict> &verdict = m_road->writerGateVerdict;
    QWidget *area = m_column->parentWidget();
    if (!verdict || !verdict->minWriterVersionTooNew()) {
        if (m_newerNotice)
            m_newerNotice->deleteLater();
        m_newerNotice = nullptr;
        m_column->setVisible(true);
        return;
    }
    // In place of the editor: the note is not opened, so nothing in it can be lost.
    if (!m_newerNotice) {
        m_newerNotice = new NeedsNewerAppNotice(*verdict, QColor(m_paperHex), area);
        m_newerNotice->show();
    }
    m_column->setVisible(false);
    m_newerNotice->setGeometry(area->rect());
    m_newerNotice->raise();
}

PaneRichEditor *EditorPane::richEditor() { return m_body ? m_adapter.get() : nullptr; }

std::optional<double> EditorPane::scrollOffset() const { return m_body ? m_body->scrollOffset() : std::nullopt; }
std::optional<double> EditorPane::scrollMaxExtent() const { return m_body ? m_body->scrollMaxExtent() : std::nullopt; }
void EditorPane::jumpScroll(double offset) {
    if (m_body)
        m_body->jumpScroll(offset);
}

void EditorPane::setEditorFenced(bool fenced, const QString &notice) {
    m_notice->setText(notice);
    m_notice->setVisible(fenced && !notice.isEmpty());
    m_column->setEnabled(!fenced);
}

void EditorPane::refreshSaveNotice() {
    if (m_disposed)
        return;
    QString why;
    if (m_notes.savesFailing())
        why = m_notes.saveFailure();
    else if (m_road->lastDraftSaveError)
        why = *m_road->lastDraftSaveError;
    if (why.isEmpty() && !m_notes.savesFailing()) {
        m_saveNotice->hide();
        m_saveNotice->clear();
        return;
    }
    m_saveNotice->setText(
        S::current().pane_changes_not_saved_kept(why.isEmpty() ? S::current().pane_disk_refused_the_write() : why));
    m_saveNotice->show();
}

Json EditorPane::decorationsJson() const { return m_decorations->toJson(); }

QCoro::Task<void> EditorPane::loadDecorationsFromPrimaryJson() { return m_decorations->loadDecorationsFromPrimaryJson(); }

void EditorPane::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyLayout();
    if (m_outline)
        m_outline->refresh();
    if (m_toolbox)
        m_toolbox->refresh(false);
    m_inserting->placeInsertButton();
    placeDisplacedNotice();
    m_miniHeader->place();
}

bool EditorPane::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_column->parentWidget() && event->type() == QEvent::Resize) {
        applyLayout();
        if (m_newerNotice)
            m_newerNotice->setGeometry(m_column->parentWidget()->rect());
    }
    if (m_body && watched == m_body->editor() && event->type() == QEvent::Resize)
        placePageInk();
    // The page ink layer takes its own pointers and pinches.
    if (PageInkLayer *layer = m_pageInkLayer.data(); layer && watched->isWidgetType() &&
                                                    (watched == layer || layer->isAncestorOf(static_cast<QWidget *>(watched))))
        return QWidget::eventFilter(watched, event);
    if (watched == m_column->parentWidget() && event->type() == QEvent::Wheel && pageAreaWheel(static_cast<QWheelEvent *>(event)))
        return true;
    if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType()) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        child->removeEventFilter(this);
        child->installEventFilter(this);
    }
    if (watched->isWidgetType() && pinchEvent(watched, event))
        return true;
    return QWidget::eventFilter(watched, event);
}

// The wheel over the page area beside the column: Control zooms, Shift scrolls a wide column
// sideways, a plain wheel scrolls the document.
bool EditorPane::pageAreaWheel(QWheelEvent *event) {
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    const double vertical = !pixels.isNull() ? -pixels.y() : -angle.y() / 120.0 * 50.0;
    event->accept();
    if (isPageZoomWheel(event->modifiers())) {
        bumpPageZoom(pageZoomWheelStep(angle.y()));
        return true;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        const double sideways = !pixels.isNull() ? -(pixels.y() != 0 ? pixels.y() : pixels.x())
                                                 : -(angle.y() != 0 ? angle.y() : angle.x()) / 120.0 * 50.0;
        scrollSideways(sideways);
        return true;
    }
    if (m_body)
        m_body->scrollByWheel(vertical);
    return true;
}

bool EditorPane::scrollSideways(double delta) {
    if (!m_placement.overflow || m_hbar->maximum() <= 0)
        return false;
    m_hbar->setValue(m_hbar->value() + int(std::lround(delta)));
    return true;
}

// Keeps the caret 24 pixels inside the area's edges while the column is wider than the area.
void EditorPane::revealCaretHorizontally(QPoint global) {
    // A pinch places the column itself; the caret's reveals the zoom brings on wait for it.
    if (m_pinchStartZoom || m_pinchSettling)
        return;
    QWidget *area = m_column->parentWidget();
    if (!m_placement.overflow || m_hbar->maximum() <= 0 || area->width() <= 0)
        return;
    const int left = area->mapToGlobal(QPoint(0, 0)).x();
    const int width = area->width();
    int by = 0;
    if (global.x() < left + 24)
        by = global.x() - (left + 24);
    else if (global.x() > left + width - 24)
        by = global.x() - (left + width - 24);
    if (by != 0)
        m_hbar->setValue(m_hbar->value() + by);
}

// Touchpad pinches and two-finger touch pinches anywhere over the page area or the body.
void EditorPane::watchPinchEvents(QWidget *widget) {
    QList<QWidget *> widgets = widget->findChildren<QWidget *>();
    widgets.prepend(widget);
    for (QWidget *w : widgets) {
        w->removeEventFilter(this);
        w->installEventFilter(this);
    }
}

bool EditorPane::pinchEvent(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        // Taken here: a gesture left unaccepted goes on to every parent over the page.
        gesture->accept();
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            onPagePinchStart();
            m_trackpadScale = 1;
            m_trackpadPan = QPointF();
            m_trackpadFocus = gesture->globalPosition();
            return true;
        case Qt::ZoomNativeGesture:
            // A zoom without a begin starts its own pinch; the value is the change since the
            // previous event.
            if (!m_pinchStartZoom) {
                onPagePinchStart();
                m_trackpadScale = 1;
                m_trackpadPan = QPointF();
            }
            // The fingers' focus: the pointer, which stays put, moved by the gesture's pan.
            m_trackpadPan += gesture->delta();
            m_trackpadScale *= 1 + gesture->value();
            m_trackpadFocus = gesture->globalPosition() + m_trackpadPan;
            onPagePinchUpdate(m_trackpadScale);
            return true;
        case Qt::PanNativeGesture:
            // The pan of a pinch in progress moves its focus; other pans are not the page's.
            if (!m_pinchStartZoom || !m_trackpadFocus) {
                gesture->ignore();
                return false;
            }
            m_trackpadPan += gesture->delta();
            m_trackpadFocus = gesture->globalPosition() + m_trackpadPan;
            schedulePinchAnchor();
            return true;
        case Qt::EndNativeGesture:
            if (m_pinchStartZoom)
                onPagePinchEnd();
            return true;
        default:
            gesture->ignore();
            return false;
        }
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *touch = static_cast<QTouchEvent *>(event);
        if (touch->device() && touch->device()->type() != QInputDevice::DeviceType::TouchScreen)
            return false;
        const bool cancel = event->type() == QEvent::TouchCancel;
        const bool firstFinger = event->type() == QEvent::TouchBegin && m_touchPoints.isEmpty() && touch->points().size() == 1;
        QList<int> released;
        for (const QEventPoint &point : touch->points()) {
            if (cancel || point.state() == QEventPoint::Released)
                released << point.id();
            else if (point.state() != QEventPoint::Stationary || !m_touchPoints.contains(point.id()))
                m_touchPoints.insert(point.id(), point.globalPosition());
        }
        if (firstFinger) {
            const QEventPoint &point = touch->points().constFirst();
            auto *receiver = static_cast<QWidget *>(watched);
            QWidget *target = receiver->childAt(receiver->mapFromGlobal(point.globalPosition().toPoint()));
            m_touchMouse = TouchMouse{point.id(), point.globalPosition(), point.globalPosition(), touch->timestamp(),
                                      target ? target : receiver, touch->pointingDevice(), false};
        }
        touchAsMouse(*touch);
        const auto spread = [this] {
            const QList<QPointF> points = m_touchPoints.values();
            return QLineF(points[0], points[1]).length();
        };
        if (released.isEmpty() && m_touchPoints.size() == 2) {
            if (!m_touchStartSpread) {
                if (spread() > 0) {
                    m_touchStartSpread = spread();
                    onPagePinchStart();
                }
            } else {
                onPagePinchUpdate(spread() / *m_touchStartSpread);
            }
        }
        for (const int id : released)
            releasePinchTouch(id);
        if (m_touchStartSpread && m_touchPoints.size() < 2) {
            m_touchStartSpread.reset();
            onPagePinchEnd();
        }
        if (event->type() == QEvent::TouchEnd || cancel)
            m_touchPoints.clear();
        event->accept();
        return true;
    }
    default:
        return false;
    }
}

// The single finger's share of a touch event, replayed as the mouse at the same places: a tap
// clicks (a second tap soon after, near the first, double-clicks) and a drag drags.
void EditorPane::touchAsMouse(const QTouchEvent &touch) {
    if (!m_touchMouse)
        return;
    TouchMouse &finger = *m_touchMouse;
    const ulong time = touch.timestamp();
    const auto press = [&] {
        const bool twice = m_lastTouchPress && m_lastTouchPress->target == finger.target &&
                           finger.pressTime - m_lastTouchPress->time < ulong(QApplication::doubleClickInterval()) &&
                           QLineF(m_lastTouchPress->global, finger.pressGlobal).length() < QApplication::startDragDistance();
        // As a click does, the press gives the keyboard focus to the first widget that takes it
        // from a click.
        for (QWidget *w = finger.target; w; w = w->isWindow() ? nullptr : w->parentWidget())
            if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
                w->setFocus(Qt::MouseFocusReason);
                break;
            }
        finger.pressed = true;
        if (twice)
            m_lastTouchPress.reset();
        else
            m_lastTouchPress = TouchPress{finger.pressGlobal, finger.pressTime, finger.target};
        sendTouchMouse(QEvent::MouseButtonPress, finger.pressGlobal, Qt::LeftButton, Qt::LeftButton, finger.pressTime);
        if (twice)
            sendTouchMouse(QEvent::MouseButtonDblClick, finger.pressGlobal, Qt::LeftButton, Qt::LeftButton, finger.pressTime);
    };
    // A second finger: a pinch, never a click; a drag already under way ends where it is.
    if (m_touchPoints.size() > 1) {
        if (finger.pressed)
            sendTouchMouse(QEvent::MouseButtonRelease, finger.lastGlobal, Qt::LeftButton, Qt::NoButton, time);
        m_touchMouse.reset();
        return;
    }
    const QEventPoint *point = nullptr;
    for (const QEventPoint &p : touch.points())
        if (p.id() == finger.pointId)
            point = &p;
    if (touch.type() == QEvent::TouchCancel) {
        if (finger.pressed)
            sendTouchMouse(QEvent::MouseButtonRelease, finger.lastGlobal, Qt::LeftButton, Qt::NoButton, time);
        m_touchMouse.reset();
        return;
    }
    if (!point)
        return;
    if (point->state() == QEventPoint::Released) {
        finger.lastGlobal = point->globalPosition();
        if (!finger.pressed)
            press();
        else if (finger.lastGlobal != finger.pressGlobal)
            sendTouchMouse(QEvent::MouseMove, finger.lastGlobal, Qt::NoButton, Qt::LeftButton, time);
        if (m_touchMouse)
            sendTouchMouse(QEvent::MouseButtonRelease, finger.lastGlobal, Qt::LeftButton, Qt::NoButton, time);
        m_touchMouse.reset();
        return;
    }
    if (point->state() != QEventPoint::Updated || point->globalPosition() == finger.lastGlobal)
        return;
    finger.lastGlobal = point->globalPosition();
    if (!finger.pressed) {
        if (QLineF(finger.pressGlobal, finger.lastGlobal).length() < QApplication::startDragDistance())
            return;
        press();
    }
    if (m_touchMouse)
        sendTouchMouse(QEvent::MouseMove, finger.lastGlobal, Qt::NoButton, Qt::LeftButton, time);
}

void EditorPane::sendTouchMouse(QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons, ulong time) {
    // The finger's widget may have gone with what its press did (a new body, say).
    QWidget *target = m_touchMouse ? m_touchMouse->target.data() : nullptr;
    if (!target)
        return;
    const QPointingDevice *device = m_touchMouse->device ? m_touchMouse->device : QPointingDevice::primaryPointingDevice();
    QMouseEvent mouse(type, target->mapFromGlobal(global), target->window()->mapFromGlobal(global), global, button, buttons,
                      QGuiApplication::keyboardModifiers(), device);
    mouse.setTimestamp(time);
    QApplication::sendEvent(target, &mouse);
}

void EditorPane::onPagePinchStart() {
    m_pinchStartZoom = m_pageZoom;
    m_pinchAnchor.reset();
}

void EditorPane::onPagePinchUpdate(double scale) {
    if (!m_pinchStartZoom)
        return;
    if (std::abs(scale - 1) >= 0.005)
        capturePinchAnchor();
    setPageZoom(pinchPageZoom(*m_pinchStartZoom, scale));
    schedulePinchAnchor();
}

void EditorPane::onPagePinchEnd() {
    if (m_pinchAnchorScheduled)
        applyPinchAnchor();
    m_pinchStartZoom.reset();
    m_pinchAnchor.reset();
    m_trackpadFocus.reset();
    m_trackpadPan = QPointF();
    m_pinchSettling = true;
    QTimer::singleShot(0, this, [this] { m_pinchSettling = false; });
}

void EditorPane::releasePinchTouch(int pointerId) {
    if (m_pinchAnchorScheduled && m_touchPoints.contains(pointerId))
        applyPinchAnchor();
    m_touchPoints.remove(pointerId);
}

std::optional<QPointF> EditorPane::pinchFocalNow() const {
    if (m_trackpadFocus)
        return m_trackpadFocus;
    if (m_touchPoints.size() < 2)
        return std::nullopt;
    QPointF sum;
    for (const QPointF &point : m_touchPoints)
        sum += point;
    return sum / double(m_touchPoints.size());
}

// The document point under the focus, taken once per pinch at the zoom before it changes.
void EditorPane::capturePinchAnchor() {
    const std::optional<QPointF> focus = pinchFocalNow();
    if (m_pinchAnchor || !focus || !m_body || m_body->loading())
        return;
    folivane::FolivaneView *view = m_body->editor()->editorView();
    const double k = view ? view->contentScale() : 0;
    if (!view || k <= 0)
        return;
    const QPointF local = QPointF(*focus) - QPointF(view->viewport()->mapToGlobal(QPoint(0, 0)));
    m_pinchAnchor = QPointF(local.x() / k, local.y() / k + view->documentScrollPosition().pixels());
}

void EditorPane::schedulePinchAnchor() {
    if (!m_pinchAnchor || m_pinchAnchorScheduled)
        return;
    m_pinchAnchorScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_pinchAnchorScheduled)
            applyPinchAnchor();
    });
}

// Scrolls so the anchored document point shows under the current focus at the current zoom.
void EditorPane::applyPinchAnchor() {
    m_pinchAnchorScheduled = false;
    const std::optional<QPointF> focus = pinchFocalNow();
    if (m_disposed || !focus || !m_pinchAnchor || !m_body || m_body->loading())
        return;
    folivane::FolivaneView *view = m_body->editor()->editorView();
    if (!view)
        return;
    view->ensureLaidOut();
    const double k = view->contentScale();
    if (k <= 0)
        return;
    folivane::ScrollPosition &vertical = view->documentScrollPosition();
    const QPointF viewportTopLeft = view->viewport()->mapToGlobal(QPoint(0, 0));
    const double y = std::clamp(m_pinchAnchor->y() - (focus->y() - viewportTopLeft.y()) / k, vertical.minScrollExtent(),
                                std::max(vertical.minScrollExtent(), vertical.maxScrollExtent()));
    if (std::abs(y - vertical.pixels()) > 0.01)
        vertical.jumpTo(y);
    // Sideways only while the column is wider than the area; a narrower one stays centred.
    if (m_placement.overflow && m_hbar->maximum() > 0) {
        const double wantedLeft = focus->x() - m_pinchAnchor->x() * k;
        const int x = std::clamp(int(std::lround(m_hbar->value() + viewportTopLeft.x() - wantedLeft)), 0, m_hbar->maximum());
        if (x != m_hbar->value())
            m_hbar->setValue(x);
    }
}

void EditorPane::setPageZoom(double zoom) {
    const double clamped = clampPageZoom(zoom);
    if (std::abs(clamped - m_pageZoom) < 0.001)
        return;
    m_pageZoom = clamped;
    m_statusRow->zoomControl()->setZoom(m_pageZoom);
    applyLayout();
    m_pageZoomNotifier->notifyListeners();
    emit pageZoomChanged(m_pageZoom);
    storePageZoom();
}

// The zoom is the note's: it goes into the note's metadata and, once the zooming has settled,
// into its stored document. Zooming is no edit: the note keeps its modification time.
void EditorPane::storePageZoom() {
    if (!m_note || m_note->masked())
        return;
    NoteMeta &meta = m_note->meta();
    // The note's own zoom shown again (restored from its metadata) changes nothing.
    if (std::abs(meta.pageZoom - m_pageZoom) < 0.001)
        return;
    meta.pageZoom = m_pageZoom;
    m_zoomSaveTimer->start();
}

void EditorPane::storePendingZoomNow() {
    if (m_zoomSaveTimer->isActive()) {
        m_zoomSaveTimer->stop();
        // An edit on its way carries the zoom itself.
        m_road->storeViewChange();
    }
}

// The note's paper, rebuilt when the note or the theme changes: the status row's inks, the
// paper of fixed pages and the open body's inks follow it.
void EditorPane::applyPaper() {
    const PaneShownText shown = shownText();
    const QString hex = shown.paperHex;
    // The text is set for the paper it sits on: its settings follow before the paper does.
    if (m_body) {
        // The header's fonts follow the body's: both change in one pass.
        refreshHeader();
        m_body->setTextSettings(shown.text);
    }
    applySourceLook();
    if (hex == m_paperHex)
        return;
    m_paperHex = hex;
    m_statusDock->setPaperColorHex(hex);
    if (m_body)
        m_body->setPaperColorHex(hex);
    applyLayout();
}

EditorPane::PaneShownText EditorPane::shownText() const {
    const bool dark = !isLightColor(palette().color(QPalette::Window));
    const PaneSettings shown = resolvePaneSettings(m_inputs.settings, m_note ? &m_note->meta() : nullptr, dark);
    PaneShownText out;
    out.paperHex = shown.effective.editorPaperColorHex;
    out.text.fontColorHex = shown.effective.editorFontColorHex;
    out.fontSize = shown.effective.editorFontSize;
    out.text.fontFamily = shown.effective.editorFontFamily;
    if (m_note)
        out.text.bodyFontLevel = page_geometry::noteBodyFont(m_note->meta(), kChannelConfig().interFontEnabled);
    out.text.lineHeight = shown.effective.editorLineHeight;
    out.text.ligature = shown.effective.editorLigatures;
    out.text.nightPaper = shown.nightPaperInEffect;
    out.text.smartPunctuation = m_inputs.settings.smartPunctuation;
    out.text.paperStyle = shown.effective.editorPaperStyle;
    out.text.lineColorHex = shown.effective.editorLineColorHex;
    out.text.lineStyle = shown.effective.editorLineStyle;
    out.text.lined = shown.effective.editorLined;
    out.text.firstLineIndent = shown.effective.editorFirstLineIndent;
    out.text.orderedListStyle = shown.effective.orderedListStyle;
    out.text.listBreakBehavior = shown.effective.listBreakBehavior;
    return out;
}

double EditorPane::shownFontSize() const { return shownText().fontSize; }
std::optional<int> EditorPane::shownBodyFontLevel() const { return shownText().text.bodyFontLevel; }

void EditorPane::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_statusDock)
        applyPaper();
}

void EditorPane::showZoomOfNote() {
    m_zoomSaveTimer->stop();
    const double stored = m_note ? m_note->meta().pageZoom : 1.0;
    const double zoom = std::isfinite(stored) ? std::clamp(stored, 0.25, 4.0) : 1.0;
    if (zoom == m_pageZoom)
        return;
    m_pageZoom = zoom;
    m_statusRow->zoomControl()->setZoom(m_pageZoom);
    applyLayout();
    emit pageZoomChanged(m_pageZoom);
}

void EditorPane::refreshWordCount() {
    if (!m_body || m_body->loading())
        return;
    // Handwriting over the page and in ink blocks counts with the typed text.
    QString text = m_body->shownText();
    if (const QString &ink = m_header->controller().chrome().inkCountText(); !ink.isEmpty())
        text += QLatin1Char('\n') + ink;
    m_statusRow->statusBar()->setWordCount(countWords(text));
}

void EditorPane::computePlacement() {
    const double width = m_column->parentWidget()->width();
    m_pageSettings = m_note ? page_geometry::resolvePageSettings(m_inputs.settings, m_note->meta()) : PageSettings{};
    if (m_pageSettings.fixed()) {
        m_placement = page_geometry::placeFixed(m_pageSettings, width, m_pageZoom, EditorPageFrame::kSide);
        return;
    }
    // A note locked to a page layout is laid out at its locked width.
    m_layout = m_note ? page_geometry::flowingLayout(width, m_note->meta().pageInkLayoutWidth, m_pageSettings.limitLineWidth,
                                                     shownText().fontSize, page_geometry::pageMarksOf(m_note->meta()))
                      : page_geometry::flowingLayout(width, std::nullopt, m_pageSettings.limitLineWidth, shownText().fontSize, PageMarks{});
    m_placement = page_geometry::placeFlowing(m_layout, width, m_pageZoom);
}

std::optional<EditorPageFrame> EditorPane::pageFrame() const {
    if (!m_placement.fixedPage)
        return std::nullopt;
    EditorPageFrame frame;
    frame.width = m_placement.pageWidth;
    frame.height = m_placement.pageHeight;
    const double k = page_geometry::kPxPerMm;
    frame.margins = QMarginsF(m_pageSettings.marginLeftMm * k, m_pageSettings.marginTopMm * k, m_pageSettings.marginRightMm * k,
                              m_pageSettings.marginBottomMm * k);
    frame.paper = statusPaperColor(m_paperHex);
    return frame;
}

void EditorPane::applyLayout() {
    QWidget *area = m_column->parentWidget();
    computePlacement();
    // The area around fixed pages is paper too.
    const std::optional<EditorPageFrame> frame = pageFrame();
    area->setAutoFillBackground(frame.has_value());
    if (frame) {
        QPalette palette = area->palette();
        palette.setColor(QPalette::Window, frame->paper);
        area->setPalette(palette);
    }
    if (m_placement.overflow) {
        m_hbar->setRange(0, int(std::ceil(m_placement.scrollRange)));
        m_hbar->setPageStep(std::max(1, area->width()));
        const int barHeight = m_hbar->sizeHint().height();
        m_hbar->setGeometry(0, area->height() - barHeight, area->width(), barHeight);
        m_hbar->show();
        m_hbar->raise();
    } else {
        m_hbar->hide();
        m_hbar->setValue(0);
    }
    positionColumn();
    if (m_body) {
        m_body->setPageFrame(frame);
        m_body->setPageScale(m_placement.scale());
        refreshHeader();
    }
    syncPageInkScale();
    m_statusRow->setViewWidth(area->width());
    m_statusDock->place();
}

void EditorPane::setSettings(const AppSettings &settings) {
    if (settings == m_inputs.settings)
        return;
    // The font size shown is the note's: the app's, its kind theme's or its own style's.
    const double oldSize = shownText().fontSize;
    const AppSettings old = std::exchange(m_inputs.settings, settings);
    if (settings.editorShowFooterStats != old.editorShowFooterStats)
        m_statusRow->setShowStats(settings.editorShowFooterStats);
    // The window loads the new language's texts after its settings have reached the pane, in
    // the same turn of the event loop: the status row reads them on the next turn.
    if (settings.locale != old.locale)
        QTimer::singleShot(0, m_statusRow->statusBar(), [bar = m_statusRow->statusBar()] { bar->retranslate(); });
    if (const double size = shownText().fontSize; size != oldSize && m_body)
        m_body->setFontSize(size);
    // The paper and the page are read from the settings each time they are worked out.
    applyPaper();
    applyLayout();
    if (m_source && isWysiwygMode(settings) != isWysiwygMode(old))
        m_source->setActive(!isWysiwyg());
    // The toolbox belongs to the rich editor: the source mode closes it.
    if (m_toolbox && isWysiwygMode(settings) != isWysiwygMode(old))
        m_toolbox->refresh();
    // Source mode shows no compact header; the paper gives its colours.
    m_miniHeader->paneChanged();
    emit settingsApplied();
}

void EditorPane::setUpSourceMode() {
    PaneSourceMode::Host host;
    host.body = [this] { return m_body; };
    host.onChanged = [this] {
        if (m_tagAssistant)
            m_tagAssistant->maybeRetrigger();
        if (m_inputs.onChanged)
            m_inputs.onChanged();
    };
    // The rendered Markdown reads the open note's attachments as print does, and its links
    // open as the rich editor's do.
    host.loadAttachment = [self = QPointer<EditorPane>(this)](const QString &reference,
                                                             std::function<void(QByteArray)> done) {
        if (!self || !self->m_note) {
            done({});
            return;
        }
        const QString noteId = EditorPaneSaveRoad::noteIdFromPath(self->m_note->file());
        [](QString noteId, QString reference, PaneAttachmentAccess access,
           std::function<void(QByteArray)> done) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QByteArray>> reading = PanePrint::resolveImageForPrint(noteId, reference, access);
            const std::optional<QByteArray> bytes = co_await reading;
            done(bytes.value_or(QByteArray()));
        }(noteId, reference, self->m_inputs.attachments, std::move(done));
    };
    host.onLinkTap = [this](const QString &link) { handleLinkClick(link); };
    host.onWikiLinkTap = [this](const QString &target) { handleLinkClick(target); };
    // What the find bar holds is marked in the rendering too.
    host.findText = [this] {
        return m_sourceSearch && m_sourceSearch->barShown() ? m_sourceSearch->model().query() : QString();
    };
    m_source = new PaneSourceMode(m_column, std::move(host));
    MarkdownSourceEditor *editor = m_source->editor();
    editor->setKeyAction(MarkdownSourceEditor::kSave, [this] { manualSave(); });
    // Two points larger up to 64, or smaller down to 10; with no setter to tell, nothing.
    auto fontSizeBy = [this](double delta) {
        if (!m_inputs.onFontSizeChanged)
            return;
        const double current = m_inputs.settings.editorFontSize;
        const double size = delta > 0 ? std::min(current + delta, 64.0) : std::max(current + delta, 10.0);
        m_inputs.settings.editorFontSize = size;
        m_inputs.onFontSizeChanged(size);
        applySourceLook();
    };
    editor->setKeyAction(MarkdownSourceEditor::kIncreaseFontSize, [fontSizeBy] { fontSizeBy(2); });
    editor->setKeyAction(MarkdownSourceEditor::kDecreaseFontSize, [fontSizeBy] { fontSizeBy(-2); });
    PaneSourceCommands::Host commands;
    commands.paper = [editor] { return editor->palette().color(QPalette::Base); };
    commands.ink = [editor] { return editor->palette().color(QPalette::Text); };
    commands.insertLinkUniversal = [this] { insertLinkUniversal(); };
    commands.wikiLinkQuery = [store = paneStore(m_inputs.vault)](const QString &query) {
        return RichBody::linkTargetsMatching(store(), query);
    };
    m_sourceCommands = new PaneSourceCommands(editor, std::move(commands), this);
    m_sourceSearch = new SourceSearch(editor, this);
    // In source mode the note's title and its outline's headings are read from the source.
    PaneSourceOutline::Host outline;
    outline.title = [this] { return m_note ? m_note->title() : QString(); };
    outline.retitle = [this](const QString &title) { m_header->commitTitle(title); };
    outline.setHeadings = [this](const QList<SourceHeading> &headings) {
        QList<OutlineItem> items;
        items.reserve(headings.size());
        for (const SourceHeading &h : headings)
            items.append({h.level, h.text, h.offset});
        if (items == m_road->outline.headings)
            return;
        m_road->outline.headings = std::move(items);
        rebuild();
    };
    m_sourceOutline = new PaneSourceOutline(m_source, std::move(outline), this);
    applySourceLook();
    m_source->setActive(!isWysiwyg());
}

void EditorPane::applySourceLook() {
    if (!m_source)
        return;
    const PaneShownText shown = shownText();
    m_source->setColors(shown.paperHex, shown.text.fontColorHex);
    MarkdownSourceEditor *editor = m_source->editor();
    editor->setTextStyle(sourceTextStyle(shown.fontSize, shown.text.lineHeight, shown.text.ligature, shown.text.fontFamily));
    // The paper kind and its lines as the note is shown with them.
    const bool dark = !isLightColor(palette().color(QPalette::Window));
    const AppSettings paper = resolvePaneSettings(m_inputs.settings, m_note ? &m_note->meta() : nullptr, dark).effective;
    editor->setPaper({paper.editorPaperStyle, paper.editorLineColorHex, paper.editorLineStyle, paper.editorLined});
}

void EditorPane::refreshHeader() {
    refreshEditorHeader();
    if (m_body && m_header)
        m_body->setHeader(m_header->buildNode(), m_header->buildBuilder());
}

void EditorPane::setBottomInset(double inset) {
    m_inputs.bottomInset = inset;
    m_statusDock->setBottomInset(inset);
}

void EditorPane::positionColumn() {
    QWidget *area = m_column->parentWidget();
    const int barHeight = m_placement.overflow ? m_hbar->height() : 0;
    const int x = m_placement.overflow ? -m_hbar->value() : int(std::lround(m_placement.left));
    m_column->setGeometry(x, 0, int(std::lround(m_placement.shownWidth)), std::max(0, area->height() - barHeight));
}

} // namespace zd

namespace zd {

void EditorPane::pageZoomIn() { bumpPageZoom(kPageZoomStep); }
void EditorPane::pageZoomOut() { bumpPageZoom(-kPageZoomStep); }
void EditorPane::pageZoomReset() { setPageZoom(1.0); }

QCoro::Task<void> EditorPane::handleLinkClick(QString link) {
    LinkOpenerHooks hooks;
    hooks.context = this;
    hooks.paper = colorWithFallback(m_paperHex, QColor(Qt::white));
    hooks.openInHost = [pane = QPointer<EditorPane>(this)](const QString &text) {
        if (!pane)
            return;
        if (pane->m_inputs.onOpenLink)
            pane->m_inputs.onOpenLink(text);
        else
            qWarning().noquote() << QStringLiteral("[EditorPane] no host opens links here");
    };
    try {
        co_await openActivatedLink(std::move(link), std::move(hooks));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[EditorPane] opening a link failed: ") + QString::fromUtf8(e.what());
    }
}

void EditorPane::openAttachment(const QString &reference, const QString &name) {
    const QString link = attachmentOpenLink(reference, name);
    if (link.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[EditorPane] an attachment to open names no attachment");
        return;
    }
    if (m_inputs.onOpenLink)
        m_inputs.onOpenLink(link);
    else
        qWarning().noquote() << QStringLiteral("[EditorPane] no host opens attachments here");
}

void EditorPane::insertLink() {
    if (isWysiwyg() && m_body)
        m_header->controller().links().universalLink();
}

void EditorPane::insertLinkUniversal() {
    if (!isWysiwyg()) {
        // Source mode: the link dialog writes Markdown link syntax into the source.
        if (m_sourceCommands)
            m_sourceCommands->handleLink();
        return;
    }
    if (!m_body)
        return;
    // The dialog takes the selection the body holds: the body has the keyboard first.
    if (QWidget *input = m_body->inputWidget(); input && !input->hasFocus())
        input->setFocus(Qt::OtherFocusReason);
    m_header->controller().links().universalLink();
}

} // namespace zd
