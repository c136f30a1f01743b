// The tag service's recommendations: asking the providers and merging their answers.
#include "core/tags/recommendation/ai_tag_provider.h"
#include "core/tags/recommendation/rule_based_provider.h"
#include "core/tags/tag_service.h"

#include "utils/errors.h"

#include <QDebug>
#include <algorithm>

namespace zd {

namespace {

// The first recommendation of each tag id, in the given order.
QList<TagRecommendation> firstPerTag(const QList<TagRecommendation> &sorted, bool wantAi) {
    // The input order decides which repeat survives, so a list sorted by confidence yields the
    // strongest entry per tag. Any source other than "ai" counts as the rule side.
    QList<TagRecommendation> out;
    QSet<QString> seen;
    for (const TagRecommendation &r : sorted) {
        if ((r.source == QLatin1String("ai")) != wantAi || seen.contains(r.tagId))
            continue;
        seen.insert(r.tagId);
        out.append(r);
    }
    return out;
}

} // namespace

// The flag, not an empty list, tells whether providers exist, so an empty list that was set stays
// empty. Returning a copy lets a running getRecommendations keep its providers alive when the list
// is replaced during an await.
QList<std::shared_ptr<TagRecommendationProvider>> TagService::recommendationProviders() {
    if (!m_providersMade) {
        m_providers = {std::make_shared<RuleBasedProvider>(*this), std::make_shared<AiTagProvider>(*this)};
        m_providersMade = true;
    }
    return m_providers;
}

void TagService::setRecommendationProviders(QList<std::shared_ptr<TagRecommendationProvider>> providers) {
    m_providers = std::move(providers);
    m_providersMade = true;
}

QCoro::Task<QList<TagRecommendation>> TagService::getRecommendations(
    QString content, QStringList currentTagIds, QString noteId, QString title, bool autoProcess,
    std::function<void(QString providerId, QString error)> onProviderError) {
    QList<TagRecommendation> all;
    for (const std::shared_ptr<TagRecommendationProvider> &provider : recommendationProviders()) {
        // A provider that throws a std::exception adds nothing; the results gathered so far stay
        // and the next provider is still asked.
        try {
            all += co_await provider->suggest(content, currentTagIds, noteId, title);
        } catch (const std::exception &e) {
            const QString error = errorMessage(e);
            qWarning().noquote() << QStringLiteral("[TagService] Provider ") + provider->providerId() +
                                        QStringLiteral(" error: ") + error;
            if (onProviderError)
                onProviderError(provider->providerId(), error);
        }
    }
    // This must run before firstPerTag, which keeps the first entry it meets. Equal confidences
    // stay in provider order.
    std::stable_sort(all.begin(), all.end(),
                     [](const TagRecommendation &a, const TagRecommendation &b) { return a.confidence > b.confidence; });
    QList<TagRecommendation> ai = firstPerTag(all, true);
    QList<TagRecommendation> rule = firstPerTag(all, false);
    QSet<QString> aiIds;
    for (const TagRecommendation &r : ai)
        aiIds.insert(r.tagId);
    QSet<QString> ruleIds;
    for (TagRecommendation &r : rule) {
        ruleIds.insert(r.tagId);
        // Both sides found it: it keeps the rule's place, credited to the AI.
        if (aiIds.contains(r.tagId))
            r = r.withSource(QStringLiteral("ai"));
    }
    // Shared tags already sit in the rule list, so leaving them here would return them twice.
    ai.removeIf([&](const TagRecommendation &r) { return ruleIds.contains(r.tagId); });
    QList<TagRecommendation> merged;
    qsizetype ri = 0;
    qsizetype ai_ = 0;
    // Two rule entries go before each AI entry until one side runs out: R1 R2 R3 with A1 A2 gives
    // R1 R2 A1 R3 A2. Confidence therefore orders each side, not the merged list.
    while (ri < rule.size() || ai_ < ai.size()) {
        for (int k = 0; k < 2 && ri < rule.size(); ++k)
            merged.append(rule[ri++]);
        if (ai_ < ai.size())
            merged.append(ai[ai_++]);
    }
    if (autoProcess) {
        // Suggestions are processed one at a time in merged order. A confidence of exactly 0.5
        // qualifies; weaker entries are skipped here but still returned.
        for (const TagRecommendation &r : merged) {
            if (r.confidence < 0.5)
                continue;
            TagSuggestion s;
            s.tagId = r.tagId;
            s.suggestedName = r.suggestedName;
            s.confidence = r.confidence;
            s.source = r.source;
            s.evidence = tagEvidenceText(r.evidence);
            s.state = TagSuggestionState::proposed;
            s.proposedAt = r.createdAt.toMSecsSinceEpoch();
            co_await processSuggestion(noteId, s);
        }
    }
    co_return merged;
}

} // namespace zd
