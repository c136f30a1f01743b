#include "core/editor/wys_geometry.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"

namespace zd {

using namespace folivane;

bool isVirtualBlockId(const QString &id) { return id == kVirtualHeaderId || id == kVirtualFooterId; }

// ---- scrolling and geometry

void WysGeometry::scrollToBlockById(const QString &id) {
    m_controller.safeExecute([id](RichDocEditorState &s) { s.liveText().scrollToBlockById(id); }, false);
}
void WysGeometry::scrollToHeader(int index) {
    m_controller.safeExecute([index](RichDocEditorState &s) { s.liveText().scrollToHeaderByIndex(index); }, false);
}
void WysGeometry::scrollToTaskByText(const QString &text) {
    m_controller.safeExecute([text](RichDocEditorState &s) { s.liveText().scrollToTaskByText(text); }, false);
}

double WysGeometry::scrollOffset() const {
    if (!m_controller.mounted() || !m_controller.state()->viewHooks.scrollPosition)
        return 0;
    const auto p = m_controller.state()->viewHooks.scrollPosition();
    return p ? p->first : 0;
}

double WysGeometry::contentHeight() const {
    if (!m_controller.mounted() || !m_controller.state()->viewHooks.scrollPosition)
        return 0;
    const auto p = m_controller.state()->viewHooks.scrollPosition();
    if (!p)
        return 0;
    const auto &viewportHeight = m_controller.state()->formattingHooks.viewportHeight;
    const auto viewport = viewportHeight ? viewportHeight() : std::nullopt;
    return p->second + viewport.value_or(0);
}

std::optional<QRectF> WysGeometry::getBlockRect(const QString &id, bool isUpstream) const {
    if (!m_controller.mounted() || !m_controller.state()->formattingHooks.positionRect)
        return std::nullopt;
    const auto node = m_controller.state()->tryGetNodeById(id);
    if (!node)
        return std::nullopt;
    // A text block starts at offset 0; any other block at its upstream edge.
    const NodePosition position =
        nodeAs<TextNode>(node) ? NodePosition(TextNodePosition(0, isUpstream ? TextAffinity::upstream : TextAffinity::downstream))
                               : NodePosition(UpstreamDownstreamNodePosition::upstream());
    return m_controller.state()->formattingHooks.positionRect(DocumentPosition(id, position));
}

std::optional<QString> WysGeometry::findBlockIdAtViewportPoint(const QPointF &point) const {
    if (!m_controller.mounted())
        return std::nullopt;
    auto *doc = m_controller.state()->tryGetDocumentOrNull();
    if (!doc)
        return std::nullopt;
    const QPointF p(point.x(), point.y() + scrollOffset());
    if (m_controller.state()->formattingHooks.blockIdAtOffset) {
        // The layout answers from the blocks as they lie: asking a far block for its place
        // would lay it out and move the blocks under the point while looking.
        const std::optional<QString> hit = m_controller.state()->formattingHooks.blockIdAtOffset(p);
        if (!hit)
            return std::nullopt;
        std::optional<QString> above;
        for (const auto &node : doc->nodes()) {
            if (!isVirtualBlockId(node->id()))
                above = node->id();
            if (node->id() == *hit)
                return isVirtualBlockId(*hit) ? above : hit;
        }
        return std::nullopt;
    }
    // The block whose band holds the point; between blocks, the nearest one above it. Blocks
    // far from the view carry estimated heights and are laid out when asked for their place,
    // which moves the blocks below them: the search asks for few places (a walk from the top
    // would lay out every block above the point and move the one under it while looking).
    std::vector<QString> ids;
    for (const auto &node : doc->nodes())
        if (!isVirtualBlockId(node->id()))
            ids.push_back(node->id());
    auto topOf = [&](size_t i) -> std::optional<double> {
        const auto rect = getBlockRect(ids[i]);
        return rect ? std::optional<double>(rect->top()) : std::nullopt;
    };
    // The last block at or above the point, among [lo, hi).
    size_t lo = 0, hi = ids.size();
    std::optional<size_t> found;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        std::optional<double> top;
        size_t probe = mid;
        while (probe < hi && !(top = topOf(probe)))
            ++probe;
        if (!top) {
            hi = mid;
            continue;
        }
        if (*top > p.y()) {
            hi = mid;
        } else {
            found = probe;
            lo = probe + 1;
        }
    }
    if (!found)
        return std::nullopt;
    // Places read during the search may have moved since: settle on the block at the point now.
    size_t at = *found;
    for (size_t next = at + 1; next < ids.size(); ++next) {
        const auto top = topOf(next);
        if (!top)
            continue;
        if (*top > p.y())
            break;
        at = next;
    }
    for (;;) {
        if (const auto top = topOf(at); top && *top <= p.y())
            return ids[at];
        if (at == 0)
            return std::nullopt;
        --at;
    }
}

std::optional<std::vector<DocumentNodePtr>> WysGeometry::getDocumentNodes() const {
    if (!m_controller.loaded() || !m_controller.state()->tryGetDocumentOrNull())
        return std::nullopt;
    std::vector<DocumentNodePtr> out;
    for (const auto &node : m_controller.state()->tryGetDocumentOrNull()->nodes())
        if (!isVirtualBlockId(node->id()))
            out.push_back(node);
    return out;
}

std::optional<QString> WysGeometry::blockTypeOf(const QString &id) const {
    if (!m_controller.mounted())
        return std::nullopt;
    const auto node = nodeAs<TextNode>(m_controller.state()->tryGetNodeById(id));
    if (!node)
        return std::nullopt;
    const QVariant kind = node->getMetadataValue(QStringLiteral("qxBlockType"));
    if (kind.typeId() != QMetaType::QString)
        return std::nullopt;
    return kind.toString();
}


} // namespace zd
