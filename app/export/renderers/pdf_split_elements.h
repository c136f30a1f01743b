#pragma once
// The vector PDF export's own page-splitting elements: a padded column that continues child by
// child, a lead kept with the first lines of what follows it, a list marker beside a body that
// continues, a block that switches to its splittable form when taller than a fresh page, and the
// small page-accounting elements around them (page space, gaps dropped at a page top, block
// positions, images fitted to the line or page).
#include "export/renderers/pdf_page_flow.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

// The height an empty page offers: content height less the header and footer heights
// recorded for the page (else the latest recorded ones). One per rendered note.
class PdfPageSpace {
public:
    explicit PdfPageSpace(double contentHeight) : contentHeight(contentHeight) {}
    double freshAvail(int page) const;
    void record(int page, bool isHeader, double height);

    double contentHeight;
    std::map<int, double> headerHeights, footerHeights;
    double lastHeader = 0, lastFooter = 0;
};
using PdfPageSpaceRef = std::shared_ptr<PdfPageSpace>;

// Lays out the page header or footer and records its height.
class PdfHeightRecorder : public PdfElement {
public:
    PdfHeightRecorder(PdfElementRef child, PdfPageSpaceRef space, bool isHeader)
        : child(std::move(child)), space(std::move(space)), isHeader(isHeader) {}
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override { paintAt(ctx, *child, box); }

    PdfElementRef child;
    PdfPageSpaceRef space;
    bool isHeader;
};

// Padding and an optional fill and border behind a column's fragment.
struct PdfPadding {
    double left = 0, top = 0, right = 0, bottom = 0;
};
struct PdfBoxDecoration {
    QColor fill;          // invalid: none
    QColor borderColor;   // invalid: none
    double borderWidth = 0;
};

class PdfSpanColumn;

class SpanColumnContext : public PdfPlace {
public:
    PdfSpanColumn *column = nullptr;  // owner; absent in copies
    int startIndex = 0;
    bool startInChild = false;
    std::unique_ptr<PdfPlace> startChildPlace;
    int endIndex = 0;
    bool endInChild = false;
    std::unique_ptr<PdfPlace> endChildPlace;
    bool drew = false;

    SpanColumnContext() = default;
    SpanColumnContext(const SpanColumnContext &other);
    std::unique_ptr<PdfPlace> copy() const override { return std::make_unique<SpanColumnContext>(*this); }
    bool fragmentEmpty() const override { return !drew; }
    void copyScalars(const SpanColumnContext &other);
    // "SpanColumnContext 2 true -> 3 false drew: true"
    QString toString() const;
};

class PdfSpanColumn : public PdfElement {
public:
    PdfSpanColumn(std::vector<PdfElementRef> children, PdfPageSpaceRef space, int startIndex = 0,
                  double reservedHeight = 0, std::optional<PdfBoxDecoration> decoration = std::nullopt, int lead = 0,
                  PdfPadding padding = {});

    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;
    bool canContinue() const override { return true; }
    bool moreRemains() const override { return true; }
    PdfPlace *savePlace() override;
    void continueAfter(const PdfPlace &record) override;
    void applyPlace(const PdfPlace &record) override;
    void applyFrom(const SpanColumnContext &record);

    // Whether an element takes part in the page-flow protocol and can continue.
    static bool spans(const PdfElement &element) { return element.canContinue(); }

    std::vector<PdfElementRef> children;
    PdfPageSpaceRef space;
    double reservedHeight;
    PdfPadding padding;
    std::optional<PdfBoxDecoration> decoration;
    int lead;
    SpanColumnContext ctx;
    std::map<int, std::unique_ptr<PdfPlace>> initialPlaces;
    std::vector<std::pair<int, double>> drawn;  // child index, top offset
};

class LeadTailContext : public PdfPlace {
public:
    bool leadDone = false;
    bool leadPlaced = false;
    bool leadWhole = false;
    bool tailPlaced = false;
    std::unique_ptr<PdfPlace> leadPlace;
    std::unique_ptr<PdfPlace> tailPlace;

    LeadTailContext() = default;
    LeadTailContext(const LeadTailContext &other);
    std::unique_ptr<PdfPlace> copy() const override { return std::make_unique<LeadTailContext>(*this); }
    bool fragmentEmpty() const override { return !leadPlaced && !tailPlaced; }
};

class PdfLeadThenSpan : public PdfElement {
public:
    PdfLeadThenSpan(PdfElementRef lead, PdfPageSpaceRef space, PdfElementRef tail, double gap = 0, bool leadDone = false);

    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;
    bool canContinue() const override { return true; }
    bool moreRemains() const override { return true; }
    PdfPlace *savePlace() override;
    void continueAfter(const PdfPlace &record) override;
    void applyPlace(const PdfPlace &record) override;
    // The lead when it can continue, else null.
    PdfElement *leadSpan() const { return lead->canContinue() ? lead.get() : nullptr; }

    PdfElementRef lead;
    PdfElementRef tail;
    PdfPageSpaceRef space;
    double gap;
    LeadTailContext ctx;
};

class MarkerContext : public PdfPlace {
public:
    bool markerPending = true;
    bool empty = false;
    std::unique_ptr<PdfPlace> bodyPlace;

    MarkerContext() = default;
    MarkerContext(const MarkerContext &other);
    std::unique_ptr<PdfPlace> copy() const override { return std::make_unique<MarkerContext>(*this); }
    bool fragmentEmpty() const override { return empty; }
};

class PdfMarkerBesideSpan : public PdfElement {
public:
    // With `space`, a body that cannot place its first line even on a whole fresh page is drawn
    // whole there, overflowing, instead of waiting for a page that never comes.
    PdfMarkerBesideSpan(PdfElementRef marker, PdfElementRef body, PdfPageSpaceRef space = nullptr);

    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;
    bool canContinue() const override { return true; }
    bool moreRemains() const override { return true; }
    PdfPlace *savePlace() override;
    void continueAfter(const PdfPlace &record) override;
    void applyPlace(const PdfPlace &record) override;

    PdfElementRef marker;
    PdfElementRef body;
    PdfPageSpaceRef space;
    MarkerContext ctx;
};

class PdfOversizeSplit;

class OversizeContext : public PdfPlace {
public:
    bool split = false;
    std::unique_ptr<PdfPlace> inner;

    OversizeContext() = default;
    OversizeContext(const OversizeContext &other);
    std::unique_ptr<PdfPlace> copy() const override { return std::make_unique<OversizeContext>(*this); }
    bool fragmentEmpty() const override { return pdfFragmentEmpty(inner.get()); }
};

class PdfOversizeSplit : public PdfElement {
public:
    using Builder = std::function<PdfElementRef(bool started)>;
    using NeedsSplit = std::function<std::optional<bool>(double freshAvailable)>;
    PdfOversizeSplit(PdfElementRef normal, Builder build, PdfPageSpaceRef space, NeedsSplit needsSplit = {},
                     bool askFirst = false);

    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;
    bool canContinue() const override { return oversize ? true : normal->canContinue(); }
    bool moreRemains() const override { return active()->moreRemains(); }
    PdfPlace *savePlace() override;
    void continueAfter(const PdfPlace &record) override;
    void applyPlace(const PdfPlace &record) override;
    void applyFrom(const OversizeContext &record);

    void forceSplit();
    bool normalCanSpan() const { return normal->canContinue(); }
    PdfElement *active() const { return split ? oversize.get() : normal.get(); }

    PdfElementRef normal;
    bool askFirst;
    Builder build;
    PdfPageSpaceRef space;
    NeedsSplit needsSplit;
    PdfElementRef oversize;
    bool split = false;
    bool justSwitched = false;
    OversizeContext ctx;
};

// Whether the block at the top of each page gets its gap: one per rendered note.
struct PdfPageTopTracker {
    std::optional<int> page;
};

// The vertical gap before a block, dropped when the block is the first on its page.
class PdfGapBefore : public PdfElement {
public:
    PdfGapBefore(PdfElementRef child, double gap, std::shared_ptr<PdfPageTopTracker> tracker)
        : child(std::move(child)), gap(gap), tracker(std::move(tracker)) {}
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override { paintAt(ctx, *child, box); }
    bool canContinue() const override { return child->canContinue(); }
    bool moreRemains() const override { return child->moreRemains(); }
    PdfPlace *savePlace() override { return child->savePlace(); }
    void continueAfter(const PdfPlace &record) override { child->continueAfter(record); }
    void applyPlace(const PdfPlace &record) override { child->applyPlace(record); }

    PdfElementRef child;
    double gap;
    std::shared_ptr<PdfPageTopTracker> tracker;
    double appliedGap = 0;
    std::optional<int> lastPage;
    bool lastAtTop = false;
};

// Where a block was first painted: 1-based page and rectangle in page coordinates (points from
// the page's lower left corner, y up).
struct BlockPosition {
    int page = 0;
    QRectF rect;
};

class BlockPositionRegistry {
public:
    void recordIfAbsent(const QString &blockId, const QRectF &rect, int page);
    // The positions on a page, in the order they were recorded.
    std::vector<std::pair<QString, BlockPosition>> blocksOnPage(int page) const;
    std::optional<BlockPosition> position(const QString &blockId) const;

    std::vector<std::pair<QString, BlockPosition>> positions;  // insertion order

private:
    QHash<QString, int> m_index;
};

class PdfBlockProbe : public PdfElement {
public:
    PdfBlockProbe(PdfElementRef child, QString blockId, std::shared_ptr<BlockPositionRegistry> registry)
        : child(std::move(child)), blockId(std::move(blockId)), registry(std::move(registry)) {}
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;
    bool canContinue() const override { return child->canContinue(); }
    bool moreRemains() const override { return child->moreRemains(); }
    PdfPlace *savePlace() override { return child->savePlace(); }
    void continueAfter(const PdfPlace &record) override { child->continueAfter(record); }
    void applyPlace(const PdfPlace &record) override { child->applyPlace(record); }

    PdfElementRef child;
    QString blockId;
    std::shared_ptr<BlockPositionRegistry> registry;
};

// An image shrunk to the line width (inline formulas keep the line's height) or to a maximum
// height (block formulas, pictures). Never split.
class PdfFitImage : public PdfElement {
public:
    PdfFitImage(QByteArray image, double width, double height, double maxHeight = kPdfUnbounded, bool isInline = false);
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;

    // The area the image is drawn in by the last layout (relative to the box).
    QRectF drawnRect() const { return m_drawn; }

    QByteArray image;
    double width, height, maxHeight;
    bool isInline;

private:
    QImage m_decoded;
    double m_aspect = 1;  // image width / height
    QRectF m_drawn;
};

} // namespace zd
