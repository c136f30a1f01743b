#pragma once

#include "folivane/model/attribution.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace folivane {

// A range of characters with an inclusive end, as attribution spans use it.
struct SpanRange {
    int start = 0;
    int end = 0; // inclusive
    bool operator==(const SpanRange &) const = default;
};

struct AttributionSpan {
    AttributionPtr attribution;
    int start = 0;
    int end = 0; // inclusive
};

// A string with attribution spans and inline placeholders. Offsets count UTF-16 code units;
// each inline placeholder is one U+FFFC character in the string with an object beside it.
// A value type: the operations that return AttributedText leave the receiver unchanged.
// Empty text may hold spans at [0, 0]: styles waiting for the first inserted text, which
// then carries them.
class AttributedText {
public:
    static constexpr char16_t placeholderCharacter = 0xFFFC;

    AttributedText() = default;
    explicit AttributedText(QString text);
    AttributedText(QString text, std::vector<AttributionSpan> spans, QMap<int, QVariant> placeholders = {});
    // Text holding one inline placeholder.
    static AttributedText placeholder(const QVariant &object);
    // Text with spans its maker has put in canonical form already (inside the text, in
    // canonical order, none joinable with a span it touches or overlaps): they are taken as
    // they are, without looking at them again.
    static AttributedText fromCanonicalSpans(QString text, std::vector<AttributionSpan> spans,
                                             QMap<int, QVariant> placeholders = {});

    const QString &text() const { return m_text; }
    int length() const { return int(m_text.size()); }
    bool isEmpty() const { return m_text.isEmpty(); }
    const QMap<int, QVariant> &placeholders() const { return m_placeholders; }
    // Spans in a canonical order (start, end, attribution text).
    const std::vector<AttributionSpan> &spans() const { return r(); }

    AttributionSet getAllAttributionsAt(int offset) const;
    bool hasAttributionAt(int offset, const AttributionPtr &attribution) const;
    // Every attribution of the set covers every character of the range.
    bool hasAttributionsThroughout(const AttributionSet &attributions, SpanRange range) const;
    // The span of this attribution that holds the offset.
    std::optional<SpanRange> getAttributedRange(const AttributionPtr &attribution, int offset) const;

    // Adds over an inclusive range; spans of the same attribution that touch join. Spans of
    // another value of the same kind (another link, another colour) are cut out of the range.
    void addAttribution(const AttributionPtr &attribution, SpanRange range);
    // Adds every span as addAttribution would, one after the other, and normalises once.
    void addAttributions(const std::vector<AttributionSpan> &spans);
    void addAttributions(std::vector<AttributionSpan> &&spans);
    // Adds spans of which none overlaps a span of another value of its kind in the text or
    // among them (the caller made sure): nothing is cut, the spans are only joined in.
    void addNonConflictingAttributions(std::vector<AttributionSpan> spans);
    void removeAttribution(const AttributionPtr &attribution, SpanRange range);
    // Gives a text without spans spans its maker has put in canonical form already (as
    // fromCanonicalSpans() takes them): they are taken as they are.
    void setCanonicalSpans(std::vector<AttributionSpan> spans);
    // The same for spans their maker shares with the text and changes no more: the text copies
    // them only when it is changed itself.
    void setCanonicalSpans(std::shared_ptr<std::vector<AttributionSpan>> spans);

    // Copy of [start, end) with the spans and placeholders inside it; end -1 = to the end.
    AttributedText copyText(int start, int end = -1) const;
    AttributedText insertString(int offset, const QString &text, const AttributionSet &attributions = {}) const;
    AttributedText insert(int offset, const AttributedText &text) const &;
    // The same, reusing this text's storage where nothing else shares it (typing into a long
    // styled paragraph then moves the spans after the caret instead of copying every span).
    AttributedText insert(int offset, const AttributedText &text) &&;
    // Removes [start, end).
    AttributedText removeRegion(int start, int end) const;
    AttributedText copyAndAppend(const AttributedText &other) const;

    // Same string, same spans, same placeholders.
    bool operator==(const AttributedText &other) const;
    size_t hash() const;
    // The string followed by the spans, e.g. `ab cd {bold 0-1}`; for logs and test dumps.
    QString toDebugString() const;

private:
    // addAttributions() of spans already clipped to the text.
    void addClipped(std::vector<AttributionSpan> &&added);
    // Sorts, clips and joins m_spans into the canonical form.
    void normalize();
    // m_spans is canonical; joins the extra spans into it.
    void mergeIn(std::vector<AttributionSpan> extra);

    // Copies share their spans until one of them changes them.
    const std::vector<AttributionSpan> &r() const;
    std::vector<AttributionSpan> &w();

    QString m_text;
    std::shared_ptr<std::vector<AttributionSpan>> m_spans;
    // At least the largest end - start among the spans, -1 when not known; w() forgets it.
    int m_longestSpan = -1;
    QMap<int, QVariant> m_placeholders;
};

} // namespace folivane
