// The user stickers of a decoration list reach the vault as blobs named by the SHA-256 of
// their bytes, over a real vault store in a temporary folder and a real material library.
#include "services/decorations/decoration_materializer.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/keychain/keychain.h"
#include "core/stickers/material_library_service.h"
#include "services/vault/vault_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QImage>

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

// Encodes a 24 by 24 image of one colour in memory. Different colours give different bytes, and so
// different hashes.
QByteArray pngBytes(QRgb colour) {
    QImage img(24, 24, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, "PNG"));
    return out;
}

// Lowercase hex, the form in which the tests expect hashes in extras and in blob file names.
QString sha256(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Fills anchor, transform and lock with distinct values, so a field dropped while a record is
// copied shows up in a comparison. With no extras given, the JSON value is null and d.extras stays
// at its default.
Decoration sticker(const QString &id, const QString &resourceId, Json extras = nullptr) {
    Decoration d;
    d.id = id;
    d.resourceId = resourceId;
    d.anchor.blockId = QStringLiteral("p1");
    d.anchor.rel = AnchorRelation::after;
    d.anchor.dx = 30;
    d.anchor.dy = 4;
    d.transform = DecorationTransform(0.5, 0.2, 3, 0.4);
    d.locked = true;
    if (!extras.is_null())
        d.extras = makeDecorationExtras(std::move(extras));
    return d;
}

// Searches the log lines for a piece of text. It is used both to find an expected message and to
// prove that a full resource id was not logged.
bool logHas(const QString &needle) {
    const QStringList lines = DiagnosticLog::instance().entries();
    return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(needle); });
}

class DecorationMaterializerTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        library = std::make_unique<MaterialLibraryService>(support.path(), &libraryKeychain);
        ASSERT_TRUE(wait(library->init()));
    }
    // The first half of the pair is an error text and the second the stored record. On failure
    // this returns an empty id after recording the error, so the test goes on.
    QString addImage(const QByteArray &bytes) {
        const auto added = wait(library->addPng(bytes));
        EXPECT_FALSE(added.first) << added.first.value_or(QString()).toStdString();
        return added.second ? added.second->resourceId : QString();
    }
    // Hands out plain pointers; the fixture keeps ownership, and tests build their own pair to
    // leave out the repo or swap the library.
    MaterializerSources sources() const { return {repo.get(), library.get()}; }
    // Where the sealed blob lies on disk. Tests use it to look at, or delete, the file without
    // going through the repo.
    QString blobFile(const QString &hash) const {
        return path(QStringLiteral("decoration_blobs/") + hash + QStringLiteral(".png.enc.json"));
    }
    // Reads through the repo, so the result is the unsealed image, unlike the raw file behind
    // blobFile().
    std::optional<QByteArray> blob(const QString &hash) {
        return wait(repo->readVaultBlob(DecorationMaterializer::blobKey(hash)));
    }

    std::unique_ptr<EncryptedRepo> repo;
    // Members are destroyed in reverse order, so the library goes first, then the keychain whose
    // address it was given, then the folder it works in.
    QTemporaryDir support;
    MemoryKeychainBackend libraryKeychain;
    std::unique_ptr<MaterialLibraryService> library;
};

TEST_F(DecorationMaterializerTest, UserStickersGetTheirImageStoredInTheVaultAndItsHashInTheExtras) {
    const QByteArray red = pngBytes(qRgba(220, 10, 10, 255));
    const QByteArray blue = pngBytes(qRgba(10, 10, 220, 255));
    const QString redId = addImage(red);
    const QString blueId = addImage(blue);
    const QList<Decoration> list{
        sticker(QStringLiteral("plain"), redId),
        sticker(QStringLiteral("icon"), QStringLiteral("sticker-star"), Json{{"tint_color", "#FF0000"}}),
        // A hash in capital letters is no valid hash: materialised again.
        sticker(QStringLiteral("upper"), blueId, Json{{"sha256", sha256(blue).toUpper().toStdString()}, {"text", "sea"}}),
        // Gone from the library: kept as it is.
        sticker(QStringLiteral("gone"), QStringLiteral("user-00000000-0000-0000-0000-000000000000")),
    };

    const MaterializeResult result =
        wait(DecorationMaterializer::materializeInsertedUserStickers(list, true, sources()));

    ASSERT_TRUE(result.changed);
    ASSERT_EQ(result.decorations.size(), 4);
    const Decoration &plain = result.decorations[0];
    // The list's first record had no extras, so clearing them on the result must give back exactly
    // the original.
    EXPECT_EQ(decorationExtraString(plain.extras, "sha256"), sha256(red));
    // Every other field of the record stays.
    EXPECT_EQ(plain.copyWith({.clearExtras = true}), list[0]);
    EXPECT_EQ(result.decorations[1], list[1]);
    const Decoration &upper = result.decorations[2];
    EXPECT_EQ(decorationExtraString(upper.extras, "sha256"), sha256(blue));
    // Only the hash key is replaced; other keys in the extras survive.
    EXPECT_EQ(decorationExtraString(upper.extras, "text"), QStringLiteral("sea"));
    EXPECT_EQ(result.decorations[3], list[3]);
    // The vault holds the bytes under their hash, sealed.
    EXPECT_TRUE(QFileInfo::exists(blobFile(sha256(red))));
    EXPECT_EQ(blob(sha256(red)), red);
    EXPECT_EQ(blob(sha256(blue)), blue);
    // Skips the first 16 bytes, which are the same for PNG files in general, and looks for the 24
    // that follow. Finding them would mean that the image was stored in the clear.
    EXPECT_FALSE(readBytes(blobFile(sha256(red))).contains(red.mid(16, 24)));

    // Done once, nothing is left to do.
    const MaterializeResult again =
        wait(DecorationMaterializer::materializeInsertedUserStickers(result.decorations, true, sources()));
    EXPECT_FALSE(again.changed);
    // Equal data pointers mean that both lists share one buffer. With nothing to change, the input
    // list itself comes back, not an equal copy.
    EXPECT_EQ(again.decorations.constData(), result.decorations.constData());
}

TEST_F(DecorationMaterializerTest, WithoutSyncOrUserStickersTheSameListComesBackAndNothingIsWritten) {
    const QString redId = addImage(pngBytes(qRgba(220, 10, 10, 255)));
    struct Case {
        const char *name;
        QList<Decoration> list;
        bool sync;
    };
    // Each row lacks one thing the work needs: sync, a user sticker, or an image that the library
    // still has.
    const QList<Case> cases{
        {"sync off", {sticker(QStringLiteral("a"), redId)}, false},
        {"no user sticker", {sticker(QStringLiteral("b"), QStringLiteral("sticker-star"))}, true},
        {"only a missing image", {sticker(QStringLiteral("c"), QStringLiteral("user-missing-image-id-0001"))}, true},
    };
    for (const Case &c : cases) {
        const MaterializeResult r = wait(DecorationMaterializer::materializeInsertedUserStickers(c.list, c.sync, sources()));
        EXPECT_FALSE(r.changed) << c.name;
        EXPECT_EQ(r.decorations.constData(), c.list.constData()) << c.name;
        // The backfill has to meet the same promise as the insert path: no change flag and the
        // same list buffer.
        const MaterializeResult b = wait(DecorationMaterializer::lazyBackfill(c.list, c.sync, sources()));
        EXPECT_FALSE(b.changed) << c.name;
        EXPECT_EQ(b.decorations.constData(), c.list.constData()) << c.name;
    }
    // Not even the blob folder may be created by these runs.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("decoration_blobs"))));
}

TEST_F(DecorationMaterializerTest, AStoreThatCannotWriteIsLoggedAndTheStickerKept) {
    const QString redId = addImage(pngBytes(qRgba(220, 10, 10, 255)));
    const QList<Decoration> list{sticker(QStringLiteral("a"), redId), sticker(QStringLiteral("b"), QStringLiteral("sticker-star"))};

    // The repo pointer is null while the library still works, so the image can be found but not
    // stored. The failure is logged and reported as no change, not thrown to the caller.
    const MaterializeResult none =
        wait(DecorationMaterializer::materializeInsertedUserStickers(list, true, {nullptr, library.get()}));
    EXPECT_FALSE(none.changed);
    EXPECT_EQ(none.decorations, list);
    // The log shows the first eight characters of the id and its length, the same shortened form
    // that redact() gives.
    EXPECT_TRUE(logHas(QStringLiteral("[DecorationMaterializer] materialize failed for ") + redId.left(8) + QStringLiteral("…(") +
                       QString::number(redId.size()) + QStringLiteral("): EncryptedRepo not initialized")));
    // The resource id is never written out whole.
    EXPECT_FALSE(logHas(redId));
}

// The library's file holds other bytes than its index recorded: the blob is named by the bytes
// that were read, and the mismatch is logged.
TEST_F(DecorationMaterializerTest, BytesThatDisagreeWithTheLibraryIndexAreStoredUnderTheirOwnHash) {
    const QByteArray red = pngBytes(qRgba(220, 10, 10, 255));
    const QByteArray blue = pngBytes(qRgba(10, 10, 220, 255));
    const QString redId = addImage(red);
    const QString blueId = addImage(blue);
    const QString blobs = QDir(support.path()).filePath(QStringLiteral("material_library/blobs/"));
    // A library file is named by the id without its "user-" prefix, plus ".bin".
    const auto fileOf = [&](const QString &id) { return blobs + id.mid(QStringLiteral("user-").size()) + QStringLiteral(".bin"); };
    const QString redFile = fileOf(redId);
    ASSERT_TRUE(QFileInfo::exists(redFile));
    // QFile::copy does not overwrite, so the red file has to go before the blue bytes can take its
    // place.
    ASSERT_TRUE(QFile::remove(redFile));
    ASSERT_TRUE(QFile::copy(fileOf(blueId), redFile));
    // A library opened afresh reads the file, not bytes it kept from the add.
    MaterialLibraryService fresh(support.path(), &libraryKeychain);
    ASSERT_TRUE(wait(fresh.init()));
    // Confirms the setup: the index still reports the red hash although the file now holds the
    // blue image.
    ASSERT_EQ(wait(fresh.sha256ForResourceId(redId)), sha256(red));

    const MaterializeResult result = wait(DecorationMaterializer::materializeInsertedUserStickers(
        {sticker(QStringLiteral("r"), redId)}, true, {repo.get(), &fresh}));
    ASSERT_TRUE(result.changed);
    // The hash comes from the bytes actually read, so the blob's name and its content agree.
    EXPECT_EQ(decorationExtraString(result.decorations[0].extras, "sha256"), sha256(blue));
    EXPECT_EQ(blob(sha256(blue)), blue);
    // Nothing may be stored under the hash from the index, since those bytes were never read.
    EXPECT_FALSE(QFileInfo::exists(blobFile(sha256(red))));
    EXPECT_TRUE(logHas(QStringLiteral("[DecorationMaterializer] manifest sha mismatch for ") + redId.left(8)));
    EXPECT_FALSE(logHas(redId));
}

TEST_F(DecorationMaterializerTest, APendingHealReadsEveryBlobBackAndRestoresOnlyThoseThatDoNotRead) {
    const QByteArray red = pngBytes(qRgba(220, 10, 10, 255));
    const QByteArray blue = pngBytes(qRgba(10, 10, 220, 255));
    const QString redId = addImage(red);
    const QString blueId = addImage(blue);
    const QList<Decoration> first = wait(DecorationMaterializer::materializeInsertedUserStickers(
                                             {sticker(QStringLiteral("r"), redId), sticker(QStringLiteral("b"), blueId)}, true,
                                             sources()))
                                        .decorations;
    // The blue blob is lost, and the red record carries a stale (valid) hash whose blob is gone.
    ASSERT_TRUE(QFile::remove(blobFile(sha256(blue))));
    // Sixty-four zeros pass isValidHash(), so the form of the hash gives no hint that its blob is
    // missing.
    const QString stale(64, QLatin1Char('0'));
    const QList<Decoration> list{first[0].copyWith({.extras = makeDecorationExtras(Json{{"sha256", stale.toStdString()}})}),
                                 first[1]};

    // Every hash valid and no heal pending: nothing is read back.
    const MaterializeResult quiet = wait(DecorationMaterializer::lazyBackfill(list, true, sources()));
    EXPECT_FALSE(quiet.changed);
    // The blue blob is still missing, which shows that the backfill trusted the hashes and did not
    // look at the vault.
    EXPECT_FALSE(QFileInfo::exists(blobFile(sha256(blue))));

    // This marker file is what makes a heal pending; the call after it takes the same list and now
    // acts on it.
    writeBytes(path(QStringLiteral(".keyguard/decoration_heal_pending")), QByteArray());
    const MaterializeResult healed = wait(DecorationMaterializer::lazyBackfill(list, true, sources()));
    ASSERT_TRUE(healed.changed);
    // The stale hash is replaced by one computed from the library's image, found through the
    // resource id.
    EXPECT_EQ(decorationExtraString(healed.decorations[0].extras, "sha256"), sha256(red));
    // Same hash, blob written again: the record is kept.
    EXPECT_EQ(healed.decorations[1], list[1]);
    EXPECT_EQ(blob(sha256(blue)), blue);
    EXPECT_TRUE(wait(DecorationMaterializer::blobIsReadable(sha256(red), sources())));
    EXPECT_FALSE(wait(DecorationMaterializer::blobIsReadable(stale, sources())));
    // Without a repo the answer is false, not an exception.
    EXPECT_FALSE(wait(DecorationMaterializer::blobIsReadable(sha256(red), {nullptr, library.get()})));
}

// The limit is twelve characters: "123456789012" stays whole, while one more gives the first
// eight, an ellipsis and the full length in brackets. The 41-character id therefore ends in (41),
// its length before the cut.
TEST(DecorationMaterializerRedact, CutsLongIdsAndKeepsShortOnes) {
    struct Case {
        QString in, out;
    };
    const QList<Case> cases{
        {QStringLiteral("user-3f2a9c1e-0000-4000-8000-0123456789ab"), QStringLiteral("user-3f2…(41)")},
        {QStringLiteral("123456789012"), QStringLiteral("123456789012")},
        {QStringLiteral("1234567890123"), QStringLiteral("12345678…(13)")},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecorationMaterializer::redact(c.in), c.out) << c.in.toStdString();
    // No "user-" prefix is needed; length alone decides whether an id is cut.
    EXPECT_EQ(DecorationMaterializer::redact(QString(36, QLatin1Char('x'))), QStringLiteral("xxxxxxxx…(36)"));
}

// Capitals are refused, not converted, which is why a record with an uppercase hash is
// materialised again.
TEST(DecorationMaterializerHash, OnlySixtyFourLowercaseHexDigitsAreAHash) {
    EXPECT_TRUE(DecorationMaterializer::isValidHash(QString(64, QLatin1Char('a'))));
    EXPECT_FALSE(DecorationMaterializer::isValidHash(QString(64, QLatin1Char('A'))));
    EXPECT_FALSE(DecorationMaterializer::isValidHash(QString(63, QLatin1Char('a'))));
    EXPECT_FALSE(DecorationMaterializer::isValidHash(QString(65, QLatin1Char('a'))));
    // The length is right here, so only the "g" can be the reason for the refusal.
    EXPECT_FALSE(DecorationMaterializer::isValidHash(QString(63, QLatin1Char('a')) + QLatin1Char('g')));
}

} // namespace
