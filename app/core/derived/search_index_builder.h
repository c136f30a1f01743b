#pragma once
// The keyword-search side of the derived index: the searchable plain text and headings of
// a note's blocks, its search entry, and the literal, case-insensitive scan over the search
// map with scores and snippets.
#include "core/derived/derived_index.h"
#include "core/derived/search_result.h"
#include "utils/json_util.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

struct NoteSearchData {
    QString noteId;
    qint64 updatedAt = 0;
    QString title;
    QList<const Json *> blocks; // block values of the note's index document
    std::optional<QString> extraText;
};

class SearchIndexBuilder {
public:
    static constexpr int kSnippetContext = 50;

    // Raises FormatError for a block value of a type the text cannot be read from.
    static SearchIndexEntry buildForNote(const NoteSearchData &note);
    static void updateNoteInIndex(SearchMap &map, const NoteSearchData &note);
    static QList<SearchResult> search(const SearchMap &map, const QString &query, int limit);
    static QString extractPlainText(const QList<const Json *> &blocks);
    static QStringList extractHeadings(const QList<const Json *> &blocks);
    // The words around the first occurrence of `queryLower` in `textLower`, cut from `text`
    // itself: positions are mapped back when lower-casing changed the text's length, and a
    // surrogate pair is never cut.
    static QString extractSnippet(const QString &text, const QString &queryLower, const QString &textLower);
};

} // namespace zd
