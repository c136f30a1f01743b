#pragma once

#include "folivane/layout/text_style.h"

#include <QString>

#include <memory>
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

// A text style that the spans having it hold together: copying one copies a reference, not
// the style. A run of thousands of quote marks has a span a mark in one or two styles, and a
// full style in each span would make the spans of a long run a large block of fresh memory.
// Read as the style it holds; two compare by the style's value.
class SharedTextStyle {
public:
    // The default style, one instance for every span that has it.
    SharedTextStyle();
    SharedTextStyle(TextStyle style); // NOLINT(google-explicit-constructor): a span is made from a style

    const TextStyle &get() const { return *m_style; }
    operator const TextStyle &() const { return *m_style; } // NOLINT(google-explicit-constructor)
    const TextStyle &operator*() const { return *m_style; }
    const TextStyle *operator->() const { return m_style.get(); }

    bool operator==(const SharedTextStyle &other) const { return m_style == other.m_style || *m_style == *other.m_style; }
    bool operator==(const TextStyle &other) const { return *m_style == other; }

private:
    std::shared_ptr<const TextStyle> m_style;
};

// One styled stretch of text, as laid out by a text component.
struct TextRunSpan {
    QString text;
    SharedTextStyle style;
    bool operator==(const TextRunSpan &) const = default;
};

bool isCjkCodePoint(char32_t cp);
std::optional<char32_t> codePointAt(const QString &text, int offset);
std::optional<char32_t> codePointBefore(const QString &text, int offset);
QuoteContext quoteContextAt(const QString &text, int index);
TextStyle proportionalQuoteStyle(const std::optional<TextStyle> &style);
// Appends the spans of the code units [start, end) of `text`, giving each curly quote that
// needs it a style of its own (one style object shared by all the marks that have it).
void addQuoteAwareTextRun(std::vector<TextRunSpan> &spans, const QString &text, int start, int end,
                            const std::optional<TextStyle> &style, const QuotePolicy &policy);

} // namespace folivane
