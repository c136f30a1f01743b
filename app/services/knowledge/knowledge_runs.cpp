// The analysis runs: the full analysis for the organizer and batch runs, the incremental
// analysis of incomplete notes, and the classification of incomplete notes with its cache.
#include "services/knowledge/knowledge_suggestion_engine.h"

#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"
#include "services/notes/note_store.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>

#include <algorithm>

namespace zd::knowledge {

namespace {

// The result of the last classification, shared by the whole process. The breakdown and its
// signature are written together by classifyIncomplete; `pending` belongs to
// actionableCountOrSchedule and keeps a second background pass from starting.
struct BreakdownCache {
    std::optional<IncompleteBreakdown> breakdown;
    std::optional<QString> signature;
    bool pending = false;
};

BreakdownCache &breakdownCache() {
    static BreakdownCache cache;
    return cache;
}

} // namespace

// Reads the visible notes, then runs taxonomy, titles, wiki links and tag styles in that order.
// Each phase checks for cancellation anew and catches its own errors, so a failing phase empties
// only its own part of the report. The order matters for the styles, which need the new tag names
// from the taxonomy.
QCoro::Task<KnowledgeReport> KnowledgeSuggestionEngine::analyzeForOrganizer(QList<const NoteEntry *> notes,
                                                                            CancelCheck isCancelled,
                                                                            ProgressCallback onProgress,
                                                                            QString granularity, bool titleAllMode) {
    resetAiCounters();
    const QList<const NoteEntry *> visible = visibleNotes(notes);
    const ReadResult read = co_await readNotes(visible, isCancelled, false);
    KnowledgeReport report;
    report.lockedNoteIds = read.locked;
    report.unreadableNoteIds = read.unreadable;
    report.tooShortNoteIds = read.tooShort;
    const QList<NoteContent> &a = read.notes;
    // With nothing to analyse the run ends before any progress is reported; the locked, unreadable
    // and too short ids are already in the report.
    if (a.isEmpty())
        co_return report;
    const auto progress = [&](int done, int total) {
        if (onProgress)
            onProgress(done, total);
    };
    // One progress step for each started group of 25 notes, plus one for titles and one for the
    // remaining phases. With 60 notes, (60 + 24) / 25 gives 3 groups and a total of 5, reported as
    // 0 to 3 during the taxonomy, then 4 and 5.
    const qsizetype shards = std::clamp<qsizetype>((a.size() + 24) / 25, 1, 1048576);
    const int s = int(shards);
    const int total = s + 2;
    progress(0, total);

    if (!cancelled(isCancelled) && aiAvailable()) {
        bool failed = false;
        QString failure;
        try {
            std::function<void(int)> onShard = [&](int k) { progress(k, total); };
            report.taxonomy = co_await analyzeTagTaxonomy(a, granularity, isCancelled, onShard);
            // An empty result without an exception also counts as a failed taxonomy, so the report
            // can tell it from a phase that was skipped.
            if (!report.taxonomy) {
                report.taxonomyFailed = true;
                qWarning().noquote() << "[KnowledgeSuggestionEngine] Taxonomy: AI returned no usable result";
            }
        } catch (const std::exception &e) {
            failed = true;
            failure = errorMessage(e);
        }
        if (failed) {
            report.taxonomy.reset();
            report.taxonomyFailed = true;
            qWarning().noquote() << "[KnowledgeSuggestionEngine] Taxonomy failed: " + failure;
        }
    }
    // Reported even when the taxonomy was skipped or failed, so the progress moves on to the same
    // point in every case.
    progress(s, total);

    if (!cancelled(isCancelled) && aiAvailable()) {
        QList<NoteContent> candidates;
        for (const NoteContent &n : a)
            if (titleAllMode || hasTitleIssue(n.title))
                candidates << n;
        if (!candidates.isEmpty()) {
            bool failed = false;
            QString failure;
            try {
                report.titleSuggestions = co_await analyzeTitles(candidates, isCancelled, titleAllMode);
            } catch (const std::exception &e) {
                failed = true;
                failure = errorMessage(e);
            }
            if (failed) {
                report.titleSuggestions.clear();
                qWarning().noquote() << "[KnowledgeSuggestionEngine] Title analysis failed: " + failure;
            }
        }
    }
    progress(s + 1, total);

    // Both states are read once and kept, so the log line shows the very values that decided.
    const bool stop = cancelled(isCancelled);
    const bool available = aiAvailable();
    // A link needs two notes, so a single analysed note skips the phase.
    if (stop || !available || a.size() < 2) {
        qInfo().noquote() << QStringLiteral("[KnowledgeSuggestionEngine] Phase 4 skipped: cancelled=%1, aiAvailable=%2, noteCount=%3")
                                 .arg(stop ? QStringLiteral("true") : QStringLiteral("false"),
                                      available ? QStringLiteral("true") : QStringLiteral("false"))
                                 .arg(a.size());
    } else {
        bool failed = false;
        QString failure;
        try {
            // This call gets no cancel check; a cancellation during it takes effect at the check
            // before the style phase.
            report.wikiLinkSuggestions = co_await analyzeWikiLinks(a);
        } catch (const std::exception &e) {
            failed = true;
            failure = errorMessage(e);
        }
        if (failed) {
            report.wikiLinkSuggestions.clear();
            qWarning().noquote() << "[KnowledgeSuggestionEngine] WikiLink analysis failed: " + failure;
        }
    }

    // Unlike the earlier phases, this one does not ask whether the AI is available, and it runs
    // even when the taxonomy brought no new names.
    if (!cancelled(isCancelled)) {
        QSet<QString> newNames;
        if (report.taxonomy)
            for (const TaxonomyNode &node : report.taxonomy->nodes)
                if (!node.isExisting)
                    newNames.insert(node.name);
        // A failing style phase costs only the style suggestions, like every other phase:
        // the suggestions already made must still reach the organizer.
        bool failed = false;
        QString failure;
        try {
            report.tagStyleSuggestions = co_await analyzeTagStyles(isCancelled, newNames);
        } catch (const std::exception &e) {
            failed = true;
            failure = errorMessage(e);
        }
        if (failed) {
            report.tagStyleSuggestions.clear();
            qWarning().noquote() << "[KnowledgeSuggestionEngine] Tag style analysis failed: " + failure;
        }
    }

    progress(total, total);
    // The counters are copied after the last phase because every phase may still raise them
    // through `complete`.
    report.aiCallCount = aiCallCount;
    report.aiFailureCount = aiFailureCount;
    report.aiTruncationCount = aiTruncationCount;
    report.analyzedNoteCount = int(a.size());
    co_return report;
}

QCoro::Task<KnowledgeReport> KnowledgeSuggestionEngine::analyzeForBatch(QList<const NoteEntry *> notes,
                                                                        ProgressCallback onProgress) {
    // A batch run has an empty cancel check, which `cancelled` reads as never cancelled, and
    // proposes titles only for notes whose title has an issue.
    co_return co_await analyzeForOrganizer(std::move(notes), CancelCheck(), std::move(onProgress),
                                           QStringLiteral("moderate"), false);
}

// Works like the full analysis, but only on the notes isIncomplete picks, and with tags for single
// notes in place of a taxonomy. Links are therefore sought among the incomplete notes alone.
QCoro::Task<KnowledgeReport> KnowledgeSuggestionEngine::analyzeIncremental(QList<const NoteEntry *> notes,
                                                                           CancelCheck isCancelled,
                                                                           ProgressCallback onProgress) {
    resetAiCounters();
    const QList<const NoteEntry *> visible = visibleNotes(notes);
    QList<const NoteEntry *> incomplete;
    for (const NoteEntry *n : visible)
        if (isIncomplete(*n, *m_tags))
            incomplete << n;
    KnowledgeReport report;
    report.incremental = true;
    report.visibleNoteCount = int(visible.size());
    // Returns before anything is read; visibleNoteCount is already set, so the caller can still
    // see how many notes were considered.
    if (incomplete.isEmpty())
        co_return report;
    const ReadResult read = co_await readNotes(incomplete, isCancelled, true);
    report.lockedNoteIds = read.locked;
    report.unreadableNoteIds = read.unreadable;
    report.tooShortNoteIds = read.tooShort;
    report.incompleteNoteCount = int(incomplete.size());
    const QList<NoteContent> &a = read.notes;
    if (a.isEmpty())
        co_return report;
    // The total is fixed at 3 whatever the number of notes: tags, titles, then links together with
    // styles.
    const auto progress = [&](int done) {
        if (onProgress)
            onProgress(done, 3);
    };

    progress(0);
    if (!cancelled(isCancelled) && aiAvailable()) {
        QList<NoteContent> untagged;
        // The same limit of two tags as in isIncomplete. A note that is incomplete only because of
        // its title is not given new tags.
        for (const NoteContent &n : a)
            if (n.tags.size() < 2)
                untagged << n;
        if (!untagged.isEmpty()) {
            bool failed = false;
            QString failure;
            try {
                report.tagSuggestions = co_await analyzeTagsIncremental(untagged, isCancelled);
            } catch (const std::exception &e) {
                failed = true;
                failure = errorMessage(e);
            }
            if (failed) {
                report.tagSuggestions.clear();
                qWarning().noquote() << "[KnowledgeSuggestionEngine] Incremental tag analysis failed: " + failure;
            }
        }
    }

    progress(1);
    QList<NoteContent> candidates;
    // A note may be here only for its missing tags; if its title has no issue, it is not offered a
    // new one.
    for (const NoteContent &n : a)
        if (n.text.trimmed().size() >= 20 && hasTitleIssue(n.title))
            candidates << n;
    if (!cancelled(isCancelled) && aiAvailable() && !candidates.isEmpty()) {
        bool failed = false;
        QString failure;
        try {
            report.titleSuggestions = co_await analyzeTitles(candidates, isCancelled, false);
        } catch (const std::exception &e) {
            failed = true;
            failure = errorMessage(e);
        }
        if (failed) {
            report.titleSuggestions.clear();
            qWarning().noquote() << "[KnowledgeSuggestionEngine] Incremental title analysis failed: " + failure;
        }
    }

    progress(2);
    if (!cancelled(isCancelled) && aiAvailable() && a.size() >= 2) {
        bool failed = false;
        QString failure;
        try {
            report.wikiLinkSuggestions = co_await analyzeWikiLinks(a);
        } catch (const std::exception &e) {
            failed = true;
            failure = errorMessage(e);
        }
        if (failed) {
            report.wikiLinkSuggestions.clear();
            qWarning().noquote() << "[KnowledgeSuggestionEngine] Incremental wikilink analysis failed: " + failure;
        }
    }

    // Styles are wanted only for tags this run proposes to create. The exact names go to the style
    // phase, the lower-case ones filter its answer.
    QSet<QString> created;
    QSet<QString> createdLower;
    for (const auto &t : report.tagSuggestions)
        if (t->type == TagSuggestionType::createTag) {
            created.insert(t->tagName);
            createdLower.insert(t->tagName.toLower());
        }
    // Without a proposed new tag the style phase is skipped altogether.
    if (!cancelled(isCancelled) && !created.isEmpty()) {
        bool failed = false;
        QString failure;
        try {
            const QList<std::shared_ptr<TagStyleSuggestion>> styles = co_await analyzeTagStyles(isCancelled, created);
            // The phase may return styles for other tags too. With "Work" created, a style for
            // "work" is kept and one for "Home" is dropped.
            for (const auto &style : styles)
                if (createdLower.contains(style->tagName.toLower()))
                    report.tagStyleSuggestions << style;
        } catch (const std::exception &e) {
            failed = true;
            failure = errorMessage(e);
        }
        if (failed) {
            report.tagStyleSuggestions.clear();
            qWarning().noquote() << "[KnowledgeSuggestionEngine] Incremental style analysis failed: " + failure;
        }
    }

    progress(3);
    report.aiCallCount = aiCallCount;
    report.aiFailureCount = aiFailureCount;
    report.aiTruncationCount = aiTruncationCount;
    report.analyzedNoteCount = int(a.size());
    co_return report;
}

// A note is complete only with at least two shown tags, a title that is not weak and a title
// weight of 4 or more; missing one of them is enough to be incomplete. Three tags with a title of
// weight 3 still count as incomplete. The note's text plays no part, so no document has to be
// read.
bool KnowledgeSuggestionEngine::isIncomplete(const NoteEntry &note, const NoteTagResolver &tags) {
    const QString title = note.title().trimmed();
    const bool complete = note.meta().displayTags(tags).size() >= 2 && !isWeakTitle(title) && titleWeight(title) >= 4;
    return !complete;
}

int KnowledgeSuggestionEngine::countIncompleteNotes(const QList<const NoteEntry *> &notes, const NoteTagResolver &tags) {
    return int(std::count_if(notes.begin(), notes.end(), [&tags](const NoteEntry *n) { return isIncomplete(*n, tags); }));
}

// Fingerprint of the incomplete notes, used to tell whether the cached breakdown still applies. A
// note "n1" updated at 1700 with one tag adds "n1:1700:1;". Complete notes add nothing, so editing
// them keeps the cache valid as long as they stay complete. The order of the list counts: the same
// notes in another order give another signature.
QString KnowledgeSuggestionEngine::breakdownSignatureOf(const QList<const NoteEntry *> &notes, const NoteTagResolver &tags) {
    QString out;
    for (const NoteEntry *n : notes) {
        if (!isIncomplete(*n, tags))
            continue;
        const std::optional<qint64> updated = n->meta().updatedMs;
        out += n->id() + QLatin1Char(':') + (updated ? QString::number(*updated) : QStringLiteral("null")) +
               QLatin1Char(':') + QString::number(n->meta().displayTags(tags).size()) + QLatin1Char(';');
    }
    return out;
}

QCoro::Task<IncompleteBreakdown> KnowledgeSuggestionEngine::classifyIncomplete(QList<const NoteEntry *> notes,
                                                                               const NoteTagResolver &tags) {
    // Everything needed of the entries is taken before the first suspension: they may be
    // gone by the time the reads finish.
    struct Item {
        QString id;
        bool locked = false;
    };
    QList<Item> items;
    for (const NoteEntry *n : notes)
        if (isIncomplete(*n, tags))
            items << Item{n->id(), n->meta().hasNp};
    // Taken before the reads, so it describes the state that was classified. If notes change while
    // the reads run, the next signature differs from the stored one and actionableCountOrSchedule
    // starts a new pass.
    const QString signature = breakdownSignatureOf(notes, tags);
    // Fetched once, so the whole pass uses one reader even if the default is replaced while it
    // waits.
    const DocumentReader read = storeDocumentReader();
    IncompleteBreakdown breakdown;
    for (const Item &item : items) {
        if (item.locked) {
            breakdown.locked << item.id;
            continue;
        }
        bool shortText = false;
        bool failed = false;
        QString failure;
        try {
            const std::optional<SharedJson> document = co_await read(item.id);
            // The same limit of 20 characters as in readNotes. A missing document does not count
            // as short.
            shortText = document && extractTextContent(document->get()).trimmed().size() < 20;
        } catch (const std::exception &e) {
            failed = true;
            failure = errorMessage(e);
        }
        if (failed)
            qWarning().noquote() << "[KnowledgeSuggestionEngine] Incomplete-note read " + item.id + ": " + failure;
        // Only a text actually read and found short goes to tooShort. A failed read or a missing
        // document leaves the note actionable, whereas readNotes lists a failed read as
        // unreadable.
        if (shortText)
            breakdown.tooShort << item.id;
        else
            breakdown.actionable << item.id;
    }
    // No suspension lies between the two writes, so no other coroutine on this thread can see a
    // new breakdown with an old signature.
    breakdownCache().breakdown = breakdown;
    breakdownCache().signature = signature;
    co_return breakdown;
}

// Answers at once. A cached breakdown with the same signature gives the exact count; otherwise the
// count of all incomplete notes stands in while a pass runs. With 10 incomplete notes, 2 of them
// locked and 1 too short, the first answer is 10 and the one after onReady is 7.
int KnowledgeSuggestionEngine::actionableCountOrSchedule(const QList<const NoteEntry *> &notes,
                                                         const NoteTagResolver &tags, std::function<void()> onReady) {
    BreakdownCache &cache = breakdownCache();
    const QString signature = breakdownSignatureOf(notes, tags);
    if (cache.breakdown && cache.signature == signature)
        return int(cache.breakdown->actionable.size());
    if (!cache.pending) {
        // Must be set before the coroutine starts. A QCoro task runs at once up to its first real
        // wait, so with only locked notes the pass ends within this call; setting the flag
        // afterwards would leave it true for good.
        cache.pending = true;
        // The classification starts at once and reads the tags before it first waits.
        [](QList<const NoteEntry *> list, const NoteTagResolver &shown, std::function<void()> ready) -> QCoro::Task<void> {
            // The lambda captures nothing and gets everything as parameters, which are kept in the
            // coroutine's frame; captures would die with the temporary lambda at the end of the
            // statement. `shown` is still a reference, which is why the tags are read only before
            // the first wait.
            bool failed = false;
            QString failure;
            try {
                co_await classifyIncomplete(list, shown);
            } catch (const std::exception &e) {
                failed = true;
                failure = errorMessage(e);
            }
            if (failed)
                qWarning().noquote() << "[KnowledgeSuggestionEngine] Incomplete-note classification failed: " + failure;
            // Cleared before the callback, so that `ready` can call actionableCountOrSchedule
            // again and start a new pass if the notes have changed. Both steps also happen after a
            // failure, when the cache keeps its former content.
            breakdownCache().pending = false;
            if (ready)
                ready();
        }(notes, tags, std::move(onReady));
    }
    return countIncompleteNotes(notes, tags);
}

// Returns the last finished breakdown without comparing signatures, so it may describe an earlier
// state of the notes. It is empty until a first classification has finished.
std::optional<IncompleteBreakdown> KnowledgeSuggestionEngine::cachedBreakdown() { return breakdownCache().breakdown; }

bool KnowledgeSuggestionEngine::breakdownPending() { return breakdownCache().pending; }

} // namespace zd::knowledge
