#pragma once
// Puts a deck into a stored note document as a deck block followed by an empty paragraph,
// either beside the decks already there or in their place.
#include "utils/json_util.h"

#include <QString>

namespace zd {

enum class DeckInjectMode { append, replaceDecks };

struct DeckInjection {
    QString blockId;
    int replacedCount = 0;
};

// `nowMicros` names the new blocks ("b_deck_" + it, "b_deck_trail_" + it); `nowMs` becomes
// "meta"."updated_at" when the document has a "meta" object, which is also marked "is_deck".
DeckInjection injectDeckIntoPrimaryJson(Json &document, const Json &deck, DeckInjectMode mode, qint64 nowMicros,
                                        qint64 nowMs);

} // namespace zd
