#pragma once
// Block rhythm: how much vertical space stands between two neighbouring blocks, in line
// units (one unit is the height of one body line), with the rounded table of ruled paper;
// the heading weights and size ratios of the unified rhythm; and the editor's use of them:
// a model that knows the kind of every block of the open document, a component builder
// that wraps each block in its gap, and the simpler heading-only spacing.
#include "core/typography/block_box.h"

#include "folivane/layout/layout_view_model.h"
#include "folivane/layout/notifiers.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace folivane {
class MutableDocument;
}

namespace zd {

enum class BlockKind { paragraph, h1, h2, h3, h4, h5, h6, list, quote, code, embed, image, caption, hr, header, excluded };

// The space a block wants above and below itself, in line units.
struct BlockSpace {
    double before = 0;
    double after = 0;
    bool operator==(const BlockSpace &) const = default;
};

BlockSpace blankSpace(BlockKind kind, bool indentParagraphs);
// The pair of `blankSpace`, or its ruled form: halves rounded away from zero, a heading's
// space below it 0.
BlockSpace blockSpace(BlockKind kind, bool snapToRule, bool indentParagraphs = false);
bool isHeadingKind(BlockKind kind);
// 1..6 for the heading kinds, else 0.
int headingLevelOfKind(BlockKind kind);
// The heading kind of a level 1..6.
std::optional<BlockKind> headingKindOfLevel(int level);
// The gap in line units between a block of kind `above` (none for the first block) and the
// next block of kind `below`.
double gapBetween(std::optional<BlockKind> above, BlockKind below, bool indentParagraphs, bool snapToRule);
double gapEm(std::optional<BlockKind> above, BlockKind below, double em, bool indentParagraphs = false);
int headingWeightValue(int level);
double unifiedHeadingRatio(int level);
// Extra space above a heading in logical pixels when the unified rhythm is off.
double headingTopGapFor(int level, bool ruledPaper, double unit);

// The gap above one block and a shift of its painting, in logical pixels.
struct BlockGapSpec {
    double top = 0;
    double lift = 0;
    bool operator==(const BlockGapSpec &) const = default;
};

// Knows the rhythm kind of every node of the editor's document and answers, per node, the
// gap above it. Notifies only when the list of kinds or its configuration changes, so
// typing inside a block tells nobody.
class BlockSpacingModel : public folivane::ChangeNotifier {
public:
    using KindsOf = std::function<std::vector<BlockKind>(const folivane::MutableDocument &)>;
    using DocumentOf = std::function<folivane::MutableDocument *()>;

    BlockSpacingModel(KindsOf kindsOf, DocumentOf documentOf);
    ~BlockSpacingModel() override;
    BlockSpacingModel(const BlockSpacingModel &) = delete;
    BlockSpacingModel &operator=(const BlockSpacingModel &) = delete;

    void configure(const std::vector<double> &headingLifts, bool indentParagraphs, bool ruled, double h1Drop,
                   double ruleUnit);
    BlockKind kindOf(const QString &nodeId);
    BlockGapSpec specFor(const QString &nodeId);
    void dispose();

    const std::vector<BlockKind> &kinds() const { return m_kinds; }
    double ruleUnit() const { return m_ruleUnit; }
    bool ruled() const { return m_ruled; }

private:
    void ensure();
    void onDocChanged();
    void detach();

    KindsOf m_kindsOf;
    DocumentOf m_documentOf;
    folivane::MutableDocument *m_document = nullptr;
    int m_listener = 0;
    std::vector<BlockKind> m_kinds;
    QHash<QString, int> m_indexById;
    bool m_dirty = true;
    double m_ruleUnit = 0;
    bool m_ruled = false;
    bool m_indentParagraphs = false;
    double m_h1Drop = 0;
    std::vector<double> m_headingLifts;
};

// One block component shown below its gap; follows the model and redoes its layout only
// when its own spec changed.
class BlockGap : public BlockBox {
public:
    BlockGap(QString key, QString nodeId, std::shared_ptr<BlockSpacingModel> model,
               std::unique_ptr<folivane::Component> child);
    ~BlockGap() override;

    QSizeF layout(double maxWidth) override;
    const BlockGapSpec &spec() const { return m_spec; }
    // The gap above the block, for blocks that draw into it (the quote block on ruled paper).
    double scopeTop() const { return m_spec.top; }

private:
    void onModelChanged();

    QString m_nodeId;
    std::shared_ptr<BlockSpacingModel> m_model;
    int m_listener = 0;
    BlockGapSpec m_spec;
    bool m_rebuildPending = false;
    std::shared_ptr<BlockGap *> m_alive;
};

// First in the editor's builder list: wraps every block the other builders make in its gap.
class BlockSpacingComponentBuilder : public folivane::ComponentBuilder {
public:
    BlockSpacingComponentBuilder(folivane::ComponentBuilders builders, folivane::MutableDocument *document,
                                   std::function<double(int)> headingTopGap,
                                   std::shared_ptr<BlockSpacingModel> blockSpacing);

    folivane::MutableComponentViewModelPtr createViewModel(const folivane::MutableDocument &,
                                                           const std::shared_ptr<const folivane::DocumentNode> &) const override {
        return nullptr;
    }
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
    std::unique_ptr<folivane::Component> restComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                       const folivane::ComponentViewModelPtr &viewModel) const;

private:
    folivane::ComponentBuilders m_builders;
    folivane::MutableDocument *m_document;
    std::function<double(int)> m_headingTopGap;
    std::shared_ptr<BlockSpacingModel> m_blockSpacing;
};

folivane::ComponentBuilders withBlockSpacing(folivane::ComponentBuilders builders, folivane::MutableDocument *document,
                                               std::function<double(int)> headingTopGap,
                                               std::shared_ptr<BlockSpacingModel> blockSpacing);

} // namespace zd
