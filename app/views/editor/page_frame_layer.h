#pragma once
// The fixed paper page under the editor's document: the surround in the paper colour, and the
// page itself, a rounded box of the page's width at least the page's height tall, with a
// hairline border in the ink colour and a soft shadow.
#include "folivane/view/content_layers.h"
#include "folivane/view/folivane_view.h"

#include <QColor>
#include <QMarginsF>

namespace zd {

// The page the document is laid out on, in document units.
struct EditorPageFrame {
    double width = 0;
    double height = 0;
    // The page margins: the document's text keeps this far from the page's edges.
    QMarginsF margins;
    QColor paper = Qt::white;

    // Space kept around the page inside the view: above and below it, and beside it for its
    // shadow.
    static constexpr double kGapAbove = 16;
    static constexpr double kGapBelow = 16;
    static constexpr double kSide = 12;
    // The width the view lays the document out at (page and the space beside it).
    double outerWidth() const { return width + 2 * kSide; }
    // The document's padding that puts its text inside the page's margins.
    QMarginsF documentPadding() const {
        return QMarginsF(kSide + margins.left(), kGapAbove + margins.top(), kSide + margins.right(), kGapBelow + margins.bottom());
    }
    // The least height the view scrolls over: one whole page and the gaps around it.
    double minimumContentHeight() const { return kGapAbove + height + kGapBelow; }
    // The page's box for a document `contentHeight` high.
    QRectF pageRect(double contentHeight) const;
    bool operator==(const EditorPageFrame &) const = default;
};

class PageFrameUnderlay : public folivane::ContentLayer {
public:
    explicit PageFrameUnderlay(EditorPageFrame frame) : m_frame(std::move(frame)) {}
    void build(folivane::VisualDocumentLayout *layout, const QSizeF &size) override;
    void paint(QPainter &painter) const override;
    QRectF pageRect() const { return m_frame.pageRect(m_size.height()); }

private:
    EditorPageFrame m_frame;
    QSizeF m_size;
};

folivane::FolivaneLayerBuilder pageFrameUnderlayBuilder(EditorPageFrame frame);

} // namespace zd
