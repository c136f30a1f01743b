#pragma once
// A sticker, tape, stamp or sticky note of a note. The note records carry decorations
// as their stored objects and read only the id and the anchor's relation.
#include "models/note/shared_json.h"

#include <QString>

namespace zd {

class Decoration {
public:
    // Throws FormatError when the record is not an object with a text "id".
    static Decoration fromJson(const Json &record);
    const Json &toJson() const { return m_json.get(); }

    QString id() const;
    // "before", "after", "overlay" or "free".
    QString anchorMode() const;

    bool operator==(const Decoration &o) const { return m_json == o.m_json; }

private:
    SharedJson m_json;
};

} // namespace zd
