/*
 * Runs the editor pane's AI: the chat, the menu of AI commands, writing and extraction requests
 * with their suggestion panel, and tag recommendations after a pause. A command arrives from the
 * menu or an editor hook, is sent off by its id, gathers text and selection from the pane, and
 * streams its answer into a buffer that Apply writes back into the note. ChatHost gives the chat
 * controller its view of the same pane. Work that awaits holds a shared alive flag or a guarded
 * pointer and tests it before touching the object again.
 */
#include "views/pane/pane_ai.h"
#include "utils/errors.h"
#include "l10n/localization_scope.h"

#include "core/actions/action_model.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_types.h"
#include "core/ai/ai_extraction_service.h"
#include "core/ai/ai_writing_service.h"
#include "core/overlay/app_toast.h"
#include "core/ai/tool_calling_adapter.h"
#include "core/settings/ai_language.h"
#include "core/settings/app_settings.h"
#include "core/tags/tag_service.h"
#include "core/editor/wys_controller.h"
#include "models/note/note_entry.h"
#include "services/builtin_actions/builtin_actions.h"
#include "services/vault/note_index.h"
#include "utils/detached_task.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_overlay_manager.h"
#include "views/ai/chat/ai_chat_overlay_settings.h"
#include "views/pane/editor_pane.h"
#include "ui/common/frosted_menu.h"
#include "views/pane/pane_ghost_text.h"
#include "views/pane/pane_header.h"
#include "views/pane/rich_body.h"
#include "core/clipboard/editor_clipboard.h"
#include "views/editor/rich_doc_editor.h"
#include "views/ai/writing/ai_instruction_input.h"
#include "views/ai/writing/ai_suggestion_overlay.h"

#include <QAction>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QLocale>
#include <QScreen>
#include <QMenu>
#include <QTimer>

namespace zd {

namespace {

// The wait in milliseconds before tag recommendations run. Each note switch starts it afresh, so
// leafing quickly through notes asks for none of those passed by.
constexpr int kRecommendDelayMs = 5000;
// Compared with the length of the exported Markdown, markup included: 29 characters are skipped,
// 30 are sent.
constexpr int kRecommendMinChars = 30;

bool inChildWindow(const EditorPane &pane) { return pane.inputs().childWindow; }

// The selected text across blocks, joined with line breaks (before the caret when collapsed).
QString selectedTextOf(const EditorPane &pane) {
    // Source mode or a pane without a body gives an empty text. For the writing actions that ends
    // the run, except for continueWriting, which then falls back to the end of the note's
    // Markdown.
    if (!EditorPane::isWysiwygMode(pane.settings()) || !pane.body() || !pane.body()->editor())
        return {};
    EditorClipboard *clipboard = pane.body()->editor()->clipboard();
    return clipboard ? clipboard->getSelectedTextMultiNode() : QString();
}

} // namespace

// The ids are the contract here: aiPopoverIcon looks icons up by them and onAiPopoverSelected
// dispatches on them, so an id changed here must change in both. A default-built item stands for a
// divider. Without a selection the list has 11 entries (5 commands, 3 switches, the chat and 2
// dividers); a selection adds a divider and 5 commands, making 17.
QList<AiPopoverItem> buildAiPopoverItems(const QString &, bool ghostTextOn, bool hasSelection, bool ragOn, bool tagAssistantOn) {
    QList<AiPopoverItem> items;
    auto item = [&](const char *id, const QString &label) { items.append(AiPopoverItem{QString::fromLatin1(id), label}); };
    auto toggle = [&](const char *id, const QString &label, bool on) {
        items.append(AiPopoverItem{QString::fromLatin1(id), label, true, on});
    };
    item("continueWriting", S::current().pane_ai_continue_writing());
    item("extractKeyPoints", S::current().pane_ai_ai_extract_key_points());
    item("extractActionItems", S::current().pane_ai_ai_extract_action_items());
    item("extractOutline", S::current().pane_ai_ai_generate_outline());
    item("extractSummaryCard", S::current().pane_ai_ai_summary_card());
    if (hasSelection) {
        items.append(AiPopoverItem{});
        item("rewrite", S::current().pane_ai_rewrite());
        item("translate", S::current().pane_ai_translate());
        item("summarize", S::current().pane_ai_summarize());
        item("explain", S::current().pane_ai_explain());
        item("custom", S::current().pane_ai_ask_ai());
    }
    items.append(AiPopoverItem{});
    toggle("toggleGhostText", S::current().pane_ai_writing_suggestions(), ghostTextOn);
    toggle("toggleRag", S::current().pane_ai_knowledge_enhanced_writing(), ragOn);
    toggle("toggleTagAssistant", S::current().pane_ai_tag_assistant(), tagAssistantOn);
    items.append(AiPopoverItem{});
    item("openAiChat", S::current().pane_ai_ai_chat());
    return items;
}

// The table is built on the first call and kept. An id that is not in it gives 0, so a new menu
// command needs its own entry here.
char32_t aiPopoverIcon(const QString &id) {
    static const QHash<QString, char32_t> icons{
        {QStringLiteral("continueWriting"), 59620}, {QStringLiteral("aiTemplate"), 59505},
        {QStringLiteral("extractKeyPoints"), 57921}, {QStringLiteral("extractActionItems"), 59057},
        {QStringLiteral("extractOutline"), 59723}, {QStringLiteral("extractSummaryCard"), 61319},
        {QStringLiteral("rewrite"), 59205}, {QStringLiteral("translate"), 59618},
        {QStringLiteral("summarize"), 61553}, {QStringLiteral("explain"), 59645},
        {QStringLiteral("custom"), 58409}, {QStringLiteral("toggleGhostText"), 58979},
        {QStringLiteral("toggleRag"), 59929}, {QStringLiteral("toggleTagAssistant"), 59539},
        {QStringLiteral("openAiChat"), 57545}, {QStringLiteral("knowledgeOrganizer"), 58979}};
    return icons.value(id, 0);
}

// Turns the same item list into entries of the frosted menu, so both menus keep one order and one
// set of ids. A divider is disabled as well as marked, and an entry counts as selected when its
// item is a switch that is on.
std::vector<FrostedMenuEntry> buildAiFrostedMenuEntries(bool ghostTextOn, bool hasSelection, bool ragOn, bool tagAssistantOn) {
    std::vector<FrostedMenuEntry> entries;
    for (const AiPopoverItem &item : buildAiPopoverItems(QString(), ghostTextOn, hasSelection, ragOn, tagAssistantOn)) {
        FrostedMenuEntry e;
        if (item.divider()) {
            e.isDivider = true;
            e.enabled = false;
        } else {
            e.value = item.id;
            e.label = item.label;
            e.icon = aiPopoverIcon(item.id);
            e.selected = item.checkable && item.checked;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

namespace {
// The assistant's import action, through the page's import of one file.
QCoro::Task<int> importThroughPane(EditorPane *pane, QString path) {
    // Thrown inside a coroutine, so the error is kept in the task and reaches whoever awaits it.
    if (!pane->inputs().importNotes)
        throw StateError(S::current().pane_ai_import_not_available());
    // The hook is copied into the coroutine's frame, so the function object outlives the await
    // even if the pane's inputs are replaced while the import runs.
    std::function<QCoro::Task<int>(QString)> import = pane->inputs().importNotes;
    co_return co_await import(std::move(path));
}
} // namespace

// The chat's host: the open note of the pane, its rich editor and the pane's settings. It
// reads the pane only, so the chat's last save may still use it while the pane's AI is
// taken down.
class PaneAi::ChatHost final : public AiChatHost {
public:
    // Stores the two references and calls nothing on them, because PaneAi passes itself in while
    // its own members are still being set up.
    ChatHost(PaneAi &ai, EditorPane &pane) : m_ai(ai), m_pane(pane) {}

    // Tells the chat which abilities this pane has. The overrides behind the false group return
    // empty values or do nothing, so moving an offer to the true group means giving its override a
    // body too. There is no default label, which lets the compiler warn when a new offer is left
    // out; the last return covers values outside the enumeration.
    bool offers(Offer offer) const override {
        switch (offer) {
        case Offer::noteContent:
        case Offer::noteTitle:
        case Offer::noteId:
        case Offer::replyLanguageCode:
        case Offer::vaultPath:
        case Offer::insertAtCursor:
        case Offer::replaceSelection:
        case Offer::canvasLabels:
        case Offer::addCanvas:
        case Offer::applyDecorations:
        case Offer::editorEdited:
        case Offer::importNotes:
        case Offer::toggleGhostText:
        case Offer::toggleRag:
        case Offer::toggleTagAssistant:
        case Offer::toggleThinking:
            return true;
        case Offer::noteImages:
        case Offer::relatedNotes:
        case Offer::noteEntries:
        case Offer::openNote:
        case Offer::tagsChanged:
        case Offer::titleChanged:
        case Offer::decorationMetrics:
        case Offer::notesChanged:
        case Offer::exportNote:
        case Offer::createNote:
        case Offer::appendToNote:
        case Offer::createReminder:
        case Offer::toggleVision:
        case Offer::openAiSettings:
        case Offer::rebuildVectorIndex:
            return false;
        }
        return false;
    }

    QString noteContent() const override { return m_pane.body() ? m_pane.body()->exportMarkdown() : QString(); }
    QString selectedText() const override { return selectedTextOf(m_pane); }
    bool hasSelection() const override { return rich() && rich()->caret().hasSelection(); }
    QString noteTitle() const override { return m_pane.entry() ? m_pane.entry()->title() : QString(); }
    QString noteId() const override { return m_pane.entry() ? m_pane.entry()->id() : QString(); }
    QStringList noteTags() const override { return m_pane.entry() ? m_pane.entry()->tags(paneTags(m_pane.inputs().vault)) : QStringList(); }
    // paneStore yields a callable, which is called at once: the store is looked up on each request
    // instead of being kept here.
    EncryptedRepo *vaultStore() const override { return paneStore(m_pane.inputs().vault)(); }
    TagService *vaultTags() const override {
        PaneVault *vault = m_pane.inputs().vault.get();
        return vault ? vault->tags() : nullptr;
    }
    // For a note at /v/notes/a.json.enc the folder is /v/notes; adding /.. and cleaning the path
    // leaves /v. Without an open note the path is empty.
    QString vaultPath() const override {
        const auto note = m_pane.entry();
        // The vault folder: two levels above the note's file ("<vault>/notes/<id>.json.enc").
        return note ? QDir::cleanPath(QFileInfo(note->file()).absolutePath() + QStringLiteral("/..")) : QString();
    }
    QCoro::Task<QStringList> noteImages() const override { co_return {}; }
    QCoro::Task<QList<std::pair<QString, double>>> relatedNotes() const override { co_return {}; }
    void insertAtCursor(const QString &markdown) override {
        if (WysController *c = rich())
            c->inserts().markdownAtCursor(markdown);
    }
    void replaceSelection(const QString &text) override { insertAtCursor(text); }
    // Reports a change the chat made to the note through the pane's own change hook, the same one
    // used after an AI answer is written back.
    void editorEdited() override {
        if (m_pane.inputs().onChanged)
            m_pane.inputs().onChanged();
    }
    // The chat's canvas: the labels it may refer to, and the nodes it made merged into the note.
    QStringList canvasLabels() const override { return rich() ? rich()->aiWriting().canvasLabels() : QStringList(); }
    // Not a coroutine itself: the nodes are merged and the change is reported before the call
    // returns. Nothing is reported when no rich editor shows or the merge is refused.
    QCoro::Task<bool> addCanvas(SharedJson canvas) override {
        WysController *c = rich();
        const bool added = c && c->aiWriting().addCanvasData(*canvas);
        if (added && m_pane.inputs().onChanged)
            m_pane.inputs().onChanged();
        // Wraps the finished result in a task. The value goes in as a parameter, which the
        // coroutine's frame copies, because a capture would die with the temporary lambda.
        return [](bool done) -> QCoro::Task<bool> { co_return done; }(added);
    }
    std::optional<std::pair<double, double>> decorationMetrics(const QString &) const override { return std::nullopt; }
    void applyDecorations(const QString &noteId, const SharedJson &decorations) override {
        if (m_pane.inputs().onApplyDecorationsExternally)
            m_pane.inputs().onApplyDecorationsExternally(noteId, decorations);
        else
            qWarning().noquote() << QStringLiteral("[PaneAi] no host takes the decorations of ") + noteId;
    }
    void tagsChanged(const QStringList &) override {}
    void titleChanged(const QString &) override {}
    // The hook takes the old title first and the new one second, so without an open note there is
    // nothing to rename from and the call does nothing.
    void applyTitle(const QString &title) override {
        if (m_pane.inputs().onRenameNote && m_pane.entry())
            m_pane.inputs().onRenameNote(m_pane.entry()->title(), title);
    }
    void tagConfirmed(const QString &) override {}
    void tagRejected(const QString &) override {}
    void applyTemplateResult(const QString &, const QString &) override {}

    QHash<QString, std::shared_ptr<NoteEntry>> noteEntries() const override { return {}; }
    void openNote(const QString &) override {}
    void createNote(const QString &) override {}
    void appendToNote(const QString &) override {}
    void createReminder(const QString &) override {}
    QString reminderContext() const override { return {}; }
    QCoro::Task<void> notesChanged() override { co_return; }
    QCoro::Task<std::optional<QString>> exportNote(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<int> importNotes(QString path) override { return importThroughPane(&m_pane, std::move(path)); }

    QString replyLanguageCode() const override { return effectiveAiLanguageCode(m_pane.settings()); }
    std::optional<QString> replyLanguageName() const override { return std::nullopt; }
    QString translateTargetLang() const override { return m_pane.settings().aiTranslateTargetLang; }
    // Like the three setters after it, this copies the pane's settings, changes one field and
    // hands the whole copy back. The other fields keep their values, and the pane handles the
    // change like any other settings change.
    void translateTargetLangChanged(const QString &code) override {
        AppSettings next = m_pane.settings();
        next.aiTranslateTargetLang = code;
        m_pane.handleSettingsChanged(next);
    }
    void ragTopKChanged(int topK) override {
        AppSettings next = m_pane.settings();
        next.aiRagTopK = topK;
        m_pane.handleSettingsChanged(next);
    }
    void actionsExpandedChanged(bool expanded) override {
        AppSettings next = m_pane.settings();
        next.aiChatActionsExpanded = expanded;
        m_pane.handleSettingsChanged(next);
    }
    void historyRailWidthChanged(double width) override {
        AppSettings next = m_pane.settings();
        next.aiChatHistoryRailW = width;
        m_pane.handleSettingsChanged(next);
    }
    // The preference switches the chat panel offers.
    bool ghostTextEnabled() const override { return m_pane.settings().aiGhostTextEnabled; }
    bool ragWritingEnabled() const override { return m_pane.settings().aiRagWritingEnabled; }
    bool tagAssistantEnabled() const override { return m_pane.settings().tagAssistantEnabled; }
    bool thinkingEnabled() const override { return m_pane.settings().aiThinkingEnabled; }
    bool visionEnabled() const override { return false; }
    // The four working switches go through flipSetting under the ids the menu uses, so a switch
    // behaves the same from the chat as from the menu.
    void toggleGhostText() override { m_ai.flipSetting(QStringLiteral("toggleGhostText")); }
    void toggleRag() override { m_ai.flipSetting(QStringLiteral("toggleRag")); }
    void toggleTagAssistant() override { m_ai.flipSetting(QStringLiteral("toggleTagAssistant")); }
    void toggleThinking() override { m_ai.flipSetting(QStringLiteral("toggleThinking")); }
    void toggleVision() override {}
    void openAiSettings() override {}
    void rebuildVectorIndex() override {}

private:
    // The rich editor's controller while the note shows in it.
    WysController *rich() const {
        if (!EditorPane::isWysiwygMode(m_pane.settings()) || !m_pane.body() || !m_pane.header())
            return nullptr;
        return &m_pane.header()->controller();
    }

    PaneAi &m_ai;
    EditorPane &m_pane;
};

// The pane is the QObject parent and so deletes this object with itself. The pane's header must
// exist by now, since its controller's hooks are filled in here. The tag service is set only when
// the pane has a vault.
PaneAi::PaneAi(EditorPane &pane)
    : QObject(&pane), m_pane(pane), m_chatHost(std::make_unique<ChatHost>(*this, pane)),
      m_controller(std::make_unique<AiChatController>()) {
    if (PaneVault *vault = pane.inputs().vault.get())
        m_controller->suggestions().setTagService(vault->tags());
    m_ghost = new PaneGhostText(pane);
    // The ghost text asks through these two callbacks whether a suggestion panel is open and
    // whether the note has a password, so it keeps no copy of either state.
    m_ghost->suggestionPanelOpen = [this] { return m_suggestion && !m_suggestion->isDismissed(); };
    m_ghost->notePasswordProtected = [this] { return notePasswordProtected(); };
    // The editor controller's AI entry points (its context menu, the chat) lead here.
    WysAiWriting::Hooks &writing = pane.header()->controller().aiWriting().hooks;
    // The hooks are stored in the editor's controller, which does not belong to this object. Each
    // one holds a guarded pointer and does nothing once this object is gone.
    QPointer<PaneAi> self = this;
    // Passes on the six writing ids and drops any other, so this hook cannot flip a switch, start
    // an extraction or open the chat, although onAiPopoverSelected knows those ids too.
    writing.launchWriting = [self](const QString &action) {
        static const QSet<QString> known{QStringLiteral("continueWriting"), QStringLiteral("rewrite"), QStringLiteral("translate"),
                                         QStringLiteral("summarize"), QStringLiteral("explain"), QStringLiteral("custom")};
        if (self && known.contains(action))
            self->onAiPopoverSelected(action);
    };
    writing.customInstruction = [self] {
        if (self)
            self->showAiCustomInstructionDialog();
    };
    writing.translate = [self] {
        if (self)
            self->showAiTranslateDialog();
    };
    writing.extraction = [self](const QString &kind) {
        if (self)
            runDetachedTask(self->launchAiExtraction(kind), QStringLiteral("[EditorPane] AI extraction"));
    };
    // Answers no once this object is gone, and also while the password check of the current note
    // is still running.
    writing.available = [self] { return self && self->aiWritingAvailable(); };
    // A newly built body may show another note, so the password answer is asked for again each
    // time.
    connect(&pane, &EditorPane::bodyBuilt, this, [this] { refreshNotePassword(); });
    m_recommendTimer = new QTimer(this);
    // Single shot: one run for each start, and starting it while it runs begins the wait again.
    m_recommendTimer->setSingleShot(true);
    m_recommendTimer->setInterval(kRecommendDelayMs);
    connect(m_recommendTimer, &QTimer::timeout, this, [this] {
        // The pane may have been hidden during the wait; in that case nothing is sent.
        if (m_pane.shown())
            runDetachedTask(runAiBackgroundRecommendations(), QStringLiteral("[EditorPane] AI tag recommendations"));
    });
    setUpChatHost();


    // The shown overlay follows the pane that starts, after its first frame.
    AiChatOverlayManager &overlay = AiChatOverlayManager::instance();
    // When another pane's controller is in the overlay, taking it over waits for the event loop.
    // With this object as the timer's context, the call is dropped if the object is deleted first.
    if (overlay.activeController() && overlay.activeController() != m_controller.get())
        QTimer::singleShot(0, this, [this] { syncAiChatToOverlay(); });
    startAiBackgroundRecommendTimer();
}

// The alive flag is cleared first, so that coroutines still suspended stop when they resume. The
// suggestion panel is then dismissed and a running writing job cancelled. The overlay is hidden
// before the controller is disposed of, so that it does not go on showing a controller that is
// being shut down; an overlay that shows another pane's controller is left alone.
PaneAi::~PaneAi() {
    *m_alive = false;
    if (m_suggestion)
        m_suggestion->dismiss();
    if (!m_writingJobId.isEmpty())
        AiWritingService::instance().cancel(m_writingJobId);
    AiChatOverlayManager &overlay = AiChatOverlayManager::instance();
    if (overlay.activeController() == m_controller.get())
        overlay.hide();
    m_controller->dispose();
}

// Waits for a scheduled save of the chat and returns at once when none is scheduled. A destructor
// cannot await, so whoever needs that save finished has to await this before the pane goes.
QCoro::Task<void> PaneAi::flushChat() {
    if (m_controller->isPersistScheduled())
        co_await m_controller->persistNow();
}

QColor PaneAi::inkColor() const { return QColor(m_pane.settings().editorFontColorHex); }
QColor PaneAi::paperColor() const { return m_pane.paperColor(); }

void PaneAi::copySettingsIntoController(const AppSettings &s) {
    AiChatController &c = *m_controller;
    c.setRagTopK(s.aiRagTopK);
    c.setMaxToolRounds(s.aiMaxToolRounds);
    c.setContextCharLimit(s.aiContextCharLimit);
    c.setActionsExpanded(s.aiChatActionsExpanded);
    // A width of zero or less counts as unset: 0 and -1 both give 240, while 300 stays 300.
    c.setHistoryRailWidth(s.aiChatHistoryRailW <= 0 ? 240 : s.aiChatHistoryRailW);
}


// The order is settings, host, overlay hooks, then tools. Tools are set up here only when they are
// wanted at the start; a later change of settings is picked up by onSettingsChanged.
void PaneAi::setUpChatHost() {
    // Set before the host is given, so that the set-up writes no settings.
    copySettingsIntoController(m_pane.settings());
    m_controller->setHost(m_chatHost.get());

    // Where the panel shows and how big: kept in the settings file.
    AiChatOverlayManager::instance().installHostHooks(
        aiChatOverlaySettingsHooks(m_pane.settings(), [this] { openAiChatPanel(); }));
    AiChatOverlayManager::instance().setCapsuleEnabled(m_pane.settings().aiCapsuleEnabled);
    if (toolCallingWanted())
        initToolCalling();
}

// Chooses between the menu and the chat. Focus mode or selected text opens the menu; otherwise the
// chat opens directly. In source mode no rich selection can be read, so focus mode alone decides.
void PaneAi::showAiPopover() {
    // With text selected the menu's writing commands apply to it, so the menu opens then too.
    WysController *c = EditorPane::isWysiwygMode(m_pane.settings()) && m_pane.header() ? &m_pane.header()->controller() : nullptr;
    if (m_focusMode || (c && c->caret().hasSelection()))
        showAiPopoverAtCenter();
    else
        openAiChatPanel();
}

void PaneAi::openAiChatPanel() {
    if (inChildWindow(m_pane)) {
        qInfo().noquote() << "[EditorPane] AI chat panel suppressed in child window";
        return;
    }
    // toggleChip would take away a chip that is already there, so the note's chip is switched on
    // only when the chat has no chips at all. A choice the user has made is left as it is.
    if (m_controller->chips().isEmpty())
        m_controller->toggleChip(ContextChipType::currentNote);
    AiChatOverlayManager::instance().toggle(m_pane.window(), m_controller.get(), inkColor(), paperColor());
}

void PaneAi::showAiPopoverAtCenter() {
    const AppSettings &s = m_pane.settings();
    WysController *c = EditorPane::isWysiwygMode(s) && m_pane.body() && m_pane.header() ? &m_pane.header()->controller() : nullptr;
    const QList<AiPopoverItem> items =
        buildAiPopoverItems(QString(), s.aiGhostTextEnabled, c && c->caret().hasSelection(), s.aiRagWritingEnabled, s.tagAssistantEnabled);
    // A menu left from an earlier call is deleted from the event loop and not on the spot, since
    // this call may come from one of its own actions.
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(&m_pane);
    m_menu->setObjectName(QStringLiteral("aiPopoverMenu"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const AiPopoverItem &item : items) {
        if (item.divider()) {
            m_menu->addSeparator();
            continue;
        }
        QAction *a = m_menu->addAction(item.label);
        a->setObjectName(item.id);
        a->setCheckable(item.checkable);
        a->setChecked(item.checked);
        // The id is captured by value: popup returns at once, and the item list is gone by the
        // time an action is triggered.
        connect(a, &QAction::triggered, this, [this, id = item.id] { onAiPopoverSelected(id); });
    }
    // 30 % from the left and 20 % from the top of the window.
    QWidget *top = m_pane.window();
    // In a window 1000 wide and 800 high the menu opens at 300, 160, turned into screen
    // coordinates.
    m_menu->popup(top->mapToGlobal(QPoint(int(top->width() * 0.3), int(top->height() * 0.2))));
}

// The one place where a command id becomes an action. The two tables cover ids that start a
// request directly; translate and custom go through steps that first find a language or an
// instruction. Membership is tested before the lookup because value would return a default action
// for a missing id. Unknown ids do nothing.
void PaneAi::onAiPopoverSelected(const QString &id) {
    static const QHash<QString, AiWritingAction> writing{{QStringLiteral("continueWriting"), AiWritingAction::continueWriting},
                                                         {QStringLiteral("rewrite"), AiWritingAction::rewrite},
                                                         {QStringLiteral("summarize"), AiWritingAction::summarize},
                                                         {QStringLiteral("explain"), AiWritingAction::explain}};
    static const QHash<QString, QString> extractions{{QStringLiteral("extractKeyPoints"), QStringLiteral("keyPoints")},
                                                     {QStringLiteral("extractActionItems"), QStringLiteral("actionItems")},
                                                     {QStringLiteral("extractOutline"), QStringLiteral("outline")},
                                                     {QStringLiteral("extractSummaryCard"), QStringLiteral("summaryCard")}};
    if (writing.contains(id))
        runDetachedTask(launchAiWritingAction(writing.value(id)), QStringLiteral("[EditorPane] AI writing"));
    else if (extractions.contains(id))
        runDetachedTask(launchAiExtraction(extractions.value(id)), QStringLiteral("[EditorPane] AI extraction"));
    else if (id == QLatin1String("translate"))
        showAiTranslateDialog();
    else if (id == QLatin1String("custom"))
        showAiCustomInstructionDialog();
    else if (id == QLatin1String("openAiChat"))
        openAiChatPanel();
    else if (id == QLatin1String("toggleGhostText") || id == QLatin1String("toggleRag") ||
             id == QLatin1String("toggleTagAssistant") || id == QLatin1String("toggleThinking"))
        flipSetting(id);
}

// Flips one switch in a copy of the settings. An unknown id leaves before the hand-over, so it
// causes no settings change.
void PaneAi::flipSetting(const QString &id) {
    AppSettings next = m_pane.settings();
    if (id == QLatin1String("toggleGhostText"))
        next.aiGhostTextEnabled = !next.aiGhostTextEnabled;
    else if (id == QLatin1String("toggleRag"))
        next.aiRagWritingEnabled = !next.aiRagWritingEnabled;
    else if (id == QLatin1String("toggleTagAssistant"))
        next.tagAssistantEnabled = !next.tagAssistantEnabled;
    else if (id == QLatin1String("toggleThinking"))
        next.aiThinkingEnabled = !next.aiThinkingEnabled;
    else
        return;
    m_pane.handleSettingsChanged(next);
}

// Both are needed: the user's switch and a provider. With the switch on but no provider, this
// stays false, and onSettingsChanged asks again at the next change.
bool PaneAi::toolCallingWanted() const {
    return m_pane.settings().aiToolCallingEnabled && AiService::instance().provider() != nullptr;
}

// The tool switch and the colours are read from the pane's settings and only the capsule switch
// from the argument, so the pane must already hold the new settings when this is called. A hidden
// pane ignores the change. Tools are set up or switched off only when the wanted state differs
// from m_toolCallingReady, and the overlay is recoloured only while it shows this pane's chat.
void PaneAi::onSettingsChanged(const AppSettings &settings) {
    if (!m_pane.shown())
        return;
    const bool wanted = toolCallingWanted();
    if (wanted && !m_toolCallingReady)
        initToolCalling();
    else if (!wanted && m_toolCallingReady) {
        // The registry and adapter stay; the controller no longer offers tools.
        m_toolCallingReady = false;
        m_controller->setToolCallingEnabled(false);
    }
    AiChatOverlayManager::instance().setCapsuleEnabled(settings.aiCapsuleEnabled);
    AiChatOverlayManager &overlay = AiChatOverlayManager::instance();
    if (overlay.activeController() == m_controller.get())
        overlay.updateColors(inkColor(), paperColor());
}

// Builds a new registry and adapter on each call and hands them to the controller. Whether vault
// actions are registered depends on the vault having a note index, and the adapter is chosen by
// the provider's id, which is empty without a provider. The ready flag is set last and keeps
// onSettingsChanged from repeating this work.
void PaneAi::initToolCalling() {
    auto registry = std::make_shared<ActionRegistry>();
    BuiltinActionOptions options;
    PaneVault *vault = m_pane.inputs().vault.get();
    options.vaultStoreExists = vault && vault->noteIndex() != nullptr;
    registerBuiltinActions(*registry, options);
    const std::shared_ptr<AiProvider> provider = AiService::instance().provider();
    std::shared_ptr<const ToolCallingAdapter> adapter =
        ToolCallingAdapter::forProviderId(provider ? provider->id() : QString());
    m_controller->initToolCalling(std::move(adapter), std::move(registry));
    m_controller->setToolCallingEnabled(true);
    m_toolCallingReady = true;
}

// Moves a shown overlay from another pane's chat to this one. The previous controller is read
// before the switch, because afterwards the overlay names this one. Without an active controller
// there is nothing to take over.
void PaneAi::syncAiChatToOverlay() {
    AiChatOverlayManager &overlay = AiChatOverlayManager::instance();
    AiChatController *previous = overlay.activeController();
    if (!previous)
        return;
    overlay.updateController(m_controller.get());
    overlay.updateColors(inkColor(), paperColor());
    // Carries the current-note chip across, so a chat that was about its pane's note is now about
    // this pane's note. Only an empty chip list is touched, since toggling might otherwise remove
    // the chip.
    if (previous != m_controller.get() && m_controller->chips().isEmpty() && previous->hasChip(ContextChipType::currentNote))
        m_controller->toggleChip(ContextChipType::currentNote);
    onNoteSwitched();
}

// Brings the chat up to date after the open note has changed. A conversation with messages gets a
// system message telling the model that later requests mean the new note; an empty one has no
// earlier note to correct. The text follows the AI reply language, Chinese for zh and English for
// the rest, and leaves out the name when the title is empty. The recommendation timer starts again
// in either case.
void PaneAi::onNoteSwitched() {
    m_controller->refreshCurrentNoteChip();
    if (!m_controller->messages().isEmpty()) {
        const QString title = m_pane.entry() ? m_pane.entry()->title() : QString();
        const bool zh = effectiveAiLanguageCode(m_pane.settings()) == QLatin1String("zh");
        QString text;
        if (zh)
            text = title.isEmpty() ? QStringLiteral("（系统提示：用户切换到了另一篇笔记。后续操作请针对当前笔记。）")
                                   : QStringLiteral("（系统提示：用户切换到了笔记\"%1\"。后续操作请针对当前笔记。）").arg(title);
        else
            text = title.isEmpty()
                       ? QStringLiteral("(System note: the user switched to a different note. Direct subsequent actions at the current note.)")
                       : QStringLiteral("(System note: the user switched to note \"%1\". Direct subsequent actions at the current note.)")
                             .arg(title);
        m_controller->appendMessage(ChatMessage(QStringLiteral("sys_switch_%1").arg(QDateTime::currentMSecsSinceEpoch()),
                                                ChatMessageRole::system, text));
    }
    startAiBackgroundRecommendTimer();
}

void PaneAi::startAiBackgroundRecommendTimer() { m_recommendTimer->start(); }

// Asks the tag service for recommendations on the open note. It needs a provider, a note, a tag
// service and at least 30 characters of content; if one is missing it ends quietly, since nobody
// asked for this run.
QCoro::Task<void> PaneAi::runAiBackgroundRecommendations() {
    if (!AiService::instance().provider())
        co_return;
    const auto note = m_pane.entry();
    const QString content = m_controller->host().noteContent();
    PaneVault *vault = m_pane.inputs().vault.get();
    TagService *tagService = vault ? vault->tags() : nullptr;
    if (!note || content.size() < kRecommendMinChars || !tagService)
        co_return;
    // Everything used across the await is copied first: the user may switch notes or close the
    // pane while the provider answers. The shared flag outlives this object and can be read after
    // it is gone.
    const std::shared_ptr<bool> alive = m_alive;
    const QString noteId = note->id();
    const QString title = note->title();
    const QStringList tags = note->meta().tags;
    try {
        // Recommendations of confidence 0.5 or more are recorded as suggestions for the note.
        (void)co_await tagService->getRecommendations(content, tags, noteId, title, true);
    } catch (const std::exception &e) {
        // The failure is only logged. This run starts by itself, so a toast would interrupt the
        // user over something they did not ask for.
        qWarning().noquote() << "[EditorPane] AI tag recommendations failed:" << AiService::sanitizeError(QString::fromUtf8(e.what()));
        co_return;
    }
    // The flag is tested first, because m_pane may be read only while this object exists. The
    // rebuild lets the pane show what was found.
    if (*alive && m_pane.shown())
        m_pane.rebuild();
}

// ---- writing actions

struct PaneAi::WritingRun {
    AiWritingAction action = AiWritingAction::rewrite;
    std::optional<QString> instruction;
    QString text;
    // Where the answer goes: a range to replace, or a collapsed position to write at. It is empty
    // when there was no rich editor to take a selection from.
    std::optional<folivane::DocumentSelection> selection;
    // Set for translations. Choosing another language in the panel changes it in place, so a later
    // retry uses the new one.
    std::optional<AiTranslateLanguage> language;
};

namespace {

QString encryptedNoteMessage() {
    return S::current().pane_ai_encrypted_note_content_cannot_be();
}

// Used for both the log and the toast, so the two show the same cleaned message.
QString exceptionText(const std::exception &e) { return AiService::sanitizeError(errorMessage(e)); }

} // namespace

NoteIndex *PaneAi::noteIndex() const {
    PaneVault *vault = m_pane.inputs().vault.get();
    return vault ? vault->noteIndex() : nullptr;
}

// The hasNotePassword hook answers when it is set; otherwise the vault's index does. With no open
// note, or with neither source to ask, the answer is false; an error while asking gives true.
QCoro::Task<bool> PaneAi::notePasswordProtected() {
    const auto note = m_pane.entry();
    if (!note)
        co_return false;
    try {
        if (hasNotePassword)
            co_return co_await hasNotePassword(note->id());
        if (NoteIndex *index = noteIndex())
            co_return co_await index->hasNotePassword(note->id());
    } catch (const std::exception &e) {
        // Unknown means protected: nothing goes out.
        qWarning().noquote() << "[EditorPane] note password check failed:" << e.what();
        co_return true;
    }
    co_return false;
}

// Three conditions: a configured primary provider, a password answer that belongs to the note now
// open, and that answer being no. The generation test closes the gap after a switch, when
// m_notePassword may still describe the previous note.
bool PaneAi::aiWritingAvailable() const {
    return AiConfig::primaryFromSettings(m_pane.settings()).isConfigured() &&
           m_passwordGeneration == m_pane.noteGeneration() && !m_notePassword;
}

// Asks again whether the open note has a password, for aiWritingAvailable to read without waiting.
// The signal goes out twice, once when the state turns to protected and once when the answer is
// in, so whoever listens can update both times.
void PaneAi::refreshNotePassword() {
    const int generation = m_pane.noteGeneration();
    // Until the vault has answered for this note, the note counts as protected.
    m_notePassword = true;
    emit aiAvailabilityChanged();
    QPointer<PaneAi> self = this;
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, while captures would be lost with the temporary lambda at the first
    // suspension.
    runDetachedTask(
        [](QPointer<PaneAi> self, int generation) -> QCoro::Task<void> {
            if (!self)
                co_return;
            QCoro::Task<bool> asking = self->notePasswordProtected();
            const bool protectedNote = co_await std::move(asking);
            // During the wait the object may be gone or another note opened. If the question was
            // asked at generation 3 and the pane is now at 4, the answer is dropped, and the one
            // belonging to generation 4 decides.
            if (!self || self->m_pane.noteGeneration() != generation)
                co_return;
            self->m_notePassword = protectedNote;
            self->m_passwordGeneration = generation;
            emit self->aiAvailabilityChanged();
        }(self, generation),
        QStringLiteral("[EditorPane] note password check for AI writing"));
}

// A body of 800 by 600 gives the point 400, 240 within it. A body without a size yet gives no
// usable point, so the middle of the primary screen is taken, 200 from its top, or 400, 200 when
// there is no screen.
QPoint PaneAi::selectionAnchorGlobal() const {
    // The editor view's anchor for floating AI panels: half its width, 40 % of its height.
    if (RichBody *body = m_pane.body(); body && body->width() > 0 && body->height() > 0)
        return body->mapToGlobal(QPoint(body->width() / 2, int(body->height() * 0.4)));
    const QScreen *screen = QGuiApplication::primaryScreen();
    return QPoint(screen ? screen->geometry().width() / 2 : 400, 200);
}

// Launches a writing action in order: password check, closing the earlier panel, gathering text
// and selection, working out where the answer goes, then the request. The parameters come by value
// because the coroutine may suspend at the password check, after the caller's own values are gone.
// Text and selection given by the caller take precedence over what is selected now.
QCoro::Task<void> PaneAi::launchAiWritingAction(AiWritingAction action, std::optional<QString> customInstruction,
                                                std::optional<QString> preSelectedText,
                                                std::optional<AiTranslateLanguage> targetLanguage,
                                                std::optional<folivane::DocumentSelection> preSelection) {
    const auto note = m_pane.entry();
    const std::shared_ptr<bool> alive = m_alive;
    if (note) {
        bool locked = false;
        try {
            if (hasNotePassword)
                locked = co_await hasNotePassword(note->id());
            else if (NoteIndex *index = noteIndex())
                locked = co_await index->hasNotePassword(note->id());
        } catch (const std::exception &e) {
            // Unknown means protected: nothing goes out.
            qWarning().noquote() << "[EditorPane] note password check failed:" << e.what();
            locked = true;
        }
        // Tested before any member is used again, since the pane may have been closed while the
        // check was running.
        if (!*alive)
            co_return;
        if (locked) {
            AppToast::instance().show(encryptedNoteMessage());
            co_return;
        }
    }
    // The old panel has to go before the request: startWritingRequest feeds a panel that is still
    // open instead of opening one, which is right for a retry but would show this action in the
    // previous action's panel.
    if (m_suggestion) {
        m_suggestion->dismiss();
        m_suggestion.reset();
    }
    WysController *c = EditorPane::isWysiwygMode(m_pane.settings()) && m_pane.body() && m_pane.header()
                           ? &m_pane.header()->controller()
                           : nullptr;
    auto run = std::make_shared<WritingRun>();
    run->action = action;
    run->instruction = customInstruction;
    run->language = targetLanguage;
    run->text = preSelectedText ? *preSelectedText : selectedTextOf(m_pane);
    run->selection = preSelection ? preSelection : (c ? c->caret().currentSelection() : std::nullopt);
    // With nothing selected, continuing works from the end of the note. A note shorter than the
    // limit is taken whole.
    if (run->text.trimmed().isEmpty() && action == AiWritingAction::continueWriting && m_pane.body())
        run->text = m_pane.body()->exportMarkdown().right(AiWritingService::kMaxCompletionContextChars);
    // The other actions need a text to work on and end here without one. Continuing goes ahead
    // even in an empty note.
    if (run->text.trimmed().isEmpty() && action != AiWritingAction::continueWriting)
        co_return;
    // Continue, summarise and explain write after the selected text; the others replace it.
    if (run->selection && !run->selection->isCollapsed() &&
        (action == AiWritingAction::continueWriting || action == AiWritingAction::summarize ||
         action == AiWritingAction::explain)) {
        // Positions name their node by id, which says nothing about order, so both ends are looked
        // up in the document's node list. An id that is not found counts as -1.
        const auto nodes = c ? c->geometry().getDocumentNodes() : std::nullopt;
        auto indexOf = [&](const QString &id) {
            if (nodes)
                for (size_t i = 0; i < nodes->size(); ++i)
                    if ((*nodes)[i]->id() == id)
                        return int(i);
            return -1;
        };
        const folivane::DocumentPosition &b = run->selection->base();
        const folivane::DocumentPosition &e = run->selection->extent();
        const int bi = indexOf(b.nodeId());
        const int ei = indexOf(e.nodeId());
        auto offset = [](const folivane::DocumentPosition &p) {
            return p.nodePosition().isText() ? p.nodePosition().asText().offset() : 0;
        };
        // Base is where the selection began and may lie after extent when it was dragged
        // backwards. Base in node 2 and extent in node 4 gives extent; both in one node at offsets
        // 9 and 3 gives base. Positions that are not in text count as offset 0, and a tie goes to
        // extent, which is the same place.
        const bool baseLater = bi > ei || (bi == ei && offset(b) > offset(e));
        run->selection = folivane::DocumentSelection::collapsed(baseLater ? b : e);
    }
    startWritingRequest(run);
}

// Sends a prepared run and connects its stream to the panel. A launch, a retry and a change of
// translation language all come through here; the last two find the panel still open and reuse it.
// A request that throws shows a toast and leaves the job id and the buffer as they were.
void PaneAi::startWritingRequest(const std::shared_ptr<WritingRun> &run) {
    const auto note = m_pane.entry();
    AiWritingService &service = AiWritingService::instance();
    AiWritingHandle handle;
    try {
        handle = service.request(run->action, note ? std::optional<QString>(note->id()) : std::nullopt,
                                 note ? std::optional<QString>(note->title()) : std::nullopt, run->text, run->instruction,
                                 std::nullopt, run->language, m_pane.settings().aiRagWritingEnabled);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EditorPane] AI writing request failed:" << exceptionText(e);
        AppToast::instance().show(exceptionText(e));
        return;
    }
    m_writingJobId = handle.jobId;
    // Each request gets a buffer of its own, kept alive by its listener. Chunks that a replaced
    // request still delivers land in the old buffer and do not mix with the new answer.
    auto accumulated = std::make_shared<QString>();
    m_accumulated = accumulated;
    handle.stream->listen([accumulated](const QString &chunk) { *accumulated += chunk; });
    // On a retry the panel is already open with its callbacks in place, so it only needs the new
    // stream.
    if (m_suggestion && !m_suggestion->isDismissed()) {
        m_suggestion->updateStream(handle.stream);
        return;
    }
    WysController *c = m_pane.header() ? &m_pane.header()->controller() : nullptr;
    const std::optional<folivane::DocumentSelection> at = run->selection;
    QPointer<EditorPane> pane = &m_pane;
    // Closes the request and puts the answer where the run's selection points. Panel and job id
    // are cleared first, even for an empty text. A write the editor refuses is reported by a
    // toast; one that succeeds is reported to the pane as a change to the note.
    auto writeBack = [this, pane, c, at](const QString &text) {
        m_suggestion.reset();
        m_writingJobId.clear();
        if (!pane || !c || text.isEmpty())
            return;
        if (!c->aiWriting().applyWriteback(at, text))
            AppToast::instance().show(S::current().pane_ai_the_ai_result_could_not());
        else if (pane->inputs().onChanged)
            pane->inputs().onChanged();
    };
    AiSuggestionPanelArgs args;
    args.action = run->action;
    args.anchor = selectionAnchorGlobal();
    args.inkColor = inkColor();
    args.surfaceColor = paperColor().isValid() ? paperColor() : m_pane.palette().color(QPalette::Base);
    args.layer = m_pane.window();
    args.stream = handle.stream;
    // Reads m_accumulated when Apply is pressed and not the buffer made above, because retries and
    // follow-ups put another buffer in its place while the panel stays open.
    args.onApply = [this, writeBack] { writeBack(*m_accumulated); };
    args.onApplyEdited = [writeBack](const QString &text) { writeBack(text); };
    args.onReject = [this] {
        if (!m_writingJobId.isEmpty())
            AiWritingService::instance().cancel(m_writingJobId);
        m_writingJobId.clear();
        m_suggestion.reset();
    };
    // Cancels the running job before asking again. The new request's id then takes the old one's
    // place, so a later rejection cancels the right job.
    args.onRetry = [this, run] {
        if (!m_writingJobId.isEmpty())
            AiWritingService::instance().cancel(m_writingJobId);
        startWritingRequest(run);
    };
    // A function and not a value, because the sources are known only after the request has run.
    args.sourcesOfFinishedRequest = [] { return AiWritingService::instance().lastRagSources; };
    if (run->action == AiWritingAction::translate) {
        args.currentTranslateLanguage = run->language;
        // The chosen language is kept in the service for this session's next translation and in
        // the settings beyond it. The run gets the new language before it is sent again, since the
        // request reads it from there.
        args.onTranslateLanguageChanged = [this, run](AiTranslateLanguage language) {
            AiWritingService::instance().lastTargetLanguage = language;
            AppSettings next = m_pane.settings();
            next.aiTranslateTargetLang = aiTranslateLanguageInfo(language).code;
            m_pane.handleSettingsChanged(next);
            if (!m_writingJobId.isEmpty())
                AiWritingService::instance().cancel(m_writingJobId);
            run->language = language;
            startWritingRequest(run);
        };
    }
    // Sends a further instruction along with the conversation so far instead of the selected text.
    // Its job id replaces the earlier one, so rejecting the panel now cancels the follow-up. If
    // the request fails, the panel and the previous answer stay usable.
    args.onFollowUp = [this, run](const QString &instruction, const QList<AiMessage> &history) {
        const auto n = m_pane.entry();
        AiWritingHandle followUp;
        try {
            followUp = AiWritingService::instance().requestWithHistory(run->action, instruction, history,
                                                                       n ? std::optional<QString>(n->id()) : std::nullopt);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[EditorPane] AI follow-up failed:" << exceptionText(e);
            AppToast::instance().show(exceptionText(e));
            return;
        }
        m_writingJobId = followUp.jobId;
        // Apply writes the newest reply once it is whole; an empty one leaves the previous.
        auto text = std::make_shared<QString>();
        QPointer<PaneAi> self = this;
        followUp.stream->listen([text](const QString &chunk) { *text += chunk; }, {}, [self, text] {
            if (self && !text->isEmpty())
                self->m_accumulated = text;
        });
        if (m_suggestion)
            m_suggestion->updateFollowUpStream(followUp.stream);
    };
    m_suggestion = showAiSuggestionPanel(std::move(args));
}

// Needs the rich editor and does nothing in source mode. Text and selection are taken before the
// input opens and handed on as the launch's own, so typing the instruction cannot change what it
// applies to. An empty text is passed on as given, and the launch then ends without a request.
void PaneAi::showAiCustomInstructionDialog() {
    WysController *c = EditorPane::isWysiwygMode(m_pane.settings()) && m_pane.header() ? &m_pane.header()->controller() : nullptr;
    if (!c)
        return;
    const QString text = selectedTextOf(m_pane);
    const auto selection = c->caret().currentSelection();
    QPointer<PaneAi> self = this;
    showAiInstructionInput(
        selectionAnchorGlobal(), inkColor(),
        [self, text, selection](const QString &instruction) {
            if (!self)
                return;
            // The instruction applies to the selection as it was when the panel opened.
            runDetachedTask(self->launchAiWritingAction(AiWritingAction::custom, instruction, text, std::nullopt, selection),
                            QStringLiteral("[EditorPane] AI custom instruction"));
        },
        m_pane.window(), paperColor().isValid() ? paperColor() : m_pane.palette().color(QPalette::Base));
}

// The language is the one last used, else the one in the settings, else one picked by the system
// locale: en_US gives Chinese, de_DE gives English. It is passed on explicitly, so the panel can
// show which one is in use.
void PaneAi::showAiTranslateDialog() {
    AiWritingService &service = AiWritingService::instance();
    std::optional<AiTranslateLanguage> language = service.lastTargetLanguage;
    if (!language)
        language = AiWritingService::langFromCode(m_pane.settings().aiTranslateTargetLang);
    if (!language)
        language = QLocale().name().startsWith(QLatin1String("en")) ? AiTranslateLanguage::chinese : AiTranslateLanguage::english;
    runDetachedTask(launchAiWritingAction(AiWritingAction::translate, std::nullopt, std::nullopt, language),
                    QStringLiteral("[EditorPane] AI translate"));
}

// Extracts from the whole note and not from the selection. An unknown kind, no open note or no
// body ends it at once. The kind is taken by value, so it survives the wait for the password
// check.
QCoro::Task<void> PaneAi::launchAiExtraction(QString kind) {
    static const QHash<QString, AiExtractionType> kinds{{QStringLiteral("actionItems"), AiExtractionType::actionItems},
                                                       {QStringLiteral("keyPoints"), AiExtractionType::keyPoints},
                                                       {QStringLiteral("outline"), AiExtractionType::outline},
                                                       {QStringLiteral("summaryCard"), AiExtractionType::summaryCard}};
    const auto note = m_pane.entry();
    if (!kinds.contains(kind) || !note || !m_pane.body())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    bool locked = false;
    try {
        if (hasNotePassword)
            locked = co_await hasNotePassword(note->id());
        else if (NoteIndex *index = noteIndex())
            locked = co_await index->hasNotePassword(note->id());
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EditorPane] note password check failed:" << e.what();
        locked = true;
    }
    // The order matters: m_pane and the other members may be used below only if this object still
    // exists, and a protected note must end here, before its text is read.
    if (!*alive || locked)
        co_return;
    AiExtractionHandle handle;
    try {
        // The rich editor's text blocks; the source editor's Markdown as it stands.
        WysController *editor = EditorPane::isWysiwygMode(m_pane.settings()) && m_pane.header() ? &m_pane.header()->controller() : nullptr;
        const QString input = editor ? editor->aiWriting().extractionInputText() : m_pane.body()->exportMarkdown();
        if (input.trimmed().isEmpty())
            co_return;
        // The request is made before the old panel is closed, so an extraction that fails to start
        // leaves an open suggestion where it is.
        handle = AiExtractionService::instance().extract(input, note->id(), note->title(), kinds.value(kind));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EditorPane] AI extraction failed:" << exceptionText(e);
        AppToast::instance().show(exceptionText(e));
        co_return;
    }
    if (m_suggestion) {
        m_suggestion->dismiss();
        m_suggestion.reset();
    }
    auto accumulated = std::make_shared<QString>();
    handle.stream->listen([accumulated](const QString &chunk) { *accumulated += chunk; });
    WysController *c = m_pane.header() ? &m_pane.header()->controller() : nullptr;
    // The place for the result is fixed now, as the panel opens, and not when Apply is pressed.
    const auto at = c ? c->caret().currentSelection() : std::nullopt;
    // Kept in the callbacks and not in m_writingJobId, because that id is handed to the writing
    // service when cancelling and this job belongs to the extraction service.
    const QString jobId = handle.jobId;
    auto writeBack = [this, c, at](const QString &text) {
        m_suggestion.reset();
        if (c && !text.isEmpty() && !c->aiWriting().applyWriteback(at, text))
            AppToast::instance().show(S::current().pane_ai_the_ai_result_could_not());
    };
    AiSuggestionPanelArgs args;
    // The panel expects a writing action and the extraction kinds are another type, so every
    // extraction shows as custom.
    args.action = AiWritingAction::custom;
    args.anchor = selectionAnchorGlobal();
    args.inkColor = inkColor();
    args.surfaceColor = paperColor().isValid() ? paperColor() : m_pane.palette().color(QPalette::Base);
    args.layer = m_pane.window();
    args.stream = handle.stream;
    // Here the buffer can be captured directly: a retry launches a new extraction with its own
    // buffer and panel, so this panel keeps one buffer for its whole life.
    args.onApply = [writeBack, accumulated] { writeBack(*accumulated); };
    args.onApplyEdited = [writeBack](const QString &text) { writeBack(text); };
    args.onReject = [this, jobId] {
        AiExtractionService::instance().cancel(jobId);
        m_suggestion.reset();
    };
    // Goes through the whole launch again, so the password is checked anew and edits made since
    // the first try are included.
    args.onRetry = [this, kind] { runDetachedTask(launchAiExtraction(kind), QStringLiteral("[EditorPane] AI extraction")); };
    // An extraction draws on no other notes: it shows no sources.
    m_suggestion = showAiSuggestionPanel(std::move(args));
}

} // namespace zd
