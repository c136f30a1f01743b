#pragma once
// The source editor's formula card: a press on or near a LaTeX formula in the Markdown source
// ($…$, $$…$$, \(…\), \[…\]) shows it typeset in a card above the formula (below when there is
// no room). The card can be pinned (it then stays open while the user goes on clicking and
// typing, can be dragged, and shows the formula pressed last), zoomed with Ctrl+wheel and
// closed by its button, Escape or a press outside it. One instance per pane.
#include "core/math/latex_at_caret.h"
#include "views/math/latex_preview_card.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QPlainTextEdit;
class QTimer;
class QWidget;

namespace zd {


class MarkdownLatexHoverPreview : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.6;
    static constexpr double kMaxZoom = 3.0;
    static constexpr double kZoomStep = 0.12;
    static constexpr int kHideDelayMs = 120;
    static constexpr int kRetryMs = 40;
    static constexpr int kMargin = 20;

    explicit MarkdownLatexHoverPreview(QObject *parent = nullptr);
    ~MarkdownLatexHoverPreview() override;

    // Follows `editor`: its presses open the card, the pointer leaving it starts the delayed
    // hide, and hiding it (the pane leaving source mode) closes the card. `paper` gives the
    // note's paper colour; the ink is black on light paper and white on dark.
    void attachTo(QPlainTextEdit *editor, std::function<QColor()> paper);
    // A press inside the source editor, at `globalPos` (screen coordinates).
    void onPointerDown(QPlainTextEdit *editor, QPointF globalPos, const QColor &ink, const QColor &paper);
    // The pointer left the source editor, or the pane switched notes.
    void onExit();
    // Unpins and closes the card (the pane left source mode).
    void close();
    void dispose();

    bool shown() const { return m_entry != nullptr; }
    bool pinned() const { return m_pinned; }
    double zoom() const { return m_zoom; }
    bool openedByClick() const { return m_openedByClick; }
    QPointF pinnedPosition() const { return m_pinnedPosition; }
    std::optional<QString> formulaText() const { return m_formulaText; }
    bool displayFormula() const { return m_display; }
    LatexPreviewCard *card() const { return m_entry; }
    // The visible box's top-left in the overlay.
    QPointF shownPosition() const { return m_shownAt; }

    // Where the visible box goes, given the overlay size and either a pinned position or the
    // formula's caret rectangle (top and bottom centre, overlay coordinates).
    static QPointF pinnedPlacement(QPointF pinned, double overlayWidth, double overlayHeight);
    static QPointF anchoredPlacement(QPointF topCentre, QPointF bottomCentre, double overlayWidth,
                                     double overlayHeight);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attempt();
    std::optional<MathHit> hitMathAtGlobalPos(QPointF globalPos) const;
    void refresh(bool keepPosition);
    void dismiss();
    void removeEntry();
    void zoomBy(double delta);
    void cancelHideTimer();

    QPointer<QPlainTextEdit> m_editor;
    QPointer<QPlainTextEdit> m_attached;
    std::function<QColor()> m_attachedPaper;
    QPointF m_pressAt;
    QColor m_ink = Qt::black;
    QColor m_paper = Qt::white;
    QPointer<LatexPreviewCard> m_entry;
    QTimer *m_hideTimer = nullptr;
    bool m_pinned = false;
    QPointF m_pinnedPosition{-1, -1};
    bool m_hovering = false;
    bool m_pressing = false;
    bool m_pinToggle = false;
    bool m_display = false;
    double m_zoom = 1.0;
    bool m_openedByClick = false;
    std::optional<QString> m_formulaText;
    std::optional<std::pair<int, int>> m_formulaRange;
    QPointF m_shownAt;
    quint64 m_pressGeneration = 0;
    std::unique_ptr<QObject> m_outsidePress;
};

} // namespace zd
