#pragma once
// The typographic measures of the open note that every block component reads, and the
// pieces that keep blocks on the ruled rows of lined paper: the rule-unit snapping box, the
// height reporter that lets an image and its caption snap together, the wrappers that decide
// from the typography whether a block is snapped, the heading size ratios and weights, and
// the builder that gives an empty paragraph exactly one row on lined paper.
#include "core/typography/block_box.h"

#include "folivane/layout/layout_view_model.h"
#include "folivane/layout/notifiers.h"

#include <QColor>
#include <QHash>

#include <array>
#include <memory>
#include <optional>

namespace folivane {
class MutableDocument;
}

namespace zd {

// A height that one block publishes and another follows; may hold no value yet.
class HeightNotifier : public folivane::ChangeNotifier {
public:
    const std::optional<double> &value() const { return m_value; }
    void setValue(std::optional<double> value) {
        if (value == m_value) return;
        m_value = value;
        notify();
    }

private:
    std::optional<double> m_value;
};

// One height notifier per image caption node: the image writes its height, the caption
// counts it as its leading.
class ImageCaptionPairHeights {
public:
    std::shared_ptr<HeightNotifier> sinkFor(const QString &captionNodeId);
    // Lets every notifier go (with its editor).
    void dispose() { m_sinks.clear(); }

private:
    QHash<QString, std::shared_ptr<HeightNotifier>> m_sinks;
};

struct EditorTypography {
    double fontSize = 16;
    double lineHeight = 1.6;
    bool ruledPaper = false;
    QColor paperColor;
    QColor inkColor;
    double ruleUnit = 0;
    std::shared_ptr<HeightNotifier> headerHeight;
    std::shared_ptr<ImageCaptionPairHeights> captionHeights;
    bool inkLayoutLocked = false;
    bool unifiedSpacing = false;
    bool headerOnRhythm = false;
    double ruleLineOffset = 0;

    bool alignsToRule() const { return ruledPaper && !inkLayoutLocked && ruleUnit > 0; }
    double blockMarginV() const { return ruledPaper || unifiedSpacing ? 0.0 : ruleUnit * 0.5; }
    // Numbers and flags by value, colours by ARGB, the notifiers by identity.
    bool operator==(const EditorTypography &other) const;
};

// Distance from the top of a body row to its ruled line.
double ruleLineOffsetFor(double baseline, double scaledBodySize, bool unifiedSpacing);

// The typography placed above the editor body; block builders hold the scope and read the
// value when they build. Listeners hear of a value that differs from the last one.
class EditorTypographyScope : public folivane::ChangeNotifier {
public:
    void set(std::optional<EditorTypography> typography);
    const EditorTypography *get() const { return m_value ? &*m_value : nullptr; }
    static const EditorTypography *maybeOf(const EditorTypographyScope *scope) { return scope ? scope->get() : nullptr; }

private:
    std::optional<EditorTypography> m_value;
};

enum class RuleFill { top, bottom, center, stretch };

// The height snap of the rule-unit box: h rounded up to whole units, counting `leading`
// (the block above that shares the rows) when it is greater than 0.
double snapToRuleUnit(double height, double ruleUnit, double leading = 0);
// How far to move a child down so that content `contentInset` below its top sits on a line.
double ruleInsetShift(std::optional<double> contentInset, double ruleUnit);

// Rounds its child's height up to whole rule units and places the child in those rows.
// Stretching places the child at the top: folivane components choose their own height, so
// the rows below a stretched child stay empty.
class RuleUnitSnapper : public BlockBox {
public:
    struct Options {
        double ruleUnit = 0;
        std::shared_ptr<HeightNotifier> leading;
        bool alignBottom = false;
        std::optional<double> contentInset;
        bool center = false;
        bool stretch = false;
    };
    RuleUnitSnapper(QString key, std::unique_ptr<folivane::Component> child, Options options);
    ~RuleUnitSnapper() override;

    QSizeF layout(double maxWidth) override;
    const Options &options() const { return m_options; }
    void setLeading(std::shared_ptr<HeightNotifier> leading);
    // The child's top inside the box after the last layout.
    double childTop() const { return childOrigin().y(); }

private:
    void onLeadingChanged();

    Options m_options;
    int m_leadingListener = 0;
    std::shared_ptr<RuleUnitSnapper *> m_alive;
};

// Passes its child through and publishes its laid-out height; 0 once it is gone.
class LayoutHeightReporter : public BlockBox {
public:
    LayoutHeightReporter(QString key, std::unique_ptr<folivane::Component> child,
                         std::shared_ptr<HeightNotifier> sink);
    ~LayoutHeightReporter() override;
    QSizeF layout(double maxWidth) override;
    void setSink(std::shared_ptr<HeightNotifier> sink);

private:
    std::shared_ptr<HeightNotifier> m_sink;
    bool m_laidOut = false;
};

std::unique_ptr<folivane::Component> snapBlockToRuleUnit(const EditorTypography *typography,
                                                         std::unique_ptr<folivane::Component> child,
                                                         bool alignBottom = false,
                                                         std::shared_ptr<HeightNotifier> leading = nullptr,
                                                         RuleFill unifiedFill = RuleFill::top);
std::unique_ptr<folivane::Component> alignBlockToRule(const EditorTypography *typography,
                                                      std::unique_ptr<folivane::Component> child, bool center = false,
                                                      std::optional<double> contentInset = std::nullopt);
std::unique_ptr<folivane::Component> snapImageBlockToRuleUnit(const EditorTypography *typography,
                                                              std::unique_ptr<folivane::Component> image,
                                                              const std::optional<QString> &captionNodeId);

double headingRatio(int level, bool unified, bool list = false);
double ruledHeadingRatio(int level, double ruleUnit, double scaledBodySize, double cjkShift);
double ruledH1Ratio(double lineHeight);
// Heading font weights by level (index 0 unused), from the rhythm's weight table.
extern const std::array<int, 7> kHeadingWeights;

// Gives an empty plain paragraph exactly one rule unit of height on lined or grid paper.
class LinedEmptyParagraphHeightBuilder : public folivane::ComponentBuilder {
public:
    LinedEmptyParagraphHeightBuilder(bool lined, double lineHeight, const folivane::MutableDocument *document,
                                       double indent);
    folivane::MutableComponentViewModelPtr createViewModel(const folivane::MutableDocument &,
                                                           const std::shared_ptr<const folivane::DocumentNode> &) const override {
        return nullptr;
    }
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

private:
    bool m_lined;
    double m_lineHeight;
    const folivane::MutableDocument *m_document;
    double m_indent;
};

} // namespace zd
