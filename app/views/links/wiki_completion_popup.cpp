/*
 * Draws a wiki-link completion list beside the caret and turns taps on it into choices. present()
 * maps the caret into the overlay, picks the colours and builds the scroll area, rows and panel
 * from scratch; rebuild() only refreshes the rows, and dismiss() takes everything down. The rows
 * widget keeps no copy of the list: it reads the completion object and the ink through the popup
 * at each paint, so changed data needs a sync() to show. A tap travels the other way, to
 * chooseRow() on the completion object.
 */
#include "views/links/wiki_completion_popup.h"

#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

namespace {

// Whole pixels, since painting, hit testing and scrolling all divide or multiply by it and have to
// agree on where a row starts.
constexpr int kRow = int(kWikiRowHeight);

// Paints the rows (only those in the exposed part) or the progress ring.
class WikiRows : public QWidget {
public:
    // Mouse tracking brings move events with no button held, which the hover tint needs. Without a
    // system background the panel behind shows through the gaps between drawings.
    explicit WikiRows(WikiCompletionPopup &popup) : m_popup(popup) {
        setMouseTracking(true);
        setAttribute(Qt::WA_NoSystemBackground);
        m_spin.setInterval(40);
        connect(&m_spin, &QTimer::timeout, this, [this] {
            // 12 degrees every 40 ms is 30 steps, so one turn of the ring takes 1.2 seconds.
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }
    void sync() {
        const auto &c = m_popup.completion();
        // An empty list that is still loading counts as one row, to give the ring a place to be
        // drawn.
        const int rows = c.loadingBlocks() && c.completions().empty() ? 1 : int(c.completions().size());
        setFixedHeight(std::max(1, rows) * kRow);
        if (c.loadingBlocks() && c.completions().empty())
            m_spin.start();
        else
            m_spin.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto &c = m_popup.completion();
        const QColor ink = m_popup.ink();
        if (c.loadingBlocks() && c.completions().empty()) {
            QColor ring = ink;
            ring.setAlphaF(0.5f);
            p.setPen(QPen(ring, 2));
            const QRectF box(width() / 2.0 - 9, kRow / 2.0 - 9, 18, 18);
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated
            // start makes the ring turn clockwise. The 270-degree span leaves a quarter open.
            p.drawArc(box, -m_angle * 16, 270 * 16);
            return;
        }
        const auto &rows = c.completions();
        // With 56-pixel rows, an exposed strip from y 112 to 223 gives rows 2 to 3. For an empty
        // list the last index is -1 and the loop does not run.
        const int first = std::max(0, event->rect().top() / kRow);
        const int last = std::min(int(rows.size()) - 1, event->rect().bottom() / kRow);
        for (int i = first; i <= last; ++i) {
            const auto &row = rows[size_t(i)];
            const QRect r(0, i * kRow, width(), kRow);
            const bool selected = i == c.selectedIndex();
            if (selected || i == m_hover) {
                QColor tint = ink;
                tint.setAlphaF(selected ? 0.12f : 0.08f);
                p.fillRect(r, tint);
            }
            const auto icon = iconForCompletion(row);
            int x = 12;
            if (icon) {
                p.setFont(MaterialIcons::font(14));
                QColor muted = ink;
                muted.setAlphaF(0.5f);
                p.setPen(muted);
                p.save();
                const QRect iconBox(24, r.top(), 16, kRow);
                // Moving by twice the centre and then flipping sends x to 2c - x, so the glyph is
                // mirrored within its own box. The save and restore around it keep the flip away
                // from the label.
                if (icon->mirrored && layoutDirection() == Qt::RightToLeft) {
                    p.translate(iconBox.center().x() * 2, 0);
                    p.scale(-1, 1);
                }
                p.drawText(iconBox, Qt::AlignVCenter | Qt::AlignLeft, QString(QChar(icon->codePoint)));
                p.restore();
                x = 24 + 16 + 8;
            }
            QFont label = font();
            label.setPixelSize(icon ? 13 : 14);
            label.setWeight(selected ? QFont::Bold : QFont::Normal);
            p.setFont(label);
            p.setPen(ink);
            // The label starts at 48 after an icon and at 12 without one, and keeps 12 pixels free
            // on the right.
            const QRect textBox(x, r.top() + 4, width() - x - 12, kRow - 8);
            const QFontMetrics fm(label);
            // At most two lines, the second cut with an ellipsis.
            QString text = row.label;
            const QRect bound = fm.boundingRect(textBox, Qt::TextWordWrap, text);
            // The text is cut to the width of two lines less two average characters, a reserve for
            // the space word wrap leaves at the end of a line. A 200-pixel box with 7-pixel
            // characters allows 386 pixels.
            if (bound.height() > fm.lineSpacing() * 2)
                text = fm.elidedText(text, Qt::ElideRight, textBox.width() * 2 - fm.averageCharWidth() * 2);
            p.drawText(textBox, Qt::AlignVCenter | Qt::TextWordWrap, text);
        }
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        const int hover = int(event->position().y()) / kRow;
        if (hover != m_hover) {
            m_hover = hover;
            update();
        }
    }
    void leaveEvent(QEvent *) override {
        m_hover = -1;
        update();
    }
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton)
            return;
        // The row is worked out now because the event is gone when the timer fires. The popup is
        // the timer's context, so the choice is dropped if the popup is destroyed first.
        const int row = int(event->position().y()) / kRow;
        // The tap inserts after this event is done: the insertion closes the list.
        QTimer::singleShot(0, &m_popup, [popup = &m_popup, row] { popup->completion().chooseRow(row); });
    }

private:
    WikiCompletionPopup &m_popup;
    QTimer m_spin;
    int m_angle = 0;
    // The row under the mouse, or -1 for none.
    int m_hover = -1;
};

} // namespace

WikiCompletionPopup::WikiCompletionPopup(WikiLinkCompletion &completion, QWidget *editor,
                                         std::function<std::optional<QRectF>()> caretRect,
                                         std::function<QString()> paperColorHex)
    : m_completion(completion), m_editor(editor), m_caretRect(std::move(caretRect)),
      m_paperColorHex(std::move(paperColorHex)) {}

WikiCompletionPopup::~WikiCompletionPopup() { dismiss(); }

QWidget *WikiCompletionPopup::panel() const { return m_panel.data(); }

// Any earlier list is dismissed first, so a false answer means that nothing is on screen, not that
// the old list stayed.
bool WikiCompletionPopup::present() {
    dismiss();
    if (!m_editor || !m_editor->isVisible() || !m_caretRect)
        return false;
    const auto caret = m_caretRect();
    QWidget *overlay = overlayFor(m_editor);
    if (!caret || !overlay)
        return false;
    const QPointF topLeft = m_editor->mapTo(overlay, caret->topLeft().toPoint());
    const QRectF inOverlay(topLeft, caret->size());
    const auto place = wikiOverlayPlacement(inOverlay, overlay->height(), overlay->width(),
                                            int(m_completion.completions().size()), m_completion.loadingBlocks());
    const QString hex = m_paperColorHex ? m_paperColorHex() : QString();
    // Both colours are taken once per presentation; rebuild() does not read the paper colour
    // again.
    m_paper = colorWithFallback(hex, Qt::white);
    m_ink = getHighContrastInkColor(m_paper);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *rows = new WikiRows(*this);
    m_rows = rows;
    m_scroll->setWidget(rows);
    FrostedPanelOptions options;
    options.borderRadius = 12;
    m_panel = FrostedPanel::level(FrostStyle::menu, m_scroll, m_ink, m_paper, options, overlay);
    m_panel->setFocusPolicy(Qt::NoFocus);
    // Keeps 10 pixels free at the overlay's right edge; the inner maximum stops the width from
    // turning negative when the list starts too far right.
    const double width = std::min(kWikiListMaxWidth, std::max(0.0, overlay->width() - place.left - 10));
    m_panel->setGeometry(QRectF(place.left, place.top, width, place.listHeight).toRect());
    rows->sync();
    m_panel->show();
    m_panel->raise();
    return true;
}

// The panel keeps the geometry present() gave it; only the height of the rows inside the scroll
// area follows the new list. The cast relies on present() storing nothing but a WikiRows here.
void WikiCompletionPopup::rebuild() {
    if (auto *rows = static_cast<WikiRows *>(m_rows); rows && m_panel)
        rows->sync();
}

// Can be called repeatedly. The panel disappears at once but is deleted later, from the event
// loop, and the plain pointers are cleared now so that no other method reaches into it meanwhile.
void WikiCompletionPopup::dismiss() {
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = nullptr;
    m_scroll = nullptr;
    m_rows = nullptr;
}

// Scrolls by the least that brings the row fully into view. With a 168-pixel view at 0, row 4
// spans 224 to 280, so the bar moves to 112 and rows 2 to 4 show; a row already in view moves
// nothing.
void WikiCompletionPopup::scrollToRow(int row) {
    if (!m_scroll)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int top = row * kRow;
    const int viewHeight = m_scroll->viewport()->height();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + kRow > bar->value() + viewHeight)
        bar->setValue(top + kRow - viewHeight);
}

} // namespace zd
