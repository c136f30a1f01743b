#include "folivane/layout/quote_width.h"

#include <algorithm>

namespace folivane {

namespace {
bool isQuoteMark(char32_t cp) { return cp == 0x2018 || cp == 0x2019 || cp == 0x201C || cp == 0x201D; }
} // namespace

SharedTextStyle::SharedTextStyle() {
    static const auto defaultStyle = std::make_shared<const TextStyle>();
    m_style = defaultStyle;
}

SharedTextStyle::SharedTextStyle(TextStyle style) : m_style(std::make_shared<const TextStyle>(std::move(style))) {}

QString QuotePolicy::toString() const {
    return QStringLiteral("QxQuotePolicy(proportional: %1, cjk: %2)")
        .arg(proportional ? QStringLiteral("true") : QStringLiteral("false"), cjk ? *cjk : QStringLiteral("null"));
}

bool isCjkCodePoint(char32_t cp) {
    static const char32_t ranges[][2] = {
        {0x1100, 0x11FF}, {0x2E80, 0x2FDF}, {0x2FF0, 0x303F}, {0x3040, 0x31FF}, {0x3200, 0x4DBF}, {0x4E00, 0x9FFF},
        {0xA960, 0xA97F}, {0xAC00, 0xD7FF}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFFEF}, {0x20000, 0x3FFFF},
    };
    for (const auto &r : ranges)
        if (cp >= r[0] && cp <= r[1]) return true;
    return false;
}

std::optional<char32_t> codePointAt(const QString &text, int i) {
    if (i < 0 || i >= text.size()) return std::nullopt;
    const char16_t u = text.at(i).unicode();
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size()) {
        const char16_t low = text.at(i + 1).unicode();
        if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + (char32_t(u) - 0xD800) * 0x400 + (low - 0xDC00);
    }
    return u;
}

std::optional<char32_t> codePointBefore(const QString &text, int i) {
    if (i < 1 || i > text.size()) return std::nullopt;
    const char16_t u = text.at(i - 1).unicode();
    if (u >= 0xDC00 && u <= 0xDFFF && i >= 2) {
        const char16_t high = text.at(i - 2).unicode();
        if (high >= 0xD800 && high <= 0xDBFF) return 0x10000 + (char32_t(high) - 0xD800) * 0x400 + (u - 0xDC00);
    }
    return u;
}

QuoteContext quoteContextAt(const QString &text, int i) {
    if (i < 0 || i >= text.size()) return QuoteContext::notQuote;
    if (!isQuoteMark(text.at(i).unicode())) return QuoteContext::notQuote;
    int p = i;
    for (;;) {
        const auto cp = codePointBefore(text, p);
        if (!cp) break;
        if (isQuoteMark(*cp)) {
            --p;
            continue;
        }
        if (isCjkCodePoint(*cp)) return QuoteContext::cjk;
        break;
    }
    int q = i + 1;
    for (;;) {
        const auto cp = codePointAt(text, q);
        if (!cp) return QuoteContext::western;
        if (isQuoteMark(*cp)) {
            ++q;
            continue;
        }
        return isCjkCodePoint(*cp) ? QuoteContext::cjk : QuoteContext::western;
    }
}

TextStyle proportionalQuoteStyle(const std::optional<TextStyle> &style) {
    TextStyle s = style.value_or(TextStyle{});
    if (s.hasFeature(QStringLiteral("pwid"), 1)) return s;
    std::vector<FontFeature> features = s.fontFeatures.value_or(std::vector<FontFeature>{});
    features.push_back({QStringLiteral("pwid"), 1});
    s.fontFeatures = std::move(features);
    return s;
}

void addQuoteAwareTextRun(std::vector<TextRunSpan> &spans, const QString &text, int start, int end,
                            const std::optional<TextStyle> &style, const QuotePolicy &policy) {
    const SharedTextStyle base = style ? SharedTextStyle(*style) : SharedTextStyle();
    if (!policy.proportional) {
        if (start < end) spans.push_back({text.mid(start, end - start), base});
        return;
    }
    // The two styles a mark can get here, each made the first time a mark needs it and then
    // shared by every mark that has it.
    std::optional<SharedTextStyle> cjkStyle;
    std::optional<SharedTextStyle> westernStyle;
    int p = start;
    for (int a = start; a < end; ++a) {
        if (!isQuoteMark(text.at(a).unicode())) continue;
        // Every mark of a run of marks has the same neighbours, so the same context: the run
        // is classified once (a pasted run of thousands of marks stays linear).
        int runEnd = a + 1;
        while (runEnd < end && isQuoteMark(text.at(runEnd).unicode())) ++runEnd;
        const SharedTextStyle *quoteStyle = nullptr;
        switch (quoteContextAt(text, a)) {
        case QuoteContext::notQuote:
            break;
        case QuoteContext::cjk:
            if (policy.cjk) {
                if (!cjkStyle) {
                    TextStyle s = *base;
                    s.fontFamily = *policy.cjk;
                    cjkStyle.emplace(std::move(s));
                }
                quoteStyle = &*cjkStyle;
            }
            break;
        case QuoteContext::western:
            if (!westernStyle) westernStyle.emplace(proportionalQuoteStyle(style));
            quoteStyle = &*westernStyle;
            break;
        }
        if (quoteStyle) {
            if (p < a) spans.push_back({text.mid(p, a - p), base});
            // One span a mark: room for all of them at once, and the text of each mark shared
            // with the mark before it when it is the same mark (a run of thousands of marks
            // would otherwise regrow the vector and allocate a string per mark).
            if (const size_t needed = spans.size() + size_t(runEnd - a) + 1; needed > spans.capacity())
                spans.reserve(std::max(needed, 2 * spans.capacity()));
            QString mark;
            for (int q = a; q < runEnd; ++q) {
                if (mark.isEmpty() || mark.at(0) != text.at(q)) mark = text.mid(q, 1);
                spans.push_back({mark, *quoteStyle});
            }
            p = runEnd;
        }
        a = runEnd - 1;
    }
    if (p < end) spans.push_back({text.mid(p, end - p), base});
}

} // namespace folivane
