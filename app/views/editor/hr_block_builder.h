#pragma once
// The horizontal rule: a paragraph tagged "hr", or whose text carries the "hr_line" marker, or
// whose text is a Markdown rule ("---", "***", "___"), drawn as a thin full-width line in a
// 24-px band. The caret never enters it. A press selects it whole; a small close button at its
// top right, shown while the pointer is over the rule or the rule is selected, deletes it.
#include "core/editor/block_selection.h"
#include "views/editor/custom_blocks.h"

#include "folivane/layout/component.h"
#include "folivane/layout/layout_view_model.h"

#include <QColor>
#include <QRegularExpression>

#include <functional>
#include <memory>

namespace zd {

class RichDocEditorState;

// What the pointer is over among the blocks that follow it (kept per editor).
struct BlockPointerHover {
    QString ruleId; // the rule under the pointer, empty when none
};

class HrViewModel final : public folivane::SingleColumnLayoutComponentViewModel {
public:
    HrViewModel(QString nodeId, QString paperColorHex, QString inkColorHex, int textLength);
    static constexpr double kThickness = 1.0;
    static constexpr double kVerticalPadding = 10.0;
    QString paperColorHex;
    QString inkColorHex;
    int textLength = 1;

    // The rule keeps its own spacing: the stylesheet's padding does not reach it.
    void applyStyles(const folivane::StyleMap &) override {}
    folivane::MutableComponentViewModelPtr copy() const override;
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
};

struct HrBuilderConfig {
    std::shared_ptr<BlockSelectionContext> context;
    QString paperColorHex;
    QString inkColorHex;
    // The editor's ruled-line unit in px; 0 off ruled paper.
    double ruleUnit = 0;
    std::function<void(const QString &nodeId)> onDelete;
    std::shared_ptr<const BlockPointerHover> hover;
};

class HrComponentBuilder final : public folivane::ComponentBuilder {
public:
    explicit HrComponentBuilder(HrBuilderConfig config) : m_config(std::move(config)) {}
    // Whether the paragraph is drawn as a rule.
    static bool isRuleParagraph(const folivane::DocumentNode &node);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

private:
    HrBuilderConfig m_config;
};

class HrComponent final : public AtomicBlockComponent {
public:
    static constexpr double kBand = 24;
    static constexpr double kSelectionRadius = 4;
    HrComponent(QString key, const HrViewModel &viewModel, HrBuilderConfig config);
    ~HrComponent() override;

    // The theme's on-surface colour, or the ink when it reads as ARGB (6 digits get "FF"),
    // at opacity 0.3 when light, else 0.55.
    static QColor ruleColor(const QString &inkColorHex, const QColor &onSurface);
    // Padding above and below the band: 10 px, on ruled paper what centres the band in whole rows.
    static double bandPadding(double ruleUnit);

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

    const QString &nodeId() const { return m_nodeId; }
    QColor color() const { return m_color; }
    // The band the line is drawn in, and the close button's box, inside the component.
    QRectF bandRect() const;
    QRectF closeButtonRect() const;
    // Whether the selection's base or extent lies in the rule, or the pointer is over it.
    bool selected() const;
    bool hovered() const;
    // The close button takes presses only while it shows.
    bool closeButtonShown() const { return hovered() || selected(); }
    double closeButtonOpacity() const;
    void requestDelete() const;

private:
    QString m_nodeId;
    HrBuilderConfig m_config;
    QColor m_color;
    double m_padding = 10;
    mutable BlockSelectionFade m_selectionFade;
    mutable BlockSelectionFade m_buttonFade;
    mutable bool m_tickQueued = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Deletes a rule: the caret goes to the beginning of the next node (the end of the previous
// one; a rule alone in the note first gets an empty paragraph after it), then the rule goes.
void deleteRuleNodeById(RichDocEditorState &state, const QString &nodeId);

} // namespace zd
