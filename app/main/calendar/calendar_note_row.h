#pragma once
// A note in the calendar's lists (the selected day, the date tree): its title and last
// update; a click opens it, a secondary click opens the library's note menu.
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

namespace zd {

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

} // namespace zd
