/*
 * Rebuilds the presentation part of a note's meta from snapshot JSON, checking the type of each
 * member before using it, so a value of the wrong type counts as absent.
 */
#include "core/history/restore_content_meta.h"

#include "models/note/note_meta.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>

namespace zd {

namespace {

// A missing key, a non-string and an empty string all give nullopt, so "subtitle": "" clears the
// subtitle instead of storing an empty one.
std::optional<QString> nonEmptyText(const Json &meta, const char *key) {
    const auto it = meta.find(key);
    if (it == meta.end() || !it->is_string() || it->get_ref<const std::string &>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The pointer refers into `meta` and is valid only while that object lives unchanged; JSON null
// gives nullptr too.
const Json *objectMember(const Json &meta, const char *key) {
    const auto it = meta.find(key);
    return it != meta.end() && it->is_object() ? &*it : nullptr;
}

} // namespace

void restoreContentMetaFrom(NoteMeta &meta, const Json &snapshotMeta) {
    // Stands in for a snapshot that is null or an array; it must outlive `m`, which may refer to
    // it.
    const Json empty = Json::object();
    const Json &m = snapshotMeta.is_object() ? snapshotMeta : empty;
    meta.headerPresetId = nonEmptyText(m, "header_preset_id");
    meta.subtitle = nonEmptyText(m, "subtitle");
    meta.authorLine = nonEmptyText(m, "author_line");
    meta.abstractText = nonEmptyText(m, "abstract_text");
    meta.coverImageId = nonEmptyText(m, "cover_image_id");
    meta.customPresetId = nonEmptyText(m, "custom_preset_id");
    meta.titleAlign = nonEmptyText(m, "title_align");
    const auto dropCap = m.find("drop_cap_enabled");
    // The type is tested first because get<bool>() throws on other types; 1 or "true" gives false.
    meta.dropCapEnabled = dropCap != m.end() && dropCap->is_boolean() && dropCap->get<bool>();
    if (const Json *style = objectMember(m, "style_override"))
        meta.styleOverride = NoteStyleOverride::fromJson(*style);
    else
        meta.styleOverride = std::nullopt;
    if (const Json *typeset = objectMember(m, "page_layout_typeset")) {
        meta.pageLayoutTypeset = NoteStyleOverride::fromJson(*typeset);
        // The width follows its typeset: 0, a negative number or text resets it, so no earlier
        // width stays beside a newly restored typeset.
        const auto width = m.find("page_ink_layout_width");
        if (width != m.end() && width->is_number() && width->get<double>() > 0)
            meta.pageInkLayoutWidth = width->get<double>();
        else
            meta.pageInkLayoutWidth.reset();
    }
    QList<StoredDecoration> decorations;
    if (const auto list = m.find("decorations"); list != m.end() && list->is_array()) {
        // Every entry comes back as the snapshot stored it, including ones this version
        // cannot read: the decoration layer leaves those undrawn and writes them back.
        for (const Json &element : *list)
            decorations.append(StoredDecoration::keep(element));
    }
    meta.decorations = decorations;
}

} // namespace zd
