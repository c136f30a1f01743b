/*
 * Copies tag colours out of a tag service into an immutable snapshot that a drawing can keep.
 * `colorsFor` picks the service, builds the snapshot without suspending, and keeps no pointer to
 * the service afterwards. Its null result covers no service, no tags and a failed lookup alike.
 */
#include "views/thumbnails/thumbnail_tag_colors.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/tags/tag_service.h"
#include "utils/errors.h"


namespace zd {

namespace {

// Returned by reference so that the setter can replace it; being a function-local static, it is
// constructed on first use, whatever the order of static initialization.
std::function<const TagService *()> &thumbTagStyleSource() {
    static std::function<const TagService *()> source;
    return source;
}

} // namespace

void setThumbnailTagStyleSource(std::function<const TagService *()> tags) { thumbTagStyleSource() = std::move(tags); }

std::shared_ptr<const VaultThumbnailTagColors> VaultThumbnailTagColors::snapshot(const TagService &tags,
                                                                                 const QStringList &tagTexts) {
    auto colors = std::make_shared<VaultThumbnailTagColors>();
    for (const QString &text : tagTexts) {
        if (text.isEmpty() || colors->m_colors.contains(text))
            continue;
        // The id is tried first, so a text that is one tag's id and another tag's name takes the
        // colour of the former.
        std::optional<QString> id;
        if (tags.getTag(text))
            id = text;
        else
            id = tags.findActiveTagIdByName(text);
        if (!id)
            continue;
        const TagStyle style = tags.getStyle(*id);
        // Keyed by the chip's text, not the resolved id, because `primaryColor` is asked with that
        // text.
        colors->m_colors.insert(text, {QColor::fromRgba(style.getPrimaryColor(false)), QColor::fromRgba(style.getPrimaryColor(true))});
    }
    return colors;
}

std::optional<QColor> VaultThumbnailTagColors::primaryColor(const QString &tag, bool lightPaper) const {
    const auto it = m_colors.constFind(tag);
    if (it == m_colors.cend())
        return std::nullopt;
    return lightPaper ? it->light : it->dark;
}

std::shared_ptr<const ThumbnailTagColors> VaultThumbnailTagColorSource::colorsFor(const QStringList &tagTexts) {
    // A source given to the constructor wins even when it returns null; the shared one is not
    // tried then.
    const std::function<const TagService *()> &source = m_tags ? m_tags : thumbTagStyleSource();
    const TagService *tags = source ? source() : nullptr;
    if (!tags || tagTexts.isEmpty())
        return nullptr;
    try {
        return VaultThumbnailTagColors::snapshot(*tags, tagTexts);
    } catch (const std::exception &e) {
        // The chips then take hashed colours; the drawing goes on.
        DiagnosticLog::instance().record(QStringLiteral("[Thumb] tag colours unavailable: ") + errorMessage(e));
        return nullptr;
    }
}

} // namespace zd
