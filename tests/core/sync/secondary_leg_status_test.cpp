// The stored status of an extra sync endpoint, its staleness, the cut error text and the
// board's notifications.
#include "core/sync/secondary_leg_status.h"
#include "support/qcoro_wait.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace zd::sync {
namespace {

// Checks the status of an extra endpoint as it's saved to a real file and loaded again, as it's
// parsed from good and bad JSON, and as it's judged for staleness. Saving and loading are
// coroutines, so test::wait runs them to their end before the file is looked at. The board test
// drives one object through clear and publish and counts its signals. This fingerprint serves both
// as a folder name and as the board's key.
const QString kLegFp = QString(64, QLatin1Char('a'));

TEST(SecondaryLegStatus, RoundTripsThroughTheFileWithoutTheError) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    SecondaryLegStatus s;
    s.fp = kLegFp;
    s.label = QStringLiteral("Home NAS");
    // The 250 ms and the +01:00 offset show that the moment survives the file: it is 09:00:00.250
    // UTC, and the success 90 s later 09:01:30.250 UTC. QDateTime compares moments, so the file
    // may use another offset.
    s.configuredAt = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.250+01:00"), Qt::ISODateWithMs);
    s.lastSuccessAt = s.configuredAt.addSecs(90);
    s.lastError = QStringLiteral("HTTP 500");
    test::wait(saveSecondaryLegStatus(tmp.path(), s));
    const QString file = secondaryLegStatusFile(tmp.path(), kLegFp);
    EXPECT_EQ(file, tmp.path() + QStringLiteral("/.sync/endpoints/") + kLegFp + QStringLiteral("/leg_status.json"));
    ASSERT_TRUE(QFileInfo::exists(file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    // The error is set in memory but must not reach the disk, neither its text nor its key, so a
    // loaded status starts without one.
    EXPECT_FALSE(bytes.contains("HTTP 500")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("lastError"));

    const std::optional<SecondaryLegStatus> back = test::wait(loadSecondaryLegStatus(tmp.path(), kLegFp));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->fp, kLegFp);
    EXPECT_EQ(back->label, s.label);
    EXPECT_EQ(back->configuredAt, s.configuredAt);
    ASSERT_TRUE(back->lastSuccessAt.has_value());
    EXPECT_EQ(*back->lastSuccessAt, *s.lastSuccessAt);
    EXPECT_FALSE(back->lastError.has_value());

    // A status that never succeeded has no "lastSuccessAt" key at all.
    s.lastSuccessAt.reset();
    EXPECT_FALSE(s.toJson().contains("lastSuccessAt"));
    // Nothing stored: none; a damaged file: none.
    EXPECT_FALSE(test::wait(loadSecondaryLegStatus(tmp.path(), QString(64, QLatin1Char('b')))).has_value());
    // Truncate empties the good file first, so only the beginning of an object remains and parsing
    // must fail.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{\"fp\": ");
    f.close();
    EXPECT_FALSE(test::wait(loadSecondaryLegStatus(tmp.path(), kLegFp)).has_value());
}

TEST(SecondaryLegStatus, FromJsonNeedsTextsAndATime) {
    // hasSuccess is read only if the status is valid. An unreadable lastSuccessAt such as "soon"
    // costs just that field, while a bad or absent configuredAt, or an fp or label that isn't a
    // string, rejects the whole status.
    struct Case {
        const char *json;
        bool valid;
        bool hasSuccess;
    };
    const Case cases[] = {
        {R"({"fp":"f","label":"L","configuredAt":"2026-01-02T03:04:05.000Z"})", true, false},
        {R"({"fp":"f","label":"L","configuredAt":"2026-01-02T03:04:05.000Z","lastSuccessAt":"2026-01-03T00:00:00Z"})",
         true, true},
        {R"({"fp":"f","label":"L","configuredAt":"2026-01-02T03:04:05.000Z","lastSuccessAt":"soon"})", true, false},
        {R"({"fp":"f","label":"L","configuredAt":"yesterday"})", false, false},
        {R"({"fp":"f","label":"L"})", false, false},
        {R"({"fp":7,"label":"L","configuredAt":"2026-01-02T03:04:05.000Z"})", false, false},
        {R"({"fp":"f","label":null,"configuredAt":"2026-01-02T03:04:05.000Z"})", false, false},
        {R"(["fp","label"])", false, false},
    };
    for (const Case &c : cases) {
        const std::optional<Json> j = parseJson(QByteArray(c.json));
        ASSERT_TRUE(j.has_value()) << c.json;
        const std::optional<SecondaryLegStatus> s = SecondaryLegStatus::fromJson(*j);
        EXPECT_EQ(s.has_value(), c.valid) << c.json;
        if (s) {
            EXPECT_EQ(s->lastSuccessAt.has_value(), c.hasSuccess) << c.json;
        }
    }
}

TEST(SecondaryLegStatus, StaleAfterMoreThanADay) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-05-10T12:00:00Z"), Qt::ISODate);
    // Both ages are seconds before now. Without a success the age counts from configuredAt: 86400
    // s is fresh, 86401 s is stale. With one, the success decides, so an endpoint set up 90 days
    // ago is fresh if it succeeded 3600 s ago.
    struct Case {
        qint64 configuredAgo;
        std::optional<qint64> successAgo;
        bool stale;
    };
    const Case cases[] = {
        {23 * 3600, std::nullopt, false},
        {24 * 3600, std::nullopt, false}, // exactly a day is not more than a day
        {24 * 3600 + 1, std::nullopt, true},
        {90 * 24 * 3600, 24 * 3600 + 1, true},
        {90 * 24 * 3600, 3600, false},
    };
    for (const Case &c : cases) {
        SecondaryLegStatus s;
        s.configuredAt = now.addSecs(-c.configuredAgo);
        if (c.successAgo)
            s.lastSuccessAt = now.addSecs(-*c.successAgo);
        EXPECT_EQ(secondaryLegStale(now, s), c.stale) << c.configuredAgo << " " << c.successAgo.value_or(-1);
    }
}

TEST(SecondaryLegStatus, ErrorsAreCutTo120Characters) {
    EXPECT_EQ(shortLegError(QString(120, QLatin1Char('x'))), QString(120, QLatin1Char('x')));
    // Of these 500 characters the cut keeps the first 117, all y, and adds three dots, which makes
    // 120 again. A z in the result would mean that the cut came too late.
    const QString longText = QString(117, QLatin1Char('y')) + QString(383, QLatin1Char('z'));
    EXPECT_EQ(shortLegError(longText), QString(117, QLatin1Char('y')) + QStringLiteral("..."));
}

TEST(SecondaryLegStatusBoard, EveryChangeNotifiesOnceAndAnEmptyClearNotAtAll) {
    SecondaryLegStatusBoard board;
    int changes = 0;
    QObject::connect(&board, &SecondaryLegStatusBoard::changed, [&] { ++changes; });
    // An empty board has nothing to drop, so clear stays silent here; the same call further down,
    // with one entry, must signal.
    board.clear();
    EXPECT_EQ(changes, 0);
    SecondaryLegStatus s;
    s.fp = kLegFp;
    s.label = QStringLiteral("A");
    board.publish(s);
    // The same fp replaces the entry instead of adding one, but still counts as a change.
    s.label = QStringLiteral("B");
    board.publish(s);
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(board.statuses().size(), 1);
    EXPECT_EQ(board.statuses().value(kLegFp).label, QStringLiteral("B"));
    board.clear();
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(board.statuses().isEmpty());
}

} // namespace
} // namespace zd::sync
