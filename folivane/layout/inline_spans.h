#pragma once

#include "folivane/layout/layout_view_model.h"
#include "folivane/layout/quote_width.h"
#include "folivane/model/attributed_text.h"
#include "folivane/model/node_position.h"

#include <variant>

namespace folivane {

enum class PlaceholderAlignment { baseline, middle, top, bottom };

// How much two spans differ, in increasing order of cost.
enum class RenderComparison { identical, metadata, paint, layout };

// A placeholder span holding a view; comparing two ignores the view, so a new inline view
// alone never lays the text out again.
struct LayoutOptimizedWidgetSpan {
    std::shared_ptr<InlineWidget> child;
    PlaceholderAlignment alignment = PlaceholderAlignment::middle;
    std::optional<TextStyle> style;
    // Offset of the placeholder character in the text.
    int offset = 0;

    RenderComparison compareTo(const LayoutOptimizedWidgetSpan &other) const;
};

using InlineSpanChild = std::variant<TextRunSpan, LayoutOptimizedWidgetSpan>;

// A root span with an empty text, a style and its children in order.
struct InlineSpanTree {
    QString text;
    TextStyle style;
    std::vector<InlineSpanChild> children;
};

// The spans of an attributed text: quote-aware text runs and inline placeholder views.
InlineSpanTree computeInlineSpan(const AttributedText &text, const AttributionStyleBuilder &styleBuilder,
                                 const InlineWidgetBuilders &inlineWidgetBuilders,
                                 const QuotePolicy &policy = QuotePolicy{});

// Finds the spans of a text reaching into a range without looking at every span: by their
// starts, and by the furthest end among the spans starting before each.
class SpanLookup {
public:
    explicit SpanLookup(const AttributedText &text);
    // The indexes (into text.spans(), ascending) of the non-empty spans reaching into [from, to).
    std::vector<int> reaching(int from, int to) const;

private:
    const std::vector<AttributionSpan> *m_spans;
    std::vector<int> m_byStart;
    // m_maxEnd[i]: the furthest end among the spans m_byStart[0..i].
    std::vector<int> m_maxEnd;
};

// The text runs of the code units [from, to) alone: those computeInlineSpan gives for the
// whole text, cut at the two ends, with the same styles (quote marks are classified within the
// whole text). For a text without inline placeholders; only the spans are looked at, not the
// rest of the text, so a key's layout styles the lines it lays out.
std::vector<TextRunSpan> computeInlineTextRuns(const AttributedText &text, int from, int to,
                                               const AttributionStyleBuilder &styleBuilder,
                                               const QuotePolicy &policy = QuotePolicy{},
                                               const SpanLookup *lookup = nullptr);

// A text range as underlines and composing regions use it: [start, end).
struct TextRange {
    int start = 0;
    int end = 0;
    bool operator==(const TextRange &) const = default;
};

struct SpanRangeOf {
    int start = 0;
    int end = 0;
};
// A text selection's span range, with the same start and end.
SpanRangeOf toSpanRange(const TextNodeSelection &selection);

struct UnderlineStyle {
    QColor color = QColor(0xFF000000);
    double thickness = 2;
    bool operator==(const UnderlineStyle &) const = default;
};

// One underline style and the ranges drawn in it.
struct Underlines {
    UnderlineStyle style;
    std::vector<TextRange> ranges;
    bool operator==(const Underlines &) const = default;
};

// The style phase reserved for custom underlines; no attribution of this system asks for one.
class CustomUnderlineStyler : public SingleColumnLayoutStylePhase {
public:
    LayoutViewModelPtr style(const MutableDocument &document, const LayoutViewModelPtr &viewModel) override;
    LayoutViewModelPtr styleIncremental(const MutableDocument &document, const LayoutViewModelPtr &viewModel,
                                        const NodeIdSet &dirtyNodeIds, const LayoutViewModelPtr &previous) override;
    ComponentViewModelPtr applyUnderlines(MutableComponentViewModelPtr viewModel) const;
};

} // namespace folivane
