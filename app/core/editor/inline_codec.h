#pragma once
// Inline styling of one text in and out: text records with span records for the draft
// payload, and inline Markdown for the Markdown writer.
#include "core/editor/inline_attributions.h"

#include <nlohmann/json_fwd.hpp>

namespace zd {

using Json = nlohmann::ordered_json;

// Any attributed text to a text record {"text", "spans"}; sentinels left out.
Json draftAttributedTextToTextAndSpans(const AttributedText &text);
// Adds the attributions of span records, offsets moved by `a`, clamped to a length `b`.
// Throws FormatError when a span conflicts with another value of its kind (links excepted).
void applyInlineSpansToAttributedText(AttributedText &text, const Json &spans, int a, int b);
// Adds without overwriting; false when another value of the same kind is there.
bool addAttributionNoOverwrite(AttributedText &text, const AttributionPtr &attribution, int start, int end);

// A paragraph's visible text (hidden markers removed) and its span records.
Json paragraphToVisibleTextAndSpans(const AttributedText &text);
// Inline Markdown of one text.
QString encodeAttributedTextToInlineMarkdown(const AttributedText &text);

} // namespace zd
