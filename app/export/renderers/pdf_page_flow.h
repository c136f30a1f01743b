#pragma once
// The page flow of the vector PDF export: a list of layout elements filled into pages of one
// size, each page with its header and footer, elements that can continue split over pages.
//
// Geometry is in points with y running down from the top of the parent's box; an element's
// layout sets its width and height, its parent sets its origin. Elements that can continue keep
// a live place record (where the current fragment starts and ends); the flow saves a detached
// copy with each page and applies it again before painting that page, so an element must reach
// the same fragment every time it is laid out with the same place.
#include "export/renderers/pdf_marks.h"

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace zd {

inline constexpr double kPdfUnbounded = std::numeric_limits<double>::infinity();
inline constexpr double kPdfEpsilon = 1e-6;
// A note longer than this stops the flow with an error instead of filling the disk.
inline constexpr int kPdfMaxPages = 10000;

struct PdfConstraints {
    double minWidth = 0, maxWidth = kPdfUnbounded, minHeight = 0, maxHeight = kPdfUnbounded;
    bool heightBounded() const { return maxHeight != kPdfUnbounded; }
    double constrainWidth(double w) const;
    double constrainHeight(double h) const;
    PdfConstraints withMaxHeight(double h) const {
        PdfConstraints c = *this;
        c.maxHeight = h;
        return c;
    }
};

struct PdfBox {
    double x = 0, y = 0, width = 0, height = 0;
};

// What the flow is doing now: the page being filled or painted and where to paint.
struct PdfFlowContext {
    int page = 0;              // 0-based index of the current page
    double pageHeight = 0;     // the paper height, for page coordinates (y up)
    QPainter *painter = nullptr;
    // A measuring (unbounded) layout may stop once it is taller than this, reporting a height
    // above it: the flow only asks whether the element fits, and this is never below the height
    // of a whole page. Keeps a long column's measuring passes from re-measuring all of its rest
    // on every page.
    double measureLimit = kPdfUnbounded;
    // Where painting records links and outline headings; none while measuring.
    PdfMarks *marks = nullptr;
};

class PdfElement;

// A place record: a live one belongs to its element; a copy is detached.
class PdfPlace {
public:
    virtual ~PdfPlace() = default;
    virtual std::unique_ptr<PdfPlace> copy() const = 0;
    // Whether the fragment it describes placed nothing (see pdfFragmentEmpty).
    virtual bool fragmentEmpty() const { return false; }
};

// Whether the fragment a record describes placed nothing; false for no record.
bool pdfFragmentEmpty(const PdfPlace *place);

class PdfElement {
public:
    virtual ~PdfElement() = default;
    virtual void layout(PdfFlowContext &ctx, const PdfConstraints &c) = 0;
    virtual void paint(PdfFlowContext &ctx) = 0;

    // The page-flow protocol; the defaults are those of an element that is never split.
    virtual bool canContinue() const { return false; }
    virtual bool moreRemains() const { return false; }
    // The live record, refreshed; null for an element that cannot continue.
    virtual PdfPlace *savePlace() { return nullptr; }
    std::unique_ptr<PdfPlace> copyPlace();
    virtual void continueAfter(const PdfPlace &) {}
    virtual void applyPlace(const PdfPlace &) {}

    PdfBox box;
};

using PdfElementRef = std::shared_ptr<PdfElement>;

// Paints `child` with its box moved by the origin box's x and y, then gives it its box back.
void paintAt(PdfFlowContext &ctx, PdfElement &child, const PdfBox &origin);

// Rows of fixed heights that split between rows: lines of text, rows of a list. The writer's
// rich text form.
class PdfRowStack : public PdfElement {
public:
    using RowPainter = std::function<void(PdfFlowContext &, const QRectF &, int row)>;
    // `freshHeight` (optional) gives the height of a whole empty page: given it, a row taller
    // than that is placed alone at the top of a fresh page, overflowing it, so the stack always
    // moves on.
    PdfRowStack(std::vector<double> rowHeights, RowPainter painter = {},
                std::function<double(int page)> freshHeight = {});

    class Place : public PdfPlace {
    public:
        int first = 0;  // index of the first row of the fragment
        int end = 0;    // index after its last row
        std::unique_ptr<PdfPlace> copy() const override { return std::make_unique<Place>(*this); }
        bool fragmentEmpty() const override { return first >= end; }
    };

    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;
    bool canContinue() const override { return true; }
    bool moreRemains() const override { return m_place.end < int(m_heights.size()); }
    PdfPlace *savePlace() override { return &m_place; }
    void continueAfter(const PdfPlace &record) override;
    void applyPlace(const PdfPlace &record) override;
    const Place &place() const { return m_place; }
    int rowCount() const { return int(m_heights.size()); }

private:
    std::vector<double> m_heights;
    std::vector<double> m_prefix;  // m_prefix[i] = height of rows before i
    RowPainter m_painter;
    std::function<double(int page)> m_freshHeight;
    Place m_place;
};

// A block of one height that is never split.
class PdfFixedBox : public PdfElement {
public:
    using Painter = std::function<void(PdfFlowContext &, const QRectF &)>;
    PdfFixedBox(double height, Painter painter = {}, double width = -1);
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;

private:
    double m_height;
    double m_width;
    Painter m_painter;
};

class PdfPageLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fills pages with elements. Page size and margins in points.
class PdfPageFlow {
public:
    using PagePart = std::function<PdfElementRef(int page)>;
    struct Margins {
        double left = 0, top = 0, right = 0, bottom = 0;
    };
    PdfPageFlow(QSizeF pageSize, Margins margins, std::vector<PdfElementRef> elements, PagePart header = {},
                PagePart footer = {}, int maxPages = kPdfMaxPages);

    // One placed element on a page: its top below the content top, its constraints and the
    // copy of its place; clipped when it was taller than a whole page and cannot continue.
    struct Fragment {
        int element = 0;
        double top = 0;
        double height = 0;
        PdfConstraints constraints;
        std::shared_ptr<PdfPlace> place;
        bool clipped = false;
    };
    struct Page {
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<Fragment> fragments;
    };

    // Lays every element out over pages; throws PdfPageLimitError past the page limit.
    const std::vector<Page> &layoutPages();
    // Lays each page out again and paints it; `startPage(i)` is called before page i (the
    // device's new page from the second on). Without a painter it only lays out. Elements
    // record their links and outline headings into `marks` (pages counted from 0 in this flow).
    void paintPages(QPainter *painter, const std::function<void(int page)> &startPage = {}, PdfMarks *marks = nullptr);
    // Writes the pages to a PDF (or any paged) device whose resolution is 72 dots per inch.
    void paintTo(QPagedPaintDevice &device, PdfMarks *marks = nullptr);

    const std::vector<Page> &pages() const { return m_pages; }
    double contentWidth() const { return m_pageSize.width() - m_margins.left - m_margins.right; }
    double contentHeight() const { return m_pageSize.height() - m_margins.top - m_margins.bottom; }

private:
    void startPage(PdfFlowContext &ctx);

    QSizeF m_pageSize;
    Margins m_margins;
    std::vector<PdfElementRef> m_elements;
    PagePart m_header, m_footer;
    int m_maxPages;
    std::vector<Page> m_pages;
    std::vector<PdfElementRef> m_pageHeaders, m_pageFooters;
    bool m_laidOut = false;
};

} // namespace zd
