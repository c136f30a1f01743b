#pragma once
// The local, offline tag recommender: built-in keywords, the vault's own tag names and
// aliases, the tag hierarchy, the document's structure, co-occurrence learned from the vault
// and a built-in co-occurrence table. A tag found by several of them keeps its best score.
#include "core/tags/recommendation/tag_recommendation.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace zd {

class TagService;

class RuleBasedProvider : public TagRecommendationProvider {
public:
    explicit RuleBasedProvider(TagService &service) : m_service(service) {}
    QString providerId() const override { return QStringLiteral("rule"); }
    QCoro::Task<QList<TagRecommendation>> suggest(QString content, QStringList currentTagIds, QString noteId,
                                                  QString title) override;
    // The same, synchronously: best first, current tags left out.
    QList<TagRecommendation> recommend(const QString &content, const QStringList &currentTagIds,
                                       const QString &title) const;

    static bool isCjkKeyword(const QString &keyword);
    // Whether the lower-cased keyword occurs in the text: as a substring for CJK keywords,
    // else as a whole ASCII word.
    static bool matchKeyword(const QString &keyword, const QString &text);
    static bool matchWordBoundary(const QString &keyword, const QString &text);

    QList<TagRecommendation> matchKeywords(const QString &text, const QSet<QString> &current) const;
    QList<TagRecommendation> matchTagLibrary(const QString &text, const QSet<QString> &current) const;
    QList<TagRecommendation> inferFromDag(const QStringList &currentTagIds, const QSet<QString> &current) const;
    QList<TagRecommendation> matchStructure(const QString &content, const QSet<QString> &current) const;
    QList<TagRecommendation> matchDataDrivenCoOccurrence(const QStringList &currentTagIds,
                                                         const QSet<QString> &current) const;
    QList<TagRecommendation> matchStaticCoOccurrence(const QStringList &currentTagIds,
                                                     const QSet<QString> &current) const;

private:
    TagService &m_service;
};

} // namespace zd
