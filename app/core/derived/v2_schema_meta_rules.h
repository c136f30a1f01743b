#pragma once
// The stored-note validator's rule groups for a note's "meta" object (scalar fields, page
// decorations, the note's style override) and for the layout structures among its blocks
// (sections laid out in columns or freely, and the "spatial" attribute that places a block in
// one). V2SchemaValidator runs them; each is usable on its own and never raises.
#include "core/derived/v2_schema_validator.h"

namespace zd {

class V2MetaRules {
public:
    // `path` is where `meta` sits in the document ("meta").
    static QList<ValidationError> validateMeta(const Json &meta, const QString &path);
    static QList<ValidationError> validateStyleOverride(const Json &styleOverride, const QString &path);
    static QList<ValidationError> validateDecorations(const Json &decorations, const QString &path);
    static QList<ValidationError> validateDecorationExtras(const Json &extras, const QString &path);

    // Optional "#", then six or eight hexadecimal digits of either case.
    static bool isHexColor(const QString &text);
    // 64 lower-case hexadecimal digits.
    static bool isImageHash(const QString &text);
};

class V2SpatialRules {
public:
    // Duplicate root ids, then each section's layout, edges and children and each block's
    // "spatial" attribute, in the blocks' stored order. `root` must be a list and `blocks`
    // a map (the doc rules check that first).
    static QList<ValidationError> validateSpatialSections(const Json &root, const Json &blocks);
};

} // namespace zd
