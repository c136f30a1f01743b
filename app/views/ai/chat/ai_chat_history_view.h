#pragma once
// The list of a vault's stored conversations in the chat panel's history rail: a click opens
// one in the chat, a row renames in place, deletes after a confirmation, and the whole history
// can be cleared after a confirmation. The list is read when the view is made and after each
// change it makes itself; it does not follow saves made while it is open.
#include "views/ai/chat/chat_records.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace zd {

class AiChatHistoryService;

// What the view shows and is being done; the view redraws from it.
struct AiChatHistoryViewState {
    bool loading = true;
    QList<ChatSessionMeta> sessions;
    std::optional<QString> confirmDeleteId;
    bool confirmClearAll = false;
    std::optional<QString> openingId;
    std::optional<QString> renamingId;
    QString renameText;
};

class AiChatHistoryView : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QColor base;
        QColor ink;
        // None or empty while no vault is open.
        std::optional<QString> vaultPath;
        std::function<void(const ChatSession &)> onPick;
        std::function<void(const QString &sessionId, const QString &title)> onTitleChanged;
        // The store to read; the process-wide one when null.
        AiChatHistoryService *service = nullptr;
    };

    explicit AiChatHistoryView(Config config, QWidget *parent = nullptr);
    ~AiChatHistoryView() override;

    const AiChatHistoryViewState &state() const { return m_state; }

    QCoro::Task<void> load();
    QCoro::Task<void> pick(QString sessionId);
    void startRename(const ChatSessionMeta &entry);
    QCoro::Task<void> commitRename(QString sessionId);
    void cancelRename();
    QCoro::Task<void> deleteSession(QString sessionId);
    QCoro::Task<void> clearAll();
    void askDelete(const QString &sessionId);
    void cancelDelete();
    void askClearAll();
    void cancelClearAll();

    // The count line of a row: " messages", " Nachricht(en)", " 条消息" after the number.
    static QString messageCountText(int count);
    static QColor blend(const QColor &base, const QColor &ink, double t);

    // Number of times the content was rebuilt (tests).
    int buildCount() const { return m_buildCount; }

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void build();
    QWidget *list();
    QWidget *row(const ChatSessionMeta &entry);
    QWidget *renameTile(const ChatSessionMeta &entry);
    QWidget *clearAllRow();
    QWidget *clearAllConfirmBar();
    QWidget *emptyState();
    QWidget *miniBtn(const QString &label, const QColor &colour, std::function<void()> action, const QString &name);
    QColor tone(double t) const { return blend(m_config.base, m_config.ink, t); }
    AiChatHistoryService &service() const;
    bool hasVault() const { return m_config.vaultPath && !m_config.vaultPath->isEmpty(); }
    void run(QCoro::Task<void> task, const char *what);

    Config m_config;
    AiChatHistoryViewState m_state;
    QVBoxLayout *m_root = nullptr;
    QWidget *m_content = nullptr;
    QLineEdit *m_renameField = nullptr;
    int m_buildCount = 0;
};

} // namespace zd
