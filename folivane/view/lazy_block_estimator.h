#pragma once
// Heights of blocks that a long document does not lay out yet: a text block counts its
// characters (wide East Asian characters as one unit, others as 0.52) against the content
// width; any other block is 120 pixels tall. The block's vertical padding is added, and on
// ruled paper the height grows to a whole number of rows.
#include <QString>

namespace folivane {

class SingleColumnLayoutComponentViewModel;

struct LazyBlockEstimator {
    double contentWidth = 800;
    double lineHeight = 28;
    double fontSize = 16.5;
    double ruleUnit = 0;
    bool alignsToRule = false;

    // Width units of a text: 1.0 per wide East Asian code point, 0.52 per other one.
    static double unitsOf(const QString &text);
    // The estimated height of a text block (`isText`) or any other block, padding included.
    double estimate(bool isText, const QString &text, double verticalPadding) const;
    // The same from the text's width units (unitsOf) counted before.
    double estimateFromUnits(bool isText, double units, double verticalPadding) const;
    // The estimate of the block a component view model shows (text view models count as text).
    double estimate(const SingleColumnLayoutComponentViewModel &viewModel) const;
};

} // namespace folivane
