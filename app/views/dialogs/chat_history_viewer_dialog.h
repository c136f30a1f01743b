#pragma once
// The movable dialog of a vault's stored conversations that the home page opens: the list of
// conversations beside the selected one's messages (one of the two at a time in a narrow
// window), deleting one after a confirmation and clearing all after a confirmation. A
// conversation given at the start is selected once, after the list first loads.
#include "views/ai/chat/chat_records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zd {

class AiChatHistoryService;

struct ChatHistoryViewerDialogState {
    bool loading = true;
    QList<ChatSessionMeta> sessions;
    std::optional<QString> selectedId;
    std::optional<ChatSession> selected;
    bool detailLoading = false;
    // The selected conversation's stored JSON could not be read as one.
    bool detailUnreadable = false;
    std::optional<QString> confirmDeleteId;
    bool confirmClearAll = false;
    bool preselectionApplied = false;
};

class ChatHistoryViewerDialog : public QWidget {
    Q_OBJECT
public:
    // Below this width the list and the detail pane take turns.
    static constexpr int kNarrowWidth = 560;

    // `service` null: the process-wide chat history. `flag` is accepted as the home page
    // passes it (false) and changes nothing.
    ChatHistoryViewerDialog(QString vaultFolder, std::optional<QString> preselectId, bool flag = false,
                            AiChatHistoryService *service = nullptr, QWidget *parent = nullptr);
    ~ChatHistoryViewerDialog() override;

    // Opens the dialog over the window of `context`; completes when it closes.
    static QCoro::Task<void> openOver(QWidget *context, QString vaultFolder, std::optional<QString> preselectId = std::nullopt);

    const ChatHistoryViewerDialogState &state() const { return m_state; }

    QCoro::Task<void> load();
    QCoro::Task<void> select(QString sessionId);
    QCoro::Task<void> deleteSession(QString sessionId);
    QCoro::Task<void> clearAll();
    void askDelete(const QString &sessionId);
    void cancelDelete();
    void askClearAll();
    void cancelClearAll();
    // Narrow windows: back from the messages to the list.
    void backToList();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    AiChatHistoryService &service() const;
    void run(QCoro::Task<void> task, const char *what);
    void build();
    QWidget *header();
    QWidget *clearAllBar();
    QWidget *list();
    QWidget *detail();
    bool narrow() const { return width() < kNarrowWidth; }

    QString m_vaultFolder;
    std::optional<QString> m_preselectId;
    AiChatHistoryService *m_service = nullptr;
    ChatHistoryViewerDialogState m_state;
    QVBoxLayout *m_root = nullptr;
    QWidget *m_content = nullptr;
    bool m_wasNarrow = false;
};

} // namespace zd
