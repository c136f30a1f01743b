/*
 * Lays out and paints tables that continue across pages, along with the cell rules and padded
 * boxes they use. A table's layout starts at the row held in its context, places rows until the
 * height runs out, and writes the stopping point back to the same context. A row too tall for a
 * fresh page can be cut into fragments, for which its span cells are laid out in place of the
 * normal ones. Painting replays the list of drawn rows from the last layout, so layout has to come
 * first. To go on, the caller saves the place after layout and hands that record to the continuing
 * table before its next layout.
 */
#include "export/renderers/pdf_table.h"

#include <QPainter>

#include <algorithm>

namespace zd {

namespace {

// Slack for comparing cell heights with the remaining space, so that rounding in a value such as
// maxHeight - used does not cut a row that fits exactly.
constexpr double kRowFit = 1e-4;

// Minimum and maximum width are the same, so a cell takes its column's width whatever its content
// would need.
PdfConstraints exactWidth(double w, double maxHeight = kPdfUnbounded) { return PdfConstraints{w, w, 0, maxHeight}; }

// Copies the places themselves, not just the pointers, since laying out a cell again changes its
// live place. Null entries are kept so that an index still names the same cell.
std::vector<std::shared_ptr<PdfPlace>> copies(const std::vector<std::shared_ptr<PdfPlace>> &places) {
    std::vector<std::shared_ptr<PdfPlace>> out;
    out.reserve(places.size());
    for (const auto &p : places) out.push_back(p ? std::shared_ptr<PdfPlace>(p->copy()) : nullptr);
    return out;
}

} // namespace

// The two flags let a caller paint the fill before the content and the lines after it. Lines are
// filled strips inside the rectangle, so they add nothing to the layout size. Without a painter
// there is nothing to do.
void pdfPaintCellRules(PdfFlowContext &ctx, const QRectF &rect, const PdfCellRules &rules, bool fill, bool lines) {
    if (!ctx.painter) return;
    QPainter &p = *ctx.painter;
    if (fill && rules.fill.isValid()) p.fillRect(rect, rules.fill);
    if (!lines) return;
    if (rules.bottom > 0) p.fillRect(QRectF(rect.x(), rect.bottom() - rules.bottom, rect.width(), rules.bottom), rules.rule);
    if (rules.right > 0) p.fillRect(QRectF(rect.right() - rules.right, rect.y(), rules.right, rect.height()), rules.rule);
    if (rules.frame > 0) {
        const double f = rules.frame;
        p.fillRect(QRectF(rect.x(), rect.y(), rect.width(), f), rules.rule);
        p.fillRect(QRectF(rect.x(), rect.bottom() - f, rect.width(), f), rules.rule);
        p.fillRect(QRectF(rect.x(), rect.y(), f, rect.height()), rules.rule);
        p.fillRect(QRectF(rect.right() - f, rect.y(), f, rect.height()), rules.rule);
    }
}

PdfInsetBox::PdfInsetBox(PdfElementRef child, PdfPadding padding, QColor bar, double barWidth,
                         std::optional<PdfCellRules> rules, double minHeight)
    : child(std::move(child)), padding(padding), bar(bar), barWidth(barWidth), rules(std::move(rules)),
      minHeight(minHeight) {}

// The child gets what the padding leaves: with a maximum width of 100 and 8 on both sides it is
// laid out at exactly 84. The lower limits of 1 and 0 keep the child's constraints from going
// negative when the padding is larger than the space.
void PdfInsetBox::layout(PdfFlowContext &ctx, const PdfConstraints &c) {
    const double w =
        c.maxWidth == kPdfUnbounded ? kPdfUnbounded : std::max(1.0, c.maxWidth - padding.left - padding.right);
    const double h = c.heightBounded() ? std::max(0.0, c.maxHeight - padding.top - padding.bottom) : kPdfUnbounded;
    child->layout(ctx, PdfConstraints{w == kPdfUnbounded ? 0 : w, w, 0, h});
    child->box.x = padding.left;
    child->box.y = padding.top;
    box.width = c.constrainWidth(child->box.width + padding.left + padding.right);
    box.height = std::max({child->box.height + padding.top + padding.bottom, c.minHeight, minHeight});
    // This has to follow the box height, which a minimum can stretch. In a box 40 high with bottom
    // padding 4, a child of 12 starts at 24.
    if (alignBottom) child->box.y = box.height - padding.bottom - child->box.height;
    // Under a height limit the child may have placed nothing; paint then leaves out the bar and
    // the child but still draws the fill and lines.
    empty = c.heightBounded() && pdfFragmentEmpty(child->savePlace());
}

void PdfInsetBox::paint(PdfFlowContext &ctx) {
    const QRectF rect(box.x, box.y, box.width, box.height);
    if (rules) pdfPaintCellRules(ctx, rect, *rules, true, false);
    if (!empty) {
        if (ctx.painter && barWidth > 0) ctx.painter->fillRect(QRectF(box.x, box.y, barWidth, box.height), bar);
        paintAt(ctx, *child, box);
    }
    if (rules) pdfPaintCellRules(ctx, rect, *rules, false, true);
}

// Builds the span cells on first use and keeps them, because their reading positions must survive
// from one fragment to the next. The place of a cell that can continue is stored too, as the point
// fragment() goes back to when it starts the row. Without a builder these are the same elements as
// the normal cells.
const std::vector<PdfElementRef> &PdfTableRowSpec::spanCells() {
    if (m_built) return m_spanCells;
    m_built = true;
    m_spanCells = spanCellsBuilder ? spanCellsBuilder() : cells;
    m_initial.clear();
    for (const PdfElementRef &cell : m_spanCells)
        m_initial.push_back(cell->canContinue() ? std::shared_ptr<PdfPlace>(cell->copyPlace()) : nullptr);
    return m_spanCells;
}

// A copy belongs to no table, and its cell places are separate copies, so later layouts do not
// alter a saved record.
SplitTableContext::SplitTableContext(const SplitTableContext &other)
    : PdfPlace(), table(nullptr), row(other.row), started(other.started), startDone(other.startDone),
      startCellPlaces(copies(other.startCellPlaces)), endRow(other.endRow), endStarted(other.endStarted),
      endDone(other.endDone), endCellPlaces(copies(other.endCellPlaces)), drew(other.drew) {}

// Leaves out the cell places and the table pointer: the places belong to the record, and
// savePlace() rebuilds them from the cells.
void SplitTableContext::copyScalars(const SplitTableContext &other) {
    row = other.row;
    started = other.started;
    startDone = other.startDone;
    endRow = other.endRow;
    endStarted = other.endStarted;
    endDone = other.endDone;
    drew = other.drew;
}

QString SplitTableContext::toString() const {
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("SplitTableContext row: %1 started: %2 -> %3 %4").arg(row).arg(b(started)).arg(endRow).arg(b(endStarted));
}

PdfSplitTable::PdfSplitTable(std::optional<PdfTableBorder> border, std::vector<PdfTableRowSpecRef> rows,
                             PdfPageSpaceRef space, int startRow, std::vector<std::vector<double>> widths,
                             double reservedHeight, bool cutRows)
    : border(std::move(border)), rows(std::move(rows)), widths(std::move(widths)), space(std::move(space)),
      reservedHeight(reservedHeight), cutRows(cutRows) {
    ctx.table = this;
    ctx.row = ctx.endRow = startRow;
}

// Height a table gets at the top of an empty page: with 700 available and 40 reserved it is 660.
// Without page accounting it is unbounded, so no row counts as too tall for a page and none is
// newly cut.
double PdfSplitTable::freshHeight(const PdfFlowContext &flow) const {
    return space ? space->freshAvail(flow.page) - reservedHeight : kPdfUnbounded;
}

double PdfSplitTable::rowWidth(int row) const {
    double w = 0;
    if (row >= 0 && row < int(widths.size()))
        for (double x : widths[size_t(row)]) w += x;
    return w;
}

// Depends on headerTooTall, which layout() must set first; a header taller than a fresh page would
// leave no room for rows.
bool PdfSplitTable::repeatHeader() const { return !rows.empty() && rows.front()->isHeader && !headerTooTall; }

bool PdfSplitTable::moreRemains() const { return ctx.endStarted || ctx.endRow < int(rows.size()); }

// Lays out the row uncut and returns the height of its tallest cell. That height is known only
// after the first pass, so stretched rows need a second one that forces it on the cells. A cell
// without a matching width gets width 0.
double PdfSplitTable::layoutNormal(PdfFlowContext &flow, int row) {
    PdfTableRowSpec &spec = *rows[size_t(row)];
    const std::vector<double> &w = widths[size_t(row)];
    double h = 0, x = 0;
    for (size_t i = 0; i < spec.cells.size(); ++i) {
        const double cw = i < w.size() ? w[i] : 0;
        spec.cells[i]->layout(flow, exactWidth(cw));
        h = std::max(h, spec.cells[i]->box.height);
    }
    for (size_t i = 0; i < spec.cells.size(); ++i) {
        const double cw = i < w.size() ? w[i] : 0;
        if (spec.stretch) spec.cells[i]->layout(flow, PdfConstraints{cw, cw, h, h});
        spec.cells[i]->box.x = x;
        spec.cells[i]->box.y = 0;
        x += cw;
    }
    return h;
}

// Negative means not yet measured. Heights stay cached until the number of rows changes, and a
// cached answer does not lay the cells out again, so their boxes may be from another layout.
double PdfSplitTable::rowHeight(PdfFlowContext &flow, int row) {
    if (m_rowHeights.size() != rows.size()) m_rowHeights.assign(rows.size(), -1);
    double &h = m_rowHeights[size_t(row)];
    if (h < 0) h = layoutNormal(flow, row);
    return h;
}

// One entry per span cell, null where the cell has ended or cannot continue. The places are read
// from the live cells, so they reflect whatever layout ran last.
std::vector<std::shared_ptr<PdfPlace>> PdfSplitTable::cellContexts(int row, const std::vector<bool> &done) {
    std::vector<std::shared_ptr<PdfPlace>> out;
    if (row < 0 || row >= int(rows.size())) return out;
    const auto &cells = rows[size_t(row)]->spanCells();
    for (size_t i = 0; i < cells.size(); ++i) {
        const bool ended = i < done.size() && done[i];
        out.push_back(!ended && cells[i]->canContinue() ? std::shared_ptr<PdfPlace>(cells[i]->copyPlace()) : nullptr);
    }
    return out;
}

// Tries to place the next piece of a row in the available height. Returns nothing, with the
// continuable cells put back where they were, if some unfinished cell cannot make progress;
// otherwise it tells which cells are done and whether the row has ended.
std::optional<PdfSplitTable::Fragment> PdfSplitTable::fragment(PdfFlowContext &flow, int row, bool first,
                                                               const std::vector<bool> &done, double available) {
    PdfTableRowSpec &spec = *rows[size_t(row)];
    const auto &cells = spec.spanCells();
    const auto &initial = spec.initialCellPlaces();
    const std::vector<double> &w = widths[size_t(row)];
    const size_t n = cells.size();
    // A row being started must begin at its stored places, as an earlier attempt may have moved
    // the cells on.
    if (first)
        for (size_t i = 0; i < n; ++i)
            if (initial[i]) cells[i]->applyPlace(*initial[i]);
    std::vector<bool> toLay(n);
    for (size_t i = 0; i < n; ++i) {
        const bool d = i < done.size() && done[i];
        // A cell that cannot continue belongs to the row's first fragment and is not laid out
        // again in later ones.
        toLay[i] = d ? false : (first ? true : cells[i]->canContinue());
    }
    std::vector<std::unique_ptr<PdfPlace>> starts(n);
    std::vector<double> heights(n, 0);
    double tallest = 0;
    const auto widthOf = [&](size_t i) { return i < w.size() ? w[i] : 0.0; };
    for (size_t i = 0; i < n; ++i) {
        if (!toLay[i]) continue;
        // Layout moves a cell's place, so the start is kept for the second, height-limited pass
        // and for undoing a failed attempt.
        if (cells[i]->canContinue()) starts[i] = cells[i]->copyPlace();
        cells[i]->layout(flow, exactWidth(widthOf(i)));
        heights[i] = cells[i]->box.height;
        tallest = std::max(tallest, heights[i]);
    }
    // The first pass has no height limit and shows what is left of the cells. If the tallest
    // remainder fits, the row ends here: remainders of 30 and 90 with 100 available give a final
    // fragment 90 high.
    if (tallest <= available + kRowFit) return Fragment{std::vector<bool>(n, true), true, tallest, toLay};
    std::vector<bool> newDone(n);
    for (size_t i = 0; i < n; ++i) {
        const bool d = i < done.size() && done[i];
        newDone[i] = d ? true : (first ? false : !cells[i]->canContinue());
    }
    bool ok = true;
    double height = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!toLay[i]) continue;
        // Such a cell cannot be cut, so it must fit whole or the fragment is refused.
        if (!cells[i]->canContinue()) {
            if (heights[i] > available + kRowFit) ok = false;
            newDone[i] = true;
            height = std::max(height, heights[i]);
            continue;
        }
        // Back to the start before laying out again. With 100 available and remainders of 60 and
        // 250, the first cell is laid out whole and marked done, while the second gets a limit of
        // 100 and stays open.
        cells[i]->applyPlace(*starts[i]);
        if (heights[i] > available + kRowFit) {
            cells[i]->layout(flow, exactWidth(widthOf(i), std::max(0.0, available)));
            if (pdfFragmentEmpty(cells[i]->savePlace())) ok = false;
        } else {
            cells[i]->layout(flow, exactWidth(widthOf(i)));
            newDone[i] = true;
        }
        height = std::max(height, cells[i]->box.height);
    }
    if (ok) return Fragment{newDone, false, height, toLay};
    // The caller may try again, for instance without the repeated header, and must find the cells
    // at the same start.
    for (size_t i = 0; i < n; ++i)
        if (starts[i]) cells[i]->applyPlace(*starts[i]);
    return std::nullopt;
}

// Fills drawnRows from the context's start and returns whether any row content was placed. A
// repeated header alone does not count, so a page holding nothing else is reported as empty. The
// start fields stay untouched, which allows a second call from the same point.
bool PdfSplitTable::layoutFragment(PdfFlowContext &flow, double maxHeight, bool withHeader) {
    drawnRows.clear();
    const int count = int(rows.size());
    int r = ctx.row;
    bool started = ctx.started;
    std::vector<bool> done = ctx.startDone;
    // Needed even when no header is drawn here: the height decides below whether a row would fit
    // on the next page, and the cells' boxes are used when the header is painted.
    const double h0 = count > 0 ? layoutNormal(flow, 0) : 0;
    const double limit = maxHeight + kPdfEpsilon;
    const double fresh = freshHeight(flow);
    double used = 0;
    bool placed = false;
    const auto finish = [&] {
        ctx.endRow = r;
        ctx.endStarted = started;
        ctx.endDone = started ? done : std::vector<bool>{};
        ctx.drew = placed;
    };
    if (withHeader && r < count) {
        if (h0 > limit) {
            finish();
            box = PdfBox{0, 0, rowWidth(0), 0};
            return false;
        }
        drawnRows.push_back(DrawnRow{0, false, 0, h0, {}, false});
        used = h0;
    }
    while (r < count) {
        if (started) {
            // The row was cut earlier, so it goes on from its cells' places. If it is cut again, r
            // stays on it and the finished cells are carried over in done.
            const auto f = fragment(flow, r, false, done, maxHeight - used);
            if (!f) break;
            drawnRows.push_back(DrawnRow{r, true, used, f->height, f->laidOut, false});
            placed = true;
            used += f->height;
            if (!f->ended) {
                done = f->done;
                break;
            }
            ++r;
            started = false;
            done.clear();
            continue;
        }
        const double h = layoutNormal(flow, r);
        if (used + h <= limit) {
            drawnRows.push_back(DrawnRow{r, false, used, h, {}, false});
            used += h;
            ++r;
            placed = true;
            // A measuring pass only asks whether the rest fits: once taller than a page it stops.
            if (maxHeight == kPdfUnbounded && used > flow.measureLimit) break;
            continue;
        }
        if (!cutRows) break;
        // On the next page the row would share the space with a repeated header. With 700 fresh
        // and a header of 20, a row of 670 needs 690 and moves whole, while one of 690 needs 710
        // and is cut here.
        if (h + (r > 0 && repeatHeader() ? h0 : 0) <= fresh + kPdfEpsilon) break;  // moves whole to the next page
        const auto f = fragment(flow, r, true, std::vector<bool>(rows[size_t(r)]->spanCells().size(), false),
                                maxHeight - used);
        if (!f) break;
        drawnRows.push_back(DrawnRow{r, true, used, f->height, f->laidOut, false});
        placed = true;
        used += f->height;
        if (!f->ended) {
            started = true;
            done = f->done;
            break;
        }
        ++r;
    }
    finish();
    double width = 0;
    for (const DrawnRow &d : drawnRows) width = std::max(width, rowWidth(d.row));
    box = PdfBox{0, 0, width, used};
    return placed;
}

// Tries up to three ways to make progress: with the repeated header, then without it, then the
// next row clipped. The last two apply only at the top of a page, since lower down the table can
// simply wait for the next one.
void PdfSplitTable::layout(PdfFlowContext &flow, const PdfConstraints &c) {
    const double fresh = freshHeight(flow);
    const double H = c.maxHeight;
    const bool atTop = c.heightBounded() && H >= fresh - kPdfEpsilon;
    headerTooTall = !rows.empty() && layoutNormal(flow, 0) > fresh + kPdfEpsilon;
    // A header row that was itself cut continues at row 0 and therefore gets no second header
    // above it.
    const bool continuing = ctx.row > 0;
    const bool withHeader = continuing && repeatHeader();
    bool placed = layoutFragment(flow, H, withHeader);
    // The header may take just the space the row needs. With 700 fresh and a header of 100, an
    // uncuttable cell of 650 in a cut row fails in the remaining 600 but fits without the header.
    if (!placed && atTop && continuing && repeatHeader()) placed = layoutFragment(flow, H, false);
    if (!placed && atTop && ctx.row < int(rows.size())) {
        // Nothing of the next row can be placed even on a fresh page: it is drawn here whole,
        // clipped to the page, and the table goes on after it.
        drawnRows.clear();
        const int r = ctx.row;
        const double h = layoutNormal(flow, r);
        drawnRows.push_back(DrawnRow{r, false, 0, std::min(h, H), {}, true});
        // Moving past the row guarantees progress; otherwise the following page would meet the
        // same row again.
        ctx.endRow = r + 1;
        ctx.endStarted = false;
        ctx.endDone.clear();
        ctx.drew = true;
        box = PdfBox{0, 0, rowWidth(r), std::min(h, H)};
    }
    box.width = c.constrainWidth(box.width);
}

// Fills and cells come first, then the row lines, then the border and grid, so that no later row's
// fill covers a line already drawn.
void PdfSplitTable::paint(PdfFlowContext &flow) {
    QPainter *p = flow.painter;
    const double x0 = box.x, top = box.y;
    for (const DrawnRow &d : drawnRows) {
        PdfTableRowSpec &spec = *rows[size_t(d.row)];
        const QRectF rowRect(x0, top + d.top, box.width, d.height);
        if (spec.decoration) pdfPaintCellRules(flow, rowRect, *spec.decoration, true, false);
        const std::vector<double> &w = widths[size_t(d.row)];
        const auto &cells = d.fragment ? spec.spanCells() : spec.cells;
        double x = x0;
        for (size_t i = 0; i < cells.size(); ++i) {
            const double cw = i < w.size() ? w[i] : 0;
            const QRectF cellRect(x, top + d.top, cw, d.height);
            if (d.fragment && spec.cellDecorations && i < spec.cellDecorations->size())
                pdfPaintCellRules(flow, cellRect, (*spec.cellDecorations)[i], true, true);
            // A cell that ended in an earlier fragment still gets its decoration and its column
            // space, but its content is not painted again.
            const bool laid = !d.fragment || (i < d.laidOut.size() && d.laidOut[i]);
            if (laid) {
                if (p) {
                    p->save();
                    // Keeps content inside its cell, which also cuts off a row recorded at less
                    // than its full height.
                    p->setClipRect(cellRect, Qt::IntersectClip);
                }
                PdfElement &cell = *cells[i];
                // The cell is moved to page coordinates for painting only; its layout box is put
                // back afterwards.
                const PdfBox own = cell.box;
                cell.box.x = x;
                cell.box.y = top + d.top;
                cell.paint(flow);
                cell.box = own;
                if (p) p->restore();
            }
            x += cw;
        }
    }
    for (const DrawnRow &d : drawnRows) {
        const PdfTableRowSpec &spec = *rows[size_t(d.row)];
        if (spec.decoration) pdfPaintCellRules(flow, QRectF(x0, top + d.top, box.width, d.height), *spec.decoration, false, true);
    }
    if (border && p && !drawnRows.empty() && box.height > 0) {
        p->save();
        p->setPen(QPen(border->color, border->width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p->setBrush(Qt::NoBrush);
        // The frame lies inside the table's box, so nothing is drawn past the page margins.
        const double h = border->width / 2;
        p->drawRect(QRectF(x0 + h, top + h, box.width - 2 * h, box.height - 2 * h));
        double x = x0;
        // Column lines run the full height and follow the first drawn row, which is the header
        // where it repeats. The outer edges are left to the frame.
        const std::vector<double> &w = widths[size_t(drawnRows.front().row)];
        for (size_t i = 0; i + 1 < w.size(); ++i) {
            x += w[i];
            p->drawLine(QPointF(x, top), QPointF(x, top + box.height));
        }
        for (size_t k = 0; k + 1 < drawnRows.size(); ++k) {
            const double y = top + drawnRows[k].top + drawnRows[k].height;
            p->drawLine(QPointF(x0, y), QPointF(x0 + box.width, y));
        }
        p->restore();
    }
}

// Call after layout, while the cells still stand where it left them. The returned pointer is the
// table's own context, which later calls overwrite, so a lasting record needs a copy.
PdfPlace *PdfSplitTable::savePlace() {
    ctx.startCellPlaces = ctx.started ? cellContexts(ctx.row, ctx.startDone) : std::vector<std::shared_ptr<PdfPlace>>{};
    ctx.endCellPlaces = ctx.endStarted ? cellContexts(ctx.endRow, ctx.endDone) : std::vector<std::shared_ptr<PdfPlace>>{};
    return &ctx;
}

// Makes the recorded end the new start. Cells still open in a cut row continue after their own
// recorded places; finished ones are left alone and stay marked in startDone.
void PdfSplitTable::continueAfter(const PdfPlace &record) {
    const auto &r = dynamic_cast<const SplitTableContext &>(record);
    if (r.endStarted && r.endRow < int(rows.size())) {
        const auto &cells = rows[size_t(r.endRow)]->spanCells();
        for (size_t i = 0; i < cells.size(); ++i) {
            const bool ended = i < r.endDone.size() && r.endDone[i];
            if (!ended && i < r.endCellPlaces.size() && r.endCellPlaces[i]) cells[i]->continueAfter(*r.endCellPlaces[i]);
        }
    }
    ctx.row = ctx.endRow = r.endRow;
    ctx.started = ctx.endStarted = r.endStarted;
    ctx.startDone = r.endDone;
    ctx.endDone = r.endDone;
    ctx.drew = false;
}

void PdfSplitTable::applyPlace(const PdfPlace &record) { applyFrom(dynamic_cast<const SplitTableContext &>(record)); }

void PdfSplitTable::applyFrom(const SplitTableContext &record) {
    ctx.copyScalars(record);
    // A row that was not yet started needs no cell places, because fragment() resets it to the
    // initial ones.
    if (!record.started || ctx.row >= int(rows.size())) return;
    const auto &cells = rows[size_t(ctx.row)]->spanCells();
    for (size_t i = 0; i < cells.size() && i < record.startCellPlaces.size(); ++i)
        if (record.startCellPlaces[i]) cells[i]->applyPlace(*record.startCellPlaces[i]);
}

} // namespace zd
