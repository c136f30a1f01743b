#pragma once
// Counts failed unlock attempts per key (normally a vault folder) and tells how long the
// next attempt must wait: no wait below 5 failures, 5 s after the last failure at 5 to 9,
// 30 s from 10 on. The counts are kept in "unlock_throttle.json" in the application data
// folder, so a restart neither forgets them nor resets the wait.
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace zd {

class Clock;

// The failures recorded since the last success and the time left before the next attempt.
struct ThrottleState {
    qint64 failures = 0;
    qint64 remainingMs = 0;

    // Whole seconds of the wait, the fraction dropped: what a countdown starts from.
    qint64 wholeSecondsRemaining() const { return remainingMs > 0 ? remainingMs / 1000 : 0; }
    bool operator==(const ThrottleState &) const = default;
};

class UnlockThrottle {
public:
    // The wait after the last of `failures` failures.
    static qint64 waitMsAfter(qint64 failures);
    // The record key of a key text: the lower-case hexadecimal SHA-256 of the folder's
    // canonical path form; a text that is already such a digest keys its record by itself
    // (it names no folder, so the working folder must not change it).
    static QString recordKey(const QString &keyText);
    // "unlock_throttle.json" in the application data folder.
    static QString defaultFilePath();

    // The process-wide throttle, reading the default file once it is first asked.
    static UnlockThrottle &instance();

    // A throttle over `filePath`, read lazily; `clock` (not owned) stamps and measures
    // failures, the system clock when none.
    explicit UnlockThrottle(QString filePath, Clock *clock = nullptr);

    // Zero failures and no wait when nothing is recorded for the key.
    QCoro::Task<ThrottleState> getState(QString keyText);
    // Adds one failure stamped now, saves the file and gives the new state.
    QCoro::Task<ThrottleState> recordFail(QString keyText);
    // Removes the key's record and saves the file.
    QCoro::Task<void> recordSuccess(QString keyText);

    // The same, without waiting: the file is small and read or written in place.
    ThrottleState stateNow(const QString &keyText);
    ThrottleState failNow(const QString &keyText);
    void successNow(const QString &keyText);

    const QString &filePath() const { return m_filePath; }

private:
    struct Record {
        qint64 failCount = 0;
        qint64 lastFailMs = 0;
    };
    void ensureLoaded();
    void save();
    ThrottleState stateOf(const Record &record) const;

    QString m_filePath;
    Clock *m_clock;
    bool m_loaded = false;
    QHash<QString, Record> m_records;
};

} // namespace zd
