#pragma once
// The selection toolbar's opacity side panel: a slider from 15 % to 100 % with the value as a
// percentage beside it, which resets the decoration to full opacity when clicked. It reports
// live values while the slider moves and the end of the change when it is released.
#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace zd {

struct OpacitySliderPanelInputs {
    QColor panelColor;
    QColor inkColor;
    double value = 1.0;
    std::function<void(double)> onOpacityChanged;
    // Optional.
    std::function<void()> onOpacityChangeEnd;
};

class OpacitySliderPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr double kMin = 0.15;
    static constexpr double kMax = 1.0;
    explicit OpacitySliderPanel(OpacitySliderPanelInputs inputs, QWidget *parent = nullptr);

    // New inputs from the host; a value different from the previous input is shown anew.
    void setInputs(OpacitySliderPanelInputs inputs);
    double value() const { return m_value; }
    // "15%" … "100%": the nearest whole percentage.
    static QString percentText(double value);

    void handleChange(double value);
    void resetToFull();

    QSlider *slider() const { return m_slider; }
    QLabel *percentLabel() const { return m_percent; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showValue(double value);

    OpacitySliderPanelInputs m_inputs;
    double m_value = 1.0;
    QSlider *m_slider = nullptr;
    QLabel *m_percent = nullptr;
};

} // namespace zd
