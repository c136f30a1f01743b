#pragma once
// The recommendation provider that asks the AI about a note. This build has no AI service
// to ask, so it answers no recommendations.
#include "core/tags/recommendation/tag_recommendation.h"

namespace zd {

class TagService;

class AiTagProvider : public TagRecommendationProvider {
public:
    explicit AiTagProvider(TagService &service) : m_service(service) {}
    QString providerId() const override { return QStringLiteral("ai"); }
    // Empty for a note with its own password, for content under 20 characters and while no
    // AI service is configured.
    QCoro::Task<QList<TagRecommendation>> suggest(QString content, QStringList currentTagIds, QString noteId,
                                                  QString title) override;

private:
    TagService &m_service;
};

} // namespace zd
