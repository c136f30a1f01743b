#pragma once
// The translate control of the quick actions bar: one rounded box with the main part
// (translate now), a thin divider and the arrow part (open or close the language row).
// Highlighted while the row is open, faint and inert while disabled.
#include <QColor>
#include <QWidget>

#include <functional>

namespace zd {

class AiChatIconButton;

class TranslateSplitButton : public QWidget {
    Q_OBJECT
public:
    TranslateSplitButton(const QColor &foreground, const QColor &background, std::function<void()> onTranslate,
                         std::function<void()> onArrow, QWidget *parent = nullptr);

    void setState(bool enabled, bool open, const QString &tooltip);
    bool open() const { return m_open; }
    AiChatIconButton *mainPart() const { return m_main; }
    AiChatIconButton *arrowPart() const { return m_arrow; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_foreground;
    QColor m_background;
    bool m_open = false;
    AiChatIconButton *m_main = nullptr;
    AiChatIconButton *m_arrow = nullptr;
};

} // namespace zd
