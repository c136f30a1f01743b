// A rebuild of the desktop schedule over a large vault (10,000 index records with note and
// task reminders, 1,000 standalone reminders; the notification server stubbed) against a
// plain filter of the same (time, id) pairs and a partial sort of the earliest 48, over the
// same data in the same run. ZD_BENCH_SCALE multiplies the sizes; ZD_BENCH_WORST puts every
// reminder at the same instant (ties everywhere). Run it with TZ set: without it the C
// library looks at /etc/localtime again on every local-time conversion.
#include "services/reminders/notification_bus.h"
#include "services/reminders/notification_service.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"
#include "support/ratio_reporter.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace zd;

namespace {

class StubBus : public NotificationBus {
public:
    bool hasServer() override { return true; }
    QStringList capabilities() override { return {}; }
    quint32 notify(quint32 replacesId, const QString &, const QString &, const QStringList &) override {
        return replacesId ? replacesId : ++m_next;
    }
    void closeNotification(quint32) override {}

private:
    quint32 m_next = 0;
};

// The same work without the scheduler: every (time, id) pair ahead, the earliest 48.
qint64 baseline(const QList<IndexRecord> &records, const QList<StandaloneReminder> &reminders, qint64 now) {
    std::vector<std::pair<qint64, QString>> pairs;
    pairs.reserve(size_t(records.size()) * 2 + size_t(reminders.size()));
    for (const IndexRecord &r : records) {
        if (r.remindAt && !r.remindFiredMs && *r.remindAt > now)
            pairs.emplace_back(*r.remindAt, r.id);
        if (r.dueDate && r.reminderMinutes && *r.dueDate - *r.reminderMinutes * 60'000 > now)
            pairs.emplace_back(*r.dueDate - *r.reminderMinutes * 60'000, r.id);
    }
    for (const StandaloneReminder &s : reminders)
        if (s.status == ReminderStatus::active && s.startAtMs > now)
            pairs.emplace_back(s.startAtMs, s.id);
    const size_t keep = std::min<size_t>(pairs.size(), 48);
    std::partial_sort(pairs.begin(), pairs.begin() + qsizetype(keep), pairs.end());
    qint64 sum = 0;
    for (size_t i = 0; i < keep; ++i)
        sum += pairs[i].first & 0xff;
    return sum;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int scale = std::getenv("ZD_BENCH_SCALE") ? std::atoi(std::getenv("ZD_BENCH_SCALE")) : 1;
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 15;
    const bool worst = std::getenv("ZD_BENCH_WORST") != nullptr;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int noteCount = 10'000 * scale;
    const int standaloneCount = 1'000 * scale;
    const auto timeOf = [&](int i) {
        return worst ? now + 86'400'000 : now + 3'600'000 + qint64((i * 7919) % 100'000) * 60'000;
    };
    QList<IndexRecord> records;
    for (int i = 0; i < noteCount; ++i) {
        IndexRecord r;
        r.id = QStringLiteral("%1-note").arg(i, 8, 10, QLatin1Char('0'));
        r.title = QStringLiteral("Note %1").arg(i);
        if (i % 2 == 0)
            r.remindAt = timeOf(i);
        if (i % 3 == 0) {
            r.dueDate = timeOf(i + 1) + 3'600'000;
            r.reminderMinutes = 30;
        }
        records.append(r);
    }
    QTemporaryDir dir;
    ReminderStore &store = ReminderStore::instance();
    QCoro::waitFor(store.init(dir.path(), false, {}));
    for (int i = 0; i < standaloneCount; ++i) {
        StandaloneReminder s;
        s.id = QStringLiteral("%1-standalone").arg(i, 8, 10, QLatin1Char('0'));
        s.title = QStringLiteral("Reminder %1").arg(i);
        s.startAtMs = timeOf(i + 3);
        s.createdMs = s.updatedMs = now;
        QCoro::waitFor(store.create(s));
    }
    NotificationService &notifications = NotificationService::instance();
    notifications.setBus(std::make_unique<StubBus>());
    QCoro::waitFor(notifications.init());
    SystemNotificationScheduler &sys = SystemNotificationScheduler::instance();
    sys.setIndexSource([&records]() -> QCoro::Task<QList<IndexRecord>> { co_return records; });

    bench::PairedSamples samples;
    qint64 sink = 0;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples,
            [&] {
                return bench::nanosecondsOf([&] {
                    QCoro::waitFor(sys.rebuildNow(QStringLiteral("bench")));
                    sink += sys.timerCount();
                });
            },
            [&] { return bench::nanosecondsOf([&] { sink += baseline(records, store.listPending(), now); }); });
    std::printf("%d index records, %d standalone reminders%s, %d timers (checksum %lld)\n", noteCount,
                standaloneCount, worst ? ", all at one instant" : "", sys.timerCount(),
                static_cast<long long>(sink % 7));
    bench::printMedianRatio(samples, "schedule rebuild", "filter + partial_sort of (time, id)");
    sys.dispose();
    store.dispose();
    return 0;
}
