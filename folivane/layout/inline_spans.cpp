/*
 * Turns attributed text into a sequence of styled text runs and inline widgets. The edges of the
 * attribution spans are gathered as cuts, sorted and made unique, so that the attributions stay
 * the same between two neighbouring cuts. A sweep then supplies the attributions of each run, the
 * style builder turns them into a style, and the quote-aware helper appends the text. One entry
 * point does this for a whole text with its placeholders, the other for a range, optionally helped
 * by a prebuilt span index. Span ends are inclusive, while the ranges passed to the text helper
 * end exclusively, which explains the additions of one.
 */
#include "folivane/layout/inline_spans.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace folivane {

// Answers just `identical` or `layout`, since any difference in style or alignment is taken to
// affect the layout. The offset is left out of the comparison as well as the child.
RenderComparison LayoutOptimizedWidgetSpan::compareTo(const LayoutOptimizedWidgetSpan &other) const {
    if (&other == this) return RenderComparison::identical;
    // Settles the case where one side alone has a style, so that both optionals are known to be
    // filled when they are dereferenced at the end.
    if (bool(style) != bool(other.style)) return RenderComparison::layout;
    if (alignment != other.alignment) return RenderComparison::layout;
    if (!style) return RenderComparison::identical;
    return *style == *other.style ? RenderComparison::identical : RenderComparison::layout;
}

namespace {

// One sweep over the span edges: the spans are handed out in the order they begin, and at each
// run's start the attributions of the spans covering it come in the text's span order, the order
// a walk over all spans would insert them in.
class SpanSweep {
public:
    // Holds a reference to the spans, so the vector must outlive the sweep unchanged. The indices
    // may cover a part of it, as they do for a range.
    SpanSweep(const std::vector<AttributionSpan> &spans, std::vector<int> indices)
        : m_spans(spans), m_byStart(std::move(indices)) {
        std::stable_sort(m_byStart.begin(), m_byStart.end(),
                         [&](int a, int b) { return m_spans[size_t(a)].start < m_spans[size_t(b)].start; });
    }
    // Run starts must come in increasing order.
    AttributionSet at(int runStart) {
        // m_next does not go back, so a span enters once. Spans that began before the first run
        // start are taken in too, which a range starting in the middle of a span relies on.
        while (m_next < m_byStart.size() && m_spans[size_t(m_byStart[m_next])].start <= runStart) {
            const int index = m_byStart[m_next++];
            // Keeps the active list ordered by index rather than by start: if span 1 starts at 0
            // and span 0 at 5, the list is {1} at first and {0, 1} from 5 on.
            m_active.insert(std::upper_bound(m_active.begin(), m_active.end(), index), index);
        }
        // The end is inclusive, so a span ending at 4 still counts for a run starting at 4 and
        // goes at 5. It is dropped for good, which is why run starts may not go backwards. An
        // empty span, ending before its start, is removed as soon as it enters.
        std::erase_if(m_active, [&](int i) { return m_spans[size_t(i)].end < runStart; });
        AttributionSet attributions;
        for (const int i : m_active) attributions.insert(m_spans[size_t(i)].attribution);
        return attributions;
    }

private:
    const std::vector<AttributionSpan> &m_spans;
    std::vector<int> m_byStart;
    size_t m_next = 0;
    std::vector<int> m_active;
};

} // namespace

InlineSpanTree computeInlineSpan(const AttributedText &text, const AttributionStyleBuilder &styleBuilder,
                                 const InlineWidgetBuilders &builders, const QuotePolicy &policy) {
    InlineSpanTree tree;
    // Set before the check for empty text, so a tree without children still carries the base
    // style.
    tree.style = styleBuilder(AttributionSet{});
    if (text.isEmpty()) return tree;
    const QString &plain = text.text();
    const int len = text.length();
    const auto &spans = text.spans();
    // Boundaries of runs with one attribution set each.
    std::vector<int> cuts;
    cuts.reserve(2 * spans.size() + 2);
    cuts.push_back(0);
    cuts.push_back(len);
    for (const auto &span : spans) {
        cuts.push_back(std::clamp(span.start, 0, len));
        // One past the inclusive end is where the next run begins. In a text of 10, a span from 2
        // to 4 gives the cuts 0, 2, 5, 10 and so the runs 0 to 1, 2 to 4 and 5 to 9.
        cuts.push_back(std::clamp(span.end + 1, 0, len));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<int> all(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) all[i] = int(i);
    SpanSweep sweep(spans, std::move(all));
    const auto &placeholders = text.placeholders();
    auto it = cuts.begin();
    int runStart = *it;
    for (++it; it != cuts.end(); ++it) {
        const int runEnd = *it - 1; // inclusive
        if (runEnd < runStart) continue;
        const TextStyle style = styleBuilder(sweep.at(runStart));
        int a = runStart;
        if (!placeholders.isEmpty()) {
            for (auto p = placeholders.lowerBound(runStart); p != placeholders.end() && p.key() <= runEnd; ++p) {
                const int j = p.key();
                // Skipped when the placeholder opens the run or directly follows another, as there
                // is no text between them to emit.
                if (a < j) {
                    std::vector<TextRunSpan> runs;
                    addQuoteAwareTextRun(runs, plain, a, j, style, policy);
                    for (auto &r : runs) tree.children.push_back(std::move(r));
                }
                // The first builder that returns a widget wins, so their order matters. When none
                // does, the placeholder adds no child.
                for (const auto &builder : builders) {
                    if (auto widget = builder(style, p.value())) {
                        tree.children.push_back(LayoutOptimizedWidgetSpan{widget, PlaceholderAlignment::middle, {}, j});
                        break;
                    }
                }
                // Steps over the placeholder's own character, which stays out of the text runs
                // either way. A run from 0 to 6 with a placeholder at 3 gives the text [0, 3), the
                // widget, then the text [4, 7).
                a = j + 1;
            }
        }
        if (a <= runEnd) {
            std::vector<TextRunSpan> runs;
            addQuoteAwareTextRun(runs, plain, a, runEnd + 1, style, policy);
            for (auto &r : runs) tree.children.push_back(std::move(r));
        }
        runStart = runEnd + 1;
    }
    return tree;
}

// Stores a pointer to the text's own span list, so the text must outlive the lookup and its spans
// must not change meanwhile.
SpanLookup::SpanLookup(const AttributedText &text) : m_spans(&text.spans()) {
    const auto &spans = *m_spans;
    m_byStart.resize(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) m_byStart[i] = int(i);
    // Canonical spans come ordered by start already.
    const auto byStart = [&](int a, int b) { return spans[size_t(a)].start < spans[size_t(b)].start; };
    if (!std::is_sorted(m_byStart.begin(), m_byStart.end(), byStart))
        std::stable_sort(m_byStart.begin(), m_byStart.end(), byStart);
    m_maxEnd.resize(spans.size());
    int furthest = std::numeric_limits<int>::min();
    for (size_t i = 0; i < m_byStart.size(); ++i) {
        // Ends need not rise along with starts, but their running maximum does not fall, which
        // allows a binary search on it. Ends of 3, 9, 5 are stored as 3, 9, 9.
        furthest = std::max(furthest, spans[size_t(m_byStart[i])].end);
        m_maxEnd[i] = furthest;
    }
}

std::vector<int> SpanLookup::reaching(int from, int to) const {
    const auto &spans = *m_spans;
    // Spans starting before `to`, from the first position where some span reaches `from`.
    const auto last = std::partition_point(m_byStart.begin(), m_byStart.end(),
                                           [&](int i) { return spans[size_t(i)].start < to; });
    // Searches just the entries whose spans start before `to`. Those ahead of the point found all
    // end before `from`, so the walk can begin there.
    const auto first = std::partition_point(m_maxEnd.begin(), m_maxEnd.begin() + (last - m_byStart.begin()),
                                            [&](int end) { return end < from; });
    std::vector<int> out;
    for (auto it = m_byStart.begin() + (first - m_maxEnd.begin()); it != last; ++it) {
        const auto &span = spans[size_t(*it)];
        // The end is tested again because the maximum may come from an earlier, longer span. For
        // spans 0 to 9, 2 to 3 and 6 to 7, reaching(5, 7) walks all three and drops the second.
        if (span.end >= from && span.end >= span.start) out.push_back(*it);
    }
    // Goes back from start order to index order, matching what the plain scan in
    // computeInlineTextRuns() collects.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<TextRunSpan> computeInlineTextRuns(const AttributedText &text, int from, int to,
                                               const AttributionStyleBuilder &styleBuilder, const QuotePolicy &policy,
                                               const SpanLookup *lookup) {
    std::vector<TextRunSpan> runs;
    const int len = text.length();
    from = std::clamp(from, 0, len);
    // The lower bound is the clamped `from`, so a reversed range shrinks to an empty one and gives
    // no runs.
    to = std::clamp(to, from, len);
    if (from == to) return runs;
    const auto &spans = text.spans();
    // The spans reaching into [from, to), in the text's span order.
    std::vector<int> inside;
    if (lookup) {
        // The indexes are used on this text's spans, so the lookup must have been built from the
        // same text.
        inside = lookup->reaching(from, to);
    } else {
        for (size_t i = 0; i < spans.size(); ++i) {
            const auto &span = spans[i];
            if (span.start < to && span.end >= from && span.end >= span.start) inside.push_back(int(i));
        }
    }
    std::vector<int> cuts{from, to};
    for (const int i : inside) {
        // Clamping to the range cuts off what sticks out: for [4, 6), a span from 2 to 8 adds only
        // 4 and 6 again, leaving a single run.
        cuts.push_back(std::clamp(spans[size_t(i)].start, from, to));
        cuts.push_back(std::clamp(spans[size_t(i)].end + 1, from, to));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    SpanSweep sweep(spans, std::move(inside));
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        const int runStart = cuts[c];
        const int runEnd = cuts[c + 1]; // exclusive
        // Passes the whole text with the run's bounds instead of a substring, so offsets remain
        // those of the full text.
        addQuoteAwareTextRun(runs, text.text(), runStart, runEnd, styleBuilder(sweep.at(runStart)), policy);
    }
    return runs;
}

SpanRangeOf toSpanRange(const TextNodeSelection &selection) { return {selection.start(), selection.end()}; }

LayoutViewModelPtr CustomUnderlineStyler::style(const MutableDocument &, const LayoutViewModelPtr &vm) {
    std::vector<ComponentViewModelPtr> out;
    out.reserve(vm->componentViewModels().size());
    // Works on copies, so the view models of the incoming layout are not the ones handed on.
    for (const auto &c : vm->componentViewModels()) out.push_back(applyUnderlines(c->copy()));
    return std::make_shared<SingleColumnLayoutViewModel>(std::move(out), vm->padding());
}

LayoutViewModelPtr CustomUnderlineStyler::styleIncremental(const MutableDocument &, const LayoutViewModelPtr &vm,
                                                           const NodeIdSet &dirty, const LayoutViewModelPtr &previous) {
    // Uses the same per-component step as style(), so a change to applyUnderlines() reaches full
    // and incremental styling alike.
    return styleIncrementalByNode(vm, dirty, previous,
                                  [this](MutableComponentViewModelPtr c) { return applyUnderlines(std::move(c)); });
}

ComponentViewModelPtr CustomUnderlineStyler::applyUnderlines(MutableComponentViewModelPtr viewModel) const {
    // No attribution of this system is of the custom-underline kind.
    return viewModel;
}

} // namespace folivane
