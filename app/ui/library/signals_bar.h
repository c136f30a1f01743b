#pragma once
// The thin status strip at the foot of the library sidebar: the signal hub, the sync dot,
// the LAN hub dot while hosting is on, a reminder bell with the number of overdue items
// and, at the right end, the number of listed notes with a pill for the notes the
// knowledge organizer could improve. The page computes every count; the bar only words
// and arranges them for the width it has.
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace zd {

class FrostedPanel;
class LanHubServeDot;
class SmartSignalHub;
class StatusGlyph;
class SyncStatusDot;

struct SignalsBarInputs {
    int noteCount = 0;
    int overdueNoteReminders = 0;
    int overdueTasks = 0;
    int overdueStandaloneReminders = 0;
    std::function<void()> onReminderTap;
    // None while no AI provider is configured.
    std::function<void()> onOpenOrganizer;
    int incompleteCount = 0;
    // Drawn bare inside another panel instead of in its own frosted panel.
    bool embedded = false;
    // The window's width: dots and bell are 12 from 500 on, else 16.
    int windowWidth = 1200;

    int overdueCount() const { return overdueNoteReminders + overdueTasks + overdueStandaloneReminders; }
};

class SignalsBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = 320;
    static constexpr int kVeryCompactWidth = 240;
    static constexpr int kNarrowWindow = 500;

    // The bar shows the hub and the sync dot it is given (it takes them over).
    SignalsBar(SmartSignalHub *hub, SyncStatusDot *syncDot, QWidget *parent = nullptr);
    // The LAN hub dot, or none; the bar takes it over.
    void setLanHubDot(LanHubServeDot *dot);
    LanHubServeDot *lanHubDot() const { return m_lanHubDot; }
    void setInputs(SignalsBarInputs inputs);
    const SignalsBarInputs &inputs() const { return m_inputs; }

    SmartSignalHub *signalHub() const { return m_hub; }
    SyncStatusDot *syncDot() const { return m_syncDot; }
    QToolButton *reminderBell() const { return m_bell; }
    QLabel *noteCountLabel() const { return m_count; }
    QLabel *improvePill() const { return m_pill; }
    QWidget *countBlock() const { return m_countBlock; }
    // The glyph size of the dots and the bell.
    int dotSize() const;

    // The texts of the bell's tooltip and the count block's tooltip.
    static QString reminderTooltip(const SignalsBarInputs &inputs);
    static QString countTooltip(const SignalsBarInputs &inputs);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    int availableWidth() const;

    SignalsBarInputs m_inputs;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout;
    FrostedPanel *m_panel = nullptr;
    SmartSignalHub *m_hub;
    SyncStatusDot *m_syncDot;
    LanHubServeDot *m_lanHubDot = nullptr;
    QToolButton *m_bell;
    QWidget *m_countBlock;
    QLabel *m_count;
    QLabel *m_pill;
    int m_widthClass = -1;
};

} // namespace zd
