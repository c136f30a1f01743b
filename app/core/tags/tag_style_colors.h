#pragma once
// The colour and icon vocabulary every tag view resolves a `TagStyle` through: the hex
// codec of tag styles, the primary colour, the soft "pro" colour triple, paint gradients,
// the dot colour beside a tag name, the table of tag icons and the chip-style cache.
#include "core/tags/tag_style.h"

#include <QColor>
#include <QGradient>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class TagService;

// The toolkit's standard grey, shown where a stored colour cannot be read.
inline constexpr QRgb kTagStyleGrey = 0xFF9E9E9E;

// The tag-style hex reader: "#" removed anywhere, then 6 digits (opaque) or 8 digits
// (alpha first); nothing for an empty text, other lengths or non-hex digits.
std::optional<QColor> hexToColor(const QString &text);
// "#RRGGBB", upper case; alpha dropped.
QString colorToHex(const QColor &color);

// The style's primary colour: its hex colour when set (grey when unreadable, the semantic
// colour then ignored), else its semantic colour's light or dark entry, else neutral grey.
QColor tagPrimaryColor(const TagStyle &style, bool dark);

// A colour for light surroundings and one for dark ones.
struct ColorPair {
    QColor light;
    QColor dark;
    Json toJson() const;
};

// A brush gradient for the style's gradient over `box`: radial from the centre with half the
// shorter side as radius, or linear along the gradient's angle (0° left to right, 90° top to
// bottom). Unreadable colour texts paint grey.
QGradient toPaintGradient(const GradientSpec &gradient, const QRectF &box);

namespace TagColorUtils {
// The chip's lenient hex reader: grey for none or empty text; "#" removed, 6 digits get
// an opaque alpha, any other length is read as it parses (low 32 bits as ARGB); grey when
// the text is not hexadecimal.
QColor parseHex(const std::optional<QString> &text);

// The soft variant's background, ink and border for a colour.
struct ProColors {
    QColor bg;
    QColor text;
    QColor border;
};
ProColors getProColors(const QColor &color, bool dark);
} // namespace TagColorUtils

// The dot shown beside a tag name: the style's primary colour when it is saturated enough,
// else a colour whose hue comes from the id's text hash, so greys still tell tags apart.
QColor tagDotColor(const QString &tagId, const TagStyle &style, bool dark);
// The same with the style `tags` holds for the tag.
QColor tagDotColorFromService(const QString &tagId, const TagService &tags, bool dark);

// The material icons a tag may carry, by name, as glyphs of Material Symbols Outlined.
namespace TagIcons {
struct Glyph {
    char32_t codePoint = 0;
    // The glyph is drawn mirrored in right-to-left text.
    bool mirrors = false;
};
// The names in table order.
QStringList availableIcons();
// The glyph of a material icon whose name (case-sensitive) is in the table; none for any
// other icon type or name.
std::optional<Glyph> iconData(const TagIcon &icon);
// An emoji icon of the given text.
TagIcon emoji(const QString &text);
} // namespace TagIcons

// Chip looks kept per tag id for the process; the AI style action drops a tag's entry when
// it stores a new style.
class TagChipCache {
public:
    struct Entry {
        TagStyle style;
        QColor primaryLight;
        QColor primaryDark;
    };
    static TagChipCache &instance();

    const Entry *find(const QString &tagId) const;
    void insert(const QString &tagId, Entry entry) { m_entries.insert(tagId, std::move(entry)); }
    // Removes the tag's entry; nothing when it has none.
    void invalidate(const QString &tagId) { m_entries.remove(tagId); }

private:
    TagChipCache() = default;
    QHash<QString, Entry> m_entries;
};

} // namespace zd
