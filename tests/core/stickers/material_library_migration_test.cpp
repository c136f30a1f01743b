// Copying a vault's older sticker library into the material library: the marker and its
// counts, the elements that fail (wrong shapes, missing blobs, hostile ids that must never
// reach the blob reader), and the retry of passing failures at later openings.
#include "core/keychain/keychain.h"
#include "core/stickers/material_library_migration.h"
#include "core/stickers/material_library_service.h"

#include "support/qcoro_wait.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::wait;

namespace {

// Callers give each blob its own colour, because the library answers bytes it already holds with
// the existing item; two blobs of one colour would leave one item and upset the counts.
QByteArray png(QRgb colour) {
    QImage img(12, 12, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, "PNG"));
    return out;
}

// Without braces a UUID is 36 characters, the form the migration accepts after "user-". An id that
// is not a UUID, such as "abc", is refused before any blob is looked up.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Models one vault and one library over the life of a test. The vault folder holds the index and
// marker files, while blob contents come from the blobs map through reader(). support and keychain
// are declared before library because its initialiser uses both, and members are built in
// declaration order.
class MaterialLibraryMigrationTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a library that
    // did not open.
    void SetUp() override { ASSERT_TRUE(wait(library.init())); }

    void writeIndex(const Json &index) { writeIndexText(QByteArray::fromStdString(index.dump())); }
    // Takes raw bytes so a test can store text that is not valid JSON, which writeIndex() cannot
    // produce. Opening for writing alone truncates, so a second call replaces the index, and the
    // file is closed on return, before a migration reads it.
    void writeIndexText(const QByteArray &text) {
        QFile f(QDir(vault.path()).filePath(MaterialLibraryMigration::kIndexFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A missing marker comes back as JSON null. Looking up a key in that result gives null again,
    // which equals no number, so a count check fails instead of throwing.
    Json marker() const {
        QFile f(QDir(vault.path()).filePath(MaterialLibraryMigration::kMarkerFile));
        if (!f.open(QIODevice::ReadOnly))
            return Json();
        return Json::parse(f.readAll().toStdString());
    }
    bool hasMarker() const { return QFile::exists(QDir(vault.path()).filePath(MaterialLibraryMigration::kMarkerFile)); }
    // The vault's blobs by name; every name asked for is recorded.
    MaterialLibraryMigration::ReadLegacyBlob reader() {
        // The closure holds the captured this, so it must outlive the coroutine. In migrate() the
        // temporary reader lives until the end of the full expression, after wait() has returned.
        // The name is taken by value so the coroutine keeps its own copy.
        return [this](QString name) -> QCoro::Task<std::optional<QByteArray>> {
            // Recorded before the outcome is known, so look-ups that throw or find nothing count
            // as well.
            asked << name;
            // Two kinds of failure: an exception for a store that cannot be read, and nullopt for
            // a blob that is not there. The retry test expects both to be kept for a later
            // opening.
            if (lockedVault)
                throw std::runtime_error("vault is locked");
            if (!blobs.contains(name))
                co_return std::nullopt;
            co_return blobs.value(name);
        };
    }
    // Stands for one opening of the vault. Repeated calls share the library and the vault folder,
    // so the marker left by one call decides what the next one does.
    MaterialLibraryMigrationResult migrate() {
        return wait(MaterialLibraryMigration::tryMigrateFromVault(library, vault.path(), reader()));
    }
    int libraryCount() { return int(wait(library.listItems()).size()); }

    QTemporaryDir support;
    QTemporaryDir vault;
    MemoryKeychainBackend keychain;
    MaterialLibraryService library{support.path(), &keychain};
    QHash<QString, QByteArray> blobs;
    QStringList asked;
    bool lockedVault = false;
};

TEST_F(MaterialLibraryMigrationTest, CopiesTheOlderLibraryOnceAndLeavesTheMarker) {
    Json index = Json::array();
    const QRgb colours[] = {qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200)};
    for (int i = 0; i < 3; ++i) {
        const QString id = newId();
        // The two names differ: the index lists "user-<id>", while the blob is asked for as
        // "my_library/<id>".
        blobs.insert("my_library/" + id, png(colours[i]));
        index.push_back({{"resourceId", ("user-" + id).toStdString()}, {"displayName", "old " + std::to_string(i)}});
    }
    writeIndex(index);
    // Attached before the run, since a spy records only signals sent after it exists and would
    // miss the flag rising.
    QSignalSpy migrating(&library, &MaterialLibraryService::migratingChanged);

    const MaterialLibraryMigrationResult first = migrate();
    EXPECT_EQ(first.toString(), "MigrationResult(alreadyMigrated=false, noLegacyData=false, copied=3, failed=0, error=null)");
    EXPECT_EQ(libraryCount(), 3);
    QStringList names;
    for (const MaterialLibraryItem &item : wait(library.listItems())) {
        names << item.displayName;
        EXPECT_TRUE(item.resourceId.startsWith("user-"));
        EXPECT_EQ(MaterialLibraryMigration::legacyBlobId(item.resourceId).has_value(), true);
    }
    // Sorted because the library lists the newest item first, and the check is on the names rather
    // than their order.
    names.sort();
    EXPECT_EQ(names, (QStringList{"old 0", "old 1", "old 2"}));
    // The flag rose for the run and fell at its end.
    ASSERT_EQ(migrating.size(), 2);
    EXPECT_TRUE(migrating[0][0].toBool());
    EXPECT_FALSE(migrating[1][0].toBool());
    EXPECT_FALSE(library.migrating());
    const Json m = marker();
    EXPECT_EQ(m["version"], 1);
    EXPECT_EQ(m["copied"], 3);
    EXPECT_EQ(m["failed"], 0);
    EXPECT_TRUE(m["migratedAtMs"].is_number_integer());

    // Reopened: nothing is read or copied again.
    asked.clear();
    const MaterialLibraryMigrationResult again = migrate();
    // The index and the blobs are still in place, so the empty asked list shows that the run
    // stopped at the marker.
    EXPECT_TRUE(again.alreadyMigrated);
    EXPECT_EQ(again.copied, 0);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(libraryCount(), 3);
}

TEST_F(MaterialLibraryMigrationTest, AVaultWithoutAnOlderLibraryOrWithAnUnusableIndex) {
    const MaterialLibraryMigrationResult none = migrate();
    EXPECT_TRUE(none.noLegacyData);
    EXPECT_EQ(marker()["copied"], 0);
    EXPECT_TRUE(migrate().alreadyMigrated);

    // Not JSON: an error, no marker, tried again next time.
    QTemporaryDir other;
    // The first run left a marker even though it copied nothing. Without removing it, the next run
    // would answer alreadyMigrated and never look at the new index.
    QFile::remove(QDir(vault.path()).filePath(MaterialLibraryMigration::kMarkerFile));
    writeIndexText("[{\"resourceId\": ");
    const MaterialLibraryMigrationResult broken = migrate();
    ASSERT_TRUE(broken.error.has_value());
    EXPECT_TRUE(broken.error->startsWith("parse_failed: ")) << broken.error->toStdString();
    EXPECT_FALSE(hasMarker());
    // The flag has to fall on the error path too, not just after a full run.
    EXPECT_FALSE(library.migrating());

    // JSON but not an array: marked as having nothing.
    writeIndexText("{\"resourceId\": \"user-x\"}");
    EXPECT_TRUE(migrate().noLegacyData);
    EXPECT_TRUE(hasMarker());
}

TEST_F(MaterialLibraryMigrationTest, HostileElementsFailWithoutAnyReadOutsideTheLibraryBlobs) {
    const QString good = newId();
    blobs.insert("my_library/" + good, png(qRgb(10, 20, 30)));
    Json index = Json::array();
    // The last id begins with a complete UUID, so checking just the first 36 characters after the
    // prefix would let its path through.
    for (const char *id : {"user-../../x", "user-", "user-/etc/passwd", "user-..", "user-abc", "sticker-cat",
                           "user-00000000-0000-0000-0000-000000000000/../../x"})
        index.push_back({{"resourceId", id}});
    index.push_back({{"resourceId", 42}});
    index.push_back({{"resourceId", nullptr}});
    // A bare string is refused even though it holds the valid id; were it accepted, asked would
    // list that blob twice.
    index.push_back("user-" + good.toStdString());
    index.push_back(Json::array({1, 2}));
    index.push_back({{"displayName", "no id"}});
    index.push_back({{"resourceId", ("user-" + good).toStdString()}, {"displayName", 7}});
    writeIndex(index);

    const MaterialLibraryMigrationResult r = migrate();
    EXPECT_EQ(r.copied, 1);
    // Seven bad id strings, then a number, a null, a bare string, an array and an object without
    // an id: 7 + 5 = 12. The thirteenth element is the one copied.
    EXPECT_EQ(r.failed, 12);
    // Only the one id of the library's own shape was ever looked up.
    EXPECT_EQ(asked, QStringList{"my_library/" + good});
    const QList<MaterialLibraryItem> items = wait(library.listItems());
    ASSERT_EQ(items.size(), 1);
    // A display name of a wrong type is no name.
    EXPECT_TRUE(items[0].displayName.startsWith("Custom "));
    // Shapes that can never succeed are not kept for another try.
    EXPECT_TRUE(marker()["retryIds"].empty());
}

// Each id fails on its shape, so the run makes no blob reads, yet failed still reports the full
// 10000 instead of stopping at a cap.
TEST_F(MaterialLibraryMigrationTest, TenThousandElementsEndWithBoundedWork) {
    Json index = Json::array();
    for (int i = 0; i < 10000; ++i)
        index.push_back({{"resourceId", "user-../../" + std::to_string(i)}});
    writeIndex(index);
    const MaterialLibraryMigrationResult r = migrate();
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.failed, 10000);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(marker()["failed"], 10000);
}

TEST_F(MaterialLibraryMigrationTest, PassingFailuresAreTriedAgainAtLaterOpenings) {
    const QString a = newId(), b = newId(), missing = newId();
    blobs.insert("my_library/" + a, png(qRgb(1, 100, 1)));
    blobs.insert("my_library/" + b, png(qRgb(1, 1, 100)));
    // Two ids with blobs, one well-formed id without a blob, and one malformed id. The inner
    // double braces make each element an object with a single pair.
    writeIndex(Json::array({{{"resourceId", ("user-" + a).toStdString()}},
                            {{"resourceId", ("user-" + b).toStdString()}},
                            {{"resourceId", ("user-" + missing).toStdString()}},
                            {{"resourceId", "user-../../x"}}}));

    // First opening: the vault store cannot be read.
    lockedVault = true;
    const MaterialLibraryMigrationResult locked = migrate();
    EXPECT_EQ(locked.copied, 0);
    // The malformed id counts as failed but is not worth another try, so failed is 4 while
    // retryIds holds 3.
    EXPECT_EQ(locked.failed, 4);
    EXPECT_EQ(libraryCount(), 0);
    EXPECT_EQ(marker()["retryIds"].size(), 3u);

    // Next opening: the readable ones are copied; the hostile one is not asked for again.
    lockedVault = false;
    asked.clear();
    const MaterialLibraryMigrationResult retried = migrate();
    // A marker exists by now, but its retryIds is not empty, so the vault does not yet count as
    // migrated.
    EXPECT_FALSE(retried.alreadyMigrated);
    EXPECT_EQ(retried.copied, 2);
    // The counts cover this run alone: three ids tried, two copied, and the one without a blob
    // failed.
    EXPECT_EQ(retried.failed, 1);
    EXPECT_EQ(asked.size(), 3);
    EXPECT_FALSE(asked.contains("my_library/../../x"));
    EXPECT_EQ(libraryCount(), 2);
    EXPECT_EQ(marker()["retryIds"], Json::array({("user-" + missing).toStdString()}));

    // The blob turns up: copied; after that the vault counts as migrated.
    blobs.insert("my_library/" + missing, png(qRgb(100, 1, 1)));
    EXPECT_EQ(migrate().copied, 1);
    EXPECT_EQ(libraryCount(), 3);
    asked.clear();
    EXPECT_TRUE(migrate().alreadyMigrated);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(MaterialLibraryMigrationTest, AFullLibraryKeepsTheRestForLater) {
    for (int i = 0; i < MaterialLibraryService::kMaxItems; ++i) {
        QImage img(4, 4, QImage::Format_ARGB32);
        // Gives (0, 255, 7), then (1, 254, 7), and so on. The colours must differ, or addPng would
        // return an item already held and the library would never fill up.
        img.fill(qRgba(i, 255 - i, 7, 255));
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        ASSERT_FALSE(wait(library.addPng(bytes)).first.has_value());
    }
    const QString id = newId();
    blobs.insert("my_library/" + id, png(qRgb(222, 111, 0)));
    writeIndex(Json::array({{{"resourceId", ("user-" + id).toStdString()}}}));
    const MaterialLibraryMigrationResult full = migrate();
    // The blob itself is readable; it is the library that has no room. That counts as a passing
    // failure, so the id stays in retryIds.
    EXPECT_EQ(full.failed, 1);
    EXPECT_EQ(marker()["retryIds"].size(), 1u);

    // Room made: the next opening copies it.
    const QList<MaterialLibraryItem> items = wait(library.listItems());
    ASSERT_TRUE(wait(library.removeItem(items.last().resourceId)));
    EXPECT_EQ(migrate().copied, 1);
    EXPECT_TRUE(marker()["retryIds"].empty());
}

TEST_F(MaterialLibraryMigrationTest, ADisabledLibraryAnswersNotAvailable) {
    QTemporaryDir otherSupport;
    MaterialLibraryService closed(otherSupport.path(), &keychain); // never initialised
    // With an index present, the answer cannot come from a vault that has nothing to migrate.
    writeIndex(Json::array());
    const MaterialLibraryMigrationResult r =
        wait(MaterialLibraryMigration::tryMigrateFromVault(closed, vault.path(), reader()));
    EXPECT_EQ(r.error, QStringLiteral("not_available"));
    // Leaving no marker lets a later opening with a working library still do the copy.
    EXPECT_FALSE(hasMarker());
}

} // namespace
