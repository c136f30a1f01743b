// The calendar month view's per-rebuild gathering (notes by creation day, note and
// standalone reminders and due dates by day, notes by id, the selected day's notes) over
// 10,000 notes and 1,000 reminders, against a plain loop that only puts the same dates into
// per-day buckets; and the growth to ten times the data.
#include "main/calendar/calendar_labels.h"
#include "main/calendar/calendar_month_data.h"
#include "models/note/note_entry.h"
#include "support/ratio_reporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

#include <cstdio>

namespace zd {
namespace {

const QDateTime kBenchNow(QDate(2026, 12, 17), QTime(12, 0));

struct BenchData {
    CalendarNoteList notes;
    QList<StandaloneReminder> pending;
};

// `notes` notes created over two years; one in twenty has a reminder, one in forty a due
// date; as many standalone reminders as note reminders.
BenchData makeData(int notes) {
    QRandomGenerator rng(11);
    BenchData data;
    data.notes.reserve(notes);
    const qint64 now = kBenchNow.toMSecsSinceEpoch();
    const auto anyTime = [&] { return now - qint64(rng.bounded(730 * 24)) * 3'600'000 + qint64(rng.bounded(60)) * 60'000; };
    for (int i = 0; i < notes; ++i) {
        auto meta = std::make_shared<NoteMeta>(QStringLiteral("note %1").arg(i));
        meta->createdMs = anyTime();
        meta->updatedMs = *meta->createdMs + qint64(rng.bounded(1000)) * 60'000;
        if (i % 20 == 0)
            meta->remindAtMs = anyTime() + 30LL * 24 * 3'600'000;
        if (i % 40 == 1)
            meta->dueDateMs = anyTime();
        data.notes << std::make_shared<NoteEntry>(QStringLiteral("/vault/n%1.md.enc").arg(i), meta, QString());
    }
    for (int i = 0; i < notes / 20; ++i) {
        StandaloneReminder r;
        r.id = QStringLiteral("r%1").arg(i);
        r.title = QStringLiteral("reminder %1").arg(i);
        r.startAtMs = anyTime() + 30LL * 24 * 3'600'000;
        data.pending << r;
    }
    return data;
}

CalendarMonthInputs inputsFor(const BenchData &data) {
    CalendarMonthInputs in;
    in.month = kBenchNow.date();
    in.nowMs = kBenchNow.toMSecsSinceEpoch();
    in.firstDayOfWeek = 1;
    in.narrowed = data.notes;
    in.all = data.notes;
    in.pending = data.pending;
    return in;
}

// The same dates into per-day buckets and nothing else.
qsizetype plainBuckets(const BenchData &data) {
    QHash<QString, QList<qint64>> buckets;
    const auto put = [&buckets](qint64 ms) {
        buckets[calendarDayKey(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).date())].append(ms);
    };
    for (const auto &n : data.notes) {
        const NoteMeta &m = n->meta();
        put(m.createdMs.value_or(0));
        if (m.remindAtMs)
            put(*m.remindAtMs);
        if (m.dueDateMs)
            put(*m.dueDateMs);
    }
    for (const StandaloneReminder &r : data.pending)
        put(r.startAtMs);
    return buckets.size();
}

void compare(int notes, int rounds) {
    const BenchData data = makeData(notes);
    const CalendarMonthInputs in = inputsFor(data);
    const CalendarMonthData once = collectCalendarMonth(in);
    qsizetype reminders = 0;
    for (const auto &list : once.dayReminders)
        reminders += list.size();
    std::printf("%d notes, %lld reminders: %lld days with notes, %lld plain buckets\n", notes, (long long)reminders,
                (long long)once.dayNotes.size(), (long long)plainBuckets(data));
    bench::InterleavedRatio ratio("month rebuild over " + std::to_string(notes) + " notes",
                                  "plain bucketing of the same dates");
    ratio.run([&] { return bench::nanosecondsOf([&] { benchmark::DoNotOptimize(collectCalendarMonth(in)); }) / 1e9; },
              [&] { return bench::nanosecondsOf([&] { benchmark::DoNotOptimize(plainBuckets(data)); }) / 1e9; }, 2, rounds);
    ratio.print(3);
}

} // namespace
} // namespace zd

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv, 15);
    zd::compare(10'000, rounds);
    zd::bench::printGrowthRatio<qsizetype>(
        "month rebuild",
        [](int n) -> std::function<qsizetype()> {
            auto data = std::make_shared<zd::BenchData>(zd::makeData(n));
            auto in = std::make_shared<zd::CalendarMonthInputs>(zd::inputsFor(*data));
            return [data, in] { return zd::collectCalendarMonth(*in).dayNotes.size(); };
        },
        10'000, std::max(3, rounds / 3), 12);
    return 0;
}
