#pragma once
// A fast reader of JSON text for large draft payloads, where every span of styled text is a
// small object: the general parser spends most of its time per character and per member.
#include "core/editor/inline_codec.h"

#include <QByteArray>
#include <QStringView>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// Reads UTF-8 JSON text into the value parseJson() gives for it (the same types, a repeated
// key keeping its first place and taking the last value, a leading byte order mark skipped);
// nullopt wherever parseJson() fails.
std::optional<nlohmann::ordered_json> readJsonText(const QByteArray &utf8);
// The same for UTF-16 text, read as its UTF-8 form (QString::toUtf8()) would be, without
// making that copy.
std::optional<nlohmann::ordered_json> readJsonText(QStringView text);

// The span arrays of the blocks of a draft payload (doc.blocks.<id>.content.spans), read
// straight into what their records add instead of a JSON value per span.
struct DraftSpanArrays {
    struct Array {
        // What the records add (see MadeSpans), made while reading; null when a record holds an
        // inline formula, whose attribution depends on the text: then `records` holds them.
        std::shared_ptr<MadeSpans> made;
        InlineSpanRecords records;
        // The made spans lie inside [0, reach], in text order, each starting after the one before
        // ends and not touching one of its attribution: a text without spans longer than `reach`
        // takes them as they stand.
        bool canonical = false;
        int reach = -1;

        // As applyInlineSpanRecords(text, records, 0, text.length()) for the array's records.
        void applyTo(AttributedText &text) const;
    };
    std::vector<Array> arrays;
    // Each array's JSON text, inside the text that was read (which must outlive this): bytes
    // of UTF-8, or units of UTF-16 when `utf16`.
    std::vector<std::pair<const void *, const void *>> texts;
    bool utf16 = false;

    // Long texts of text blocks (doc.blocks.<id>.content.text) read from UTF-16 that needed no
    // decoding (no escape, no surrogate): left in the payload text, which must outlive this,
    // and standing in the value as a binary placeholder. A pasted line of millions of
    // characters is then taken into its node by one copy, not converted to UTF-8 and back.
    std::vector<QStringView> longTexts;
    static constexpr qsizetype kLongText = 1 << 16;
    // The long text a value of the read payload stands for, or null.
    const QStringView *longTextOf(const nlohmann::ordered_json *value) const;

    // The array a value of the read payload stands for, -1 for any other value.
    int indexOf(const nlohmann::ordered_json *value) const;
    // The array as readJsonText() reads it.
    nlohmann::ordered_json json(int index) const;
    // The array's span records (as inlineSpanRecords() reads them from json(index)).
    InlineSpanRecords records(int index) const;
};

// readJsonText() for a draft payload, except that each array at doc.blocks.<id>.content.spans
// is read into `spans` and stands in the value as a binary placeholder (which no JSON text
// gives); indexOf() and json() give the array back.
std::optional<nlohmann::ordered_json> readDraftJsonText(const QByteArray &utf8, DraftSpanArrays &spans);
std::optional<nlohmann::ordered_json> readDraftJsonText(QStringView text, DraftSpanArrays &spans);

} // namespace zd
