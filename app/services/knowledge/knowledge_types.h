#pragma once
// The records the knowledge suggestion engine produces and the organizer, the applicator
// and the graph's inferred-link flows exchange: one report per analysis run, four kinds of
// suggestion and a proposed tag taxonomy. Suggestions are shared by pointer so that the
// views that review them change their status in place.
#include "services/graph/inferred_types.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace zd::knowledge {

using kg::AiLinkRelation;

enum class SuggestionStatus { pending, accepted, rejected, modified };
enum class TagSuggestionType { addTag, createTag };
enum class TitleIssueType { defaultTitle, dateOnly, importResidue, lowInfo };

QString suggestionStatusName(SuggestionStatus status);
QString tagSuggestionTypeName(TagSuggestionType type);
QString titleIssueTypeName(TitleIssueType type);
using kg::aiLinkRelationName;

struct KnowledgeSuggestion {
    KnowledgeSuggestion(QString reason, double confidence, SuggestionStatus status = SuggestionStatus::pending);
    virtual ~KnowledgeSuggestion() = default;
    QString id; // a random version-4 UUID
    QString reason;
    double confidence = 0;
    SuggestionStatus status = SuggestionStatus::pending;
};

struct TagSuggestion : KnowledgeSuggestion {
    TagSuggestion(TagSuggestionType type, QString noteId, QString tagName, std::optional<QString> tagId, QString reason,
                  double confidence);
    TagSuggestionType type;
    QString noteId;
    QString tagName;
    std::optional<QString> tagId;
};

struct TitleSuggestion : KnowledgeSuggestion {
    TitleSuggestion(QString noteId, QString currentTitle, QString suggestedTitle, TitleIssueType issueType,
                    QString reason, double confidence);
    QString noteId;
    QString currentTitle;
    QString suggestedTitle;
    TitleIssueType issueType;
};

struct WikiLinkSuggestion : KnowledgeSuggestion {
    WikiLinkSuggestion(QString reason, QString sourceNoteId, QString targetNoteId, QString targetTitle,
                       double confidence, std::optional<AiLinkRelation> relation = std::nullopt,
                       SuggestionStatus status = SuggestionStatus::pending,
                       std::optional<QString> suggestedAnchor = std::nullopt);
    QString sourceNoteId;
    QString targetNoteId;
    QString targetTitle;
    std::optional<AiLinkRelation> relation;
    std::optional<QString> suggestedAnchor;
};

struct TagStyleSuggestion : KnowledgeSuggestion {
    TagStyleSuggestion(QString tagId, QString tagName, QString archetype, std::optional<QString> presetId,
                       QString reason, double confidence);
    QString tagId; // the tag's id, or the name of a tag not created yet
    QString tagName;
    QString archetype;
    std::optional<QString> presetId;
};

struct TaxonomyNode {
    QString name;
    std::optional<QString> parent;
    QList<int> noteIndices; // 1-based positions in the run's analysed notes
    bool isExisting = false;
    bool accepted = true;
    bool operator==(const TaxonomyNode &) const = default;
};

struct TaxonomyProposal {
    QList<TaxonomyNode> nodes;
    QMap<int, QString> noteIdByIndex;

    QList<TaxonomyNode> roots() const;
    QList<TaxonomyNode> acceptedRoots() const;
    QList<TaxonomyNode> childrenOf(const QString &name) const;
};

struct KnowledgeReport {
    QList<std::shared_ptr<TagSuggestion>> tagSuggestions;
    QList<std::shared_ptr<TitleSuggestion>> titleSuggestions;
    QList<std::shared_ptr<WikiLinkSuggestion>> wikiLinkSuggestions;
    QList<std::shared_ptr<TagStyleSuggestion>> tagStyleSuggestions;
    std::optional<TaxonomyProposal> taxonomy;
    bool taxonomyFailed = false;
    int aiCallCount = 0;
    int aiFailureCount = 0;
    int aiTruncationCount = 0;
    QStringList lockedNoteIds;
    QStringList unreadableNoteIds;
    QStringList tooShortNoteIds;
    int analyzedNoteCount = 0;
    int visibleNoteCount = 0;
    int incompleteNoteCount = 0;
    bool incremental = false;

    int totalSuggestions() const;
    bool aiFailedByTruncation() const;
    // Every field but the suggestions' random ids, one line each, for logs and comparisons.
    QString toString() const;
};

} // namespace zd::knowledge
