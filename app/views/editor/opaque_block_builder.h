#pragma once
// A block of a kind this version does not know (written by a newer one): the reader keeps the
// stored block verbatim in an "opaque" paragraph of one U+200B, and the writer gives it back
// unchanged. It shows as a fixed card telling that it needs a newer version; its text never
// shows, but it can be selected whole like the other custom blocks.
#include "core/editor/block_selection.h"
#include "views/editor/custom_blocks.h"

#include "core/typography/block_box.h"
#include "folivane/layout/component.h"
#include "folivane/layout/layout_view_model.h"

#include <QColor>

#include <memory>
#include <set>

namespace zd {

class OpaqueBlockBuilder final : public folivane::ComponentBuilder {
public:
    OpaqueBlockBuilder(QString paperColorHex, std::shared_ptr<BlockSelectionContext> selectionContext)
        : m_paperColorHex(std::move(paperColorHex)), m_selectionContext(std::move(selectionContext)) {}
    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
    // The ids this builder has recognised; it goes with the builder.
    const std::set<QString> &opaqueNodeIds() const { return m_ids; }

private:
    QString m_paperColorHex;
    std::shared_ptr<BlockSelectionContext> m_selectionContext;
    mutable std::set<QString> m_ids;
};

class OpaqueCard final : public BlockBox {
public:
    static constexpr double kHeight = 96;
    static constexpr double kOuter = 8;
    static constexpr double kSelectionRadius = 8;
    OpaqueCard(QString key, std::unique_ptr<folivane::Component> hiddenText, QString nodeId, QString paperColorHex,
                 std::shared_ptr<BlockSelectionContext> selectionContext);
    ~OpaqueCard() override;
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

    QRectF cardRect() const;
    QString title() const;
    QString explanation() const;
    QColor background() const { return m_background; }
    QColor ink() const { return m_ink; }
    BlockSelectionState selectionState() const;

private:
    QString m_nodeId;
    QColor m_background;
    QColor m_ink;
    std::shared_ptr<BlockSelectionContext> m_selectionContext;
    mutable BlockSelectionFade m_fade;
    mutable bool m_tickQueued = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
