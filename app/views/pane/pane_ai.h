#pragma once
// The editor pane's AI: its chat controller and the host through which the chat reads the
// open note and acts on it, the floating chat panel opened from the pane (Control+Shift+A,
// or Control+/ which shows the AI menu in focus mode), the AI menu with its switches, agent
// tool calling while it is switched on and a provider is configured, and the background
// pass that asks the tag service for recommendations a few seconds after a note opens.
#include "folivane/model/document_position.h"

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace zd {

class AiChatController;
class PaneGhostText;
class AiSuggestionController;
enum class AiWritingAction;
enum class AiTranslateLanguage;
class EditorPane;
class NoteIndex;
struct AppSettings;

// One entry of the AI menu: an id and its label, a divider (empty id), or a switch.
struct AiPopoverItem {
    QString id;
    QString label;
    bool checkable = false;
    bool checked = false;
    bool divider() const { return id.isEmpty(); }
};

// The AI menu: continue writing and the four extractions, the five selection commands (with
// a selection), the three switches and the chat. The template dialog and the knowledge
// organizer are left out until their screens exist.
QList<AiPopoverItem> buildAiPopoverItems(const QString &language, bool ghostTextOn, bool hasSelection, bool ragOn,
                                         bool tagAssistantOn);

struct FrostedMenuEntry;

// The same menu as frosted-menu entries (the toolbar's "AI Assistant" button): value, label and
// icon per item, the switches ticked while on, dividers as the menu's separators.
std::vector<FrostedMenuEntry> buildAiFrostedMenuEntries(bool ghostTextOn, bool hasSelection, bool ragOn, bool tagAssistantOn);
// The icon font's code point of a menu item.
char32_t aiPopoverIcon(const QString &id);

class PaneAi : public QObject {
    Q_OBJECT
public:
    explicit PaneAi(EditorPane &pane);
    ~PaneAi() override;

    AiChatController &controller() const { return *m_controller; }
    // Writes a conversation changed within the chat's save delay now (closing, quitting).
    QCoro::Task<void> flushChat();

    // The AI command (Control+/): the menu in focus mode or over a selection, else the chat panel.
    void showAiPopover();
    // Toggles the chat panel with this pane's controller (never in a child window).
    void openAiChatPanel();
    // The AI menu in the middle of the window; a choice goes to onAiPopoverSelected.
    void showAiPopoverAtCenter();
    void onAiPopoverSelected(const QString &id);
    QMenu *shownMenu() const { return m_menu; }

    // The writing launcher: a password-protected note only toasts; else the request starts
    // and its result streams into the suggestion overlay, whose Apply writes it back at the
    // selection taken here as one undo step and whose Reject cancels the request.
    QCoro::Task<void> launchAiWritingAction(AiWritingAction action, std::optional<QString> customInstruction = std::nullopt,
                                            std::optional<QString> preSelectedText = std::nullopt,
                                            std::optional<AiTranslateLanguage> targetLanguage = std::nullopt,
                                            std::optional<folivane::DocumentSelection> preSelection = std::nullopt);
    // "Ask AI…": the instruction input over the selection, then the custom action on it.
    void showAiCustomInstructionDialog();
    // Translate into the remembered language (kept in the settings), else the default.
    void showAiTranslateDialog();
    QCoro::Task<void> launchAiExtraction(QString kind);
    AiSuggestionController *suggestion() const { return m_suggestion.get(); }
    PaneGhostText &ghostText() const { return *m_ghost; }
    // Whether the open note has its own password; the vault answers unless a test sets it.
    std::function<QCoro::Task<bool>(QString)> hasNotePassword;
    // Whether the open note has its own password (true when that cannot be told).
    QCoro::Task<bool> notePasswordProtected();
    // Whether AI writing is usable now: a provider is set up with AI on, and the open note is
    // known to have no password of its own (asked again for every body the pane builds).
    bool aiWritingAvailable() const;

    // After the pane applied a changed settings record: tool calling follows it, the shown
    // panel takes the new colours.
    void onSettingsChanged(const AppSettings &settings);
    bool toolCallingWanted() const;
    bool toolCallingReady() const { return m_toolCallingReady; }
    void initToolCalling();

    // The shown overlay follows this pane (after a tab switch drew it).
    void syncAiChatToOverlay();
    // The pane shows another note: the current-note chip follows it, the recommendation pass
    // starts again.
    void onNoteSwitched();

    void startAiBackgroundRecommendTimer();
    QCoro::Task<void> runAiBackgroundRecommendations();
    QTimer *recommendTimer() const { return m_recommendTimer; }

    // Whether the pane runs in focus mode (the AI command shows the menu there).
    void setFocusMode(bool on) { m_focusMode = on; }

signals:
    // `aiWritingAvailable` may have changed: the note's password answer came in or was reset.
    void aiAvailabilityChanged();

private:
    // The open vault's note index through the pane's vault; none without one.
    NoteIndex *noteIndex() const;
    void setUpChatHost();
    void copySettingsIntoController(const AppSettings &settings);
    void flipSetting(const QString &id);
    QColor inkColor() const;
    QColor paperColor() const;

    struct WritingRun;
    void startWritingRequest(const std::shared_ptr<WritingRun> &run);
    QPoint selectionAnchorGlobal() const;
    // Asks the vault whether the note of the pane's current body has its own password.
    void refreshNotePassword();

    EditorPane &m_pane;
    std::shared_ptr<AiSuggestionController> m_suggestion;
    PaneGhostText *m_ghost = nullptr;
    // The note generation the password answer is for (-1: none asked yet) and the answer.
    int m_passwordGeneration = -1;
    bool m_notePassword = true;
    // The running writing job's id and the text Apply writes back.
    QString m_writingJobId;
    std::shared_ptr<QString> m_accumulated = std::make_shared<QString>();
    // What the chat reads and does through; it outlives the controller.
    class ChatHost;
    std::unique_ptr<ChatHost> m_chatHost;
    std::unique_ptr<AiChatController> m_controller;
    QPointer<QMenu> m_menu;
    QTimer *m_recommendTimer = nullptr;
    bool m_toolCallingReady = false;
    bool m_focusMode = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
