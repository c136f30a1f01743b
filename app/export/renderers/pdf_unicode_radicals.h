#pragma once
// CJK radical characters share their glyphs with ideographs in CJK fonts, so a PDF writer that
// maps each glyph back to the first character it finds for it makes text extraction show
// radicals where the text had ideographs. This gives the ideograph a radical stands for.
#include <optional>

namespace zd {

// The unified ideograph of a CJK radical (U+2E80..U+2FDF); none for any other character.
std::optional<char32_t> unifiedIdeographForRadical(char32_t c);

} // namespace zd
