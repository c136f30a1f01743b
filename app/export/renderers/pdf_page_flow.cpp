/*
 * Fills pages from a list of layout elements, then lays the saved fragments out again to paint
 * them. The layout pass measures an element without a height limit, places it whole if it fits,
 * and otherwise splits it, moves it to a fresh page or clips it. What links the two passes is the
 * fragment: element index, constraints and a detached copy of the place. The element objects are
 * shared by both passes and hold only their latest state, so a place must be applied before the
 * layout that depends on it. Row stacks and fixed boxes are the splitting and non-splitting
 * elements.
 */
#include "export/renderers/pdf_page_flow.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace zd {

// The minimum wins over a smaller maximum: 100 to 80 gives 100. Raising the upper bound first also
// keeps std::clamp defined, since it requires low <= high.
double PdfConstraints::constrainWidth(double w) const { return std::clamp(w, minWidth, std::max(minWidth, maxWidth)); }

double PdfConstraints::constrainHeight(double h) const { return std::clamp(h, minHeight, std::max(minHeight, maxHeight)); }

bool pdfFragmentEmpty(const PdfPlace *place) { return place && place->fragmentEmpty(); }

// The copy is detached because later layouts of the same element overwrite the live record.
std::unique_ptr<PdfPlace> PdfElement::copyPlace() {
    PdfPlace *live = savePlace();
    return live ? live->copy() : nullptr;
}

// The child's box is relative to its parent, so it is put back after painting; otherwise a second
// paint would add the origin twice.
void paintAt(PdfFlowContext &ctx, PdfElement &child, const PdfBox &origin) {
    const PdfBox own = child.box;
    child.box.x += origin.x;
    child.box.y += origin.y;
    child.paint(ctx);
    child.box = own;
}

PdfRowStack::PdfRowStack(std::vector<double> rowHeights, RowPainter painter, std::function<double(int page)> freshHeight)
    : m_heights(std::move(rowHeights)), m_painter(std::move(painter)), m_freshHeight(std::move(freshHeight)) {
    // One entry more than there are rows, so rows a to b - 1 measure m_prefix[b] - m_prefix[a].
    // Heights 10, 20, 5 give 0, 10, 30, 35.
    m_prefix.resize(m_heights.size() + 1, 0);
    for (size_t i = 0; i < m_heights.size(); ++i) m_prefix[i + 1] = m_prefix[i] + m_heights[i];
}

// Keeps the first row of the place and works out only its end, so the same first row and
// constraints give the same fragment again.
void PdfRowStack::layout(PdfFlowContext &ctx, const PdfConstraints &c) {
    const int count = int(m_heights.size());
    int end = m_place.first;
    if (!c.heightBounded()) {
        end = count;
    } else {
        // The last row that still fits, found by binary search over the running heights.
        const double limit = m_prefix[size_t(m_place.first)] + c.maxHeight;
        // With heights 10, 20, 5, first row 1 and a maximum of 22, the limit is 32. The search
        // stops at 35, index 3, so end is 2 and only row 1 is placed.
        const auto it = std::upper_bound(m_prefix.begin() + m_place.first + 1, m_prefix.end(), limit);
        end = int(it - m_prefix.begin()) - 1;
        end = std::max(end, m_place.first);
        // A row that does not fit gives an empty fragment and waits for the next page. Only when
        // the room is already that of a fresh page is it forced in, since waiting would bring no
        // more.
        if (end == m_place.first && end < count && m_freshHeight && c.maxHeight >= m_freshHeight(ctx.page) - kPdfEpsilon)
            end = m_place.first + 1;
    }
    m_place.end = end;
    // An infinite width cannot be painted, so the minimum stands in for it.
    box.width = c.constrainWidth(c.maxWidth == kPdfUnbounded ? c.minWidth : c.maxWidth);
    box.height = c.constrainHeight(m_prefix[size_t(end)] - m_prefix[size_t(m_place.first)]);
}

void PdfRowStack::paint(PdfFlowContext &ctx) {
    if (!m_painter) return;
    double y = box.y;
    for (int i = m_place.first; i < m_place.end; ++i) {
        m_painter(ctx, QRectF(box.x, y, box.width, m_heights[size_t(i)]), i);
        y += m_heights[size_t(i)];
    }
}

// Leaves an empty range at the record's end, which the next layout extends. A record of another
// type makes the reference cast throw std::bad_cast.
void PdfRowStack::continueAfter(const PdfPlace &record) {
    const auto &r = dynamic_cast<const Place &>(record);
    m_place.first = m_place.end = r.end;
}

void PdfRowStack::applyPlace(const PdfPlace &record) {
    const auto &r = dynamic_cast<const Place &>(record);
    m_place.first = r.first;
    m_place.end = r.end;
}

PdfFixedBox::PdfFixedBox(double height, Painter painter, double width)
    : m_height(height), m_width(width), m_painter(std::move(painter)) {}

void PdfFixedBox::layout(PdfFlowContext &, const PdfConstraints &c) {
    // A negative width asks for all the width available.
    box.width = m_width >= 0 ? c.constrainWidth(m_width) : c.constrainWidth(c.maxWidth == kPdfUnbounded ? 0 : c.maxWidth);
    // Its own height, even past a bounded maximum: a block that is never split overflows.
    box.height = std::max(m_height, c.minHeight);
}

void PdfFixedBox::paint(PdfFlowContext &ctx) {
    if (m_painter) m_painter(ctx, QRectF(box.x, box.y, box.width, box.height));
}

PdfPageFlow::PdfPageFlow(QSizeF pageSize, Margins margins, std::vector<PdfElementRef> elements, PagePart header,
                         PagePart footer, int maxPages)
    : m_pageSize(pageSize), m_margins(margins), m_elements(std::move(elements)), m_header(std::move(header)),
      m_footer(std::move(footer)), m_maxPages(maxPages) {}

void PdfPageFlow::startPage(PdfFlowContext &ctx) {
    // Checked before anything is added: with a limit of 3, the fourth call throws and three pages
    // remain.
    if (int(m_pages.size()) >= m_maxPages)
        throw PdfPageLimitError("the document would have more than " + std::to_string(m_maxPages) + " pages");
    ctx.page = int(m_pages.size());
    Page page;
    const PdfConstraints part{contentWidth(), contentWidth(), 0, kPdfUnbounded};
    PdfElementRef header = m_header ? m_header(ctx.page) : nullptr;
    PdfElementRef footer = m_footer ? m_footer(ctx.page) : nullptr;
    if (header) {
        header->layout(ctx, part);
        page.headerHeight = header->box.height;
    }
    if (footer) {
        footer->layout(ctx, part);
        page.footerHeight = footer->box.height;
    }
    // Null parts are stored too, so the same index serves pages, headers and footers.
    m_pageHeaders.push_back(header);
    m_pageFooters.push_back(footer);
    m_pages.push_back(std::move(page));
}

const std::vector<PdfPageFlow::Page> &PdfPageFlow::layoutPages() {
    m_pages.clear();
    m_pageHeaders.clear();
    m_pageFooters.clear();
    PdfFlowContext ctx;
    ctx.pageHeight = m_pageSize.height();
    ctx.measureLimit = contentHeight() + 1;
    const PdfConstraints measure{contentWidth(), contentWidth(), 0, kPdfUnbounded};
    startPage(ctx);
    double used = 0;
    bool pendingPage = false;
    std::shared_ptr<PdfPlace> continuingFrom;
    const auto newPage = [&] {
        startPage(ctx);
        used = 0;
        pendingPage = false;
    };
    for (size_t index = 0; index < m_elements.size();) {
        if (pendingPage) newPage();
        PdfElement &element = *m_elements[index];
        // Fetched after newPage, because adding a page can move the vector's storage and leave an
        // older reference dangling.
        Page &page = m_pages.back();
        const double avail = contentHeight() - page.headerHeight - page.footerHeight - used;
        if (continuingFrom) element.continueAfter(*continuingFrom);
        continuingFrom.reset();
        // Measuring moves the live place to the end of the element, so its start is saved here and
        // applied again before the bounded layout.
        std::unique_ptr<PdfPlace> start = element.canContinue() ? element.copyPlace() : nullptr;
        element.layout(ctx, measure);
        const double height = element.box.height;
        if (height <= avail + kPdfEpsilon) {
            Fragment f{int(index), used, height, measure, nullptr, false};
            if (element.canContinue()) f.place = element.copyPlace();
            page.fragments.push_back(std::move(f));
            used += height;
            ++index;
            continue;
        }
        if (element.canContinue()) {
            if (start) element.applyPlace(*start);
            // The room can come out negative when header and footer outgrow the content height,
            // hence the floor of zero.
            const PdfConstraints bounded = measure.withMaxHeight(std::max(0.0, avail));
            element.layout(ctx, bounded);
            std::shared_ptr<PdfPlace> saved = element.copyPlace();
            page.fragments.push_back(Fragment{int(index), used, element.box.height, bounded, saved, false});
            // While something remains, the index stays on this element and the next page resumes
            // after the saved place. The page is closed either way, so used need not grow.
            if (element.moreRemains()) continuingFrom = saved;
            else ++index;
            pendingPage = true;
            continue;
        }
        // The index does not move, so the element comes back on an empty page, where this test
        // fails and it is placed clipped. That keeps the loop from repeating.
        if (!page.fragments.empty()) {
            pendingPage = true;  // measured again on a fresh page
            continue;
        }
        // Taller than a whole page and never split: alone on its page, cut at the page's content.
        page.fragments.push_back(Fragment{int(index), 0, height, measure, nullptr, true});
        ++index;
        pendingPage = true;
    }
    m_laidOut = true;
    return m_pages;
}

void PdfPageFlow::paintPages(QPainter *painter, const std::function<void(int page)> &startPageCallback, PdfMarks *marks) {
    if (!m_laidOut) layoutPages();
    PdfFlowContext ctx;
    ctx.pageHeight = m_pageSize.height();
    ctx.measureLimit = contentHeight() + 1;
    ctx.painter = painter;
    ctx.marks = painter ? marks : nullptr;
    const PdfConstraints part{contentWidth(), contentWidth(), 0, kPdfUnbounded};
    for (size_t i = 0; i < m_pages.size(); ++i) {
        ctx.page = int(i);
        if (startPageCallback) startPageCallback(int(i));
        const Page &page = m_pages[i];
        if (const auto &header = m_pageHeaders[i]) {
            // Laid out again because a callback may return one object for several pages, whose box
            // then holds the last page's values.
            header->layout(ctx, part);
            header->box.x = m_margins.left;
            header->box.y = m_margins.top;
            header->paint(ctx);
        }
        if (const auto &footer = m_pageFooters[i]) {
            footer->layout(ctx, part);
            footer->box.x = m_margins.left;
            // Sits on the bottom of the content area: top margin 50, content height 700 and footer
            // height 20 give 730.
            footer->box.y = m_margins.top + contentHeight() - footer->box.height;
            footer->paint(ctx);
        }
        for (const Fragment &f : page.fragments) {
            PdfElement &element = *m_elements[size_t(f.element)];
            if (f.place) element.applyPlace(*f.place);
            element.layout(ctx, f.constraints);
            element.box.x = m_margins.left;
            element.box.y = m_margins.top + page.headerHeight + f.top;
            if (f.clipped && painter) {
                // Save and restore confine the clip to this fragment.
                painter->save();
                painter->setClipRect(QRectF(m_margins.left, m_margins.top + page.headerHeight, contentWidth(),
                                            contentHeight() - page.headerHeight - page.footerHeight));
                element.paint(ctx);
                painter->restore();
            } else {
                element.paint(ctx);
            }
        }
    }
}

void PdfPageFlow::paintTo(QPagedPaintDevice &device, PdfMarks *marks) {
    // At 72 dots per inch one device unit is one point, the unit of the whole layout. It is set
    // before the painter opens on the device.
    if (auto *writer = dynamic_cast<QPdfWriter *>(&device)) writer->setResolution(72);
    QPainter painter(&device);
    paintPages(&painter, [&device](int page) {
        // Opening the painter already provides the first page, so only later ones are requested.
        if (page > 0) device.newPage();
    }, marks);
}

} // namespace zd
