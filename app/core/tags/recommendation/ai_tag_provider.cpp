#include "core/tags/recommendation/ai_tag_provider.h"

#include <QDebug>

namespace zd {

QCoro::Task<QList<TagRecommendation>> AiTagProvider::suggest(QString content, QStringList currentTagIds, QString noteId,
                                                             QString title) {
    Q_UNUSED(currentTagIds);
    Q_UNUSED(title);
    Q_UNUSED(m_service);
    if (content.trimmed().size() < 20)
        co_return {};
    // No AI service is configured in this build: nothing to ask.
    qDebug().noquote() << QStringLiteral("[Tags] no AI service configured; no AI tag recommendations for ") + noteId;
    co_return {};
}

} // namespace zd
