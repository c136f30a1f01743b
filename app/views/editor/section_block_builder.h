#pragma once
// The section header paragraph (a paragraph whose "qxBlockType" is "spatial_section") in the
// editor: the builder keeps a small summary of each header's record (columns, layout, title,
// look and the counts of blocks, cards and links) and draws the header as an invisible anchor
// of no height. Its visible part, the header bar, floats above the document in the editor's
// chrome layer, in the band just above the anchor, at its right end. Made anew with each
// build of the editor body.
#include "core/canvas/spatial_card_look.h"
#include "core/editor/section_model.h"
#include "views/editor/custom_blocks.h"

#include "folivane/layout/paragraph_component.h"

#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class FloatingChromeRegistry;

// The height of the band the header bar takes above a section's start.
inline constexpr double kSectionPillHeight = 28;

struct SectionHeaderInfo {
    // The columns the section is laid out with (its stored count held to 1..3 and to its members).
    int columnCount = 2;
    bool isFree = false;
    std::optional<QString> title;
    SpatialAppearance appearance = SpatialAppearance::quiet;
    int memberCount = 0;
    // Free board: its cards; columns: its members.
    int cardCount = 0;
    int edgeCount = 0;
    bool operator==(const SectionHeaderInfo &) const = default;
};

// The summary of a header's `sectionAttrs` value against the document holding it.
SectionHeaderInfo sectionHeaderInfoOf(const folivane::MutableDocument &document, const QVariant &sectionAttrs);

// The members the document holds, in document order, grouped into cards: a member whose record
// says "follow" joins the card before it.
CardRuns sectionCardRunsIn(const folivane::MutableDocument &document, const QStringList &memberIds);

// Where the header bars go: the section id -> summary map lives here for the bar to read.
using SectionHeaderInfoMap = QHash<QString, SectionHeaderInfo>;

// The header bars of one editor, as the builder's components see them.
class SectionPillPainter {
public:
    virtual ~SectionPillPainter() = default;
    // Paints the bar of the section into its band (document coordinates).
    virtual void paintPill(const QString &sectionId, QPainter &painter, const QRectF &band) = 0;
    // The summary of a section changed (or was seen for the first time).
    virtual void sectionInfoChanged(const QString &sectionId) = 0;
};

struct SectionBlockInputs {
    std::shared_ptr<FloatingChromeRegistry> chromeRegistry;
    std::shared_ptr<BlockSelectionContext> selectionContext;
    // The laid-out box of a node's component in document coordinates.
    std::function<std::optional<QRectF>(const QString &nodeId)> componentRect;
    std::shared_ptr<SectionHeaderInfoMap> headerInfo = std::make_shared<SectionHeaderInfoMap>();
    SectionPillPainter *pills = nullptr;
};

class SectionBlockBuilder final : public folivane::ComponentBuilder {
public:
    explicit SectionBlockBuilder(SectionBlockInputs inputs) : m_in(std::move(inputs)) {}

    // A header paragraph (exactly a paragraph): its summary is kept and the ordinary paragraph
    // view model answers. A former header coming through as a plain paragraph loses its summary.
    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
    const SectionHeaderInfoMap &headerInfo() const { return *m_in.headerInfo; }

private:
    SectionBlockInputs m_in;
    folivane::ParagraphComponentBuilder m_paragraphs;
};

// The header's place in the document: the full width, no height, nothing of its text shown; the
// outline of a whole-block selection is drawn over it. It puts the header bar into the chrome
// layer while it lives.
class SectionHeaderComponent final : public AtomicBlockComponent {
public:
    SectionHeaderComponent(QString key, QString sectionId, const SectionBlockInputs &inputs);
    ~SectionHeaderComponent() override;

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    const QString &sectionId() const { return m_sectionId; }
    // The bar's band for the anchor's box: its width, the 28 px above its bottom (never above 0).
    static QRectF pillBand(const QRectF &anchor);

private:
    void registerPill();
    QString m_sectionId;
    SectionBlockInputs m_in;
    bool m_registered = false;
};

} // namespace zd
