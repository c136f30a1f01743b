#pragma once
// Inline styling of one text in and out: text records with span records for the draft
// payload, and inline Markdown for the Markdown writer.
#include "core/editor/inline_attributions.h"
#include "core/editor/markdown_syntax.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace zd {

using Json = nlohmann::ordered_json;

// Any attributed text to a text record {"text", "spans"}; sentinels left out.
Json draftAttributedTextToTextAndSpans(const AttributedText &text);
// Adds the attributions of span records, offsets moved by `a`, clamped to a length `b`.
// Throws FormatError when a span conflicts with another value of its kind (links excepted).
void applyInlineSpansToAttributedText(AttributedText &text, const Json &spans, int a, int b);
// What the span reader needs of one span record: its kind, its integer offsets, and the data
// field its kind reads ("latex", "url", "target", "color" or "scale").
struct InlineSpanRecord {
    using Kind = md::InlineSpanKind;
    // A data field: absent or null, text, or any other value.
    enum class Value : std::uint8_t { nullOrAbsent, text, other };

    Kind kind = Kind::none;
    bool startIsInteger = false;
    bool endIsInteger = false;
    bool dataIsObject = false;
    Value value = Value::nullOrAbsent; // the kind's text field
    bool scaleIsNumber = false;
    qint64 start = 0;
    qint64 end = 0;
    double scale = 0;
    QString text; // the kind's text field when it is text
};
using InlineSpanRecords = std::vector<InlineSpanRecord>;

// Makes the attributions span records add: links and wiki links are placed in shared blocks.
class SpanAttributionMaker {
public:
    // `links` and `wikis`: how many of each are expected, 0 when not known.
    explicit SpanAttributionMaker(std::size_t links = 0, std::size_t wikis = 0) : m_links(links), m_wikis(wikis) {}
    // The attribution a record adds over its offsets, null for none, for a record of any kind
    // but an inline formula (whose attribution depends on the text). The second form may take
    // the record's text.
    AttributionPtr make(const InlineSpanRecord &record);
    AttributionPtr make(InlineSpanRecord &&record);
    // The one attribution of a kind that reads no data (bold, ...), null for other kinds.
    static AttributionPtr plain(InlineSpanRecord::Kind kind);
    // What a record of a kind that reads a text field (inlineSpanTextField(), an inline
    // formula's aside) adds when that field holds `text`: null for empty text and other kinds.
    AttributionPtr withText(InlineSpanRecord::Kind kind, QString text) {
        // Links and wiki links come by the thousand in a text: made here without a call.
        if (kind == InlineSpanRecord::Kind::link && !text.isEmpty())
            return m_links.make<folivane::Attribution>(std::move(text));
        if (kind == InlineSpanRecord::Kind::wiki && !text.isEmpty())
            return m_wikis.make<folivane::Attribution>(std::move(text));
        return withOtherText(kind, std::move(text));
    }

private:
    AttributionPtr withOtherText(InlineSpanRecord::Kind kind, QString text);

    template <class Record>
    AttributionPtr makeFrom(Record &&record);

    folivane::AttributionBlocks<folivane::LinkAttribution> m_links;
    folivane::AttributionBlocks<WikiLinkAttribution> m_wikis;
};

// The record's kind for a "kind" text; Kind::none for one nothing reads.
InlineSpanRecord::Kind inlineSpanKind(const char *kind, std::size_t length);
// The name of the data field a kind reads, nullptr when it reads none or reads "scale".
const char *inlineSpanTextField(InlineSpanRecord::Kind kind);
// Span records of a JSON array (none for any other value).
InlineSpanRecords inlineSpanRecords(const Json &spans);
// As applyInlineSpansToAttributedText for the records.
void applyInlineSpanRecords(AttributedText &text, const InlineSpanRecords &spans, int a, int b);
// What span records add, made in record order: the attribution each adds (none that adds
// nothing whatever its offsets) with its offsets, each brought into the int range (a negative
// one to -1). Only for records without an inline formula.
using MadeSpans = std::vector<AttributionSpan>;
// As applyInlineSpanRecords(text, records, 0, text.length()) for the records they were made of.
void applyMadeSpans(AttributedText &text, const MadeSpans &spans);

// Adds without overwriting; false when another value of the same kind is there.
bool addAttributionNoOverwrite(AttributedText &text, const AttributionPtr &attribution, int start, int end);

// A paragraph's visible text (hidden markers removed) and its span records.
Json paragraphToVisibleTextAndSpans(const AttributedText &text);
// Where a text already holds a link in its written form, which the Markdown writer then
// leaves as it is: "[[target]]" or "[[target|label]]" around a wiki link's label,
// "[label](url)" around a link's. A question costs about the label and the target or url it
// compares, not the text before or after it.
class WrittenLinkForms {
public:
    explicit WrittenLinkForms(const QString &raw) : m_raw(raw) {}
    // The label over [s, e] stands between "[[" and "]]": alone, a target equal to `target`
    // once both are trimmed, or after "target|", the first '|' after the "[[".
    bool wikiAt(int s, int e, const QString &target) const;
    // The label over [s, e] stands between '[' and "](", and what follows up to the first ')'
    // is `url`, both trimmed and without one closing '/'.
    bool webLinkAt(int s, int e, const QString &url) const;

private:
    const QString &m_raw;
};

// Inline Markdown of one text.
QString encodeAttributedTextToInlineMarkdown(const AttributedText &text);

} // namespace zd
