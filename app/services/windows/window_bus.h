#pragma once
// The window message bus: fire-and-forget notifications between the main window and its
// child windows through one shared JSON file. A broadcast appends a message under an
// exclusive lock; each listening window reads the file once a second and delivers the
// messages newer than the last one it saw.
//
// Every message is stamped while the broadcast holds the exclusive lock, above every stamp
// already in the file. File order is then stamp order, so "newer than the last one seen"
// can neither skip a message appended after a poll nor deliver one twice.
//
// The bus carries identifiers and short signals only (note ids, note file paths, an error
// text): any other payload key is refused.
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zd {

struct WindowMessage {
    QString type;
    QVariantMap data;
    qint64 timestamp = 0;     // ms since the epoch; the bus restamps it when it is written
    qint64 fromWindowId = 0;  // 0 is the main window

    WindowMessage() = default;
    WindowMessage(QString type, QVariantMap data, qint64 fromWindowId, qint64 timestamp = -1);

    Json toJson() const;
    // None unless all four keys are present with exactly their JSON types.
    static std::optional<WindowMessage> fromJson(const Json &object);
    bool operator==(const WindowMessage &) const = default;
};

class WindowMessageBus : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kRetentionMs = 300'000;
    static constexpr qint64 kPollIntervalMs = 1'000;
    static inline const QString kFileName = QStringLiteral("window_messages.json");

    // The window's bus on the shared folder of the application data.
    static WindowMessageBus &instance();
    // A bus on the file in `folder` (the default folder when empty).
    explicit WindowMessageBus(QString folder = {}, Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~WindowMessageBus() override;

    // Appends the message; completes once it is written or the failure is logged. Never raises.
    QCoro::Task<void> broadcast(WindowMessage message);
    // The same, done now: true when the message was written.
    bool broadcastNow(const WindowMessage &message);

    // Polls once a second from now on; messages already in the file are never delivered.
    void startListening();
    void stopListening();
    bool isListening() const { return m_listening; }
    // One poll (what each tick of the timer runs).
    void pollNow();

    qint64 lastSeenTimestamp() const { return m_lastSeen; }
    // The bus file; empty until first used.
    QString filePath() const { return m_path; }

signals:
    // Every delivered message, in file order, delivered from the event loop (never inside
    // broadcast or a poll). A window receives its own messages too.
    void messageReceived(const zd::WindowMessage &message);

private:
    QString ensureFile();
    void schedulePoll();
    void heal();

    QString m_folder;
    Clock &m_clock;
    QString m_path;
    bool m_listening = false;
    Clock::TimerId m_timer = 0;
    qint64 m_lastSeen = 0;
};

} // namespace zd

Q_DECLARE_METATYPE(zd::WindowMessage)
