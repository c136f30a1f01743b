#include "folivane/layout/inline_spans.h"

#include <algorithm>
#include <set>

namespace folivane {

RenderComparison LayoutOptimizedWidgetSpan::compareTo(const LayoutOptimizedWidgetSpan &other) const {
    if (&other == this) return RenderComparison::identical;
    if (bool(style) != bool(other.style)) return RenderComparison::layout;
    if (alignment != other.alignment) return RenderComparison::layout;
    if (!style) return RenderComparison::identical;
    return *style == *other.style ? RenderComparison::identical : RenderComparison::layout;
}

InlineSpanTree computeInlineSpan(const AttributedText &text, const AttributionStyleBuilder &styleBuilder,
                                 const InlineWidgetBuilders &builders, const QuotePolicy &policy) {
    InlineSpanTree tree;
    tree.style = styleBuilder(AttributionSet{});
    if (text.isEmpty()) return tree;
    const QString &plain = text.text();
    const int len = text.length();
    // Boundaries of runs with one attribution set each.
    std::set<int> cuts{0, len};
    for (const auto &span : text.spans()) {
        cuts.insert(std::clamp(span.start, 0, len));
        cuts.insert(std::clamp(span.end + 1, 0, len));
    }
    const auto &placeholders = text.placeholders();
    auto it = cuts.begin();
    int runStart = *it;
    for (++it; it != cuts.end(); ++it) {
        const int runEnd = *it - 1; // inclusive
        if (runEnd < runStart) continue;
        AttributionSet attributions;
        for (const auto &span : text.spans())
            if (span.start <= runStart && span.end >= runStart) attributions.insert(span.attribution);
        const TextStyle style = styleBuilder(attributions);
        int a = runStart;
        if (!placeholders.isEmpty()) {
            for (auto p = placeholders.lowerBound(runStart); p != placeholders.end() && p.key() <= runEnd; ++p) {
                const int j = p.key();
                if (a < j) {
                    std::vector<TextRunSpan> runs;
                    addQuoteAwareTextRun(runs, plain, a, j, style, policy);
                    for (auto &r : runs) tree.children.push_back(std::move(r));
                }
                for (const auto &builder : builders) {
                    if (auto widget = builder(style, p.value())) {
                        tree.children.push_back(LayoutOptimizedWidgetSpan{widget, PlaceholderAlignment::middle, {}, j});
                        break;
                    }
                }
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

SpanRangeOf toSpanRange(const TextNodeSelection &selection) { return {selection.start(), selection.end()}; }

LayoutViewModelPtr CustomUnderlineStyler::style(const MutableDocument &, const LayoutViewModelPtr &vm) {
    std::vector<ComponentViewModelPtr> out;
    out.reserve(vm->componentViewModels().size());
    for (const auto &c : vm->componentViewModels()) out.push_back(applyUnderlines(c->copy()));
    return std::make_shared<SingleColumnLayoutViewModel>(std::move(out), vm->padding());
}

LayoutViewModelPtr CustomUnderlineStyler::styleIncremental(const MutableDocument &, const LayoutViewModelPtr &vm,
                                                           const NodeIdSet &dirty, const LayoutViewModelPtr &previous) {
    return styleIncrementalByNode(vm, dirty, previous,
                                  [this](MutableComponentViewModelPtr c) { return applyUnderlines(std::move(c)); });
}

ComponentViewModelPtr CustomUnderlineStyler::applyUnderlines(MutableComponentViewModelPtr viewModel) const {
    // No attribution of this system is of the custom-underline kind.
    return viewModel;
}

} // namespace folivane
