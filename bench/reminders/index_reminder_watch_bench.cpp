// What following the reminder fields adds to an index write: reading the fields of every
// record and comparing them with the last write's, against the serialisation of the same
// index that every write does anyway, over the same records in the same run. The index has
// 100,000 notes (ZD_BENCH_NOTES), one in twenty with a reminder; between two writes one
// reminder moves.
#include "services/vault/index_reminder_fields.h"
#include "services/vault/vault_index.h"
#include "support/ratio_reporter.h"

#include <QCoreApplication>
#include <QUuid>
#include <cstdlib>

using namespace zd;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int notes = std::getenv("ZD_BENCH_NOTES") ? std::atoi(std::getenv("ZD_BENCH_NOTES")) : 100'000;
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 9;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    VaultIndex index;
    QList<IndexRecord> records;
    records.reserve(notes);
    for (int i = 0; i < notes; ++i) {
        IndexRecord r;
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r.title = QStringLiteral("Note number %1 with a title of usual length").arg(i);
        r.created = 1'700'000'000'000 + i;
        r.updated = r.created + 1000;
        r.tags = {QStringLiteral("tag-a"), QStringLiteral("tag-b")};
        if (i % 20 == 0)
            r.remindAt = r.created + 86'400'000;
        records.append(std::move(r));
    }
    index.adoptRecords(records);
    IndexReminderWatch watch;
    watch.reset(IndexReminderWatch::take(index.records()), 0);
    qint64 generation = 0;
    qint64 sink = 0;
    bench::PairedSamples samples;
    for (int round = 0; round < rounds; ++round) {
        *index.records()[(round * 20) % notes].remindAt += 60'000;
        bench::addRound(
            samples,
            [&] {
                return bench::nanosecondsOf([&] {
                    sink += watch.advance(IndexReminderWatch::take(index.records()), ++generation).size();
                });
            },
            [&] { return bench::nanosecondsOf([&] { sink += index.serialize().size() & 0xff; }); });
    }
    std::printf("%d notes, %d with a reminder (checksum %lld)\n", notes, notes / 20, static_cast<long long>(sink % 7));
    bench::printMedianRatio(samples, "reminder fields taken and compared", "index serialised");
    return 0;
}
