#pragma once
// The caret of a note-header field: the field's own blinking caret is hidden and this overlay
// draws one that breathes (fading out and in, 900 ms each way) while the field has the
// keyboard, and shows fully again right after every caret move or typed character.
#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>

class QTextEdit;
class QVariantAnimation;

namespace zd {

class HeaderFieldBreathingCaret : public QWidget {
public:
    static constexpr int kPeriodMs = 900;
    static constexpr double kWidth = 2;

    // Sits over the field's text and follows it; `color` is the caret's colour.
    HeaderFieldBreathingCaret(QTextEdit &field, QColor color);
    ~HeaderFieldBreathingCaret() override;

    void setColor(const QColor &color);
    // With reduced motion the caret stands still at full opacity.
    void setReduceMotion(bool reduce);
    // The breath's value (1 full, 0 gone), the drawn opacity and whether it runs.
    double breathValue() const { return m_value; }
    double opacity() const;
    bool breathing() const;
    // The caret's box in this overlay's coordinates; none without the keyboard.
    std::optional<QRectF> caretRectInMe() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    void onEdit();

    QTextEdit &m_field;
    QColor m_color;
    std::unique_ptr<QVariantAnimation> m_animation;
    double m_value = 1;
    bool m_reduceMotion = false;
    std::pair<int, int> m_lastSelection{-1, -1};
};

} // namespace zd
