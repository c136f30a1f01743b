/*
 * Provides the parts that password forms are put together from: glyph icons, a status line, a
 * password field with a show/hide button, a shaking container, a countdown, a key listener, a
 * spinner and a guarded password check. Glyphs are characters of the icon font, drawn as label
 * text or painted into a pixmap. The animated widgets own their animations and repaint or move on
 * each value change. The countdown and the key listener report through callbacks given to them,
 * and the check turns exceptions into a result its caller can show.
 */
#include "views/vault/password_form_parts.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "services/vault/unlock_throttle.h"
#include "ui/common/material_icons.h"
#include "utils/errors.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace zd {

namespace {
QIcon glyphIcon(char32_t codePoint, const QColor &color) {
    QPixmap pixmap(40, 40);
    // A new pixmap has undefined contents, so it must be cleared before the glyph is painted. The
    // colour becomes part of the pixels, and another ink needs a new icon.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(MaterialIcons::font(32));
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    return QIcon(pixmap);
}
} // namespace

// The division drops fractions: a wait of 1500 ms gives 1 second, and one below 1000 ms gives 0.
qint64 failureCooldownSeconds(qint64 failCount) { return UnlockThrottle::waitMsAfter(failCount) / 1000; }

QString cooldownButtonText(qint64 seconds) {
    return S::current().vault_view_please_wait_seconds(seconds);
}

SymbolIcon::SymbolIcon(char32_t codePoint, int size, QWidget *parent) : QLabel(parent) {
    setFont(MaterialIcons::font(size));
    setText(QString::fromUcs4(&codePoint, 1));
    // The fixed size, 18 by 18 for a glyph of 16, keeps the layout still when setGlyph() swaps the
    // character.
    setFixedSize(size + 2, size + 2);
    setAlignment(Qt::AlignCenter);
}

void SymbolIcon::setGlyph(char32_t codePoint) { setText(QString::fromUcs4(&codePoint, 1)); }

void SymbolIcon::setColor(const QColor &color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

StatusRow::StatusRow(char32_t icon, const QString &text, QWidget *parent)
    : QWidget(parent), m_icon(new SymbolIcon(icon, 16, this)), m_text(new QLabel(text, this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(6);
    m_text->setWordWrap(true);
    // PasswordCommonNotice finds the label by this name, so the two must change together.
    m_text->setObjectName(QStringLiteral("text"));
    // Top alignment keeps the icon beside the first line when the text wraps.
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
}

void StatusRow::setText(const QString &text) { m_text->setText(text); }
void StatusRow::setIcon(char32_t codePoint) { m_icon->setGlyph(codePoint); }
QString StatusRow::text() const { return m_text->text(); }

void StatusRow::setColor(const QColor &icon, const QColor &text) {
    m_icon->setColor(icon);
    QPalette p = m_text->palette();
    p.setColor(QPalette::WindowText, text);
    m_text->setPalette(p);
}

PasswordLineEdit::PasswordLineEdit(QWidget *parent) : QLineEdit(parent), m_toggle(new QAction(this)) {
    m_toggle->setObjectName(QStringLiteral("obscureToggle"));
    addAction(m_toggle, QLineEdit::TrailingPosition);
    connect(m_toggle, &QAction::triggered, this, [this] { setObscured(!obscured()); });
    setObscured(true);
}

// The icon shows the present state, while the tooltip and the action's text name what a press will
// do. The ink is read from the palette at each call, so a palette change reaches the icon at the
// next call.
void PasswordLineEdit::setObscured(bool obscured) {
    setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    const QColor ink = palette().color(QPalette::Text);
    m_toggle->setIcon(glyphIcon(obscured ? PasswordGlyph::eyeOff : PasswordGlyph::eye, ink));
    m_toggle->setToolTip(obscured ? S::current().vault_view_show_password() : S::current().vault_view_hide_password());
    m_toggle->setText(m_toggle->toolTip());
}

// Takes the child over as its own and places it by hand instead of through a layout, which would
// put it back at its resting position. Size policy and focus are passed through, so the box can
// stand in a form where the field itself would.
ShakeBox::ShakeBox(QWidget *child, QList<Segment> segments, QEasingCurve curve, QWidget *parent)
    : QWidget(parent), m_child(child), m_segments(std::move(segments)), m_animation(new QVariantAnimation(this)) {
    m_child->setParent(this);
    m_animation->setDuration(400);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(curve);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_offset = offsetAt(value.toDouble());
        place();
    });
    // Puts the child back at rest even if the last segment does not end at 0.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_offset = 0;
        place();
    });
    setSizePolicy(child->sizePolicy());
    setFocusProxy(child);
}

// Each segment takes a share of the progress equal to its weight over the total. With 0 to 8
// (weight 1), 8 to -8 (weight 2) and -8 to 0 (weight 1), the second runs from 0.25 to 0.75;
// progress 0.625 is three quarters through it, giving 8 - 16 * 0.75 = -4.
double ShakeBox::offsetAt(double progress) const {
    double total = 0;
    for (const Segment &s : m_segments)
        total += s.weight;
    // Covers an empty list too, so the division and the last() below are not reached without
    // segments.
    if (total <= 0)
        return 0;
    double start = 0;
    for (const Segment &s : m_segments) {
        const double end = start + s.weight / total;
        // The last segment takes whatever is left, since rounding can leave the summed shares just
        // under 1 and an easing curve may overshoot. The clamp then holds the offset at the
        // segment's end.
        if (progress <= end || &s == &m_segments.last()) {
            // A segment without weight has start equal to end; it jumps straight to its target
            // instead of dividing by zero.
            const double t = s.weight > 0 ? std::clamp((progress - start) / (end - start), 0.0, 1.0) : 1.0;
            return s.from + (s.to - s.from) * t;
        }
        start = end;
    }
    return 0;
}

void ShakeBox::shake() {
    ++m_count;
    // start() does nothing on a running animation, so it is stopped and rewound first and a second
    // shake begins from the beginning.
    m_animation->stop();
    m_animation->setCurrentTime(0);
    m_animation->start();
}

bool ShakeBox::isShaking() const { return m_animation->state() == QAbstractAnimation::Running; }

// The child's own minimum size counts: a field given a minimum height is not squeezed.
QSize ShakeBox::sizeHint() const { return m_child->sizeHint().expandedTo(m_child->minimumSize()); }
QSize ShakeBox::minimumSizeHint() const { return m_child->minimumSizeHint().expandedTo(m_child->minimumSize()); }

void ShakeBox::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

// The child keeps the full width of the box and is only shifted, so the part pushed past an edge
// is clipped.
void ShakeBox::place() { m_child->setGeometry(qRound(m_offset), 0, width(), height()); }

// The clock is not owned and must outlive the countdown, whose destructor may still cancel a timer
// on it.
SecondsCountdown::SecondsCountdown(Clock *clock) : m_clock(clock ? clock : &Clock::system()) {}

SecondsCountdown::~SecondsCountdown() { cancel(); }

// Replaces a countdown already under way. The callback is not called at the start: start(3) ticks
// after one, two and three seconds with 2, 1 and 0 left. Zero or a negative number arms no timer
// and so never ticks.
void SecondsCountdown::start(qint64 seconds, std::function<void()> onTick) {
    cancel();
    m_onTick = std::move(onTick);
    m_seconds = std::max<qint64>(seconds, 0);
    if (m_seconds > 0)
        arm();
}

// Stops the ticking but keeps the remaining seconds and the callback. A timer id of 0 means that
// none is pending.
void SecondsCountdown::cancel() {
    if (m_timer != 0)
        m_clock->cancelTimer(m_timer);
    m_timer = 0;
}

void SecondsCountdown::arm() {
    m_timer = m_clock->startTimer(1000, [this] {
        // This timer has fired, so its id is cleared before anything can try to cancel it.
        m_timer = 0;
        m_seconds = std::max<qint64>(m_seconds - 1, 0);
        if (m_seconds > 0)
            arm();
        if (m_onTick)
            m_onTick();
    });
}

ApplicationKeyTap::ApplicationKeyTap(std::function<void(const CapsKeyEvent &)> onKey, QObject *parent)
    : QObject(parent), m_onKey(std::move(onKey)) {
    if (qApp)
        qApp->installEventFilter(this);
}

ApplicationKeyTap::~ApplicationKeyTap() {
    if (qApp)
        qApp->removeEventFilter(this);
}

// Only listens: it hands the event to the base class, which does not consume it, so the key still
// reaches its widget. The widget test also leaves out the native window object, which receives
// each key before the widgets do.
bool ApplicationKeyTap::eventFilter(QObject *watched, QEvent *event) {
    // Each key reaches the filter once per object on its way; only the event at the focus
    // widget (or a window without one) is the hardware key.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWidgetType()
        && (watched == QApplication::focusWidget() || !QApplication::focusWidget())) {
        const auto *key = static_cast<QKeyEvent *>(event);
        CapsKeyEvent caps;
        // Release is tested first, so an auto-repeated release is reported as up and not as
        // repeat.
        caps.type = event->type() == QEvent::KeyRelease ? CapsKeyEvent::Type::up
                    : key->isAutoRepeat()                ? CapsKeyEvent::Type::repeat
                                                         : CapsKeyEvent::Type::down;
        caps.isCapsLockKey = key->key() == Qt::Key_CapsLock;
        caps.text = key->text();
        caps.shift = key->modifiers().testFlag(Qt::ShiftModifier);
        if (m_onKey)
            m_onKey(caps);
    }
    return QObject::eventFilter(watched, event);
}

ProgressRing::ProgressRing(int size, QWidget *parent) : QWidget(parent), m_spin(new QVariantAnimation(this)) {
    setFixedSize(size, size);
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(1000);
    // Loops without end; hideEvent() is what stops it, so a hidden ring causes no repaints.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ProgressRing::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::ButtonText), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts angles in sixteenths of a degree, counter-clockwise. The negated start makes the
    // 270 degree arc turn clockwise: at 90 it starts at -1440. 360 looks the same as 0, so the
    // loop shows no jump.
    painter.drawArc(box, -m_spin->currentValue().toInt() * 16, 270 * 16);
}

void ProgressRing::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_spin->start();
}

void ProgressRing::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_spin->stop();
}

// Password and tag are taken by value because the coroutine may outlive its caller's strings while
// it is suspended. A refusal is the check's own answer, while a failure means that the check
// threw; the two are kept apart, and only a failure is logged.
QCoro::Task<PasswordCheckOutcome> runPasswordCheck(PasswordCheck validate, QString password, QString tag) {
    PasswordCheckOutcome outcome;
    try {
        outcome.refusal = co_await validate(password);
    } catch (const std::exception &e) {
        outcome.failure = errorMessage(e);
    } catch (...) {
        outcome.failure = QCoreApplication::translate("PasswordCheck", "unknown error");
    }
    if (outcome.failure)
        DiagnosticLog::instance().record(tag + QStringLiteral(" checking the password failed: ") + *outcome.failure);
    co_return outcome;
}

} // namespace zd
