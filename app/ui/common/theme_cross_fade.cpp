#include "ui/common/theme_cross_fade.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <utility>

namespace zd {

void ThemeCrossFade::run(QWidget *host, const std::function<void()> &restyle, int durationMs) {
    if (!host || !host->isVisible() || host->size().isEmpty() || durationMs <= 0) {
        restyle();
        return;
    }
    QPixmap before = host->grab();
    // The earlier fade is in the picture just taken.
    for (ThemeCrossFade *earlier : host->findChildren<ThemeCrossFade *>(Qt::FindDirectChildrenOnly))
        delete earlier;
    restyle();
    new ThemeCrossFade(host, std::move(before), durationMs);
}

ThemeCrossFade::ThemeCrossFade(QWidget *host, QPixmap before, int durationMs)
    : QWidget(host), m_before(std::move(before)) {
    setObjectName(QStringLiteral("themeCrossFade"));
    // The window stays usable under the fading picture.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    host->installEventFilter(this);
    auto *animation = m_animation = new QVariantAnimation(this);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::Linear);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_coverage = value.toDouble();
        update();
    });
    connect(animation, &QAbstractAnimation::finished, this, &QObject::deleteLater);
    show();
    raise();
}

bool ThemeCrossFade::fading() const { return m_animation->state() == QAbstractAnimation::Running; }

void ThemeCrossFade::paintEvent(QPaintEvent *) {
    // Laying out and painting the restyled screens can take a while; the fade starts with the
    // first frame that shows them, so it is seen for its whole length.
    if (m_animation->state() == QAbstractAnimation::Stopped && m_coverage == 1.0)
        m_animation->start();
    QPainter painter(this);
    painter.setOpacity(m_coverage);
    painter.drawPixmap(0, 0, m_before);
}

bool ThemeCrossFade::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
