/*
 * Builds a small bar that cross-fades between a faint arrow at rest and a pill with the title and
 * its marks under the pointer. Entering and leaving go through setHovered, which runs one
 * animation, and the animation's values go to placeContent, which sets opacity and position of
 * arrow and pill together. The pill's opacity doubles as the record of how far the fade has come:
 * setHovered and resizeEvent read it back.
 */
#include "ui/common/mini_header_bar.h"

#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace zd {

namespace {

constexpr char32_t kUpArrowGlyph = 58134;
constexpr char32_t kLockGlyph = 59545;
constexpr char32_t kAlarmGlyph = 59480;
constexpr char32_t kPinGlyph = 61709;

QColor headerAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// Without the icon font the label stays empty. The colour is written as #AARRGGBB because
// QColor::name() leaves out the alpha by default.
QLabel *headerGlyphLabel(char32_t glyph, int size, const QColor &colour, QWidget *parent) {
    auto *label = new QLabel(parent);
    if (MaterialIcons::available()) {
        label->setFont(MaterialIcons::font(size));
        label->setText(MaterialIcons::text(glyph));
    }
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A mark of the pill: its glyph at 12 pixels with 4 around it; the whole square takes the click.
class StatusIcon : public QAbstractButton {
public:
    // An empty callback makes the click do nothing. A click the button accepts does not go on to
    // the bar, so pressing a mark does not also scroll to the top.
    StatusIcon(char32_t glyph, const QString &tooltip, const QColor &colour, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent), m_glyph(glyph), m_colour(colour) {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(20, 20);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap)
                onTap();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!MaterialIcons::available())
            return;
        QPainter p(this);
        p.setFont(MaterialIcons::font(12));
        p.setPen(m_colour);
        p.drawText(rect(), Qt::AlignCenter, MaterialIcons::text(m_glyph));
    }

private:
    char32_t m_glyph;
    QColor m_colour;
};

// The pill's rounded background.
class Pill : public QWidget {
public:
    Pill(const QColor &fill, QWidget *parent) : QWidget(parent), m_fill(fill) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(rect(), 6, 6);
    }

private:
    QColor m_fill;
};

} // namespace

MiniHeaderBar::MiniHeaderBar(Config config, QWidget *parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("miniHeaderBar"));
    setMaximumWidth(300);
    setFixedHeight(36);
    setCursor(Qt::PointingHandCursor);
    const AppLocalizations &t = S::current();
    const bool dark = !isLightColor(m_config.paperColor);
    const QColor ink = m_config.inkColor;
    const QString title = m_config.title.isEmpty() ? t.ui_chrome_untitled_note() : m_config.title;
    setAccessibleName(t.ui_chrome_scroll_to_top_named(title));

    m_arrow = headerGlyphLabel(kUpArrowGlyph, 14, headerAlpha(ink, dark ? 0.22 : 0.15), this);
    m_arrow->setObjectName(QStringLiteral("miniHeaderArrow"));
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arrowFade = new QGraphicsOpacityEffect(m_arrow);
    m_arrow->setGraphicsEffect(m_arrowFade);

    m_pill = new Pill(dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 13), this);
    m_pill->setObjectName(QStringLiteral("miniHeaderPill"));
    auto *row = new QHBoxLayout(m_pill);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(0);
    row->addWidget(headerGlyphLabel(kUpArrowGlyph, 14, headerAlpha(ink, dark ? 0.55 : 0.5), m_pill));
    row->addSpacing(4);
    m_title = new QLabel(m_pill);
    m_title->setObjectName(QStringLiteral("miniHeaderTitle"));
    QFont font = m_title->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    m_title->setFont(font);
    m_title->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(headerAlpha(ink, dark ? 0.6 : 0.55).name(QColor::HexArgb)));
    m_title->setToolTip(t.ui_chrome_scroll_to_top());
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // One line, cut with an ellipsis to what the bar leaves it.
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, 300 - 20 - 18 - 3 * 24));
    // The cut above leaves 190 pixels: 300 less 20 for the side margins, 18 for the 14-pixel arrow
    // with its gap of 4, and 24 for each of three marks. That room is kept even when no mark is
    // shown.
    row->addWidget(m_title);
    const QColor mark = headerAlpha(ink, dark ? 0.6 : 0.55);
    // The order of these three blocks is the order on screen, and statusIcons finds the marks by
    // their object names, so a new or renamed mark has to be changed there too.
    if (m_config.hasNotePassword) {
        row->addSpacing(6);
        auto *lock = new StatusIcon(kLockGlyph, t.ui_chrome_note_password_set(), mark, m_config.onToggleNoteLock, m_pill);
        lock->setObjectName(QStringLiteral("miniHeaderLock"));
        row->addWidget(lock);
    }
    if (m_config.hasReminder) {
        row->addSpacing(4);
        auto *alarm = new StatusIcon(kAlarmGlyph, t.ui_chrome_edit_reminder(), mark, m_config.onOpenReminder, m_pill);
        alarm->setObjectName(QStringLiteral("miniHeaderAlarm"));
        row->addWidget(alarm);
    }
    if (m_config.pinned) {
        row->addSpacing(4);
        auto *pin = new StatusIcon(kPinGlyph, t.ui_chrome_unpin_note(), mark, m_config.onTogglePin, m_pill);
        pin->setObjectName(QStringLiteral("miniHeaderPin"));
        row->addWidget(pin);
    }
    m_pillFade = new QGraphicsOpacityEffect(m_pill);
    m_pill->setGraphicsEffect(m_pillFade);
    // At rest the pill is invisible but still lies over the bar. Letting the mouse through it and
    // its children keeps unseen marks from being clicked; setHovered turns this off.
    m_pill->setAttribute(Qt::WA_TransparentForMouseEvents, true);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(150);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { placeContent(v.toDouble()); });
    // The animation has not run yet, and a new opacity effect starts at neither 0 nor 1, so the
    // resting state is set by hand.
    placeContent(0);
}

QList<QWidget *> MiniHeaderBar::statusIcons() const {
    QList<QWidget *> icons;
    for (const char *name : {"miniHeaderLock", "miniHeaderAlarm", "miniHeaderPin"})
        if (auto *icon = m_pill->findChild<QWidget *>(QLatin1String(name)))
            icons.push_back(icon);
    return icons;
}

// Progress runs from 0 (arrow) to 1 (pill). The pill takes its size hint, capped to the bar; both
// widgets are centred and raised by the same lift, so they move as one. At height 36 the lift at
// progress 1 is 36 * 0.07 = 2.52, rounded to 3 pixels; at 0.5 it is 1.26, rounded to 1.
void MiniHeaderBar::placeContent(double progress) {
    m_arrowFade->setOpacity(1 - progress);
    m_pillFade->setOpacity(progress);
    const QSize pill = m_pill->sizeHint().boundedTo(QSize(width(), height()));
    const int lift = int(std::lround(height() * 0.07 * progress));
    m_pill->setGeometry((width() - pill.width()) / 2, (height() - pill.height()) / 2 - lift, pill.width(), pill.height());
    const QSize arrow = m_arrow->sizeHint();
    m_arrow->setGeometry((width() - arrow.width()) / 2, (height() - arrow.height()) / 2 - lift, arrow.width(), arrow.height());
}

void MiniHeaderBar::setHovered(bool hovered) {
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_pill->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered);
    m_animation->stop();
    // Starting from the present opacity lets a reversal carry on without a jump: leaving at 0.4
    // fades from 0.4 to 0, still over the full 150 ms.
    m_animation->setStartValue(m_pillFade->opacity());
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

void MiniHeaderBar::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void MiniHeaderBar::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

// Acts on release, so dragging off the bar before letting go cancels the click. The callback runs
// before the base handler, so the bar has to outlive that call.
void MiniHeaderBar::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_config.onScrollToTop)
        m_config.onScrollToTop();
    QWidget::mouseReleaseEvent(event);
}

// The centring depends on the bar's size, so both widgets are placed again at the fade's current
// progress.
void MiniHeaderBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeContent(m_pillFade->opacity());
}

} // namespace zd
