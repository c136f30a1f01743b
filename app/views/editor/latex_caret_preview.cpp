/*
 * Finds the typed formula the caret stands in and shows it typeset in a floating card over the
 * editor. maybeShowLatexPreview reads the selection and queues a show for the next turn of the
 * event loop, where showLatexOverlay moves the current card or builds a new one. Pinning and
 * zooming change this object's state and go through rebuild, which shows the last request again
 * with a card made for the new state. Callbacks hold this object as a raw pointer, so they first
 * test a weak pointer to m_alive and do nothing once it has expired.
 */
#include "views/editor/latex_caret_preview.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/rich_doc_editor_state.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/overlay_layer.h"
#include "views/math/latex_preview_card.h"

#include "folivane/editor/composer.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace zd {

namespace {

// Clamps into [lo, hi]; when the range is empty the lower bound wins, so the card keeps its
// top-left corner on screen.
double caretPreviewClamp(double value, double lo, double hi) { return std::max(lo, std::min(value, hi)); }

// Reduces a node to what the formula search needs. No node gives nullopt, while a node that is not
// a paragraph gives a line with isParagraph false, so the two cases stay distinguishable.
std::optional<LatexCaretLine> caretPreviewLine(const folivane::DocumentNodePtr &node) {
    if (!node) {
        return std::nullopt;
    }
    LatexCaretLine line;
    const auto *paragraph = dynamic_cast<const folivane::ParagraphNode *>(node.get());
    if (!paragraph) {
        line.isParagraph = false;
        return line;
    }
    line.text = paragraph->text().text();
    line.isMathBlock = paragraph->blockType() == QLatin1String("math_block") ||
                       paragraph->metadata().value(QStringLiteral("qxBlockType")).toString() == QLatin1String("math_block");
    for (const folivane::AttributionSpan &span : paragraph->text().spans()) {
        if (isNamed(span.attribution, QStringLiteral("math_inline"))) {
            line.mathInlineRuns.emplace_back(span.start, span.end);
        } else if (isNamed(span.attribution, QStringLiteral("latex_block"))) {
            line.latexBlock = true;
        } else if (attrAs<MathInlineAttribution>(span.attribution)) {
            // span.end is the last character covered, not one past it: a span from 3 to 5 yields
            // the offsets 3, 4 and 5.
            for (int i = span.start; i <= span.end; ++i) {
                line.formulaObjects.push_back(i);
            }
        }
    }
    return line;
}

// Closes the card on a press outside it, letting the press go on to what lies below.
class CaretPreviewOutsidePress : public QObject {
public:
    CaretPreviewOutsidePress(QPointer<LatexPreviewCard> card, std::function<void()> close)
        : m_card(std::move(card)), m_close(std::move(close)) {}

protected:
    // Installed on the application, this sees events of other windows too, so a press counts only
    // in the card's own window and outside the card and its children.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonPress && m_card && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->window() == m_card->window() && !m_card->isAncestorOf(widget) && widget != m_card) {
                // Deferred because close() destroys this very filter through dismissLatex, which
                // must not happen while eventFilter is still running. The card is the timer's
                // context, so nothing runs if it is deleted first.
                QTimer::singleShot(0, m_card, m_close);
            }
        }
        return false;
    }

private:
    QPointer<LatexPreviewCard> m_card;
    std::function<void()> m_close;
};

// A hidden editor (the pane showing its source, another note) takes its card along.
class CaretPreviewHideWatch : public QObject {
public:
    explicit CaretPreviewHideWatch(std::function<void()> hidden) : m_hidden(std::move(hidden)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Hide)
            m_hidden();
        return false;
    }

private:
    std::function<void()> m_hidden;
};

} // namespace

LatexCaretPreview::LatexCaretPreview(RichDocEditorState &state, QWidget *editor) : m_state(state), m_editor(editor) {
    std::weak_ptr<int> alive = m_alive;
    // Owned here, not by the editor; destroying the filter also takes it off the editor.
    m_hideWatch = std::make_unique<CaretPreviewHideWatch>([this, alive] {
        if (!alive.expired())
            dismissLatexPreview();
    });
    editor->installEventFilter(m_hideWatch.get());
}

// m_alive is declared last and so is the first member destroyed: callbacks that fire from then on
// find it expired.
LatexCaretPreview::~LatexCaretPreview() { dismissLatexPreview(); }

// An overlay 1000 wide gives 420; one 600 wide gives 252, raised to 280; one 1400 wide gives 588,
// lowered to 520.
double LatexCaretPreview::cardWidth(double overlayWidth) { return std::clamp(0.42 * overlayWidth, 280.0, 520.0); }

// An overlay 600 high gives 210, one 800 high gives 280 and is held to 220.
double LatexCaretPreview::cardHeightLimit(double overlayHeight) { return std::clamp(0.35 * overlayHeight, 120.0, 220.0); }

// In a 1000 by 800 overlay the card is taken as 420 by 220, so left and top are both limited to
// 568. A caret with left 700 and bottom 600 asks for (700, 648) and gets (568, 568). The height
// limit is used rather than the card's real height.
QPointF LatexCaretPreview::unpinnedPosition(const QRectF &caret, double overlayWidth, double overlayHeight) {
    const double w = cardWidth(overlayWidth);
    const double h = cardHeightLimit(overlayHeight);
    return {caretPreviewClamp(caret.left(), 12, overlayWidth - w - 12),
            caretPreviewClamp(caret.bottom() + 48, 12, overlayHeight - h - 12)};
}

std::optional<LatexCaretHit> LatexCaretPreview::hitAtSelection() const {
    auto *composer = m_state.composer();
    folivane::MutableDocument *document = m_state.tryGetDocumentOrNull();
    if (!composer || !document || !composer->selection()) {
        return std::nullopt;
    }
    const folivane::DocumentSelection selection = *composer->selection();
    // A formula is looked up only for a selection within one node, with text positions at both
    // ends.
    if (selection.base().nodeId() != selection.extent().nodeId() || !selection.base().nodePosition().isText() ||
        !selection.extent().nodePosition().isText()) {
        return std::nullopt;
    }
    const folivane::DocumentNodePtr node = document->getNodeById(selection.extent().nodeId());
    const std::optional<LatexCaretLine> line = caretPreviewLine(node);
    if (!line || !line->isParagraph) {
        return std::nullopt;
    }
    const int b = selection.base().nodePosition().asText().offset();
    const int e = selection.extent().nodePosition().asText().offset();
    const QString id = node->id();
    // Lets the search step to the paragraphs before and after, as a display block spans several
    // nodes. Beyond the first or last node it returns nullopt.
    auto neighbour = [document, id](int step) -> std::optional<LatexCaretLine> {
        const int index = document->getNodeIndexById(id) + step;
        if (index < 0 || index >= document->nodeCount()) {
            return std::nullopt;
        }
        return caretPreviewLine(document->getNodeAt(index));
    };
    // The base lies after the extent in a backward selection, so the offsets are passed ordered,
    // larger first, along with whether the selection is collapsed.
    return findLatexAtCaret(*line, std::max(b, e), std::min(b, e), b == e, neighbour);
}

bool LatexCaretPreview::maybeShowLatexPreview(const QRectF &caret) {
    const std::optional<LatexCaretHit> hit = hitAtSelection();
    if (!hit) {
        // A pinned card outlives the caret leaving the formula; an unpinned one goes.
        if (!m_pinned) {
            dismissLatex();
        }
        return false;
    }
    scheduleLatexOverlayShow(caret, hit->source, hit->display);
    return true;
}

void LatexCaretPreview::scheduleLatexOverlayShow(const QRectF &caret, const QString &latex, bool display) {
    // The newest request replaces one still waiting, so several caret moves within one event loop
    // turn lead to a single show, for the last position.
    m_pending = Pending{caret, latex, display};
    if (m_showScheduled || !m_editor) {
        return;
    }
    m_showScheduled = true;
    std::weak_ptr<int> alive = m_alive;
    QTimer::singleShot(0, m_editor, [this, alive] {
        if (alive.expired()) {
            return;
        }
        m_showScheduled = false;
        if (!m_state.mounted() || !m_pending.caret || m_pending.latex.isEmpty()) {
            return;
        }
        const Pending request = m_pending;
        m_pending = Pending{};
        showLatexOverlay(*request.caret, request.latex, request.display);
    });
}

void LatexCaretPreview::showLatexOverlay(const QRectF &caret, const QString &latex, bool display) {
    // The same formula in the same card: only its place follows the caret. Rebuilding it would
    // take the card from under a press that is on its way to one of its buttons.
    if (m_entry && m_entry->isVisible() && m_shown.latex == latex && m_shown.display == display &&
        m_builtScale == m_scale && m_builtPinned == m_pinned) {
        // Kept current even while the card is pinned, because rebuild places an unpinned card by
        // this caret.
        m_shown.caret = caret;
        if (!m_pinned) {
            if (QWidget *overlay = m_entry->parentWidget())
                m_entry->move(unpinnedPosition(caret, overlay->width(), overlay->height()).toPoint());
        }
        return;
    }
    const double keptScale = m_scale;
    dismissLatex();
    m_scale = keptScale; // re-showing among formulas keeps the zoom
    QWidget *overlay = m_editor ? overlayFor(m_editor) : nullptr;
    if (!overlay) {
        return;
    }
    m_shown = Pending{caret, latex, display};
    const double width = overlay->width();
    const double height = overlay->height();
    const QString hex = backgroundHex ? backgroundHex() : QString();
    // A missing callback or blank text means the editor's own palette colour; white is the
    // fallback handed over with a text that is not blank.
    const QColor panel = hex.trimmed().isEmpty() ? m_editor->palette().color(QPalette::Base)
                                                 : colorWithFallback(hex, QColor(Qt::white));
    LatexPreviewCardLook look;
    look.panel = panel;
    look.ink = getHighContrastInkColor(panel);
    look.primary = m_editor->palette().color(QPalette::Highlight);
    look.title = S::current().math_preview_title();
    look.pinTooltip = S::current().math_caret_preview_pin();
    look.unpinTooltip = S::current().math_caret_preview_unpin();
    look.closeTooltip = S::current().math_caret_preview_close();
    look.headerHeight = 32;
    look.headerPaddingX = 8;
    look.bodyPaddingX = 16;
    look.bodyPaddingY = 14;
    look.elevation = 4;
    // Zoom enlarges the formula only. The card's width and height limit still come from the
    // overlay, so the body is made scrollable below.
    look.fontSize = 18 * m_scale;
    look.width = static_cast<int>(cardWidth(width));
    look.maxHeight = static_cast<int>(cardHeightLimit(height));
    auto *card = new LatexPreviewCard(look, overlay);
    card->setPinned(m_pinned);
    card->setScrollable(true);
    card->setFormula(latex, display);
    QPointF at;
    if (m_pinned) {
        // Both coordinates negative mean no place was chosen yet. The card then starts near the
        // top right: in an overlay 1000 wide, x is 1000 - 420 - 24 = 556 and y is 80.
        if (m_pinnedOffset.x() < 0 && m_pinnedOffset.y() < 0) {
            m_pinnedOffset = QPointF(std::clamp(width - look.width - 24, 0.0, std::max(0.0, width - 20)), 80);
        }
        at = m_pinnedOffset;
    } else {
        at = unpinnedPosition(caret, width, height);
    }
    card->move(at.toPoint());
    card->show();
    card->raise();
    m_entry = card;
    m_builtScale = m_scale;
    m_builtPinned = m_pinned;

    std::weak_ptr<int> alive = m_alive;
    QObject::connect(card, &LatexPreviewCard::closeClicked, card, [this, alive] {
        if (!alive.expired())
            close();
    });
    QObject::connect(card, &LatexPreviewCard::escapePressed, card, [this, alive] {
        if (!alive.expired())
            close();
    });
    QObject::connect(card, &LatexPreviewCard::pinClicked, card, [this, alive] {
        if (!alive.expired())
            togglePin();
    });
    QObject::connect(card, &LatexPreviewCard::dragged, card, [this, alive](QPointF delta) {
        if (alive.expired() || !m_pinned)
            return;
        // Summed unrounded, so that small drag steps are not lost to the whole pixels used by
        // move().
        m_pinnedOffset += delta;
        if (m_entry)
            m_entry->move(m_pinnedOffset.toPoint());
    });
    QObject::connect(card, &LatexPreviewCard::zoomWheel, card, [this, alive](int deltaY) {
        if (alive.expired())
            return;
        // The wheel turned away from the user (a positive delta) scrolls up, which enlarges.
        m_scale = std::clamp(m_scale * (deltaY > 0 ? 1.1 : 0.9), kMinScale, kMaxScale);
        // The changed scale no longer equals m_builtScale, which gets past the early return in
        // showLatexOverlay and builds a new card.
        rebuild();
    });
    if (!m_pinned) {
        auto filter = std::make_unique<CaretPreviewOutsidePress>(m_entry, [this, alive] {
            if (!alive.expired())
                close();
        });
        // Only an unpinned card closes on an outside press, so a pinned one gets no filter.
        qApp->installEventFilter(filter.get());
        m_outsidePress = std::move(filter);
    }
}

void LatexCaretPreview::rebuild() {
    if (m_shown.caret) {
        // showLatexOverlay takes references and assigns to m_shown, so it is given a copy's
        // members instead of those of m_shown itself.
        const Pending shown = m_shown;
        showLatexOverlay(*shown.caret, shown.latex, shown.display);
    }
}

void LatexCaretPreview::close() {
    // Unlike the two dismiss methods, closing also forgets the pin and its place, so the next card
    // follows the caret again.
    m_pinned = false;
    m_pinnedOffset = QPointF(-1, -1);
    dismissLatex();
}

void LatexCaretPreview::togglePin() {
    const bool pin = !m_pinned;
    // Pinning first takes over the card's present place, so it does not jump. A place already set
    // is kept.
    if (pin && m_pinnedOffset.x() < 0 && m_pinnedOffset.y() < 0 && m_entry) {
        m_pinnedOffset = QPointF(m_entry->pos());
    }
    m_pinned = pin;
    rebuild();
}

void LatexCaretPreview::dismissLatex() {
    m_outsidePress.reset();
    if (m_entry) {
        LatexPreviewCard *card = m_entry;
        // Cleared before hide(), so that code run by the hiding, such as a focus change, already
        // finds no card open.
        m_entry = nullptr;
        card->hide();
        card->deleteLater(); // removed after the frame
    }
    m_scale = 1.0;
}

void LatexCaretPreview::dismissLatexPreview() {
    m_outsidePress.reset();
    if (m_entry) {
        LatexPreviewCard *card = m_entry;
        m_entry = nullptr;
        // Gone from the screen at once; freed once the event that removed it (perhaps one of
        // its own) was handled.
        card->hide();
        // Detached from the overlay, the card no longer depends on the overlay's lifetime while it
        // waits for its deferred deletion. m_pinned is left alone, so a pin survives a hidden
        // editor.
        card->setParent(nullptr);
        card->deleteLater();
    }
    m_scale = 1.0;
}

bool LatexCaretPreview::holdsFocus() const {
    const QWidget *focus = QApplication::focusWidget();
    return m_entry && focus && (focus == m_entry || m_entry->isAncestorOf(focus));
}

} // namespace zd
