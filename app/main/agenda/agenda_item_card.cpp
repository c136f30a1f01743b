/*
 * Draws one agenda entry as a row with a type icon, a colour bar, a title, a time line and action
 * buttons, and turns clicks, presses and hovering into operations on that entry. Selection, hover
 * and the opened row live in the card state reached through the context, keyed by the item key, so
 * a card only reads and edits its share of them. Hovering repaints the card in place through
 * refresh, while selecting entries or opening the narrow row's buttons changes the shared state
 * first and then calls the context's rebuild. The operations go through AgendaItemActions::launch,
 * with copies of the item and a shared pointer to the actions.
 */
#include "main/agenda/agenda_item_card.h"

#include "main/agenda/agenda_item_actions.h"
#include "main/agenda/agenda_texts.h"
#include "main/agenda/agenda_time.h"
#include "main/library/library_chrome.h"
#include "theme/color_scheme.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

// These code points lie in Unicode's private use area, so they give the intended picture only with
// a matching icon font, which glyphIcon has to supply.
constexpr char32_t kCardStandaloneIcon = 0xe855; // alarm
constexpr char32_t kCardDueIcon = 0xe614;        // event_available
constexpr char32_t kCardNoteIcon = 0xe7f4;       // notifications
constexpr char32_t kCardRepeatIcon = 0xe040;     // repeat
constexpr char32_t kCardLinkIcon = 0xe873;       // description
constexpr char32_t kCardDoneIcon = 0xe86c;       // check_circle
constexpr char32_t kCardSkipIcon = 0xe044;       // skip_next
constexpr char32_t kCardSnoozeIcon = 0xe7f7;     // snooze
constexpr char32_t kCardRescheduleIcon = 0xe8b5; // schedule
constexpr char32_t kCardCloseIcon = 0xe5cd;      // close
constexpr char32_t kCardMoreIcon = 0xe5d4;       // more_vert

// Plain text is forced because QLabel otherwise guesses the format: a title such as "<b>x</b>"
// must show its characters, not turn bold.
QLabel *cardLabel(const QString &text, QWidget *parent, const char *name) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// Reads a colour of the form "#" plus hex digits and gives none for anything else, so that the
// caller can fall back to its accent. "#80ff8000" has eight digits, keeps "ff8000" and yields red
// 255, green 128, blue 0.
std::optional<QColor> agendaEntryColor(const QString &text) {
    // The size test comes first because front() must not be called on an empty string; it also
    // turns away a lone "#".
    if (text.size() < 2 || text.front() != u'#')
        return std::nullopt;
    const QStringView digits = QStringView(text).mid(1);
    // toUInt alone would be too lenient: it takes a sign or a "0x" prefix, which this digit check
    // rejects beforehand.
    for (QChar c : digits)
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7f)
            return std::nullopt;
    // Only the last six digits count; earlier ones (an alpha) are dropped.
    const QStringView rgb = digits.size() > 6 ? digits.right(6) : digits;
    bool ok = false;
    const uint value = rgb.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

// An empty onTap is allowed and makes a click do nothing here; the snooze button uses that and
// connects its own handler later, as it needs a pointer to the finished button.
QToolButton *agendaActionButton(QWidget *parent, const QString &name, const QColor &color, char32_t icon,
                                const QString &tooltip, std::function<void()> onTap) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(library_chrome::glyphIcon(icon, color, 18));
    button->setFixedSize(26, 26);
    button->setCursor(Qt::PointingHandCursor);
    // The button itself is the connection's context, so the stored callback goes away together
    // with it.
    QObject::connect(button, &QToolButton::clicked, button, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    return button;
}

// The key is computed from m_item, not from the moved-out parameter, so m_item has to stay
// declared before m_key in the class.
AgendaItemCard::AgendaItemCard(CalReminderItem item, Context context, QWidget *parent)
    : QFrame(parent), m_item(std::move(item)), m_context(std::move(context)), m_key(m_item.itemKey()) {
    setObjectName(QStringLiteral("agendaRow"));
    setProperty("itemKey", m_key);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    const ColorScheme s = library_chrome::schemeFor(parent ? parent : this);
    // Overdue is decided once, against the context's nowMs, and the time text below uses the same
    // instant. A card that stays on screen does not become overdue by itself; it takes a new card
    // with a newer time.
    m_overdue = m_item.isOverdue(m_context.nowMs);
    if (m_overdue)
        m_accent = s.error;
    else if (m_item.isStandalone)
        m_accent = s.secondary;
    else
        m_accent = s.tertiary.isValid() ? s.tertiary : s.secondary;
    // The entry's own colour reaches only the bar. The icon keeps the accent, so an overdue entry
    // with a custom colour still shows the error colour there.
    const std::optional<QColor> own = m_item.color ? agendaEntryColor(*m_item.color) : std::nullopt;
    m_barColor = own.value_or(m_accent);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 4, 4);
    row->setSpacing(8);
    // The check box exists only if multi-select was on at construction. Switching the mode
    // therefore needs new cards; refresh does not add or remove it.
    if (m_context.state && m_context.state->multiSelect) {
        m_check = new QCheckBox(this);
        m_check->setObjectName(QStringLiteral("agendaCardCheck"));
        m_check->setChecked(isSelected());
        // clicked fires for the user's action but not for setChecked, so filling in the initial
        // state does not toggle the selection.
        connect(m_check, &QCheckBox::clicked, this, [this] { toggleSelected(); });
        row->addWidget(m_check);
    }
    auto *typeIcon = cardLabel(QString(), this, "agendaCardTypeIcon");
    // Standalone is tested first, so an item with both flags set gets the standalone icon.
    const char32_t glyph = m_item.isStandalone ? kCardStandaloneIcon : m_item.isDueDate ? kCardDueIcon : kCardNoteIcon;
    typeIcon->setProperty("glyph", uint(glyph));
    typeIcon->setProperty("accent", m_accent.name());
    typeIcon->setPixmap(library_chrome::glyphIcon(glyph, m_accent, 16).pixmap(16, 16));
    typeIcon->setAlignment(Qt::AlignCenter);
    typeIcon->setFixedSize(28, 28);
    typeIcon->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; }")
                                .arg(library_chrome::withAlpha(m_accent, 0.12).name(QColor::HexArgb)));
    row->addWidget(typeIcon);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("agendaCardBar"));
    bar->setProperty("color", m_barColor.name());
    bar->setFixedSize(3, 32);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(m_barColor.name()));
    row->addWidget(bar);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    auto *title = cardLabel(m_item.title, this, "agendaRowTitle");
    title->setMinimumWidth(0);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    lines->addWidget(title);
    auto *timeLine = new QHBoxLayout;
    timeLine->setSpacing(4);
    const QColor muted = library_chrome::withAlpha(s.onSurface, 0.6);
    auto *time = cardLabel(m_overdue ? formatOverdueTime(m_item.startAtMs, m_context.nowMs)
                                     : formatHumanTime(m_item.startAtMs, m_context.nowMs, m_item.isAllDay),
                           this, "agendaRowTime");
    time->setProperty("overdue", m_overdue);
    QFont small = time->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    if (m_overdue)
        small.setWeight(QFont::DemiBold);
    time->setFont(small);
    QPalette p = time->palette();
    p.setColor(QPalette::WindowText, m_overdue ? s.error : muted);
    time->setPalette(p);
    timeLine->addWidget(time);
    if (m_item.isRecurring) {
        auto *repeat = cardLabel(QString(), this, "agendaCardRepeat");
        repeat->setPixmap(library_chrome::glyphIcon(kCardRepeatIcon, muted, 12).pixmap(12, 12));
        timeLine->addWidget(repeat);
    }
    // A note's own reminder gets no link; only a standalone reminder that is attached to a note
    // does. Without a linked title the button shows just its icon.
    if (m_item.isStandalone && m_item.noteId) {
        auto *link = new QToolButton(this);
        link->setObjectName(QStringLiteral("agendaCardLink"));
        link->setAutoRaise(true);
        link->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        link->setIcon(library_chrome::glyphIcon(kCardLinkIcon, library_chrome::withAlpha(muted, 0.7), 12));
        link->setText(m_context.linkedTitle.value_or(QString()));
        QFont linkFont = small;
        linkFont.setUnderline(true);
        linkFont.setPointSizeF(small.pointSizeF() * 0.92);
        linkFont.setWeight(QFont::Normal);
        link->setFont(linkFont);
        link->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }")
                                .arg(library_chrome::withAlpha(muted, 0.7).name(QColor::HexArgb)));
        connect(link, &QToolButton::clicked, this, [this] {
            if (m_context.actions)
                m_context.actions->openLibraryNote(m_item.noteId);
        });
        timeLine->addWidget(link, 1);
    }
    timeLine->addStretch(1);
    lines->addLayout(timeLine);
    row->addLayout(lines, 1);
    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("agendaCardActions"));
    auto *actionRow = new QHBoxLayout(m_actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(0);
    row->addWidget(m_actions);
    m_pressTimer.setSingleShot(true);
    m_pressTimer.setInterval(kLongPressMs);
    // A press still held when the timer runs out becomes a long press. The flag is set before
    // longPress runs, so the release that follows is not taken for a tap as well.
    connect(&m_pressTimer, &QTimer::timeout, this, [this] {
        if (!m_pressed)
            return;
        m_longPressed = true;
        longPress();
    });
    // This must come after m_actions and its layout exist, since refresh fills them with buttons.
    refresh();
}

// Keys left in the set do not count while multi-select is off, so such a card is drawn as
// unselected.
bool AgendaItemCard::isSelected() const {
    return m_context.state && m_context.state->multiSelect && m_context.state->selectedKeys.contains(m_key);
}

bool AgendaItemCard::isHovered() const { return m_context.state && m_context.state->hoveredKey == m_key; }

// Brings the look and the buttons in line with the shared state without recreating the card.
// Selection wins over hover when both apply.
void AgendaItemCard::refresh() {
    const ColorScheme s = library_chrome::schemeFor(this);
    QColor background = Qt::transparent;
    if (isSelected())
        background = library_chrome::withAlpha(s.primary, 0.08);
    else if (isHovered())
        background = library_chrome::withAlpha(s.onSurface, 0.04);
    // The #agendaRow selector keeps the background off the child widgets, and HexArgb is needed
    // because the tints are mostly transparent: a plain RGB name would lose the alpha.
    setStyleSheet(QStringLiteral("#agendaRow { background: %1; border-radius: 8px; }").arg(background.name(QColor::HexArgb)));
    setProperty("selected", isSelected());
    buildActions();
}

void AgendaItemCard::buildActions() {
    buildActionButtons();
    // Buttons added to a card already on screen show at once, not after the next turn.
    for (QWidget *button : m_actions->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!m_dropped.contains(button))
            button->show();
    m_dropped.clear();
}

// Replaces the buttons with those the current state calls for. Wide layout: none until the card is
// hovered. Narrow layout: a single "more" button until this row is the open one, then the full set
// plus a close button. Without state or actions the row stays empty.
void AgendaItemCard::buildActionButtons() {
    auto *row = static_cast<QHBoxLayout *>(m_actions->layout());
    for (QWidget *old : m_actions->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        // deleteLater leaves the old buttons as children until control returns to the event loop,
        // so findChildren still returns them. m_dropped lets buildActions tell them from the new
        // ones; otherwise it would show them again.
        old->deleteLater();
        m_dropped.insert(old);
    }
    if (!m_context.state || !m_context.actions)
        return;
    const ColorScheme s = library_chrome::schemeFor(this);
    const auto texts = agendaL10n();
    const QColor muted = library_chrome::withAlpha(s.onSurface, 0.6);
    // The handlers capture these copies instead of reading the card, because a launched operation
    // can still be running after the card is gone.
    const std::shared_ptr<AgendaItemActions> actions = m_context.actions;
    const CalReminderItem item = m_item;
    const bool narrow = m_context.narrow;
    const bool rowOpen = m_context.state->actionsOpenKey == m_key;
    if (narrow ? !rowOpen : !isHovered()) {
        if (narrow)
            row->addWidget(agendaActionButton(m_actions, QStringLiteral("agendaActionMore"), muted, kCardMoreIcon,
                                              texts->agenda_more(), [this] {
                                                  // Only one key is stored, so opening this row closes
                                                  // whichever row was open before.
                                                  m_context.state->actionsOpenKey = m_key;
                                                  if (m_context.rebuild)
                                                      m_context.rebuild();
                                              }));
        return;
    }
    // In the narrow layout a chosen action closes the row first.
    const auto wrap = [this, narrow](std::function<void()> run) {
        return [this, narrow, run = std::move(run)] {
            if (narrow) {
                m_context.state->actionsOpenKey.reset();
                if (m_context.rebuild)
                    m_context.rebuild();
            }
            run();
        };
    };
    row->addWidget(agendaActionButton(m_actions, QStringLiteral("agendaActionDismiss"), s.primary, kCardDoneIcon,
                                      texts->agenda_dismiss_reminder(), wrap([actions, item] {
                                          actions->launch([actions, item]() -> QCoro::Task<void> {
                                              auto d = actions->dismiss(item, true);
                                              co_await std::move(d);
                                          });
                                      })));
    // Skipping an occurrence makes sense only within a series, so a single reminder has no such
    // button.
    if (m_item.isRecurring)
        row->addWidget(agendaActionButton(m_actions, QStringLiteral("agendaActionSkip"), muted, kCardSkipIcon,
                                          texts->agenda_skip_this_occurrence(), wrap([actions, item] {
                                              actions->launch([actions, item] { return actions->skipOnce(item); });
                                          })));
    QToolButton *snooze = nullptr;
    snooze = agendaActionButton(m_actions, QStringLiteral("agendaActionSnooze"), muted, kCardSnoozeIcon,
                                texts->agenda_snooze_reminder(), {});
    // In the narrow layout the rebuild runs before the snooze handler and may hide or delete this
    // button. The guarded pointer and the visibility test catch that, and the menu is then
    // requested without an anchor point.
    QPointer<QToolButton> snoozeGuard(snooze);
    connect(snooze, &QToolButton::clicked, this, wrap([actions, item, snoozeGuard] {
                std::optional<QPoint> anchor;
                if (snoozeGuard && snoozeGuard->isVisible())
                    anchor = snoozeGuard->mapToGlobal(QPoint(0, 0));
                actions->launch([actions, item, anchor] { return actions->snoozeWithMenu(item, anchor); });
            }));
    row->addWidget(snooze);
    row->addWidget(agendaActionButton(m_actions, QStringLiteral("agendaActionReschedule"), muted, kCardRescheduleIcon,
                                      texts->agenda_reschedule(), wrap([actions, item] {
                                          actions->launch([actions, item] { return actions->reschedule(item); });
                                      })));
    if (narrow)
        row->addWidget(agendaActionButton(m_actions, QStringLiteral("agendaActionClose"), muted, kCardCloseIcon,
                                          texts->agenda_close(), [this] {
                                              m_context.state->actionsOpenKey.reset();
                                              if (m_context.rebuild)
                                                  m_context.rebuild();
                                          }));
}

void AgendaItemCard::enterEvent(QEnterEvent *event) {
    QFrame::enterEvent(event);
    if (!m_context.state)
        return;
    m_context.state->hoveredKey = m_key;
    refresh();
}

void AgendaItemCard::leaveEvent(QEvent *event) {
    QFrame::leaveEvent(event);
    if (!m_context.state)
        return;
    // Cleared only if the key is still this card's: when another card has already claimed the
    // hover, its key must survive this leave event.
    if (m_context.state->hoveredKey == m_key)
        m_context.state->hoveredKey.reset();
    refresh();
}

// Only the left button starts a tap or a long press; which of the two it becomes is settled by the
// timer and the release.
void AgendaItemCard::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_longPressed = false;
    m_pressTimer.start();
    event->accept();
}

void AgendaItemCard::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    m_pressTimer.stop();
    event->accept();
    // No tap follows when the long press has already acted, or when the pointer was dragged off
    // the card before release, which lets the user back out.
    if (m_longPressed || !rect().contains(event->position().toPoint()))
        return;
    tap();
}

void AgendaItemCard::contextMenuEvent(QContextMenuEvent *event) {
    // Accepted even without actions, so the event does not travel on to the parent widget.
    event->accept();
    if (!m_context.actions)
        return;
    const std::shared_ptr<AgendaItemActions> actions = m_context.actions;
    const CalReminderItem item = m_item;
    const QPoint at = event->globalPos();
    actions->launch([actions, item, at] { return actions->showContextMenu(item, at); });
}

// Adds or removes this card's key. Removing the last one also ends multi-select: with A and B
// selected, toggling A leaves the mode on, and toggling B then turns it off. The rebuild comes
// last so that it reads the finished state.
void AgendaItemCard::toggleSelected() {
    AgendaCardState *state = m_context.state;
    if (!state)
        return;
    if (state->selectedKeys.contains(m_key)) {
        state->selectedKeys.remove(m_key);
        if (state->selectedKeys.isEmpty())
            state->multiSelect = false;
    } else {
        state->selectedKeys.insert(m_key);
    }
    if (m_context.rebuild)
        m_context.rebuild();
}

// In multi-select a tap only toggles the selection. Otherwise it asks for the linked note to be
// opened and then starts the editor that fits the entry.
void AgendaItemCard::tap() {
    if (m_context.state && m_context.state->multiSelect) {
        toggleSelected();
        return;
    }
    if (!m_context.actions)
        return;
    const std::shared_ptr<AgendaItemActions> actions = m_context.actions;
    const CalReminderItem item = m_item;
    actions->openLibraryNote(item.noteId);
    // A standalone item without a reminder id falls through to the note reminder branch. With an
    // id but no editor hook, nothing is launched.
    if (item.isStandalone && item.reminderId) {
        const QString id = *item.reminderId;
        if (actions->hooks().editStandaloneReminder) {
            const auto edit = actions->hooks().editStandaloneReminder;
            actions->launch([edit, id] { return edit(id); });
        }
    } else {
        actions->launch([actions, item] { return actions->editNoteReminder(item); });
    }
}

// Starts multi-select with this card as the first selected one. When the mode is already on it
// does nothing, and as the release is ignored too, holding a card then leaves its selection as it
// was.
void AgendaItemCard::longPress() {
    AgendaCardState *state = m_context.state;
    if (!state || state->multiSelect)
        return;
    state->multiSelect = true;
    state->selectedKeys.insert(m_key);
    if (m_context.rebuild)
        m_context.rebuild();
}

} // namespace zd
