/*
 * Names the suggestion enums, builds the suggestion records, answers queries on a proposed tag
 * tree and prints a whole report as text. The derived constructors hand reason and confidence to
 * the shared base, which gives each new record its own id. The tree is a flat node list in which a
 * child refers to its parent by name, so the queries scan that list and return copies. The report
 * text is put together from the enum names and small formatting helpers, so changing any of these
 * changes the printed form.
 */
#include "services/knowledge/knowledge_types.h"

#include <QUuid>

namespace zd::knowledge {

// Having no default branch lets a compiler warn when a new status lacks a name; a value outside
// the enum gives an empty string.
QString suggestionStatusName(SuggestionStatus status) {
    switch (status) {
    case SuggestionStatus::pending: return QStringLiteral("pending");
    case SuggestionStatus::accepted: return QStringLiteral("accepted");
    case SuggestionStatus::rejected: return QStringLiteral("rejected");
    case SuggestionStatus::modified: return QStringLiteral("modified");
    }
    return {};
}

// Everything but addTag is named createTag, so a third type would need a branch of its own.
QString tagSuggestionTypeName(TagSuggestionType type) {
    return type == TagSuggestionType::addTag ? QStringLiteral("addTag") : QStringLiteral("createTag");
}

QString titleIssueTypeName(TitleIssueType type) {
    switch (type) {
    case TitleIssueType::defaultTitle: return QStringLiteral("defaultTitle");
    case TitleIssueType::dateOnly: return QStringLiteral("dateOnly");
    case TitleIssueType::importResidue: return QStringLiteral("importResidue");
    case TitleIssueType::lowInfo: return QStringLiteral("lowInfo");
    }
    return {};
}

// The id is generated here and cannot be passed in, so building a record again from the same data
// gives it a different id.
KnowledgeSuggestion::KnowledgeSuggestion(QString r, double c, SuggestionStatus s)
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces)), reason(std::move(r)), confidence(c), status(s) {}

TagSuggestion::TagSuggestion(TagSuggestionType t, QString note, QString name, std::optional<QString> tag, QString r,
                             double c)
    : KnowledgeSuggestion(std::move(r), c), type(t), noteId(std::move(note)), tagName(std::move(name)),
      tagId(std::move(tag)) {}

TitleSuggestion::TitleSuggestion(QString note, QString current, QString suggested, TitleIssueType issue, QString r,
                                 double c)
    : KnowledgeSuggestion(std::move(r), c), noteId(std::move(note)), currentTitle(std::move(current)),
      suggestedTitle(std::move(suggested)), issueType(issue) {}

// Unlike the other derived constructors, this one passes a status on, so a link can start in a
// state other than pending.
WikiLinkSuggestion::WikiLinkSuggestion(QString r, QString source, QString target, QString title, double c,
                                       std::optional<AiLinkRelation> rel, SuggestionStatus s,
                                       std::optional<QString> anchor)
    : KnowledgeSuggestion(std::move(r), c, s), sourceNoteId(std::move(source)), targetNoteId(std::move(target)),
      targetTitle(std::move(title)), relation(rel), suggestedAnchor(std::move(anchor)) {}

TagStyleSuggestion::TagStyleSuggestion(QString tag, QString name, QString arch, std::optional<QString> preset,
                                       QString r, double c)
    : KnowledgeSuggestion(std::move(r), c), tagId(std::move(tag)), tagName(std::move(name)),
      archetype(std::move(arch)), presetId(std::move(preset)) {}

// Keeps the order of nodes and ignores the accepted flag, so dropped roots are included.
QList<TaxonomyNode> TaxonomyProposal::roots() const {
    QList<TaxonomyNode> out;
    for (const TaxonomyNode &n : nodes)
        if (!n.parent)
            out << n;
    return out;
}

// Filters the roots alone. Children of a dropped root keep their own flag and are still returned
// by childrenOf.
QList<TaxonomyNode> TaxonomyProposal::acceptedRoots() const {
    QList<TaxonomyNode> out;
    for (const TaxonomyNode &n : roots())
        if (n.accepted)
            out << n;
    return out;
}

// Finds direct children by an exact, case-sensitive name match, whether accepted or not. Renaming
// a node therefore means updating the parent of its children too.
QList<TaxonomyNode> TaxonomyProposal::childrenOf(const QString &name) const {
    QList<TaxonomyNode> out;
    for (const TaxonomyNode &n : nodes)
        if (n.parent && *n.parent == name)
            out << n;
    return out;
}

// Counts suggestions of every status; the taxonomy proposal is not included.
int KnowledgeReport::totalSuggestions() const {
    return int(tagSuggestions.size() + titleSuggestions.size() + wikiLinkSuggestions.size() +
               tagStyleSuggestions.size());
}

// True when every call failed and at least half of the failures were truncations. The first test
// keeps a run without calls from passing as 0 >= 0. Doubling avoids integer division: with 3
// failures and 1 truncation, 2 >= 3 is false, whereas 1 >= 3 / 2 would be true.
bool KnowledgeReport::aiFailedByTruncation() const {
    return aiCallCount > 0 && aiFailureCount >= aiCallCount && 2 * aiTruncationCount >= aiFailureCount;
}

namespace {
// The quotes keep an empty text, printed as "", apart from an absent one, printed as none.
QString opt(const std::optional<QString> &v) { return v ? QStringLiteral("\"%1\"").arg(*v) : QStringLiteral("none"); }
// Six significant digits: 0.8 prints as 0.8, and differences beyond the sixth digit do not show.
QString num(double v) { return QString::number(v, 'g', 6); }
QString ints(const QList<int> &list) {
    QStringList parts;
    for (int i : list)
        parts << QString::number(i);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
} // namespace

QString KnowledgeReport::toString() const {
    QStringList lines;
    // Passing all strings in one arg call fills the markers in a single pass. With chained calls,
    // a "%2" inside a tag name or reason would be replaced as well.
    for (const auto &s : tagSuggestions)
        lines << QStringLiteral("tag %1 note=%2 name=\"%3\" id=%4 %5 \"%6\" %7")
                     .arg(tagSuggestionTypeName(s->type), s->noteId, s->tagName, opt(s->tagId), num(s->confidence),
                          s->reason, suggestionStatusName(s->status));
    for (const auto &s : titleSuggestions)
        lines << QStringLiteral("title note=%1 \"%2\" -> \"%3\" %4 %5 \"%6\" %7")
                     .arg(s->noteId, s->currentTitle, s->suggestedTitle, titleIssueTypeName(s->issueType),
                          num(s->confidence), s->reason, suggestionStatusName(s->status));
    for (const auto &s : wikiLinkSuggestions)
        lines << QStringLiteral("link %1 -> %2 \"%3\" anchor=%4 relation=%5 %6 \"%7\" %8")
                     .arg(s->sourceNoteId, s->targetNoteId, s->targetTitle, opt(s->suggestedAnchor),
                          s->relation ? aiLinkRelationName(*s->relation) : QStringLiteral("none"),
                          num(s->confidence), s->reason, suggestionStatusName(s->status));
    for (const auto &s : tagStyleSuggestions)
        lines << QStringLiteral("style %1 \"%2\" %3 preset=%4 %5 \"%6\" %7")
                     .arg(s->tagId, s->tagName, s->archetype, opt(s->presetId), num(s->confidence), s->reason,
                          suggestionStatusName(s->status));
    if (taxonomy) {
        // The suffixes appear just for flags that differ from their defaults, so a plain accepted
        // new node ends after its indices.
        for (const TaxonomyNode &n : taxonomy->nodes)
            lines << QStringLiteral("node \"%1\" parent=%2 notes=%3%4%5")
                         .arg(n.name, opt(n.parent), ints(n.noteIndices),
                              n.isExisting ? QStringLiteral(" existing") : QString(),
                              n.accepted ? QString() : QStringLiteral(" dropped"));
        QStringList ids;
        // QMap iterates in ascending key order, so the line does not depend on the order of
        // insertion.
        for (auto it = taxonomy->noteIdByIndex.begin(); it != taxonomy->noteIdByIndex.end(); ++it)
            ids << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        lines << QStringLiteral("taxonomy notes ") + ids.join(QLatin1Char(' '));
    } else {
        // Tells a missing proposal from an empty one, which still prints its "taxonomy notes"
        // line.
        lines << QStringLiteral("taxonomy none");
    }
    // Chained arg calls work here because the inserted numbers and true/false contain no markers.
    lines << QStringLiteral("taxonomyFailed=%1 calls=%2 failures=%3 truncations=%4")
                 .arg(taxonomyFailed ? "true" : "false")
                 .arg(aiCallCount)
                 .arg(aiFailureCount)
                 .arg(aiTruncationCount);
    lines << QStringLiteral("locked=[%1] unreadable=[%2] tooShort=[%3]")
                 .arg(lockedNoteIds.join(QLatin1Char(',')), unreadableNoteIds.join(QLatin1Char(',')),
                      tooShortNoteIds.join(QLatin1Char(',')));
    lines << QStringLiteral("analyzed=%1 visible=%2 incomplete=%3 incremental=%4")
                 .arg(analyzedNoteCount)
                 .arg(visibleNoteCount)
                 .arg(incompleteNoteCount)
                 .arg(incremental ? "true" : "false");
    return lines.join(QLatin1Char('\n'));
}

} // namespace zd::knowledge
