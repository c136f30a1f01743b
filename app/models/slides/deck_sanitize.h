#pragma once
// Cleans a deck that comes from outside the editor (an agent client, the language model)
// before it is stored: script-like elements, their lone tags and event-handler attributes
// leave every text of the deck, its slides, bullets, emphasis, image caption and table.
#include "utils/json_util.h"

#include <QString>

#include <optional>

namespace zd {

// The text without dangerous elements (script, iframe, object, embed, form, style with
// their content), lone start tags of the first five, and quoted on…= attributes.
QString stripDangerousDeckText(QString text);

// Cleans the deck's texts in place: deck title and subtitle; each object slide's title,
// subtitle, body and speaker notes, its bullets (text elements and the "text" of bullet
// objects), emphasis value and label, image caption and every text of its table. Other
// keys and the image's resource id are left as they are. Raises FormatError when the deck
// is not an object.
void sanitizeInjectedDeckInPlace(Json &deck);

// The index of the first object slide whose image names a non-empty resource id that is not
// a plain resource name (checked before the deck reader shortens legacy storage paths).
std::optional<int> firstInvalidRawDeckMediaResourceId(const Json &deck);

} // namespace zd
