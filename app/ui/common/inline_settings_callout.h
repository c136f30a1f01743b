#pragma once
// The small tinted notice placed between the controls of settings pages and dialogs: an
// icon and a short message on a faint background of one colour. The colour carries the
// meaning (error, warning, success); icon and text are drawn in a shade of it that stays
// readable on the faint background, on light and dark surfaces alike.
#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace zd {

class InlineSettingsCallout : public QWidget {
public:
    // `icon` is the name of a Material symbol ("error", "check_circle", …); `surface` the
    // colour the callout sits on.
    static InlineSettingsCallout *build(const QString &icon, const QColor &tint, const QString &message,
                                        const QColor &surface, QWidget *parent = nullptr);

    // The faint background: the tint at 8 % opacity.
    static QColor backgroundFor(const QColor &tint);
    // The ink of icon and text: the tint when it reaches a contrast of 5.5 against the
    // faint background laid over the surface, else its nearest shade that does.
    static QColor foregroundFor(const QColor &tint, const QColor &surface);

    QColor tint() const { return m_tint; }
    QColor foreground() const { return m_foreground; }
    QLabel *iconLabel() const { return m_icon; }
    QLabel *messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    InlineSettingsCallout(QWidget *parent);

    QColor m_tint;
    QColor m_foreground;
    QLabel *m_icon = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace zd
