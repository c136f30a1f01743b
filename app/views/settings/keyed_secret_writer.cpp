/*
 * `submit` puts a job on its account's lane and starts `drain` if none runs there; `drain` works
 * until the lane is empty, and `idle` then wakes `flush` once all lanes are.
 */
#include "views/settings/keyed_secret_writer.h"

#include "utils/detached_task.h"

#include <QCoro/QCoroSignal>
#include <QDebug>

#include <exception>

namespace zd {

KeyedSecretWriter &KeyedSecretWriter::instance() {
    static KeyedSecretWriter writer;
    return writer;
}

void KeyedSecretWriter::submit(const QString &account, const QString &tag, Job job, const QString &what) {
    Lane &lane = m_lanes[account];
    if (lane.lastTag && *lane.lastTag == tag)
        return;
    lane.lastTag = tag;
    lane.waiting = std::move(job);
    lane.waitingWhat = what;
    if (!lane.running) {
        // Set before the coroutine starts, so a `submit` made meanwhile cannot start a second one.
        lane.running = true;
        runDetachedTask(drain(account), QStringLiteral("[Settings] keychain write"));
    }
}

bool KeyedSecretWriter::busy() const {
    for (const Lane &lane : m_lanes)
        if (lane.running || lane.waiting)
            return true;
    return false;
}

QCoro::Task<void> KeyedSecretWriter::drain(QString account) {
    while (true) {
        // Looked up anew each round, since a `submit` during the wait may insert a lane and move
        // the hash's entries.
        Lane &lane = m_lanes[account];
        if (!lane.waiting) {
            lane.running = false;
            break;
        }
        Job job = std::move(*lane.waiting);
        const QString what = lane.waitingWhat;
        lane.waiting.reset();
        try {
            co_await job();
        } catch (const std::exception &e) {
            qWarning().noquote() << what + QString::fromUtf8(e.what());
        }
    }
    if (!busy())
        emit idle();
}

QCoro::Task<void> KeyedSecretWriter::flush() {
    // Checked again after each signal, because new work may have arrived before this resumes.
    while (busy())
        co_await qCoro(this, &KeyedSecretWriter::idle);
}

void KeyedSecretWriter::resetForTesting() {
    for (auto it = m_lanes.begin(); it != m_lanes.end();)
        it = (it->running || it->waiting) ? std::next(it) : m_lanes.erase(it);
    for (Lane &lane : m_lanes)
        lane.lastTag.reset();
}

} // namespace zd
