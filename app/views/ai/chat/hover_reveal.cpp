/*
 * Stacks two widgets and fades the lower one through an opacity effect instead of hiding it, so
 * the column's height doesn't change. Enter and leave events set m_hovering and call applyState,
 * which switches mouse handling at once and then moves the opacity.
 */
#include "views/ai/chat/hover_reveal.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace zd {

HoverReveal::HoverReveal(QWidget *content, QWidget *revealed, bool alwaysShow, QWidget *parent)
    : QWidget(parent), m_content(content), m_alwaysShow(alwaysShow), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    m_layout->addWidget(content);
    setAttribute(Qt::WA_Hover, !alwaysShow);
    setRevealed(revealed);
}

void HoverReveal::setRevealed(QWidget *revealed) {
    // Also keeps the view from being deleted when it is passed in again.
    if (m_revealed == revealed)
        return;
    if (m_revealed) {
        m_layout->removeWidget(m_revealed);
        // The old effect and animation are children of the old view and go with it, which is why
        // their pointers are cleared below.
        delete m_revealed.data();
    }
    m_revealed = revealed;
    m_effect = nullptr;
    m_fade = nullptr;
    if (!revealed)
        return;
    revealed->setParent(this);
    m_layout->addWidget(revealed);
    m_effect = new QGraphicsOpacityEffect(revealed);
    revealed->setGraphicsEffect(m_effect);
    m_fade = new QPropertyAnimation(m_effect, "opacity", revealed);
    m_fade->setDuration(kFadeMs);
    revealed->show();
    applyState(false);
}

void HoverReveal::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    if (m_alwaysShow || m_hovering)
        return;
    m_hovering = true;
    applyState(true);
}

void HoverReveal::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    if (m_alwaysShow || !m_hovering)
        return;
    m_hovering = false;
    applyState(true);
}

void HoverReveal::applyState(bool animate) {
    // m_revealed turns null by itself if the view is destroyed elsewhere, so it is tested first.
    if (!m_revealed || !m_effect)
        return;
    const double target = targetOpacity();
    m_revealed->setAttribute(Qt::WA_TransparentForMouseEvents, target == 0.0);
    for (QWidget *child : m_revealed->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents, target == 0.0);
    m_fade->stop();
    if (!animate) {
        m_effect->setOpacity(target);
        return;
    }
    // Starts from the present opacity: leaving at 0.5 fades from 0.5 to 0 without a jump.
    m_fade->setStartValue(m_effect->opacity());
    m_fade->setEndValue(target);
    m_fade->start();
}

} // namespace zd
