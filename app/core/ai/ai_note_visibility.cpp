/*
 * Works out which note ids to withhold from an AI reader and applies them to checks and searches.
 * unreadableIds starts from the hidden notes, and contentBlockedIds adds the password-protected
 * ones, so whatever blocks seeing a note also blocks its content. The yes/no checks and the three
 * searches build on these sets, which come from lookups installed from outside; a search that is
 * not installed gives an empty result.
 */
#include "core/ai/ai_note_visibility.h"

#include <exception>

namespace zd {

AiNoteVisibility &AiNoteVisibility::instance() {
    static AiNoteVisibility visibility;
    return visibility;
}

// A failing lookup counts as "none", as with no vault open; the failure is logged.
QSet<QString> AiNoteVisibility::read(const IdSource &source, const char *what) const {
    if (!source)
        return {};
    try {
        return source();
    } catch (const std::exception &e) {
        qWarning("[AiNoteVisibility] cannot read the %s notes: %s", what, e.what());
    } catch (...) {
        qWarning("[AiNoteVisibility] cannot read the %s notes", what);
    }
    return {};
}

QSet<QString> AiNoteVisibility::unreadableIds(AiReader reader, const std::optional<QString> &currentNoteId) const {
    // Revealing hidden notes in the library lifts the block for the in-app reader only.
    if (reader == AiReader::inAppAi && hiddenRevealed)
        return {};
    QSet<QString> hidden = read(m_hiddenIds, "hidden");
    if (hidden.isEmpty())
        return {};
    if (reader == AiReader::externalAgent || !currentNoteId)
        return hidden;
    // The open note is exempt: with a and b hidden and a open, only b stays withheld. If the open
    // note is not hidden, this changes nothing.
    hidden.remove(*currentNoteId);
    return hidden;
}

QSet<QString> AiNoteVisibility::contentBlockedIds(const std::optional<QString> &currentNoteId, AiReader reader) const {
    QSet<QString> blocked = unreadableIds(reader, currentNoteId);
    const QSet<QString> np = read(m_npIds, "password-protected");
    if (np.isEmpty())
        return blocked;
    blocked.unite(np);
    // Removed a second time because unite may have put it back. With a and b hidden, a and c
    // protected and a open: {b} becomes {a, b, c}, then {b, c}.
    if (reader == AiReader::inAppAi && currentNoteId)
        blocked.remove(*currentNoteId);
    return blocked;
}

// Ignores note passwords: a protected note that is not hidden passes here but fails
// canReadContent.
bool AiNoteVisibility::canRead(const QString &noteId, AiReader reader, const std::optional<QString> &currentNoteId) const {
    return !unreadableIds(reader, currentNoteId).contains(noteId);
}

bool AiNoteVisibility::canReadContent(const QString &noteId, AiReader reader,
                                      const std::optional<QString> &currentNoteId) const {
    return !contentBlockedIds(currentNoteId, reader).contains(noteId);
}

bool AiNoteVisibility::isNpBlocked(const QString &noteId, AiReader reader, const std::optional<QString> &currentNoteId,
                                   bool hasNpHint) const {
    // Tested before the hint, so the open note passes for the in-app reader even when the caller
    // knows it is protected.
    if (reader == AiReader::inAppAi && currentNoteId && *currentNoteId == noteId)
        return false;
    // A true hint saves the lookup; a false one proves nothing, so the set is still consulted.
    if (hasNpHint)
        return true;
    return read(m_npIds, "password-protected").contains(noteId);
}

QList<AiSearchHit> AiNoteVisibility::searchNotes(const QString &query, AiReader reader,
                                                 const std::optional<QString> &currentNoteId, int limit) const {
    if (!m_keywordSearch)
        return {};
    const QSet<QString> blocked = contentBlockedIds(currentNoteId, reader);
    // Ask for enough hits that dropping the blocked ones still leaves `limit`.
    const QList<AiSearchHit> hits = m_keywordSearch(query, limit + int(blocked.size()));
    QList<AiSearchHit> out;
    for (const AiSearchHit &hit : hits) {
        // Needed because of the extra hits requested: with limit 50 and 3 blocked ids, 53 are
        // asked for, and if only one is blocked, 52 would remain.
        if (out.size() >= limit)
            break;
        if (!blocked.contains(hit.noteId))
            out.append(hit);
    }
    return out;
}

// Parameters are taken by value because the coroutine may still be suspended after the caller's
// own variables are gone.
QCoro::Task<QList<std::pair<QString, double>>> AiNoteVisibility::semanticSearch(
    QString query, int topK, std::optional<double> threshold, AiReader reader, std::optional<QString> currentNoteId,
    std::function<void(const QString &)> onError, std::optional<QSet<QString>> restrictToIds) const {
    if (!m_semanticSearch)
        co_return QList<std::pair<QString, double>>{};
    // Fixed before the search starts, and the results are not filtered again here, so the
    // installed search must honour the exclusions itself.
    QSet<QString> exclude = contentBlockedIds(currentNoteId, reader);
    co_return co_await m_semanticSearch(std::move(query), topK, threshold, std::move(exclude), std::move(onError),
                                        std::move(restrictToIds));
}

QCoro::Task<QList<std::pair<QString, double>>> AiNoteVisibility::findRelated(QString noteId, AiReader reader,
                                                                            std::optional<QString> currentNoteId,
                                                                            int limit) const {
    if (!m_relatedSearch)
        co_return QList<std::pair<QString, double>>{};
    // The note being compared is not added to the exclusions here.
    QSet<QString> exclude = contentBlockedIds(currentNoteId, reader);
    co_return co_await m_relatedSearch(std::move(noteId), limit, std::move(exclude));
}

} // namespace zd
