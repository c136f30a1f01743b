#pragma once
// Canvas data handed in from outside (an agent's own design or a model's answer): the
// cleaning that strips dangerous markup from its texts and refuses unsafe web-embed
// addresses, and the append of a canvas block to a stored note document.
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>

namespace zd {

using Json = nlohmann::ordered_json;

// A cleaning refusal (a refused web-embed address, "nodes" or "edges" not a list).
class CanvasSecurityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CanvasInjectionResult {
    QString blockId;
    int replacedCount = 0;
};

// Microseconds since the epoch, the stamp of new canvas ids.
qint64 canvasClockMicros();

// Removes script-like elements, their lone tags and inline event handlers from a text.
QString stripDangerous(const QString &text);

// 1 to 128 ASCII letters, digits, underscores or hyphens (callers trim first).
bool isValidInjectCanvasNoteId(const QString &id);

// Whether a web-embed address is one the canvas may load: http, https or a vault asset.
bool isAllowedWebEmbedUrl(const Json &url);

// Cleans the node and edge texts in place; raises CanvasSecurityError on a refused
// web-embed address or when "nodes" or "edges" is not an array.
void sanitizeInjectedCanvasInPlace(Json &canvasData);

// Appends a canvas block holding `canvasData` and an empty paragraph after it to the
// document's "doc"; "replace_canvases" first removes every canvas block. `stampMicros`
// names both blocks (none: the clock now). Raises FormatError on a "root" entry that is not
// a string.
CanvasInjectionResult injectCanvasIntoPrimaryJson(const QString &mode, const Json &canvasData, Json &document,
                                                  std::optional<qint64> stampMicros = std::nullopt);

} // namespace zd

namespace zd {

// A model-made canvas passes the checks an injected one does: a web-embed node whose
// address would be refused becomes a text node holding its title, then every text is
// cleaned. Returns how many web embeds were turned into text.
int makeGeneratedCanvasSafe(Json &canvasData);

} // namespace zd
