#pragma once
// The icon font glyphs the library section, its tiles and the AI sticker views draw.
namespace zd::library_glyphs {

inline constexpr char32_t kAdd = 0xE145;          // add
inline constexpr char32_t kClipboard = 0xE14F;    // content_paste
inline constexpr char32_t kBrush = 0xE3AE;        // brush: AI generate, the AI dialog's title
inline constexpr char32_t kUpload = 0xE2C6;       // upload
inline constexpr char32_t kBackup = 0xE2C3;       // cloud_upload
inline constexpr char32_t kClose = 0xE5CD;        // close
inline constexpr char32_t kChevron = 0xE5CC;      // chevron_right
inline constexpr char32_t kInlineError = 0xE000;  // error
inline constexpr char32_t kBrokenImage = 0xE3AD;  // broken_image
inline constexpr char32_t kFailed = 0xF8B6;       // the AI views' error row
inline constexpr char32_t kAiPick = 0xE90F;       // AI Pick

} // namespace zd::library_glyphs
