/*
 * Exercises export and import of the material library as a zip held in memory. Each test builds a
 * real service over a temporary folder and an in-memory keychain, then passes archive bytes to a
 * backup object made for that single call. Exported archives are read back entry by entry, while
 * hand-made ones pass through a fixture file on disk first. Results are judged by the report's
 * counts and error, and by what the library lists afterwards.
 */
#include "core/keychain/keychain.h"
#include "core/stickers/material_library_service.h"
#include "services/backup/material_library_backup.h"

#include "support/qcoro_wait.h"
#include "zip_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::FixtureEntry;

// Different seeds must give different pictures, since the library recognises duplicates. The seed
// goes into red and green: seed 100 gives red 100 and green 0, seed 251 gives red 0 and green 1,
// so colours repeat only from 63001 on.
QByteArray imageBytes(int seed, const char *format = "PNG") {
    QImage img(6, 6, QImage::Format_ARGB32);
    img.fill(qRgba(seed % 251, (seed / 251) % 251, 7, 255));
    img.setPixel(0, 0, qRgba(1, 2, 3, 255));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, format));
    return out;
}

// The service is built on the folder path and a pointer to the keychain, so it is declared last:
// members are destroyed in reverse order, and it goes before both of them.
struct Library {
    QTemporaryDir support;
    MemoryKeychainBackend keychain;
    std::unique_ptr<MaterialLibraryService> service;
    explicit Library(bool working = true) {
        // Set before init() runs, because init() is where a failing keychain turns the library
        // off; the expectation below holds for both settings.
        keychain.failing = !working;
        service = std::make_unique<MaterialLibraryService>(support.path(), &keychain);
        EXPECT_EQ(test::wait(service->init()), working);
    }
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on without
    // the image.
    void add(const QByteArray &bytes, const QString &name) {
        const auto r = test::wait(service->addPng(bytes, name));
        ASSERT_TRUE(r.second) << r.first.value_or(QString()).toStdString();
    }
    QList<MaterialLibraryItem> items() { return test::wait(service->listItems()); }
};

// Names and bytes of every entry, in archive order.
std::vector<std::pair<QString, QByteArray>> entriesOf(const QByteArray &archive) {
    // QBuffer needs a mutable array, and the argument is const.
    QByteArray copy = archive;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    EXPECT_TRUE(zip.open(QuaZip::mdUnzip));
    std::vector<std::pair<QString, QByteArray>> out;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        out.emplace_back(zip.getCurrentFileName(), file.readAll());
        file.close();
    }
    return out;
}

// The fixture writer works on a path, so the archive takes a detour through a temporary folder.
// The bytes are read out before the folder is removed on return.
QByteArray zipOf(const std::vector<FixtureEntry> &entries) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    test::writeFixtureZip(path, entries);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST(MaterialLibraryBackup, AnEmptyLibraryExportsOnlyTheManifest) {
    Library lib;
    const std::optional<QByteArray> archive = test::wait(MaterialLibraryBackup(*lib.service).exportZip());
    ASSERT_TRUE(archive);
    const auto entries = entriesOf(*archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first.toStdString(), "manifest.json");
    const auto manifest = nlohmann::json::parse(entries[0].second.toStdString());
    EXPECT_EQ(manifest["version"], 1);
    EXPECT_TRUE(manifest["items"].is_array() && manifest["items"].empty());
    // The export time comes from the clock, so only its presence as a positive number can be
    // checked.
    EXPECT_GT(manifest["exportedAtMs"].get<qint64>(), 0);
}

// Covers three imports in a row of reasoning: what the export contains, importing it where the
// images already are, and importing it into an empty library.
TEST(MaterialLibraryBackup, RoundTripsImagesWithTheirNamesToAnotherLibrary) {
    Library source;
    source.add(imageBytes(1), QStringLiteral("Sun"));
    source.add(imageBytes(2, "JPEG"), QStringLiteral("Moon"));
    const QList<MaterialLibraryItem> items = source.items();
    const std::optional<QByteArray> archive = test::wait(MaterialLibraryBackup(*source.service).exportZip());
    ASSERT_TRUE(archive);
    const auto entries = entriesOf(*archive);
    ASSERT_EQ(entries.size(), 3u);
    // Blobs follow the order of the library's own list, and the manifest comes after them. The
    // extension follows the image format, so Moon, saved as JPEG, ends in .jpg and Sun in .png.
    for (int i = 0; i < 2; ++i) {
        const bool jpeg = items[i].displayName == u"Moon";
        EXPECT_EQ(entries[size_t(i)].first, QStringLiteral("blobs/") + items[i].resourceId + (jpeg ? ".jpg" : ".png"));
    }
    EXPECT_EQ(entries[2].first.toStdString(), "manifest.json");

    // The same library: every image is a duplicate.
    const MaterialLibraryBackupReport again = test::wait(MaterialLibraryBackup(*source.service).importZip(*archive));
    // Duplicates count as imported, not as skipped, yet the list stays equal to the one taken
    // before.
    EXPECT_EQ(again.toString().toStdString(), "BackupReport(imported=2, skipped=0, failed=0, error=null)");
    EXPECT_EQ(source.items(), items);

    Library target;
    const MaterialLibraryBackupReport report = test::wait(MaterialLibraryBackup(*target.service).importZip(*archive));
    EXPECT_EQ(report, (MaterialLibraryBackupReport{2, 0, 0, std::nullopt}));
    QStringList names;
    for (const MaterialLibraryItem &item : target.items())
        names << item.displayName;
    // Each import goes in front: the last entry of the archive ends up first.
    QStringList expected;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        expected << it->displayName;
    EXPECT_EQ(names, expected);
}

// Of six entries, a.png and b.png are imported, while the empty file and the broken WebP fail. The
// readme and the manifest appear in no count.
TEST(MaterialLibraryBackup, CountsEachEntryByWhatTheLibraryAnswers) {
    Library lib;
    const QByteArray manifest = R"({"version":1,"items":[{"filename":"blobs/a.png","displayName":"Named"},
        {"filename":"blobs/b.png","displayName":null}]})";
    // The manifest stands last on purpose: a.png must still get its name, so names cannot depend
    // on the manifest being met first. The WebP header gives its length, 16, because its zero
    // bytes would otherwise end the string.
    const QByteArray archive = zipOf({
        {QStringLiteral("readme.txt"), "ignored"},
        {QStringLiteral("blobs/a.png"), imageBytes(10)},
        {QStringLiteral("blobs/b.png"), imageBytes(11)},
        {QStringLiteral("blobs/empty.png"), QByteArray()},
        {QStringLiteral("blobs/not-an-image.webp"), QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16)},
        {QStringLiteral("manifest.json"), manifest},
    });
    const MaterialLibraryBackupReport report = test::wait(MaterialLibraryBackup(*lib.service).importZip(archive));
    EXPECT_EQ(report, (MaterialLibraryBackupReport{2, 0, 2, std::nullopt})) << report.toString().toStdString();
    const QList<MaterialLibraryItem> items = lib.items();
    ASSERT_EQ(items.size(), 2);
    // The later import is in front, so this is b.png, whose null name is replaced by a generated
    // one.
    EXPECT_TRUE(items[0].displayName.startsWith(u"Custom ")) << items[0].displayName.toStdString();
    EXPECT_EQ(items[1].displayName.toStdString(), "Named");
}

// With 120 different images the library takes 100, and the other 20 count as skipped, not failed.
// The seeds run from 100 to 219, so no image is a duplicate that would blur the count.
TEST(MaterialLibraryBackup, AFullLibrarySkipsTheRest) {
    Library lib;
    std::vector<FixtureEntry> entries;
    for (int i = 0; i < 120; ++i)
        entries.push_back({QStringLiteral("blobs/%1.png").arg(i), imageBytes(100 + i)});
    const MaterialLibraryBackupReport report = test::wait(MaterialLibraryBackup(*lib.service).importZip(zipOf(entries)),
                                                          std::chrono::seconds(120));
    EXPECT_EQ(report, (MaterialLibraryBackupReport{100, 20, 0, std::nullopt})) << report.toString().toStdString();
}

// Global because a Qt message handler is a plain function pointer and cannot capture a local list.
QStringList g_warnings;
void keepWarnings(QtMsgType, const QMessageLogContext &, const QString &text) { g_warnings << text; }

TEST(MaterialLibraryBackup, StopsInflatingAnEntryAtTheImageLimit) {
    Library lib;
    // A stored entry twice the limit whose tail is damaged: a reader that inflated it whole
    // would meet the damage; one that stops at the limit never reaches it.
    QByteArray big(2 * MaterialLibraryService::kMaxBytes, 'z');
    const QByteArray marker = "TAIL-MARKER-TO-DAMAGE";
    // The marker starts 1000 bytes before the end, far past the limit, and the entry is stored
    // uncompressed so that the marker can be found in the archive.
    big.replace(big.size() - 1000, marker.size(), marker);
    QByteArray archive = zipOf({{QStringLiteral("blobs/big.png"), big, 0100600, false},
                                {QStringLiteral("blobs/ok.png"), imageBytes(7)}});
    const qsizetype at = archive.indexOf(marker);
    ASSERT_GT(at, 0);
    archive[at] = 'X';
    g_warnings.clear();
    // Installed only around the import, so the list holds nothing from building the fixture, and
    // the previous handler is put back before the checks.
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    const MaterialLibraryBackupReport report = test::wait(MaterialLibraryBackup(*lib.service).importZip(archive));
    qInstallMessageHandler(previous);
    EXPECT_EQ(report, (MaterialLibraryBackupReport{1, 0, 1, std::nullopt})) << report.toString().toStdString();
    // The count alone would also fit a read error; the logged reason shows that the size limit
    // stopped the entry.
    EXPECT_TRUE(g_warnings.filter(QStringLiteral("blobs/big.png: too_large")).size() == 1) << g_warnings.join('\n').toStdString();
}

// The import is not rolled back. The manifest has no record for a.png, which goes in; b.png then
// meets the number 42 as its name and the call throws, leaving one item.
TEST(MaterialLibraryBackup, ADisplayNameOfAnotherTypeStopsTheImport) {
    Library lib;
    const QByteArray manifest = R"({"items":[{"filename":"blobs/b.png","displayName":42}]})";
    const QByteArray archive = zipOf({{QStringLiteral("manifest.json"), manifest},
                                      {QStringLiteral("blobs/a.png"), imageBytes(20)},
                                      {QStringLiteral("blobs/b.png"), imageBytes(21)}});
    EXPECT_THROW(test::wait(MaterialLibraryBackup(*lib.service).importZip(archive)), FormatError);
    EXPECT_EQ(lib.items().size(), 1);
}

TEST(MaterialLibraryBackup, BadInputAndADisabledLibraryAreReported) {
    Library lib;
    // An unreadable archive is answered in the report, not by an exception, and no entry is
    // counted.
    const MaterialLibraryBackupReport bad = test::wait(MaterialLibraryBackup(*lib.service).importZip("not a zip"));
    EXPECT_TRUE(bad.error && bad.error->startsWith(u"invalid_zip: ")) << bad.toString().toStdString();
    EXPECT_EQ(bad.imported + bad.skipped + bad.failed, 0);
    // A manifest that is no JSON: the images come in without names.
    const QByteArray noNames = zipOf({{QStringLiteral("manifest.json"), "{oops"}, {QStringLiteral("blobs/a.png"), imageBytes(30)}});
    EXPECT_EQ(test::wait(MaterialLibraryBackup(*lib.service).importZip(noNames)), (MaterialLibraryBackupReport{1, 0, 0, std::nullopt}));

    // With the keychain failing, export gives no archive and import answers not_available, even
    // for the archive that the working library has just accepted.
    Library off(false);
    EXPECT_FALSE(test::wait(MaterialLibraryBackup(*off.service).exportZip()));
    EXPECT_EQ(test::wait(MaterialLibraryBackup(*off.service).importZip(noNames)).toString().toStdString(),
              "BackupReport(imported=0, skipped=0, failed=0, error=not_available)");
    EXPECT_EQ(MaterialLibraryBackup::suggestedFileName(42).toStdString(), "material_library_backup_42.zip");
}

} // namespace
} // namespace zd
