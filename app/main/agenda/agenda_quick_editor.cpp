/*
 * Shows the rows of an edit session as a scrollable list of small forms and writes the user's
 * changes back into them. Chips and title fields change the row objects directly, while adding,
 * deleting and completing go through the session; apart from typing, each such change rebuilds the
 * whole list from the session and then notifies the host. Saving hands the session to the host's
 * callback, and cancelling asks first if there are unsaved changes. Work that continues after a
 * wait or a timer checks that the editor still exists before touching it.
 */
#include "main/agenda/agenda_quick_editor.h"

#include "main/agenda/agenda_item_card.h"
#include "main/agenda/agenda_texts.h"
#include "main/library/library_chrome.h"
#include "theme/color_scheme.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "views/reminders/repeat_chip_popover.h"
#include "views/reminders/time_chip_popover.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kEditorCheckIcon = 0xe5ca;  // check
constexpr char32_t kEditorCloseIcon = 0xe5cd;  // close
constexpr char32_t kEditorLinkIcon = 0xe157;   // link
constexpr char32_t kEditorAddIcon = 0xe145;    // add

// Plain text is forced because a QLabel otherwise guesses the format and would render a title
// containing markup.
QLabel *editorLabel(const QString &text, QWidget *parent, const char *name) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

AgendaQuickEditor::AgendaQuickEditor(std::shared_ptr<AgendaEditSession> session, Callbacks callbacks,
                                     const Clock *clock, QWidget *parent)
    : QWidget(parent), m_session(std::move(session)), m_callbacks(std::move(callbacks)), m_clock(clock) {
    setObjectName(QStringLiteral("agendaQuickEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; the scroll area takes ownership in `setWidget` below.
    m_rows = new QWidget;
    m_list = new QVBoxLayout(m_rows);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(2);
    scroll->setWidget(m_rows);
    column->addWidget(scroll, 1);
    // Must be set before the first build, which reads it. The width may still change once the
    // editor is laid out; `resizeEvent` then corrects the choice.
    m_oneLine = width() >= kOneLineWidth;
    rebuildRows();
}

// Coroutines hold their own copy of this shared flag, so they can still read it after the editor
// is gone.
AgendaQuickEditor::~AgendaQuickEditor() { *m_alive = false; }

void AgendaQuickEditor::notifyParent() {
    if (m_callbacks.onChanged)
        m_callbacks.onChanged();
}

// Null for an unknown id and for rows with a read-only title, which are not entered in the map.
QLineEdit *AgendaQuickEditor::titleField(const QString &id) const { return m_titles.value(id); }

// Discards all row widgets and builds them again from the session, so anything held only in a
// widget, such as focus or cursor position, is lost. Values survive because they live in the row
// objects.
void AgendaQuickEditor::rebuildRows() {
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // A rebuild can start inside a click or Enter signal of one of these widgets, so
            // deletion has to wait for the event loop. Hiding removes them from view until then.
            w->hide();
            w->deleteLater();
        }
        // `takeAt` hands the layout item to the caller; deleting it does not delete the widget it
        // held.
        delete item;
    }
    // The map still points at fields now waiting for deletion, so it is emptied before the new
    // ones are entered.
    m_titles.clear();
    // Rows added to a list already on screen show at once, not after the next turn.
    for (const EditableReminderRowPtr &row : m_session->rows()) {
        QWidget *line = buildRow(row, m_oneLine);
        m_list->addWidget(line);
        line->show();
    }
    const ColorScheme s = library_chrome::schemeFor(this);
    auto *add = new QPushButton(library_chrome::glyphIcon(kEditorAddIcon, library_chrome::withAlpha(s.onSurface, 0.5), 16),
                                agendaL10n()->agenda_new_reminder_hint(), m_rows);
    add->setObjectName(QStringLiteral("agendaEditorNewRow"));
    add->setStyleSheet(QStringLiteral("QPushButton { text-align: left; color: %1; border: 1px solid %2; border-radius: 6px; padding: 6px; }")
                           .arg(library_chrome::withAlpha(s.onSurface, 0.5).name(QColor::HexArgb),
                                library_chrome::withAlpha(s.onSurface, 0.15).name(QColor::HexArgb)));
    connect(add, &QPushButton::clicked, this, &AgendaQuickEditor::addNewRow);
    m_list->addWidget(add);
    add->show();
    // Takes up the spare height, keeping the rows together at the top.
    m_list->addStretch(1);
}

QWidget *AgendaQuickEditor::buildRow(const EditableReminderRowPtr &row, bool oneLine) {
    const ColorScheme s = library_chrome::schemeFor(this);
    const auto texts = agendaL10n();
    auto *box = new QWidget(m_rows);
    box->setObjectName(QStringLiteral("agendaEditorRow"));
    box->setProperty("rowId", row->id);
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(4, 2, 4, 2);
    lines->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    lines->addLayout(first);
    // Click handlers capture the id and go through the session, whereas the value editors below
    // capture the row itself.
    const QString id = row->id;

    auto *check = new QToolButton(box);
    check->setObjectName(QStringLiteral("agendaEditorCheck"));
    check->setCheckable(true);
    check->setChecked(row->isCompleted);
    check->setFixedSize(20, 20);
    check->setStyleSheet(QStringLiteral("QToolButton { border: 1.5px solid %1; border-radius: 10px; background: %2; }")
                             .arg((row->isCompleted ? s.primary : library_chrome::withAlpha(s.onSurface, 0.4)).name(QColor::HexArgb),
                                  (row->isCompleted ? library_chrome::withAlpha(s.primary, 0.15) : QColor(Qt::transparent)).name(QColor::HexArgb)));
    if (row->isCompleted)
        check->setIcon(library_chrome::glyphIcon(kEditorCheckIcon, s.primary, 14));
    connect(check, &QToolButton::clicked, this, [this, id] { toggleComplete(id); });
    first->addWidget(check);

    // Text that is not a valid colour simply leaves the bar out.
    if (row->color)
        if (const std::optional<QColor> colour = agendaEntryColor(*row->color)) {
            auto *bar = new QWidget(box);
            bar->setObjectName(QStringLiteral("agendaEditorBar"));
            bar->setFixedSize(3, 24);
            bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(colour->name()));
            first->addWidget(bar);
        }

    // Only standalone and new reminders can be renamed here. Rows of other sources show their
    // title as a label but keep an editable time.
    const bool editable = row->sourceType == QLatin1String("standalone") || row->sourceType == QLatin1String("new");
    const QColor titleColour = row->isCompleted ? library_chrome::withAlpha(s.onSurface, 0.45) : s.onSurface;
    if (editable) {
        auto *field = new QLineEdit(row->title, box);
        field->setObjectName(QStringLiteral("agendaEditorTitle"));
        field->setFrame(false);
        if (row->sourceType == QLatin1String("new"))
            field->setPlaceholderText(texts->agenda_new_reminder_hint());
        QFont f = field->font();
        f.setStrikeOut(row->isCompleted);
        field->setFont(f);
        QPalette p = field->palette();
        p.setColor(QPalette::Text, titleColour);
        field->setPalette(p);
        // Typing changes the row only; the host's count follows with the next notification.
        connect(field, &QLineEdit::textEdited, this, [row](const QString &text) {
            // `textEdited` fires for user input, not for `setText`. Nothing is rebuilt here, since
            // replacing the field would take the focus away in mid-word.
            row->title = text;
            row->isModified = true;
        });
        connect(field, &QLineEdit::returnPressed, this, [this, id] { titleEntered(id); });
        m_titles.insert(id, field);
        first->addWidget(field, 1);
    } else {
        auto *title = editorLabel(row->title, box, "agendaEditorReadOnlyTitle");
        title->setMinimumWidth(0);
        // With the width ignored, a long title takes only the space left over and cannot push the
        // chips out of the row.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QFont f = title->font();
        f.setStrikeOut(row->isCompleted);
        title->setFont(f);
        QPalette p = title->palette();
        p.setColor(QPalette::WindowText, titleColour);
        title->setPalette(p);
        first->addWidget(title, 1);
        if (row->noteId) {
            auto *link = editorLabel(QString(), box, "agendaEditorLink");
            link->setPixmap(library_chrome::glyphIcon(kEditorLinkIcon, library_chrome::withAlpha(s.onSurface, 0.5), 12).pixmap(12, 12));
            first->addWidget(link);
        }
    }

    auto *timeChip = new TimeChipPopover(box);
    timeChip->setObjectName(QStringLiteral("agendaEditorTimeChip"));
    timeChip->setClock(m_clock);
    timeChip->setValues(row->startAtMs, row->endAtMs, row->isAllDay);
    // The chip callbacks check this guarded pointer, which becomes null when the editor is
    // destroyed.
    QPointer<AgendaQuickEditor> self(this);
    timeChip->setOnChanged([self, row](qint64 start, std::optional<qint64> end, bool allDay) {
        // The row is written before the editor is checked, so the chosen time reaches the row even
        // if the editor has gone.
        row->startAtMs = start;
        row->endAtMs = end;
        row->isAllDay = allDay;
        row->isModified = true;
        if (!self)
            return;
        // Deferred so that the chip finishes its own callback before the rebuild hides and
        // discards it. With the editor as context, Qt drops the timer if the editor is destroyed
        // first.
        QTimer::singleShot(0, self, [self] {
            if (self) {
                self->rebuildRows();
                self->notifyParent();
            }
        });
    });
    RepeatChipPopover *repeatChip = nullptr;
    // Editable rows get the chip even without a pattern, so that one can be set; read-only rows
    // show it only when they already repeat.
    if (row->recurringPattern || editable) {
        repeatChip = new RepeatChipPopover(box);
        repeatChip->setObjectName(QStringLiteral("agendaEditorRepeatChip"));
        repeatChip->setClock(m_clock);
        repeatChip->setValues(row->recurringPattern, row->recurringDays, row->recurringEndMs);
        // A due date can show its repeat rule but not change it here.
        repeatChip->setChipEnabled(row->sourceType != QLatin1String("task_due"));
        repeatChip->setOnChanged([self, row](std::optional<QString> pattern, std::optional<QString> days,
                                             std::optional<qint64> end) {
            row->recurringPattern = pattern;
            row->recurringDays = days;
            row->recurringEndMs = end;
            // As with the time chip, the row is updated first and the rebuild waits for the next
            // event loop turn.
            row->isModified = true;
            if (!self)
                return;
            QTimer::singleShot(0, self, [self] {
                if (self) {
                    self->rebuildRows();
                    self->notifyParent();
                }
            });
        });
    }
    // Due dates keep their row: deleting one would clear the note's reminder instead.
    QToolButton *del = nullptr;
    if (row->sourceType != QLatin1String("task_due")) {
        del = new QToolButton(box);
        del->setObjectName(QStringLiteral("agendaEditorDelete"));
        del->setAutoRaise(true);
        del->setToolTip(texts->agenda_delete());
        del->setIcon(library_chrome::glyphIcon(kEditorCloseIcon, library_chrome::withAlpha(s.onSurface, 0.5), 14));
        connect(del, &QToolButton::clicked, this, [this, id] { deleteRow(id); });
    }
    // A wide row puts title, time, repeat and delete on one line. A narrow one keeps delete beside
    // the title and moves the chips to a second, indented line.
    if (oneLine) {
        first->addWidget(timeChip);
        if (repeatChip)
            first->addWidget(repeatChip);
        if (del)
            first->addWidget(del);
    } else {
        if (del)
            first->addWidget(del);
        auto *second = new QHBoxLayout;
        second->setContentsMargins(28, 0, 0, 0);
        second->addWidget(timeChip);
        if (repeatChip)
            second->addWidget(repeatChip);
        second->addStretch(1);
        lines->addLayout(second);
    }
    // A completed row is drawn at half opacity; the row just toggled fades over 200 ms.
    const double target = row->isCompleted ? 0.5 : 1.0;
    // A row just reopened needs the effect too, though its target is full opacity, because the
    // fade animates it. Other open rows get none.
    if (row->isCompleted || row->id == m_fadingRow) {
        auto *fade = new QGraphicsOpacityEffect(box);
        fade->setObjectName(QStringLiteral("agendaEditorFade"));
        fade->setOpacity(target);
        box->setGraphicsEffect(fade);
        if (row->id == m_fadingRow) {
            // The effect owns the animation and the row owns the effect, so a rebuild during the
            // fade disposes of both along with the row.
            auto *animation = new QPropertyAnimation(fade, "opacity", fade);
            animation->setDuration(200);
            // Starts from the opposite state: a row just completed goes from 1.0 to 0.5, a
            // reopened one from 0.5 to 1.0.
            animation->setStartValue(row->isCompleted ? 1.0 : 0.5);
            animation->setEndValue(target);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    return box;
}

void AgendaQuickEditor::focusTitle(const QString &id) {
    if (QLineEdit *field = titleField(id))
        field->setFocus(Qt::OtherFocusReason);
}

// Enter moves to the next row, or adds one at the end: with three rows, Enter in the first focuses
// the second and Enter in the third creates a fourth. An id no longer in the session also adds a
// row. If the next row's title is read-only, the focus stays where it is.
void AgendaQuickEditor::titleEntered(const QString &id) {
    const QList<EditableReminderRowPtr> &rows = m_session->rows();
    qsizetype at = -1;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i]->id == id)
            at = i;
    if (at < 0 || at == rows.size() - 1) {
        addNewRow();
        return;
    }
    focusTitle(rows[at + 1]->id);
}

void AgendaQuickEditor::addNewRow() {
    const EditableReminderRowPtr row = m_session->addNewRow();
    // The rebuild creates the title field that the deferred focus call looks up, so it has to come
    // first.
    rebuildRows();
    const QString id = row->id;
    QPointer<AgendaQuickEditor> self(this);
    // The focus waits one event loop turn, until the new field is in place. It is looked up by id
    // then, so a further rebuild in between does no harm.
    QTimer::singleShot(0, this, [self, id] {
        if (self)
            self->focusTitle(id);
    });
    notifyParent();
}

void AgendaQuickEditor::deleteRow(const QString &id) {
    m_session->deleteRow(id);
    rebuildRows();
    notifyParent();
}

void AgendaQuickEditor::toggleComplete(const QString &id) {
    m_session->toggleComplete(id);
    // Set only around the rebuild, so the toggled row fades once and later rebuilds do not replay
    // it.
    m_fadingRow = id;
    rebuildRows();
    m_fadingRow.clear();
    notifyParent();
}

QCoro::Task<void> AgendaQuickEditor::handleSave() {
    // A second save while one is running, or a save without a callback, ends here without an
    // error.
    if (m_saving || !m_callbacks.onSave)
        co_return;
    // Copied before the wait, because the members may no longer exist when the coroutine resumes.
    const std::shared_ptr<bool> alive = m_alive;
    m_saving = true;
    notifyParent();
    // A local copy keeps the callback alive until the save ends, even if the editor and its
    // members are destroyed meanwhile.
    const auto save = m_callbacks.onSave;
    auto saving = failureOf(save(m_session));
    // The failure arrives as a value, so the saving state can be reset and the host told before
    // the error is thrown below.
    const std::optional<QString> failure = co_await std::move(saving);
    if (*alive) {
        m_saving = false;
        notifyParent();
    }
    // Uses only locals, so a failed save is reported even when the editor has closed.
    if (failure)
        throw StateError(*failure);
}

// Without changes the host's cancel callback runs at once; otherwise it runs only after the user
// confirms discarding them.
QCoro::Task<void> AgendaQuickEditor::handleCancel() {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_session->isDirty()) {
        const DialogBuilder builder = [](QWidget *parent) -> QWidget * {
            const auto texts = agendaL10n();
            auto *box = new QFrame(parent);
            box->setObjectName(QStringLiteral("agendaDiscardDialog"));
            box->setFrameShape(QFrame::StyledPanel);
            box->setAutoFillBackground(true);
            auto *column = new QVBoxLayout(box);
            column->addWidget(editorLabel(texts->agenda_discard_changes(), box, "dialogTitle"));
            column->addWidget(editorLabel(texts->agenda_unsaved_changes_discard(), box, "dialogMessage"));
            auto *buttons = new QHBoxLayout;
            buttons->addStretch(1);
            auto *cancel = new QPushButton(texts->agenda_cancel(), box);
            cancel->setObjectName(QStringLiteral("dialogCancel"));
            // The popped value becomes the dialog's answer: false here keeps editing, true from
            // the other button discards.
            QObject::connect(cancel, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, false); });
            auto *discard = new QPushButton(texts->agenda_discard(), box);
            discard->setObjectName(QStringLiteral("dialogConfirm"));
            discard->setDefault(true);
            QObject::connect(discard, &QPushButton::clicked, box, [box] { DialogRoute::pop(box, true); });
            buttons->addWidget(cancel);
            buttons->addWidget(discard);
            column->addLayout(buttons);
            return box;
        };
        auto dialog = showFixedDialog(this, builder, FixedDialogOptions{});
        const std::optional<QVariant> answer = co_await std::move(dialog);
        // The flag is tested first because the callback below is a member. A dialog closed without
        // an answer counts as a refusal, so the edits stay.
        if (!*alive || !answer || !answer->toBool())
            co_return;
    }
    if (m_callbacks.onCancel)
        m_callbacks.onCancel();
}

void AgendaQuickEditor::keyPressEvent(QKeyEvent *event) {
    // Auto-repeat is ignored, so holding Ctrl+N adds one row and not a stream of them. Other
    // modifiers held together with Ctrl do not prevent the shortcut.
    if (!event->isAutoRepeat() && (event->modifiers() & Qt::ControlModifier)) {
        if (event->key() == Qt::Key_S) {
            event->accept();
            // A key handler cannot await the save, so it runs as a detached task, with the text
            // naming the operation.
            runDetachedTask(handleSave(), QStringLiteral("[Agenda] saving the edits"));
            return;
        }
        if (event->key() == Qt::Key_N) {
            event->accept();
            addNewRow();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void AgendaQuickEditor::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const bool oneLine = width() >= kOneLineWidth;
    // Rebuilds only when the width crosses the limit, where the limit itself counts as wide. Doing
    // so at every resize step would keep replacing the field being typed in.
    if (oneLine != m_oneLine) {
        m_oneLine = oneLine;
        rebuildRows();
    }
}

} // namespace zd
