/*
 * Builds the small widgets and labels the AI pages are put together from, colouring labels and
 * boxes from the scheme as it is at creation. aiSubgroup puts its heading and description into the
 * layout that aiFramedBox hands out, and callers add their rows to that same layout afterwards.
 * Builders only set the parent; placing the result in an outer layout is left to the caller.
 */
#include "views/settings/ai_settings_widgets.h"

#include "theme/status_color.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

AiBusyRing::AiBusyRing(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(16, 16);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Twelve ticks of 30 degrees, 50 ms apart, make one turn in about 600 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void AiBusyRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Angles are in sixteenths of a degree and grow counter-clockwise, so the negated start turns
    // the 270-degree arc clockwise. The inset leaves room for the 2-pixel stroke.
    p.drawArc(rect().adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
}

// The timer runs only while the ring is shown, so visibility alone starts and stops the animation.
void AiBusyRing::showEvent(QShowEvent *) { m_timer->start(); }
void AiBusyRing::hideEvent(QHideEvent *) { m_timer->stop(); }

AiSwitchRow::AiSwitchRow(const QString &objectName, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_toggle(new QCheckBox(title, this)) {
    m_toggle->setObjectName(objectName);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(2);
    v->addWidget(m_toggle);
    if (!subtitle.isEmpty()) {
        m_subtitle = new QLabel(subtitle, this);
        m_subtitle->setWordWrap(true);
        QFont f = m_subtitle->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        m_subtitle->setFont(f);
        m_subtitle->setContentsMargins(24, 0, 0, 0);
        v->addWidget(m_subtitle);
    }
}

void AiSwitchRow::show(bool on) {
    // Without the blocker, setChecked would emit toggled on a change and listeners would take it
    // for the user's.
    const QSignalBlocker block(m_toggle);
    m_toggle->setChecked(on);
}

QLabel *aiGroupHeader(const QString &text, const ColorScheme &scheme, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    l->setFont(f);
    QColor c = scheme.onSurface;
    c.setAlphaF(0.8);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
    l->setContentsMargins(0, 8, 0, 4);
    return l;
}

QLabel *aiMutedLabel(const QString &text, const ColorScheme &scheme, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, scheme.onSurfaceVariant);
    l->setPalette(pal);
    return l;
}

QWidget *aiFramedBox(const ColorScheme &scheme, QWidget *parent, QVBoxLayout **layout) {
    auto *box = new QFrame(parent);
    QColor fill = scheme.surfaceContainer.value_or(scheme.surface);
    fill.setAlphaF(0.6);
    // The id selector keeps the border off the children: QLabel is a QFrame too and would match a
    // plain type selector. HexArgb carries the 0.6 alpha, which name() alone drops.
    box->setStyleSheet(QStringLiteral("QFrame#aiFramedBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(fill.name(QColor::HexArgb), scheme.outlineVariant.value_or(scheme.outline).name()));
    box->setObjectName(QStringLiteral("aiFramedBox"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(12, 8, 12, 8);
    *layout = v;
    return box;
}

QWidget *aiSubgroup(const QString &mark, const QString &title, const QString &description, const ColorScheme &scheme,
                    QWidget *parent, QVBoxLayout **layout) {
    QWidget *box = aiFramedBox(scheme, parent, layout);
    auto *head = new QLabel(mark + QStringLiteral("  ") + title, box);
    QFont f = head->font();
    f.setWeight(QFont::DemiBold);
    head->setFont(f);
    (*layout)->addWidget(head);
    QLabel *desc = aiMutedLabel(description, scheme, box);
    desc->setContentsMargins(26, 0, 0, 0);
    (*layout)->addWidget(desc);
    return box;
}

QColor aiSuccessColor(const ColorScheme &scheme) { return StatusColor::success(scheme, scheme.surface, 3.0); }

void aiSetTwoLineText(QLabel *label, const QString &text) {
    label->setToolTip(text);
    const QFontMetrics fm(label->font());
    const int width = std::max(label->width(), 240);
    // Fill the first line word by word, then elide the rest on the second.
    int cut = 0;
    while (cut < text.size() && fm.horizontalAdvance(text.left(cut + 1)) <= width)
        ++cut;
    if (cut >= text.size()) {
        label->setText(text);
        return;
    }
    // With "one two three" and room for ten characters, cut is 10, the last space is at 7 and the
    // break moves to 8, giving "one two" above "three". With no space past index 0, the word is
    // split at cut.
    const int space = text.lastIndexOf(u' ', cut);
    if (space > 0)
        cut = space + 1;
    label->setText(text.left(cut) + u'\n' + fm.elidedText(text.mid(cut), Qt::ElideRight, width));
}

} // namespace zd
