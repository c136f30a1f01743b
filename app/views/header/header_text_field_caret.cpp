/*
 * An overlay on a text field's viewport that paints the caret with an opacity driven by a looping
 * animation. Focus changes arrive through an event filter and caret moves through the field's
 * signals; both end in sync, which decides whether the animation runs or the caret stands still.
 * The paint event asks the field for its current cursor rectangle each time, so no caret position
 * has to be kept up to date here.
 */
#include "views/header/header_text_field_caret.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QTextEdit>
#include <QVariantAnimation>

#include <algorithm>

namespace zd {

HeaderFieldBreathingCaret::HeaderFieldBreathingCaret(QTextEdit &field, QColor color)
    : QWidget(field.viewport()), m_field(field), m_color(color), m_animation(std::make_unique<QVariantAnimation>()) {
    // Presses must reach the viewport below, or clicking could no longer place the field's caret.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(field.viewport()->rect());
    // The field's own caret gives way to this one.
    field.setCursorWidth(0);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    // One loop holds the fade out and the fade in, hence twice the period.
    m_animation->setDuration(2 * kPeriodMs);
    m_animation->setLoopCount(-1);
    QObject::connect(m_animation.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        // Turns the linear progress into a dip: 0 gives 1, 0.25 gives 0.5, 0.5 gives 0 and 1 gives
        // 1 again, so the loop repeats without a jump.
        m_value = t < 0.5 ? 1 - 2 * t : 2 * t - 1;
        update();
    });
    // Both are watched because focus and palette events are read from the field, while resizing is
    // read from the viewport.
    field.installEventFilter(this);
    field.viewport()->installEventFilter(this);
    QObject::connect(&field, &QTextEdit::cursorPositionChanged, this, [this] { onEdit(); });
    QObject::connect(&field, &QTextEdit::selectionChanged, this, [this] { onEdit(); });
    const auto c = field.textCursor();
    m_lastSelection = {c.anchor(), c.position()};
    sync();
    show();
    raise();
}

HeaderFieldBreathingCaret::~HeaderFieldBreathingCaret() { m_animation->stop(); }

void HeaderFieldBreathingCaret::setColor(const QColor &color) {
    m_color = color;
    update();
}

void HeaderFieldBreathingCaret::setReduceMotion(bool reduce) {
    m_reduceMotion = reduce;
    sync();
}

bool HeaderFieldBreathingCaret::breathing() const { return m_animation->state() == QAbstractAnimation::Running; }

// Easing makes the caret linger near full and near gone: a value of 0.25 is drawn at about 0.06,
// and 0.75 at about 0.94.
double HeaderFieldBreathingCaret::opacity() const {
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    return std::clamp(curve.valueForProgress(std::clamp(m_value, 0.0, 1.0)), 0.0, 1.0);
}

void HeaderFieldBreathingCaret::sync() {
    if (!m_field.hasFocus() || m_reduceMotion) {
        m_animation->stop();
        m_value = 1;
    } else if (!breathing()) {
        m_value = 1;
        m_animation->setCurrentTime(0);
        m_animation->start();
    }
    update();
}

void HeaderFieldBreathingCaret::onEdit() {
    const auto c = m_field.textCursor();
    const std::pair<int, int> now{c.anchor(), c.position()};
    // One move can raise both connected signals; the second finds the same anchor and position and
    // does nothing.
    if (now == m_lastSelection)
        return;
    m_lastSelection = now;
    // Fully visible right after a move or a typed character; the breath starts again there.
    m_animation->stop();
    m_value = 1;
    sync();
}

std::optional<QRectF> HeaderFieldBreathingCaret::caretRectInMe() const {
    if (!m_field.hasFocus() || !m_field.isVisible() || m_field.viewport()->width() <= 0)
        return std::nullopt;
    const QRect caret = m_field.cursorRect();
    if (caret.height() <= 0)
        return std::nullopt;
    const QPoint at = mapFrom(m_field.viewport(), caret.topLeft());
    // Centres the 2 wide box on the cursor position: a cursor at 30 is drawn from 29 to 31.
    return QRectF(at.x() - 1, at.y(), kWidth, caret.height());
}

void HeaderFieldBreathingCaret::paintEvent(QPaintEvent *) {
    const auto rect = caretRectInMe();
    if (!rect)
        return;
    QColor color = m_color;
    // The breath scales the colour's own alpha, so 0.8 at half breath is drawn at 0.4.
    color.setAlphaF(float(m_color.alphaF() * opacity()));
    QPainter p(this);
    p.fillRect(*rect, color);
}

bool HeaderFieldBreathingCaret::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        if (watched == &m_field)
            sync();
        break;
    case QEvent::PaletteChange:
        // The caret takes the colour the header gives the field's text.
        if (watched == &m_field)
            setColor(m_field.palette().color(QPalette::Text));
        break;
    case QEvent::Resize:
        if (watched == m_field.viewport())
            setGeometry(m_field.viewport()->rect());
        break;
    default:
        break;
    }
    // The filter only observes; the field and its viewport still get these events.
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
