#pragma once
// The floating panel of due reminders over the home page. Each entry says what is due and
// how long ago it came up and offers its actions in place: open the note, snooze, Done
// (with Undo while resolved) and close. On windows 600 wide or more the entries are cards
// in a column at the top right; on narrower ones banners at the top centre that close
// themselves after 8 seconds. The panel only shows and reports: every action goes to the
// callbacks, whose owner changes the reminders and hands the panel its new list.
#include "models/reminders/in_app_reminder.h"

#include <QDateTime>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace zd {

class Clock;

using ReminderActionCallback = std::function<void(const InAppReminderInfo &entry, const QString &action)>;
using ReminderSnoozeCallback = std::function<void(const InAppReminderInfo &entry, SnoozeDuration duration)>;

// The age of an entry shown at `shownAt`, as of `now`, in the current language; a time in
// the future is "Just now".
QString relativeTime(const QDateTime &shownAt, const QDateTime &now);
// The label of a snooze choice.
QString snoozeLabel(SnoozeDuration duration);
// The kind label of an entry ("Task Reminder", "Reminder" or "Note Reminder").
QString reminderKindLabel(const InAppReminderInfo &entry);

// A text button of the banner form: at least 44 by 44, 13-point semi-bold label in the
// accent colour, or the subdued text colour when subtle.
class BannerButton : public QPushButton {
    Q_OBJECT
public:
    BannerButton(const QString &label, std::optional<char32_t> trailingIcon, bool subtle, std::function<void()> onPress,
                 QWidget *parent = nullptr);
};

// A pill with an icon and a label; a click runs its action.
class ActionChip : public QPushButton {
    Q_OBJECT
public:
    ActionChip(const QString &label, char32_t icon, std::function<void()> onTap, QWidget *parent = nullptr);
};

// The snooze pill: a click opens the six snooze choices under it.
class SnoozeChip : public ActionChip {
    Q_OBJECT
public:
    SnoozeChip(std::function<void(SnoozeDuration)> onSnooze, QWidget *parent = nullptr);
};

// The banner form of one entry.
class ReminderBanner : public QWidget {
    Q_OBJECT
public:
    ReminderBanner(const InAppReminderInfo &entry, ReminderActionCallback onAction, ReminderSnoozeCallback onSnooze,
                   const QDateTime &now, QWidget *parent = nullptr);
    static QList<std::pair<SnoozeDuration, QString>> snoozeOptions();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    InAppReminderInfo m_entry;
    ReminderActionCallback m_onAction;
    QPoint m_pressAt;
    qint64 m_pressMs = 0;
    bool m_pressed = false;
};

// The card form of one entry.
class ReminderCard : public QWidget {
    Q_OBJECT
public:
    ReminderCard(const InAppReminderInfo &entry, ReminderActionCallback onAction, ReminderSnoozeCallback onSnooze,
                 const QDateTime &now, QWidget *parent = nullptr);
};

// One entry with its entry animation, its 30-second refresh and, for a pending banner, its
// 8-second close.
class AnimatedReminderCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kAutoCloseMs = 8'000;
    static constexpr qint64 kRefreshMs = 30'000;
    static constexpr int kEntryAnimationMs = 300;

    AnimatedReminderCard(const InAppReminderInfo &entry, ReminderActionCallback onAction,
                         ReminderSnoozeCallback onSnooze, bool banner, Clock *clock, QWidget *parent = nullptr);
    ~AnimatedReminderCard() override;

    const InAppReminderInfo &entry() const { return m_entry; }
    bool isBanner() const { return m_banner; }
    bool autoCloseArmed() const { return m_autoClose != 0; }
    // A new state of the same entry (Done gives the resolved form).
    void setEntry(const InAppReminderInfo &entry);
    QWidget *content() const { return m_content; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildContent();
    void placeContent();
    void startRefresh();

    InAppReminderInfo m_entry;
    ReminderActionCallback m_onAction;
    ReminderSnoozeCallback m_onSnooze;
    bool m_banner;
    Clock *m_clock;
    QPointer<QWidget> m_content;
    quint64 m_autoClose = 0;
    quint64 m_refresh = 0;
    double m_slide = 0;     // the entry animation's share still to go, 1 → 0
    QVariantAnimation *m_animation = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
};

// The column of entries, placed in its parent (the home page) by the parent's width.
class ReminderFloatingPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 600;
    static constexpr int kCardWidth = 340;
    static constexpr int kShown = 3;

    ReminderFloatingPanel(ReminderActionCallback onAction, ReminderSnoozeCallback onSnooze, Clock *clock = nullptr,
                          QWidget *parent = nullptr);

    // The home page's list, newest first; built again on every change.
    void setEntries(const QList<InAppReminderInfo> &entries);
    // Places the column for the parent's current width (and top inset).
    void place();
    void setTopInset(int inset) { m_topInset = inset; }

    QList<AnimatedReminderCard *> shownEntries() const;
    QLabel *overflowLine() const { return m_overflow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ReminderActionCallback m_onAction;
    ReminderSnoozeCallback m_onSnooze;
    Clock *m_clock;
    QList<InAppReminderInfo> m_entries;
    QHash<QString, AnimatedReminderCard *> m_cards;
    QList<QString> m_order;
    QLabel *m_overflow = nullptr;
    int m_topInset = 0;
    bool m_banner = false;
};

} // namespace zd
