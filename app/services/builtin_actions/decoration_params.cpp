/*
 * Checks and converts the JSON arguments of the decoration actions and builds the parameter
 * descriptions and schemas that tell a caller what to send. The validators return an error text or
 * nothing, while the parsers fill a result struct with either an error or the converted value, so
 * callers test the error first. Extras pass through validateExtras before the merge functions,
 * which do not repeat its key and size checks. Functions that take a registry pointer fall back to
 * the process-wide sticker registry on null. Limits are stated twice, in the schema text and in
 * the checks, and the two must be changed together.
 */
#include "services/builtin_actions/decoration_params.h"

#include "core/actions/workspace_context.h"
#include "core/stickers/sticker_decorations.h"
#include "core/stickers/sticker_pack_registry.h"

#include <QUuid>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zd {

namespace {

// Serves both the membership test and the error text of validateKind, so a name added here is
// accepted and advertised there at once. The labels in resourceIdDescription are a separate copy.
const QStringList &kindNames() {
    static const QStringList names{QStringLiteral("sticker"), QStringLiteral("tape"), QStringLiteral("stamp"),
                                   QStringLiteral("sticky_note")};
    return names;
}

// Read by parseAnchor for its check and its error, and by the anchor schema for its enum, which
// keeps the three in step.
const QStringList &relationNames() {
    static const QStringList names{QStringLiteral("before"), QStringLiteral("after"), QStringLiteral("overlay"),
                                   QStringLiteral("free")};
    return names;
}

// Adds the quotes without escaping what is inside, so the result is for messages and not for JSON.
QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Returns a reference, so a registry that is passed in has to outlive its use by the caller.
const StickerPackRegistry &registryOr(const StickerPackRegistry *registry) {
    return registry ? *registry : StickerPackRegistry::instance();
}

// The member `key` unless it is absent or null.
const Json *presentMember(const Json &object, const char *key) {
    // The pointer returned below points into `object`, so it is good just as long as that object
    // lives and is not changed.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// A number as a double; NaN for a value of another type.
double numberOrNan(const Json &value) {
    // NaN lets a single std::isfinite test turn down both a wrong type and a non-finite number.
    return value.is_number() ? value.get<double>() : std::numeric_limits<double>::quiet_NaN();
}

// Starts from an explicit array, so an empty list gives [] and not null.
Json stringEnum(const QStringList &values) {
    Json out = Json::array();
    for (const QString &v : values)
        out.push_back(toStd(v));
    return out;
}

ActionParam param(const char *name, ActionParamType type, const QString &description, const QString &descriptionZh,
                  bool required) {
    // Leaves objectSchema untouched; the object parameters set it afterwards.
    ActionParam p;
    p.name = QString::fromLatin1(name);
    p.type = type;
    p.description = description;
    p.descriptionZh = descriptionZh;
    p.required = required;
    return p;
}

} // namespace

// Compares UTF-16 units with ASCII ranges, so an accented letter fails where a locale-aware letter
// test would pass it. Length is not checked here; callers that have a limit test it themselves.
bool isSafeDecorationId(const QString &text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
                        u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// The argument wins over the note in context. A missing, non-string or blank argument falls
// through to the context instead of failing, and the id comes back trimmed: " n1 " gives "n1".
// None means that neither source names a note.
std::optional<QString> resolveNoteId(const Json &params, const WorkspaceContext &context) {
    if (params.is_object())
        if (const auto it = params.find("noteId"); it != params.end() && it->is_string()) {
            const QString id = fromStd(it->get<std::string>()).trimmed();
            if (!id.isEmpty())
                return id;
        }
    if (context.currentNoteId) {
        const QString id = context.currentNoteId->trimmed();
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

// None means valid. The comparison is case-sensitive, so "Sticker" is refused.
std::optional<QString> validateKind(const QString &kind) {
    if (kindNames().contains(kind))
        return std::nullopt;
    return QStringLiteral("Invalid kind ") + quoted(kind) + QStringLiteral(". Must be one of: ") +
           kindNames().join(QStringLiteral(", ")) + QLatin1Char('.');
}

// The prefix runs through the first hyphen and includes it: "sticky-note-x" gives "sticky-". An id
// with no hyphen, or with one at the very start, has no prefix.
std::optional<QString> builtInIdPrefix(const QString &id) {
    const qsizetype hyphen = id.indexOf(QLatin1Char('-'));
    if (hyphen <= 0)
        return std::nullopt;
    return id.left(hyphen + 1);
}

// Levenshtein distance over UTF-16 units, case-sensitive, holding two rows of the table instead of
// the whole. "tape" to "type" costs 1, for the one substitution.
int editDistance(const QString &a, const QString &b) {
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<int> previous(size_t(m) + 1);
    std::vector<int> current(size_t(m) + 1);
    // Row 0: reaching the first j characters of `b` from an empty text takes j insertions.
    for (qsizetype j = 0; j <= m; ++j)
        previous[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const int substitution = previous[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            // The cheapest of deleting from `a`, inserting from `b`, and keeping or replacing the
            // character.
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // The swap left the last finished row in `previous`. With an empty `a` the loop never ran and
    // this is still row 0, giving m.
    return previous[size_t(m)];
}

// Ranks indices rather than strings, and the stable sort leaves equal distances in candidate
// order, so the same input gives the same suggestions. At most five come back, fewer when there
// are fewer candidates.
QStringList closestBuiltInResourceIds(const QString &id, const QStringList &candidates) {
    std::vector<std::pair<int, qsizetype>> ranked;
    ranked.reserve(size_t(candidates.size()));
    for (qsizetype i = 0; i < candidates.size(); ++i)
        ranked.emplace_back(editDistance(id, candidates[i]), i);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    QStringList out;
    for (size_t i = 0; i < ranked.size() && out.size() < 5; ++i)
        out.append(candidates[ranked[i].second]);
    return out;
}

// None means the id may be used, which is not the same as being in the catalog: an id that does
// not look built-in passes too. An id counts as a mistyped built-in one when its prefix is shared
// by some built-in id while the id itself is unlisted.
std::optional<QString> validateResourceId(const QString &resourceId, const StickerPackRegistry *registry) {
    if (resourceId.isEmpty())
        return QStringLiteral("resourceId must be non-empty.");
    if (resourceId.size() > kMaxDecorationIdLength)
        return QStringLiteral("resourceId exceeds max length (200).");
    if (!isSafeDecorationId(resourceId))
        return QStringLiteral("resourceId contains illegal characters (allowed: a-z A-Z 0-9 . _ -).");
    // No prefix means there is nothing to compare with the catalog, so a plain "heart" is accepted
    // here.
    const std::optional<QString> prefix = builtInIdPrefix(resourceId);
    if (!prefix)
        return std::nullopt;
    const std::map<PackKind, QStringList> byKind = registryOr(registry).builtInResourceIdsByKind();
    // `known` is looked up across the kinds, while candidates come from kinds with at least one id
    // sharing the prefix. Such a kind adds its whole list, so a suggestion may have a different
    // prefix.
    bool known = false;
    QStringList candidates;
    for (const auto &[kind, ids] : byKind) {
        if (ids.contains(resourceId))
            known = true;
        if (std::any_of(ids.begin(), ids.end(), [&](const QString &id) { return id.startsWith(*prefix); }))
            candidates += ids;
    }
    // No candidates means that no built-in id uses this prefix. That is how an attachment id such
    // as "att-1" gets through while the catalog has no "att-" ids.
    if (candidates.isEmpty() || known)
        return std::nullopt;
    const QString closest = closestBuiltInResourceIds(resourceId, candidates).join(QStringLiteral(", "));
    return QStringLiteral("Unknown built-in resourceId ") + quoted(resourceId) + QStringLiteral(". Closest: ") + closest +
           QStringLiteral(". 内置素材里没有 ") + quoted(resourceId) + QStringLiteral("，最接近的：") + closest +
           QStringLiteral("。");
}

// Stops at the first problem and sets `anchor` at the end, so a result with an error carries no
// half-read anchor.
AnchorParse parseAnchor(const Json &value) {
    AnchorParse out;
    if (!value.is_object()) {
        out.error = QStringLiteral("anchor must be an object.");
        return out;
    }
    const auto relIt = value.find("rel");
    const QString relText = relIt != value.end() && relIt->is_string() ? fromStd(relIt->get<std::string>()) : QString();
    if (relIt == value.end() || !relIt->is_string() || !relationNames().contains(relText)) {
        out.error = QStringLiteral("anchor.rel must be one of: ") + relationNames().join(QStringLiteral(", ")) +
                    QLatin1Char('.');
        return out;
    }
    // Converted after the name check, so the conversion sees just the four listed names.
    const AnchorRelation rel = anchorRelationFromJsonName(relText);

    std::optional<QString> blockId;
    // "blockId" takes precedence; "block_id" is read when the first is absent or null. A "blockId"
    // of the wrong type is an error and does not fall back to the other spelling.
    const Json *block = presentMember(value, "blockId");
    if (!block)
        block = presentMember(value, "block_id");
    if (block) {
        if (!block->is_string()) {
            out.error = QStringLiteral("anchor.blockId must be a string.");
            return out;
        }
        const QString id = fromStd(block->get<std::string>());
        if (id.isEmpty() || id.size() > kMaxDecorationIdLength) {
            out.error = QStringLiteral("anchor.blockId length must be in (0, 200].");
            return out;
        }
        if (!isSafeDecorationId(id)) {
            out.error = QStringLiteral("anchor.blockId contains illegal characters.");
            return out;
        }
        blockId = id;
    }
    // These two checks keep the rule that an anchor has a block exactly when it is not free. A
    // null blockId counts as absent, so {"rel":"free","blockId":null} is accepted.
    if (rel == AnchorRelation::free && blockId) {
        out.error = QStringLiteral("anchor.rel=") + quoted(QStringLiteral("free")) + QStringLiteral(" must not have a blockId.");
        return out;
    }
    if (rel != AnchorRelation::free && !blockId) {
        out.error = QStringLiteral("anchor.rel=") + quoted(relText) + QStringLiteral(" requires a blockId.");
        return out;
    }

    // A missing offset and one that is not a number both read as 0.
    const auto offset = [&](const char *key) {
        const auto it = value.find(key);
        return it != value.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    const double dx = offset("dx");
    const double dy = offset("dy");
    // The finite test is needed beside the range test because a comparison with NaN is false and
    // would let it through. A value equal to the limit passes.
    if (!std::isfinite(dx) || std::abs(dx) > kMaxAnchorOffset) {
        out.error = QStringLiteral("anchor.dx must be a finite number within ±1000000.0.");
        return out;
    }
    if (!std::isfinite(dy) || std::abs(dy) > kMaxAnchorOffset) {
        out.error = QStringLiteral("anchor.dy must be a finite number within ±1000000.0.");
        return out;
    }
    DecorationAnchor anchor;
    anchor.blockId = blockId;
    anchor.rel = rel;
    anchor.dx = dx;
    anchor.dy = dy;
    out.anchor = anchor;
    return out;
}

// An absent or null transform returns with neither a transform nor an error set, which callers can
// tell apart from an empty object: {} yields a transform made of the defaults.
TransformParse parseTransform(const Json *value) {
    TransformParse out;
    if (!value || value->is_null())
        return out;
    if (!value->is_object()) {
        out.error = QStringLiteral("transform must be an object.");
        return out;
    }
    const Json *scale = presentMember(*value, "scale");
    const Json *rotation = presentMember(*value, "rotation");
    const Json *opacity = presentMember(*value, "opacity");
    const Json *zIndex = presentMember(*value, "zIndex");
    if (!zIndex)
        zIndex = presentMember(*value, "z_index");

    // Pairs a member with its message, so the loop reports the first bad one in the order scale,
    // rotation, opacity. Absent members stay null and are skipped.
    struct Field {
        const Json *value;
        const char *error;
    };
    const Field fields[] = {{scale, "transform.scale must be a finite number."},
                            {rotation, "transform.rotation must be a finite number."},
                            {opacity, "transform.opacity must be a finite number."}};
    for (const Field &f : fields)
        if (f.value && !std::isfinite(numberOrNan(*f.value))) {
            out.error = QString::fromUtf8(f.error);
            return out;
        }
    qint64 z = 0;
    if (zIndex) {
        const double v = numberOrNan(*zIndex);
        // A value past the 64-bit range has no integer to truncate to.
        if (!std::isfinite(v) || std::abs(v) >= 9.2233720368547758e18) {
            out.error = QStringLiteral("transform.zIndex must be an integer.");
            return out;
        }
        // An integer is read directly, because a double is exact just up to 2^53: 9007199254740993
        // would come back as 9007199254740992. A fraction is cut toward zero, so 2.7 gives 2 and
        // -2.7 gives -2.
        z = zIndex->is_number_integer() ? zIndex->get<qint64>() : qint64(std::trunc(v));
    }
    // The result does not record which members were given: a scale of 1.0 may be sent or
    // defaulted. A caller that sizes new decorations when scale is omitted has to look at the
    // JSON. The ranges named in the schema are not applied in this function.
    out.transform = DecorationTransform(scale ? scale->get<double>() : 1.0, rotation ? rotation->get<double>() : 0.0, z,
                                        opacity ? opacity->get<double>() : 1.0);
    return out;
}

// Checks top-level keys; nested objects count toward the size but their keys are not examined.
// Null values pass, since mergeExtrasPatch reads them as removals.
ExtrasParse validateExtras(const Json *value) {
    ExtrasParse out;
    if (!value || value->is_null())
        return out;
    if (!value->is_object()) {
        out.error = QStringLiteral("extras must be an object.");
        return out;
    }
    for (auto it = value->begin(); it != value->end(); ++it) {
        const QString key = fromStd(it.key());
        if (key.isEmpty() || key.size() > kMaxExtrasKeyLength) {
            out.error = QStringLiteral("extras key length must be in (0, 64].");
            return out;
        }
        if (!isSafeDecorationId(key)) {
            out.error = QStringLiteral("extras key ") + quoted(key) + QStringLiteral(" contains illegal characters.");
            return out;
        }
    }
    // Measured on the serialized form, so keys, quotes and braces count as well as values. Exactly
    // the maximum is accepted.
    const qsizetype bytes = dumpJson(*value).size();
    if (bytes > kMaxExtrasBytes) {
        out.error = QStringLiteral("extras serialized size (") + QString::number(bytes) +
                    QStringLiteral(" bytes) exceeds max (") + QString::number(kMaxExtrasBytes) + QStringLiteral(").");
        return out;
    }
    out.extras = makeDecorationExtras(*value);
    return out;
}

// Builds a new map and leaves `existing` unchanged. With {"text":"hi","tint_color":"red"} and the
// patch {"tint_color":null,"a":1} the result is {"text":"hi","a":1}. The merge is shallow, so a
// nested object in the patch replaces the old one whole.
DecorationExtras mergeExtrasPatch(const DecorationExtras &existing, const Json *patch, bool clear) {
    if (!clear && !patch)
        return existing;
    const Json base = existing ? *existing : Json::object();
    // Clearing takes precedence: `patch` is not read in this branch. The system's "sha256" and the
    // user's "text" survive unless null, and with neither left the result is null rather than an
    // empty map.
    if (clear) {
        Json kept = Json::object();
        for (auto it = base.begin(); it != base.end(); ++it)
            if ((it.key() == "sha256" || it.key() == "text") && !it->is_null())
                kept[it.key()] = *it;
        return kept.empty() ? nullptr : makeDecorationExtras(std::move(kept));
    }
    Json merged = base;
    if (patch->is_object())
        for (auto it = patch->begin(); it != patch->end(); ++it) {
            // Skipped before the null test, so a patch can neither replace nor remove the hash.
            if (it.key() == "sha256")
                continue;
            if (it->is_null())
                merged.erase(it.key());
            else
                merged[it.key()] = *it;
        }
    return makeDecorationExtras(std::move(merged));
}

// Layers the values from weakest to strongest: the sticker's insert defaults, its pack id, the
// sticky note colors, then the caller's extras. Later writes win, so the order of the blocks
// matters. An id with no spec and no sticky note prefix gets nothing but the caller's extras.
DecorationExtras mergeStickerDefaults(const QString &resourceId, const DecorationExtras &extras,
                                      const StickerPackRegistry *registry) {
    Json out = Json::object();
    if (const std::optional<StickerSpec> spec = registryOr(registry).findSpecByResourceId(resourceId)) {
        const Json defaults = stickerSpecInsertExtras(*spec);
        if (defaults.is_object())
            for (auto it = defaults.begin(); it != defaults.end(); ++it)
                out[it.key()] = *it;
        if (spec->packId)
            out["pack_id"] = toStd(*spec->packId);
    }
    // Goes by the id's prefix and not by the spec, so a sticky note id missing from the registry
    // still gets its colors and a text member.
    if (resourceId.startsWith(QLatin1String("sticky-note-"))) {
        out["bg_color"] = toStd(stickyNoteColorForResourceId(resourceId));
        out["text_color"] = "#212121";
        out["text"] = "";
    }
    // A null in the caller's extras is copied too and hides the default; unlike in
    // mergeExtrasPatch, it does not remove the key.
    if (extras)
        for (auto it = extras->begin(); it != extras->end(); ++it)
            out[it.key()] = *it;
    if (out.empty())
        return nullptr;
    return makeDecorationExtras(std::move(out));
}

QString generateDecorationId() {
    // Hex digits and hyphens after "deco-" give 41 characters that satisfy isSafeDecorationId.
    return QStringLiteral("deco-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Lists the exact ids because validateResourceId refuses near misses on a built-in prefix. The
// text is a snapshot of the registry at the time of the call.
QString resourceIdDescription(bool chinese, const StickerPackRegistry *registry) {
    const std::map<PackKind, QStringList> byKind = registryOr(registry).builtInResourceIdsByKind();
    QString out = chinese ? QStringLiteral("素材 id。内置目录（必须原样使用这些字符串——自创名称如 “heart” 只会得到占位图形）：\n")
                          : QStringLiteral("Resource id. Built-in catalog (use EXACTLY these strings — inventing names "
                                           "like \"heart\" produces a placeholder shape):\n");
    // Fixes the order of the kinds in the text independently of the map's own order. A kind
    // without ids is left out below.
    const std::pair<PackKind, const char *> order[] = {{PackKind::stickers, "sticker"},
                                                       {PackKind::stamps, "stamp"},
                                                       {PackKind::tape, "tape"},
                                                       {PackKind::stickyNotes, "sticky_note"}};
    for (const auto &[kind, label] : order) {
        const auto it = byKind.find(kind);
        if (it == byKind.end() || it->second.isEmpty())
            continue;
        out += QStringLiteral("  kind=") + QString::fromLatin1(label) + QStringLiteral(": ") +
               it->second.join(QStringLiteral(", ")) + (chinese ? QStringLiteral("。") : QStringLiteral(".")) +
               QLatin1Char('\n');
    }
    out += chinese ? QStringLiteral("用户上传的图片请使用附件 id（att-* 等）——不会套用默认着色。")
                   : QStringLiteral("For user-uploaded images, use the attachment id (att-* etc.) — no default tint "
                                    "will be applied.");
    return out;
}

// `typed` adds "type" for use as a nested property, as in the patch schema. A top-level parameter
// leaves it off because its ActionParam already carries the object type.
Json decorationAnchorObjectSchema(bool typed) {
    Json schema = Json::object();
    if (typed)
        schema["type"] = "object";
    // nlohmann turns a braced list into an object when its elements are pairs led by a string, so
    // adding an element that is not such a pair would silently make this an array.
    Json rel{{"type", "string"},
             {"enum", stringEnum(relationNames())},
             {"description", "Position relative to the target block. \"free\" = absolute on the layer (forbids "
                             "blockId); all other values require blockId."}};
    Json properties = Json::object();
    properties["rel"] = std::move(rel);
    properties["blockId"] = Json{{"type", "string"},
                                 {"description", "Target block id. Required unless rel=free; matches "
                                                 "^[a-zA-Z0-9._-]{1,200}$."}};
    properties["dx"] = Json{{"type", "number"}, {"description", "Horizontal offset in px (default 0, range -1e6..1e6)."}};
    properties["dy"] = Json{{"type", "number"}, {"description", "Vertical offset in px (default 0, range -1e6..1e6)."}};
    schema["properties"] = std::move(properties);
    // Lists just `rel`, since whether blockId is needed depends on its value. That rule stands in
    // the descriptions and is enforced by parseAnchor.
    schema["required"] = Json::array({"rel"});
    return schema;
}

// Has no "required" list: parseTransform accepts an empty object and fills in the defaults stated
// here.
Json decorationTransformObjectSchema(bool typed) {
    Json schema = Json::object();
    if (typed)
        schema["type"] = "object";
    Json properties = Json::object();
    properties["scale"] = Json{{"type", "number"}, {"description", "Uniform scale (default 1.0, clamped to 0.1..10)."}};
    properties["rotation"] = Json{{"type", "number"}, {"description", "Rotation in radians (default 0)."}};
    properties["zIndex"] = Json{{"type", "integer"}, {"description", "Stacking order (default 0)."}};
    properties["opacity"] = Json{{"type", "number"}, {"description", "Opacity (default 1.0, clamped to 0.1..1.0)."}};
    schema["properties"] = std::move(properties);
    return schema;
}

// Open to further keys because they differ by kind; the key and size limits are prose here and
// enforced by validateExtras.
Json decorationExtrasObjectSchema() {
    return Json{{"description", "Kind-specific free-form key/value map. Each key matches ^[a-zA-Z0-9._-]{1,64}$; the "
                                "JSON-encoded map must be ≤ 4096 bytes."},
                {"additionalProperties", true}};
}

// The nested schemas ask for their "type", while the outer one relies on the parameter's. The
// extras text describes the merge rules of mergeExtrasPatch and has to follow changes there.
Json decorationPatchObjectSchema() {
    Json properties = Json::object();
    properties["anchor"] = decorationAnchorObjectSchema(true);
    properties["transform"] = decorationTransformObjectSchema(true);
    properties["extras"] = Json{
        {"type", "object"},
        {"additionalProperties", true},
        {"description",
         "Shallow-merged into the existing extras: send ONLY the keys you want to change. Keys you omit are kept as "
         "they are (e.g. a sticky note's \"text\", a user-tuned \"tint_color\"); a key set to null is removed and falls "
         "back to the sticker's built-in default, if any (the same defaults decoration.add applies). Each key matches "
         "^[a-zA-Z0-9._-]{1,64}$; the JSON-encoded map must be ≤ 4096 bytes. The system-managed \"sha256\" is always "
         "preserved from the existing decoration and cannot be set or removed."}};
    properties["clearExtras"] = Json{
        {"type", "boolean"},
        {"description", "When true, resets the LOOK to the sticker's built-in defaults: every extras key is dropped "
                        "except the user-written \"text\" (sticky note / stamp / polaroid caption) and the "
                        "system-managed \"sha256\". To clear the text, send extras: {\"text\": \"\"} instead."}};
    return Json{{"properties", std::move(properties)}};
}

// Optional to match resolveNoteId, which falls back to the note in context.
ActionParam decorationNoteIdParam() {
    return param("noteId", ActionParamType::string,
                 QStringLiteral("The note id. Optional — if omitted, the current note in context is used."),
                 QStringLiteral("笔记 ID。可选——省略时使用上下文中的当前笔记。"), false);
}

ActionParam decorationKindParam() {
    return param("kind", ActionParamType::string, QStringLiteral("Decoration kind: sticker | tape | stamp | sticky_note."),
                 QStringLiteral("装饰类型：sticker | tape | stamp | sticky_note。"), true);
}

// The catalog is copied into both descriptions when the parameter is built, so ids registered
// later do not show up in it.
ActionParam decorationResourceIdParam(const StickerPackRegistry *registry) {
    return param("resourceId", ActionParamType::string, resourceIdDescription(false, registry),
                 resourceIdDescription(true, registry), true);
}

ActionParam decorationAnchorParam() {
    ActionParam p = param("anchor", ActionParamType::object,
                          QStringLiteral("Anchor object: {blockId?, rel: before|after|overlay|free, dx?, dy?}."),
                          QStringLiteral("锚点对象：{blockId?, rel: before|after|overlay|free, dx?, dy?}。"), true);
    p.objectSchema = SharedJson(decorationAnchorObjectSchema());
    return p;
}

// Shares the schema of the `anchor` parameter, so parseAnchor can read either value.
ActionParam decorationNewAnchorParam() {
    ActionParam p = param("newAnchor", ActionParamType::object,
                          QStringLiteral("The new anchor: {blockId?, rel: before|after|overlay|free, dx?, dy?}."),
                          QStringLiteral("新的锚点：{blockId?, rel: before|after|overlay|free, dx?, dy?}。"), true);
    p.objectSchema = SharedJson(decorationAnchorObjectSchema());
    return p;
}

ActionParam decorationTransformParam() {
    ActionParam p = param(
        "transform", ActionParamType::object,
        QStringLiteral("Optional transform: {scale?, rotation?, zIndex?, opacity?}. Omit scale to get the default insert "
                       "size (sized to the note's text column, same as adding it in the app)."),
        QStringLiteral("可选变换：{scale?, rotation?, zIndex?, opacity?}。省略 scale 时使用默认插入尺寸（按笔记正文栏宽，与在应用中添加相同）。"),
        false);
    p.objectSchema = SharedJson(decorationTransformObjectSchema());
    return p;
}

ActionParam decorationExtrasParam() {
    ActionParam p = param("extras", ActionParamType::object,
                          QStringLiteral("Optional kind-specific extras (≤ 4KB serialized)."),
                          QStringLiteral("可选的类型专属附加项（序列化后 ≤ 4KB）。"), false);
    p.objectSchema = SharedJson(decorationExtrasObjectSchema());
    return p;
}

// `verb` goes straight into the English sentence. Three verbs have a Chinese form; another one
// appears untranslated in the Chinese text, so a new action needs its case added here.
ActionParam decorationIdParam(const QString &verb) {
    const QString zhVerb = verb == QLatin1String("remove")   ? QStringLiteral("移除")
                           : verb == QLatin1String("update") ? QStringLiteral("更新")
                           : verb == QLatin1String("move")   ? QStringLiteral("移动")
                                                             : verb;
    return param("decorationId", ActionParamType::string, QStringLiteral("The decoration id to ") + verb + QLatin1Char('.'),
                 QStringLiteral("要") + zhVerb + QStringLiteral("的装饰 ID。"), true);
}

ActionParam decorationPatchParam() {
    ActionParam p = param("patch", ActionParamType::object,
                          QStringLiteral("Patch object. Allowed keys: anchor, transform, extras, clearExtras."),
                          QStringLiteral("补丁对象。允许的键：anchor、transform、extras、clearExtras。"), true);
    p.objectSchema = SharedJson(decorationPatchObjectSchema());
    return p;
}

} // namespace zd
