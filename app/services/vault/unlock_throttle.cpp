/*
 * Keeps, per key, the number of failed unlocks and the time of the last one, and works out from
 * both how long the next attempt has to wait. Every state call loads the JSON file on first use
 * and then answers from the map in memory; a failure, or a success that clears a record, rewrites
 * the whole file. The coroutine forms run the plain ones without suspending. The class only
 * reports the wait: the caller has to ask for the state and hold the attempt back.
 */
#include "services/vault/unlock_throttle.h"

#include "core/crypto/crypto.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/vault_paths.h"
#include "utils/atomic_file.h"
#include "utils/clock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

namespace zd {

namespace {
using Json = nlohmann::ordered_json;

void logLine(const QString &line) {
    qWarning().noquote() << line;
    DiagnosticLog::instance().record(line);
}
} // namespace

qint64 UnlockThrottle::waitMsAfter(qint64 failures) {
    // The higher step is tested first, because 10 failures also pass the test for 5.
    if (failures >= 10)
        return 30'000;
    if (failures >= 5)
        return 5'000;
    return 0;
}

QString UnlockThrottle::recordKey(const QString &keyText) {
    // Upper-case digits do not match, so a digest written that way is hashed like a path and gets
    // another record.
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    if (digest.match(keyText).hasMatch())
        return keyText;
    return crypto::sha256Hex(canonVaultPathForKey(keyText).toUtf8());
}

QString UnlockThrottle::defaultFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("unlock_throttle.json"));
}

UnlockThrottle &UnlockThrottle::instance() {
    static UnlockThrottle throttle(defaultFilePath());
    return throttle;
}

UnlockThrottle::UnlockThrottle(QString filePath, Clock *clock)
    : m_filePath(std::move(filePath)), m_clock(clock ? clock : &Clock::system()) {}

void UnlockThrottle::ensureLoaded() {
    if (m_loaded)
        return;
    // Set before the read, so a missing or unreadable file is tried once per object and not at
    // each call.
    m_loaded = true;
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(QStringLiteral("[UnlockThrottle] cannot read the attempt counts, starting empty: ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // The last argument turns parse exceptions off: broken text gives a discarded value, which is
    // not an object and ends in the test below.
    const Json root = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!root.is_object()) {
        logLine(QStringLiteral("[UnlockThrottle] the attempt counts are not readable, starting empty"));
        return;
    }
    for (auto it = root.begin(); it != root.end(); ++it) {
        const Json &value = it.value();
        if (!value.is_object())
            continue;
        const auto count = value.find("failCount");
        const auto last = value.find("lastFailMs");
        // An entry with a missing or non-integer field is passed over alone; the other keys still
        // load.
        if (count == value.end() || !count->is_number_integer() || last == value.end() || !last->is_number_integer())
            continue;
        Record record{count->get<qint64>(), last->get<qint64>()};
        if (record.failCount <= 0)
            continue;
        m_records.insert(QString::fromStdString(it.key()), record);
    }
}

void UnlockThrottle::save() {
    Json root = Json::object();
    for (auto it = m_records.cbegin(); it != m_records.cend(); ++it)
        root[it.key().toStdString()] = Json{{"failCount", it->failCount}, {"lastFailMs", it->lastFailMs}};
    try {
        writeFileAtomic(m_filePath, QByteArray::fromStdString(root.dump()));
    } catch (const std::exception &e) {
        // The counts stay in memory for this run; the next save tries again.
        logLine(QStringLiteral("[UnlockThrottle] saving the attempt counts failed: ") + QString::fromUtf8(e.what()));
    }
}

ThrottleState UnlockThrottle::stateOf(const Record &record) const {
    // With 5 failures the wait is 5000 ms: 1200 ms after the last one 3800 remain, after 6000 ms
    // the negative rest becomes 0.
    const qint64 wait = waitMsAfter(record.failCount);
    const qint64 elapsed = m_clock->nowMs() - record.lastFailMs;
    // A last failure stamped in the future (the clock was set back) still waits at most
    // the full time, never longer.
    const qint64 remaining = wait <= 0 ? 0 : std::clamp<qint64>(wait - elapsed, 0, wait);
    return {record.failCount, remaining};
}

ThrottleState UnlockThrottle::stateNow(const QString &keyText) {
    ensureLoaded();
    const auto found = m_records.constFind(recordKey(keyText));
    return found == m_records.cend() ? ThrottleState{} : stateOf(*found);
}

ThrottleState UnlockThrottle::failNow(const QString &keyText) {
    ensureLoaded();
    // Indexing creates a zeroed record for a new key, so its first failure counts as 1.
    Record &record = m_records[recordKey(keyText)];
    record.failCount += 1;
    record.lastFailMs = m_clock->nowMs();
    const Record kept = record;
    save();
    return stateOf(kept);
}

void UnlockThrottle::successNow(const QString &keyText) {
    ensureLoaded();
    // The file is left alone when the key had no failures, so an ordinary unlock writes nothing.
    if (m_records.remove(recordKey(keyText)) > 0)
        save();
}

QCoro::Task<ThrottleState> UnlockThrottle::getState(QString keyText) { co_return stateNow(keyText); }

QCoro::Task<ThrottleState> UnlockThrottle::recordFail(QString keyText) { co_return failNow(keyText); }

QCoro::Task<void> UnlockThrottle::recordSuccess(QString keyText) {
    successNow(keyText);
    co_return;
}

} // namespace zd
