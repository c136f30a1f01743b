#pragma once
// A tappable row card of the reply's special bodies (a suggested title, a related note):
// leading icon, a title line, an optional second line, an optional badge and a forward
// chevron. Without a tap action it shows the same but ignores clicks.
#include <QAbstractButton>
#include <QColor>
#include <functional>

class QLabel;

namespace zd {

class ChatTapCard : public QAbstractButton {
    Q_OBJECT
public:
    ChatTapCard(char32_t glyph, const QString &title, const QString &subtitle, const QString &badge,
                const QColor &foreground, const QColor &background, std::function<void()> onTap,
                QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QString badge() const { return m_badge; }
    bool tappable() const { return bool(m_onTap); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_glyph;
    QString m_title;
    QString m_subtitle;
    QString m_badge;
    QColor m_foreground;
    QColor m_background;
    std::function<void()> m_onTap;
};

} // namespace zd
