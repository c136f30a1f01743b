#pragma once
// A sticker, tape, stamp or sticky note of a note or an ink canvas as it is stored: the
// records carry decorations as their stored objects, so a record this version cannot read
// (a newer kind, keys it does not know) is written back exactly as it came. The accessors
// read fields out of the object; the typed record is core/decorations' Decoration.
#include "models/note/shared_json.h"

#include <QString>

namespace zd {

class StoredDecoration {
public:
    // Throws FormatError when the record is not an object with a text "id".
    static StoredDecoration fromJson(const Json &record);
    // Holds any stored value as it is, readable or not, so that it is written back unchanged.
    static StoredDecoration keep(const Json &record);
    const Json &toJson() const { return m_json.get(); }

    QString id() const;
    // "before", "after", "overlay" or "free".
    QString anchorMode() const;
    // "sticker", "tape", "stamp" or "sticky_note" as stored.
    QString kind() const;
    QString resourceId() const;
    // The anchor's offsets (0 when missing); on an ink canvas the top-left corner in canvas pixels.
    double anchorDx() const;
    double anchorDy() const;
    // The transform's z index (lower paints first), 0 when missing.
    qint64 zIndex() const;
    bool locked() const;

    bool operator==(const StoredDecoration &o) const { return m_json == o.m_json; }

private:
    SharedJson m_json;
};

} // namespace zd
