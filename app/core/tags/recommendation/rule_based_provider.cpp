/*
 * Recommends tags for a note by running six independent matchers and merging what they propose.
 * recommend() joins title and content in lower case for the keyword and tag-library matchers,
 * hands the raw content to the structure matcher, and gives the other three just the tags already
 * on the note. Every matcher skips current tags and returns its own scored list, so one tag may
 * turn up several times before the merge. A stable sort by confidence followed by a first-seen
 * filter then leaves one entry per tag. The matchers read the service's graph without changing it;
 * the state kept between calls is a cache of compiled word patterns.
 */
#include "core/tags/recommendation/rule_based_provider.h"

#include "core/tags/tag_service.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace zd {

namespace {

// One keyword can feed several tags, and each tag counts its keywords separately: "bug" and
// "error" in one text give both Tech and Debug two keywords.
struct KeywordRule {
    const char *keyword; // UTF-8
    // An initializer_list refers to its elements without owning them, so rows belong in the static
    // table itself; one filled from a function's local list would dangle.
    std::initializer_list<const char *> tags;
};

// Keyword → tag ids, in matching order.
const std::initializer_list<KeywordRule> kKeywordRules = {
    {"flutter", {"Tech", "Development"}}, {"dart", {"Tech", "Development"}}, {"react", {"Tech", "Development"}},
    {"javascript", {"Tech", "Development"}}, {"typescript", {"Tech", "Development"}},
    {"python", {"Tech", "Development"}}, {"api", {"Tech", "Development"}}, {"database", {"Tech", "Development"}},
    {"sql", {"Tech", "Development"}}, {"code", {"Tech"}}, {"bug", {"Tech", "Debug"}}, {"error", {"Tech", "Debug"}},
    {"fix", {"Tech", "Debug"}}, {"meeting", {"Work"}}, {"project", {"Work"}}, {"deadline", {"Work", "Important"}},
    {"task", {"Work"}}, {"todo", {"Work"}}, {"client", {"Work"}}, {"review", {"Work"}}, {"report", {"Work"}},
    {"会议", {"Work"}}, {"项目", {"Work"}}, {"任务", {"Work"}}, {"客户", {"Work"}}, {"报告", {"Work"}},
    {"工作", {"Work"}}, {"diary", {"Personal"}}, {"journal", {"Personal"}}, {"thought", {"Personal"}},
    {"idea", {"Personal", "Ideas"}}, {"dream", {"Personal"}}, {"日记", {"Personal"}},
    {"想法", {"Personal", "Ideas"}}, {"感想", {"Personal"}}, {"生活", {"Personal"}}, {"个人", {"Personal"}},
    {"study", {"Learning"}}, {"learn", {"Learning"}}, {"course", {"Learning"}}, {"book", {"Learning", "Reading"}},
    {"read", {"Reading"}}, {"note", {"Learning"}}, {"学习", {"Learning"}}, {"课程", {"Learning"}},
    {"笔记", {"Learning"}}, {"阅读", {"Reading"}}, {"书", {"Reading"}}, {"health", {"Health"}},
    {"exercise", {"Health", "Fitness"}}, {"workout", {"Health", "Fitness"}}, {"diet", {"Health"}},
    {"sleep", {"Health"}}, {"健康", {"Health"}}, {"运动", {"Health", "Fitness"}}, {"锻炼", {"Health", "Fitness"}},
    {"budget", {"Finance"}}, {"expense", {"Finance"}}, {"income", {"Finance"}}, {"investment", {"Finance"}},
    {"money", {"Finance"}}, {"预算", {"Finance"}}, {"支出", {"Finance"}}, {"收入", {"Finance"}},
    {"理财", {"Finance"}}, {"important", {"Important"}}, {"urgent", {"Important", "Urgent"}},
    {"priority", {"Important"}}, {"重要", {"Important"}}, {"紧急", {"Important", "Urgent"}},
};

// The pattern is regular expression source, compiled in matchStructure() with multiline and
// case-insensitive options, so ^ means the start of a line and "[X]" counts like "[x]".
struct StructureRule {
    const char *pattern; // UTF-8
    std::initializer_list<const char *> tags;
};

// Rules are not exclusive, and their counts add up per tag. A closed dart code block hits the dart
// rule once and the bare fence rule twice, so Tech gets 3 matches and Flutter 1.
const std::initializer_list<StructureRule> kStructureRules = {
    {"```(?:dart|flutter)", {"Tech", "Flutter"}},
    {"```(?:js|javascript|ts|typescript)", {"Tech", "JavaScript"}},
    {"```(?:py|python)", {"Tech", "Python"}},
    {"```(?:java|kotlin)", {"Tech", "Java"}},
    {"```(?:sql|mysql|postgres)", {"Tech", "Database"}},
    {"```(?:sh|bash|shell|zsh)", {"Tech", "Shell"}},
    {"```(?:html|css|scss)", {"Tech", "Web"}},
    {"```", {"Tech"}},
    {R"(\- \[[ x]\])", {"Tasks"}},
    {R"(- \[x\])", {"Done"}},
    {"(?:participants|attendees|与会者|参会人|出席)", {"Meeting"}},
    {"(?:agenda|议程)", {"Meeting"}},
    {"(?:action items|待办事项)", {"Meeting", "Tasks"}},
    {R"(\[\[.+?\]\])", {"Reference"}},
    {"https?://", {"Reference", "Web"}},
    {R"(\$\$.+?\$\$)", {"Math", "Learning"}},
    {R"(\$[^$]+\$)", {"Math"}},
    {R"(^#{1,2}\s+(?:summary|总结|conclusion|结论))", {"Summary"}},
    {R"(^#{1,2}\s+(?:todo|待办|tasks|任务))", {"Tasks"}},
    {R"(^#{1,2}\s+(?:reference|参考|links|链接))", {"Reference"}},
};

// The key is compared with a current tag's id exactly, case included, so "flutter" does not find
// the Flutter row. The relation runs one way: Dart does not lead back to Flutter unless it gets a
// row of its own.
struct StaticCoOccurrence {
    const char *key;
    std::initializer_list<const char *> related;
};

const std::initializer_list<StaticCoOccurrence> kStaticCoOccurrence = {
    {"Flutter", {"Dart", "Mobile", "UI"}}, {"React", {"JavaScript", "Web", "Frontend"}},
    {"Python", {"Data", "ML"}}, {"API", {"Backend", "Web"}}, {"Database", {"Backend", "SQL"}},
    {"Meeting", {"Work", "Notes"}}, {"Project", {"Work", "Planning"}}, {"Review", {"Work", "Feedback"}},
    {"Course", {"Learning", "Notes"}}, {"Book", {"Reading", "Notes"}}, {"Tutorial", {"Learning", "Practice"}},
    {"Journal", {"Personal", "Reflection"}}, {"Ideas", {"Personal", "Creative"}}, {"Goals", {"Personal", "Planning"}},
    {"Health", {"Wellness"}}, {"Fitness", {"Health", "Exercise"}}, {"Finance", {"Budget", "Planning"}},
};

// The LL suffix makes the product 64-bit, matching the millisecond times it divides.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

QString quoted(const QString &text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Shared by all six matchers so that their results carry the same source, equal to providerId().
// createdAt is left to its default, the current time.
TagRecommendation ruleRecommendation(const QString &tagId, double confidence, QStringList reasons,
                                     TagEvidence evidence) {
    TagRecommendation r;
    r.tagId = tagId;
    r.confidence = confidence;
    r.source = QStringLiteral("rule");
    r.reasons = std::move(reasons);
    r.evidence = std::move(evidence);
    return r;
}

// Whole-word patterns of the keywords, compiled once for the life of the process.
QHash<QString, QRegularExpression> &keywordRegexCache() {
    // Tag names and aliases from the library end up here as well as the built-in keywords, so the
    // cache grows with the distinct words tried. Lookups and inserts take no lock, so calls that
    // reach it must not overlap on different threads.
    static QHash<QString, QRegularExpression> cache;
    return cache;
}

} // namespace

bool RuleBasedProvider::isCjkKeyword(const QString &keyword) {
    // One character in range is enough, so a mixed keyword such as "ai学习" takes the substring
    // path.
    for (const QChar c : keyword) {
        const char16_t u = c.unicode();
        // The ranges are the CJK unified ideographs, their Extension A, and CJK symbols and
        // punctuation. Kana and Hangul lie outside them and go through the word-boundary match.
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x3000 && u <= 0x303F))
            return true;
    }
    return false;
}

bool RuleBasedProvider::matchWordBoundary(const QString &keyword, const QString &text) {
    auto &cache = keywordRegexCache();
    auto it = cache.find(keyword);
    // Escaping keeps punctuation in a tag name literal. Without the Unicode properties option \b
    // knows ASCII word characters only, so "api" is found in "api接口" but not in "apis".
    if (it == cache.end())
        it = cache.insert(keyword, QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(keyword) +
                                                          QStringLiteral("\\b"),
                                                      QRegularExpression::CaseInsensitiveOption));
    return it->match(text).hasMatch();
}

bool RuleBasedProvider::matchKeyword(const QString &keyword, const QString &text) {
    // Chinese text has no spaces between words, so \b would miss a keyword inside a sentence. The
    // substring test is case-sensitive, which is why both arguments must already be lower-cased.
    return isCjkKeyword(keyword) ? text.contains(keyword) : matchWordBoundary(keyword, text);
}

QList<TagRecommendation> RuleBasedProvider::matchKeywords(const QString &text, const QSet<QString> &current) const {
    // QHash has no stable order, so the tags are listed here as they are first met; the result
    // then follows the rule table.
    QStringList order;
    QHash<QString, QStringList> keywordsOf;
    for (const KeywordRule &rule : kKeywordRules) {
        const QString keyword = QString::fromUtf8(rule.keyword);
        if (!matchKeyword(keyword, text))
            continue;
        for (const char *t : rule.tags) {
            const QString tag = QString::fromUtf8(t);
            if (current.contains(tag))
                continue;
            if (!keywordsOf.contains(tag))
                order.append(tag);
            QStringList &held = keywordsOf[tag];
            // Confidence depends on how many different keywords hit, so a keyword listed twice in
            // the table must not count twice. Repeats within the text do not count either, as
            // matchKeyword() only answers yes or no.
            if (!held.contains(keyword))
                held.append(keyword);
        }
    }
    QList<TagRecommendation> out;
    for (const QString &tag : order) {
        const QStringList &keywords = keywordsOf[tag];
        QStringList reasons;
        for (const QString &k : keywords)
            reasons.append(QStringLiteral("Contains keyword ") + quoted(k));
        // One keyword gives 0.6, two give 0.7, and from five on the 0.95 cap holds, since 0.5 +
        // 0.5 would reach 1.0.
        out.append(ruleRecommendation(tag, std::min(0.95, 0.5 + 0.1 * double(keywords.size())), reasons,
                                      {{QStringLiteral("keywords"), keywords}}));
    }
    return out;
}

QList<TagRecommendation> RuleBasedProvider::matchTagLibrary(const QString &text, const QSet<QString> &current) const {
    const TagGraph &graph = m_service.graph();
    const qint64 total = graph.totalNotes;
    const qint64 now = m_service.nowMs();
    QList<TagRecommendation> out;
    for (const TagNode *node : graph.nodes()) {
        if (current.contains(node->tagId))
            continue;
        // At most five library tags are proposed, the first five matches in the order nodes()
        // gives them rather than the five best.
        if (out.size() >= 5)
            break;
        // A tag with a one-character name is passed over entirely, even if it has longer aliases.
        if (node->name.size() < 2)
            continue;
        std::optional<QString> matched;
        // The name is tried before the aliases and the first hit ends the search, so the reason
        // quotes the alias only when the name itself is not in the text.
        for (const QString &candidate : QStringList{node->name} + node->aliases) {
            if (candidate.size() < 2)
                continue;
            if (matchKeyword(candidate.toLower(), text)) {
                matched = candidate;
                break;
            }
        }
        if (!matched)
            continue;
        double confidence = 0.65;
        // A tag on more than 30% of the notes says little about this one and drops to 0.45. With
        // ten notes or fewer the share is ignored, which also rules out a division by zero.
        if (total > 10 && double(graph.tagCounts.value(node->tagId, 0)) / double(total) > 0.3)
            confidence = 0.45;
        // Integer division drops the part day, so a tag used 7 days and 23 hours ago still
        // qualifies. The bonus turns 0.65 into 0.70, or 0.45 into 0.50.
        if (node->lastUsedAt && (now - *node->lastUsedAt) / kDayMs <= 7)
            confidence = std::clamp(confidence + 0.05, 0.0, 0.85);
        out.append(ruleRecommendation(
            node->tagId, confidence, {QStringLiteral("Tag name ") + quoted(*matched) + QStringLiteral(" found in content")},
            {{QStringLiteral("library_match"), *matched}, {QStringLiteral("tag_id"), node->tagId}}));
    }
    return out;
}

// Ancestors at any depth score 0.6 and siblings 0.4. The list may repeat a tag reached from
// several current tags or by both routes; recommend() keeps the stronger one, so an ancestor that
// is also a sibling stays at 0.6.
QList<TagRecommendation> RuleBasedProvider::inferFromDag(const QStringList &currentTagIds,
                                                         const QSet<QString> &current) const {
    QList<TagRecommendation> out;
    for (const QString &t : currentTagIds) {
        const QStringList ancestors = m_service.getAncestors(t).values();
        for (const QString &a : ancestors)
            if (!current.contains(a))
                out.append(ruleRecommendation(a, 0.6, {QStringLiteral("Parent of ") + quoted(t) + QStringLiteral(" tag")},
                                              {{QStringLiteral("inherited_from"), t},
                                               {QStringLiteral("relationship"), QStringLiteral("parent")}}));
        // A tag with several parents collects siblings under each of them, and the reason names
        // the parent they share.
        for (const QString &p : m_service.getParents(t))
            for (const QString &c : m_service.graph().getChildren(p))
                if (c != t && !current.contains(c))
                    out.append(ruleRecommendation(
                        c, 0.4,
                        {QStringLiteral("Sibling of ") + quoted(t) + QStringLiteral(" (under ") + quoted(p) +
                         QLatin1Char(')')},
                        {{QStringLiteral("sibling_of"), t}, {QStringLiteral("common_parent"), p}}));
    }
    return out;
}

// Takes the content with its line breaks and case intact and without the title. Putting the title
// in front would move the first line away from the ^ that the heading rules rely on.
QList<TagRecommendation> RuleBasedProvider::matchStructure(const QString &content, const QSet<QString> &current) const {
    QStringList order;
    QHash<QString, std::pair<QStringList, int>> scoreOf;
    for (const StructureRule &rule : kStructureRules) {
        const QString pattern = QString::fromUtf8(rule.pattern);
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption |
                                                 QRegularExpression::CaseInsensitiveOption);
        int matches = 0;
        // Counts non-overlapping matches; next() in the loop header moves the iterator on, and its
        // result is not needed.
        for (auto it = re.globalMatch(content); it.hasNext(); it.next())
            ++matches;
        if (matches == 0)
            continue;
        for (const char *t : rule.tags) {
            const QString tag = QString::fromUtf8(t);
            if (current.contains(tag))
                continue;
            if (!scoreOf.contains(tag))
                order.append(tag);
            // The binding refers to the entry in the hash, so both updates are stored. A new entry
            // starts with an empty list and a count of 0.
            auto &[patterns, count] = scoreOf[tag];
            patterns.append(pattern);
            count += matches;
        }
    }
    QList<TagRecommendation> out;
    for (const QString &tag : order) {
        const auto &[patterns, count] = scoreOf[tag];
        QStringList reasons;
        for (const QString &p : patterns)
            reasons.append(QStringLiteral("Document structure: ") + p);
        // Each match adds 0.05 up to 0.85, reached at seven. "$$x$$" satisfies both math rules, so
        // Math has 2 matches and 0.6, while Learning has 1 and 0.55.
        out.append(ruleRecommendation(tag, std::min(0.85, 0.5 + 0.05 * double(count)), reasons,
                                      {{QStringLiteral("structure_patterns"), patterns},
                                       {QStringLiteral("match_count"), count}}));
    }
    return out;
}

// Estimates how often b appears on notes that carry a, as the pair's count over a's count. Being
// relative to a, the share differs by direction: 5 shared notes are 62% of a's 8 but 10% of b's
// 50.
QList<TagRecommendation> RuleBasedProvider::matchDataDrivenCoOccurrence(const QStringList &currentTagIds,
                                                                        const QSet<QString> &current) const {
    const TagGraph &graph = m_service.graph();
    QList<TagRecommendation> out;
    // Below five notes in the vault, or two uses of the current tag, the shares are too coarse to
    // use: a single shared note would read as 100%.
    if (graph.totalNotes < 5)
        return out;
    QSet<QString> proposed;
    for (const QString &a : currentTagIds) {
        const qint64 countA = graph.tagCounts.value(a, 0);
        if (countA < 2)
            continue;
        for (const auto &[key, co] : graph.coCounts) {
            // A pair is stored under one key with "::" between the ids, and the current tag may
            // stand on either side. An id that itself contains "::" splits into more parts and is
            // skipped.
            const QStringList parts = key.split(QStringLiteral("::"));
            if (parts.size() != 2)
                continue;
            QString b;
            if (parts[0] == a)
                b = parts[1];
            else if (parts[1] == a)
                b = parts[0];
            else
                continue;
            // The first current tag that brings up b keeps it; a later one with a higher share
            // does not replace it.
            if (current.contains(b) || proposed.contains(b))
                continue;
            // Only a node known to be no longer live is refused. An id that is counted but has no
            // node still passes.
            if (const TagNode *n = graph.getNode(b); n && !n->isLive())
                continue;
            const double p = double(co) / double(countA);
            if (p < 0.2)
                continue;
            // With 5 shared notes out of 8, p is 0.625, the confidence 0.5 and the text says 62%,
            // as the cast drops the fraction. Any p from 0.2 to 0.375 is lifted to the floor of
            // 0.3.
            out.append(ruleRecommendation(
                b, std::clamp(0.8 * p, 0.3, 0.85),
                {QStringLiteral("Often used with ") + quoted(a) + QStringLiteral(" (") +
                 QString::number(qint64(p * 100)) + QStringLiteral("% co-occurrence)")},
                {{QStringLiteral("data_co_occurrence_with"), a},
                 {QStringLiteral("p_b_given_a"), p},
                 {QStringLiteral("co_count"), co},
                 {QStringLiteral("count_a"), countA}}));
            proposed.insert(b);
        }
    }
    return out;
}

QList<TagRecommendation> RuleBasedProvider::matchStaticCoOccurrence(const QStringList &currentTagIds,
                                                                    const QSet<QString> &current) const {
    QList<TagRecommendation> out;
    QSet<QString> proposed;
    for (const QString &t : currentTagIds)
        for (const StaticCoOccurrence &row : kStaticCoOccurrence) {
            if (t != QLatin1String(row.key))
                continue;
            for (const char *r : row.related) {
                const QString related = QString::fromUtf8(r);
                if (current.contains(related) || proposed.contains(related))
                    continue;
                // The flat 0.55 makes repeats equal, so only the first current tag that leads to a
                // related tag is named in its reason.
                proposed.insert(related);
                out.append(ruleRecommendation(related, 0.55, {QStringLiteral("Often appears with ") + quoted(t)},
                                              {{QStringLiteral("static_co_occurrence_with"), t}}));
            }
        }
    return out;
}

// Runs to the end without waiting on anything. Reasons and evidence are not merged: when several
// matchers find a tag, only the best-scored entry survives with its own explanation.
QList<TagRecommendation> RuleBasedProvider::recommend(const QString &content, const QStringList &currentTagIds,
                                                      const QString &title) const {
    const QSet<QString> current(currentTagIds.cbegin(), currentTagIds.cend());
    // The added space keeps the last word of the title from fusing with the first word of the
    // content, which would hide both from the word-boundary match.
    const QString text = title.toLower() + QLatin1Char(' ') + content.toLower();
    QList<TagRecommendation> all = matchKeywords(text, current);
    all += matchTagLibrary(text, current);
    all += inferFromDag(currentTagIds, current);
    all += matchStructure(content, current);
    all += matchDataDrivenCoOccurrence(currentTagIds, current);
    all += matchStaticCoOccurrence(currentTagIds, current);
    // Stability makes the order of the calls above the tie-breaker. A single link gives Web 0.55
    // from the structure rules, and a current React tag gives Web 0.55 from the static table; the
    // structure entry comes first and is kept.
    std::stable_sort(all.begin(), all.end(),
                     [](const TagRecommendation &a, const TagRecommendation &b) { return a.confidence > b.confidence; });
    QList<TagRecommendation> out;
    QSet<QString> kept;
    for (const TagRecommendation &r : all) {
        if (kept.contains(r.tagId) || current.contains(r.tagId))
            continue;
        kept.insert(r.tagId);
        out.append(r);
    }
    return out;
}

// The arguments are taken by value, so the coroutine frame owns them whatever the caller does with
// its own copies. There is no co_await inside: the work is done in one go by recommend().
QCoro::Task<QList<TagRecommendation>> RuleBasedProvider::suggest(QString content, QStringList currentTagIds,
                                                                 QString noteId, QString title) {
    Q_UNUSED(noteId);
    co_return recommend(content, currentTagIds, title);
}

} // namespace zd
