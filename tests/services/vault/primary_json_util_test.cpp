/*
 * Feeds small JSON texts and file names to helper functions and compares the exact result. The
 * JSON cases go through parseJson and, where key order matters, back through dumpJson, so a
 * changed order fails as surely as a changed value.
 */
#include "services/vault/attachment_ids.h"
#include "services/vault/primary_json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

TEST(PrimaryJsonUtil, CanonicalFormSortsAndDropsEmptyContainers) {
    const Json doc = *parseJson(QByteArray(R"({"b":1,"a":{"z":[],"y":{},"x":[{"k":{}},2]},"c":{"d":{}}})"));
    // Dropping works from the inside out: "c" holds only an empty "d", so it goes too. An array
    // element that becomes empty stays as {}, which keeps the 2 at its position.
    EXPECT_EQ(dumpJson(canonicalizePrimaryJson(doc)), QByteArray(R"({"a":{"x":[{},2]},"b":1})"));
}

TEST(PrimaryJsonUtil, UnknownTopLevelKeysEndWithMinWriterVersion) {
    const Json doc = *parseJson(QByteArray(R"({"min_writer_version":"2.0","format":"qxnote.primary","zeta":1,"meta":{},"alpha":[1]})"));
    // The other unknown keys keep the document's order, zeta before alpha.
    EXPECT_EQ(dumpJson(unknownPrimaryTopLevelKeys(doc)), QByteArray(R"({"zeta":1,"alpha":[1],"min_writer_version":"2.0"})"));
    EXPECT_TRUE(unknownPrimaryTopLevelKeys(*parseJson(QByteArray(R"({"format":"x"})"))).empty());
}

TEST(PrimaryJsonUtil, WikiTextPacksOfTablesAndCollapsibles) {
    const Json table = *parseJson(QByteArray(R"({"type":"table","content":{"cells":[[{"text":"a"},"skip"],[{"text":"b"}]]}})"));
    EXPECT_EQ(wikiTextPacks(table).size(), 3);
    const Json coll = *parseJson(QByteArray(R"({"type":"collapsible","content":{"title":{"text":"t"},"body":{"text":"b"}}})"));
    EXPECT_EQ(wikiTextPacks(coll).size(), 3);
    EXPECT_TRUE(wikiTextPacks(*parseJson(QByteArray(R"({"type":"paragraph","content":"text"})"))).isEmpty());
}

TEST(AttachmentIds, StorageExtensionsAndOpaqueIds) {
    EXPECT_EQ(storageExtensionFor("Photo.JPG"), "jpg");
    EXPECT_EQ(storageExtensionFor("notes.md"), "markdown");
    EXPECT_EQ(storageExtensionFor("archive.toolongextension"), "");
    // An extension containing the vault's own "vmrk" marker is refused.
    EXPECT_EQ(storageExtensionFor("x.vmrk1"), "");
    EXPECT_EQ(storageExtensionFor("noext"), "");
    for (int i = 0; i < 50; ++i) {
        const QString id = newAttachmentResourceId("a.png");
        EXPECT_TRUE(isOpaqueAttachmentResourceId(id)) << id.toStdString();
        EXPECT_TRUE(id.endsWith(".png"));
        EXPECT_FALSE(id.contains("vmrk"));
    }
    EXPECT_TRUE(isOpaqueAttachmentResourceId("qx_clip_123456.PNG"));
    EXPECT_TRUE(isOpaqueAttachmentResourceId("res_ink_0123abcd-0123-4567-89ab-0123456789AB"));
    EXPECT_FALSE(isOpaqueAttachmentResourceId("photo.png"));
    EXPECT_EQ(resourceIdFromLegacyStoragePath("notes/attachments/n/f_x.png.enc"), "f_x.png");
    // Without a folder in front the text is taken as an id already, so ".enc" stays.
    EXPECT_EQ(resourceIdFromLegacyStoragePath("f_x.png.enc"), "f_x.png.enc");
}
