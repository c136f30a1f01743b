/*
 * Exchanges messages between window processes through one JSON array that is always read and
 * rewritten whole. A broadcast checks the payload, then reads, stamps, prunes and rewrites the
 * list under a single lock. A poll copies the bytes under a shared lock, picks what is newer than
 * m_lastSeen and leaves the signals to the event loop. A list that does not decode is reset by
 * heal or replaced by the next broadcast, whichever gets the lock first.
 */
#include "services/windows/window_bus.h"

#include "services/windows/window_files.h"
#include "services/windows/window_values.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zd {

namespace {

// The payload keys a message may carry: identifiers and an error text, never note content.
bool allowedDataKey(const QString &key) {
    return key == QLatin1String("note_id") || key == QLatin1String("note_path") || key == QLatin1String("message");
}

// Gives the reason for the first entry that may not be carried, none when all may. Values are not
// converted: a note_id of "7" passes, the integer 7 is refused.
std::optional<QString> refusedPayload(const QVariantMap &data) {
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (!allowedDataKey(it.key()))
            return QStringLiteral("payload key \"") + it.key() + QStringLiteral("\" is not carried by the bus");
        if (it.value().typeId() != QMetaType::QString)
            return QStringLiteral("payload \"") + it.key() + QStringLiteral("\" is not a string");
    }
    return std::nullopt;
}

// The messages of the file's text; none when the text is not a list of valid messages.
std::optional<QList<WindowMessage>> decodeMessages(const QByteArray &bytes, bool *blank = nullptr) {
    const QString text = QString::fromUtf8(bytes); // malformed sequences become replacement characters
    if (blank)
        *blank = text.trimmed().isEmpty();
    // A file that was only just created is empty until its first write, so blank text means no
    // messages, not damage.
    if (text.trimmed().isEmpty())
        return QList<WindowMessage>();
    const std::optional<Json> json = parseJson(text);
    if (!json || !json->is_array())
        return std::nullopt;
    QList<WindowMessage> out;
    out.reserve(static_cast<qsizetype>(json->size()));
    // One invalid element discards the whole list, so a caller gets all the messages or none.
    for (const Json &element : *json) {
        std::optional<WindowMessage> message = WindowMessage::fromJson(element);
        if (!message)
            return std::nullopt;
        out.append(std::move(*message));
    }
    return out;
}

QByteArray encodeMessages(const QList<WindowMessage> &messages) {
    Json list = Json::array();
    for (const WindowMessage &m : messages)
        list.push_back(m.toJson());
    return dumpJson(list);
}

} // namespace

WindowMessage::WindowMessage(QString type_, QVariantMap data_, qint64 fromWindowId_, qint64 timestamp_)
    : type(std::move(type_)), data(std::move(data_)),
      timestamp(timestamp_ >= 0 ? timestamp_ : Clock::system().nowMs()), fromWindowId(fromWindowId_) {}

Json WindowMessage::toJson() const {
    Json out = Json::object();
    out["type"] = toStd(type);
    out["data"] = jsonFromPlain(data);
    out["timestamp"] = static_cast<std::int64_t>(timestamp);
    out["from_window_id"] = static_cast<std::int64_t>(fromWindowId);
    return out;
}

std::optional<WindowMessage> WindowMessage::fromJson(const Json &object) {
    if (!object.is_object())
        return std::nullopt;
    const auto type = object.find("type");
    const auto data = object.find("data");
    const auto stamp = object.find("timestamp");
    const auto from = object.find("from_window_id");
    if (type == object.end() || !type->is_string() || data == object.end() || !data->is_object() ||
        stamp == object.end() || !stamp->is_number_integer() || from == object.end() || !from->is_number_integer())
        return std::nullopt;
    // Filled field by field so the stamp stays as the file has it; the other constructor would
    // replace a negative one with the clock's time.
    WindowMessage m;
    m.type = fromStd(type->get<std::string>());
    m.data = plainFromJson(*data).toMap();
    m.timestamp = stamp->get<std::int64_t>();
    m.fromWindowId = from->get<std::int64_t>();
    return m;
}

WindowMessageBus &WindowMessageBus::instance() {
    static auto *bus = new WindowMessageBus();
    return *bus;
}

WindowMessageBus::WindowMessageBus(QString folder, Clock &clock, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_clock(clock) {
    qRegisterMetaType<zd::WindowMessage>();
}

WindowMessageBus::~WindowMessageBus() { stopListening(); }

QString WindowMessageBus::ensureFile() {
    // m_path is set only on success, so after ensureWindowFile throws the next use tries again.
    if (m_path.isEmpty()) {
        const QString folder = m_folder.isEmpty() ? defaultWindowFilesFolder() : m_folder;
        m_path = ensureWindowFile(folder, kFileName, QByteArrayLiteral("[]"));
    }
    return m_path;
}

QCoro::Task<void> WindowMessageBus::broadcast(WindowMessage message) {
    broadcastNow(message);
    co_return;
}

bool WindowMessageBus::broadcastNow(const WindowMessage &message) {
    try {
        // Thrown inside the try, so a refused payload ends like a file failure: logged, false
        // returned, the file untouched.
        if (const auto refused = refusedPayload(message.data))
            throw StateError(*refused);
        const QString path = ensureFile();
        LockedWindowFile file(path, LockedWindowFile::Lock::Exclusive);
        // A list that does not decode counts as empty here, and the rewrite below replaces it with
        // the new message alone.
        QList<WindowMessage> messages = decodeMessages(file.readAll()).value_or(QList<WindowMessage>());
        // The stamp is chosen under the lock, above every stamp in the file: a poll that read
        // the file before this write has seen only smaller stamps.
        qint64 highest = 0;
        for (const WindowMessage &m : messages)
            highest = std::max(highest, m.timestamp);
        const qint64 now = m_clock.nowMs();
        WindowMessage stamped = message;
        // With the clock at 5000, a newest stamp of 4000 gives 5000, while a newest stamp of 5007
        // gives 5008.
        stamped.timestamp = std::max(now, highest + 1);
        messages.append(stamped);
        // At a clock time of 1000000 the cutoff is 700000: stamp 699999 goes, 700000 stays. The
        // new message is stamped no lower than now, so it is never pruned.
        const qint64 cutoff = now - kRetentionMs;
        messages.erase(std::remove_if(messages.begin(), messages.end(),
                                      [cutoff](const WindowMessage &m) { return m.timestamp < cutoff; }),
                       messages.end());
        file.rewrite(encodeMessages(messages));
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ [WindowMessageBus] Failed to broadcast: ") + errorMessage(e);
        return false;
    }
}

void WindowMessageBus::startListening() {
    // A second start would run a second chain of timers and move m_lastSeen past messages not yet
    // delivered.
    if (m_listening)
        return;
    m_listening = true;
    // Nothing already in the file is delivered, and everything written from now on is: every
    // later stamp is above the newest one in the file and at least the clock's time now (a
    // burst of broadcasts may have pushed stamps past the clock).
    m_lastSeen = m_clock.nowMs() - 1;
    try {
        // At clock time 5000 m_lastSeen starts as 4999, so a broadcast in the same millisecond,
        // stamped 5000, still counts as new. A newest stamp of 5007 in the file raises it to 5007.
        // If the read fails, the clock's value stands and polling starts anyway.
        LockedWindowFile file(ensureFile(), LockedWindowFile::Lock::Shared);
        if (const auto messages = decodeMessages(file.readAll()))
            for (const WindowMessage &m : *messages)
                m_lastSeen = std::max(m_lastSeen, m.timestamp);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ [WindowMessageBus] Failed to poll: ") + errorMessage(e);
    }
    schedulePoll();
}

void WindowMessageBus::stopListening() {
    m_listening = false;
    if (m_timer) {
        m_clock.cancelTimer(m_timer);
        m_timer = 0;
    }
}

void WindowMessageBus::schedulePoll() {
    QPointer<WindowMessageBus> self(this);
    m_timer = m_clock.startTimer(kPollIntervalMs, [self] {
        if (!self || !self->m_listening)
            return;
        // This timer has fired, so its id is dropped before the poll; stopListening then has no
        // stale id to cancel.
        self->m_timer = 0;
        self->pollNow();
        if (self && self->m_listening)
            self->schedulePoll();
    });
}

void WindowMessageBus::pollNow() {
    QList<WindowMessage> fresh;
    try {
        QByteArray bytes;
        {
            // The inner scope gives up the shared lock before heal can run. heal opens the file
            // again and asks for the exclusive lock, which would wait forever on a shared lock
            // still held here.
            LockedWindowFile file(ensureFile(), LockedWindowFile::Lock::Shared);
            bytes = file.readAll();
        }
        bool blank = false;
        const std::optional<QList<WindowMessage>> messages = decodeMessages(bytes, &blank);
        if (blank)
            return;
        if (!messages) {
            heal();
            return;
        }
        for (const WindowMessage &m : *messages)
            if (m.timestamp > m_lastSeen)
                fresh.append(m);
        // Moved only after the filtering, so every message is compared with the same value. From
        // 100, the stamps 90, 100, 101 and 105 yield 101 and 105, and m_lastSeen becomes 105.
        for (const WindowMessage &m : std::as_const(fresh))
            m_lastSeen = std::max(m_lastSeen, m.timestamp);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ [WindowMessageBus] Failed to poll: ") + errorMessage(e);
        return;
    }
    if (fresh.isEmpty())
        return;
    // The queued call owns its copy of the list. A receiver may delete the bus while handling one
    // message, hence the check before each emit.
    QPointer<WindowMessageBus> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, fresh] {
            for (const WindowMessage &m : fresh) {
                if (!self)
                    return;
                emit self->messageReceived(m);
            }
        },
        Qt::QueuedConnection);
}

void WindowMessageBus::heal() {
    try {
        LockedWindowFile file(ensureFile(), LockedWindowFile::Lock::Exclusive);
        // The poll released its lock before calling this, so the content is judged again under the
        // exclusive lock. Blank text decodes as an empty list and is left alone.
        if (decodeMessages(file.readAll()))
            return; // another window healed or rewrote it meanwhile
        qWarning().noquote() << QStringLiteral("⚠️ [WindowMessageBus] Corrupted message file — resetting");
        file.rewrite(QByteArrayLiteral("[]"));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ [WindowMessageBus] Failed to heal: ") + errorMessage(e);
    }
}

} // namespace zd
