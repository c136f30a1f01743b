#pragma once
// The decoration records: a sticker, tape strip, stamp, polaroid photo or sticky note,
// pinned to a block or placed freely. Immutable values with their stored JSON form, value
// equality and hashing, the paint order and the z-order steps of one layer.
#include "utils/json_util.h"

#include <QDebug>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

enum class DecorationKind { sticker, tape, stamp, stickyNote };
enum class AnchorRelation { before, after, overlay, free };
enum class DecorationZOrderOp { forward, backward, toFront, toBack };
enum class DecorationColorPurpose { stickerTint, stickyBg, stickyText };

// "sticker", "tape", "stamp", "sticky_note".
QString decorationKindJsonName(DecorationKind kind);
// Raises FormatError "unknown DecorationKind: " + name.
DecorationKind decorationKindFromJsonName(const QString &name);
QString anchorRelationJsonName(AnchorRelation rel);
// Raises FormatError "unknown AnchorRelation: " + name.
AnchorRelation anchorRelationFromJsonName(const QString &name);
// The extra a picked colour is written to: "tint_color", "bg_color" or "text_color".
QString decorationColorExtraKey(DecorationColorPurpose purpose);

// The free-form style map of a decoration: a JSON object shared between copies, never
// changed once made. Null means "no extras", which differs from an empty map.
using DecorationExtras = std::shared_ptr<const Json>;
DecorationExtras makeDecorationExtras(const Json &object);
DecorationExtras makeDecorationExtras(Json &&object);
// Absent equals absent; present maps are equal when they hold the same keys with equal
// values, whatever their order.
bool decorationExtrasEqual(const DecorationExtras &a, const DecorationExtras &b);
// Text of an extra when present and a string.
std::optional<QString> decorationExtraString(const DecorationExtras &extras, const char *key);

struct DecorationAnchor {
    std::optional<QString> blockId;
    AnchorRelation rel = AnchorRelation::free;
    double dx = 0.0;
    double dy = 0.0;

    struct Changes {
        std::optional<AnchorRelation> rel = std::nullopt;
        std::optional<double> dx = std::nullopt;
        std::optional<double> dy = std::nullopt;
        bool clearBlockId = false;
    };
    DecorationAnchor copyWith(const Changes &c) const;

    Json toJson() const;
    // Raises FormatError on a wrong type or an unknown relation.
    static DecorationAnchor fromJson(const Json &json);

    bool operator==(const DecorationAnchor &o) const;
};

// Scale within [0.1, 20.0] and opacity within [0.15, 1.0], however the transform is made.
class DecorationTransform {
public:
    static constexpr double kMinScale = 0.1;
    static constexpr double kMaxScale = 20.0;
    static constexpr double kMinOpacity = 0.15;
    static constexpr double kMaxOpacity = 1.0;

    DecorationTransform() = default;
    DecorationTransform(double scale, double rotation, qint64 zIndex, double opacity);

    double scale() const { return m_scale; }
    double rotation() const { return m_rotation; }
    qint64 zIndex() const { return m_zIndex; }
    double opacity() const { return m_opacity; }

    struct Changes {
        std::optional<double> scale = std::nullopt;
        std::optional<double> rotation = std::nullopt;
        std::optional<qint64> zIndex = std::nullopt;
        std::optional<double> opacity = std::nullopt;
    };
    DecorationTransform copyWith(const Changes &c) const;

    Json toJson() const;
    // Raises FormatError on a wrong type.
    static DecorationTransform fromJson(const Json &json);

    bool operator==(const DecorationTransform &o) const;

private:
    double m_scale = 1.0;
    double m_rotation = 0.0;
    qint64 m_zIndex = 0;
    double m_opacity = 1.0;
};

struct Decoration {
    QString id;
    DecorationKind kind = DecorationKind::sticker;
    QString resourceId;
    DecorationAnchor anchor;
    DecorationTransform transform;
    bool locked = false;
    DecorationExtras extras;

    struct Changes {
        std::optional<QString> id = std::nullopt;
        std::optional<DecorationAnchor> anchor = std::nullopt;
        std::optional<DecorationTransform> transform = std::nullopt;
        std::optional<DecorationExtras> extras = std::nullopt;
        bool clearExtras = false;
    };
    // Kind, resource id and locked are always kept; clearExtras wins over extras.
    Decoration copyWith(const Changes &c) const;

    Json toJson() const;
    // Reads the keys in the order extras, id, kind, resource_id, anchor, transform, locked;
    // the first failure raises FormatError and nothing is built. Unknown keys are ignored
    // here: list readers keep such records whole (DecorationList).
    static Decoration fromJson(const Json &json);

    bool operator==(const Decoration &o) const;
};

size_t qHash(const DecorationAnchor &a, size_t seed = 0);
size_t qHash(const DecorationTransform &t, size_t seed = 0);
size_t qHash(const Decoration &d, size_t seed = 0);

QDebug operator<<(QDebug dbg, DecorationKind kind);
QDebug operator<<(QDebug dbg, AnchorRelation rel);
QDebug operator<<(QDebug dbg, const DecorationAnchor &a);
QDebug operator<<(QDebug dbg, const DecorationTransform &t);
QDebug operator<<(QDebug dbg, const Decoration &d);
QString decorationDebugText(const Decoration &d);

// Items sorted by their decoration's z index, lowest first; equal z indexes keep their
// input order. Painting walks the result first to last.
template <typename T>
QList<T> sortByDecorationPaintOrder(const QList<T> &items, const std::function<const Decoration &(const T &)> &decorationOf) {
    std::vector<qsizetype> order(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return decorationOf(items[a]).transform.zIndex() < decorationOf(items[b]).transform.zIndex();
    });
    QList<T> out;
    out.reserve(items.size());
    for (qsizetype i : order)
        out.append(items[i]);
    return out;
}
QList<Decoration> decorationsInPaintOrder(const QList<Decoration> &decorations);

// The target's new z index after one z-order step, or nothing when it would not change.
std::optional<qint64> resolveLayerZIndex(const QList<Decoration> &layer, DecorationZOrderOp op, const Decoration &target);

bool decorationStickerIsOutline(const DecorationExtras &extras);
// A new map (never null): the extras with "sticker_style" "outline" set or removed.
DecorationExtras decorationExtrasWithStickerStyle(const DecorationExtras &extras, bool outline);

} // namespace zd
