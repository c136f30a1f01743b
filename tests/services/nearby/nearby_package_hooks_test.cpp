// The notes package behind nearby transfer: notes rendered for sending import into another
// vault as new copies; a refused package leaves the vault as it was and reaches the receive
// status with its code.
#include "import/nearby_package_hooks.h"

#include "core/tags/tag_service.h"
#include "export/renderers/notes_package_renderer.h"
#include "services/vault/vault_fixture.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// One fixture plays both ends: the documents map is the sender, read through sources(), and repo
// is the receiving vault that the import ops fetch. Packages are rendered both directly and
// through the service's hook, and imported through the hook alone; no transport is registered,
// since the service only carries the hooks here. The test imports a good package first and then
// takes a dump of the vault folder, against which each refused package is compared.
Json storedDocument(const QString &noteId, const QString &title, const QString &text) {
    const Json block{{"id", "p1"}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}, {"spans", Json::array()}}}};
    return Json{{"format", "qxnote.primary"},
                {"schema_version", 2},
                {"note_id", toStd(noteId)},
                {"meta", {{"title", toStd(title)}, {"created_at", 1000}, {"updated_at", 2000}}},
                {"doc", {{"payload_kind", "blocks_v2_primary"}, {"root", Json::array({"p1"})}, {"blocks", {{"p1", block}}}}},
                {"refs", {{"declared", Json::object()}}}};
}

// uuidOf(2) ends in 000000000002: n is padded with zeros to the twelve digits of a UUID's last
// group.
QString uuidOf(int n) { return QStringLiteral("0b5e7c1a-3f2d-4a6b-9c8d-%1").arg(n, 12, 10, QLatin1Char('0')); }

class NearbyPackageVault : public test::VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = makeRepo({QStringLiteral("pw")}, true);
        test::wait(repo->init(vault));
        TagService::instance().load({}, {});
        ops.vaultTags = [] { return &TagService::instance(); };
    }
    void TearDown() override {
        TagService::instance().unload();
        repo.reset();
        VaultTest::TearDown();
    }

    NearbyPackageSources sources() {
        NearbyPackageSources s;
        s.loadDraftJson = [this](QString id) -> QCoro::Task<std::optional<SharedJson>> {
            // An unknown id gives nullopt instead of the null Json that documents.value() would
            // return; the test uses this to make a render fail.
            if (!documents.contains(id))
                co_return std::nullopt;
            co_return SharedJson(documents.value(id));
        };
        s.getMetadata = [this](QString id) -> QCoro::Task<std::optional<IndexRecord>> {
            if (!documents.contains(id))
                co_return std::nullopt;
            IndexRecord r;
            r.id = id;
            r.title = fromStd(documents.value(id)["meta"]["title"].get<std::string>());
            r.created = 1000;
            r.updated = 2000;
            co_return r;
        };
        s.loadMarkdown = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        s.resolveResource = [](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        s.listAttachments = [](QString) -> QCoro::Task<QStringList> { co_return QStringList(); };
        s.vaultName = [] { return QStringLiteral("Sender vault"); };
        return s;
    }
    // Sorted so the order of the index does not matter; a stray extra copy would still show as a
    // repeated title.
    QStringList titles() const {
        QStringList out;
        for (const IndexRecord &r : repo->index().items())
            out << r.title;
        out.sort();
        return out;
    }

    std::unique_ptr<EncryptedRepo> repo;
    QMap<QString, Json> documents;
    // The repo is fetched through a lambda because it does not exist until SetUp has run.
    NotesPackageImportOps ops{[this] { return repo.get(); }};
};

TEST_F(NearbyPackageVault, RenderedNotesArriveAsNewCopiesAndRefusalsChangeNothing) {
    documents.insert(uuidOf(1), storedDocument(uuidOf(1), QStringLiteral("Alpha"), QStringLiteral("first words")));
    documents.insert(uuidOf(2), storedDocument(uuidOf(2), QStringLiteral("Beta"), QStringLiteral("second words")));
    const std::optional<QByteArray> package = test::wait(renderNearbyPackage(documents.keys(), sources()));
    ASSERT_TRUE(package);
    // PK is the signature a zip archive starts with.
    EXPECT_TRUE(package->startsWith("PK"));

    // A chosen note that cannot be read fails the render: no package short of a note.
    EXPECT_THROW(test::wait(renderNearbyPackage({uuidOf(1), QStringLiteral("missing-note")}, sources())), ZdError);

    NearbyTransferService service;
    installNearbyPackageHooks(service, sources(), ops);
    ASSERT_TRUE(service.renderPackageBytes);
    const std::optional<QByteArray> viaHook = test::wait(service.renderPackageBytes({uuidOf(1)}));
    ASSERT_TRUE(viaHook);

    const NearbyPackageImport imported = test::wait(service.importPackageBytes(*package));
    EXPECT_EQ(imported.imported, 2);
    EXPECT_EQ(imported.skipped, 0);
    ASSERT_EQ(imported.noteIds.size(), 2);
    EXPECT_FALSE(imported.noteIds.contains(uuidOf(1))) << "copies get ids of their own";
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

    // Refused packages: the vault's bytes and index stay as they were.
    const std::string before = test::folderDump(vault);
    // A well-formed archive whose index lists no items, so the version, and not damage, is what
    // the import has to object to.
    const QByteArray newer = encodeNotesPackageZip({{QStringLiteral("index.partial.json"),
                                                     dumpJson(Json{{"items", Json::array()}, {"format_version", 4}})}});
    struct Case {
        const char *what;
        QByteArray bytes;
        bool versionTooNew;
    };
    // The first case has a zip's opening bytes and nothing readable behind them. The second is cut
    // in the middle, so it lacks the directory a zip keeps at its end. Neither may be reported as
    // a version problem.
    const Case cases[] = {
        {"garbage", QByteArray("PK\x03\x04 not really an archive"), false},
        {"half a package", package->left(package->size() / 2), false},
        {"a newer format", newer, true},
    };
    for (const Case &k : cases) {
        bool tooNew = false;
        bool refused = false;
        try {
            test::wait(service.importPackageBytes(k.bytes));
        } catch (const NearbyPackageVersionTooNew &) {
            tooNew = refused = true;
        } catch (const test::WaitTimedOut &) {
            // A hang is not a refusal: without this handler, placed ahead of the general one, a
            // timeout could pass as a refused package.
            throw;
        } catch (const std::exception &) {
            refused = true;
        }
        EXPECT_TRUE(refused) << k.what;
        EXPECT_EQ(tooNew, k.versionTooNew) << k.what;
        // Each case is held against the same dump, taken after the good import, so leftovers of an
        // earlier refusal would show too.
        EXPECT_EQ(test::folderDump(vault), before) << k.what;
        EXPECT_EQ(titles(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")})) << k.what;
    }
}

} // namespace
} // namespace zd
