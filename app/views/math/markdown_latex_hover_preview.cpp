/*
 * Shows a floating card with the formula under a click in a text editor. A press is remembered by
 * onPointerDown and looked up a moment later by attempt, which stores the formula and calls
 * refresh to place and build the card. Pinning and zooming run through refresh again, which
 * replaces the card, while dragging moves the existing one. The flags for hovering, pressing and
 * pin toggling hold off the hide timer. Closing has two strengths: dismiss spares a pinned card,
 * close unpins it first.
 */
#include "views/math/markdown_latex_hover_preview.h"

#include "l10n/localization_scope.h"
#include "ui/common/overlay_layer.h"
#include "views/math/latex_preview_card.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// The lower bound wins when the overlay is too small for both, keeping the card's top-left on
// screen.
double hoverPreviewClamp(double value, double lo, double hi) { return std::max(lo, std::min(value, hi)); }

// Watches the whole application for presses outside the card. It is installed for an unpinned card
// and dropped when that card is replaced or removed.
class HoverPreviewOutsidePress : public QObject {
public:
    HoverPreviewOutsidePress(QPointer<LatexPreviewCard> card, std::function<void()> close)
        : m_card(std::move(card)), m_close(std::move(close)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // An application-wide filter also sees events sent to objects that are not widgets, so the
        // type is checked before the cast.
        if (event->type() == QEvent::MouseButtonPress && m_card && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            // Presses in other windows leave the card open, as do presses on the card or its
            // children. The call is queued with the card as context, so it is dropped if the card
            // is destroyed first; a direct call would delete this filter inside its own handler.
            if (widget->window() == m_card->window() && widget != m_card && !m_card->isAncestorOf(widget)) {
                // The press goes on to what lies below; the card closes once it was handled.
                QTimer::singleShot(0, m_card, m_close);
            }
        }
        return false;
    }

private:
    QPointer<LatexPreviewCard> m_card;
    std::function<void()> m_close;
};

} // namespace

MarkdownLatexHoverPreview::MarkdownLatexHoverPreview(QObject *parent) : QObject(parent) {
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(kHideDelayMs);
    // The flags are read when the time is up, not when the timer starts, so a pointer that reached
    // the card in the meantime keeps it open.
    connect(m_hideTimer, &QTimer::timeout, this, [this] {
        if (!m_hovering && !m_pressing && !m_pinToggle) {
            dismiss();
        }
    });
}

MarkdownLatexHoverPreview::~MarkdownLatexHoverPreview() { dispose(); }

// The viewport is watched for presses and for the pointer leaving, the editor itself for being
// hidden. The paper callback is asked again at each press, so a changed colour is picked up; when
// empty, white is used.
void MarkdownLatexHoverPreview::attachTo(QPlainTextEdit *editor, std::function<QColor()> paper) {
    m_attached = editor;
    m_attachedPaper = std::move(paper);
    editor->viewport()->installEventFilter(this);
    editor->installEventFilter(this);
}

bool MarkdownLatexHoverPreview::eventFilter(QObject *watched, QEvent *event) {
    if (m_attached && watched == m_attached->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const QColor paper = m_attachedPaper ? m_attachedPaper() : QColor(Qt::white);
            // Dark paper, with a lightness below 0.5, gets white ink and lighter paper black.
            const QColor ink = paper.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
            onPointerDown(m_attached, static_cast<QMouseEvent *>(event)->globalPosition(), ink, paper);
        } else if (event->type() == QEvent::Leave) {
            onExit();
        }
    } else if (m_attached && watched == m_attached && event->type() == QEvent::Hide) {
        // A plain dismiss would leave a pinned card floating over a hidden editor.
        close();
    }
    return QObject::eventFilter(watched, event);
}

void MarkdownLatexHoverPreview::cancelHideTimer() { m_hideTimer->stop(); }

void MarkdownLatexHoverPreview::onPointerDown(QPlainTextEdit *editor, QPointF globalPos, const QColor &ink,
                                              const QColor &paper) {
    m_editor = editor;
    m_pressAt = globalPos;
    m_ink = ink;
    m_paper = paper;
    cancelHideTimer();
    m_openedByClick = false;
    // A newer press outdates the callbacks of an older one: if press 1 is followed by press 2
    // before its callbacks run, they compare 1 with 2 and do nothing.
    const quint64 generation = ++m_pressGeneration;
    // Once after the press was handled (the caret has moved), and once more after 40 ms when
    // no card shows by then.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_pressGeneration)
            attempt();
    });
    QTimer::singleShot(kRetryMs, this, [this, generation] {
        if (generation == m_pressGeneration && !m_entry)
            attempt();
    });
}

// The pressed spot is tried first, then the caret. A miss dismisses an unpinned card, while a
// pinned one stays; a hit while pinned shows the new formula at the pinned place.
void MarkdownLatexHoverPreview::attempt() {
    if (!m_editor || !m_editor->isVisible()) {
        return;
    }
    std::optional<MathHit> hit = hitMathAtGlobalPos(m_pressAt);
    if (!hit) {
        const QString text = m_editor->toPlainText();
        const int extent = m_editor->textCursor().position();
        if (extent >= 0 && extent <= text.size()) {
            hit = hitMathAtCaret(text, extent);
        }
    }
    if (hit) {
        m_formulaRange = std::make_pair(hit->start, hit->end);
        m_formulaText = hit->text;
        m_display = hit->display;
        // Set before the card appears, so the pointer leaving the editor does not start the hide
        // timer.
        m_openedByClick = true;
        refresh(false);
    } else {
        dismiss();
    }
}

std::optional<MathHit> MarkdownLatexHoverPreview::hitMathAtGlobalPos(QPointF globalPos) const {
    if (!m_editor) {
        return std::nullopt;
    }
    QWidget *viewport = m_editor->viewport();
    const QPoint local = viewport->mapFromGlobal(globalPos.toPoint());
    // cursorForPosition answers the nearest character even for a point outside the text area, so
    // such points are rejected first.
    if (!viewport->rect().contains(local)) {
        return std::nullopt;
    }
    const int offset = m_editor->cursorForPosition(local).position();
    return hitMathAtCaret(m_editor->toPlainText(), offset);
}

// Half the overlay's width and 300 pixels of height are reserved for the card, whatever its real
// size. In an overlay of 1000 by 800 both coordinates stay between 8 and 492.
QPointF MarkdownLatexHoverPreview::pinnedPlacement(QPointF pinned, double overlayWidth, double overlayHeight) {
    const double maxWidth = 0.5 * overlayWidth;
    return {hoverPreviewClamp(pinned.x(), 8, overlayWidth - maxWidth - 8),
            hoverPreviewClamp(pinned.y(), 8, overlayHeight - 300 - 8)};
}

// The card goes above the formula when the line's top is at 256 or lower down the overlay,
// otherwise below. In an overlay of 1000 by 800, a top centre of (400, 300) gives a left of 404 -
// 250 = 154 and a top of 300 - 168 = 132. With the top at 200 and the bottom at 220, the card
// starts at 268.
QPointF MarkdownLatexHoverPreview::anchoredPlacement(QPointF topCentre, QPointF bottomCentre, double overlayWidth,
                                                     double overlayHeight) {
    const double maxWidth = 0.5 * overlayWidth;
    const bool above = topCentre.y() - 200 - 48 >= 8;
    const QPointF anchor = (above ? topCentre : bottomCentre) + QPointF(4, 0);
    const double left = hoverPreviewClamp(anchor.x() - maxWidth / 2, 8, overlayWidth - maxWidth - 8);
    const double top = above ? anchor.y() - 120 - 48 : anchor.y() + 48;
    return {left, hoverPreviewClamp(top, 8, overlayHeight - 100 - 8)};
}

void MarkdownLatexHoverPreview::refresh(bool keepPosition) {
    Q_UNUSED(keepPosition); // the position follows the stored state either way
    if (!m_editor || !m_editor->isVisible()) {
        return;
    }
    if (!m_formulaText || m_formulaText->trimmed().isEmpty()) {
        if (!m_pinned) {
            dismiss();
        }
        return;
    }
    QWidget *overlay = overlayFor(m_editor);
    if (!overlay) {
        return;
    }
    const double width = overlay->width();
    const double height = overlay->height();
    QPointF at;
    // The point (-1, -1) stands for no pinned position.
    if (m_pinned && m_pinnedPosition != QPointF(-1, -1)) {
        at = pinnedPlacement(m_pinnedPosition, width, height);
    } else if (!m_formulaRange) {
        if (!m_hovering && !m_pressing && !m_pinToggle && !m_pinned) {
            dismiss();
        }
        return;
    } else {
        const int length = static_cast<int>(m_editor->toPlainText().size());
        // The card is anchored at the middle of the formula, so a range of 10 to 17 uses position
        // 13. The clamp covers text that became shorter since the range was stored, and the
        // separate cursor leaves the editor's caret alone.
        const int middle = std::clamp((m_formulaRange->first + m_formulaRange->second) / 2, 0, length);
        QTextCursor cursor(m_editor->document());
        cursor.setPosition(middle);
        const QRect caret = m_editor->cursorRect(cursor);
        QWidget *viewport = m_editor->viewport();
        const QPointF topCentre = viewport->mapTo(overlay, QPoint(caret.center().x(), caret.top()));
        const QPointF bottomCentre = viewport->mapTo(overlay, QPoint(caret.center().x(), caret.bottom() + 1));
        at = anchoredPlacement(topCentre, bottomCentre, width, height);
    }

    LatexPreviewCardLook look;
    look.panel = m_paper;
    look.ink = m_ink;
    look.primary = m_editor->palette().color(QPalette::Highlight);
    look.title = S::current().math_preview_title();
    look.pinTooltip = S::current().math_source_preview_pin();
    look.unpinTooltip = S::current().math_source_preview_unpin();
    look.closeTooltip = S::current().math_source_preview_close();
    look.headerHeight = 36;
    look.headerPaddingX = 4;
    look.bodyPaddingX = 20;
    look.bodyPaddingY = 24;
    look.margin = kMargin;
    look.elevation = 8;
    look.fontSize = 22 * m_zoom;
    look.width = static_cast<int>(std::max(1.0, 0.5 * width));
    look.widthIsMax = true;
    look.maxHeight = static_cast<int>(std::max(120.0, height - 16));
    auto *card = new LatexPreviewCard(look, overlay);
    card->setPinned(m_pinned);
    card->setScrollable(!m_pinned);
    card->setFormula(*m_formulaText, m_display);
    // The widget starts one margin before the box, so the margin is subtracted to put the box's
    // own corner at `at`.
    card->move(QPointF(at - QPointF(kMargin, kMargin)).toPoint());
    m_shownAt = at;

    connect(card, &LatexPreviewCard::hoverChanged, this, [this](bool inside) {
        if (inside) {
            cancelHideTimer();
            m_hovering = true;
        } else if (!m_pinToggle) {
            m_hovering = false;
        }
    });
    connect(card, &LatexPreviewCard::pressChanged, this, [this](bool down) {
        if (down) {
            m_pressing = true;
        } else {
            QTimer::singleShot(0, this, [this] { m_pressing = false; });
        }
    });
    connect(card, &LatexPreviewCard::dragged, this, [this](QPointF delta) {
        if (!m_pinned)
            return;
        const QPointF from = m_pinnedPosition != QPointF(-1, -1) ? m_pinnedPosition : m_shownAt;
        // In an overlay 1000 wide, a stored x of 540 is shown at 492, and the card moves again
        // once the pointer has brought the stored value below 492.
        m_pinnedPosition = from + delta; // not clamped: the shown position is
        // The card under the pointer moves (a new one would lose the drag).
        if (m_entry && m_entry->parentWidget()) {
            const QWidget *overlay = m_entry->parentWidget();
            m_shownAt = pinnedPlacement(m_pinnedPosition, overlay->width(), overlay->height());
            m_entry->move(QPointF(m_shownAt - QPointF(kMargin, kMargin)).toPoint());
        }
    });
    connect(card, &LatexPreviewCard::zoomWheel, this, [this](int angleDeltaY) {
        // The wheel's scroll delta points down the page when the wheel turns towards the user.
        zoomBy(-angleDeltaY);
    });
    connect(card, &LatexPreviewCard::pinClicked, this, [this] {
        // Raised before the card is replaced or removed, and lowered about 100 ms later, so the
        // hover changes this causes are ignored.
        m_pinToggle = true;
        cancelHideTimer();
        m_hovering = true;
        if (m_pinned) {
            // Unpinning closes the card. The flag must be cleared first, as dismiss returns at
            // once while it is set.
            m_pinned = false;
            m_pinnedPosition = QPointF(-1, -1);
            dismiss();
        } else {
            m_pinned = true;
            m_pinnedPosition = m_shownAt;
            refresh(true);
        }
        QTimer::singleShot(0, this, [this] { QTimer::singleShot(100, this, [this] { m_pinToggle = false; }); });
    });
    connect(card, &LatexPreviewCard::closeClicked, this, &MarkdownLatexHoverPreview::close);
    connect(card, &LatexPreviewCard::escapePressed, this, &MarkdownLatexHoverPreview::close);

    // The old card goes, the new one takes its place.
    const bool hadFocus = m_entry && m_entry->hasFocus();
    m_outsidePress.reset();
    if (m_entry) {
        // Perhaps the sender of the signal being handled: removed once it returned.
        m_entry->hide();
        m_entry->deleteLater();
    }
    m_entry = card;
    card->show();
    card->raise();
    // The new card takes the focus from the old one, or when nothing has it; otherwise typing in
    // the editor goes on undisturbed.
    if (hadFocus || !QApplication::focusWidget()) {
        card->setFocus(Qt::OtherFocusReason);
    }
    if (!m_pinned) {
        auto filter = std::make_unique<HoverPreviewOutsidePress>(m_entry, [this] {
            m_openedByClick = false;
            close();
        });
        qApp->installEventFilter(filter.get());
        m_outsidePress = std::move(filter);
    }
}

// Only the sign of the delta counts, so a large wheel step zooms as far as a small one. The zoom
// is kept for cards opened later.
void MarkdownLatexHoverPreview::zoomBy(double delta) {
    m_zoom = std::clamp(m_zoom + (delta > 0 ? kZoomStep : -kZoomStep), kMinZoom, kMaxZoom);
    refresh(true);
}

void MarkdownLatexHoverPreview::onExit() {
    if (m_openedByClick) {
        return;
    }
    cancelHideTimer();
    m_hideTimer->start();
}

void MarkdownLatexHoverPreview::close() {
    m_pinned = false;
    m_pinnedPosition = QPointF(-1, -1);
    m_openedByClick = false;
    dismiss();
}

void MarkdownLatexHoverPreview::dismiss() {
    if (m_pinned) {
        return;
    }
    cancelHideTimer();
    m_openedByClick = false;
    removeEntry();
    m_pressing = false;
    m_hovering = false;
}

// The entry is cleared before the card is hidden, so handlers run by the hiding find none.
// Deletion waits, because the call may come from one of the card's own signals.
void MarkdownLatexHoverPreview::removeEntry() {
    m_outsidePress.reset();
    if (m_entry) {
        LatexPreviewCard *card = m_entry;
        m_entry = nullptr;
        card->hide();
        card->deleteLater();
    }
    m_formulaText.reset();
    m_formulaRange.reset();
}

// Raising the generation disarms lookups still queued. The card is deleted at once here, so this
// must not be called from one of its signals.
void MarkdownLatexHoverPreview::dispose() {
    cancelHideTimer();
    ++m_pressGeneration;
    m_outsidePress.reset();
    if (m_entry) {
        delete m_entry.data();
    }
    m_entry = nullptr;
}

} // namespace zd
