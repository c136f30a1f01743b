/*
 * Decides which style rules apply to a document node and supplies the default rules, inline text
 * styling and inline images. A rule pairs a selector, tested against a node and its document, with
 * a function giving the StyleMap to use. Rule order matters: when the maps are merged in list
 * order through StyleMap::mergeFrom, later padding sides win over earlier ones, but values such as
 * the maximum width keep the first one given.
 */
#include "folivane/layout/stylesheet.h"

#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QImage>

namespace folivane {

// The node is looked up by id and the document's own pointers are compared, so a copy of the last
// node with the same id also matches. An unknown id gives false.
bool LastBlockMatcher::matches(const MutableDocument &document, const DocumentNode &node) const {
    const auto byId = document.getNodeById(node.id());
    const auto last = document.lastOrNull();
    return byId && last && byId.get() == last.get();
}

// Only the two block types go into the result. Call last() on that result to add the position
// test, since last() copies every field.
BlockSelector BlockSelector::after(const QString &preceding) const {
    BlockSelector s;
    s.m_blockType = m_blockType;
    s.m_precedingBlockType = preceding;
    return s;
}

BlockSelector BlockSelector::last() const {
    BlockSelector s = *this;
    s.m_matcher = std::make_shared<LastBlockMatcher>();
    return s;
}

bool BlockSelector::matches(const MutableDocument &document, const DocumentNode &node) const {
    if (m_blockType) {
        const QVariant bt = node.getMetadataValue(NodeMetadata::blockType);
        // A node without a block type can match only a selector that names none; a value of
        // another kind is an error, not a mismatch.
        if (!bt.isValid() || bt.isNull()) return false;
        if (bt.typeId() != QMetaType::QString) throw StyleTypeError("blockType metadata must be a block type name");
        if (bt.toString() != *m_blockType) return false;
    }
    if (m_matcher && !m_matcher->matches(document, node)) return false;
    if (m_precedingBlockType) {
        const auto before = document.getNodeBeforeById(node.id());
        if (!before) return false;
        if (before->getMetadataValue(NodeMetadata::blockType).toString() != *m_precedingBlockType) return false;
    }
    return true;
}

// Type T after P reads "P + [T]", and no type reads "[null]". The position test is not shown, so
// all() and all().last() give the same text.
QString BlockSelector::toString() const {
    const QString type = QLatin1Char('[') + m_blockType.value_or(QStringLiteral("null")) + QLatin1Char(']');
    return m_precedingBlockType ? *m_precedingBlockType + QStringLiteral(" + ") + type : type;
}

// Own rules B with A added before and C after give A, B, C. The styler is always replaced. An
// unset option keeps this sheet's value, so the padding can be changed but not cleared here,
// whereas a set but empty builder list removes the builders.
std::shared_ptr<const Stylesheet> Stylesheet::copyWith(InlineTextStyler styler, CopyOptions options) const {
    std::vector<StyleRule> rules = std::move(options.addRulesBefore);
    rules.insert(rules.end(), m_rules.begin(), m_rules.end());
    rules.insert(rules.end(), options.addRulesAfter.begin(), options.addRulesAfter.end());
    return std::make_shared<Stylesheet>(std::move(rules), std::move(styler),
                                        options.inlineWidgetBuilders ? *options.inlineWidgetBuilders
                                                                     : m_inlineWidgetBuilders,
                                        options.documentPadding ? options.documentPadding : m_documentPadding);
}

TextStyle defaultStyleBuilder(const AttributionSet &attributions) {
    TextStyle s;
    for (const auto &a : attributions) {
        if (auto *script = dynamic_cast<const ScriptAttribution *>(a.get())) {
            const bool sup = script->kind() == ScriptAttribution::Kind::superscript;
            s.fontFeatures = std::vector<FontFeature>{{sup ? QStringLiteral("sups") : QStringLiteral("subs"), 1}};
        } else if (dynamic_cast<const LinkAttribution *>(a.get())) {
            s.color = QColor(0xFF03A9F4);
            s.decoration = decorationUnderline;
        } else if (dynamic_cast<const NamedAttribution *>(a.get())) {
            const QString id = a->id();
            if (id == QLatin1String("bold")) {
                s.fontWeight = 700;
            } else if (id == QLatin1String("italics")) {
                s.italic = true;
            } else if (id == QLatin1String("underline")) {
                // OR-ed into the flags gathered so far, so underline and strikethrough on the same
                // text can both show.
                s.decoration = s.decoration.value_or(decorationNone) | decorationUnderline;
            } else if (id == QLatin1String("strikethrough")) {
                s.decoration = s.decoration.value_or(decorationNone) | decorationLineThrough;
            }
        }
    }
    return s;
}

TextStyle defaultInlineTextStyler(const AttributionSet &attributions, const TextStyle &existing) {
    return existing.merge(defaultStyleBuilder(attributions));
}

namespace {
// An image shown inline: a placeholder box of the text's line height until loaded.
class InlineImageWidget : public InlineWidget {
public:
    InlineImageWidget(QImage image, double lineHeight) : m_image(std::move(image)), m_lineHeight(lineHeight) {}
    QSizeF size() const override {
        if (m_image.isNull()) return {m_lineHeight, m_lineHeight};
        const double h = m_lineHeight;
        // Keeps the image's proportions: 200 by 100 pixels at height 18 gives 36 by 18. The max
        // guards the division against a zero height.
        return {h * m_image.width() / std::max(1, m_image.height()), h};
    }
    void paint(QPainter &painter, const QRectF &rect) const override {
        if (!m_image.isNull()) painter.drawImage(rect, m_image);
    }

private:
    QImage m_image;
    // Both builders below pass the font size here, or 16 when it is unset, not a measured line
    // height.
    double m_lineHeight;
};
} // namespace

std::shared_ptr<InlineWidget> inlineNetworkImageBuilder(const TextStyle &style, const QVariant &placeholder) {
    const QVariantMap map = placeholder.toMap();
    if (!map.contains(QStringLiteral("imageUrl"))) return nullptr;
    // Network loading belongs to the hosting application; the placeholder keeps the line's shape.
    return std::make_shared<InlineImageWidget>(QImage(), style.fontSize.value_or(16));
}

std::shared_ptr<InlineWidget> inlineAssetImageBuilder(const TextStyle &style, const QVariant &placeholder) {
    const QVariantMap map = placeholder.toMap();
    const QString asset = map.value(QStringLiteral("assetPath")).toString();
    if (asset.isEmpty()) return nullptr;
    // An image that cannot be read is null and so becomes a square box; only a missing or empty
    // path yields nullptr.
    return std::make_shared<InlineImageWidget>(QImage(asset), style.fontSize.value_or(16));
}

namespace {
// The map is captured by value, so the rule outlives the caller's local map and returns the same
// styles for every node.
StyleRule rule(BlockSelector selector, StyleMap map) {
    return {std::move(selector), [map](const MutableDocument &, const DocumentNode &) { return map; }};
}

StyleMap headerStyle(double top, double size) {
    StyleMap m;
    // Only the top is set, so the side padding of an earlier rule shows through.
    m.set(Styles::padding, CascadingPadding{std::nullopt, std::nullopt, top, std::nullopt});
    TextStyle t;
    t.color = QColor(0xFF333333);
    t.fontSize = size;
    t.fontWeight = 700;
    m.set(Styles::textStyle, t);
    return m;
}

StyleMap topPadding(double top) {
    StyleMap m;
    m.set(Styles::padding, CascadingPadding{std::nullopt, std::nullopt, top, std::nullopt});
    return m;
}
} // namespace

StylesheetPtr defaultStylesheet() {
    // Built on the first call; later calls share the same const sheet, so variations go through
    // copyWith.
    static const StylesheetPtr sheet = [] {
        std::vector<StyleRule> rules;
        {
            StyleMap m;
            m.set(Styles::maxWidth, 640.0);
            // The order here is left, right, top, bottom, unlike the left, top, right, bottom of
            // EdgeInsets.
            m.set(Styles::padding, CascadingPadding{24.0, 24.0, std::nullopt, std::nullopt});
            TextStyle t;
            t.color = QColor(0xFF000000);
            t.fontSize = 18;
            t.height = 1.4;
            m.set(Styles::textStyle, t);
            rules.push_back(rule(BlockSelector::all(), m));
        }
        rules.push_back(rule(BlockSelector(BlockTypes::header1), headerStyle(40, 38)));
        rules.push_back(rule(BlockSelector(BlockTypes::header2), headerStyle(32, 26)));
        rules.push_back(rule(BlockSelector(BlockTypes::header3), headerStyle(28, 22)));
        rules.push_back(rule(BlockSelector(BlockTypes::paragraph), topPadding(24)));
        // Must follow the general paragraph rule, so that its zero top replaces the 24 and closes
        // the gap under a header.
        rules.push_back(rule(BlockSelector(BlockTypes::paragraph).after(BlockTypes::header1), topPadding(0)));
        rules.push_back(rule(BlockSelector(BlockTypes::paragraph).after(BlockTypes::header2), topPadding(0)));
        rules.push_back(rule(BlockSelector(BlockTypes::paragraph).after(BlockTypes::header3), topPadding(0)));
        rules.push_back(rule(BlockSelector(BlockTypes::listItem), topPadding(24)));
        {
            StyleMap m;
            TextStyle t;
            t.color = QColor(0xFF9E9E9E);
            t.fontSize = 20;
            t.fontWeight = 700;
            t.height = 1.4;
            m.set(Styles::textStyle, t);
            rules.push_back(rule(BlockSelector(BlockTypes::blockquote), m));
        }
        {
            StyleMap m;
            // Adds only the bottom: a final paragraph that follows another paragraph ends up with
            // 24 left, 24 right, 24 top and 96 bottom.
            m.set(Styles::padding, CascadingPadding{std::nullopt, std::nullopt, std::nullopt, 96.0});
            rules.push_back(rule(BlockSelector::all().last(), m));
        }
        return std::make_shared<const Stylesheet>(std::move(rules), defaultInlineTextStyler,
                                                  InlineWidgetBuilders{inlineNetworkImageBuilder, inlineAssetImageBuilder});
    }();
    return sheet;
}

} // namespace folivane
