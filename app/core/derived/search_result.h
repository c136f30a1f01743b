#pragma once
// One keyword-search hit of the derived index, as the library and other readers get it.
#include "utils/json_util.h"

#include <QString>
#include <optional>

namespace zd {

struct SearchResult {
    QString noteId;
    bool contentMatch = false; // the query occurs in the note's indexed plain text
    QString title{};
    std::optional<QString> snippet{}; // set for content matches only
    int score = 0;
    bool titleMatch = false;

    // Keys "note_id", "title", "snippet" (when set), "score", "title_match", "content_match".
    Json toJson() const;
};

} // namespace zd
