/*
 * Shows a note as a clickable row and keeps a text field over a note's title while the library
 * renames that note in place. The rename helper owns no rename state of its own: the library's
 * signal or a rebuild of the view leads to one refresh, which asks for the path being renamed,
 * finds the widget showing that note and opens, keeps or closes the field. Typed text is held
 * outside the field, so it survives when the row under it is replaced.
 */
#include "main/calendar/calendar_note_row.h"

#include "ui/common/inline_field_events.h"

#include "main/calendar/calendar_reminder_section.h"
#include "main/library/library_chrome.h"
#include "main/library/library_note_actions.h"
#include "utils/detached_task.h"
#include "models/note/note_entry.h"
#include "theme/color_scheme.h"
#include "utils/date_display.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace zd {

// The note must not be null, as its title and update time are read here. They are read through
// m_note because the parameter has already been moved from.
CalendarNoteRow::CalendarNoteRow(std::shared_ptr<NoteEntry> note, std::function<void(std::shared_ptr<NoteEntry>)> open,
                                 std::function<void(std::shared_ptr<NoteEntry>, QPoint)> menu, QWidget *parent)
    : QWidget(parent), m_note(std::move(note)), m_open(std::move(open)), m_menu(std::move(menu)) {
    setObjectName(QStringLiteral("calDayNote"));
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(2);
    auto *title = new QLabel(m_note->title(), this);
    title->setObjectName(QStringLiteral("calDayNoteTitle"));
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    auto *when = new QLabel(dateTimeText(m_note->updated().toLocalTime()), this);
    when->setTextFormat(Qt::PlainText);
    QFont f = when->font();
    f.setPixelSize(11);
    when->setFont(f);
    QPalette p = when->palette();
    p.setColor(QPalette::WindowText, library_chrome::schemeFor(parent).onSurfaceVariant);
    when->setPalette(p);
    column->addWidget(when);
}

// A press that is dragged off the row and released outside does not open the note. The base
// handler runs after the callback, so the row must still exist when the callback returns.
void CalendarNoteRow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
        m_open(m_note);
    QWidget::mouseReleaseEvent(event);
}

void CalendarNoteRow::contextMenuEvent(QContextMenuEvent *event) {
    if (m_menu)
        m_menu(m_note, event->globalPos());
}

CalendarInlineRename::CalendarInlineRename(QWidget *view) : QObject(view), m_view(view) {}

// Dropping the old connection first keeps a replaced actions object from driving the field. With
// null actions, refresh finds no path and closes an open field.
void CalendarInlineRename::setActions(LibraryNoteActions *actions) {
    QObject::disconnect(m_connection);
    m_actions = actions;
    if (actions)
        m_connection = connect(actions, &LibraryNoteActions::renameChanged, this, &CalendarInlineRename::refresh);
    refresh();
}

LibraryNoteActions *CalendarInlineRename::actions() const { return m_actions; }

// Takes the first visible card and the first visible row whose note has this file, then lets
// m_preferCard decide when both exist; if one is missing the other is used. Returns null when the
// title label cannot be found, so a returned host comes with a valid title.
QWidget *CalendarInlineRename::hostFor(const QString &file, QWidget **title) const {
    QWidget *card = nullptr;
    QWidget *row = nullptr;
    for (auto *c : m_view->findChildren<CalendarReminderCard *>())
        if (!card && c->isNoteCard() && c->note()->file() == file && c->isVisibleTo(m_view))
            card = c;
    for (auto *r : m_view->findChildren<CalendarNoteRow *>())
        if (!row && r->note() && r->note()->file() == file && r->isVisibleTo(m_view))
            row = r;
    QWidget *host = m_preferCard ? (card ? card : row) : (row ? row : card);
    if (host)
        *title = host->findChild<QWidget *>(host == card ? QStringLiteral("calCardTitle") : QStringLiteral("calDayNoteTitle"));
    return host && *title ? host : nullptr;
}

// The filter goes first because hiding a focused field sends a focus loss, which would otherwise
// be taken for giving up. Deletion is deferred since this can run inside the field's own signal or
// event.
void CalendarInlineRename::close() {
    if (m_field) {
        m_field->removeEventFilter(this);
        m_field->hide();
        m_field->deleteLater();
    }
    m_field = nullptr;
}

void CalendarInlineRename::refresh() {
    const std::optional<QString> path = m_actions ? m_actions->renamingNotePath() : std::nullopt;
    // Text typed for one note must not turn up in the field of the next.
    if (path != m_file) {
        m_file = path;
        m_text.clear();
    }
    QWidget *title = nullptr;
    QWidget *host = path && m_view->isVisible() ? hostFor(*path, &title) : nullptr;
    if (!host) {
        close();
        return;
    }
    // The field already sits on the right host; rebuilding it would lose the cursor and selection.
    if (m_field && m_field->parentWidget() == host)
        return;
    close();
    std::shared_ptr<NoteEntry> note;
    if (auto *row = qobject_cast<CalendarNoteRow *>(host))
        note = row->note();
    else if (auto *card = qobject_cast<CalendarReminderCard *>(host))
        note = card->note();
    if (m_text.isEmpty())
        m_text = note->title();
    auto *field = new QLineEdit(m_text, host);
    field->setObjectName(QStringLiteral("calendarRenameField"));
    const QPoint at = title->mapTo(host, QPoint(0, 0));
    const int height = std::max(title->height(), field->sizeHint().height());
    // Centres the field on the title: a title at y 6 with height 16 and a field of 22 gives 6 +
    // (16 - 22) / 2 = 3.
    field->setGeometry(at.x(), at.y() + (title->height() - height) / 2, std::max(40, host->width() - at.x() - 8), height);
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, [this](const QString &text) { m_text = text; });
    QPointer<LibraryNoteActions> actions = m_actions;
    connect(field, &QLineEdit::returnPressed, this, [this, actions, note, field] {
        // Read before close(), which gives the field up.
        const QString text = field->text();
        close();
        if (actions)
            runDetachedTask(actions->submitInlineRename(note, text), QStringLiteral("[Calendar] renaming a note"));
    });
    field->show();
    field->raise();
    m_field = field;
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

bool CalendarInlineRename::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_field)
        return QObject::eventFilter(watched, event);
    const auto cancel = [this] {
        close();
        if (m_actions)
            m_actions->cancelInlineRename();
    };
    switch (inlineFieldEvent(event)) {
    case InlineFieldEvent::taken:
        event->accept();
        return true;
    case InlineFieldEvent::cancel:
        if (event->type() == QEvent::KeyPress) {
            cancel();
            return true;
        }
        // Leaving the field gives up, unless the field went with its row (a rebuild brings
        // it back).
        if (m_field->isVisible())
            QTimer::singleShot(0, this, [this, cancel, left = m_field] {
                // By now a submit or rebuild may have replaced the field. The null test matters
                // because a deleted field and an empty m_field would compare equal.
                if (left && left == m_field)
                    cancel();
            });
        break;
    case InlineFieldEvent::none:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zd
