#pragma once
// Better titles from the AI and tag recommendations from the tag service, offered inside the
// chat and kept pending until the user applies, confirms or rejects them. A part of the chat
// controller, which owns it and hands it out (`controller.suggestions()`).
#include "core/tags/recommendation/tag_recommendation.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class AiChatController;
class TagService;

// One better title the AI offered, with its short reason.
struct ChatTitleSuggestion {
    QString title;
    QString reason;
};

// The title suggestions of an AI answer (a JSON array, possibly fenced or with text around
// it); entries without a title are left out, an unreadable answer gives none.
QList<ChatTitleSuggestion> parseTitleSuggestions(const QString &answer);
// More CJK characters than Latin letters in the first 500 characters; true for the empty text.
bool isCjkDominantHead(const QString &text);

class AiChatSuggestions {
public:
    explicit AiChatSuggestions(AiChatController &chat);

    QCoro::Task<void> sendTitleSuggestionAction();
    QCoro::Task<void> sendTagSuggestionAction();
    std::optional<QStringList> getPendingTitleSuggestions(const QString &messageId) const;
    std::optional<QList<TagRecommendation>> getPendingTagRecommendations(const QString &messageId) const;
    void applyTitleFromChat(const QString &title);
    void confirmTagFromChat(const QString &messageId, const QString &tagId);
    void rejectTagFromChat(const QString &messageId, const QString &tagId);
    // The tag service asked for recommendations, set by the owner of the chat; none: nothing
    // is asked and no suggestion is found.
    void setTagService(TagService *service) { m_tagService = service; }

private:
    void dropPendingTag(const QString &messageId, const QString &tagId);
    void markMessageRejected(const QString &messageId);

    AiChatController &m_chat;
    TagService *m_tagService = nullptr;
    QHash<QString, QList<TagRecommendation>> m_pendingTagRecommendations;
    QHash<QString, QStringList> m_pendingTitleSuggestions;
};

} // namespace zd
