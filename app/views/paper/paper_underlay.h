#pragma once
// The paper behind the editor's document: the paper kind (colour, grid, dots, Cornell or
// to-do lines) over the whole visible band, following the scroll, and the ruled lines under
// the text rows on lined paper, left out of the note header.
#include "core/typography/paper_background.h"

#include "folivane/view/content_layers.h"
#include "folivane/view/folivane_view.h"

#include <optional>

namespace zd {

struct EditorPaper {
    // The paper kind and colours; the editor shows grid paper with vertical lines only, its
    // rows coming from the lined rows below.
    PaperBackground background;
    // The ruled rows under the text: row height, baseline and the rest of the lined
    // background (its scroll offset is the painted band's top). None without rows.
    std::optional<LinedBgPainter> rows;
    bool operator==(const EditorPaper &) const = default;
};

// The paper of a document set at `fontSize` with rows `lineHeight` times as high: the kind
// and its colours, and for lined paper, grid paper and the kinds with rows the ruled rows the
// text sits on, left out over the header (`headerHeight`, learned from the header).
EditorPaper documentPaper(const QString &paperStyle, const QString &paperColorHex, const QString &lineColorHex,
                          const QString &lineStyle, bool lined, double fontSize, double lineHeight, double topPadding,
                          std::shared_ptr<HeightNotifier> headerHeight);

class PaperUnderlay : public folivane::ContentLayer {
public:
    explicit PaperUnderlay(EditorPaper paper);
    void build(folivane::VisualDocumentLayout *layout, const QSizeF &size) override;
    void paint(QPainter &painter) const override;
    const EditorPaper &paper() const { return m_paper; }

private:
    EditorPaper m_paper;
    QSizeF m_size;
};

// A builder for the view's underlays.
folivane::FolivaneLayerBuilder paperUnderlayBuilder(EditorPaper paper);

} // namespace zd
