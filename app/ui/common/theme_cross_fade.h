#pragma once
// Eases a window from one theme into the next. The look the window had just before the
// change lies over the restyled window and fades out linearly, so every colour passes
// through the values between the old and the new one. The restyling itself runs once: the
// screens are rebuilt for the new theme only, not for each step of the fade.
#include <QPixmap>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace zd {

class ThemeCrossFade : public QWidget {
    Q_OBJECT
public:
    // Takes `host`'s current look, runs `restyle`, then fades the old look out over
    // `durationMs`, counted from the first frame that shows the new look. A host that is not
    // shown is restyled at once. A fade still running when the next change comes is part of
    // the look taken, so the next fade starts from there.
    static void run(QWidget *host, const std::function<void()> &restyle, int durationMs);

    // The old look is on its way out (false before the first frame and after the end).
    bool fading() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ThemeCrossFade(QWidget *host, QPixmap before, int durationMs);

    QPixmap m_before;
    // 1 while the old look covers the window, 0 at the end of the fade.
    double m_coverage = 1.0;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace zd
