#include "main/calendar/calendar_note_row.h"

#include "main/library/library_chrome.h"
#include "models/note/note_entry.h"
#include "theme/color_scheme.h"
#include "utils/date_display.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace zd {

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

void CalendarNoteRow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
        m_open(m_note);
    QWidget::mouseReleaseEvent(event);
}

void CalendarNoteRow::contextMenuEvent(QContextMenuEvent *event) {
    if (m_menu)
        m_menu(m_note, event->globalPos());
}

} // namespace zd
