/*
 * Turns a list of reminder items into a header and one card each, and routes what the user does on
 * a card to the operations in the shared context. A card works out its colours, texts and buttons
 * once, at construction, so a change of state shows after the section is rebuilt. The hovered card
 * and the card with its actions open are remembered by item key outside the cards, which lets a
 * rebuilt card take over from its predecessor. Clicks, trailing buttons and menu choices end in
 * the same actions object, which is asked what it supports before an entry is offered.
 */
#include "main/calendar/calendar_reminder_section.h"
#include "utils/errors.h"

#include "l10n/app_localizations.h"
#include "main/agenda/agenda_time.h"
#include "main/library/library_chrome.h"
#include "models/note/note_entry.h"
#include "theme/color_scheme.h"
#include "ui/common/frosted_menu.h"
#include "utils/date_display.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace zd {

namespace {

constexpr char32_t kCalCardAlarmIcon = 0xe855;
constexpr char32_t kCalCardNoteIcon = 0xe873;
constexpr char32_t kCalCardRepeatIcon = 0xe040;
constexpr char32_t kCalCardLinkIcon = 0xe157;
constexpr char32_t kCalMenuEditIcon = 0xe3c9;       // edit
constexpr char32_t kCalMenuDoneIcon = 0xe876;       // done
constexpr char32_t kCalMenuSnoozeIcon = 0xe7f7;     // notifications_paused
constexpr char32_t kCalMenuRescheduleIcon = 0xe8b5; // schedule
constexpr char32_t kCalMenuOpenIcon = 0xe89e;       // open_in_new
constexpr char32_t kCalMenuPinIcon = 0xf10d;        // push_pin
constexpr char32_t kCalMenuRenameIcon = 0xe9a2;     // drive_file_rename_outline
constexpr char32_t kCalMenuDeleteIcon = 0xe872;     // delete

// Made anew on each call instead of being cached, so texts built later follow the display locale
// of that moment.
std::unique_ptr<AppLocalizations> calSectionTexts() { return localizationsOrEnglish(QLocale(displayLocale())); }

QLabel *calIconLabel(char32_t glyph, const QColor &color, int size, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setPixmap(library_chrome::glyphIcon(glyph, color, size).pixmap(size, size));
    l->setFixedSize(size, size);
    return l;
}

// Titles and abstracts are user text; plain format keeps markup in them from being rendered.
QLabel *calTextLabel(const QString &text, QWidget *parent, const char *name) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

void calSetColor(QWidget *w, const QColor &color) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

} // namespace

// Outside Chinese this is the ordinary time text. In Chinese the day splits at 6, 12 and 18 into
// four period words, followed by a 12-hour dial: 13:05 gives the pm word and "1:05", 18:00 the
// night word and "6:00".
QString calendarReminderTimeText(qint64 timeMs) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::LocalTime);
    if (QLocale(displayLocale()).language() != QLocale::Chinese)
        return timeText(at);
    const auto t = calSectionTexts();
    const int hour = at.time().hour();
    const QString period = hour < 6 ? t->calendar_dawn() : hour < 12 ? t->calendar_am() : hour < 18 ? t->calendar_pm() : t->calendar_night();
    // Hours 0 and 12 both leave remainder 0 and must read 12, so 00:30 becomes the dawn word and
    // "12:30".
    const int dial = hour % 12 == 0 ? 12 : hour % 12;
    return period + QLatin1Char(' ') + QString::number(dial) + QLatin1Char(':')
           + QStringLiteral("%1").arg(at.time().minute(), 2, 10, QLatin1Char('0'));
}

// Accepts just a hash and six hex digits; a missing colour, "#FFF" or "red" yields the fallback.
QColor calendarReminderBarColor(const std::optional<QString> &color, const QColor &fallback) {
    static const QRegularExpression kHex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!color || !kHex.match(*color).hasMatch())
        return fallback;
    // The pattern has already ensured six hex digits, so the conversion cannot fail: "#3366CC"
    // becomes 0xFF3366CC, fully opaque.
    return QColor::fromRgb(QRgb(0xFF000000u | color->mid(1).toUInt(nullptr, 16)));
}

// Lays the card out from left to right: kind icon, colour bar, text column, trailing actions.
// Widgets that do not apply to the item are not created at all, so code looking them up by object
// name must expect null.
CalendarReminderCard::CalendarReminderCard(CalReminderItem item, const CalendarSectionContext &context, QWidget *parent)
    : QWidget(parent), m_item(std::move(item)), m_context(context) {
    setObjectName(QStringLiteral("calReminderCard"));
    setAttribute(Qt::WA_Hover);
    // An id that is not in the map leaves m_note null, and later code has to allow for that.
    if (m_item.noteId && m_context.notesById)
        m_note = m_context.notesById->value(*m_item.noteId);
    const ColorScheme s = library_chrome::schemeFor(parent);
    // Judged once against the context's time; a reminder that falls due while the card stands
    // keeps its look until the next rebuild. Being overdue outranks the kind of reminder when the
    // accent is chosen.
    m_overdue = m_item.isOverdue(m_context.nowMs);
    m_accent = m_overdue ? s.error : m_item.isStandalone ? s.secondary : s.tertiary;
    m_barColor = calendarReminderBarColor(m_item.color, m_accent);
    const bool noteCard = isNoteCard();

    auto *row = new QHBoxLayout(this);
    // The first number of each sum is matched by the hover background in paintEvent, which is
    // inset by 12 and 1, or is the padding inside it: 12 + 12 across, 8 + 1 down. Change the two
    // places together.
    row->setContentsMargins(12 + 12, 8 + 1, 12 + 12, 8 + 1);
    row->setSpacing(0);
    auto *kind = new QLabel(this);
    kind->setObjectName(QStringLiteral("calCardKind"));
    kind->setFixedSize(24, 24);
    kind->setAlignment(Qt::AlignCenter);
    kind->setPixmap(library_chrome::glyphIcon(m_item.isStandalone ? kCalCardAlarmIcon : kCalCardNoteIcon, m_accent, 13).pixmap(13, 13));
    QColor circle = m_accent;
    circle.setAlphaF(0.12f);
    // A radius of 12 on the 24 by 24 label makes a full circle. The colour name must carry its
    // alpha, or the tint would come out solid.
    kind->setStyleSheet(QStringLiteral("background:%1;border-radius:12px;").arg(circle.name(QColor::HexArgb)));
    row->addWidget(kind, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("calCardBar"));
    bar->setFixedSize(3, noteCard ? 36 : 28);
    bar->setStyleSheet(QStringLiteral("background:%1;border-radius:1px;").arg(m_barColor.name()));
    row->addWidget(bar, 0, Qt::AlignVCenter);
    row->addSpacing(10);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *title = calTextLabel(m_item.title, this, "calCardTitle");
    QFont tf = title->font();
    tf.setWeight(QFont::Medium);
    title->setFont(tf);
    column->addWidget(title);
    auto *meta = new QHBoxLayout;
    meta->setContentsMargins(0, 0, 0, 0);
    meta->setSpacing(0);
    m_time = calTextLabel(timeText(), this, "calCardTime");
    QFont f = m_time->font();
    f.setPixelSize(11);
    f.setWeight(m_overdue ? QFont::DemiBold : QFont::Normal);
    m_time->setFont(f);
    calSetColor(m_time, m_overdue ? s.error : s.onSurfaceVariant);
    meta->addWidget(m_time);
    const QColor muted = s.onSurfaceVariant;
    if (m_item.isRecurring) {
        meta->addSpacing(4);
        auto *repeat = calIconLabel(kCalCardRepeatIcon, muted, 12, this);
        repeat->setObjectName(QStringLiteral("calCardRepeat"));
        meta->addWidget(repeat);
    }
    if (m_item.isStandalone && m_note) {
        meta->addSpacing(6);
        auto *link = calIconLabel(kCalCardLinkIcon, muted, 12, this);
        link->setObjectName(QStringLiteral("calCardLink"));
        meta->addWidget(link);
        meta->addSpacing(2);
        auto *linked = calTextLabel(m_note->title(), this, "calCardLinkedTitle");
        linked->setFont(f);
        calSetColor(linked, muted);
        meta->addWidget(linked);
    }
    if (noteCard) {
        meta->addSpacing(6);
        auto *noteMark = calIconLabel(kCalCardNoteIcon, muted, 12, this);
        noteMark->setObjectName(QStringLiteral("calCardNoteMark"));
        meta->addWidget(noteMark);
    }
    meta->addStretch(1);
    column->addLayout(meta);
    // Reads m_note without a null check, so isNoteCard() must hold only for cards that have a
    // note.
    if (noteCard && m_note->meta().abstractText && !m_note->meta().abstractText->isEmpty()) {
        auto *abstract = calTextLabel(*m_note->meta().abstractText, this, "calCardAbstract");
        QFont af = abstract->font();
        af.setPixelSize(11);
        abstract->setFont(af);
        calSetColor(abstract, library_chrome::withAlpha(muted, 0.6));
        column->addWidget(abstract);
    }
    row->addLayout(column, 1);
    // The trailing actions, shown while the pointer is over the card.
    using Action = CalendarReminderActions::Action;
    const auto t = calSectionTexts();
    struct Trailing {
        Action action;
        const char *name;
        char32_t glyph;
        QString tip;
    };
    // The order here is the order of the buttons on the card.
    const Trailing trailing[] = {{Action::dismiss, "calCardDismiss", 0xe86c, t->calendar_dismiss_reminder()},
                                 {Action::snooze, "calCardSnooze", 0xe7f6, t->calendar_snooze_reminder()},
                                 {Action::reschedule, "calCardReschedule", 0xe878, t->calendar_reschedule()}};
    // The open card is known by its key, not by pointer, because opening the actions rebuilds the
    // section and replaces the card that was clicked.
    const bool rowOpen = m_context.narrow && m_context.actionsOpenKey && *m_context.actionsOpenKey == m_item.itemKey();
    // Creates the container with the first button, so a card without actions keeps m_hoverActions
    // null. It captures locals by reference and must not be kept beyond the constructor.
    const auto addButton = [this, &row, &s](const char *name, char32_t glyph, const QString &tip) {
        if (!m_hoverActions) {
            m_hoverActions = new QWidget(this);
            m_hoverActions->setObjectName(QStringLiteral("calCardActions"));
            auto *box = new QHBoxLayout(m_hoverActions);
            box->setContentsMargins(4, 0, 0, 0);
            box->setSpacing(2);
            row->addWidget(m_hoverActions, 0, Qt::AlignVCenter);
        }
        auto *button = new QToolButton(m_hoverActions);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setToolTip(tip);
        button->setIcon(library_chrome::glyphIcon(glyph, s.onSurfaceVariant, 18));
        m_hoverActions->layout()->addWidget(button);
        return button;
    };
    bool anySupported = false;
    for (const Trailing &a : trailing)
        anySupported = anySupported || (m_context.actions && m_context.actions->supports(a.action));
    // On a narrow page a card has two forms: closed, with the "More" button alone, and open, with
    // the supported actions and a close button. "More" stores this card's key and rebuilds, which
    // also closes another open card, since there is one key for all of them.
    if (m_context.narrow && anySupported && !rowOpen) {
        QToolButton *more = addButton("calCardMore", 0xe5d4, t->calendar_more());
        QObject::connect(more, &QToolButton::clicked, this, [this] {
            if (m_context.actionsOpenKey)
                *m_context.actionsOpenKey = m_item.itemKey();
            if (m_context.rebuild)
                m_context.rebuild();
        });
    }
    for (const Trailing &a : trailing) {
        if (!m_context.actions || !m_context.actions->supports(a.action) || (m_context.narrow && !rowOpen))
            continue;
        QToolButton *button = addButton(a.name, a.glyph, a.tip);
        QObject::connect(button, &QToolButton::clicked, this, [this, action = a.action, button] {
            // Worked out before the rebuild below, while the button still has a place on screen. A
            // hidden button gives no anchor.
            const std::optional<QPoint> anchor =
                button->isVisible() ? std::optional<QPoint>(button->mapToGlobal(QPoint(0, 0))) : std::nullopt;
            // Local copies, because on a narrow page the action runs after the rebuild and must
            // not reach back into the card.
            CalendarReminderActions *actions = m_context.actions;
            const CalReminderItem item = m_item;
            const std::shared_ptr<NoteEntry> note = m_note;
            if (m_context.narrow) {
                // The row closes first; the card may be rebuilt by then.
                if (m_context.actionsOpenKey)
                    m_context.actionsOpenKey->reset();
                if (m_context.rebuild)
                    m_context.rebuild();
            }
            actions->run(action, item, note, anchor);
        });
    }
    if (rowOpen) {
        QToolButton *close = addButton("calCardClose", 0xe5cd, t->calendar_close());
        QObject::connect(close, &QToolButton::clicked, this, [this] {
            if (m_context.actionsOpenKey)
                m_context.actionsOpenKey->reset();
            if (m_context.rebuild)
                m_context.rebuild();
        });
    }
    // Narrow pages show the container without hovering. On wide pages a card rebuilt under the
    // pointer finds its key still stored and shows its actions at once, without waiting for a new
    // enter event.
    if (m_hoverActions)
        m_hoverActions->setVisible(m_context.narrow || hovered());
}

QString CalendarReminderCard::timeText() const {
    return m_overdue ? formatOverdueTime(m_item.startAtMs, m_context.nowMs) : calendarReminderTimeText(m_item.startAtMs);
}

// Run on all cards of a section whenever one reports a hover change, so the card that lost the
// pointer is cleared as well as the new one being marked.
void CalendarReminderCard::refreshHover() {
    if (m_hoverActions)
        m_hoverActions->setVisible(m_context.narrow || hovered());
    update();
}

// False when the context has no key storage or no card is hovered. The first dereference reaches
// the optional, the second its string.
bool CalendarReminderCard::hovered() const {
    return m_context.hoveredKey && m_context.hoveredKey->has_value() && **m_context.hoveredKey == m_item.itemKey();
}

void CalendarReminderCard::paintEvent(QPaintEvent *) {
    if (!hovered())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(library_chrome::withAlpha(library_chrome::schemeFor(this).onSurface, 0.04));
    // Leaves a gap around the tint: a card of 400 by 50 gets a rectangle from x 12 to 388 and y 1
    // to 49.
    p.drawRoundedRect(QRectF(rect()).adjusted(12, 1, -12, -1), 8, 8);
}

// Overwrites whatever key was stored, so the card entered last wins.
void CalendarReminderCard::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    if (m_context.hoveredKey)
        *m_context.hoveredKey = m_item.itemKey();
    emit hoverChanged();
}

void CalendarReminderCard::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    // Clears the key only while it still names this card; if another card has already claimed it,
    // resetting would wipe out that card's hover.
    if (m_context.hoveredKey && hovered())
        m_context.hoveredKey->reset();
    emit hoverChanged();
}

// A release outside the card is not a tap. The base handler is called after tap(), so the card
// must outlive what the tap sets off.
void CalendarReminderCard::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    QWidget::mouseReleaseEvent(event);
}

// Opens the note first and then the reminder editor, each if it is available. The two branches
// differ when there is no note: a standalone reminder with an id can still be edited.
void CalendarReminderCard::tap() {
    using Action = CalendarReminderActions::Action;
    const bool canEdit = m_context.actions && m_context.actions->supports(Action::editReminder);
    if (!m_item.isStandalone || !m_item.reminderId) {
        // A note reminder whose note is not in the library does nothing.
        if (!m_note)
            return;
        if (m_context.openNote)
            m_context.openNote(m_note);
        if (canEdit)
            m_context.actions->run(Action::editReminder, m_item, m_note);
        return;
    }
    if (m_note && m_context.openNote)
        m_context.openNote(m_note);
    if (canEdit)
        m_context.actions->run(Action::editReminder, m_item, m_note);
}

// Reminder entries come first, in a fixed order; note cards add a second group for the note
// itself. The value strings are the link to calRunCardChoice, so a new entry needs its value
// handled there too.
std::vector<FrostedMenuEntry> CalendarReminderCard::menuEntries() const {
    using Action = CalendarReminderActions::Action;
    const auto t = calSectionTexts();
    const ColorScheme s = library_chrome::schemeFor(this);
    std::vector<FrostedMenuEntry> entries;
    // Returns a reference into the vector so that callers can set colours on the entry just added.
    // The next push may move the storage, so the reference must be used before another entry is
    // added.
    const auto add = [&](const char *value, const QString &label, char32_t icon) -> FrostedMenuEntry & {
        FrostedMenuEntry e = FrostedMenuEntry::item(label, QString::fromLatin1(value));
        e.icon = icon;
        e.semanticsIdentifier = QStringLiteral("calMenu_") + QString::fromLatin1(value);
        entries.push_back(std::move(e));
        return entries.back();
    };
    const auto offers = [&](Action action) { return m_context.actions && m_context.actions->supports(action); };
    if (offers(Action::editReminder))
        add("edit_reminder", t->calendar_edit_reminder(), kCalMenuEditIcon).iconColor = s.primary;
    if (offers(Action::dismiss))
        add("done", t->calendar_dismiss_reminder(), kCalMenuDoneIcon).iconColor = s.primary;
    if (offers(Action::snoozeHour))
        add("snooze_1h", t->calendar_snooze_one_hour(), kCalMenuSnoozeIcon);
    if (offers(Action::reschedule))
        add("reschedule", t->calendar_reschedule(), kCalMenuRescheduleIcon);
    if (isNoteCard()) {
        // Separates the two groups only if the first has something in it: with no reminder
        // operations on offer the menu starts directly with the note entries.
        if (!entries.empty())
            entries.push_back(FrostedMenuEntry::separator());
        if (m_context.openNote)
            add("open_note", t->calendar_open_note(), kCalMenuOpenIcon);
        if (offers(Action::pin)) {
            const bool pinned = m_note->meta().pinned;
            // The label names what the choice will do, while the icon fill shows the present
            // state: a pinned note reads "Unpin" with a filled icon.
            add("pin", pinned ? t->calendar_unpin() : t->calendar_pin(), kCalMenuPinIcon).iconFill = pinned ? 1 : 0;
        }
        if (offers(Action::rename))
            add("rename", t->calendar_rename(), kCalMenuRenameIcon);
        if (offers(Action::remove)) {
            FrostedMenuEntry &e = add("delete", t->calendar_delete(), kCalMenuDeleteIcon);
            e.color = s.error;
            e.iconColor = s.error;
        }
    }
    return entries;
}

namespace {

// A free function working on copies, so that a choice made after the card was replaced can still
// run. Opening the note is handled apart because it is a callback of the context and not one of
// the actions.
void calRunCardChoice(const QString &value, const CalReminderItem &item, const std::shared_ptr<NoteEntry> &note,
                      const CalendarSectionContext &context) {
    using Action = CalendarReminderActions::Action;
    if (value == QLatin1String("open_note")) {
        if (note && context.openNote)
            context.openNote(note);
        return;
    }
    static const QHash<QString, Action> kActions{{QStringLiteral("edit_reminder"), Action::editReminder},
                                                 {QStringLiteral("done"), Action::dismiss},
                                                 {QStringLiteral("snooze_1h"), Action::snoozeHour},
                                                 {QStringLiteral("reschedule"), Action::reschedule},
                                                 {QStringLiteral("pin"), Action::pin},
                                                 {QStringLiteral("rename"), Action::rename},
                                                 {QStringLiteral("delete"), Action::remove}};
    const auto it = kActions.constFind(value);
    // Support is checked again at the time of the choice, as it may differ from when the menu was
    // built. Unknown values are dropped.
    if (it == kActions.constEnd() || !context.actions || !context.actions->supports(*it))
        return;
    context.actions->run(*it, item, note);
}

} // namespace

void CalendarReminderCard::runMenuChoice(const QString &value) { calRunCardChoice(value, m_item, m_note, m_context); }

void CalendarReminderCard::contextMenuEvent(QContextMenuEvent *event) {
    using Action = CalendarReminderActions::Action;
    // Cards that are not note cards hand the whole menu to the page when it offers one. Otherwise,
    // and for note cards, the card's own entries are used, and with no entries no menu opens.
    if (!isNoteCard() && m_context.actions && m_context.actions->supports(Action::itemMenu)) {
        m_context.actions->run(Action::itemMenu, m_item, m_note, event->globalPos());
        return;
    }
    std::vector<FrostedMenuEntry> entries = menuEntries();
    if (entries.empty())
        return;
    const ColorScheme s = library_chrome::schemeFor(this);
    FrostedMenuOptions options;
    options.globalPosition = event->globalPos();
    options.width = 240;
    options.menuKey = QStringLiteral("calReminderMenu");
    // The page may rebuild the section while the menu is open; the choice still runs as long
    // as the view holding the section (and the operations it handed the cards) is there.
    QPointer<QWidget> host(parentWidget());
    // The callback takes its item, note and context by value and never touches the card. A menu
    // closed without a choice passes no value and does nothing.
    openFrostedMenu(this, std::move(entries), s.onSurface, s.surface, options,
                    [host, item = m_item, note = m_note, context = m_context](std::optional<QVariant> chosen) {
                        if (host && chosen)
                            calRunCardChoice(chosen->toString(), item, note, context);
                    });
}

// Returns the header followed by one widget per item, in the order given, or nothing at all for an
// empty list. The widgets are children of the parent but are not put into a layout here; that is
// left to the caller.
QList<QWidget *> buildCalendarReminderSection(const QList<CalReminderItem> &items, const CalendarSectionContext &context,
                                              QWidget *parent) {
    QList<QWidget *> views;
    if (items.isEmpty())
        return views;
    const ColorScheme s = library_chrome::schemeFor(parent);
    auto *header = calTextLabel(calSectionTexts()->calendar_reminders(), parent, "calRemindersHeader");
    QFont hf = header->font();
    hf.setPixelSize(12);
    hf.setWeight(QFont::DemiBold);
    header->setFont(hf);
    header->setContentsMargins(12, 8, 12, 4);
    calSetColor(header, s.onSurfaceVariant);
    views << header;
    QList<CalendarReminderCard *> cards;
    for (const CalReminderItem &item : items) {
        // One item that cannot be shown must not cost the rest of the list: its place is taken by
        // a line with its title and the error. That line is not in the cards list, so it takes no
        // part in hovering.
        try {
            auto *card = new CalendarReminderCard(item, context, parent);
            cards << card;
            views << card;
        } catch (const std::exception &e) {
            auto *line = calTextLabel(QStringLiteral("⚠ ") + item.title + QStringLiteral(": ") + errorMessage(e), parent,
                                      "calCardError");
            calSetColor(line, s.error);
            views << line;
        }
    }
    // Moving the pointer redraws the cards and nothing else.
    QList<QPointer<CalendarReminderCard>> guarded(cards.begin(), cards.end());
    // Each card refreshes the whole section, itself included. With three cards, moving from one to
    // the next gives a leave and an enter, hence six refreshes. The guarded pointers skip cards
    // deleted in the meantime, and using the card as context ends its connection with it.
    for (CalendarReminderCard *card : cards)
        QObject::connect(card, &CalendarReminderCard::hoverChanged, card, [guarded] {
            for (const QPointer<CalendarReminderCard> &c : guarded)
                if (c)
                    c->refreshHover();
        });
    return views;
}

} // namespace zd
