#pragma once
// A note in the calendar's lists (the selected day, the date tree): its title and last
// update; a click opens it, a secondary click opens the library's note menu. And the rename
// field such a view shows while the library renames one of its notes in place.
#include <QLineEdit>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class LibraryNoteActions;
class NoteEntry;

class CalendarNoteRow : public QWidget {
    Q_OBJECT
public:
    CalendarNoteRow(std::shared_ptr<NoteEntry> note, std::function<void(std::shared_ptr<NoteEntry>)> open,
                    std::function<void(std::shared_ptr<NoteEntry>, QPoint)> menu, QWidget *parent = nullptr);
    const std::shared_ptr<NoteEntry> &note() const { return m_note; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    std::shared_ptr<NoteEntry> m_note;
    std::function<void(std::shared_ptr<NoteEntry>)> m_open;
    std::function<void(std::shared_ptr<NoteEntry>, QPoint)> m_menu;
};

// The library renames a note in place in its list; while a calendar view stands in the
// list's place, the field opens over that note's title in the view instead (a reminder card
// of the note or its row, whichever the rename started from). Return stores the title
// through the library, Escape or leaving the field gives up, and a rebuild of the view
// brings the field back over the note's new row with what was typed.
class CalendarInlineRename : public QObject {
    Q_OBJECT
public:
    explicit CalendarInlineRename(QWidget *view);
    void setActions(LibraryNoteActions *actions);
    LibraryNoteActions *actions() const;
    // Where the field goes when the note shows on a reminder card and in a row.
    void preferCard(bool card) { m_preferCard = card; }
    // Call once the view rebuilt.
    void refresh();
    QLineEdit *field() const { return m_field; }

private:
    QWidget *hostFor(const QString &file, QWidget **title) const;
    void close();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget *m_view;
    QPointer<LibraryNoteActions> m_actions;
    QMetaObject::Connection m_connection;
    QPointer<QLineEdit> m_field;
    std::optional<QString> m_file;
    QString m_text;
    bool m_preferCard = false;
};

} // namespace zd
