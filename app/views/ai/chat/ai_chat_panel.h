#pragma once
// The assistant's working surface: a title bar that also moves the host frame, the quick
// actions bar, the conversation (or an empty state, or the stored conversations), a docked
// history rail on wide panels, and the input. It owns no conversation data: it listens to the
// controller, rebuilds on each change, keeps the newest content in view and turns clicks into
// controller calls and host hooks.
#include <QColor>
#include <QHash>
#include <QSet>
#include <QCoro/QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace zd {

class AiChatController;
class AiChatHistoryService;
class AssistantMessageBubble;
struct ChatMessage;
struct ChatSession;

// What an assistant reply offers, computed by the panel for its bubble: each command is set
// only when it is offered.
struct AiChatReplyCommands {
    std::function<void()> onInsert;
    std::function<void()> onReplace;
    bool canReplace = false;
    std::function<void()> onCopy;
    std::function<void()> onNewNote;
    std::function<void()> onAppend;
    std::function<void()> onWord;
    std::function<void()> onApplyTemplate;
    std::function<void()> onReminder;
};

struct AiChatPanelConfig {
    AiChatController *controller = nullptr;
    QColor background = Qt::white;
    QColor foreground = Qt::black;
    std::function<void()> onClose;
    std::function<void()> onMinimize;
    std::function<void(QPointF)> onDrag;
    std::function<void()> onDragEnd;
    bool mobile = false;
    bool wide = false;
};

// Where the Word export asks for its target; tests preset the answer.
class AiChatSaveDialog {
public:
    struct Request {
        QString title;
        QString suggestedName;
        QString extension;
    };
    // Answers the chosen path, none (or an empty path) when the user cancelled.
    using Chooser = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, Request request)>;
    static QCoro::Task<std::optional<QString>> ask(QWidget *parent, Request request);
    static void setChooserForTesting(Chooser chooser);
};

// A region whose pointer movements beyond a 3-pixel slop become drag deltas; clicks on the
// buttons inside it stay clicks.
class DragRegion : public QWidget {
    Q_OBJECT
public:
    DragRegion(std::function<void(QPointF)> onDrag, std::function<void()> onDragEnd, QWidget *parent);
    void setCallbacks(std::function<void(QPointF)> onDrag, std::function<void()> onDragEnd);
    bool dragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pointerDown(QPointF global);
    void pointerMove(QPointF global);
    void pointerUp();
    void reset();

    std::function<void(QPointF)> m_onDrag;
    std::function<void()> m_onDragEnd;
    std::optional<QPointF> m_lastPosition;
    std::optional<QPointF> m_startPosition;
    bool m_dragging = false;
};

class AiChatPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double kRailClosedWidth = 24;
    static constexpr double kRailMinWidth = 200;
    static constexpr double kRailMaxWidth = 400;

    AiChatPanel(AiChatPanelConfig config, QWidget *parent = nullptr);
    ~AiChatPanel() override;

    // New configuration from the host (another size, colours or controller).
    void setConfig(AiChatPanelConfig config);
    const AiChatPanelConfig &config() const { return m_config; }
    // None once the controller is gone.
    AiChatController *controller() const { return m_attached ? m_config.controller : nullptr; }

    bool historyOpen() const { return m_historyOpen; }
    bool railOpen() const { return m_railOpen; }
    double railWidth() const;
    bool actionsCollapsed() const;

    void setRailOpen(bool open);
    void openHistory();
    void closeHistory();
    void onHistoryPick(const ChatSession &session);

    // A rail resize: the start, one horizontal pointer delta, the end.
    void railDragStart();
    void railDragUpdate(double dx);
    void railDragEnd();

    // Commands of replies and the preferences menu.
    AiChatReplyCommands replyCommandsFor(const ChatMessage &message);
    // Whether replies offer the Word export (off until the export is part of the product).
    static void setWordExportOffered(bool offered);
    static bool isWordExportOffered();
    QCoro::Task<void> exportToWord(QString markdown);
    static QString extractReminderTitle(const QString &reply);
    static QString wordExportTitle(const QString &reply);
    static QString wordExportFileName(const QString &title);
    static QString wordDocument(const QString &title, const QString &bodyHtml);
    static QString markdownToHtml(const QString &markdown);
    void showAiPreferences(QWidget *anchor);
    // Appends the system line of a semantic index rebuild (after asking the owner for it).
    void rebuildVectorIndex();

    // Views of the current build, for the host and tests.
    QWidget *titleBar() const { return m_titleBar; }
    QWidget *body() const { return m_body; }
    QWidget *conversationList() const { return m_list; }
    QWidget *inputView() const { return m_input; }
    QWidget *actionsBar() const { return m_actionsBar; }
    QWidget *rail() const { return m_railColumn; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The store the history views read (tests); the process-wide one when null.
    void setHistoryServiceForTesting(AiChatHistoryService *service) { m_historyService = service; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void attach(AiChatController *controller);
    void onControllerChanged();
    void rebuild();
    void scrollToEndSoon();
    QWidget *buildTitleBar();
    QWidget *buildHistoryHeader();
    QWidget *buildBody();
    QWidget *buildConversation();
    QWidget *buildMessageRow(const ChatMessage &message, int index);
    QWidget *buildAssistantRow(const ChatMessage &message);
    QWidget *buildEmptyState();
    QWidget *buildReadyEmptyState();
    QWidget *buildAiOffState();
    QWidget *buildHistoryView(QWidget *parent);
    QWidget *wrapWithRail(QWidget *body);
    void placeRail();
    QToolButton *titleBtn(const QString &name, char32_t icon, const QString &tooltip, bool active = false,
                          bool prominent = false);
    void toast(const QString &text, qint64 durationMs);
    void startQuickAction(const QString &actionId);
    void ensureInput();
    void ensureActionsBar();
    QString titleKey() const;
    QString bodyKey() const;
    void syncConversation();
    bool handleRailEsc(QKeyEvent *event);

    AiChatPanelConfig m_config;
    QPointer<QObject> m_attached;
    QMetaObject::Connection m_listener;
    bool m_historyOpen = false;
    bool m_railOpen = false;
    std::optional<double> m_dragRailWidth;
    bool m_railDragging = false;
    bool m_rebuildQueued = false;

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_titleBar = nullptr;
    QWidget *m_actionsBar = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_list = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_input = nullptr;
    QString m_inputKey;
    QString m_actionsBarKey;
    QWidget *m_bodyStack = nullptr;
    QWidget *m_railColumn = nullptr;
    QVariantAnimation *m_railAnimation = nullptr;
    double m_railShownWidth = kRailClosedWidth;
    // The rows of the last build by message id, kept for the next one.
    struct RowCache {
        QPointer<QWidget> widget;
        QString signature;
    };
    QHash<QString, RowCache> m_rows;
    // Message ids of the conversation rows in layout order.
    QList<QString> m_order;
    QVBoxLayout *m_listLayout = nullptr;
    QString m_titleKey;
    QString m_bodyKey;
    const void *m_rowsController = nullptr;
    QSet<QString> m_reused;
    AiChatHistoryService *m_historyService = nullptr;
};

} // namespace zd
