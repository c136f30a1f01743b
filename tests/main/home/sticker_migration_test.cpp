// A vault of an earlier version keeps its stickers in ".my_library_index.json" and one vault
// blob per image: the first opening copies them into the machine's material library and
// marks the vault; the next opening copies nothing.
#include "core/keychain/keychain.h"
#include "core/stickers/material_library_migration.h"
#include "core/stickers/material_library_service.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/vault_window.h"

#include <QBuffer>
#include <QImage>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace zd::test {
namespace {

class StickerMigrationTest : public VaultWindowTest {
protected:
    QString marker() const { return QDir(m_vault).filePath(MaterialLibraryMigration::kMarkerFile); }
    QByteArray markerText() const {
        QFile f(marker());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int libraryCount() { return int(wait(MaterialLibraryService::instance().listItems()).size()); }
};

TEST_F(StickerMigrationTest, TheOlderLibraryComesInOnceAtTheFirstOpening) {
    using namespace std::chrono_literals;
    // The library's key lives in the keychain; the vault's password is typed.
    m_keychain->failing = false;
    const QString typed = password();
    QCoro::waitFor(FileService::instance().init(m_vault, [typed](QString) -> QCoro::Task<std::optional<QString>> {
        co_return typed;
    }));
    Json index = Json::array();
    for (int i = 0; i < 3; ++i) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(qRgba(60 * i, 120, 200 - 50 * i, 255));
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(img.save(&buf, "PNG"));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        wait(FileService::instance().repo().writeVaultBlob("my_library/" + id, png));
        index.push_back({{"resourceId", ("user-" + id).toStdString()}, {"displayName", "older " + std::to_string(i)}});
    }
    // And one element that names a file outside the library.
    index.push_back({{"resourceId", "user-../../x"}});
    FileService::instance().resetForTesting();
    {
        QFile f(QDir(m_vault).filePath(MaterialLibraryMigration::kIndexFile));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(index.dump()));
    }

    openWindow();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker()); }, 30s)) << "the vault was never marked";
    EXPECT_EQ(libraryCount(), 3);
    QStringList names;
    for (const MaterialLibraryItem &item : wait(MaterialLibraryService::instance().listItems()))
        names << item.displayName;
    names.sort();
    EXPECT_EQ(names, (QStringList{"older 0", "older 1", "older 2"}));
    const Json first = Json::parse(markerText().toStdString());
    EXPECT_EQ(first["copied"], 3);
    EXPECT_EQ(first["failed"], 1);
    closeWindow();

    // Reopened: nothing copied, the marker as it was.
    const QByteArray before = markerText();
    openWindow();
    QTest::qWait(500);
    EXPECT_EQ(libraryCount(), 3);
    EXPECT_EQ(markerText(), before);
    EXPECT_FALSE(MaterialLibraryService::instance().migrating());
}

} // namespace
} // namespace zd::test
