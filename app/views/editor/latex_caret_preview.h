#pragma once
// The rich editor's formula preview: while the caret is inside a LaTeX source typed into a
// paragraph ($…$, $$…$$, or the lines of a display block between two "$$" lines), a card
// below the caret line shows it typeset. The card can be pinned (it then stays where it is put
// and shows each formula the caret enters), dragged while pinned, zoomed with Ctrl+wheel and
// closed. Formulas that are already typeset in the text get no card.
#include "core/math/latex_at_caret.h"
#include "views/math/latex_preview_card.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zd {

class RichDocEditorState;

class LatexCaretPreview {
public:
    static constexpr double kMinScale = 0.6;
    static constexpr double kMaxScale = 4.0;

    LatexCaretPreview(RichDocEditorState &state, QWidget *editor);
    ~LatexCaretPreview();
    LatexCaretPreview(const LatexCaretPreview &) = delete;
    LatexCaretPreview &operator=(const LatexCaretPreview &) = delete;

    // The editor's background colour text (the paper colour), read on each show.
    std::function<QString()> backgroundHex;

    // `caret` in the overlay's coordinates; true while a card is being shown for the caret.
    bool maybeShowLatexPreview(const QRectF &caret);
    void scheduleLatexOverlayShow(const QRectF &caret, const QString &latex, bool display);
    void showLatexOverlay(const QRectF &caret, const QString &latex, bool display);
    // After the frame; the zoom returns to 1.
    void dismissLatex();
    // At once; the zoom returns to 1.
    void dismissLatexPreview();

    bool open() const { return m_entry != nullptr; }
    bool pinned() const { return m_pinned; }
    // The keyboard is in the card (the editor lost it to the card, which stays).
    bool holdsFocus() const;
    double scale() const { return m_scale; }
    QPointF pinnedOffset() const { return m_pinnedOffset; }
    LatexPreviewCard *card() const { return m_entry; }

    // The card's width and height limit for an overlay of that size.
    static double cardWidth(double overlayWidth);
    static double cardHeightLimit(double overlayHeight);
    // Where an unpinned card goes for a caret, kept 12 from the edges (top-left first when
    // the overlay is too small for both).
    static QPointF unpinnedPosition(const QRectF &caret, double overlayWidth, double overlayHeight);

private:
    std::optional<LatexCaretHit> hitAtSelection() const;
    void close();
    void togglePin();
    void rebuild();

    RichDocEditorState &m_state;
    QPointer<QWidget> m_editor;
    QPointer<LatexPreviewCard> m_entry;
    bool m_pinned = false;
    bool m_showScheduled = false;
    struct Pending {
        std::optional<QRectF> caret;
        QString latex;
        bool display = false;
    };
    Pending m_pending;
    // The last shown request, for rebuilds (pin, zoom, drag).
    Pending m_shown;
    QPointF m_pinnedOffset{-1, -1};
    double m_scale = 1.0;
    // What the shown card was built with.
    double m_builtScale = 1.0;
    bool m_builtPinned = false;
    std::unique_ptr<QObject> m_outsidePress;
    std::unique_ptr<QObject> m_hideWatch;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
