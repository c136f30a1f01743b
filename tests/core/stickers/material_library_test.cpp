/*
 * Exercises the material library from adding an image to reading it back, along with its limits,
 * refusals and byte cache. Most tests start from a Library, which owns a temporary folder, an
 * in-memory keychain and a service already initialised over them; added() then stores an image and
 * reports a failure if no item comes back. addPng answers a pair, an error token or the item, and
 * needs a successful init() first. reopen() builds a second service on the same folder and
 * keychain, so what it returns must have come from disk and not from the first service's memory.
 */
#include "core/keychain/keychain.h"
#include "core/stickers/material_library_service.h"

#include "support/qcoro_wait.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Encodes in memory, so tests can ask for sizes past the limits, such as 2049 by 1. Different
// colours give different bytes, which matters wherever a test needs separate items.
QByteArray imageBytes(int w, int h, QRgb colour, const char *format = "PNG") {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    img.setPixel(0, 0, qRgba(1, 2, 3, 255)); // keeps the file from compressing to nothing
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, format));
    return out;
}

// QDir::Hidden is needed because the manifest's name starts with a dot. Without it the folder
// listing would lack that file, and a check that nothing was written could miss it.
QStringList filesUnder(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// Files that cannot be opened are skipped, so a false answer speaks for the readable ones.
bool anyFileContains(const QString &root, const QByteArray &needle) {
    for (const QString &path : filesUnder(root)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}

// support and keychain come before service because its initialiser uses both; destruction runs in
// reverse, so the service goes first. A service from reopen() is handed a pointer to the same
// keychain and should be gone before its Library.
struct Library {
    QTemporaryDir support;
    MemoryKeychainBackend keychain;
    std::unique_ptr<MaterialLibraryService> service = std::make_unique<MaterialLibraryService>(support.path(), &keychain);
    // EXPECT rather than ASSERT, because the ASSERT macros return from the function and cannot be
    // used in a constructor.
    Library() { EXPECT_TRUE(zd::test::wait(service->init())); }
    // A second process on the same machine: same folder, same keychain.
    std::unique_ptr<MaterialLibraryService> reopen() {
        auto s = std::make_unique<MaterialLibraryService>(support.path(), &keychain);
        EXPECT_TRUE(zd::test::wait(s->init()));
        return s;
    }
};

using AddResult = std::pair<std::optional<QString>, std::optional<MaterialLibraryItem>>;

// Returns a value, so it cannot use ASSERT. After a failed add the token is printed and the caller
// goes on with a default item.
MaterialLibraryItem added(MaterialLibraryService &s, const QByteArray &bytes, std::optional<QString> name = std::nullopt) {
    const AddResult r = zd::test::wait(s.addPng(bytes, std::move(name)));
    EXPECT_FALSE(r.first) << r.first.value_or(QString()).toStdString();
    EXPECT_TRUE(r.second);
    return r.second.value_or(MaterialLibraryItem{});
}

} // namespace

TEST(MaterialLibrary, AddsListsReadsAndKeepsEverythingSealedOnDisk) {
    Library lib;
    MaterialLibraryService &s = *lib.service;
    QSignalSpy revisions(&s, &MaterialLibraryService::revisionChanged);
    const QByteArray red = imageBytes(32, 32, qRgba(200, 0, 0, 255));
    // A JPEG is accepted as well, whatever the name addPng suggests, and must come back byte for
    // byte like a PNG.
    const QByteArray blue = imageBytes(16, 8, qRgba(0, 0, 200, 255), "JPEG");
    const MaterialLibraryItem first = added(s, red, QStringLiteral("Red"));
    const MaterialLibraryItem second = added(s, blue);
    EXPECT_EQ(revisions.count(), 2);
    EXPECT_TRUE(first.resourceId.startsWith("user-"));
    // "user-" is 5 characters and a UUID with hyphens is 36, so mid(5) gives the bare UUID that
    // also names the blob file.
    EXPECT_EQ(first.resourceId.size(), 5 + 36);
    EXPECT_EQ(second.displayName, QStringLiteral("Custom ") + second.resourceId.mid(5));
    EXPECT_EQ(first.sha256.size(), 64);

    // The folder holds the sealed manifest and one sealed blob per image, nothing plain.
    const QString folder = s.libraryFolder();
    QStringList names;
    for (const QString &p : filesUnder(folder))
        names << QDir(folder).relativeFilePath(p);
    // Both lists are sorted because the directory iterator promises no order.
    names.sort();
    QStringList expected{QStringLiteral(".index.json.enc"), "blobs/" + first.resourceId.mid(5) + ".bin",
                         "blobs/" + second.resourceId.mid(5) + ".bin"};
    expected.sort();
    EXPECT_EQ(names, expected);
    // The start of each image is enough as a needle, since a file stored unsealed would contain
    // it.
    EXPECT_FALSE(anyFileContains(folder, red.mid(0, 64)));
    EXPECT_FALSE(anyFileContains(folder, blue.mid(0, 64)));
    EXPECT_FALSE(anyFileContains(folder, "displayName"));
    // The UUID shows in the blob's file name; this checks that the id does not show inside a file.
    EXPECT_FALSE(anyFileContains(folder, first.resourceId.toUtf8()));

    // Another process reads the same list, newest first, and the same bytes.
    auto other = lib.reopen();
    const QList<MaterialLibraryItem> items = zd::test::wait(other->listItems());
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], second);
    EXPECT_EQ(items[1], first);
    // A fresh service has nothing cached. readBytes() fetches the blob and fills the cache, which
    // is why cachedBytes() answers after it and not before.
    EXPECT_FALSE(other->cachedBytes(first.resourceId));
    EXPECT_EQ(zd::test::wait(other->readBytes(first.resourceId)), red);
    EXPECT_EQ(other->cachedBytes(first.resourceId), red);
    EXPECT_EQ(zd::test::wait(other->sha256ForResourceId(first.resourceId)), first.sha256);
    const StickerPack pack = zd::test::wait(other->currentPack());
    ASSERT_EQ(pack.items.size(), 2);
    EXPECT_EQ(pack.items[0].resourceId, second.resourceId);
    EXPECT_EQ(pack.items[0].packId, QStringLiteral("user.library"));
}

TEST(MaterialLibrary, DuplicatesFullAndRemoval) {
    Library lib;
    MaterialLibraryService &s = *lib.service;
    const QByteArray img = imageBytes(4, 4, qRgba(9, 9, 9, 255));
    const MaterialLibraryItem item = added(s, img);
    // Identical bytes give back the existing item, with no second list entry and no second blob.
    EXPECT_EQ(added(s, img), item);
    EXPECT_EQ(zd::test::wait(s.listItems()).size(), 1);
    EXPECT_EQ(QDir(s.libraryFolder() + "/blobs").entryList(QDir::Files).size(), 1);

    const int before = s.revision();
    // Removing an unknown id answers false and must not raise the revision, because nothing
    // changed.
    EXPECT_FALSE(zd::test::wait(s.removeItem("user-not-listed")));
    EXPECT_EQ(s.revision(), before);
    EXPECT_TRUE(zd::test::wait(s.removeItem(item.resourceId)));
    EXPECT_EQ(s.revision(), before + 1);
    EXPECT_TRUE(zd::test::wait(s.listItems()).isEmpty());
    // After dispose() the image can still be read by its id, although that id is no longer listed.
    s.dispose();
    EXPECT_EQ(zd::test::wait(s.readBytes(item.resourceId)), img); // the blob stays
}

TEST(MaterialLibrary, HundredItemsMakeItFull) {
    Library lib;
    MaterialLibraryService &s = *lib.service;
    QList<MaterialLibraryItem> items;
    for (int i = 0; i < MaterialLibraryService::kMaxItems; ++i)
        items << added(s, imageBytes(2, 2, qRgba(i, 0, 0, 255)));
    // This colour is not among those added above, so the image is new and has to be refused.
    const AddResult full = zd::test::wait(s.addPng(imageBytes(2, 2, qRgba(0, 250, 0, 255))));
    EXPECT_EQ(full.first, QStringLiteral("full"));
    EXPECT_FALSE(full.second);
    // The same image as at i = 5. It is answered with the stored item and not "full", so the
    // duplicate check has to come before the limit check.
    EXPECT_EQ(added(s, imageBytes(2, 2, qRgba(5, 0, 0, 255))), items[5]);
}

TEST(MaterialLibrary, ChangesStartedTogetherBothLand) {
    Library lib;
    MaterialLibraryService &s = *lib.service;
    // QCoro tasks run as soon as they are called, so both adds are under way before either is
    // waited for. If each rewrote the manifest from its own earlier copy, one item would be lost.
    auto a = s.addPng(imageBytes(3, 3, qRgba(1, 100, 1, 255)));
    auto b = s.addPng(imageBytes(3, 3, qRgba(1, 1, 100, 255)));
    EXPECT_TRUE(zd::test::wait(std::move(a)).second);
    EXPECT_TRUE(zd::test::wait(std::move(b)).second);
    // Read through a new service, so both items must be on disk. The temporary service lives until
    // the end of the statement, after wait() has returned.
    EXPECT_EQ(zd::test::wait(lib.reopen()->listItems()).size(), 2);
}

// name becomes the suffix of the test's name, where gtest allows just letters, digits and
// underscores; token is the error expected from addPng.
struct BadImage {
    const char *name;
    QByteArray bytes;
    const char *token;
};

class MaterialLibraryRefuses : public ::testing::TestWithParam<BadImage> {};

TEST_P(MaterialLibraryRefuses, WithItsToken) {
    Library lib;
    const AddResult r = zd::test::wait(lib.service->addPng(GetParam().bytes));
    EXPECT_EQ(r.first, QString::fromLatin1(GetParam().token));
    EXPECT_FALSE(r.second);
    EXPECT_TRUE(zd::test::wait(lib.service->listItems()).isEmpty());
}

// The explicit lengths keep the zero bytes, at which a plain C string would end. The wide and tall
// images break one dimension limit each. The oversized one is no image at all, yet must answer
// "too_large", so the byte count is checked before the content.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialLibraryRefuses,
    ::testing::Values(BadImage{"gif", QByteArray("GIF89a\x01\x00\x01\x00", 10), "invalid_png"},
                      BadImage{"webp", QByteArray("RIFF\x00\x00\x00\x00WEBPVP8 ", 16), "invalid_png"},
                      BadImage{"jpeg_signature_only", QByteArray("\xFF\xD8\xFF", 3), "invalid_png"},
                      BadImage{"too_wide", imageBytes(2049, 1, qRgba(0, 0, 0, 255)), "too_big_dim"},
                      BadImage{"too_tall", imageBytes(1, 2049, qRgba(0, 0, 0, 255)), "too_big_dim"},
                      BadImage{"too_large", QByteArray(MaterialLibraryService::kMaxBytes + 1, 'x'), "too_large"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MaterialLibrary, SizeLimitsAreInclusive) {
    Library lib;
    // 2048 on both sides passes where 2049 on one side is refused. A result without a value means
    // the image was accepted.
    EXPECT_FALSE(zd::test::wait(MaterialLibraryService::validatePng(imageBytes(2048, 2048, qRgba(0, 0, 0, 255)))));
    // Exactly 2 MiB passes the size check (and then fails as no image).
    const AddResult r = zd::test::wait(lib.service->addPng(QByteArray(MaterialLibraryService::kMaxBytes, 'x')));
    EXPECT_EQ(r.first, QStringLiteral("invalid_png"));
}

TEST(MaterialLibrary, ReadBytesRefusesOtherIdsAndPaths) {
    Library lib;
    MaterialLibraryService &s = *lib.service;
    const MaterialLibraryItem item = added(s, imageBytes(5, 5, qRgba(3, 3, 3, 255)));
    // Blobs are stored as blobs/<id>.bin, so joining "../secret" to that path would lead one level
    // up to this file. It has to exist, or the refusal would prove nothing.
    QFile outside(QDir(lib.support.path()).filePath("material_library/secret.bin"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("outside");
    outside.close();
    for (const char *id : {"user-", "sticker-heart", "user-../secret", "user-..", "user-."})
        EXPECT_FALSE(zd::test::wait(s.readBytes(QString::fromLatin1(id)))) << id;
    // The same call works for a stored item, so the refusals above come from the ids and not from
    // a service that reads nothing.
    EXPECT_TRUE(zd::test::wait(s.readBytes(item.resourceId)));
}

// Entries 0 to 49 fill the cache. Reading "0" makes it the newest and leaves "1" the oldest, so
// adding "50" pushes out "1" and the size stays at 50.
TEST(MaterialLibrary, ByteCacheEvictsTheLeastRecentlyUsed) {
    LruBytesCache cache;
    for (int i = 0; i < 50; ++i)
        cache.put(QString::number(i), QByteArray::number(i));
    EXPECT_TRUE(cache.get("0")); // now the newest
    cache.put("50", "50");
    EXPECT_EQ(cache.size(), 50);
    EXPECT_TRUE(cache.get("0"));
    EXPECT_FALSE(cache.get("1"));
}

TEST(MaterialLibrary, TamperedOrForeignFilesReadAsNothing) {
    Library lib;
    MaterialLibraryService &s = *lib.service;
    const MaterialLibraryItem item = added(s, imageBytes(6, 6, qRgba(4, 4, 4, 255)));
    const QString blob = s.libraryFolder() + "/blobs/" + item.resourceId.mid(5) + ".bin";
    QFile f(blob);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Flips a single bit, the smallest change the seal has to notice.
    bytes[20] = char(bytes[20] ^ 0x40);
    // readAll() leaves the position at the end, so without this the write would append instead of
    // overwriting.
    f.seek(0);
    f.write(bytes);
    f.close();
    // A new service is used because the first one may still hold the image in memory.
    auto other = lib.reopen();
    EXPECT_FALSE(zd::test::wait(other->readBytes(item.resourceId)));

    // The same folder under another machine's key: an empty library, nothing opens.
    MemoryKeychainBackend foreignKeychain;
    MaterialLibraryService foreign(lib.support.path(), &foreignKeychain);
    // init() still succeeds with an empty keychain; it is the existing files that cannot be opened
    // with the other key.
    ASSERT_TRUE(zd::test::wait(foreign.init()));
    EXPECT_TRUE(zd::test::wait(foreign.listItems()).isEmpty());
}

TEST(MaterialLibrary, StaysClosedWithoutAKeychain) {
    QTemporaryDir support;
    MemoryKeychainBackend keychain;
    keychain.failing = true;
    MaterialLibraryService s(support.path(), &keychain);
    // A failed init() leaves an object that can still be called: adds answer a token, reads and
    // removals answer nothing or false, and lists are empty.
    EXPECT_FALSE(zd::test::wait(s.init()));
    EXPECT_FALSE(s.enabled());
    const AddResult r = zd::test::wait(s.addPng(imageBytes(4, 4, qRgba(0, 0, 0, 255))));
    EXPECT_EQ(r.first, QStringLiteral("not_initialized"));
    EXPECT_TRUE(zd::test::wait(s.listItems()).isEmpty());
    EXPECT_FALSE(zd::test::wait(s.readBytes("user-x")));
    EXPECT_FALSE(zd::test::wait(s.removeItem("user-x")));
    EXPECT_TRUE(zd::test::wait(s.currentPack()).items.isEmpty());
    // Nothing written anywhere: no folder, no key of its own.
    EXPECT_TRUE(filesUnder(support.path()).isEmpty());
    EXPECT_TRUE(keychain.items.empty());
    // The decision holds for the process even when the keychain comes back.
    keychain.failing = false;
    EXPECT_FALSE(zd::test::wait(s.init()));
}
