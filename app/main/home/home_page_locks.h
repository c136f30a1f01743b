#pragma once
// The home page's locks: notes with a password of their own are masked until their password
// is given, re-locked on command or after an idle time, and the idle watchdog locks the open
// vault. The page owns this part and hands it out (`state.locks()`).
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace zd {

class HomePageState;
class NoteEntry;

class HomePageLocks {
public:
    explicit HomePageLocks(HomePageState &state);

    // Makes a masked note readable, asking for its note password when none is cached; none
    // when the user cancels. A note with a stored document answers the empty text (the
    // editor reads the document itself); a note in the older whole-text form its text.
    QCoro::Task<std::optional<QString>> unlockMaskedNote(std::shared_ptr<NoteEntry> entry);
    QCoro::Task<std::optional<QString>> readPlainWithMkOrNp(QString path);
    // Makes the note's stored document readable: asks for its note password when it has one
    // and none is cached, until the document opens with it. False when the user cancels.
    QCoro::Task<bool> unlockNoteDocument(QString id, bool knownProtected = false);
    std::optional<QString> pwdOfCurrent() const;
    bool isLockedBySnapshot() const;
    // Note path → the note password entered for it.
    QHash<QString, QString> &notePasswords() { return m_notePasswords; }
    // Forgets every cached note password and masks the notes that have one; the current
    // note goes when it has one.
    void lockAllNotes();
    void startNpIdleTimer();
    // (Re)starts both idle checks; called at start-up and after a vault opened.
    void startAutoLockWatchdog();
    bool autoLockArmed() const { return m_autoLockTimer.has_value(); }
    bool npIdleArmed() const { return m_npIdleTimer.has_value(); }
    // The open vault was locked by the idle watchdog; a vault open clears it.
    bool autoLocked() const { return m_autoLocked; }
    void setAutoLocked(bool locked);
    // The page is gone: both idle checks stop.
    void dispose();

private:
    bool onAutoLockTick();
    QCoro::Task<void> fireAutoLock(qint64 idleMs);

    HomePageState &m_state;
    QHash<QString, QString> m_notePasswords;
    std::optional<Clock::TimerId> m_autoLockTimer;
    std::optional<Clock::TimerId> m_npIdleTimer;
    bool m_autoLocked = false;
    bool m_autoLockHoldLogged = false;
};

} // namespace zd
