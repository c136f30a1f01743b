// The home page's tag service over real vault folders: the tags of the open store's vault are
// read and written under its master key, another folder gets no key, and closing drops them.
// Also the page's session of the open vault.
#include "core/crypto/crypto.h"
#include "core/settings/app_settings.h"
#include "core/tags/tag_service.h"
#include "main/home/home_page_tags.h"
#include "main/home/home_page_state.h"
#include "main/library/library_controls.h"
#include "main/library/library_filter_binding.h"
#include "main/vault/vault_session.h"
#include "models/note/note_entry.h"
#include "services/vault/vault_fixture.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

class HomePageTagService : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = makeRepo({QStringLiteral("pw")}, true);
        wait(repo->init(vault));
    }
    void TearDown() override {
        TagService::instance().unload();
        TagService::instance().setFileWriter({});
        TagService::instance().onSaveFailure = {};
        EncryptedRepo::setCurrent(nullptr);
        repo.reset();
        VaultTest::TearDown();
    }
    std::unique_ptr<EncryptedRepo> repo;
    ManualClock clock;
};

} // namespace

TEST_F(HomePageTagService, OpenVaultsTagsUnderItsKeyAnotherFolderGetsNoKeyClosingDropsThem) {
    writeBytes(path("tag_graph_v2.json"), R"({"version":3,"tags":{"w":{"tag_id":"w","name":"Work"}}})");
    DefaultHomePageHost pageHost;
    HomePageState state(AppSettings(), pageHost, &clock);
    // The page's session of the open store: its tags load with the folder.
    state.setVaultFolder(vault);
    wait(state.tagService().loadTagStyles(vault));
    TagService &tags = TagService::instance();
    ASSERT_TRUE(tags.isLoaded());
    EXPECT_EQ(tags.getTag("w")->name, QStringLiteral("Work"));
    EXPECT_FALSE(QFileInfo::exists(path("tag_graph_v2.json")));
    const QByteArray mk = repo->tagFileKey().bytes();
    EXPECT_EQ((*parseJson(crypto::openBox(mk, readBytes(path("tag_graph_v2.json.enc")))))["tags"]["w"]["name"], "Work");

    // A folder that is not the open store's: its tag files, even under this very key, are
    // neither read nor written, and the user is told once.
    QTemporaryDir other;
    const QString foreign = QDir(other.path()).filePath("tag_graph_v2.json.enc");
    writeFileAtomic(foreign, crypto::sealBox(mk, R"({"version":3,"tags":{}})"));
    const QByteArray foreignBefore = readBytes(foreign);
    QSignalSpy toasts(&state, &HomePageState::toastShown);
    wait(state.tagService().loadTagStyles(other.path()));
    EXPECT_FALSE(tags.isLoaded());
    tags.ensureTagSync("x");
    wait(tags.saveStyles());
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), QStringLiteral("Tags not saved: the tag data on disk cannot be read"));
    EXPECT_EQ(readBytes(foreign), foreignBefore);

    state.setVaultFolder(vault);
    wait(tags.saveStyles());
    EXPECT_TRUE(tags.isLoaded());
    state.setVaultFolder(std::nullopt);
    EXPECT_FALSE(tags.isLoaded());
    EXPECT_TRUE(tags.allTags().isEmpty());
}

namespace {

QStringList recordTags(EncryptedRepo &repo, const QString &id) {
    return wait(repo.index().getRecord(id)).tags;
}

} // namespace

TEST_F(HomePageTagService, DeletingAndRenamingTagsCarriesThemIntoTheNotesOrStopsWhenTheNotesCannotChange) {
    const IndexRecord a = wait(repo->notes().create(QStringLiteral("note"), {"work", "x"}, QStringLiteral("A")));
    const IndexRecord b = wait(repo->notes().create(QStringLiteral("note"), {"x"}, QStringLiteral("B")));
    DefaultHomePageHost pageHost;
    HomePageState state(AppSettings(), pageHost, &clock);
    state.setVaultFolder(vault);
    wait(state.tagService().loadTagStyles(vault));
    wait(state.scan());
    ASSERT_EQ(state.notes().size(), 2);
    TagService &tags = TagService::instance();
    ASSERT_TRUE(tags.removeTagFromNotesHook && tags.renameTagInNotesHook);
    tags.ensureTagSync("work");
    tags.ensureTagSync("x");
    const qint64 updatedA = wait(repo->index().getRecord(a.id)).updated;
    const auto noteTags = [&state](const QString &title) {
        for (const auto &n : state.notes())
            if (n->meta().title == title)
                return n->meta().tags;
        return QStringList{QStringLiteral("missing")};
    };

    EXPECT_TRUE(wait(tags.deleteTag("work")));
    EXPECT_EQ(recordTags(*repo, a.id), QStringList{"x"});
    EXPECT_EQ(wait(repo->index().getRecord(a.id)).updated, updatedA);
    EXPECT_EQ(noteTags("A"), QStringList{"x"});
    EXPECT_FALSE(state.allTags().contains("work"));

    EXPECT_EQ(wait(tags.renameTagId("x", "y")), TagIdRenameOutcome::renamed);
    EXPECT_EQ(recordTags(*repo, a.id), QStringList{"y"});
    EXPECT_EQ(recordTags(*repo, b.id), QStringList{"y"});
    EXPECT_EQ(noteTags("B"), QStringList{"y"});
    EXPECT_EQ(state.tagFrequencies().value("y"), 2);
    EXPECT_FALSE(state.tagFrequencies().contains("x"));
    EXPECT_FALSE(tags.getTag("x")->isLive());

    // Without the store the notes cannot change: the delete stops, and the rename keeps the
    // old tag on its notes instead of stripping it. The page's session loses its store when
    // the store closes; the vault is opened again afterwards to read the records.
    wait(repo->index().settleIndexSaves());
    repo.reset();
    EXPECT_EQ(wait(tags.renameTagId("y", "z")), TagIdRenameOutcome::notesFailed);
    EXPECT_TRUE(tags.getTag("y")->isLive());
    EXPECT_EQ(noteTags("B"), QStringList{"y"});
    EXPECT_FALSE(wait(tags.deleteTag("y")));
    EXPECT_TRUE(tags.getTag("y")->isLive());
    repo = makeRepo({QStringLiteral("pw")}, true);
    wait(repo->init(vault));
    EXPECT_EQ(recordTags(*repo, b.id), QStringList{"y"});

    state.setVaultFolder(std::nullopt);
    EXPECT_FALSE(tags.removeTagFromNotesHook);
}

TEST_F(HomePageTagService, OpeningAVaultRemovesStagingFoldersOfAnInterruptedPackageImport) {
    writeBytes(path("temp/import-0b5e7c1a/notes/x.json.enc"), "staged");
    writeBytes(path("temp/keep.txt"), "not an import");
    DefaultHomePageHost pageHost;
    HomePageState state(AppSettings(), pageHost, &clock);
    state.setVaultFolder(vault);
    EXPECT_FALSE(QFileInfo::exists(path("temp/import-0b5e7c1a")));
    EXPECT_TRUE(QFileInfo::exists(path("temp/keep.txt")));
    state.setVaultFolder(std::nullopt);
}

// The page's session of the open vault: made when a folder is set with a store open, none
// without a store, gone with the folder, and none once its store is deleted under it.
TEST_F(HomePageTagService, TheSessionHoldsTheOpenStoreUntilTheVaultOrTheStoreCloses) {
    DefaultHomePageHost pageHost;
    HomePageState state(AppSettings(), pageHost, &clock);
    EXPECT_EQ(state.session(), nullptr);
    state.setVaultFolder(vault);
    ASSERT_NE(state.session(), nullptr);
    EXPECT_EQ(&state.session()->store(), repo.get());
    EXPECT_EQ(state.session()->folder(), vault);
    EXPECT_EQ(&state.session()->tags(), &TagService::instance());
    state.setVaultFolder(std::nullopt);
    EXPECT_EQ(state.session(), nullptr);

    EncryptedRepo::setCurrent(nullptr);
    state.setVaultFolder(vault);
    EXPECT_EQ(state.session(), nullptr) << "a folder without an open store is no open vault";

    EncryptedRepo::setCurrent(repo.get());
    state.setVaultFolder(vault);
    ASSERT_NE(state.session(), nullptr);
    repo.reset();
    EXPECT_EQ(state.session(), nullptr) << "the store went";
    state.setVaultFolder(std::nullopt);
}

// The filter panel's tag chips wear the open vault's style of each tag, found by the tag's
// name as the library lists it; without an open vault they are plain.
TEST_F(HomePageTagService, FilterTagChipsWearTheTagsOwnStyle) {
    writeBytes(path("tag_graph_v2.json"), R"({"version":3,"tags":{"w":{"tag_id":"w","name":"Work"}}})");
    DefaultHomePageHost pageHost;
    HomePageState state(AppSettings(), pageHost, &clock);
    LibraryControls controls(state, &clock);
    LibraryFilterBinding binding(controls, nullptr);
    EXPECT_FALSE(binding.filterTagChip(QStringLiteral("Work")).style.has_value()) << "no vault open";

    state.setVaultFolder(vault);
    wait(state.tagService().loadTagStyles(vault));
    TagStyle style;
    style.colorHex = QStringLiteral("#E53935");
    style.variant = PillVariant::filled;
    wait(TagService::instance().setStyle(QStringLiteral("w"), style));

    const TagChipOptions chip = binding.filterTagChip(QStringLiteral("Work"));
    EXPECT_EQ(chip.label, QStringLiteral("Work"));
    ASSERT_TRUE(chip.style.has_value());
    EXPECT_EQ(chip.style->colorHex, QStringLiteral("#E53935"));
    EXPECT_EQ(chip.style->variant, PillVariant::filled);
    EXPECT_TRUE(chip.dense);
    state.setVaultFolder(std::nullopt);
}

TEST(VaultSession, AskedForAGoneStoreItRaises) {
    auto store = std::make_unique<EncryptedRepo>(PasswordPrompt(), AtomicWriter(), false);
    VaultSession session(*store, QStringLiteral("/vault"), TagService::instance());
    EXPECT_EQ(storeOf(&session), store.get());
    EXPECT_EQ(storeOf(nullptr), nullptr);
    EXPECT_THROW(requireSession(nullptr), StateError);
    store.reset();
    EXPECT_FALSE(session.storeAlive());
    EXPECT_EQ(storeOf(&session), nullptr);
    EXPECT_THROW(session.store(), StateError);
}
