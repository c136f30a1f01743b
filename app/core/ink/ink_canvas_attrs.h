#pragma once
// The attributes of an ink canvas block: paper, ruling, size and page mode, the id of the
// drawing's blob, layers, snapping switches, decorations and alignment. They travel in the
// note's block JSON as the "attrs" of an "ink_canvas" block. Read never fails; every value
// is stored as read, and the bounded* accessors give what may safely be displayed.
#include "core/ink/ink_layer.h"
#include "models/note/stored_decoration.h"
#include "utils/json_util.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

namespace zd {

class InkCanvasAttrs {
public:
    static constexpr double kDefaultWidth = 2000;
    static constexpr double kDefaultHeight = 1500;
    static constexpr double kDefaultLineHeight = 28;
    // The largest canvas side and ruling spacing worth displaying; stored values beyond are
    // kept but shown bounded, so a damaged size cannot make a painter allocate or loop without end.
    static constexpr double kMaxDisplayExtent = 100000;
    static constexpr double kMinDisplayLineHeight = 4;

    double width = kDefaultWidth;
    double height = kDefaultHeight;
    QString paperStyle = QStringLiteral("dotgrid"); // blank, line, grid, dotgrid, cornell, todo, cream, kraft
    QString lineStyle = QStringLiteral("solid");
    QString lineColorHex; // empty: the paper's default
    double lineHeight = kDefaultLineHeight;
    std::optional<QString> strokeBlobId;
    qint64 strokeCount = 0;
    QList<InkLayer> layers; // stacking order; empty: one implicit layer
    qint64 activeLayerId = 0;
    bool shapeSnapEnabled = false;
    bool snapToGrid = false;
    QList<StoredDecoration> decorations;
    std::optional<double> embedHeight; // fixed page mode; none: the default height
    QString align = QStringLiteral("center");
    QString pageMode = QStringLiteral("fixed"); // or "auto"

    // Unset fields keep their value; strokeBlobId and embedHeight are cleared by an empty
    // inner optional. shapeSnapEnabled and align change only through fromJson.
    struct Changes {
        std::optional<double> width = std::nullopt;
        std::optional<double> height = std::nullopt;
        std::optional<QString> paperStyle = std::nullopt;
        std::optional<QString> lineStyle = std::nullopt;
        std::optional<QString> lineColorHex = std::nullopt;
        std::optional<double> lineHeight = std::nullopt;
        std::optional<std::optional<QString>> strokeBlobId = std::nullopt;
        std::optional<qint64> strokeCount = std::nullopt;
        std::optional<QList<InkLayer>> layers = std::nullopt;
        std::optional<qint64> activeLayerId = std::nullopt;
        std::optional<bool> snapToGrid = std::nullopt;
        std::optional<QList<StoredDecoration>> decorations = std::nullopt;
        std::optional<std::optional<double>> embedHeight = std::nullopt;
        std::optional<QString> pageMode = std::nullopt;
    };
    InkCanvasAttrs copyWith(const Changes &changes) const;

    int layerCount() const { return layers.isEmpty() ? 1 : int(layers.size()); }
    bool isAutoPage() const { return pageMode == QLatin1String("auto"); }
    // The layer of an id, or none.
    const InkLayer *layer(qint64 id) const;

    // A finite size within 1 … kMaxDisplayExtent (the default for a value that is not finite or not positive).
    double boundedWidth() const;
    double boundedHeight() const;
    // A finite spacing within kMinDisplayLineHeight … kMaxDisplayExtent (28 when not finite or not positive).
    double boundedLineHeight() const;

    Json toJson() const;
    static InkCanvasAttrs fromJson(const Json &json);
    // Reads one decoration as the decoration layer defines it: "id", "kind" and
    // "resource_id" strings, "anchor" and "transform" objects, "locked" a bool or missing,
    // "extras" an object or missing, the kind one of the four names. Raises FormatError
    // ("unknown DecorationKind: " and the kind for another kind).
    static StoredDecoration readDecoration(const Json &json);

    // align and pageMode take no part; decorations compare as their JSON objects, whatever
    // the order of their keys.
    bool operator==(const InkCanvasAttrs &other) const;
};

size_t qHash(const InkCanvasAttrs &attrs, size_t seed = 0);

} // namespace zd
