/*
 * Works on a deck while it is still raw JSON: one pass rewrites its texts in place through the
 * canvas cleaner, the other only inspects image resource ids and gives a slide index. Both step
 * over parts of the wrong kind, since raw input may hold anything at any key. They differ on a
 * deck that is not an object: the cleaning pass throws, the id check answers none.
 */
#include "models/slides/deck_sanitize.h"

#include "models/canvas/canvas_injection.h"

#include "models/slides/deck_validator.h"
#include "utils/errors.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Numbers, null and nested values pass through untouched, so callers need not test the type first.
void cleanString(Json &value) {
    if (value.is_string())
        value = stripDangerousDeckText(QString::fromStdString(value.get<std::string>())).toStdString();
}

void cleanField(Json &object, const char *key) {
    if (auto it = object.find(key); it != object.end())
        cleanString(*it);
}

// Every text anywhere inside (a table's cells, headers, caption…); keys stay.
void cleanAllStrings(Json &value) {
    if (value.is_string()) {
        cleanString(value);
    } else if (value.is_array() || value.is_object()) {
        // Iterating an object yields its values, so arrays and objects share this loop.
        for (Json &child : value)
            cleanAllStrings(child);
    }
}

} // namespace

// The same linear cleaning as the canvas texts: a deck of unclosed script tags costs no more
// than its length.
QString stripDangerousDeckText(QString text) { return stripDangerous(text); }

void sanitizeInjectedDeckInPlace(Json &deck) {
    if (!deck.is_object())
        throw FormatError(QStringLiteral("deck is not an object"));
    cleanField(deck, "title");
    cleanField(deck, "subtitle");
    auto slides = deck.find("slides");
    // The deck's own title and subtitle are already cleaned when this returns early.
    if (slides == deck.end() || !slides->is_array())
        return;
    for (Json &slide : *slides) {
        if (!slide.is_object())
            continue;
        for (const char *key : {"title", "subtitle", "body", "speaker_notes"})
            cleanField(slide, key);
        if (auto b = slide.find("bullets"); b != slide.end() && b->is_array()) {
            // A bullet may be a bare text as well as an object: both are shown, both cleaned.
            for (Json &bullet : *b) {
                if (bullet.is_object())
                    cleanField(bullet, "text");
                else
                    cleanString(bullet);
            }
        }
        if (auto e = slide.find("emphasis"); e != slide.end() && e->is_object()) {
            cleanField(*e, "value");
            cleanField(*e, "label");
        }
        if (auto m = slide.find("media"); m != slide.end() && m->is_object())
            cleanField(*m, "caption");
        // No type test here: a table that is a bare text is cleaned as well.
        if (auto t = slide.find("table"); t != slide.end())
            cleanAllStrings(*t);
    }
}

std::optional<int> firstInvalidRawDeckMediaResourceId(const Json &deck) {
    if (!deck.is_object())
        return std::nullopt;
    const auto slides = deck.find("slides");
    if (slides == deck.end() || !slides->is_array())
        return std::nullopt;
    // The index counts skipped elements too: a bare text at 0 followed by an object slide with a
    // bad id gives 1.
    for (int i = 0; i < int(slides->size()); ++i) {
        const Json &slide = (*slides)[std::size_t(i)];
        if (!slide.is_object())
            continue;
        const auto media = slide.find("media");
        if (media == slide.end() || !media->is_object())
            continue;
        const auto id = media->find("resource_id");
        // A missing, non-text or empty id is not reported, so an answer of none does not prove
        // that the images have ids.
        if (id == media->end() || !id->is_string() || id->get_ref<const std::string &>().empty())
            continue;
        if (!DeckSpecValidator::resourceIdPattern().match(QString::fromStdString(id->get<std::string>())).hasMatch())
            return i;
    }
    return std::nullopt;
}

} // namespace zd
