#pragma once
// The vocabulary the decoration actions share: which note a call means, how each parameter
// (kind, resource id, anchor, transform, extras) is read, checked, defaulted and clamped,
// how extras meet a sticker's built-in defaults, new decoration ids, the nearest built-in
// ids offered for a mistyped one, and the parameter texts the actions publish. Plain
// functions without storage access; the error texts go back to the AI caller unchanged.
#include "core/actions/action_model.h"
#include "core/decorations/decoration.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class StickerPackRegistry;
struct WorkspaceContext;

// Block ids, resource ids and extras keys match this in full.
inline constexpr const char *kSafeIdPattern = "^[a-zA-Z0-9._\\-]+$";
inline constexpr qsizetype kMaxDecorationIdLength = 200;
inline constexpr qsizetype kMaxExtrasKeyLength = 64;
inline constexpr qsizetype kMaxExtrasBytes = 4096;
inline constexpr double kMaxAnchorOffset = 1000000.0;

// Whether the whole text matches kSafeIdPattern (an empty text does not).
bool isSafeDecorationId(const QString &text);

// params["noteId"] trimmed when it is non-empty text, else the context's open note trimmed
// when non-empty, else none. A noteId of another JSON type is ignored.
std::optional<QString> resolveNoteId(const Json &params, const WorkspaceContext &context);

// None when valid, else the refusal text.
std::optional<QString> validateKind(const QString &kind);
// The registry is the process one unless given.
std::optional<QString> validateResourceId(const QString &resourceId, const StickerPackRegistry *registry = nullptr);

// The id up to and including its first hyphen when that hyphen is not the first character.
std::optional<QString> builtInIdPrefix(const QString &id);
// Up to five candidates, nearest (edit distance) first, ties by earlier position.
QStringList closestBuiltInResourceIds(const QString &id, const QStringList &candidates);
// Levenshtein distance over UTF-16 code units, unit costs.
int editDistance(const QString &a, const QString &b);

struct AnchorParse {
    std::optional<DecorationAnchor> anchor;
    std::optional<QString> error;
};
AnchorParse parseAnchor(const Json &value);

// Null `value` (or a JSON null): neither set, the caller applies its default.
struct TransformParse {
    std::optional<QString> error;
    std::optional<DecorationTransform> transform;
};
TransformParse parseTransform(const Json *value);

// Null `value` (or a JSON null): neither set.
struct ExtrasParse {
    std::optional<QString> error;
    DecorationExtras extras;
};
ExtrasParse validateExtras(const Json *value);

// The extras after a patch: `patch` null (and not clearing) keeps `existing`; clearing keeps
// only non-null "sha256" and "text"; merging never touches "sha256" and drops null keys.
DecorationExtras mergeExtrasPatch(const DecorationExtras &existing, const Json *patch, bool clear);

// The sticker's insert extras and pack id, sticky-note colours by id, then `extras` on top;
// null when nothing results.
DecorationExtras mergeStickerDefaults(const QString &resourceId, const DecorationExtras &extras,
                                      const StickerPackRegistry *registry = nullptr);

// "deco-" + a random version-4 UUID, lower case with hyphens.
QString generateDecorationId();

// The resourceId parameter's description: the built-in catalogue by kind.
QString resourceIdDescription(bool chinese, const StickerPackRegistry *registry = nullptr);

// The parameter forms the decoration actions publish.
Json decorationAnchorObjectSchema(bool typed = false);
Json decorationTransformObjectSchema(bool typed = false);
Json decorationExtrasObjectSchema();
Json decorationPatchObjectSchema();
ActionParam decorationNoteIdParam();
ActionParam decorationKindParam();
// Its description is the catalogue as the registry holds it at the time of the call.
ActionParam decorationResourceIdParam(const StickerPackRegistry *registry = nullptr);
ActionParam decorationAnchorParam();
ActionParam decorationNewAnchorParam();
ActionParam decorationTransformParam();
ActionParam decorationExtrasParam();
// `verb`: "remove", "update" or "move".
ActionParam decorationIdParam(const QString &verb);
ActionParam decorationPatchParam();

} // namespace zd
