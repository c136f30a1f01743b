/*
 * Holds a text box as an immutable value: changes go through a plain Fields copy and come out as a
 * new entity. Equality and hash read the stored values, not the bounded font size, so a box with
 * size 1000 differs from one with 512 though both are laid out alike.
 */
#include "core/ink/text_box_entity.h"

#include "core/ink/ink_hash.h"

#include <algorithm>
#include <cmath>

namespace zd {

TextBoxEntity::TextBoxEntity(Fields f)
    : InkEntity(f.id, f.layerId, f.color), m_fontSize(f.fontSize), m_rotation(f.rotation), m_bbox(f.bbox),
      m_text(std::move(f.text)), m_fontFamily(std::move(f.fontFamily)), m_fontWeight(f.fontWeight),
      m_italic(f.italic), m_textAlign(f.textAlign) {}

double TextBoxEntity::boundedFontSize() const {
    // Finiteness is tested first because clamp would let NaN through. A stored 0 gives 2, 1000
    // gives 512 and infinity gives 16.
    return std::isfinite(m_fontSize) ? std::clamp(m_fontSize, 2.0, 512.0) : 16.0;
}

TextBoxEntity::Fields TextBoxEntity::fields() const {
    Fields f;
    f.id = id();
    f.layerId = layerId();
    f.color = color();
    f.fontSize = m_fontSize;
    f.rotation = m_rotation;
    f.bbox = m_bbox;
    f.text = m_text;
    f.fontFamily = m_fontFamily;
    f.fontWeight = m_fontWeight;
    f.italic = m_italic;
    f.textAlign = m_textAlign;
    return f;
}

std::shared_ptr<const TextBoxEntity> TextBoxEntity::copyWith(const Changes &c) const {
    // Starts from all current values, so this entity stays as it is and an empty Changes yields an
    // equal-valued new one.
    Fields f = fields();
    if (c.id)
        f.id = *c.id;
    if (c.layerId)
        f.layerId = *c.layerId;
    if (c.color)
        f.color = *c.color;
    if (c.fontSize)
        f.fontSize = *c.fontSize;
    if (c.rotation)
        f.rotation = *c.rotation;
    if (c.bbox)
        f.bbox = *c.bbox;
    if (c.text)
        f.text = *c.text;
    if (c.fontFamily)
        f.fontFamily = *c.fontFamily;
    if (c.fontWeight)
        f.fontWeight = *c.fontWeight;
    if (c.italic)
        f.italic = *c.italic;
    if (c.textAlign)
        f.textAlign = *c.textAlign;
    return std::make_shared<const TextBoxEntity>(std::move(f));
}

bool TextBoxEntity::sameFields(const InkEntity &other) const {
    // Unchecked cast: `other` must be a TextBoxEntity.
    const auto &o = static_cast<const TextBoxEntity &>(other);
    return sameCommonFields(o) && m_fontSize == o.m_fontSize && m_rotation == o.m_rotation && m_bbox == o.m_bbox &&
           m_text == o.m_text && m_fontFamily == o.m_fontFamily && m_fontWeight == o.m_fontWeight &&
           m_italic == o.m_italic && m_textAlign == o.m_textAlign;
}

size_t TextBoxEntity::hash() const {
    using namespace inkhash;
    size_t h = combine(commonHash(), of(m_fontSize));
    h = combine(h, of(m_rotation));
    h = combine(h, of(m_bbox.left));
    h = combine(h, of(m_bbox.top));
    h = combine(h, of(m_bbox.right));
    h = combine(h, of(m_bbox.bottom));
    h = combine(h, of(m_text));
    h = combine(h, of(m_fontFamily));
    h = combine(h, of(m_fontWeight));
    h = combine(h, of(m_italic));
    return combine(h, of(m_textAlign));
}

} // namespace zd
