/*
 * Shows or hides a widget by animating its maximumHeight between zero and its full height. The
 * running animation is kept in a dynamic property of the widget itself, so a second call finds it,
 * stops it and carries on from the height reached. When an animation runs to its end, the property
 * and the height limit are cleared.
 */
#include "views/reminders/size_reveal.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace zd {

namespace {

constexpr const char *kRevealProperty = "zdSizeReveal";

QPropertyAnimation *runningReveal(const QWidget *widget) {
    auto *animation = widget->property(kRevealProperty).value<QObject *>();
    return qobject_cast<QPropertyAnimation *>(animation);
}

} // namespace

bool revealRunning(const QWidget *widget) {
    const QPropertyAnimation *a = widget ? runningReveal(widget) : nullptr;
    return a && a->state() == QAbstractAnimation::Running;
}

void revealBySize(QWidget *widget, bool shown, int durationMs) {
    if (!widget)
        return;
    QPropertyAnimation *running = runningReveal(widget);
    // While a reveal runs, its target counts and not the visibility: a widget being hidden stays
    // visible until the end, and a call to show it must not return here.
    const bool target = running ? running->property("zdShown").toBool() : widget->isVisible();
    if (target == shown)
        return;
    int from = widget->isVisible() ? widget->height() : 0;
    if (running) {
        from = widget->maximumHeight();
        // Stopping midway does not emit finished, so the old handler cannot hide the widget under
        // the new animation.
        running->stop();
        running->deleteLater();
    }
    const int full = widget->hasHeightForWidth() && widget->width() > 0 ? widget->heightForWidth(widget->width())
                                                                        : widget->sizeHint().height();
    auto *animation = new QPropertyAnimation(widget, "maximumHeight", widget);
    animation->setProperty("zdShown", shown);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(from);
    animation->setEndValue(shown ? std::max(full, 1) : 0);
    widget->setProperty(kRevealProperty, QVariant::fromValue<QObject *>(animation));
    if (shown) {
        widget->setMaximumHeight(from);
        widget->show();
    }
    QPointer<QWidget> guard(widget);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [guard, animation, shown] {
        if (!guard)
            return;
        // Hiding comes before the limit is lifted, or the widget could flash up at full height.
        if (!shown)
            guard->hide();
        guard->setMaximumHeight(QWIDGETSIZE_MAX);
        guard->setProperty(kRevealProperty, QVariant());
        animation->deleteLater();
    });
    animation->start();
}

} // namespace zd
