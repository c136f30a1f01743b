#pragma once
// Finding a literal text in a longer one, case-sensitively, for the searches that scan every
// note: a short needle is found by testing eight positions at a time on its first and last
// unit together and comparing further only where both agree; a long one with Qt's
// skip-table search, so that a pasted near-miss needle costs no more than this many
// comparisons per character.
#include <QStringView>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zd::textfind {

// Needles longer than this are found with Qt's skip-table search.
constexpr qsizetype kShortNeedle = 16;

// Whether the units of `at` and `needle` between the first and the last agree.
inline bool middleEquals(const char16_t *at, const char16_t *needle, qsizetype m) {
    for (qsizetype j = 1; j + 1 < m; ++j)
        if (at[j] != needle[j])
            return false;
    return true;
}

// The first occurrence of `needle` in `haystack` at or after `from`, or -1; case-sensitive.
// An empty needle is found at `from` (as QStringView::indexOf finds it).
inline qsizetype find(QStringView haystack, QStringView needle, qsizetype from = 0) {
    const qsizetype m = needle.size();
    const qsizetype n = haystack.size();
    if (m == 0 || m > kShortNeedle)
        return haystack.indexOf(needle, from, Qt::CaseSensitive);
    if (m == 1)
        return haystack.indexOf(needle.front(), from, Qt::CaseSensitive);
    const char16_t *h = haystack.utf16();
    const char16_t *k = needle.utf16();
    qsizetype i = std::max<qsizetype>(from, 0);
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi16(short(k[0]));
    const __m128i last = _mm_set1_epi16(short(k[m - 1]));
    for (; i + m - 1 + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, last))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            const qsizetype at = i + bit / 2;
            if (middleEquals(h + at, k, m))
                return at;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i + m <= n; ++i)
        if (h[i] == k[0] && h[i + m - 1] == k[m - 1] && middleEquals(h + i, k, m))
            return i;
    return -1;
}

} // namespace zd::textfind
