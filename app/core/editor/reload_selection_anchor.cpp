// Mapping a saved selection onto a reloaded document.
#include "core/editor/reload_selection_anchor.h"

#include "folivane/model/document_node.h"

namespace zd {

using namespace folivane;

// Carries a selection over to a document whose blocks may have changed or gone.
// resolveReloadSelection passes both ends through clampPosition and, if either block is missing,
// falls back to a caret in the body block at the saved index. The result type here only renders
// its counts as text for logging or display.
QString ReloadInPlaceResult::toString() const {
    return QStringLiteral("ReloadInPlaceResult(userEditsKept=%1, replaced=%2, inserted=%3, deleted=%4, gen=%5)")
        .arg(userEditsKept ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(replaced)
        .arg(inserted)
        .arg(deleted)
        .arg(gen);
}

std::optional<DocumentPosition> clampPosition(const MutableDocument &document, const DocumentPosition &position) {
    const DocumentNodePtr node = document.getNodeById(position.nodeId());
    if (!node)
        return std::nullopt;
    if (auto text = nodeAs<TextNode>(node)) {
        // The block has become text since the position was saved, so the old position has no
        // offset to keep.
        if (!position.nodePosition().isText())
            return DocumentPosition(node->id(), TextNodePosition(0));
        const int a = position.nodePosition().asText().offset();
        const int n = text->text().length();
        if (a >= 0 && a <= n)
            return position;
        // In a text of length 5, offset 9 becomes 5 and offset -1 becomes 0.
        return DocumentPosition(node->id(), TextNodePosition(a < 0 ? 0 : n));
    }
    if (position.nodePosition().isText())
        return DocumentPosition(node->id(), node->beginningPosition());
    return position;
}

std::optional<DocumentSelection> resolveReloadSelection(const MutableDocument &document, int bodyIndex,
                                                        const std::optional<DocumentSelection> &selection) {
    if (selection) {
        const auto p = clampPosition(document, selection->base());
        const auto q = clampPosition(document, selection->extent());
        // Both ends must survive; a half-valid selection is dropped in favour of the index.
        if (p && q)
            return DocumentSelection(*p, *q);
    }
    if (bodyIndex < 0)
        return std::nullopt;
    std::vector<DocumentNodePtr> body;
    // The saved index counts body blocks only, so the virtual header and footer must not shift it.
    for (const auto &n : document.nodes())
        if (n->id() != QStringLiteral("__qx_virtual_header__") && n->id() != QStringLiteral("__qx_virtual_footer__"))
            body.push_back(n);
    if (body.empty())
        return std::nullopt;
    // With three body blocks, a saved index of 5 gives the last one, index 2.
    const DocumentNodePtr &n = body[size_t(std::clamp(bodyIndex, 0, int(body.size()) - 1))];
    return DocumentSelection::collapsed(DocumentPosition(n->id(), n->beginningPosition()));
}

} // namespace zd
