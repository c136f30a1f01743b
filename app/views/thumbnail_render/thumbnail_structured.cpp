// Structured blocks of the page thumbnail: tables, sections, canvases, ink, diagrams, math,
// references and collapsible blocks.
#include "views/thumbnail_render/thumbnail_renderer_impl.h"

namespace zd {

QHash<QString, ThumbSectionPreview> ThumbnailDocumentRenderer::Impl::resolveSections(const QStringList &) const { return {}; }
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::sectionBlock(const ThumbSectionPreview &) const { return nullptr; }
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::columnsSection(const ThumbSectionPreview &) const { return nullptr; }
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::freeSection(const ThumbSectionPreview &) const { return nullptr; }
std::optional<QString> ThumbnailDocumentRenderer::Impl::cardText(const QStringList &) const { return std::nullopt; }
bool ThumbnailDocumentRenderer::Impl::cardHasImage(const QStringList &) const { return false; }
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::canvas(const Json &) const { return nullptr; }
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::inkCanvas(const std::optional<QString> &, const Json &) const { return nullptr; }
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::diagram(const std::optional<QString> &, const Json &, const Json &) const {
    return nullptr;
}
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::mathBlock(const Json &) const { return nullptr; }
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::lockedMath(const std::optional<QString> &, const Json &, const Json &) const {
    return nullptr;
}
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::refBlock(const Json &, const Json &) const { return nullptr; }
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::collapsible(const Json &, const Json &) const { return nullptr; }
ThumbBoxPtr ThumbnailDocumentRenderer::Impl::lockedImage(const Json &content, const Json &) const {
    return image(content, std::nullopt);
}

} // namespace zd
