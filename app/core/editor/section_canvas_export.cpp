/*
 * Gathers what one section header holds into a SectionCanvasInput and hands it to
 * sectionToJsonCanvas. Members are grouped into card runs, and the head id of a run is the key
 * under which its text, colour, frame, height and box are collected. Text is worked out first,
 * because a card with blank text is dropped before anything else about it is read. Boxes are
 * settled after the loop, since placing a card without a usable box takes the heights and boxes of
 * the others into account.
 */
#include "core/editor/section_canvas_export.h"

#include "core/editor/markdown_writer.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_connectors.h"
#include "core/editor/section_free_layout.h"
#include "core/editor/section_membership.h"
#include "core/editor/section_ops.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"

#include <QUrl>

#include <limits>

namespace zd {

using namespace folivane;

namespace {

// Used to decide whether a card is blank; the result is not written anywhere. Trimming follows the
// removal so that spaces enclosed by zero-width characters go too.
QString withoutZeroWidth(QString text) {
    for (const QChar c : {QChar(0x200B), QChar(0x200C), QChar(0x200D), QChar(0xFEFF)})
        text.remove(c);
    return text.trimmed();
}

// A node that carries just one of the two keys still counts.
bool isAssetBlock(const DocumentNodePtr &node) {
    return node->getMetadataValue(QStringLiteral("blockType")).toString() == QLatin1String("asset_block") ||
           node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("asset");
}

// A missing record, one that is not an object and a value that is not a string all give none, so
// the caller stores no entry instead of an empty one.
std::optional<QString> spatialText(const DocumentNodePtr &node, const char *key) {
    const auto record = spatialRecordOf(node);
    if (!record || !record->is_object())
        return std::nullopt;
    const auto it = record->find(key);
    if (it == record->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A paragraph with the node's id that shows only `text`.
DocumentNodePtr standIn(const DocumentNodePtr &node, const QString &text) {
    return std::make_shared<ParagraphNode>(node->id(), AttributedText(text),
                                           QVariantMap{{QStringLiteral("blockType"), QStringLiteral("paragraph")}});
}

} // namespace

QString SectionCanvasBuild::jsonCanvasAssetLabel(const DocumentNodePtr &node) const {
    if (const auto text = nodeAs<TextNode>(node)) {
        QString own = text->text().text();
        // Text made up of zero-width spaces alone counts as none, and the search goes on to the
        // resource path.
        own.remove(QChar(0x200B));
        if (!own.trimmed().isEmpty())
            return own.trimmed();
    }
    const QVariant resource = node ? node->getMetadataValue(QStringLiteral("resource_id")) : QVariant();
    if (resource.typeId() == QMetaType::QString) {
        const QString path = resource.toString();
        // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole string.
        // "files/a%20b.pdf" gives "a%20b.pdf", decoded to "a b.pdf"; a path that ends in a slash
        // leaves nothing and falls through to the label.
        const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const QByteArray raw = last.toUtf8();
        QString decoded = QUrl::fromPercentEncoding(raw);
        // A broken escape decodes to the replacement character: keep the name as stored then.
        if (decoded.contains(QChar::ReplacementCharacter) && !last.contains(QChar::ReplacementCharacter))
            decoded = last;
        if (!decoded.trimmed().isEmpty())
            return decoded.trimmed();
    }
    return m_labels.attachment;
}

QString SectionCanvasBuild::jsonCanvasCardText(const QStringList &memberIds) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    std::vector<DocumentNodePtr> nodes;
    for (const QString &id : memberIds) {
        // Ids that the document does not know are skipped, so a card can come out shorter than its
        // member list, or empty.
        const DocumentNodePtr node = doc ? doc->getNodeById(id) : nullptr;
        if (!node)
            continue;
        if (const auto image = nodeAs<ImageNode>(node)) {
            const QString alt = image->altText().trimmed();
            nodes.push_back(standIn(node, alt.isEmpty() ? m_labels.image : alt));
        } else if (isAssetBlock(node)) {
            nodes.push_back(standIn(node, jsonCanvasAssetLabel(node)));
        } else {
            // The pointer is shared with the open document, not a copy, so nothing here may change
            // the node.
            nodes.push_back(node);
        }
    }
    if (nodes.empty())
        return QString();
    const MutableDocument card(std::move(nodes));
    return jsonCanvasNodeText(MarkdownWriter(m_state).exportMarkdown(card).trimmed());
}

std::optional<Json> SectionCanvasBuild::buildSectionJsonCanvas(const QString &headerId) const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr header = doc ? doc->getNodeById(headerId) : nullptr;
    if (!header || !isSectionHeader(header))
        return std::nullopt;
    const Json attrs = sectionAttrsOfNode(header);
    if (!attrs.is_object() || attrs.empty())
        return std::nullopt;
    const SectionMembership membership(*doc);
    const QStringList members = membership.sectionMembers(header);
    if (members.isEmpty())
        return std::nullopt;
    const CardRuns runs = membership.cardRunsOf(members);
    SectionCanvasInput input;
    QHash<QString, FreeCardBox> stored;
    for (const auto &[head, run] : runs) {
        const QString text = jsonCanvasCardText(run);
        if (withoutZeroWidth(text).isEmpty())
            continue;
        input.cardIds.push_back(head);
        input.texts.insert(head, text);
        const DocumentNodePtr node = doc->getNodeById(head);
        if (const auto box = storedCardBoxOf(node))
            stored.insert(head, *box);
        if (const auto color = spatialText(node, "color"))
            input.colors.insert(head, *color);
        if (const auto frame = spatialText(node, "frame"))
            input.frames.insert(head, *frame);
        if (const auto h = m_heightOf ? m_heightOf(head) : std::nullopt)
            input.heights.insert(head, *h);
    }
    // Cards are written where the board shows them: a box that cannot be laid out (missing,
    // not finite, far off) is placed below the others as the board places it.
    QSet<QString> unplaced;
    const FreeBoxMap laidOut = layoutFreeBoxes(input.cardIds, stored, std::numeric_limits<double>::infinity(), &unplaced);
    FreeBoxMap placed;
    // Whatever box the layout gave a card it reports as unplaced is left out, so that
    // fillUnplacedCards sees the card as missing and finds it a place.
    for (auto it = laidOut.cbegin(); it != laidOut.cend(); ++it)
        if (!unplaced.contains(it.key()))
            placed.insert(it.key(), it.value());
    // A card without a known height is placed as if it had kFallbackHeight, but input.heights gets
    // no entry for it.
    input.boxes = fillUnplacedCards(
        input.cardIds, placed, [&](const QString &id) { return input.heights.value(id, free_layout::kFallbackHeight); },
        std::numeric_limits<double>::infinity());
    // The map is built from the runs, not from input.cardIds, so it also covers cards skipped for
    // blank text.
    input.attrs = sectionAttrsWithCardEdges(attrs, cardOfMember(runs));
    return sectionToJsonCanvas(input);
}

std::optional<QString> SectionCanvasBuild::currentFreeSection() const {
    const MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const auto selection = m_state.composer() ? m_state.composer()->selection() : std::nullopt;
    if (!doc || !selection)
        return std::nullopt;
    // With a selection over several blocks, the extent alone decides which section is meant.
    const auto header = SectionMembership(*doc).sectionHeaderIdFor(selection->extent().nodeId());
    if (!header || !isFreeSectionHeader(doc->getNodeById(*header)))
        return std::nullopt;
    return header;
}

} // namespace zd
