#pragma once
// A control of a toolbox tab that is made anew at each rebuild and whose look follows a flag
// (selected, highlighted): it starts from the look it had before the rebuild and moves to the
// new one, so only the drawing follows a change; the state has changed already.
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace zd {

// Paints `control` with `paint(0 or 1)` for the flag it had (`was`); when the flag changed,
// an animation named `name` owned by the control runs the look to the new flag over `ms`.
inline void showLookChange(QWidget *control, const QString &name, bool was, bool now, int ms,
                           const std::function<void(double)> &paint) {
    paint(was ? 1.0 : 0.0);
    if (was == now)
        return;
    auto *change = new QVariantAnimation(control);
    change->setObjectName(name);
    change->setDuration(ms);
    change->setStartValue(was ? 1.0 : 0.0);
    change->setEndValue(now ? 1.0 : 0.0);
    QObject::connect(change, &QVariantAnimation::valueChanged, control, [paint](const QVariant &v) { paint(v.toDouble()); });
    change->start();
}

} // namespace zd
