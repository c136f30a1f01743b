#pragma once

#include "folivane/layout/layout_view_model.h"
#include "folivane/layout/style_values.h"

#include <functional>
#include <memory>
#include <optional>

namespace folivane {

class MutableDocument;
class DocumentNode;

// A position test a selector can carry.
class BlockMatcher {
public:
    virtual ~BlockMatcher() = default;
    virtual bool matches(const MutableDocument &document, const DocumentNode &node) const = 0;
};

// Matches the document's last node.
class LastBlockMatcher : public BlockMatcher {
public:
    bool matches(const MutableDocument &document, const DocumentNode &node) const override;
};

// Which blocks a rule applies to: a block type (none = all), the block type of the node
// before, and an optional position test.
class BlockSelector {
public:
    BlockSelector() = default;
    explicit BlockSelector(QString blockType) : m_blockType(std::move(blockType)) {}
    static BlockSelector all() { return BlockSelector(); }

    BlockSelector after(const QString &precedingBlockType) const;
    BlockSelector last() const;
    bool matches(const MutableDocument &document, const DocumentNode &node) const;
    QString toString() const;

    const std::optional<QString> &blockType() const { return m_blockType; }
    const std::optional<QString> &precedingBlockType() const { return m_precedingBlockType; }

private:
    std::optional<QString> m_blockType;
    std::optional<QString> m_precedingBlockType;
    std::shared_ptr<const BlockMatcher> m_matcher;
};

using Styler = std::function<StyleMap(const MutableDocument &, const DocumentNode &)>;

struct StyleRule {
    BlockSelector selector;
    Styler styler;
};

// How each kind of block looks: ordered rules, the inline text styler and inline builders.
class Stylesheet {
public:
    Stylesheet(std::vector<StyleRule> rules, InlineTextStyler inlineTextStyler,
               InlineWidgetBuilders inlineWidgetBuilders = {}, std::optional<EdgeInsets> documentPadding = std::nullopt)
        : m_rules(std::move(rules)), m_inlineTextStyler(std::move(inlineTextStyler)),
          m_inlineWidgetBuilders(std::move(inlineWidgetBuilders)), m_documentPadding(documentPadding) {}

    const std::vector<StyleRule> &rules() const { return m_rules; }
    const InlineTextStyler &inlineTextStyler() const { return m_inlineTextStyler; }
    const InlineWidgetBuilders &inlineWidgetBuilders() const { return m_inlineWidgetBuilders; }
    const std::optional<EdgeInsets> &documentPadding() const { return m_documentPadding; }

    struct CopyOptions {
        std::optional<EdgeInsets> documentPadding;
        std::optional<InlineWidgetBuilders> inlineWidgetBuilders;
        std::vector<StyleRule> addRulesBefore;
        std::vector<StyleRule> addRulesAfter;
    };
    std::shared_ptr<const Stylesheet> copyWith(InlineTextStyler inlineTextStyler, CopyOptions options = {}) const;

private:
    std::vector<StyleRule> m_rules;
    InlineTextStyler m_inlineTextStyler;
    InlineWidgetBuilders m_inlineWidgetBuilders;
    std::optional<EdgeInsets> m_documentPadding;
};

using StylesheetPtr = std::shared_ptr<const Stylesheet>;

TextStyle defaultStyleBuilder(const AttributionSet &attributions);
TextStyle defaultInlineTextStyler(const AttributionSet &attributions, const TextStyle &existing);
// Inline images by URL and from the application's assets; the rich editor replaces these.
std::shared_ptr<InlineWidget> inlineNetworkImageBuilder(const TextStyle &style, const QVariant &placeholder);
std::shared_ptr<InlineWidget> inlineAssetImageBuilder(const TextStyle &style, const QVariant &placeholder);
StylesheetPtr defaultStylesheet();

} // namespace folivane
