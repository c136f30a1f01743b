#pragma once
// The floating panel in which the rich editor shows the streamed result of an AI writing
// action or extraction: the text as it streams in, then Apply, Reject, Retry, Edit, Apply
// Edit and Copy, the target language of a translation, and follow-up instructions that turn
// the panel into a small conversation whose latest reply is the result. The panel never
// touches the document: every effect goes through the callbacks the editor passes in, and the
// editor feeds new streams through the returned controller.
#include "core/ai/ai_broadcast_stream.h"
#include "core/ai/ai_types.h"
#include "core/ai/ai_writing_service.h"
#include "core/ai/rag_source.h"

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;

namespace zd {

class AiSuggestionOverlay;

// A new follow-up stream; a fresh event per call, so the same stream passed twice is heard
// twice.
struct FollowUpStreamEvent {
    std::shared_ptr<AiBroadcastStream> stream;
};

class AiSuggestionController {
public:
    // Removes the panel without calling any callback; a second call does nothing.
    void dismiss();
    // A new result stream (retry, language change): the panel starts over on it. The same
    // stream as the one held is ignored.
    void updateStream(std::shared_ptr<AiBroadcastStream> stream);
    // A follow-up reply's stream.
    void updateFollowUpStream(std::shared_ptr<AiBroadcastStream> stream);

    bool isDismissed() const { return m_isDismissed; }
    AiSuggestionOverlay *entry() const { return m_entry; }

private:
    friend std::shared_ptr<AiSuggestionController> showAiSuggestionPanelImpl(struct AiSuggestionPanelArgs args);
    friend class AiSuggestionOverlay;
    AiSuggestionController() = default;
    void removeEntry();

    QPointer<AiSuggestionOverlay> m_entry;
    bool m_isDismissed = false;
    std::shared_ptr<AiBroadcastStream> m_stream;
    std::function<void(std::shared_ptr<AiBroadcastStream>)> m_streamListener;
    std::function<void(const FollowUpStreamEvent &)> m_followUpListener;
};

// The panel's place in the layer: 380 wide, at most 420 high, 8 from the edges, below the
// anchor or above it when there is no room, moved by the drag offset but kept in the window
// with at least 60 above the bottom limit.
QRect aiSuggestionPanelRect(QSize layer, QPoint anchor, QPoint dragOffset, int topInset = 0, int bottomInset = 0);

// The title of an action ("Rewrite", "Ask AI…", ...).
QString aiWritingActionLabel(AiWritingAction action);

struct AiSuggestionPanelArgs {
    AiWritingAction action = AiWritingAction::rewrite;
    // In global coordinates.
    QPoint anchor;
    QColor inkColor;
    std::function<void()> onApply;
    std::function<void(const QString &)> onApplyEdited;
    std::function<void()> onReject;
    std::function<void()> onRetry;
    // The window (or any widget covering it) the panel floats in.
    QWidget *layer = nullptr;
    QColor surfaceColor;
    std::shared_ptr<AiBroadcastStream> stream;
    std::optional<AiTranslateLanguage> currentTranslateLanguage;
    std::function<void(AiTranslateLanguage)> onTranslateLanguageChanged;
    std::function<void(const QString &, const QList<AiMessage> &)> onFollowUp;
    // The notes the finished request drew on; none shows no sources (extractions).
    std::function<QList<RagSource>()> sourcesOfFinishedRequest;
};

std::shared_ptr<AiSuggestionController> showAiSuggestionPanelImpl(AiSuggestionPanelArgs args);
inline std::shared_ptr<AiSuggestionController> showAiSuggestionPanel(AiSuggestionPanelArgs args) {
    return showAiSuggestionPanelImpl(std::move(args));
}

class AiSuggestionOverlay : public QWidget {
    Q_OBJECT
public:
    AiSuggestionOverlay(AiSuggestionPanelArgs args, std::shared_ptr<AiSuggestionController> controller);
    ~AiSuggestionOverlay() override;

    // What the panel holds, for the editor and tests.
    QString resultText() const { return m_resultBuffer; }
    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return m_hasError; }
    QString errorMessage() const { return m_errorMessage; }
    bool isEditing() const { return m_isEditing; }
    bool isConversationMode() const { return m_isConversationMode; }
    bool isFollowUpStreaming() const { return m_isFollowUpStreaming; }
    const QList<AiMessage> &conversation() const { return m_conversation; }
    const QList<RagSource> &ragSources() const { return m_ragSources; }
    std::optional<AiTranslateLanguage> currentLang() const { return m_currentLang; }
    QString titleText() const;
    QPoint dragOffset() const { return m_dragOffset; }

    void sendFollowUp();
    // Re-applies the placement (the layer changed size).
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void refresh();
    void subscribeStream(std::shared_ptr<AiBroadcastStream> stream);
    void onStreamUpdate(std::shared_ptr<AiBroadcastStream> stream);
    void onFollowUpStreamUpdate(const FollowUpStreamEvent &event);
    void cancelSubscription();
    void applyWrapper();
    void applyEditedWrapper();
    void rejectWrapper();
    void pickLanguage(AiTranslateLanguage language);
    bool ready() const;
    QColor accent() const;
    static QString errorText(std::exception_ptr error);

    AiSuggestionPanelArgs m_args;
    std::shared_ptr<AiSuggestionController> m_controller;
    QPoint m_anchorInLayer;

    QString m_resultBuffer;
    std::shared_ptr<AiBroadcastStream> m_subscribed;
    int m_subscription = 0;
    bool m_isLoading = true;
    bool m_hasError = false;
    QString m_errorMessage;
    bool m_isEditing = false;
    std::optional<AiTranslateLanguage> m_currentLang;
    bool m_showLangPicker = false;
    QPoint m_dragOffset;
    std::optional<QPoint> m_dragFrom;
    QList<AiMessage> m_conversation;
    bool m_isConversationMode = false;
    QString m_followUpBuffer;
    bool m_isFollowUpStreaming = false;
    QList<RagSource> m_ragSources;
    bool m_removed = false;

    QWidget *m_titleBar = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_langChip = nullptr;
    QLabel *m_progress = nullptr;
    QWidget *m_langPicker = nullptr;
    QLabel *m_errorRow = nullptr;
    QPlainTextEdit *m_editField = nullptr;
    QTextBrowser *m_resultView = nullptr;
    QWidget *m_placeholder = nullptr;
    QScrollArea *m_conversationArea = nullptr;
    QWidget *m_conversationList = nullptr;
    QWidget *m_followUpRow = nullptr;
    QLineEdit *m_followUpField = nullptr;
    QToolButton *m_sendButton = nullptr;
    QWidget *m_sourcesBar = nullptr;
    QWidget *m_sourcesRow = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_reject = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_applyEdit = nullptr;
    QPushButton *m_copy = nullptr;
};

} // namespace zd
