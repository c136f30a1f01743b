#pragma once
// The one place that decides which notes an AI reader may see (list, find, link) and which
// it may read (content sent to a model). Hidden notes and notes with a note password are
// withheld: the in-app assistant may still read the note open in the editor, and see hidden
// notes while the library shows them; an outside agent never sees either.
#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace zd {

enum class AiReader { inAppAi, externalAgent };

// One keyword search hit as visibility filters it.
struct AiSearchHit {
    QString noteId;
    QString title;
    std::optional<QString> snippet;
    int score = 0;
};

class AiNoteVisibility {
public:
    using IdSource = std::function<QSet<QString>()>;
    using KeywordSearch = std::function<QList<AiSearchHit>(const QString &query, int limit)>;
    using SemanticSearch = std::function<QCoro::Task<QList<std::pair<QString, double>>>(
        QString query, int topK, std::optional<double> threshold, QSet<QString> excludeIds,
        std::function<void(const QString &)> onError, std::optional<QSet<QString>> restrictToIds)>;
    using RelatedSearch =
        std::function<QCoro::Task<QList<std::pair<QString, double>>>(QString noteId, int limit, QSet<QString> excludeIds)>;

    static AiNoteVisibility &instance();

    // True while the library shows hidden notes.
    bool hiddenRevealed = false;

    // The open vault installs its lookups; without a vault nothing is hidden or protected.
    // The sets are read fresh on every call.
    void setHiddenIdsSource(IdSource source) { m_hiddenIds = std::move(source); }
    void setNpIdsSource(IdSource source) { m_npIds = std::move(source); }
    void setKeywordSearch(KeywordSearch search) { m_keywordSearch = std::move(search); }
    // Without semantic search the semantic and related look-ups answer nothing.
    void setSemanticSearch(SemanticSearch search) { m_semanticSearch = std::move(search); }
    void setRelatedSearch(RelatedSearch search) { m_relatedSearch = std::move(search); }

    QSet<QString> unreadableIds(AiReader reader, const std::optional<QString> &currentNoteId = std::nullopt) const;
    QSet<QString> contentBlockedIds(const std::optional<QString> &currentNoteId, AiReader reader) const;
    bool canRead(const QString &noteId, AiReader reader, const std::optional<QString> &currentNoteId = std::nullopt) const;
    bool canReadContent(const QString &noteId, AiReader reader,
                        const std::optional<QString> &currentNoteId = std::nullopt) const;
    bool isNpBlocked(const QString &noteId, AiReader reader, const std::optional<QString> &currentNoteId = std::nullopt,
                     bool hasNpHint = false) const;

    template <typename T, typename IdOf>
    QList<T> filter(const QList<T> &items, IdOf idOf, AiReader reader) const {
        return dropIds(items, idOf, unreadableIds(reader));
    }
    template <typename T, typename IdOf>
    QList<T> filterReadable(const QList<T> &items, IdOf idOf, AiReader reader,
                            const std::optional<QString> &currentNoteId = std::nullopt) const {
        return dropIds(items, idOf, contentBlockedIds(currentNoteId, reader));
    }

    QList<AiSearchHit> searchNotes(const QString &query, AiReader reader,
                                   const std::optional<QString> &currentNoteId = std::nullopt, int limit = 50) const;
    QCoro::Task<QList<std::pair<QString, double>>> semanticSearch(
        QString query, int topK, std::optional<double> threshold, AiReader reader,
        std::optional<QString> currentNoteId = std::nullopt, std::function<void(const QString &)> onError = {},
        std::optional<QSet<QString>> restrictToIds = std::nullopt) const;
    QCoro::Task<QList<std::pair<QString, double>>> findRelated(QString noteId, AiReader reader,
                                                              std::optional<QString> currentNoteId = std::nullopt,
                                                              int limit = 5) const;

private:
    template <typename T, typename IdOf>
    static QList<T> dropIds(const QList<T> &items, IdOf idOf, const QSet<QString> &blocked) {
        if (blocked.isEmpty())
            return items;
        QList<T> out;
        for (const T &item : items)
            if (!blocked.contains(idOf(item)))
                out.append(item);
        return out;
    }
    QSet<QString> read(const IdSource &source, const char *what) const;

    IdSource m_hiddenIds;
    IdSource m_npIds;
    KeywordSearch m_keywordSearch;
    SemanticSearch m_semanticSearch;
    RelatedSearch m_relatedSearch;
};

} // namespace zd
