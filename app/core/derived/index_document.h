#pragma once
// The index document of a note: what the derived service reads of a stored note document
// (title, times, tags, blocks, resources) with its declared references projected from the
// wiki links and reference blocks of its blocks, and the same for a legacy Markdown note.
#include "utils/json_util.h"

#include <QString>
#include <functional>
#include <optional>

namespace zd {

// Title or alias → note id; none when no note has it.
using NoteTitleResolver = std::function<std::optional<QString>(const QString &title)>;

struct WikiTarget {
    QString title;
    std::optional<QString> heading;
    std::optional<QString> blockId;
};
// "Plan#Goals" → Plan and heading Goals; "Plan#^b1" → Plan and block b1; "#Plan" stays a title.
WikiTarget splitWikiTarget(const QString &raw);

// The words around the first mention of `title` in `text`; none when it is not mentioned.
std::optional<QString> extractRefContext(const QString &text, const QString &title);

// Reference id ("ref_" + note id + "_" + running number) → declared reference, in block
// order: wiki links in block texts (kind "wiki") and reference blocks (kind "ref_block").
Json projectDeclaredRefs(const QString &noteId, const Json &stored, const NoteTitleResolver &resolve);

// {"meta", "tags", "doc", "refs", "resources"} of a stored note document; `stored` is
// consumed (its "doc" moves into the result).
Json primaryJsonToIndexJson(const QString &noteId, Json stored, const NoteTitleResolver &resolve, qint64 nowMs);

// The index document of a legacy Markdown note (front matter title, tags and times).
Json markdownToIndexJson(const QString &markdown, qint64 nowMs);

} // namespace zd
