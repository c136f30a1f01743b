#pragma once
// A context switch of the chat input: an icon chip (label in the tooltip) that is filled and
// outlined more strongly while it is on, with an optional badge that has a tap of its own.
// The direct chat chip uses the same control.
#include <QColor>
#include <QWidget>

#include <functional>

class QToolButton;

namespace zd {

class AiChatIconButton;

class ContextToggleChip : public QWidget {
    Q_OBJECT
public:
    ContextToggleChip(char32_t glyph, const QString &label, const QColor &foreground, const QColor &background,
                      std::function<void()> onTap, QWidget *parent = nullptr);

    void setActive(bool active);
    bool active() const { return m_active; }
    QString label() const { return m_label; }
    // A badge after the icon (none: empty text) with its own tap and tooltip.
    void setBadge(const QString &text, const QString &tooltip, std::function<void()> onTap);
    AiChatIconButton *chipButton() const { return m_button; }
    QToolButton *badgeButton() const { return m_badge; }
    QString badgeText() const;

private:
    void restyle();

    QString m_label;
    QColor m_foreground;
    QColor m_background;
    bool m_active = false;
    AiChatIconButton *m_button = nullptr;
    QToolButton *m_badge = nullptr;
    std::function<void()> m_onBadge;
};

} // namespace zd
