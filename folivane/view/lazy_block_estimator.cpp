/*
 * Guesses a block's height from its text and padding without laying it out: characters become a
 * width in font-size units, the width a line count, the count a height.
 */
#include "folivane/view/lazy_block_estimator.h"

#include "folivane/layout/text_component.h"

#include <algorithm>
#include <cmath>

namespace folivane {

namespace {

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

double LazyBlockEstimator::unitsOf(const QString &text) {
    double units = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        // A surrogate pair counts as one character; an unpaired half falls through and counts as
        // narrow.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        units += isWide(c) ? 1.0 : 0.52;
    }
    return units;
}

double LazyBlockEstimator::estimate(bool isText, const QString &text, double verticalPadding) const {
    return estimateFromUnits(isText, isText ? unitsOf(text) : 0, verticalPadding);
}

double LazyBlockEstimator::estimateFromUnits(bool isText, double units, double verticalPadding) const {
    double height = 120;
    if (isText) {
        // Empty text still takes one line, and the width floor of 1 avoids dividing by zero. With
        // font size 16 and width 320, 50 units give 800 / 320 = 2.5, so 3 lines.
        const double lines = std::max(1.0, std::ceil(units * fontSize / std::max(contentWidth, 1.0)));
        height = lines * lineHeight + 0.5 * lineHeight;
    }
    height += verticalPadding;
    if (alignsToRule && ruleUnit > 0)
        height = std::ceil(height / ruleUnit - 1e-9) * ruleUnit;
    return height;
}

double LazyBlockEstimator::estimate(const SingleColumnLayoutComponentViewModel &viewModel) const {
    const auto *text = dynamic_cast<const TextComponentViewModel *>(&viewModel);
    return estimate(text != nullptr, text ? text->text.text() : QString(), viewModel.padding.top + viewModel.padding.bottom);
}

} // namespace folivane
