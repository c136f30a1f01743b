/*
 * Puts a wrapped widget in a margin-free layout and uses a single-shot timer to turn pointer entry
 * into a floating label. The timeout builds that label as a child of the surrounding window, while
 * leaving, hiding and destruction all end in the same teardown. The label pointer doubles as the
 * "already showing" flag, so it has to be cleared before another label can appear.
 */
#include "views/decoration/hover_tooltip.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

namespace zd {

HoverTooltip::HoverTooltip(QString message, QWidget *child, QWidget *parent)
    : QWidget(parent), m_message(std::move(message)), m_child(child) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &HoverTooltip::showLabel);
}

HoverTooltip::~HoverTooltip() { hideLabel(); }

void HoverTooltip::setMessage(const QString &message) {
    m_message = message;
    if (m_label) {
        m_label->setText(message);
        m_label->adjustSize();
    }
}

void HoverTooltip::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    scheduleShow();
}

void HoverTooltip::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    hideLabel();
}

void HoverTooltip::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    hideLabel();
}

// Starting a running timer restarts it, so a repeated call begins the full delay again.
void HoverTooltip::scheduleShow() { m_timer.start(); }

void HoverTooltip::showLabel() {
    QWidget *root = window();
    // A wrapper that is itself the window has no surrounding surface to hold the label.
    if (m_label || !isVisible() || !root || root == this || width() <= 0 || height() <= 0)
        return;
    const QPalette pal = root->palette();
    // The inverse of the window's surface.
    const QColor fill = pal.color(QPalette::WindowText);
    const QColor text = pal.color(QPalette::Window);
    auto *label = new QLabel(m_message, root);
    label->setObjectName(QStringLiteral("hoverTooltipLabel"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    label->setContentsMargins(10, 6, 10, 6);
    label->setStyleSheet(QStringLiteral("QLabel#hoverTooltipLabel { background: %1; color: %2; border-radius: 6px; }")
                             .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb)));
    auto *shadow = new QGraphicsDropShadowEffect(label);
    shadow->setColor(QColor::fromRgba(0x33000000));
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(6);
    label->setGraphicsEffect(shadow);
    label->adjustSize();
    // Centred under the child and 6 below it; not kept inside the window.
    const QPoint topLeft = mapTo(root, QPoint(0, 0));
    // Needs the size set by adjustSize. A 30 by 30 wrapper at (100, 40) with an 80 wide label
    // gives x = 100 + 15 - 40 = 75 and y = 40 + 30 + 6 = 76.
    label->move(topLeft.x() + width() / 2 - label->width() / 2, topLeft.y() + height() + 6);
    label->show();
    label->raise();
    m_label = label;
}

void HoverTooltip::hideLabel() {
    // Stopped even when no label is up, so a pending show cannot fire after the pointer has left.
    m_timer.stop();
    if (m_label) {
        m_label->hide();
        m_label->deleteLater();
        m_label = nullptr;
    }
}

} // namespace zd
