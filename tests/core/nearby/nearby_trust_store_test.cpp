// The paired-device file: its form, loading of good, partial and damaged files, and the
// writes of add, touch and remove.
#include "core/nearby/nearby_trust_store.h"

#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// Every test gets its own temporary directory, removed with the fixture. Copies of damaged files
// land beside the store file, so searching this one directory finds them.
struct TrustFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("nearby_trust.json")); }
    // The ASSERT returns from this helper only, not from the calling test. The local QFile closes
    // on return, so the bytes are on disk before a store opens the path.
    void writeFile(const QByteArray &text) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing file and an empty one both give empty bytes, so absence has to be checked with
    // QFile::exists.
    QByteArray readFile() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList damagedCopies() const {
        return QDir(dir.path()).entryList({QStringLiteral("nearby_trust.json.damaged-*")}, QDir::Files);
    }
};

// Certificate and name are built from the fingerprint, so a mixed-up record shows in a comparison:
// "aa" gives "Device aa". The certificate body is no real one, as these tests treat it as plain
// text.
TrustedDevice device(const QString &fp, const QDateTime &pairedAt) {
    return TrustedDevice::paired(fp, QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB") + fp + QStringLiteral("\n-----END CERTIFICATE-----\n"),
                                 QStringLiteral("Device ") + fp, QStringLiteral("linux"), pairedAt);
}

QStringList fingerprints(const QList<TrustedDevice> &list) {
    QStringList out;
    for (const auto &d : list)
        out << d.fingerprint;
    return out;
}

// Local time with a non-zero millisecond part: it shows that the file keeps milliseconds and
// writes no zone suffix, as in 09:30:15.250.
const QDateTime kT0 = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 15, 250));

} // namespace

TEST_F(TrustFixture, NoFileIsAnEmptyStoreAndTheFirstAddWritesTheAgreedForm) {
    NearbyTrustStore store(path());
    EXPECT_TRUE(test::wait(store.list()).isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
    test::wait(store.add(device(QStringLiteral("aa"), kT0)));
    // The comparison is byte for byte, so key order, spacing and the absent last_seen_at all
    // count. In the raw literals \n stays a backslash and an n, which is the JSON escape and not a
    // line break.
    const QByteArray expected =
        R"({"version":1,"devices":[{"fingerprint":"aa","certificate_pem":"-----BEGIN CERTIFICATE-----\nMIIBaa\n-----END CERTIFICATE-----\n",)"
        R"("name":"Device aa","platform":"linux","paired_at":"2026-03-01T09:30:15.250"}]})";
    EXPECT_EQ(readFile(), expected);
    // Another run reads back what was written.
    NearbyTrustStore again(path());
    const auto found = test::wait(again.find(QStringLiteral("aa")));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, device(QStringLiteral("aa"), kT0));
    EXPECT_EQ(test::wait(again.find(QStringLiteral("bb"))), std::nullopt);
}

TEST_F(TrustFixture, LoadSkipsUnusableElementsAndFillsDefaults) {
    // Version 7 does not stop the load. The elements without a certificate, with an empty
    // fingerprint or of the wrong kind drop out singly, while a null name or unreadable date keeps
    // its element and takes a default.
    writeFile(R"({"version":7,"devices":[
        {"fingerprint":"aa","certificate_pem":"CA","name":"Desk","platform":"macos","paired_at":"2026-01-02T03:04:05.006",
         "last_seen_at":"2026-01-03T00:00:00.000123"},
        {"fingerprint":"bb","name":"no certificate"},
        {"fingerprint":"","certificate_pem":"CE"},
        "not an object",
        {"fingerprint":"cc","certificate_pem":"CC","name":null,"paired_at":"yesterday"},
        {"fingerprint":"dd","certificate_pem":"CD","paired_at":"2026-01-05T10:00:00Z"},
        {"fingerprint":"aa","certificate_pem":"CA2","name":"Desk again","paired_at":"2026-01-02T03:04:05.006"}]})");
    // Taken before the store exists, so it is a lower bound whether loading happens in the
    // constructor or at the first find.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    NearbyTrustStore store(path());
    const auto a = test::wait(store.find(QStringLiteral("aa")));
    const auto c = test::wait(store.find(QStringLiteral("cc")));
    const auto d = test::wait(store.find(QStringLiteral("dd")));
    EXPECT_EQ(test::wait(store.find(QStringLiteral("bb"))), std::nullopt);
    ASSERT_TRUE(a && c && d);
    EXPECT_EQ(a->certificatePem, QStringLiteral("CA2")); // the later element of the same fingerprint
    EXPECT_EQ(a->name, QStringLiteral("Desk again"));
    // The first "aa" had macos and a last-seen time, the second has neither. The later element
    // replaces the earlier one whole; nothing is merged.
    EXPECT_EQ(a->platform, QStringLiteral("unknown"));
    EXPECT_EQ(a->pairedAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6)));
    EXPECT_EQ(a->lastSeenAt, std::nullopt);
    EXPECT_EQ(c->name, QStringLiteral("Unknown Device"));
    EXPECT_EQ(c->platform, QStringLiteral("unknown"));
    EXPECT_GE(c->pairedAt, before); // unparsable: the time of loading
    EXPECT_LE(c->pairedAt, QDateTime::currentDateTime());
    // The trailing Z is honoured as UTC. QDateTime compares instants, so this holds in any local
    // zone.
    EXPECT_EQ(d->pairedAt, QDateTime(QDate(2026, 1, 5), QTime(10, 0), Qt::UTC));
    // Skipped elements do not make the file count as damaged.
    EXPECT_TRUE(damagedCopies().isEmpty());
}

TEST_F(TrustFixture, LastSeenWithMicrosecondsIsRead) {
    writeFile(R"({"devices":[{"fingerprint":"aa","certificate_pem":"C","last_seen_at":"2026-01-03T08:00:00.250123"}]})");
    NearbyTrustStore store(path());
    const auto a = test::wait(store.find(QStringLiteral("aa")));
    ASSERT_TRUE(a && a->lastSeenAt);
    EXPECT_EQ(a->lastSeenAt->time().hour(), 8);
    // The text has six fraction digits but QTime holds milliseconds; the tolerance of 1 allows for
    // either rounding or truncating .250123.
    EXPECT_NEAR(a->lastSeenAt->time().msec(), 250, 1);
}

// A file the store cannot use would be overwritten by the next pairing: it is kept aside.
TEST_F(TrustFixture, DamagedFileStartsEmptyAndIsKeptAside) {
    struct Case {
        const char *what;
        QByteArray text;
    };
    // A value of the wrong type in one element discards the whole list, unlike a null name or an
    // unparsable date string, which only falls back to a default.
    const Case cases[] = {
        {"a name that is a number", R"({"devices":[{"fingerprint":"aa","certificate_pem":"C","name":5}]})"},
        {"a pairing time that is a number", R"({"devices":[{"fingerprint":"aa","certificate_pem":"C","paired_at":1}]})"},
        {"torn JSON", R"({"devices":[{"fingerprint":"aa","certif)"},
        {"devices not a list", R"({"devices":{"aa":1}})"},
    };
    for (const Case &k : cases) {
        // Copies from the previous case are cleared first, so the count of one below belongs to
        // this case alone.
        for (const QString &old : damagedCopies())
            QFile::remove(dir.filePath(old));
        writeFile(k.text);
        NearbyTrustStore store(path());
        EXPECT_TRUE(test::wait(store.list()).isEmpty()) << k.what;
        EXPECT_EQ(readFile(), k.text) << k.what; // untouched until a write
        const QStringList aside = damagedCopies();
        // Must stop the test on a mismatch, since front() needs a non-empty list.
        ASSERT_EQ(aside.size(), 1) << k.what;
        QFile copy(dir.filePath(aside.front()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), k.text) << k.what;
        test::wait(store.add(device(QStringLiteral("bb"), kT0)));
        EXPECT_TRUE(readFile().contains("\"bb\"")) << k.what;
    }
}

TEST_F(TrustFixture, ListIsNewestFirstWhileTheFileKeepsFirstAddedOrder) {
    NearbyTrustStore store(path());
    test::wait(store.add(device(QStringLiteral("one"), kT0)));
    test::wait(store.add(device(QStringLiteral("two"), kT0.addSecs(60))));
    test::wait(store.add(device(QStringLiteral("three"), kT0.addSecs(120))));
    EXPECT_EQ(fingerprints(test::wait(store.list())), (QStringList{"three", "two", "one"}));
    // Pairing again with a stored fingerprint replaces it in place, without last-seen time.
    test::wait(store.touch(QStringLiteral("one")));
    ASSERT_TRUE(test::wait(store.find(QStringLiteral("one")))->lastSeenAt);
    // The new pairing time, 300 s after kT0, moves "one" ahead of "three" at 120 s in the list,
    // while its place in the file stays first. Reversing the file order would give three, two, one
    // instead.
    test::wait(store.add(device(QStringLiteral("one"), kT0.addSecs(300))));
    EXPECT_EQ(fingerprints(test::wait(store.list())), (QStringList{"one", "three", "two"}));
    const auto doc = nlohmann::ordered_json::parse(readFile().toStdString());
    QStringList order;
    for (const auto &d : doc["devices"])
        order << QString::fromStdString(d["fingerprint"].get<std::string>());
    EXPECT_EQ(order, (QStringList{"one", "two", "three"}));
    // Index 0 is "one", as the order check has just shown. The touch above gave it a last-seen
    // time, so the missing key proves that pairing again dropped it.
    EXPECT_FALSE(doc["devices"][0].contains("last_seen_at"));
}

TEST_F(TrustFixture, TouchAndRemoveOfUnknownDevicesWriteNothing) {
    NearbyTrustStore store(path());
    test::wait(store.add(device(QStringLiteral("aa"), kT0)));
    const QByteArray before = readFile();
    int writes = 0;
    // Returning true lets each step go on. Counting only TempOpened gives one per write, however
    // many steps a write reports.
    setAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const QString &) {
        writes += step == AtomicWriteStep::TempOpened;
        return true;
    });
    test::wait(store.touch(QStringLiteral("zz")));
    test::wait(store.remove(QStringLiteral("zz")));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(readFile(), before);

    const QDateTime start = QDateTime::currentDateTime().addMSecs(-1);
    test::wait(store.touch(QStringLiteral("aa")));
    EXPECT_EQ(writes, 1);
    // A second store has to take the time from the file, so this shows that touch saved it and did
    // not just change memory.
    NearbyTrustStore reread(path());
    const auto seen = test::wait(reread.find(QStringLiteral("aa")));
    ASSERT_TRUE(seen && seen->lastSeenAt);
    EXPECT_GE(*seen->lastSeenAt, start);
    test::wait(store.remove(QStringLiteral("aa")));
    EXPECT_EQ(writes, 2);
    setAtomicWriteFaultHookForTesting(nullptr);
    // Removing the last device leaves a valid file with an empty list; the file itself is not
    // deleted.
    EXPECT_EQ(readFile(), QByteArray(R"({"version":1,"devices":[]})"));
}

TEST_F(TrustFixture, AFailedWriteReachesTheCallerAndKeepsTheOldFile) {
    NearbyTrustStore store(path());
    test::wait(store.add(device(QStringLiteral("aa"), kT0)));
    const QByteArray before = readFile();
    // Returning false just before the rename fails the write at its last moment: the new content
    // never takes the place of the old file.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::BeforeRename; });
    // EXPECT and not ASSERT, so the hook is cleared below even when nothing is thrown.
    EXPECT_THROW(test::wait(store.add(device(QStringLiteral("bb"), kT0))), IoError);
    setAtomicWriteFaultHookForTesting(nullptr);
    EXPECT_EQ(readFile(), before);
    // After the failure memory and file differ: the store finds "bb", the file still lists only
    // "aa".
    EXPECT_TRUE(test::wait(store.find(QStringLiteral("bb")))); // the change stays in memory
}
