#pragma once

#include "folivane/layout/text_style.h"

#include <QString>

#include <optional>
#include <vector>

namespace folivane {

// Whether curly quotes get a width treatment, and the family for quotes beside CJK text.
struct QuotePolicy {
    bool proportional = true;
    std::optional<QString> cjk;

    bool operator==(const QuotePolicy &) const = default;
    QString toString() const;
};

enum class QuoteContext { notQuote, western, cjk };

// One styled stretch of text, as laid out by a text component.
struct TextRunSpan {
    QString text;
    TextStyle style;
    bool operator==(const TextRunSpan &) const = default;
};

bool isCjkCodePoint(char32_t cp);
std::optional<char32_t> codePointAt(const QString &text, int offset);
std::optional<char32_t> codePointBefore(const QString &text, int offset);
QuoteContext quoteContextAt(const QString &text, int index);
TextStyle proportionalQuoteStyle(const std::optional<TextStyle> &style);
// Appends the spans of the code units [start, end) of `text`, giving each curly quote that
// needs it a style of its own.
void addQuoteAwareTextRun(std::vector<TextRunSpan> &spans, const QString &text, int start, int end,
                            const std::optional<TextStyle> &style, const QuotePolicy &policy);

} // namespace folivane
