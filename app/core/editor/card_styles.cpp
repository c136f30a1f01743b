/*
 * Reads and writes the look of a free card through the JSON record on its head block, and serves
 * the card style menu. Menu choices arrive as one string in applyMenuChoice, which sends
 * whole-card actions to SectionCardOps and look changes to setStyles. There the record is copied,
 * edited and written back in one undo step, after which the look is remembered for the section.
 * That last step and menuModel both read through memberSpatialString, so they see what the
 * document holds at that moment.
 */
#include "core/editor/card_styles.h"

#include "core/canvas/spatial_card_look.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_membership.h"

#include "folivane/editor/requests.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QString kCardStyleSpatialKey = QStringLiteral("qxSpatial");

} // namespace

void SectionCardStyles::setStyle(const QString &cardId, const QString &key, const std::optional<QString> &value) {
    setStyles(cardId, {{key, value}});
}

void SectionCardStyles::setStyles(const QString &cardId, const Changes &changes) {
    const DocumentNodePtr node = m_state.tryGetNodeById(cardId);
    const Json *stored = node ? variantJson(node->getMetadataValue(kCardStyleSpatialKey)) : nullptr;
    // A block without a record object is no styled card; it is left alone and no record is created
    // for it.
    if (!stored || !stored->is_object())
        return;
    Json record = *stored;
    // Dropping "follow" counts as a change by itself, so a style equal to the stored one is still
    // written when the block was a follower.
    bool changed = record.erase("follow") > 0;
    bool styled = false;
    for (const auto &[key, value] : changes) {
        const std::string k = key.toStdString();
        // Where the caption goes is particular to one image card, so changing only that does not
        // update the look remembered for new cards.
        if (key != QLatin1String("caption"))
            styled = true;
        if (!value) {
            // The erase stands left of the || on purpose: the other way round, an earlier change
            // would short-circuit it and the key would stay in the record.
            changed = record.erase(k) > 0 || changed;
            continue;
        }
        const Json v = value->toStdString();
        // contains is asked first because operator[] on a non-const record would insert a null for
        // a missing key.
        if (!record.contains(k) || record[k] != v) {
            record[k] = v;
            changed = true;
        }
    }
    if (!changed)
        return;
    m_state.sections().pushSectionSnapshot(QStringLiteral("sectionCardStyle"));
    m_state.sections().execute({std::make_shared<folivane::ReplaceNodeRequest>(cardId, withSpatialRecord(node, record))});
    // rememberCardStyle reads the look back from the document, so it has to run after execute.
    if (styled)
        rememberCardStyle(cardId);
    m_state.sections().afterSectionEdit(QStringLiteral("sectionCardStyle"));
}

void SectionCardStyles::rememberCardStyle(const QString &cardId) {
    const folivane::MutableDocument *doc = m_state.tryGetDocumentOrNull();
    const auto header = doc ? SectionMembership(*doc).sectionHeaderIdFor(cardId) : std::nullopt;
    if (!header)
        return;
    Json style = Json::object();
    // Keys the card does not hold as text are left out of the remembered style instead of being
    // stored as empty.
    for (const char *key : {"color", "frame", "shape"})
        if (const auto text = memberSpatialString(cardId, QString::fromLatin1(key)))
            style[key] = text->toStdString();
    m_state.sections().adoption().rememberedCardStyles.insert(*header, jsonVariant(style));
}

std::optional<QString> SectionCardStyles::memberSpatialString(const QString &nodeId, const QString &key) const {
    const DocumentNodePtr node = m_state.tryGetNodeById(nodeId);
    const Json *record = node ? variantJson(node->getMetadataValue(kCardStyleSpatialKey)) : nullptr;
    if (!record || !record->is_object())
        return std::nullopt;
    const auto it = record->find(key.toStdString());
    // get<std::string> throws on a value that is not a string, so numbers, objects and nulls end
    // here as none.
    if (it == record->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

CardStyleMenuModel SectionCardStyles::menuModel(const QString &cardId) const {
    CardStyleMenuModel model;
    model.cardId = cardId;
    const folivane::MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return model;
    const SectionMembership m(*doc);
    model.run = m.freeCardRunContaining(cardId).value_or(QStringList{cardId});
    if (const auto selection = m_state.caretGuards().getCurrentSelection()) {
        const QString at = selection->extent().nodeId();
        // The head is excluded because splitAt refuses to cut there.
        if (model.run.contains(at) && model.run.front() != at)
            model.splitPoint = at;
    }
    if (const auto header = m.sectionHeaderIdFor(cardId))
        if (const DocumentNodePtr headerNode = doc->getNodeById(*header)) {
            qsizetype i = 0;
            for (const auto &[head, members] : m.cardRunsOf(m.sectionMembers(headerNode))) {
                if (head == model.run.front()) {
                    // The first card has none before it; this agrees with the index test in
                    // mergeIntoPrevious.
                    model.mergeAllowed = i > 0;
                    break;
                }
                ++i;
            }
        }
    model.imageCard = bool(std::dynamic_pointer_cast<const folivane::ImageNode>(doc->getNodeById(model.run.front())));
    model.color = memberSpatialString(cardId, QStringLiteral("color"));
    const std::optional<QString> frame = memberSpatialString(cardId, QStringLiteral("frame"));
    const std::optional<QString> shape = memberSpatialString(cardId, QStringLiteral("shape"));
    model.frame = SpatialFrame::parse(frame);
    model.shape = parseSpatialCardShape(shape).value_or(QStringLiteral("rounded"));
    // The preset is matched against the stored texts, not against the parsed frame or the
    // "rounded" fallback set above.
    if (const auto preset = spatialCardPresetMatching(model.color, frame, shape))
        model.preset = preset->id;
    const std::optional<QString> caption = memberSpatialString(cardId, QStringLiteral("caption"));
    // Any other stored text is dropped, so the menu shows it as the default place below.
    if (caption && (*caption == QLatin1String("top") || *caption == QLatin1String("left") || *caption == QLatin1String("right")))
        model.caption = caption;
    return model;
}

void SectionCardStyles::applyMenuChoice(const QString &cardId, const QString &value) {
    // Only the first colon separates, so an argument may contain colons itself: "split:a:b" gives
    // the action "split" and the argument "a:b".
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    const QString action = value.left(colon), argument = value.mid(colon + 1);
    SectionCardOps &ops = m_state.cardOps();
    if (action == QLatin1String("delete"))
        ops.deleteCard(cardId);
    else if (action == QLatin1String("moveOut"))
        ops.moveOut(cardId);
    else if (action == QLatin1String("split"))
        ops.splitAt(cardId, argument);
    else if (action == QLatin1String("merge"))
        ops.mergeIntoPrevious(cardId);
    else if (action == QLatin1String("preset")) {
        for (const SpatialCardPreset &preset : spatialCardPresets())
            if (preset.id == argument) {
                // All three keys go through one setStyles call, so a preset is a single undo step.
                // An argument that matches no preset changes nothing.
                setStyles(cardId, {{QStringLiteral("color"), preset.color},
                                   {QStringLiteral("frame"), preset.frame},
                                   {QStringLiteral("shape"), preset.shape}});
                return;
            }
    } else {
        const bool named = action == QLatin1String("color") || action == QLatin1String("shape") || action == QLatin1String("caption");
        // Any action not named above is treated as a frame change. An empty argument removes the
        // key: "color:" yields no value, and setStyles erases "color" from the record.
        setStyle(cardId, named ? action : QStringLiteral("frame"),
                 argument.isEmpty() ? std::nullopt : std::optional<QString>(argument));
    }
}

} // namespace zd
