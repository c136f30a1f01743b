#pragma once
// One decoration laid over note blocks or an ink canvas (sticker, tape, stamp or sticky
// note), in the least form the ink canvas attributes need: read, written and compared as
// the decoration layer stores it. The anchor and the extras are kept as their JSON objects;
// the transform's four numbers are read out.
#include "utils/json_util.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

namespace zd {

enum class DecorationKind { sticker, tape, stamp, stickyNote };

// "sticker", "tape", "stamp", "sticky_note".
QString decorationKindName(DecorationKind kind);

struct DecorationTransform {
    double scale = 1;
    double rotation = 0;
    qint64 zIndex = 0; // lower values paint first
    double opacity = 1;
    bool operator==(const DecorationTransform &) const = default;
};

class Decoration {
public:
    Decoration(QString id, DecorationKind kind, QString resourceId, const Json &anchor, DecorationTransform transform,
               bool locked, const Json *extras = nullptr);

    const QString &id() const { return m_id; }
    DecorationKind kind() const { return m_kind; }
    const QString &resourceId() const { return m_resourceId; }
    const Json &anchor() const { return *m_anchor; }
    // The anchor's offsets; for a decoration of an ink canvas its top-left corner in canvas pixels.
    double anchorDx() const;
    double anchorDy() const;
    const DecorationTransform &transform() const { return m_transform; }
    bool locked() const { return m_locked; }
    // None when the decoration has no extras.
    const Json *extras() const { return m_extras.get(); }

    Json toJson() const;
    // Raises FormatError: for a value of the wrong type, and "unknown DecorationKind: " and
    // the kind for a kind outside the four names.
    static Decoration fromJson(const Json &json);

    bool operator==(const Decoration &other) const;
    size_t hash() const;

private:
    QString m_id;
    DecorationKind m_kind;
    QString m_resourceId;
    std::shared_ptr<const Json> m_anchor;
    DecorationTransform m_transform;
    bool m_locked;
    std::shared_ptr<const Json> m_extras;
};

inline size_t qHash(const Decoration &d, size_t seed = 0) { return d.hash() ^ seed; }

} // namespace zd
