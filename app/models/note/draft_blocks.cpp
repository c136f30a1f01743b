/*
 * Turns a stored block into an outline entry, or into nothing when it is no heading or task or has
 * no visible text; fields of the wrong type fall back to defaults instead of failing.
 */
#include "models/note/draft_blocks.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

std::optional<DraftOutlineEntry> draftOutlineEntry(const Json &block) {
    if (!block.is_object())
        return std::nullopt;
    // Only headings and tasks are outlined: no other block's text is looked at.
    const Json &typeJson = jsonMember(block, "type");
    if (!typeJson.is_string())
        return std::nullopt;
    const std::string &type = typeJson.get_ref<const std::string &>();
    if ((type != "heading" && type != "todo_item") || !jsonMember(block, "content").is_object())
        return std::nullopt;
    const Json &textJson = jsonMember(jsonMember(block, "content"), "text");
    DraftOutlineEntry entry;
    entry.text = textJson.is_string() ? fromStd(textJson.get_ref<const std::string &>()).trimmed() : QString();
    // Tested after trimming, so a heading of spaces alone is not outlined.
    if (entry.text.isEmpty())
        return std::nullopt;
    const Json &attrs = jsonMember(block, "attrs");
    entry.heading = type == "heading";
    if (entry.heading) {
        const Json &lv = jsonMember(attrs, "level");
        // Level 9 becomes 6, level 0 becomes 1, and a missing or non-integer level counts as 1.
        entry.level = lv.is_number_integer() ? std::clamp(lv.get<int>(), 1, 6) : 1;
    } else {
        const Json &indent = jsonMember(attrs, "indent");
        // Only the JSON value true counts as checked, not the string "true" or the number 1.
        entry.checked = jsonMember(attrs, "checked") == true;
        entry.indent = indent.is_number_integer() ? indent.get<int>() : 0;
    }
    return entry;
}

} // namespace zd
