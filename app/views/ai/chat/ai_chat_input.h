#pragma once
// The bottom of the chat panel: the context chips (direct chat, current note, selected text,
// all notes with its reference-count badge), the framed input box (selection preview,
// all-notes hint, history position, the message field, the send or stop button) and on the
// desktop a one-line keyboard hint. Enter sends; the arrow keys recall earlier messages.
// Everything it sends or switches goes through the controller.
#include "views/ai/chat/chat_records.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QKeyEvent;

namespace zd {

class AiChatController;
class AiChatIconButton;
class AiChatInputField;
class ContextToggleChip;
class HistoryIndicator;
class LineLimitedLabel;
class SendButton;

class AiChatInput : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHintMs = 5000;
    static constexpr int kPreviewLimit = 200;

    AiChatInput(AiChatController *controller, const QColor &foreground, const QColor &background, bool mobile,
                QWidget *parent = nullptr);
    ~AiChatInput() override;

    // The panel hands over another controller; the input history stays as it is.
    void setController(AiChatController *controller);
    AiChatController *controller() const;

    // Whether semantic search over the notes is ready (the retrieval service's answer);
    // without it the all-notes chip warns that only note summaries are used.
    void setSemanticSearchAvailable(std::function<bool()> available);

    // ---- State, as the input holds it ----
    const QStringList &history() const { return m_history; }
    int historyIndex() const { return m_historyIndex; }
    const QString &savedInput() const { return m_savedInput; }
    bool hasText() const { return m_hasText; }
    bool hasFocus() const { return m_hasFocus; }
    bool showAllNotesHint() const { return m_showAllNotesHint; }
    bool isDark() const;
    QColor hintColor() const;

    // ---- Operations ----
    void send();
    void navigateHistory(int direction);
    void cycleTopK();
    bool cursorOnFirstLine() const;
    bool cursorOnLastLine() const;
    // A selection preview text as shown: cut to 200 characters and "…".
    static QString previewText(const QString &content);

    // ---- Views ----
    AiChatInputField *field() const { return m_field; }
    SendButton *sendButton() const { return m_send; }
    ContextToggleChip *directChatChip() const { return m_direct; }
    ContextToggleChip *chipFor(ContextChipType type) const;
    HistoryIndicator *historyIndicator() const { return m_historyIndicator; }
    QWidget *selectionPreview() const { return m_selectionPreview; }
    LineLimitedLabel *selectionPreviewText() const { return m_selectionText; }
    AiChatIconButton *selectionPreviewClose() const { return m_selectionClose; }
    QWidget *allNotesHint() const { return m_allNotesHint; }
    QLabel *allNotesHintText() const { return m_allNotesText; }
    QPushButton *allNotesSettingsButton() const { return m_allNotesSettings; }
    QLabel *keyboardHint() const { return m_keyHint; }
    AiChatIconButton *hideKeyboardButton() const { return m_hideKeyboard; }
    QWidget *inputBox() const { return m_box; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onKeyEvent(QKeyEvent *event);
    void onTextChanged();
    void onFocusChanged(bool focused);
    void onControllerChanged();
    void refresh();
    void refreshSelectionPreview();
    void refreshAllNotesHint();
    void tapDirectChat();
    void buildHistory();
    bool holds(ContextChipType type) const;

    QPointer<AiChatController> m_controller;
    QMetaObject::Connection m_listener;
    QColor m_foreground;
    QColor m_background;
    bool m_mobile;
    std::function<bool()> m_semanticSearchAvailable;

    bool m_hasFocus = false;
    bool m_hasText = false;
    QStringList m_history;
    int m_historyIndex = -1;
    QString m_savedInput;
    bool m_showAllNotesHint = false;
    QTimer m_hintTimer;
    std::optional<bool> m_hadAllNotesChip;
    bool m_selectionRefreshQueued = false;
    bool m_settingText = false;

    ContextToggleChip *m_direct = nullptr;
    ContextToggleChip *m_noteChip = nullptr;
    ContextToggleChip *m_selectionChip = nullptr;
    ContextToggleChip *m_allNotesChip = nullptr;
    QWidget *m_box = nullptr;
    QWidget *m_selectionPreview = nullptr;
    QLabel *m_selectionIcon = nullptr;
    LineLimitedLabel *m_selectionText = nullptr;
    AiChatIconButton *m_selectionClose = nullptr;
    QWidget *m_allNotesHint = nullptr;
    QLabel *m_allNotesIcon = nullptr;
    QLabel *m_allNotesText = nullptr;
    QPushButton *m_allNotesSettings = nullptr;
    HistoryIndicator *m_historyIndicator = nullptr;
    AiChatInputField *m_field = nullptr;
    AiChatIconButton *m_hideKeyboard = nullptr;
    SendButton *m_send = nullptr;
    QLabel *m_keyHint = nullptr;
};

} // namespace zd
