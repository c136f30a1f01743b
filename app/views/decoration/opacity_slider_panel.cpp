/*
 * Shows an opacity as a slider with a percentage label and reports user changes through the
 * callbacks in its inputs. Slider movement passes through handleChange, which clamps, displays and
 * then reports the value; values from the host take a silent path that reports nothing. An event
 * filter on both controls supplies the rest: a click on the percentage resets to full, and a
 * release on the slider ends the change.
 */
#include "views/decoration/opacity_slider_panel.h"

#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "views/decoration/decoration_panel_frame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// QSlider holds whole numbers, so an opacity of 0.7 is stored as position 700 and divided back
// when read.
constexpr int kSteps = 1000; // the slider is continuous to a thousandth

// NaN and both infinities become kMax. The check comes first because std::clamp would hand NaN
// straight through to the rounding.
double clampOpacity(double v) {
    if (!std::isfinite(v))
        return OpacitySliderPanel::kMax;
    return std::clamp(v, OpacitySliderPanel::kMin, OpacitySliderPanel::kMax);
}

} // namespace

// Clamps before rounding, so the text stays within the allowed range; an in-range 0.625 becomes
// 62.5 and reads 63%.
QString OpacitySliderPanel::percentText(double value) {
    // std::lround takes halves away from zero.
    return QString::number(std::lround(clampOpacity(value) * 100.0)) + QLatin1Char('%');
}

// m_value is computed from m_inputs after the move, which relies on m_inputs being declared before
// m_value in the class.
OpacitySliderPanel::OpacitySliderPanel(OpacitySliderPanelInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_value(clampOpacity(m_inputs.value)) {
    setObjectName(QStringLiteral("opacitySliderPanel"));
    setFixedWidth(kWidth);
    const QColor ink = m_inputs.inkColor;
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(0);

    auto *icon = new QLabel(MaterialIcons::text(0xE91C), content);
    icon->setFont(MaterialIcons::font(14));
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(decorationInkAt(ink, 0.55).name(QColor::HexArgb)));
    row->addWidget(icon);
    row->addSpacing(6);

    m_slider = new QSlider(Qt::Horizontal, content);
    m_slider->setObjectName(QStringLiteral("opacitySlider"));
    m_slider->setRange(int(std::lround(kMin * kSteps)), kSteps);
    m_slider->setValue(int(std::lround(m_value * kSteps)));
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 2px; background: %1; }"
                       "QSlider::sub-page:horizontal { height: 2px; background: %2; }"
                       "QSlider::add-page:horizontal { height: 2px; background: %1; }"
                       "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -5px 0; border-radius: 6px; background: %3; }")
            .arg(decorationInkAt(ink, 0.18).name(QColor::HexArgb), decorationInkAt(ink, 0.70).name(QColor::HexArgb),
                 ink.name(QColor::HexArgb)));
    row->addWidget(m_slider, 1);
    row->addSpacing(4);

    m_percent = new QLabel(percentText(m_value), content);
    m_percent->setObjectName(QStringLiteral("opacityPercent"));
    m_percent->setFixedWidth(36);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_percent->setCursor(Qt::PointingHandCursor);
    QFont f = m_percent->font();
    f.setPixelSize(11);
    m_percent->setFont(f);
    m_percent->setStyleSheet(QStringLiteral("color: %1;").arg(decorationInkAt(ink, 0.75).name(QColor::HexArgb)));
    m_percent->installEventFilter(this);
    row->addWidget(m_percent);

    // Connected after the initial setValue, so building the panel does not report a change to the
    // host.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { handleChange(double(v) / kSteps); });
    // A release of the pointer (a drag or a press on the track) or of an arrow key ends the change.
    m_slider->installEventFilter(this);

    auto *frosted = decorationPanelFrost(content, ink, m_inputs.panelColor, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frosted);
    // Read once the frosted content is in the layout, since the hint depends on it.
    setFixedHeight(outer->sizeHint().height());
}

void OpacitySliderPanel::setInputs(OpacitySliderPanelInputs inputs) {
    // Compares with the host's previous value, not the displayed one. If the host gave 0.5 and the
    // user dragged to 0.7, new inputs still carrying 0.5 leave the slider at 0.7.
    const bool newValue = inputs.value != m_inputs.value;
    m_inputs = std::move(inputs);
    if (newValue)
        showValue(clampOpacity(m_inputs.value));
}

// Expects a value that is already clamped.
void OpacitySliderPanel::showValue(double value) {
    m_value = value;
    // Without the blocker, setValue would emit valueChanged and re-enter handleChange, reporting
    // values the host itself had just set.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(int(std::lround(value * kSteps)));
    m_percent->setText(percentText(value));
}

void OpacitySliderPanel::handleChange(double value) {
    const double v = clampOpacity(value);
    // The display and m_value are updated before the callback runs, so a host that reads the panel
    // from it sees the new value.
    showValue(v);
    if (m_inputs.onOpacityChanged)
        m_inputs.onOpacityChanged(v);
}

// showValue is silent, so both callbacks are called here, the change before its end. They run even
// when the value was already full.
void OpacitySliderPanel::resetToFull() {
    showValue(kMax);
    if (m_inputs.onOpacityChanged)
        m_inputs.onOpacityChanged(kMax);
    if (m_inputs.onOpacityChangeEnd)
        m_inputs.onOpacityChangeEnd();
}

bool OpacitySliderPanel::eventFilter(QObject *watched, QEvent *event) {
    // The release must land inside the label, so dragging off before letting go cancels the reset.
    if (watched == m_percent && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
        m_percent->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
        resetToFull();
        return true;
    }
    // Auto-repeat releases are skipped, so holding an arrow key down ends the change once, when
    // the key really comes up.
    if (watched == m_slider && (event->type() == QEvent::MouseButtonRelease ||
                                (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent *>(event)->isAutoRepeat()))) {
        const bool handled = QWidget::eventFilter(watched, event);
        // After the slider took the release and set its last value.
        QMetaObject::invokeMethod(this, [this] {
            if (m_inputs.onOpacityChangeEnd)
                m_inputs.onOpacityChangeEnd();
        }, Qt::QueuedConnection);
        return handled;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
