#pragma once
// The label shown under a toolbar button half a second after the pointer enters it, centred
// under the button and 6 below it, in the window's top-level overlay. It ignores the pointer
// and goes only when the pointer leaves the button (or the view goes).
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace zd {

class HoverTooltip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 500;
    // Wraps `child`, which becomes this view's only content.
    HoverTooltip(QString message, QWidget *child, QWidget *parent = nullptr);
    ~HoverTooltip() override;

    QWidget *child() const { return m_child; }
    const QString &message() const { return m_message; }
    void setMessage(const QString &message);
    // The shown label, null while hidden.
    QLabel *label() const { return m_label.data(); }
    bool timerPending() const { return m_timer.isActive(); }

    void scheduleShow();
    void showLabel();
    void hideLabel();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString m_message;
    QWidget *m_child = nullptr;
    QTimer m_timer;
    QPointer<QLabel> m_label;
};

} // namespace zd
