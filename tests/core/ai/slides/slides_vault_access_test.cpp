/*
 * Exercises the slides' access to the vault: looking up a note's title and text, finding notes by
 * tag name, and shrinking pictures. The fixture loads a one-note derived index from JSON text and
 * puts the matching tag into the shared TagService. Tag queries also need the tags handed over
 * through HandedTags, which the tests do themselves. The picture test stands apart and uses
 * neither.
 */
#include "core/ai/embedding_service.h"
#include "core/derived/derived_index.h"
#include "core/derived/derived_service.h"
#include "core/tags/handed_tags.h"
#include "core/tags/tag_service.h"
#include "services/slides/slides_vault_access.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

class SlidesVaultAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        DerivedIndex record;
        SearchIndexEntry cats;
        cats.noteId = "n-cats";
        cats.title = "Cats";
        cats.plainText = "Cats sleep.";
        record.search.insert("n-cats", cats);
        TagIndexEntry tagged;
        tagged.noteId = "n-cats";
        tagged.tagId = "t-pets";
        record.tags.insert("t-pets", {tagged});
        // The index is passed on as JSON text, so the lookups run on what DerivedService reads
        // back, not on this local record.
        const QByteArray text = record.toJsonText();
        DerivedServiceCallbacks callbacks;
        callbacks.loadBlob = [text](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return text; };
        test::wait(derived.init(callbacks));
        // The index knows the tag by its id t-pets; the name "Pets" comes from TagService, and a
        // query by name needs both.
        TagService::instance().load({TagNode("t-pets", "Pets")}, {});
    }
    // TagService is one shared instance, so tags left loaded would leak into later tests.
    void TearDown() override { TagService::instance().unload(); }

    DerivedService derived;
};

TEST_F(SlidesVaultAccessTest, EntriesAndTaggedNotesComeFromTheDerivedIndexAndNoTagIsCreated) {
    HandedTags tags;
    tags.hand(TagService::instance());
    const SlidesVaultAccess access = derivedIndexSlidesAccess(derived, tags, EmbeddingService::instance());
    const auto entry = access.searchEntry("n-cats");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, QStringLiteral("Cats"));
    EXPECT_EQ(entry->plainText, QStringLiteral("Cats sleep."));
    EXPECT_FALSE(access.searchEntry("n-none"));
    EXPECT_EQ(access.notesWithTag("Pets"), QStringList{"n-cats"});
    EXPECT_TRUE(access.notesWithTag("Unknown").isEmpty());
    // Asking for notes under an unknown name must not create that tag as a side effect.
    EXPECT_FALSE(TagService::instance().findActiveTagIdByName("Unknown"));
}

TEST_F(SlidesVaultAccessTest, NoNotesOfATagUntilTheVaultHandsItsTags) {
    HandedTags tags;
    // Built before the tags are handed over and not rebuilt afterwards: the same access object
    // must notice both the handing over and the taking back, so it has to look at the tags on
    // every query.
    const SlidesVaultAccess access = derivedIndexSlidesAccess(derived, tags, EmbeddingService::instance());
    EXPECT_TRUE(access.notesWithTag("Pets").isEmpty());
    tags.hand(TagService::instance());
    EXPECT_EQ(access.notesWithTag("Pets"), QStringList{"n-cats"});
    tags.takeBack(TagService::instance());
    EXPECT_TRUE(access.notesWithTag("Pets").isEmpty());
}

} // namespace


#include <QBuffer>
#include <QImage>

namespace {

QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into bytes, which therefore holds the encoded PNG once save
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Deck pictures go through the shared image compression: the longest side is brought down to
// the deck's limit and the picture is flagged as JPEG, so its stored name and type follow.
TEST(DeckImageCompression, PicturesAreShrunkByTheSharedCompressionAndUnreadableOnesKeptAsTheyAre) {
    SlidesVaultAccess access;
    StoreSlot store;
    addVaultStoreSlidesAccess(access, store);
    ASSERT_TRUE(access.compressImage);

    // The longest side goes from 4000 to 1920, a factor of 0.48, so the width of 100 becomes 48.
    const SlidesVaultAccess::Compressed shrunk = test::wait(access.compressImage(pngOf(100, 4000), 1920, 85));
    EXPECT_TRUE(shrunk.reencodedAsJpeg);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(shrunk.bytes, "JPEG"));
    EXPECT_EQ(decoded.height(), 1920);
    EXPECT_EQ(decoded.width(), 48);

    // Bytes that do not decode as a picture come back unchanged and unflagged instead of raising
    // an error.
    const QByteArray noImage("not an image");
    const SlidesVaultAccess::Compressed kept = test::wait(access.compressImage(noImage, 1920, 85));
    EXPECT_FALSE(kept.reencodedAsJpeg);
    EXPECT_EQ(kept.bytes, noImage);
}

} // namespace
