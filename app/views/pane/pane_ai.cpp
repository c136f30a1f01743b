#include "views/pane/pane_ai.h"
#include "utils/errors.h"

#include "core/actions/action_model.h"
#include "core/actions/builtin/builtin_actions.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_types.h"
#include "core/ai/tool_calling_adapter.h"
#include "core/settings/ai_language.h"
#include "core/settings/app_settings.h"
#include "core/tags/tag_service_v2.h"
#include "core/editor/wys_controller.h"
#include "models/note/note_entry.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_overlay_manager.h"
#include "views/ai/chat/ai_chat_overlay_settings.h"
#include "views/ai/chat/chat_ui_language.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/rich_body.h"

#include <QAction>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QShortcut>
#include <QTimer>

namespace zd {

namespace {

constexpr int kRecommendDelayMs = 5000;
constexpr int kRecommendMinChars = 30;

QString uiText(const char16_t *en, const char16_t *zh, const char16_t *de) { return chatUiText(en, zh, de); }

bool inChildWindow(const EditorPane &pane) { return pane.inputs().childWindow; }

} // namespace

QList<AiPopoverItem> buildAiPopoverItems(const QString &, bool ghostTextOn, bool, bool ragOn, bool tagAssistantOn) {
    QList<AiPopoverItem> items;
    items.append(AiPopoverItem{QStringLiteral("toggleGhostText"), uiText(u"Writing Suggestions", u"写作建议", u"Schreibvorschläge"), true,
                  ghostTextOn});
    items.append(AiPopoverItem{QStringLiteral("toggleRag"),
                  uiText(u"Knowledge-Enhanced Writing", u"知识增强写作", u"Wissensgestütztes Schreiben"), true, ragOn});
    items.append(AiPopoverItem{QStringLiteral("toggleTagAssistant"), uiText(u"Tag Assistant", u"标签助手", u"Tag-Assistent"), true,
                  tagAssistantOn});
    items.append(AiPopoverItem{});
    items.append(AiPopoverItem{QStringLiteral("openAiChat"), uiText(u"AI Chat", u"AI 对话", u"KI-Chat")});
    return items;
}

PaneAi::PaneAi(EditorPane &pane) : QObject(&pane), m_pane(pane), m_controller(std::make_unique<AiChatController>()) {
    m_recommendTimer = new QTimer(this);
    m_recommendTimer->setSingleShot(true);
    m_recommendTimer->setInterval(kRecommendDelayMs);
    connect(m_recommendTimer, &QTimer::timeout, this, [this] {
        if (m_pane.shown())
            runDetachedTask(runAiBackgroundRecommendations(), QStringLiteral("[EditorPane] AI tag recommendations"));
    });
    setUpChatHooks();

    // The editor's AI commands.
    auto *chatKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), &m_pane);
    chatKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(chatKey, &QShortcut::activated, this, &PaneAi::openAiChatPanel);
    auto *popoverKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Slash), &m_pane);
    popoverKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(popoverKey, &QShortcut::activated, this, &PaneAi::showAiPopover);

    // The shown overlay follows the pane that starts, after its first frame.
    AiChatOverlayManager &overlay = AiChatOverlayManager::instance();
    if (overlay.activeController() && overlay.activeController() != m_controller.get())
        QTimer::singleShot(0, this, [this] { syncAiChatToOverlay(); });
    startAiBackgroundRecommendTimer();
}

PaneAi::~PaneAi() {
    *m_alive = false;
    AiChatOverlayManager &overlay = AiChatOverlayManager::instance();
    if (overlay.activeController() == m_controller.get())
        overlay.hide();
    m_controller->dispose();
}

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
    c.setHistoryRailWidth(s.aiChatHistoryRailW <= 0 ? 240 : s.aiChatHistoryRailW);
}

namespace {
// The assistant's import action, through the page's import of one file.
QCoro::Task<int> importThroughPane(EditorPane *pane, QString path) {
    if (!pane->inputs().importNotes)
        throw StateError(QStringLiteral("Import is not available here"));
    std::function<QCoro::Task<int>(QString)> import = pane->inputs().importNotes;
    co_return co_await import(std::move(path));
}
} // namespace

void PaneAi::setUpChatHooks() {
    EditorPane *pane = &m_pane;
    // Set before the change hooks exist, so that the set-up writes no settings.
    copySettingsIntoController(m_pane.settings());
    AiChatHostHooks &h = m_controller->hooks();
    auto rich = [pane]() -> WysController * {
        if (!EditorPane::isWysiwygMode(pane->settings()) || !pane->body() || !pane->header())
            return nullptr;
        return &pane->header()->controller();
    };
    h.getNoteContent = [pane] { return pane->body() ? pane->body()->exportMarkdown() : QString(); };
    h.getSelectedText = [rich] { return rich() ? rich()->getSelectedTextMultiNode() : QString(); };
    h.getHasSelection = [rich] { return rich() && rich()->hasSelection(); };
    h.getNoteTitle = [pane] { return pane->entry() ? pane->entry()->title() : QString(); };
    h.getNoteId = [pane] { return pane->entry() ? pane->entry()->id() : QString(); };
    h.getVaultPath = [pane] {
        const auto note = pane->entry();
        // The vault folder: two levels above the note's file ("<vault>/notes/<id>.json.enc").
        return note ? QDir::cleanPath(QFileInfo(note->file()).absolutePath() + QStringLiteral("/..")) : QString();
    };
    h.getNoteTags = [pane] { return pane->entry() ? pane->entry()->tags() : QStringList(); };
    h.getReplyLanguageCode = [pane] { return effectiveAiLanguageCode(pane->settings()); };
    h.onInsertAtCursor = [rich](const QString &markdown) {
        if (WysController *c = rich())
            c->insertMarkdownAtCursor(markdown);
    };
    h.onReplaceSelection = h.onInsertAtCursor;
    h.onApplyTitle = [pane](const QString &title) {
        if (pane->inputs().onRenameNote && pane->entry())
            pane->inputs().onRenameNote(pane->entry()->title(), title);
    };
    h.getTranslateTargetLang = [pane] { return pane->settings().aiTranslateTargetLang; };
    // The preference switches the chat panel offers.
    h.isGhostTextEnabled = [pane] { return pane->settings().aiGhostTextEnabled; };
    h.isRagWritingEnabled = [pane] { return pane->settings().aiRagWritingEnabled; };
    h.isTagAssistantEnabled = [pane] { return pane->settings().tagAssistantEnabled; };
    h.isThinkingEnabled = [pane] { return pane->settings().aiThinkingEnabled; };
    h.onToggleGhostText = [this] { flipSetting(QStringLiteral("toggleGhostText")); };
    h.onToggleRag = [this] { flipSetting(QStringLiteral("toggleRag")); };
    h.onToggleTagAssistant = [this] { flipSetting(QStringLiteral("toggleTagAssistant")); };
    h.onToggleThinking = [this] { flipSetting(QStringLiteral("toggleThinking")); };
    h.onTranslateTargetLangChanged = [pane](const QString &code) {
        AppSettings next = pane->settings();
        next.aiTranslateTargetLang = code;
        pane->handleSettingsChanged(next);
    };
    h.onRagTopKChanged = [pane](int k) {
        AppSettings next = pane->settings();
        next.aiRagTopK = k;
        pane->handleSettingsChanged(next);
    };
    h.onActionsExpandedChanged = [pane](bool expanded) {
        AppSettings next = pane->settings();
        next.aiChatActionsExpanded = expanded;
        pane->handleSettingsChanged(next);
    };
    h.onHistoryRailWidthChanged = [pane](double width) {
        AppSettings next = pane->settings();
        next.aiChatHistoryRailW = width;
        pane->handleSettingsChanged(next);
    };
    h.onImportNotes = [pane](QString path) { return importThroughPane(pane, std::move(path)); };
    h.onEditorEdited = [pane] {
        if (pane->inputs().onChanged)
            pane->inputs().onChanged();
    };

    // Where the panel shows and how big: kept in the settings file.
    AiChatOverlayManager::instance().installHostHooks(
        aiChatOverlaySettingsHooks(m_pane.settings(), [this] { openAiChatPanel(); }));
    AiChatOverlayManager::instance().setCapsuleEnabled(m_pane.settings().aiCapsuleEnabled);
    if (toolCallingWanted())
        initToolCalling();
}

void PaneAi::showAiPopover() {
    if (m_focusMode)
        showAiPopoverAtCenter();
    else
        openAiChatPanel();
}

void PaneAi::openAiChatPanel() {
    if (inChildWindow(m_pane)) {
        qInfo().noquote() << "[EditorPane] AI chat panel suppressed in child window";
        return;
    }
    if (m_controller->chips().isEmpty())
        m_controller->toggleChip(ContextChipType::currentNote);
    AiChatOverlayManager::instance().toggle(m_pane.window(), m_controller.get(), inkColor(), paperColor());
}

void PaneAi::showAiPopoverAtCenter() {
    const AppSettings &s = m_pane.settings();
    WysController *c = EditorPane::isWysiwygMode(s) && m_pane.body() && m_pane.header() ? &m_pane.header()->controller() : nullptr;
    const QList<AiPopoverItem> items =
        buildAiPopoverItems(QString(), s.aiGhostTextEnabled, c && c->hasSelection(), s.aiRagWritingEnabled, s.tagAssistantEnabled);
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
        connect(a, &QAction::triggered, this, [this, id = item.id] { onAiPopoverSelected(id); });
    }
    // 30 % from the left and 20 % from the top of the window.
    QWidget *top = m_pane.window();
    m_menu->popup(top->mapToGlobal(QPoint(int(top->width() * 0.3), int(top->height() * 0.2))));
}

void PaneAi::onAiPopoverSelected(const QString &id) {
    if (id == QLatin1String("openAiChat"))
        openAiChatPanel();
    else if (id == QLatin1String("toggleGhostText") || id == QLatin1String("toggleRag") ||
             id == QLatin1String("toggleTagAssistant") || id == QLatin1String("toggleThinking"))
        flipSetting(id);
}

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

bool PaneAi::toolCallingWanted() const {
    return m_pane.settings().aiToolCallingEnabled && AiService::instance().provider() != nullptr;
}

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

void PaneAi::initToolCalling() {
    auto registry = std::make_shared<ActionRegistry>();
    BuiltinActionOptions options;
    options.vaultStoreExists = EncryptedRepo::currentOrNull() != nullptr;
    registerBuiltinActions(*registry, options);
    const std::shared_ptr<AiProvider> provider = AiService::instance().provider();
    std::shared_ptr<const ToolCallingAdapter> adapter =
        ToolCallingAdapter::forProviderId(provider ? provider->id() : QString());
    m_controller->initToolCalling(std::move(adapter), std::move(registry));
    m_controller->setToolCallingEnabled(true);
    m_toolCallingReady = true;
}

void PaneAi::syncAiChatToOverlay() {
    AiChatOverlayManager &overlay = AiChatOverlayManager::instance();
    AiChatController *previous = overlay.activeController();
    if (!previous)
        return;
    overlay.updateController(m_controller.get());
    overlay.updateColors(inkColor(), paperColor());
    if (previous != m_controller.get() && m_controller->chips().isEmpty() && previous->hasChip(ContextChipType::currentNote))
        m_controller->toggleChip(ContextChipType::currentNote);
    onNoteSwitched();
}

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

QCoro::Task<void> PaneAi::runAiBackgroundRecommendations() {
    if (!AiService::instance().provider())
        co_return;
    const auto note = m_pane.entry();
    const QString content = m_controller->hooks().getNoteContent ? m_controller->hooks().getNoteContent() : QString();
    if (!note || content.size() < kRecommendMinChars)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const QString noteId = note->id();
    const QString title = note->title();
    const QStringList tags = note->meta().tags;
    try {
        // Recommendations of confidence 0.5 or more are recorded as suggestions for the note.
        (void)co_await TagServiceV2::instance().getRecommendations(content, tags, noteId, title, true);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[EditorPane] AI tag recommendations failed:" << AiService::sanitizeError(QString::fromUtf8(e.what()));
        co_return;
    }
    if (*alive && m_pane.shown())
        m_pane.rebuild();
}

} // namespace zd
