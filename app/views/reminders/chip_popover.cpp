/*
 * Opens a panel under a chip, keeps it in place while it is up and takes it down again.
 * PopoverChip builds the content and creates a ChipPopover, which puts a barrier and then a card
 * into the window's overlay and watches the chip, its ancestors and the overlay through one event
 * filter. A press on the barrier, Escape in the card, hiding the chip and a second click all end
 * in close(), whose callback resets the chip's open state.
 */
#include "views/reminders/chip_popover.h"

#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/overlay_layer.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zd {

namespace {

// The transparent layer behind an open panel: a press on it closes the panel.
class ChipPopoverBarrier : public QWidget {
public:
    ChipPopoverBarrier(QWidget *parent, std::function<void()> onPress) : QWidget(parent), m_onPress(std::move(onPress)) {
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("chipPopoverBarrier"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        event->accept();
        if (m_onPress)
            m_onPress();
    }

private:
    std::function<void()> m_onPress;
};

} // namespace

void ChipPopoverCard::keyPressEvent(QKeyEvent *event) {
    // Escape is accepted here so that it does not travel on to the parent widgets.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit escapePressed();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ChipPopoverCard::paintEvent(QPaintEvent *) {
    const ColorScheme scheme = brandScheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the shadow: its widest ring (i = 3) reaches 3 pixels left and
    // right and 5 down, exactly the widget's edges.
    const QRectF card = QRectF(rect()).adjusted(3, 2, -3, -5);
    // Drawn from the outside in with alpha 0.05, 0.10 and 0.15, so the overlapping rings darken
    // towards the card.
    for (int i = 3; i >= 1; --i) {
        QColor shade = scheme.shadow;
        shade.setAlphaF(0.05 * (4 - i));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 12 + i, 12 + i);
    }
    p.setBrush(scheme.surface);
    p.setPen(QPen(colorWithOpacity(scheme.outline, 0.2), 1));
    p.drawRoundedRect(card, 12, 12);
}

ChipPopover::ChipPopover(QWidget *chip, QWidget *content, int width, std::function<void()> onClosed)
    : QObject(chip), m_chip(chip), m_onClosed(std::move(onClosed)) {
    m_overlay = overlayFor(chip);
    m_barrier = new ChipPopoverBarrier(m_overlay, [this] { close(); });
    m_barrier->setGeometry(m_overlay->rect());
    m_barrier->show();
    m_barrier->raise();
    m_card = new ChipPopoverCard(m_overlay);
    m_card->setObjectName(QStringLiteral("chipPopoverCard"));
    m_card->setFixedWidth(width);
    m_card->setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(m_card);
    // Same numbers as the inset in paintEvent(), so the content sits on the painted card and not
    // on its shadow.
    column->setContentsMargins(3, 2, 3, 5);
    content->setParent(m_card);
    column->addWidget(content);
    connect(m_card, &ChipPopoverCard::escapePressed, this, &ChipPopover::close);
    m_overlay->installEventFilter(this);
    // A chip gets no Move event when an ancestor moves, as in a scrolling list, so each ancestor
    // below the overlay is watched too.
    for (QWidget *w = chip; w && w != m_overlay; w = w->parentWidget())
        w->installEventFilter(this);
    m_card->adjustSize();
    place();
    m_card->show();
    m_card->raise();
    m_card->setFocus(Qt::PopupFocusReason);
}

ChipPopover::~ChipPopover() {
    m_closed = true;
    delete m_card.data();
    delete m_barrier.data();
}

void ChipPopover::close() {
    if (m_closed)
        return;
    // Set before the widgets are hidden, so that a nested call returns at once and the callback
    // cannot run twice.
    m_closed = true;
    if (m_card)
        m_card->hide();
    if (m_barrier)
        m_barrier->hide();
    // Deletion is deferred because close() may be running inside an event handler of the card or
    // the barrier.
    if (m_card)
        m_card->deleteLater();
    if (m_barrier)
        m_barrier->deleteLater();
    std::function<void()> done = std::move(m_onClosed);
    deleteLater();
    if (done)
        done();
}

void ChipPopover::place() {
    if (!m_chip || !m_card || !m_overlay)
        return;
    // A chip 28 high at (100, 200) in the overlay puts the card at (100, 232).
    const QPoint corner = m_chip->mapTo(m_overlay, QPoint(0, m_chip->height() + kGap));
    m_card->adjustSize();
    m_card->move(corner);
}

bool ChipPopover::eventFilter(QObject *watched, QEvent *event) {
    if (m_closed)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        if (watched == m_overlay && m_barrier)
            m_barrier->setGeometry(m_overlay->rect());
        place();
        break;
    case QEvent::Hide:
        // Qt also sends the chip a Hide event when an ancestor is hidden, so watching the chip
        // alone is enough.
        if (watched == m_chip)
            close();
        break;
    default:
        break;
    }
    return false;
}

PopoverChip::PopoverChip(QWidget *parent) : QWidget(parent) {}

PopoverChip::~PopoverChip() { delete m_popover.data(); }

void PopoverChip::togglePopover() {
    if (!canOpen())
        return;
    if (m_open)
        removeOverlay();
    else
        showPopover();
}

void PopoverChip::showPopover() {
    if (m_open || !canOpen())
        return;
    int width = 0;
    QWidget *content = buildPanel(width);
    QPointer<PopoverChip> self(this);
    m_content = content;
    m_popover = new ChipPopover(this, content, width, [self] {
        if (!self)
            return;
        self->m_open = false;
        self->m_content = nullptr;
        self->update();
    });
    m_open = true;
    update();
}

void PopoverChip::removeOverlay() {
    if (m_popover)
        m_popover->close();
    m_open = false;
    update();
}

void PopoverChip::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        togglePopover();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace zd
