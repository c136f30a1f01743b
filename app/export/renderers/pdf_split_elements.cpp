/*
 * Lays out elements that may run over a page end, so that each page gets one fragment and the next
 * resumes where it stopped. A bounded layout draws what fits and notes in the element's place
 * record how far it came; continueAfter moves a later fragment past that point, while applyPlace
 * puts an element back where a trial layout began. Layouts without a height limit only measure,
 * and are compared with the height of a fresh page kept in the shared PdfPageSpace, to choose
 * between moving whole, splitting and overflowing. Painting relies on the boxes and flags of the
 * last layout. The gap, block position and image elements at the end keep no place of their own
 * here.
 */
#include "export/renderers/pdf_split_elements.h"

#include <QDebug>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Place records own their nested places, so a copied record has to copy them too, or a later
// layout would change the snapshot. Null stays null and means that there is no nested place.
std::unique_ptr<PdfPlace> copyOf(const std::unique_ptr<PdfPlace> &place) { return place ? place->copy() : nullptr; }

// True for an empty list as well, so callers also check that something was drawn.
bool allBelow(const std::vector<std::pair<int, double>> &drawn, int lead) {
    return std::all_of(drawn.begin(), drawn.end(), [lead](const auto &d) { return d.first < lead; });
}

} // namespace

// --- Page space -------------------------------------------------------------------------------

double PdfPageSpace::freshAvail(int page) const {
    // A page whose header or footer has not been measured yet borrows the height last recorded for
    // any page. With a content height of 700, a header of 20 and a footer of 30, a fresh page
    // offers 650.
    const auto h = headerHeights.find(page);
    const auto f = footerHeights.find(page);
    return contentHeight - (h != headerHeights.end() ? h->second : lastHeader) -
           (f != footerHeights.end() ? f->second : lastFooter);
}

// Laying the same page out again overwrites its entry, and the newest height also becomes the
// estimate for pages without one.
void PdfPageSpace::record(int page, bool isHeader, double height) {
    if (isHeader) {
        headerHeights[page] = height;
        lastHeader = height;
    } else {
        footerHeights[page] = height;
        lastFooter = height;
    }
}

// The height is stored during layout, so a page's body sees its real header and footer only if
// these were laid out first; otherwise freshAvail falls back on the last known heights.
void PdfHeightRecorder::layout(PdfFlowContext &ctx, const PdfConstraints &c) {
    child->layout(ctx, c);
    child->box.x = 0;
    child->box.y = 0;
    box.width = child->box.width;
    box.height = child->box.height;
    space->record(ctx.page, isHeader, child->box.height);
}

// --- Span column ------------------------------------------------------------------------------

SpanColumnContext::SpanColumnContext(const SpanColumnContext &other)
    : PdfPlace(), column(nullptr), startIndex(other.startIndex), startInChild(other.startInChild),
      startChildPlace(copyOf(other.startChildPlace)), endIndex(other.endIndex), endInChild(other.endInChild),
      endChildPlace(copyOf(other.endChildPlace)), drew(other.drew) {}

// Copies the position only: the column pointer stays this column's own, and the child places are
// left to applyFrom, which hands them to the children.
void SpanColumnContext::copyScalars(const SpanColumnContext &other) {
    startIndex = other.startIndex;
    startInChild = other.startInChild;
    endIndex = other.endIndex;
    endInChild = other.endInChild;
    drew = other.drew;
}

QString SpanColumnContext::toString() const {
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("SpanColumnContext %1 %2 -> %3 %4 drew: %5")
        .arg(startIndex)
        .arg(flag(startInChild))
        .arg(endIndex)
        .arg(flag(endInChild))
        .arg(flag(drew));
}

// Children before startIndex are never drawn by this column. Start and end begin equal, so a place
// saved before the first layout reads as nothing drawn yet.
PdfSpanColumn::PdfSpanColumn(std::vector<PdfElementRef> children, PdfPageSpaceRef space, int startIndex,
                             double reservedHeight, std::optional<PdfBoxDecoration> decoration, int lead,
                             PdfPadding padding)
    : children(std::move(children)), space(std::move(space)), reservedHeight(reservedHeight), padding(padding),
      decoration(std::move(decoration)), lead(lead) {
    ctx.column = this;
    ctx.startIndex = ctx.endIndex = startIndex;
}

// Places whole children from the start position until one does not fit. That child then moves to
// the next page, is cut at the page end, or is drawn overflowing when a fresh page would not help
// either.
void PdfSpanColumn::layout(PdfFlowContext &flow, const PdfConstraints &c) {
    const double W = c.maxWidth;
    const double H = c.maxHeight;
    const bool bounded = c.heightBounded();
    const double inner = bounded ? std::max(0.0, H - padding.top - padding.bottom) : kPdfUnbounded;
    const double fresh = space->freshAvail(flow.page);
    const double freshInner = fresh - reservedHeight - padding.top - padding.bottom;
    // The reserve lets a column that shares its page with other content, such as a repeated head,
    // still count as being at the top. With a fresh height of 700, a reserve of 40 and padding of
    // 10 above and below, freshInner is 640, so an offered height of 660 is enough.
    const bool atTop = bounded && inner >= freshInner - kPdfEpsilon;
    const double childWidth = W == kPdfUnbounded ? kPdfUnbounded : std::max(0.0, W - padding.left - padding.right);
    const PdfConstraints childC{0, childWidth, 0, kPdfUnbounded};

    const int n = int(children.size());
    int i = ctx.startIndex;
    bool inChild = ctx.startInChild;
    double used = 0;
    drawn.clear();
    const auto drawWhole = [&](PdfElement &child) {
        drawn.emplace_back(i, used);
        used += child.box.height;
        ++i;
        inChild = false;
    };

    while (i < n) {
        PdfElement &child = *children[size_t(i)];
        if (!inChild) {
            // An earlier layout may have left this child cut part way. Unless the column resumes
            // inside it, the child goes back to the place it had before its first cut, or its
            // opening lines would be lost.
            if (const auto it = initialPlaces.find(i); it != initialPlaces.end()) child.applyPlace(*it->second);
        }
        // Measured at full height first, since the choice between moving and splitting needs the
        // child's whole height.
        child.layout(flow, childC);
        if (used + child.box.height <= inner) {
            drawWhole(child);
            // Without a height limit every child fits, so this is the only early end of a
            // measuring pass. The resulting height is then a lower bound, which is enough to tell
            // that the column is too tall.
            if (!bounded && used > flow.measureLimit) break;  // taller than any page already
            continue;
        }
        const bool tallerThanFresh = child.box.height > freshInner - kPdfEpsilon;
        // On a fresh page that so far holds only leading children, moving the next child would
        // strand them. With freshInner at 640, a heading of 30 and a paragraph of 630, the
        // paragraph would fit a page of its own, yet it is split here to stay with its heading.
        const bool onlyLead = atTop && !drawn.empty() && allBelow(drawn, lead);
        if (!inChild && !tallerThanFresh && !onlyLead) break;  // moves whole to the next page

        if (auto *oversize = dynamic_cast<PdfOversizeSplit *>(&child)) {
            std::optional<bool> asked;
            // With askFirst set, only a clear "no" from needsSplit keeps the normal form; no
            // answer counts as "yes". The child is laid out again after the switch because its
            // active form is now another element.
            if (oversize->askFirst && oversize->needsSplit) asked = oversize->needsSplit(fresh);
            if (!oversize->askFirst || !oversize->needsSplit || !asked || *asked) {
                oversize->forceSplit();
                child.layout(flow, childC);
            }
        }
        if (child.canContinue()) {
            // Kept from the first cut only, so that later layouts can return the child to its
            // state before any cut.
            if (!initialPlaces.count(i)) initialPlaces[i] = child.copyPlace();
            // The trial layout below moves the child's place on; this copy undoes it when no line
            // fits in the space left.
            const std::unique_ptr<PdfPlace> starting = child.copyPlace();
            child.layout(flow, childC.withMaxHeight(std::max(0.0, inner - used)));
            if (pdfFragmentEmpty(child.savePlace())) {
                if (starting) child.applyPlace(*starting);
                // An empty fragment waits for the next page, unless this already is a fresh page
                // with nothing on it. Waiting there would repeat on every page without progress.
                if (!drawn.empty() || !atTop) break;
                // Nothing of it fits even on a fresh page: drawn whole, overflowing the page.
                child.layout(flow, childC);
                drawWhole(child);
                break;
            }
            // The index is not advanced: the child is drawn in part, and inChild makes the next
            // fragment resume within it.
            drawn.emplace_back(i, used);
            used += child.box.height;
            inChild = true;
            break;
        }
        // This child cannot be cut, so it waits for a fresh page of its own and overflows only
        // there.
        if (!drawn.empty() || !atTop) break;
        drawWhole(child);  // taller than a page and never split: overflows
        break;
    }

    // Not done at the top of a page, where the next page would offer no more room and the column
    // would never advance. Resetting to the start position makes the next fragment draw the
    // leading children again.
    if ((i < n || inChild) && !atTop && bounded && !drawn.empty() && allBelow(drawn, lead)) {
        // The leading children would end the page alone: they wait for the next page.
        drawn.clear();
        i = ctx.startIndex;
        inChild = ctx.startInChild;
    }
    // The end index names the child to go on with: the one cut when endInChild is set, otherwise
    // the first not drawn.
    ctx.endIndex = i;
    ctx.endInChild = inChild;
    ctx.drew = !drawn.empty();

    box.width = c.constrainWidth(W == kPdfUnbounded ? 0 : W);
    // A bounded fragment claims all the height offered, even when its children need less or none
    // was drawn; a decoration therefore reaches down to the end of that height. Only a measuring
    // pass reports the height of the content.
    if (drawn.empty()) box.height = bounded ? H : 0;
    else box.height = bounded ? H : used + padding.top + padding.bottom;
    // The tops were collected without padding, which is added here once the list is final.
    for (const auto &[index, top] : drawn) {
        children[size_t(index)]->box.x = padding.left;
        children[size_t(index)]->box.y = padding.top + top;
    }
}

// A fragment without children returns before the decoration, so no empty frame is left at a page
// end. Every other fragment gets a complete frame of its own.
void PdfSpanColumn::paint(PdfFlowContext &flow) {
    if (drawn.empty()) return;
    if (decoration && flow.painter) {
        QPainter &p = *flow.painter;
        p.save();
        const QRectF rect(box.x, box.y, box.width, box.height);
        if (decoration->fill.isValid()) p.fillRect(rect, decoration->fill);
        if (decoration->borderColor.isValid() && decoration->borderWidth > 0) {
            p.setPen(QPen(decoration->borderColor, decoration->borderWidth));
            p.setBrush(Qt::NoBrush);
            // The pen is centred on its line, so the rectangle is drawn half a border width
            // inside. A border of 2 on a box 100 wide is drawn as a rectangle 98 wide, its outer
            // edge on the box edge.
            const double half = decoration->borderWidth / 2;
            p.drawRect(rect.adjusted(half, half, -half, -half));
        }
        p.restore();
    }
    for (const auto &d : drawn) paintAt(flow, *children[size_t(d.first)], box);
}

// The returned record belongs to the column and changes with its next layout or save; a caller
// that needs it longer must copy it. Child places are taken only where the fragment starts or ends
// inside a child.
PdfPlace *PdfSpanColumn::savePlace() {
    const int n = int(children.size());
    ctx.startChildPlace =
        ctx.startInChild && ctx.startIndex < n ? children[size_t(ctx.startIndex)]->copyPlace() : nullptr;
    ctx.endChildPlace = ctx.endInChild && ctx.endIndex < n ? children[size_t(ctx.endIndex)]->copyPlace() : nullptr;
    return &ctx;
}

// The end of the recorded fragment becomes the new start. A record running from child 2 into child
// 5 gives a start at 5 with startInChild set, and child 5 itself is moved past the part already
// drawn.
void PdfSpanColumn::continueAfter(const PdfPlace &record) {
    const auto &r = dynamic_cast<const SpanColumnContext &>(record);
    if (r.endInChild && r.endChildPlace && r.endIndex < int(children.size()))
        children[size_t(r.endIndex)]->continueAfter(*r.endChildPlace);
    ctx.startIndex = ctx.endIndex = r.endIndex;
    ctx.startInChild = ctx.endInChild = r.endInChild;
    ctx.drew = false;
}

// Restores the recorded position itself, so the same fragment can be laid out again, whereas
// continueAfter moves beyond it.
void PdfSpanColumn::applyPlace(const PdfPlace &record) {
    savePlace();
    applyFrom(dynamic_cast<const SpanColumnContext &>(record));
}

// Only the child the fragment starts in needs its place back; those after it are reset in layout
// from initialPlaces.
void PdfSpanColumn::applyFrom(const SpanColumnContext &record) {
    ctx.copyScalars(record);
    if (record.startInChild && record.startChildPlace && record.startIndex < int(children.size()))
        children[size_t(record.startIndex)]->applyPlace(*record.startChildPlace);
}

// --- Lead then span ---------------------------------------------------------------------------

LeadTailContext::LeadTailContext(const LeadTailContext &other)
    : PdfPlace(), leadDone(other.leadDone), leadPlaced(other.leadPlaced), leadWhole(other.leadWhole),
      tailPlaced(other.tailPlaced), leadPlace(copyOf(other.leadPlace)), tailPlace(copyOf(other.tailPlace)) {}

// With leadDone set, the lead is neither laid out nor painted and the gap is dropped, so the
// element starts directly with its tail.
PdfLeadThenSpan::PdfLeadThenSpan(PdfElementRef lead, PdfPageSpaceRef space, PdfElementRef tail, double gap, bool leadDone)
    : lead(std::move(lead)), tail(std::move(tail)), space(std::move(space)), gap(gap) {
    ctx.leadDone = leadDone;
}

// Draws the lead, then the tail in the height left. A lead that is cut ends the fragment, and the
// tail starts only once the lead is complete.
void PdfLeadThenSpan::layout(PdfFlowContext &flow, const PdfConstraints &c) {
    const double w0 = c.minWidth;
    const double W = c.maxWidth;
    const double H = c.maxHeight;
    const bool bounded = c.heightBounded();
    const PdfConstraints measuring{w0, W, 0, kPdfUnbounded};
    double width = w0;
    double consumed = 0;
    ctx.leadPlaced = ctx.leadWhole = ctx.tailPlaced = false;
    // Claims the offered height while marking nothing as placed, so this page shows neither part
    // and both are still due on the next one.
    const auto giveUp = [&] {
        ctx.leadPlaced = ctx.leadWhole = ctx.tailPlaced = false;
        box.width = c.constrainWidth(width);
        box.height = bounded ? H : 0;
    };
    const double fresh = space->freshAvail(flow.page);
    const bool atFreshTop = bounded && H >= fresh - kPdfEpsilon;

    if (!ctx.leadDone) {
        std::unique_ptr<PdfPlace> starting = lead->canContinue() ? lead->copyPlace() : nullptr;
        lead->layout(flow, measuring);
        if (lead->box.height > H + kPdfEpsilon) {
            if (!lead->canContinue()) {
                if (!atFreshTop) {
                    giveUp();
                    return;
                }
                // Taller than a whole page and never split: drawn whole at the top, overflowing,
                // so the element moves on; the tail follows on the next page.
                ctx.leadPlaced = ctx.leadWhole = true;
                lead->box.x = 0;
                lead->box.y = 0;
                box.width = c.constrainWidth(lead->box.width);
                box.height = c.constrainHeight(lead->box.height);
                return;
            }
            // The measuring pass may have moved the lead on, so it returns to its starting place
            // before being laid out in the real height. leadWhole stays false, which tells
            // continueAfter to resume the lead.
            if (starting) lead->applyPlace(*starting);
            lead->layout(flow, measuring.withMaxHeight(H));
            ctx.leadPlaced = true;
            lead->box.x = 0;
            lead->box.y = 0;
            box.width = c.constrainWidth(lead->box.width);
            box.height = c.constrainHeight(lead->box.height);
            return;
        }
        ctx.leadPlaced = ctx.leadWhole = true;
        width = std::max(width, lead->box.width);
        // The gap counts only in the fragment that completes the lead. A lead of 40 and a gap of 8
        // leave the tail 252 of an offered 300.
        consumed = lead->box.height + gap;
    }
    const double tailMax = bounded ? std::max(0.0, H - consumed) : kPdfUnbounded;
    tail->layout(flow, PdfConstraints{w0, W, 0, tailMax});
    ctx.tailPlaced = true;
    // On a fresh page the lead stays even without a line of the tail, because giving up there
    // would repeat on every page.
    if (ctx.leadWhole && bounded && H < fresh - kPdfEpsilon && pdfFragmentEmpty(tail->savePlace())) {
        giveUp();  // the lead would end the page without a line of its tail
        return;
    }
    box.width = c.constrainWidth(std::max(width, tail->box.width));
    box.height = c.constrainHeight(tail->box.height + consumed);
    if (ctx.leadPlaced) {
        lead->box.x = 0;
        lead->box.y = 0;
    }
    tail->box.x = 0;
    tail->box.y = consumed;
}

void PdfLeadThenSpan::paint(PdfFlowContext &flow) {
    if (ctx.leadPlaced) paintAt(flow, *lead, box);
    if (ctx.tailPlaced) paintAt(flow, *tail, box);
}

PdfPlace *PdfLeadThenSpan::savePlace() {
    ctx.leadPlace = lead->canContinue() ? lead->copyPlace() : nullptr;
    ctx.tailPlace = tail->copyPlace();
    return &ctx;
}

// A part that was drawn moves past its fragment; one that was not returns to its recorded place,
// since a layout that gave up may still have moved it. A lead drawn whole counts as done from here
// on.
void PdfLeadThenSpan::continueAfter(const PdfPlace &record) {
    const auto &r = dynamic_cast<const LeadTailContext &>(record);
    ctx.leadDone = r.leadDone || r.leadWhole;
    if (r.leadPlaced && !r.leadWhole && r.leadPlace) lead->continueAfter(*r.leadPlace);
    else if (r.leadPlace) lead->applyPlace(*r.leadPlace);
    if (r.tailPlaced && r.tailPlace) tail->continueAfter(*r.tailPlace);
    else if (r.tailPlace) tail->applyPlace(*r.tailPlace);
}

// Saving first refreshes this element's own places, which the checks below use: a part is restored
// only when both it and the record have a place.
void PdfLeadThenSpan::applyPlace(const PdfPlace &record) {
    savePlace();
    const auto &r = dynamic_cast<const LeadTailContext &>(record);
    ctx.leadDone = r.leadDone;
    ctx.leadPlaced = r.leadPlaced;
    ctx.leadWhole = r.leadWhole;
    ctx.tailPlaced = r.tailPlaced;
    if (r.leadPlace && ctx.leadPlace) lead->applyPlace(*r.leadPlace);
    if (r.tailPlace && ctx.tailPlace) tail->applyPlace(*r.tailPlace);
}

// --- Marker beside span -----------------------------------------------------------------------

MarkerContext::MarkerContext(const MarkerContext &other)
    : PdfPlace(), markerPending(other.markerPending), empty(other.empty), bodyPlace(copyOf(other.bodyPlace)) {}

PdfMarkerBesideSpan::PdfMarkerBesideSpan(PdfElementRef marker, PdfElementRef body, PdfPageSpaceRef space)
    : marker(std::move(marker)), body(std::move(body)), space(std::move(space)) {}

// The marker takes its natural width and the body exactly the rest: a marker of 18 in a width of
// 500 leaves 482. The marker is measured on continuation pages too, so the body keeps its indent
// there although no marker is painted.
void PdfMarkerBesideSpan::layout(PdfFlowContext &flow, const PdfConstraints &c) {
    const double W = c.maxWidth;
    const double H = c.maxHeight;
    const bool bounded = c.heightBounded();
    marker->layout(flow, PdfConstraints{0, kPdfUnbounded, 0, H});
    const double m = marker->box.width;
    const double b = W == kPdfUnbounded ? kPdfUnbounded : std::max(0.0, W - m);
    body->layout(flow, PdfConstraints{b == kPdfUnbounded ? 0 : b, b, 0, H});
    // Only a bounded fragment can be empty; measured whole, the body takes its own height.
    ctx.empty = bounded && ctx.markerPending && pdfFragmentEmpty(body->savePlace());
    if (ctx.empty && space && H >= space->freshAvail(flow.page) - kPdfEpsilon) {
        // Not even the first line fits on a whole fresh page: the first line goes there anyway.
        body->layout(flow, PdfConstraints{b == kPdfUnbounded ? 0 : b, b, 0, kPdfUnbounded});
        ctx.empty = false;
    }
    const double bodyWidth = b == kPdfUnbounded ? body->box.width : b;
    // The marker must not stand at a page end without its text. The fragment takes the whole
    // height and paints nothing, so both start together on the next page.
    if (ctx.empty) {
        box.width = c.constrainWidth(m + bodyWidth);
        box.height = c.constrainHeight(H);
        return;
    }
    box.width = c.constrainWidth(m + bodyWidth);
    // The marker adds to the height only where it is painted; on later pages the body alone
    // decides.
    box.height = c.constrainHeight(std::max(ctx.markerPending ? marker->box.height : 0.0, body->box.height));
    marker->box.x = 0;
    marker->box.y = 0;
    body->box.x = m;
    body->box.y = 0;
}

void PdfMarkerBesideSpan::paint(PdfFlowContext &flow) {
    if (ctx.empty) return;
    if (ctx.markerPending) paintAt(flow, *marker, box);
    paintAt(flow, *body, box);
}

PdfPlace *PdfMarkerBesideSpan::savePlace() {
    ctx.bodyPlace = body->copyPlace();
    return &ctx;
}

void PdfMarkerBesideSpan::continueAfter(const PdfPlace &record) {
    const auto &r = dynamic_cast<const MarkerContext &>(record);
    // The marker is still due only if it was due before and the fragment came out empty. Once
    // painted, it is not repeated.
    ctx.markerPending = r.markerPending ? r.empty : false;
    if (r.bodyPlace) body->continueAfter(*r.bodyPlace);
}

void PdfMarkerBesideSpan::applyPlace(const PdfPlace &record) {
    savePlace();
    const auto &r = dynamic_cast<const MarkerContext &>(record);
    ctx.markerPending = r.markerPending;
    ctx.empty = r.empty;
    if (r.bodyPlace && ctx.bodyPlace) body->applyPlace(*r.bodyPlace);
}

// --- Oversize split ---------------------------------------------------------------------------

OversizeContext::OversizeContext(const OversizeContext &other)
    : PdfPlace(), split(other.split), inner(copyOf(other.inner)) {}

PdfOversizeSplit::PdfOversizeSplit(PdfElementRef normal, Builder build, PdfPageSpaceRef space, NeedsSplit needsSplit,
                                   bool askFirst)
    : normal(std::move(normal)), askFirst(askFirst), build(std::move(build)), space(std::move(space)),
      needsSplit(std::move(needsSplit)) {}

// Shows the normal form until a measuring pass finds it too tall for a fresh page, then builds the
// spanning form and lays that out instead. With 650 available on a fresh page and no answer from
// needsSplit, a normal height of 620 stays and one of 800 switches.
void PdfOversizeSplit::layout(PdfFlowContext &flow, const PdfConstraints &c) {
    justSwitched = false;
    if (!split) {
        normal->layout(flow, c);
        const double fresh = space->freshAvail(flow.page);
        const auto takeNormal = [&] {
            normal->box.x = 0;
            normal->box.y = 0;
            box.width = normal->box.width;
            box.height = normal->box.height;
        };
        // A bounded height says how much of this page is left, not whether the element is too
        // tall, so nothing is decided on it. Once the spanning form exists the choice is not made
        // again here; the split flag then follows forceSplit or a restored place.
        if (oversize || c.heightBounded()) {
            takeNormal();
            return;
        }
        std::optional<bool> answer = needsSplit ? needsSplit(fresh) : std::nullopt;
        if (!answer) answer = normal->box.height > fresh - kPdfEpsilon;
        if (!*answer) {
            takeNormal();
            return;
        }
        bool started = false;
        if (normal->canContinue()) {
            // Tells the builder when the normal form is a column already starting past its first
            // child, so that the spanning form can take this into account.
            if (const auto *column = dynamic_cast<const SpanColumnContext *>(normal->savePlace()))
                started = column->startIndex > 0;
        }
        oversize = build(started);
        split = true;
        justSwitched = true;
    }
    oversize->layout(flow, c);
    oversize->box.x = 0;
    oversize->box.y = 0;
    box.width = oversize->box.width;
    box.height = oversize->box.height;
}

void PdfOversizeSplit::paint(PdfFlowContext &flow) { paintAt(flow, *active(), box); }

PdfPlace *PdfOversizeSplit::savePlace() {
    ctx.split = split;
    ctx.inner = active()->copyPlace();
    return &ctx;
}

// A place describes one form only, so a record taken in the other form is ignored.
void PdfOversizeSplit::continueAfter(const PdfPlace &record) {
    const auto &r = dynamic_cast<const OversizeContext &>(record);
    if (!r.inner || r.split != split) return;
    active()->continueAfter(*r.inner);
}

void PdfOversizeSplit::applyPlace(const PdfPlace &record) {
    savePlace();
    applyFrom(dynamic_cast<const OversizeContext &>(record));
}

void PdfOversizeSplit::applyFrom(const OversizeContext &record) {
    // A caller such as PdfLeadThenSpan copies the place, measures, then restores the copy. If the
    // measuring made the switch, that older copy would bring the normal form back. It is ignored
    // once; after that the flag is cleared.
    if (justSwitched && !record.split) {
        // The place saved before the measuring pass that made the switch.
        justSwitched = false;
        return;
    }
    // A record of the spanning form has nothing to apply to until that form has been built.
    if (record.split && !oversize) return;
    split = record.split;
    if (record.inner) active()->applyPlace(*record.inner);
}

// Builds the spanning form at most once and keeps it. Since justSwitched is not set, applying an
// older place of the normal form does switch back.
void PdfOversizeSplit::forceSplit() {
    if (!oversize) oversize = build(false);
    split = true;
}

// --- Gap before -------------------------------------------------------------------------------

void PdfGapBefore::layout(PdfFlowContext &flow, const PdfConstraints &c) {
    // The tracker is shared between gaps, and the first one laid out on a page finds another page
    // in it and drops its gap. As that layout also updates the tracker, the answer is remembered
    // for repeated layouts: on page 3 the first block keeps a gap of 0 however often it is
    // measured, while the next block gets its full gap.
    const bool atTop = lastPage == flow.page ? lastAtTop : tracker->page != flow.page;
    lastPage = flow.page;
    lastAtTop = atTop;
    tracker->page = flow.page;
    appliedGap = atTop ? 0 : gap;
    PdfConstraints childC = c;
    // The child may use only what the gap leaves: with a gap of 12 and 200 offered, it gets 188,
    // and the 12 are added back to this box.
    if (c.heightBounded()) {
        childC.maxHeight = std::max(0.0, c.maxHeight - appliedGap);
        childC.minHeight = std::max(0.0, c.minHeight - appliedGap);
    }
    child->layout(flow, childC);
    child->box.x = 0;
    child->box.y = appliedGap;
    box.width = child->box.width;
    box.height = child->box.height + appliedGap;
}

// --- Block positions --------------------------------------------------------------------------

void BlockPositionRegistry::recordIfAbsent(const QString &blockId, const QRectF &rect, int page) {
    // The first rectangle wins, so a block running over several pages is found where it starts.
    // The index points into positions, which keeps the order of recording; both must grow
    // together.
    if (m_index.contains(blockId)) return;
    m_index.insert(blockId, int(positions.size()));
    positions.emplace_back(blockId, BlockPosition{page, rect});
}

// Pages count from 1 here, as PdfBlockProbe records them, and not from 0 as in the flow context.
std::vector<std::pair<QString, BlockPosition>> BlockPositionRegistry::blocksOnPage(int page) const {
    std::vector<std::pair<QString, BlockPosition>> out;
    for (const auto &entry : positions)
        if (entry.second.page == page) out.push_back(entry);
    return out;
}

std::optional<BlockPosition> BlockPositionRegistry::position(const QString &blockId) const {
    const auto it = m_index.constFind(blockId);
    if (it == m_index.constEnd()) return std::nullopt;
    return positions[size_t(it.value())].second;
}

void PdfBlockProbe::layout(PdfFlowContext &flow, const PdfConstraints &c) {
    child->layout(flow, c);
    child->box.x = 0;
    child->box.y = 0;
    box.width = child->box.width;
    box.height = child->box.height;
}

// Recorded while painting, because layouts can be repeated and the final position is known only
// now. On a page 842 high, a box at 100 from the top and 50 high gets a lower edge at 692.
void PdfBlockProbe::paint(PdfFlowContext &flow) {
    paintAt(flow, *child, box);
    if (box.width <= 0 && box.height <= 0) return;
    // Page coordinates run up from the page's lower left corner.
    const QRectF rect(box.x, flow.pageHeight - box.y - box.height, box.width, box.height);
    registry->recordIfAbsent(blockId, rect, flow.page + 1);
}

// --- Fitted images ----------------------------------------------------------------------------

PdfFitImage::PdfFitImage(QByteArray image, double width, double height, double maxHeight, bool isInline)
    : image(std::move(image)), width(width), height(height), maxHeight(maxHeight), isInline(isInline) {
    // Read from the member, as the parameter of the same name has been moved from. An image that
    // fails to decode still takes its space in layout, but paint draws nothing.
    if (!m_decoded.loadFromData(this->image)) {
        qWarning() << "[PdfSemanticRenderer] An image of" << this->image.size() << "bytes could not be decoded";
    } else if (m_decoded.height() > 0) {
        m_aspect = double(m_decoded.width()) / m_decoded.height();
    }
}

namespace {

// The image fitted inside an area keeping its proportions, centred.
QRectF fitted(double aspect, double areaW, double areaH) {
    // Full width is tried first, then full height. In an area of 100 by 100, an aspect of 2 gives
    // 100 by 50 placed 25 down, and an aspect of 0.5 gives 50 by 100 placed 25 in.
    double w = areaW, h = areaW / aspect;
    if (h > areaH) {
        h = areaH;
        w = areaH * aspect;
    }
    return QRectF((areaW - w) / 2, (areaH - h) / 2, w, h);
}

} // namespace

void PdfFitImage::layout(PdfFlowContext &, const PdfConstraints &c) {
    const double W = c.maxWidth;
    if (isInline) {
        double areaW = width, areaH = height;
        const double d = areaW;
        // Set before shrinking, so a narrow line reduces only the image. An image of 200 by 40 in
        // a width of 100 is fitted to 100 by 20, while the box stays 40 high and the image area
        // sits 10 down.
        box.height = areaH;
        if (W != kPdfUnbounded && d > W) {
            areaW = width * W / d;
            areaH = height * W / d;
        }
        box.width = areaW;
        m_drawn = fitted(m_aspect, areaW, areaH);
        // Centred vertically in the line, which keeps its height.
        m_drawn.moveTop((box.height - areaH) / 2 + m_drawn.top());
        return;
    }
    // The smaller of the two scales applies. An image of 400 by 300 in a width of 200 starts at
    // 0.5; its height of 150 exceeds a maxHeight of 120, so the scale becomes 0.4 and the box 160
    // by 120.
    double scale = W != kPdfUnbounded && W < width ? W / width : 1;
    if (height * scale > maxHeight) scale = maxHeight / height;
    if (scale >= 1) {
        box.width = width;
        box.height = height;
        m_drawn = fitted(m_aspect, width, height);
    } else {
        box.width = width * scale;
        box.height = height * scale;
        // When scaled, the image fills the box exactly, so the given width and height must carry
        // its proportions; the unscaled branch fits it by its decoded aspect instead.
        m_drawn = QRectF(0, 0, box.width, box.height);
    }
}

void PdfFitImage::paint(PdfFlowContext &flow) {
    if (!flow.painter || m_decoded.isNull()) return;
    const QRectF target = m_drawn.translated(box.x, box.y);
    flow.painter->drawImage(target, m_decoded);
}

} // namespace zd
