/*
 * Rebuilds the "doc" part of a note document from copies of its root list and block map, then
 * moves the result back in. Missing or wrongly typed parts are replaced by empty ones instead of
 * raising an error.
 */
#include "models/slides/deck_document.h"

#include <nlohmann/json.hpp>

namespace zd {

DeckInjection injectDeckIntoPrimaryJson(Json &document, const Json &deck, DeckInjectMode mode, qint64 nowMicros,
                                        qint64 nowMs) {
    if (!document.is_object())
        document = Json::object();
    Json doc = document.contains("doc") && document["doc"].is_object() ? document["doc"] : Json::object();
    Json root = doc.contains("root") && doc["root"].is_array() ? doc["root"] : Json::array();
    Json blocks = doc.contains("blocks") && doc["blocks"].is_object() ? doc["blocks"] : Json::object();

    DeckInjection result;
    if (mode == DeckInjectMode::replaceDecks) {
        // Ids are collected first and erased afterwards, since erasing a block inside this loop
        // would invalidate its iterator.
        std::vector<std::string> decks;
        for (auto it = blocks.begin(); it != blocks.end(); ++it)
            if (it.value().is_object() && it.value().value("type", Json()) == "deck")
                decks.push_back(it.key());
        for (const std::string &id : decks) {
            blocks.erase(id);
            for (auto r = root.begin(); r != root.end(); ++r)
                if (r->is_string() && r->get<std::string>() == id) {
                    root.erase(r);
                    // The erase invalidated r, so the loop must end here.
                    break;
                }
        }
        result.replacedCount = int(decks.size());
    }
    const std::string stamp = std::to_string(nowMicros);
    // Both ids depend on the time alone, so each call on a document needs its own nowMicros; a
    // repeated value would overwrite the earlier deck.
    const std::string deckId = "b_deck_" + stamp;
    const std::string trailId = "b_deck_trail_" + stamp;
    blocks[deckId] = {{"id", deckId}, {"type", "deck"}, {"content", {{"deck_data", deck}}}};
    blocks[trailId] = {{"id", trailId}, {"type", "paragraph"}, {"content", {{"text", ""}, {"spans", Json::array()}}}};
    root.push_back(deckId);
    root.push_back(trailId);
    doc["root"] = std::move(root);
    doc["blocks"] = std::move(blocks);
    document["doc"] = std::move(doc);
    if (document.contains("meta") && document["meta"].is_object()) {
        document["meta"]["updated_at"] = nowMs;
        document["meta"]["is_deck"] = true;
    }
    result.blockId = QString::fromStdString(deckId);
    return result;
}

} // namespace zd
