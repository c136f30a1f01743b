#pragma once
// The compact title pill an editor shows at its top centre once the note's header has
// scrolled away: a faint up-arrow at rest; under the pointer the note's title with its lock,
// reminder and pin marks. A click scrolls back to the top, a mark's click does its own thing.
#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace zd {

class MiniHeaderBar : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString title;
        bool pinned = false;
        bool hasNotePassword = false;
        bool hasReminder = false;
        std::function<void()> onScrollToTop;
        std::function<void()> onTogglePin;
        std::function<void()> onToggleNoteLock;
        std::function<void()> onOpenReminder;
        QColor inkColor = Qt::black;
        QColor paperColor = Qt::white;
    };

    explicit MiniHeaderBar(Config config, QWidget *parent = nullptr);

    bool hovered() const { return m_hovered; }
    QLabel *restingArrow() const { return m_arrow; }
    QWidget *pill() const { return m_pill; }
    QLabel *titleLabel() const { return m_title; }
    // The marks shown, in order ("lock", "alarm", "pin").
    QList<QWidget *> statusIcons() const;

    QSize sizeHint() const override { return {300, 36}; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHovered(bool hovered);
    void placeContent(double progress);

    Config m_config;
    bool m_hovered = false;
    QLabel *m_arrow;
    QWidget *m_pill;
    QLabel *m_title;
    QGraphicsOpacityEffect *m_arrowFade;
    QGraphicsOpacityEffect *m_pillFade;
    QVariantAnimation *m_animation;
};

} // namespace zd
