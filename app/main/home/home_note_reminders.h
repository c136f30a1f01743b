#pragma once
// The reminders the home page sets from its note menus: a note's own reminder, kept in the
// note's index record and armed in the in-app scheduler, or, for a note without one that
// has an active linked standalone reminder, that reminder edited in the quick reminder
// dialog and stored in the reminder store. A failed store is logged and shown in a toast;
// nothing is scheduled then.
#include "utils/clock.h"
#include "views/reminders/note_reminder_dialog.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace zd {

class EncryptedRepo;
class HomePageState;
class NoteEntry;

// What the reminder operations need of the page they run on.
class NoteReminderHost {
public:
    virtual ~NoteReminderHost() = default;
    virtual QWidget *dialogParent() const = 0;
    // The open vault's store; null while none is open.
    virtual EncryptedRepo *store() const = 0;
    // Whether the page is still shown (after a wait, only then is the screen touched).
    virtual bool shown() const = 0;
    virtual QCoro::Task<void> rescan() = 0;
    virtual void redraw() = 0;
    virtual void toast(const QString &message) = 0;
};

// The host over the home page's state.
class HomePageReminderHost final : public NoteReminderHost {
public:
    explicit HomePageReminderHost(HomePageState &state) : m_state(&state) {}
    QWidget *dialogParent() const override;
    EncryptedRepo *store() const override;
    bool shown() const override;
    QCoro::Task<void> rescan() override;
    void redraw() override;
    void toast(const QString &message) override;

private:
    HomePageState *m_state;
};

class HomeNoteReminders : public QObject {
    Q_OBJECT
public:
    HomeNoteReminders(std::unique_ptr<NoteReminderHost> host, const Clock *clock = nullptr, QObject *parent = nullptr);
    ~HomeNoteReminders() override;

    // Sets, changes or removes the note's own reminder (or edits its linked standalone one);
    // completes when the dialog closed and every change is stored.
    QCoro::Task<void> setReminderForNote(std::shared_ptr<NoteEntry> note);
    // Stores a reminder chosen in a dialog elsewhere (the editor's properties) for the note:
    // set, changed or cleared, armed or cancelled, as the note menu's dialog does.
    QCoro::Task<void> storeReminderResult(std::shared_ptr<NoteEntry> note, NoteReminderResult result);
    // Edits a stored standalone reminder; an id no longer stored does nothing.
    QCoro::Task<void> editStandaloneReminder(QString id);

private:
    std::unique_ptr<NoteReminderHost> m_host;
    const Clock *m_clock;
};

} // namespace zd
