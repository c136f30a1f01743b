/*
 * Shows due reminders as a column of up to three entries, as banners or as cards depending on the
 * parent's width. ReminderFloatingPanel holds the current list, and place() turns it into
 * AnimatedReminderCard widgets keyed by entry id, on a new list as well as on a resize of the
 * parent. An AnimatedReminderCard owns the timers and the entry animation, and builds a fresh
 * ReminderBanner or ReminderCard from its entry whenever the entry changes or its age needs
 * redrawing. Clicks, swipes and the auto-close leave through the two callbacks as an action word
 * or a snooze duration; nothing here alters an entry itself.
 */
#include "views/reminder_panel/reminder_floating_panel.h"

#include "core/overlay/frost_style.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "utils/clock.h"
#include "utils/detached_task.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace zd {
namespace {

constexpr char32_t kIconBell = 0xE7F7;    // notifications_active
constexpr char32_t kIconDone = 0xE86C;    // check_circle
constexpr char32_t kIconClose = 0xE5CD;   // close
constexpr char32_t kIconSnooze = 0xE046;  // snooze
constexpr char32_t kIconDrop = 0xE5C5;    // arrow_drop_down
constexpr char32_t kIconView = 0xE8F4;    // visibility
constexpr char32_t kIconCheck = 0xE876;   // done
// Widget y grows downwards, so an upward swipe has a negative speed and closes the banner when it
// is below this value.
constexpr double kSwipeCloseSpeed = -150; // logical pixels per second, upwards

// Derives the whole scheme from the brand seed on each call, so a form picks up a switch between
// light and dark the next time it is built. Without a widget, a window colour of lightness 0 to
// 127 counts as dark.
ColorScheme rpScheme(const QWidget *widget) {
    const QColor seed = QColor::fromRgba(kBrandGreen);
    // A form is built before it has a parent: the application's palette decides then.
    const bool dark = widget ? isDarkPalette(widget) : QApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark ? Theme::getDarkTheme(seed).colorScheme : Theme::getLightTheme(seed).colorScheme;
}

// Formats a colour for a style sheet. `alpha` multiplies the colour's own alpha instead of
// replacing it: an opaque colour with 0.5 ends in 0.5, a half-transparent one in about 0.25.
QString rpRgba(const QColor &c, double alpha = 1.0) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF() * alpha);
}

QLabel *rpIcon(char32_t codePoint, int size, const QColor &color, QWidget *parent = nullptr) {
    auto *label = new QLabel(MaterialIcons::text(codePoint), parent);
    label->setFont(MaterialIcons::font(size));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rpRgba(color)));
    // Icons and texts sit on top of buttons and banners as child widgets. Letting the mouse
    // through means a press on the glyph still reaches the widget below.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel *rpText(const QString &text, int points, QFont::Weight weight, const QColor &color, QWidget *parent = nullptr) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rpRgba(color)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One line cut with an ellipsis at the label's width.
class RpElidedLabel : public QLabel {
public:
    // The label's text gets overwritten by its shortened form, so the full string is kept in
    // m_full and also given as tooltip and accessible name.
    RpElidedLabel(const QString &text, int lines, QWidget *parent) : QLabel(parent), m_full(text), m_lines(lines) {
        setWordWrap(lines > 1);
        setToolTip(text);
        setAccessibleName(text);
        setMinimumWidth(40);
        // With the horizontal hint ignored, a long title cannot widen the layout around it; the
        // label takes the room it is given, down to the 40-pixel minimum.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    const QString &fullText() const { return m_full; }

protected:
    // Cuts again from m_full at each resize, not from the text now displayed, so that a label that
    // grows wider gets its words back.
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        const QFontMetrics fm(font());
        if (m_lines <= 1) {
            setText(fm.elidedText(m_full, Qt::ElideRight, width()));
            return;
        }
        // Up to m_lines lines: the last one cut.
        QString shown = m_full;
        // Several lines are measured as one long strip: a label 200 wide with 2 lines has room for
        // 400 pixels of text. Longer text is cut at 400 less two average characters, because
        // wrapping at word ends leaves part of a line unused.
        const int room = width() * m_lines;
        if (fm.horizontalAdvance(m_full) > room)
            shown = fm.elidedText(m_full, Qt::ElideRight, room - fm.averageCharWidth() * 2);
        setText(shown);
        // Holds the label to m_lines lines of height, with 2 pixels to spare, should the wrapped
        // text still need another line.
        setMaximumHeight(fm.lineSpacing() * m_lines + 2);
    }

private:
    QString m_full;
    int m_lines;
};

QString rpTitleOf(const InAppReminderInfo &entry) {
    return entry.title.isEmpty() ? S::current().reminder_panel_untitled() : entry.title;
}

bool rpTouchPlatform() {
#if defined(Q_OS_IOS) || defined(Q_OS_ANDROID)
    return true;
#else
    return false;
#endif
}

// Each menu entry carries the number of its SnoozeDuration as its value; rpOpenSnoozeMenu() turns
// the number back into the enum.
std::vector<FrostedMenuEntry> rpSnoozeEntries() {
    std::vector<FrostedMenuEntry> entries;
    for (const auto &[duration, label] : ReminderBanner::snoozeOptions()) {
        FrostedMenuEntry e = FrostedMenuEntry::item(label, QVariant(int(duration)));
        e.height = 48;
        entries.push_back(std::move(e));
    }
    return entries;
}

// Opens the snooze choices at `anchor`; the choice, if any, goes to `onSnooze`.
void rpOpenSnoozeMenu(QWidget *anchor, std::function<void(SnoozeDuration)> onSnooze) {
    const ColorScheme scheme = rpScheme(anchor);
    FrostedMenuOptions options;
    options.width = 200;
    options.menuKey = QStringLiteral("reminder_snooze");
    const QPointer<QWidget> guard(anchor);
    openFrostedMenu(anchor, rpSnoozeEntries(), scheme.onSurface, scheme.surface, options,
                    [onSnooze = std::move(onSnooze), guard](std::optional<QVariant> chosen) {
                        // An empty optional means that no choice was made, and then nothing is
                        // reported.
                        if (!chosen || !onSnooze)
                            return;
                        const int index = chosen->toInt();
                        // The value comes back as a plain number, so it must lie within 0 to
                        // kSnoozeDurationCount - 1 before it is cast to the enum.
                        if (index >= 0 && index < kSnoozeDurationCount)
                            onSnooze(SnoozeDuration(index));
                    });
}

} // namespace

// Picks the largest whole unit, rounding down: 45 s stays in seconds, 3599 s gives 59 minutes,
// 3600 s gives 1 hour and 90000 s gives 1 day. Below 30 s, which includes negative differences, it
// is "just now". QDateTime::secsTo() returns 0 if either time is invalid, so that case ends there
// too.
QString relativeTime(const QDateTime &shownAt, const QDateTime &now) {
    const AppLocalizations &s = S::current();
    const qint64 seconds = shownAt.secsTo(now);
    if (seconds < 30)
        return s.reminder_panel_just_now();
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    const qint64 days = seconds / 86400;
    if (minutes < 1)
        return s.reminder_panel_seconds_ago(int(seconds));
    if (minutes <= 59)
        return s.reminder_panel_minutes_ago(int(minutes));
    if (hours <= 23)
        return s.reminder_panel_hours_ago(int(hours));
    // The day count is capped while still 64 bits wide, so the conversion to int cannot overflow.
    return s.reminder_panel_days_ago(int(std::min<qint64>(days, std::numeric_limits<int>::max())));
}

QString snoozeLabel(SnoozeDuration duration) {
    const AppLocalizations &s = S::current();
    switch (duration) {
    case SnoozeDuration::min5:
        return s.reminder_panel_snooze_min5();
    case SnoozeDuration::min15:
        return s.reminder_panel_snooze_min15();
    case SnoozeDuration::min30:
        return s.reminder_panel_snooze_min30();
    case SnoozeDuration::hour1:
        return s.reminder_panel_snooze_hour1();
    case SnoozeDuration::hour2:
        return s.reminder_panel_snooze_hour2();
    // Leaves the switch for the return at the end, which also gives a value outside the enum a
    // label.
    case SnoozeDuration::tomorrow:
        break;
    }
    return s.reminder_panel_snooze_tomorrow();
}

QString reminderKindLabel(const InAppReminderInfo &entry) {
    const AppLocalizations &s = S::current();
    if (entry.reminderType == QLatin1String("task"))
        return s.reminder_panel_kind_task();
    if (entry.reminderType == QLatin1String("standalone"))
        return s.reminder_panel_kind_standalone();
    // Any other type, an empty one included, is labelled as a note.
    return s.reminder_panel_kind_note();
}

// ---------------------------------------------------------------- buttons and chips

BannerButton::BannerButton(const QString &label, std::optional<char32_t> trailingIcon, bool subtle,
                           std::function<void()> onPress, QWidget *parent)
    : QPushButton(parent) {
    const ColorScheme scheme = rpScheme(parent);
    const QColor color = subtle ? scheme.onSurfaceVariant : scheme.primary;
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(44, 44);
    setFlat(true);
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 0 10px; }"));
    // The button's own text stays unset; label and icon are child widgets in a row, which allows
    // an icon font beside the text font. The accessible name set above is therefore what a screen
    // reader has to go by.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(2);
    row->addWidget(rpText(label, 13, QFont::DemiBold, color, this));
    if (trailingIcon)
        row->addWidget(rpIcon(*trailingIcon, 18, color, this));
    // QPushButton works out its size hint from its own text, which is empty here, so the width the
    // row needs has to be set as a minimum by hand.
    setMinimumWidth(std::max(44, row->sizeHint().width()));
    connect(this, &QPushButton::clicked, this, [onPress = std::move(onPress)] {
        // Calling an empty std::function throws, and an empty one is a valid argument: the
        // banner's snooze button passes none and connects its own handler.
        if (onPress)
            onPress();
    });
}

ActionChip::ActionChip(const QString &label, char32_t icon, std::function<void()> onTap, QWidget *parent)
    : QPushButton(parent) {
    const ColorScheme scheme = rpScheme(parent);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    // The container colour is used at half strength, so part of the panel behind shows through the
    // pill.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; }")
                      .arg(rpRgba(scheme.primaryContainer, 0.5)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(4);
    row->addWidget(rpIcon(icon, 14, scheme.onPrimaryContainer, this));
    row->addWidget(rpText(label, 12, QFont::Medium, scheme.onPrimaryContainer, this));
    setMinimumHeight(28);
    // As in BannerButton, the row inside does not count towards the button's own size hint, so its
    // width is set as the minimum.
    setMinimumWidth(row->sizeHint().width());
    connect(this, &QPushButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

// Gives the base class an empty tap action and connects its own click handler, because the menu
// needs this chip as its anchor and `this` is not yet built while the base is constructed.
SnoozeChip::SnoozeChip(std::function<void(SnoozeDuration)> onSnooze, QWidget *parent)
    : ActionChip(S::current().reminder_panel_snooze(), kIconSnooze, {}, parent) {
    setToolTip(S::current().reminder_panel_snooze_tooltip());
    if (auto *row = qobject_cast<QHBoxLayout *>(layout()))
        row->addWidget(rpIcon(kIconDrop, 14, rpScheme(parent).onPrimaryContainer, this));
    // The base class measured the row before the arrow was added, so the minimum width has to be
    // taken again.
    setMinimumWidth(layout()->sizeHint().width());
    connect(this, &QPushButton::clicked, this, [this, onSnooze = std::move(onSnooze)] { rpOpenSnoozeMenu(this, onSnooze); });
}

// ---------------------------------------------------------------- banner

QList<std::pair<SnoozeDuration, QString>> ReminderBanner::snoozeOptions() {
    QList<std::pair<SnoozeDuration, QString>> out;
    for (int i = 0; i < kSnoozeDurationCount; ++i)
        out.append({SnoozeDuration(i), snoozeLabel(SnoozeDuration(i))});
    return out;
}

// Builds one fixed picture of the entry. A pending entry gets title, kind and age with Snooze and
// Done; a resolved one gets a single done line with Undo and Close. Nothing updates in place
// later: AnimatedReminderCard replaces the whole widget when the entry or its age changes.
ReminderBanner::ReminderBanner(const InAppReminderInfo &entry, ReminderActionCallback onAction,
                               ReminderSnoozeCallback onSnooze, const QDateTime &now, QWidget *parent)
    : QWidget(parent), m_entry(entry), m_onAction(std::move(onAction)) {
    setObjectName(QStringLiteral("reminderBanner"));
    const ColorScheme scheme = rpScheme(parent);
    const AppLocalizations &s = S::current();
    const bool resolved = entry.resolved();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 10, 6);
    column->setSpacing(4);

    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    auto *badge = new QLabel(this);
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(MaterialIcons::font(20));
    badge->setText(MaterialIcons::text(resolved ? kIconCheck : kIconBell));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The scheme may lack the raised surface colour; the outline colour then fills the badge.
    const QColor badgeFill = resolved ? scheme.surfaceContainerHigh.value_or(scheme.outline) : scheme.primary;
    const QColor badgeInk = resolved ? scheme.onSurfaceVariant : scheme.onPrimary;
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 18px;")
                             .arg(rpRgba(badgeFill), rpRgba(badgeInk)));
    first->addWidget(badge, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    if (resolved) {
        auto *done = new RpElidedLabel(s.reminder_panel_done_title(rpTitleOf(entry)), 1, this);
        done->setObjectName(QStringLiteral("reminderTitle"));
        done->setStyleSheet(QStringLiteral("color: %1;").arg(rpRgba(scheme.onSurface)));
        // Title and subtitle let the mouse through so that a press on them starts the banner's own
        // tap or swipe handling.
        done->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(done);
    } else {
        auto *title = new RpElidedLabel(rpTitleOf(entry), 1, this);
        title->setObjectName(QStringLiteral("reminderTitle"));
        QFont f = title->font();
        f.setWeight(QFont::DemiBold);
        title->setFont(f);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(rpRgba(scheme.onSurface)));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        auto *line = new RpElidedLabel(reminderKindLabel(entry) + QStringLiteral(" · ") + relativeTime(entry.shownAt, now),
                                       1, this);
        line->setObjectName(QStringLiteral("reminderSubtitle"));
        line->setStyleSheet(QStringLiteral("color: %1;").arg(rpRgba(scheme.onSurfaceVariant)));
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(line);
    }
    first->addLayout(texts, 1);
    column->addLayout(first);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch(1);
    // `entry` is a reference that may be gone by the time a button is clicked, so the handlers
    // hold copies of the entry and the callback.
    const InAppReminderInfo e = entry;
    const ReminderActionCallback act = m_onAction;
    // Makes a click handler that reports this entry with one fixed action word. The words used in
    // the two forms are "undo", "close", "complete" and "view", and the receiver has to match them
    // exactly.
    const auto send = [act, e](const QString &word) {
        return [act, e, word] {
            if (act)
                act(e, word);
        };
    };
    if (resolved) {
        buttons->addWidget(new BannerButton(s.reminder_panel_undo(), std::nullopt, false, send(QStringLiteral("undo")), this));
        buttons->addWidget(new BannerButton(s.reminder_panel_close(), std::nullopt, true, send(QStringLiteral("close")), this));
    } else {
        auto *snooze = new BannerButton(s.reminder_panel_snooze(), kIconDrop, true, {}, this);
        // Connected after construction because the handler needs the button itself as the menu's
        // anchor.
        connect(snooze, &QPushButton::clicked, snooze, [snooze, onSnooze, e] {
            rpOpenSnoozeMenu(snooze, [onSnooze, e](SnoozeDuration d) {
                if (onSnooze)
                    onSnooze(e, d);
            });
        });
        buttons->addWidget(snooze);
        buttons->addWidget(new BannerButton(s.reminder_panel_done(), std::nullopt, false, send(QStringLiteral("complete")), this));
    }
    column->addLayout(buttons);
}

// Notes where and when a press began; mouseReleaseEvent() tells a tap from a swipe by comparing
// against it. A press with another button clears m_pressed, so the release that follows does
// nothing.
void ReminderBanner::mousePressEvent(QMouseEvent *event) {
    m_pressed = event->button() == Qt::LeftButton;
    m_pressAt = event->position().toPoint();
    m_pressMs = event->timestamp();
    QWidget::mousePressEvent(event);
}

void ReminderBanner::mouseReleaseEvent(QMouseEvent *event) {
    QWidget::mouseReleaseEvent(event);
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    const QPoint travel = event->position().toPoint() - m_pressAt;
    // At least 1 ms, so that a press and release with the same timestamp do not divide by zero
    // below.
    const qint64 elapsed = std::max<qint64>(1, qint64(event->timestamp()) - m_pressMs);
    // Counts as a vertical swipe from 11 pixels up or down, if it moved at least as far vertically
    // as sideways. Anything else goes on to the tap handling below.
    if (std::abs(travel.y()) > 10 && std::abs(travel.y()) >= std::abs(travel.x())) {
        // A vertical swipe: quick enough upwards, it closes the banner.
        const double velocity = travel.y() * 1000.0 / double(elapsed);
        if (velocity < kSwipeCloseSpeed && m_onAction)
            m_onAction(m_entry, QStringLiteral("close"));
        // Returns for slow and downward swipes as well, so a drag does not open the note.
        return;
    }
    // A tap opens the note, which needs a pending entry that has one.
    if (!m_entry.resolved() && m_entry.noteId && m_onAction)
        m_onAction(m_entry, QStringLiteral("view"));
}

// ---------------------------------------------------------------- card

ReminderCard::ReminderCard(const InAppReminderInfo &entry, ReminderActionCallback onAction,
                           ReminderSnoozeCallback onSnooze, const QDateTime &now, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("reminderCard"));
    const ColorScheme scheme = rpScheme(parent);
    const AppLocalizations &s = S::current();
    const InAppReminderInfo e = entry;
    const auto send = [onAction, e](const QString &word) {
        return [onAction, e, word] {
            if (onAction)
                onAction(e, word);
        };
    };
    // Touch platforms get a larger target for the finger.
    const int closeSide = rpTouchPlatform() ? 44 : 28;
    auto *close = new QPushButton(this);
    close->setObjectName(QStringLiteral("reminderClose"));
    close->setAccessibleName(s.reminder_panel_close());
    close->setToolTip(s.reminder_panel_close());
    close->setFixedSize(closeSide, closeSide);
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setFont(MaterialIcons::font(16));
    close->setText(MaterialIcons::text(kIconClose));
    close->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; }")
                             .arg(rpRgba(scheme.onSurfaceVariant)));
    connect(close, &QPushButton::clicked, this, send(QStringLiteral("close")));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 8, 12);
    column->setSpacing(6);
    if (entry.resolved()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(rpIcon(kIconDone, 20, scheme.primary, this));
        auto *done = new RpElidedLabel(s.reminder_panel_done_title(rpTitleOf(entry)), 1, this);
        done->setObjectName(QStringLiteral("reminderTitle"));
        QFont f = done->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        done->setFont(f);
        done->setStyleSheet(QStringLiteral("color: %1;").arg(rpRgba(scheme.onSurfaceVariant)));
        row->addWidget(done, 1);
        row->addWidget(new ActionChip(s.reminder_panel_undo(), 0xE166 /* undo */, send(QStringLiteral("undo")), this));
        row->addWidget(close);
        column->addLayout(row);
        // A resolved card is this single row; the title, age and action chips below belong to
        // pending entries.
        return;
    }
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(rpIcon(kIconBell, 20, scheme.primary, this), 0, Qt::AlignTop);
    auto *title = new RpElidedLabel(rpTitleOf(entry), 2, this);
    title->setObjectName(QStringLiteral("reminderTitle"));
    QFont f = title->font();
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(rpRgba(scheme.onSurface)));
    first->addWidget(title, 1);
    first->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(first);
    auto *line = rpText(relativeTime(entry.shownAt, now) + QStringLiteral(" · ") + reminderKindLabel(entry), 11,
                        QFont::Normal, scheme.onSurfaceVariant, this);
    line->setObjectName(QStringLiteral("reminderSubtitle"));
    column->addWidget(line);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    // A reminder without a note has nothing to open, so its card leaves this chip out.
    if (entry.noteId)
        chips->addWidget(new ActionChip(s.reminder_panel_view(), kIconView, send(QStringLiteral("view")), this));
    chips->addWidget(new SnoozeChip(
        [onSnooze, e](SnoozeDuration d) {
            if (onSnooze)
                onSnooze(e, d);
        },
        this));
    chips->addWidget(new ActionChip(s.reminder_panel_done(), kIconCheck, send(QStringLiteral("complete")), this));
    chips->addStretch(1);
    column->addLayout(chips);
}

// ---------------------------------------------------------------- one animated entry

AnimatedReminderCard::AnimatedReminderCard(const InAppReminderInfo &entry, ReminderActionCallback onAction,
                                           ReminderSnoozeCallback onSnooze, bool banner, Clock *clock, QWidget *parent)
    : QWidget(parent), m_entry(entry), m_onAction(std::move(onAction)), m_onSnooze(std::move(onSnooze)),
      m_banner(banner), m_clock(clock ? clock : &Clock::system()) {
    setObjectName(QStringLiteral("reminderEntry"));
    setAttribute(Qt::WA_TranslucentBackground);
    rebuildContent();
    // The auto-close is armed here and nowhere else, for a banner that starts out pending. Cards
    // stay until they are acted on or leave the list.
    if (m_banner && !m_entry.resolved()) {
        const QPointer<AnimatedReminderCard> self(this);
        m_autoClose = m_clock->startTimer(kAutoCloseMs, [self] {
            if (!self)
                return;
            // Cleared before the callback runs, so autoCloseArmed() is already false there and the
            // destructor does not cancel a spent timer.
            self->m_autoClose = 0;
            // A banner that is not visible at this moment is not closed, and no second timer is
            // armed for it.
            if (self->isVisible() && self->m_onAction)
                self->m_onAction(self->m_entry, QStringLiteral("close"));
        });
    }
    // Fades in and slides down from 15 % of its height above its place.
    m_slide = 1;
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(0.0);
    m_animation->setDuration(kEntryAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_slide = v.toDouble();
        if (m_fade)
            m_fade->setOpacity(1.0 - m_slide);
        placeContent();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_slide = 0;
        if (m_content)
            m_content->setGraphicsEffect(nullptr); // the effect is not needed once shown
        // QWidget::setGraphicsEffect() deletes the effect it replaces, so the pointer must not be
        // kept.
        m_fade = nullptr;
        placeContent();
    });
    m_animation->start();
    startRefresh();
}

// An id of 0 means that no timer is running. The clock is used here too, so it must outlive the
// card.
AnimatedReminderCard::~AnimatedReminderCard() {
    if (m_autoClose)
        m_clock->cancelTimer(m_autoClose);
    if (m_refresh)
        m_clock->cancelTimer(m_refresh);
}

// Arms one timer that rebuilds the content and then arms the next, so the age in the text is at
// most about 30 seconds behind.
void AnimatedReminderCard::startRefresh() {
    const QPointer<AnimatedReminderCard> self(this);
    m_refresh = m_clock->startTimer(kRefreshMs, [self] {
        if (!self)
            return;
        self->m_refresh = 0;
        self->rebuildContent();
        self->startRefresh();
    });
}

void AnimatedReminderCard::setEntry(const InAppReminderInfo &entry) {
    // Must be worked out before m_entry is overwritten, as it compares the old state with the new.
    // An entry that goes back from resolved to pending does not get a new auto-close.
    const bool nowResolved = entry.resolved() && !m_entry.resolved();
    m_entry = entry;
    if (nowResolved && m_autoClose) {
        // A resolved entry stays until its own removal, Undo or Close.
        m_clock->cancelTimer(m_autoClose);
        m_autoClose = 0;
    }
    rebuildContent();
}

// Replaces the whole content with a new form made from m_entry. It runs at construction, from
// setEntry() and from the refresh timer.
void AnimatedReminderCard::rebuildContent() {
    const ColorScheme scheme = rpScheme(parentWidget());
    // Takes the time from the same clock that runs the timers, so ages and timers agree when a
    // clock other than the system's is passed in.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs(), Qt::LocalTime);
    QWidget *form = m_banner ? static_cast<QWidget *>(new ReminderBanner(m_entry, m_onAction, m_onSnooze, now))
                             : static_cast<QWidget *>(new ReminderCard(m_entry, m_onAction, m_onSnooze, now));
    FrostedPanelOptions options;
    options.borderRadius = m_banner ? 18 : 16;
    options.padding = QMarginsF(0, 0, 0, 0);
    FrostedPanel *panel = FrostedPanel::level(FrostStyle::floating, form, scheme.onSurface, scheme.surface, options, this);
    panel->setObjectName(QStringLiteral("reminderFrost"));
    if (m_content) {
        // Its button may be the one whose click led here: it goes once the click is over.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = panel;
    // Content replaced in mid-animation takes over at the current stage: with m_slide at 0.4 the
    // new panel starts at opacity 0.6.
    if (m_slide > 0) {
        m_fade = new QGraphicsOpacityEffect(panel);
        m_fade->setOpacity(1.0 - m_slide);
        panel->setGraphicsEffect(m_fade);
    } else {
        m_fade = nullptr;
    }
    // Qt does not show a child by itself when it is added to a parent that is already visible.
    panel->show();
    placeContent();
    updateGeometry();
}

QSize AnimatedReminderCard::sizeHint() const {
    if (!m_content)
        return QSize(width(), 0);
    // Prefers the height the content needs at the current width; content that gives none falls
    // back to its plain size hint.
    return QSize(width(), m_content->heightForWidth(width()) > 0 ? m_content->heightForWidth(width())
                                                                  : m_content->sizeHint().height());
}

void AnimatedReminderCard::placeContent() {
    if (!m_content)
        return;
    const int h = height();
    // Shifts the content up by 15 % of the height times m_slide: at height 100 it starts at -15,
    // is at -7 halfway and ends at 0. The part above the top edge is clipped by this widget.
    m_content->setGeometry(0, -int(0.15 * h * m_slide), width(), h);
}

void AnimatedReminderCard::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeContent();
}

// ---------------------------------------------------------------- the panel

ReminderFloatingPanel::ReminderFloatingPanel(ReminderActionCallback onAction, ReminderSnoozeCallback onSnooze,
                                             Clock *clock, QWidget *parent)
    : QWidget(parent), m_onAction(std::move(onAction)), m_onSnooze(std::move(onSnooze)),
      m_clock(clock ? clock : &Clock::system()) {
    setObjectName(QStringLiteral("reminderFloatingPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_overflow = new QLabel(this);
    m_overflow->setObjectName(QStringLiteral("reminderOverflow"));
    m_overflow->setAlignment(Qt::AlignCenter);
    QFont f = m_overflow->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    m_overflow->setFont(f);
    m_overflow->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                  .arg(rpRgba(rpScheme(parent).onSurfaceVariant)));
    m_overflow->hide();
    // The panel is not in a layout of its parent, so it watches the parent's resize events to
    // follow its width.
    if (parent)
        parent->installEventFilter(this);
    hide();
}

bool ReminderFloatingPanel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

// Takes the complete list, not a change to it; place() works out which cards to add, update or
// delete.
void ReminderFloatingPanel::setEntries(const QList<InAppReminderInfo> &entries) {
    m_entries = entries;
    place();
}

// Goes by m_order, because the hash that holds the cards has no order of its own.
QList<AnimatedReminderCard *> ReminderFloatingPanel::shownEntries() const {
    QList<AnimatedReminderCard *> out;
    for (const QString &id : m_order)
        if (AnimatedReminderCard *card = m_cards.value(id))
            out.append(card);
    return out;
}

// Brings the cards in line with m_entries and then lays them out. The order matters: cards of the
// wrong form go first, then those no longer shown, and the rest are updated or created before
// heights are measured. Cards that stay keep their timers and animation.
void ReminderFloatingPanel::place() {
    const int W = parentWidget() ? parentWidget()->width() : width();
    const bool banner = W < kWideFrom;
    if (banner != m_banner) {
        // The other form: every entry is built again.
        for (AnimatedReminderCard *card : std::as_const(m_cards))
            delete card;
        m_cards.clear();
        m_banner = banner;
    }
    // The first kShown entries get cards; a shorter list is taken whole.
    const QList<InAppReminderInfo> shown = m_entries.mid(0, kShown);
    QSet<QString> keep;
    for (const InAppReminderInfo &e : shown)
        keep.insert(e.id);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!keep.contains(it.key())) {
            delete it.value(); // no exit animation
            // erase() returns the next position, so the iterator moves on in the other branch
            // alone.
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    m_order.clear();
    for (const InAppReminderInfo &e : shown) {
        m_order.append(e.id);
        if (AnimatedReminderCard *card = m_cards.value(e.id)) {
            // Status and title are what is compared, so an unchanged entry is not rebuilt on each
            // resize, and a difference in another field alone does not redraw the card.
            if (card->entry().status != e.status || card->entry().title != e.title)
                card->setEntry(e);
        } else {
            auto *made = new AnimatedReminderCard(e, m_onAction, m_onSnooze, m_banner, m_clock, this);
            made->show();
            m_cards.insert(e.id, made);
        }
    }
    // Tested after the clean-up above, so the cards of the last entries are already deleted when
    // the panel hides.
    if (m_entries.isEmpty()) {
        hide();
        resize(0, 0);
        return;
    }
    // Banners leave 12 pixels on either side within limits: a parent 360 wide gives 336, one 599
    // wide gives 480. Cards have a fixed width.
    const int width = m_banner ? std::clamp(W - 24, 200, 480) : kCardWidth;
    int y = 0;
    for (const QString &id : std::as_const(m_order)) {
        AnimatedReminderCard *card = m_cards.value(id);
        QWidget *content = card->content();
        int h = content ? content->sizeHint().height() : 0;
        // Wrapped text can need more height at this width than the size hint says, so the larger
        // of the two is used.
        if (content && content->hasHeightForWidth())
            h = std::max(h, content->heightForWidth(width));
        card->setGeometry(0, y, width, h);
        y += h + 8;
    }
    const int more = int(m_entries.size()) - kShown;
    if (more > 0) {
        // Swaps the 8-pixel gap after the last card for one of 6. With three cards 100 high, y
        // goes from 324 to 322, where the line about the remaining entries starts.
        y += 6 - 8;
        m_overflow->setText(S::current().reminder_panel_more(more));
        const int lineH = m_overflow->sizeHint().height();
        m_overflow->setGeometry(0, y, width, lineH);
        m_overflow->show();
        y += lineH;
    } else {
        m_overflow->hide();
        // Takes off the gap added after the last card: a single card 100 high leaves a panel of
        // 100, not 108.
        y -= 8;
    }
    // Banners are centred and cards keep 16 pixels from the right edge: a parent 500 wide puts a
    // 476-pixel banner at 12, one 1000 wide puts a card at 644.
    const int x = m_banner ? (W - width) / 2 : W - 16 - width;
    // The top inset is read here, so a value from setTopInset() takes effect at the next call of
    // place().
    const int top = m_topInset + (m_banner ? 8 : 16);
    setGeometry(x, top, width, std::max(0, y));
    show();
    // Keeps the panel above its sibling widgets in the parent, including those added since the
    // last call.
    raise();
}

} // namespace zd
