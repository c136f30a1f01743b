/*
 * Creates or edits a standalone reminder in one dialog, in edit mode when it is given an existing
 * reminder and otherwise for a new one that may be linked to a note. Widget handlers change the
 * state members and call refresh(), which derives visibility, chip styles and swatch styles from
 * them. Date, all-day and recurrence values live in the time picker until confirm() checks the
 * input and builds the record. That record goes out through finished() into a slot shared with the
 * coroutine, and both public entry points share the same opening routine.
 */
#include "views/reminders/quick_reminder_dialog.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "views/reminders/reminder_dialog_frame.h"
#include "views/reminders/size_reveal.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBlock>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <memory>

namespace zd {

namespace {

QWidget *quickHeading(const QString &text, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    // Builds a new line on each call, since a widget can stand in a layout only once. The two
    // lines get equal stretch and so keep the text centred between them.
    auto rule = [row] {
        auto *f = new QFrame(row);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Plain);
        f->setStyleSheet(QStringLiteral("color:rgba(128,128,128,60)"));
        return f;
    };
    line->addWidget(rule(), 1);
    line->addWidget(new QLabel(text, row));
    line->addWidget(rule(), 1);
    return row;
}

QString quickAlertLabel(int minutes) {
    const AppLocalizations &s = S::current();
    switch (minutes) {
    case 0: return s.rem_alert_at_time();
    case 5: return s.rem_alert_5();
    case 15: return s.rem_alert_15();
    case 30: return s.rem_alert_30();
    // Covers 60 and also any value without a case of its own, so a new entry in alertOffsets()
    // needs a case here or its chip reads as 60 minutes.
    default: return s.rem_alert_60();
    }
}

} // namespace

// ---------------------------------------------------------------------------- text box

ReminderTextBox::ReminderTextBox(int maxLines, bool enterSubmits, QWidget *parent)
    : QPlainTextEdit(parent), m_maxLines(maxLines), m_enterSubmits(enterSubmits) {
    // Tab moves on to the next control and does not insert a tab character.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, &ReminderTextBox::fitHeight);
    // Called once by hand because an empty box has not sent textChanged yet and would keep its
    // default height.
    fitHeight();
}

void ReminderTextBox::keyPressEvent(QKeyEvent *event) {
    // Return and the keypad's Enter are different keys in Qt, so both are tested. Modifiers are
    // not looked at, so Shift+Enter submits as well; line breaks can still come in with pasted
    // text.
    if (m_enterSubmits && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        emit submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ReminderTextBox::fitHeight() {
    // An empty text still gets one line, and text beyond the maximum scrolls: with a limit of 3,
    // five lines give the height of three.
    const int lines = std::clamp(int(document()->lineCount()), 1, m_maxLines);
    const int line = fontMetrics().lineSpacing();
    // Adds the document margin and the frame on both sides and 2 spare pixels. With a line spacing
    // of 16, a margin of 4 and a frame of 1, two lines need 32 + 8 + 2 + 2 = 44.
    setFixedHeight(lines * line + 2 * int(document()->documentMargin()) + 2 * frameWidth() + 2);
}

// ------------------------------------------------------------------------------ dialog

QList<int> QuickReminderDialogState::alertOffsets() { return {0, 5, 15, 30, 60}; }

// The first entry, none, stands for no colour. The position in this list is also the position in
// m_swatches, and refresh() relies on the two matching.
QList<std::optional<QString>> QuickReminderDialogState::swatchColors() {
    return {std::nullopt,           QStringLiteral("#4285F4"), QStringLiteral("#34A853"), QStringLiteral("#FBBC04"),
            QStringLiteral("#EA8600"), QStringLiteral("#EA4335"), QStringLiteral("#A142F4"), QStringLiteral("#F538A0")};
}

std::optional<QDateTime> QuickReminderDialog::createInitialDate(const std::optional<QDateTime> &date, const QDateTime &now) {
    // Only a moment strictly after now is kept. At 10:00, a proposed 09:00 or 10:00 gives none,
    // and 10:01 is passed on.
    if (date && *date > now)
        return date;
    return std::nullopt;
}

QuickReminderDialogState::QuickReminderDialogState(QuickReminderInitial initial, const Clock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : &Clock::system()), m_existing(std::move(initial.existingReminder)) {
    setObjectName(QStringLiteral("quickReminderDialog"));
    if (m_existing) {
        m_linkedNoteId = m_existing->linkedNoteId;
        m_linkedNoteTitle = m_existing->linkedNoteTitleSnapshot;
        // An existing reminder opens with its alert and colour sections in view. For a new one
        // they follow the picker's expansion callback.
        m_detailsExpanded = true;
        m_showDescription = m_existing->description && !m_existing->description->isEmpty();
        m_alertsBefore = m_existing->alertsBefore;
        m_color = m_existing->color;
    } else {
        m_linkedNoteId = initial.linkedNoteId;
        m_linkedNoteTitle = initial.linkedNoteTitle;
        // A new reminder starts with one alert at the time itself, in line with toggleAlert(),
        // which does not let the list become empty.
        m_alertsBefore = {0};
    }
    const ColorScheme s = brandScheme(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(isEditMode() ? S::current().rem_edit_reminder() : S::current().rem_quick_reminder(), this);
    m_title->setObjectName(QStringLiteral("quickReminderTitle"));
    QFont bold = m_title->font();
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    bold.setWeight(QFont::DemiBold);
    m_title->setFont(bold);
    m_close = new QPushButton(MaterialIcons::text(0xE5CD), this);
    m_close->setObjectName(QStringLiteral("quickReminderClose"));
    m_close->setFont(MaterialIcons::font(18));
    m_close->setFlat(true);
    m_close->setFixedSize(28, 28);
    // The small buttons take no focus, so clicking one leaves the cursor in the text field being
    // edited.
    m_close->setFocusPolicy(Qt::NoFocus);
    header->addWidget(m_title, 1);
    header->addWidget(m_close);
    column->addLayout(header);

    m_titleCtl = new ReminderTextBox(3, true, this);
    m_titleCtl->setObjectName(QStringLiteral("quickReminderTitleField"));
    m_titleCtl->setPlaceholderText(S::current().rem_title_hint());
    // A linked note lends its title as the first suggestion; an existing reminder keeps its own
    // title even when it is linked.
    m_titleCtl->setPlainText(m_existing ? m_existing->title : m_linkedNoteTitle.value_or(QString()));
    column->addWidget(m_titleCtl);

    m_addNote = new QPushButton(S::current().rem_add_a_note(), this);
    m_addNote->setObjectName(QStringLiteral("quickReminderAddNote"));
    m_addNote->setFlat(true);
    m_addNote->setFocusPolicy(Qt::NoFocus);
    m_addNote->setStyleSheet(QStringLiteral("QPushButton{text-align:left;color:%1;border:none}").arg(cssColor(s.onSurfaceVariant)));
    connect(m_addNote, &QPushButton::clicked, this, &QuickReminderDialogState::openDescription);
    column->addWidget(m_addNote);
    m_descriptionCtl = new ReminderTextBox(4, false, this);
    m_descriptionCtl->setObjectName(QStringLiteral("quickReminderDescription"));
    m_descriptionCtl->setPlaceholderText(S::current().rem_add_a_note());
    if (m_existing && m_existing->description)
        m_descriptionCtl->setPlainText(*m_existing->description);
    column->addWidget(m_descriptionCtl);

    ReminderTimePickerOptions options;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs());
    if (m_existing) {
        // A stored start is shown even if it has passed, since the user is editing that very
        // reminder. Only the date proposed for a new one goes through createInitialDate().
        options.initialDateTime = QDateTime::fromMSecsSinceEpoch(m_existing->startAtMs);
        options.initialAllDay = m_existing->isAllDay;
        options.initialRecurringPattern = m_existing->recurringPattern;
        options.initialRecurringDays = m_existing->recurringDays;
        options.initialRecurringEndMs = m_existing->recurringEndMs;
    } else {
        options.initialDateTime = QuickReminderDialog::createInitialDate(initial.initialDate, now);
    }
    options.initiallyExpanded = isEditMode();
    QPointer<QuickReminderDialogState> self(this);
    // The picker keeps this callback, so it holds a guarded pointer and does nothing once the
    // dialog is gone.
    options.onExpandedChanged = [self](bool expanded) {
        if (!self)
            return;
        self->m_detailsExpanded = expanded;
        self->refresh();
    };
    options.clock = m_clock;
    m_picker = new ReminderTimePicker(std::move(options), this);
    column->addWidget(m_picker);

    m_alerts = new QWidget(this);
    m_alerts->setObjectName(QStringLiteral("quickReminderAlerts"));
    auto *alertColumn = new QVBoxLayout(m_alerts);
    alertColumn->setContentsMargins(0, 0, 0, 0);
    alertColumn->addWidget(quickHeading(S::current().rem_remind_me(), m_alerts));
    auto *chips = new QWidget(m_alerts);
    auto *flow = new FlowLayout(6, 6, chips);
    flow->setContentsMargins(0, 0, 0, 0);
    for (int minutes : alertOffsets()) {
        auto *chip = new QPushButton(quickAlertLabel(minutes), chips);
        chip->setObjectName(QStringLiteral("quickReminderAlert%1").arg(minutes));
        chip->setFocusPolicy(Qt::NoFocus);
        connect(chip, &QPushButton::clicked, this, [this, minutes] { toggleAlert(minutes); });
        flow->addWidget(chip);
        // Each chip is stored with its minutes so that refresh() can compare it with
        // m_alertsBefore and alertChip() can find it.
        m_alertChips.append({minutes, chip});
    }
    alertColumn->addWidget(chips);
    column->addWidget(m_alerts);

    m_colors = new QWidget(this);
    m_colors->setObjectName(QStringLiteral("quickReminderColors"));
    auto *swatchRow = new QHBoxLayout(m_colors);
    swatchRow->setContentsMargins(0, 0, 0, 0);
    swatchRow->setSpacing(6);
    const QList<std::optional<QString>> colours = swatchColors();
    for (int i = 0; i < colours.size(); ++i) {
        auto *swatch = new QPushButton(m_colors);
        swatch->setObjectName(QStringLiteral("quickReminderSwatch%1").arg(i));
        swatch->setFixedSize(20, 20);
        swatch->setFocusPolicy(Qt::NoFocus);
        // Copied for the lambda, which runs long after the local list has gone.
        const std::optional<QString> colour = colours[i];
        connect(swatch, &QPushButton::clicked, this, [this, colour] { chooseColor(colour); });
        swatchRow->addWidget(swatch);
        m_swatches << swatch;
    }
    swatchRow->addStretch(1);
    column->addWidget(m_colors);

    auto *bottom = new QHBoxLayout;
    m_linked = new QLabel(this);
    m_linked->setObjectName(QStringLiteral("quickReminderLinkedNote"));
    m_linked->setStyleSheet(QStringLiteral("color:%1").arg(cssColor(s.onSurfaceVariant)));
    m_linked->setMinimumWidth(0);
    // With its width hint ignored, the label takes the room that is left and never pushes the
    // buttons out.
    m_linked->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *linkIcon = new QLabel(MaterialIcons::text(0xE157), this);
    linkIcon->setFont(MaterialIcons::font(14));
    linkIcon->setStyleSheet(m_linked->styleSheet());
    linkIcon->setVisible(m_linkedNoteId.has_value());
    if (m_linkedNoteId) {
        // Falls back to the note's id when no title is known. Line breaks and repeated spaces are
        // collapsed and the text is cut at 180 pixels, while the tooltip keeps the name in full.
        const QString name = m_linkedNoteTitle.value_or(*m_linkedNoteId);
        m_linked->setText(m_linked->fontMetrics().elidedText(name.simplified(), Qt::ElideRight, 180));
        m_linked->setToolTip(name);
    }
    m_linked->setVisible(m_linkedNoteId.has_value());
    m_cancel = new QPushButton(S::current().rem_cancel(), this);
    m_cancel->setObjectName(QStringLiteral("quickReminderCancel"));
    m_cancel->setFlat(true);
    m_confirm = new QPushButton(isEditMode() ? S::current().rem_save() : S::current().rem_create(), this);
    m_confirm->setObjectName(QStringLiteral("quickReminderConfirm"));
    m_confirm->setDefault(true);
    bottom->addWidget(linkIcon);
    bottom->addWidget(m_linked, 1);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_confirm);
    column->addLayout(bottom);

    connect(m_close, &QPushButton::clicked, this, [this] { emit finished(std::nullopt); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { emit finished(std::nullopt); });
    // Shared by the confirm button and Enter in the title field, so both go through the same
    // checks. If confirm() refuses, nothing is emitted and the dialog stays open.
    auto submit = [this] {
        if (std::optional<QuickReminderResult> result = confirm())
            emit finished(std::move(result));
    };
    connect(m_confirm, &QPushButton::clicked, this, submit);
    connect(m_titleCtl, &ReminderTextBox::submitted, this, submit);
    // Has to come after all the widgets exist, because refresh() uses the description box, both
    // sections, the chips and the swatches without null checks.
    refresh();
    // Focus is set on the next pass of the event loop, because the form is still under
    // construction and not yet on screen. The pointer is guarded in case the field is destroyed
    // before then.
    QTimer::singleShot(0, m_titleCtl, [field = QPointer<ReminderTextBox>(m_titleCtl)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

QPushButton *QuickReminderDialogState::alertChip(int minutes) const {
    for (const auto &[m, chip] : m_alertChips)
        if (m == minutes)
            return chip;
    // Reached for minutes that are not offered, such as 10, so callers must be ready for null.
    return nullptr;
}

void QuickReminderDialogState::refresh() {
    const ColorScheme s = brandScheme(this);
    m_addNote->setVisible(!m_showDescription);
    // While a reveal is running, the description's visibility is left to it; setting it here would
    // interfere with the animation.
    if (!revealRunning(m_descriptionCtl))
        m_descriptionCtl->setVisible(m_showDescription);
    m_alerts->setVisible(m_detailsExpanded);
    m_colors->setVisible(m_detailsExpanded);
    for (const auto &[minutes, chip] : m_alertChips) {
        const bool on = m_alertsBefore.contains(minutes);
        chip->setProperty("selected", on);
        chip->setStyleSheet(QStringLiteral("QPushButton{border-radius:14px;padding:4px 12px;border:1px solid %1;background:%2;%3}")
                                .arg(cssColor(colorWithOpacity(s.outline, 0.3)),
                                     cssColor(on ? s.primaryContainer : QColor(Qt::transparent)),
                                     on ? QStringLiteral("font-weight:600") : QStringLiteral("font-weight:400")));
    }
    const QList<std::optional<QString>> colours = swatchColors();
    for (int i = 0; i < m_swatches.size(); ++i) {
        // Two empty optionals compare equal, so the first swatch is marked when no colour is set.
        // The comparison is exact, letter case included, so a stored colour that is not in the
        // list marks no swatch; it still stays in m_color and is saved unchanged.
        const bool chosen = colours[i] == m_color;
        const QColor fill = colours[i] ? colorOfHex(*colours[i]) : s.surfaceContainer.value_or(s.surface);
        QPushButton *swatch = m_swatches[i];
        swatch->setProperty("selected", chosen);
        // Only the colourless swatch shows the slash, and only while it is the chosen one.
        swatch->setText(!colours[i] && !m_color ? QStringLiteral("\u2215") : QString());
        // The radius of 10 is half the fixed size of 20, which makes the swatch round. The chosen
        // one gets a border of 2 pixels in place of 1.
        swatch->setStyleSheet(QStringLiteral("QPushButton{border-radius:10px;background:%1;border:%2px solid %3;padding:0}")
                                  .arg(cssColor(fill), chosen ? QStringLiteral("2") : QStringLiteral("1"),
                                       cssColor(chosen ? s.primary : colorWithOpacity(s.outline, 0.3))));
    }
}

// Keeps the list from running empty by putting the alert at the time itself back in. From {0, 15},
// toggling 0 leaves {15}; toggling 15 then gives {0}; toggling 0 once more removes it and adds it
// again, so that chip stays on. New offsets go to the end, so the list follows the order of the
// clicks and is not sorted.
void QuickReminderDialogState::toggleAlert(int minutes) {
    if (m_alertsBefore.contains(minutes)) {
        m_alertsBefore.removeAll(minutes);
        if (m_alertsBefore.isEmpty())
            m_alertsBefore.append(0);
    } else {
        m_alertsBefore.append(minutes);
    }
    refresh();
}

void QuickReminderDialogState::chooseColor(const std::optional<QString> &color) {
    // None is a valid choice and removes the colour.
    m_color = color;
    refresh();
}

void QuickReminderDialogState::openDescription() {
    m_showDescription = true;
    // Started before refresh(), which asks whether a reveal is running and would otherwise show
    // the box at once.
    revealBySize(m_descriptionCtl, true, 150);
    refresh();
    // Waits for the next pass of the event loop so that the box can become visible before it is
    // given the focus.
    QTimer::singleShot(0, m_descriptionCtl, [field = QPointer<ReminderTextBox>(m_descriptionCtl)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

// Checks first and builds afterwards, so a refusal leaves the dialog's own state unchanged and
// returns none. The title is checked before the picker, so an empty title is dealt with before any
// typed date or time.
std::optional<QuickReminderResult> QuickReminderDialogState::confirm() {
    const QString title = m_titleCtl->toPlainText().trimmed();
    // A title of nothing but spaces counts as empty; the focus goes back to the field so that the
    // user can type at once.
    if (title.isEmpty()) {
        m_titleCtl->setFocus(Qt::OtherFocusReason);
        return std::nullopt;
    }
    // Has to run before the picker's values are read below, so that a date or time still being
    // typed is taken into the record.
    if (!m_picker->commitPendingInput())
        return std::nullopt; // the picker shows what it refused
    // Read once, so that a new reminder gets exactly the same created and updated time.
    const qint64 now = m_clock->nowMs();
    const QString describedAs = m_descriptionCtl->toPlainText().trimmed();
    // An emptied description is stored as none and not as an empty string, so deleting the text
    // removes the description.
    const std::optional<QString> description = describedAs.isEmpty() ? std::nullopt : std::optional<QString>(describedAs);
    StandaloneReminder r;
    if (m_existing) {
        // Starting from a full copy keeps what this dialog does not edit, such as the id, the note
        // link, the status, the exceptions and the created time. The assignments further down then
        // replace the edited fields.
        r = *m_existing;
    } else {
        // A new reminder gets a random id, written without the braces that Qt adds by default.
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r.endAtMs.reset();
        r.linkedNoteId = m_linkedNoteId;
        r.linkedNoteTitleSnapshot = m_linkedNoteTitle;
        // The source follows from the link alone: with a note id it is linkedNote, without one
        // standalone.
        r.source = m_linkedNoteId ? ReminderSource::linkedNote : ReminderSource::standalone;
        r.status = ReminderStatus::active;
        r.completedMs.reset();
        r.dismissedMs.reset();
        r.exceptions.clear();
        r.createdMs = now;
    }
    // From here on, new and edited reminders are treated alike. A field that the form can change
    // belongs in this part, since one set only in the branch above would be lost when editing.
    r.title = title;
    r.description = description;
    r.startAtMs = m_picker->selectedDateTime().toMSecsSinceEpoch();
    r.isAllDay = m_picker->isAllDay();
    r.alertsBefore = m_alertsBefore;
    r.recurringPattern = m_picker->recurringPattern();
    r.recurringDays = m_picker->recurringDays();
    r.recurringEndMs = m_picker->recurringEndMs();
    r.color = m_color;
    r.updatedMs = now;
    return QuickReminderResult{r};
}

namespace {

QCoro::Task<std::optional<QuickReminderResult>> openQuickReminderDialog(QWidget *context, QuickReminderInitial initial,
                                                                        const Clock *clock) {
    // The route can return only a yes or no, so the finished record is handed over through this
    // slot, which the handler and the coroutine share.
    auto slot = std::make_shared<std::optional<QuickReminderResult>>();
    // The starting values are copied into the builder, but the clock is held as a plain pointer
    // and must stay alive until the dialog closes.
    DialogBuilder builder = [initial, clock, slot](QWidget *parent) -> QWidget * {
        auto *state = new QuickReminderDialogState(initial, clock);
        QObject::connect(state, &QuickReminderDialogState::finished, state,
                         [state, slot](std::optional<QuickReminderResult> result) {
                             *slot = std::move(result);
                             // Comes after the slot is filled, because the pop lets the waiting
                             // coroutine go on and read it.
                             DialogRoute::pop(state, QVariant(slot->has_value()));
                         });
        return reminderDialogFrame(state, parent, ReminderDialogFrameStyle{400, 32, 24, 20});
    };
    std::optional<QVariant> closed = co_await showMovableDialog(context, std::move(builder));
    // Covers a dialog that was dismissed without a route result. After Cancel the value is there
    // but the slot is empty, so the caller receives none either way.
    if (!closed)
        co_return std::nullopt;
    co_return *slot;
}

} // namespace

QCoro::Task<std::optional<QuickReminderResult>> QuickReminderDialog::show(QWidget *context, std::optional<QDateTime> initialDate,
                                                                          std::optional<QString> linkedNoteId,
                                                                          std::optional<QString> linkedNoteTitle,
                                                                          const Clock *clock) {
    // existingReminder stays unset, and that is what puts the form into create mode.
    QuickReminderInitial initial;
    initial.initialDate = std::move(initialDate);
    initial.linkedNoteId = std::move(linkedNoteId);
    initial.linkedNoteTitle = std::move(linkedNoteTitle);
    QCoro::Task<std::optional<QuickReminderResult>> opening = openQuickReminderDialog(context, std::move(initial), clock);
    co_return co_await std::move(opening);
}

QCoro::Task<std::optional<QuickReminderResult>> QuickReminderDialog::edit(QWidget *context, StandaloneReminder reminder,
                                                                          const Clock *clock) {
    QuickReminderInitial initial;
    // Setting this one field is enough: the form then takes the title, the link, the start and the
    // alerts from the reminder and ignores the other starting values.
    initial.existingReminder = std::move(reminder);
    QCoro::Task<std::optional<QuickReminderResult>> opening = openQuickReminderDialog(context, std::move(initial), clock);
    co_return co_await std::move(opening);
}

} // namespace zd
