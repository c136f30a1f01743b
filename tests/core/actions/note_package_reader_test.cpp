/*
 * Checks that the export_note_package action gathers a note, its attachments and its decoration
 * images into one JSON result, and that its failures name the note asked for. The fixture opens a
 * new encrypted repo, and runPackage sends parameters through a real ActionExecutor, so a test
 * sees the ActionResult a caller would get. Test data has to be in the repo before runPackage is
 * called, as the package is read from there.
 */
#include "services/builtin_actions/note_package_reader.h"

#include "core/actions/action_executor.h"
#include "services/builtin_actions/export_actions.h"
#include "services/vault/vault_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace note_package_reader_test {

using test::wait;

class NotePackageVault : public test::VaultTest {
protected:
    std::unique_ptr<EncryptedRepo> openCurrent() {
        useFastKdf();
        auto repo = makeRepo({QStringLiteral("pw")}, true);
        wait(repo->init(vault));
        return repo;
    }

    // The caller keeps store alive for the call; null stands for no open vault. openNote reaches
    // the action only through the context, which lets a test leave noteId out of params.
    ActionResult runPackage(EncryptedRepo *store, const std::string &params, std::optional<QString> openNote = std::nullopt) {
        auto registry = std::make_shared<ActionRegistry>();
        registry->registerAll(exportActions());
        ActionExecutor executor(registry);
        WorkspaceContext context = buildWorkspaceContext({}, openNote, std::nullopt, std::nullopt);
        context.vaultStore = store;
        return wait(executor.execute(QStringLiteral("export_note_package"), SharedJson(Json::parse(params)), context));
    }
};

TEST_F(NotePackageVault, ReadsDocumentAttachmentsAndDecorationImages) {
    auto repo = openCurrent();
    const IndexRecord rec = wait(repo->notes().create(QStringLiteral("journal"), {QStringLiteral("t1")}, QStringLiteral("Trip plan")));
    // The blob's file stem, the decoration's extras.sha256 and the key expected under
    // decorationBlobs all use this one string. It is 64 letters c and no digest of the image, so
    // the test relies on the blob being found by name.
    const QString sha(64, QLatin1Char('c'));
    const QByteArray image("PNG image bytes");
    const QByteArray photo("photo bytes");
    wait(repo->writeVaultBlob(QStringLiteral("decoration_blobs/") + sha + QStringLiteral(".png"), image));
    const QString attName = QStringLiteral("att-photo.jpg");
    wait(repo->saveAttachment(photo, rec.id, attName, false));
    std::optional<Json> doc = wait(repo->notes().readPrimaryJson(rec.id));
    ASSERT_TRUE(doc);
    Json decoration{{"id", "deco-1"},
                    {"kind", "sticker"},
                    {"resource_id", "user-1"},
                    {"anchor", {{"rel", "free"}, {"dx", 0}, {"dy", 0}}},
                    {"extras", {{"sha256", toStd(sha)}}}};
    (*doc)["meta"]["decorations"] = Json::array({decoration});
    wait(repo->notes().writePrimaryJson(rec.id, SharedJson(*doc)));

    const ActionResult r = runPackage(repo.get(), R"({"noteId":")" + rec.id.toStdString() + R"(","includeAttachmentBytes":true})");
    ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();
    const Json &d = r.data->get();
    EXPECT_EQ(d["title"], "Trip plan");
    EXPECT_EQ(d["kind"], "journal");
    EXPECT_EQ(d["tags"], Json::array({"t1"}));
    EXPECT_EQ(d["createdMs"], rec.created);
    EXPECT_EQ(d["primaryJson"]["meta"]["decorations"][0]["id"], "deco-1");
    const std::string name = attName.toStdString();
    ASSERT_TRUE(d["attachments"].contains(name)) << d["attachments"].dump();
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(d["attachments"][name]["base64"].get<std::string>())), photo);
    ASSERT_TRUE(d["decorationBlobs"].contains(toStd(sha))) << d["decorationBlobs"].dump();
    // For the decoration image only the length is compared, here 15 bytes; the attachment above is
    // decoded from base64 and compared in full.
    EXPECT_EQ(d["decorationBlobs"][toStd(sha)]["bytes"], image.size());
    EXPECT_EQ(r.message.value_or(QString()).toStdString(),
              "Read \"Trip plan\" as a package (1 attachment(s), 1 decoration blob(s)).");
}

TEST_F(NotePackageVault, MissingNoteAndNoVault) {
    {
        auto repo = openCurrent();
        const ActionResult r = runPackage(repo.get(), R"({"noteId":"no-such-note"})");
        EXPECT_EQ(r.message.value_or(QString()).toStdString(),
                  "Could not read note no-such-note as a package: Primary JSON not found for note no-such-note");
    }
    // With no noteId in the parameters, the open note n1 is the one the message names. Only the
    // start of that message is pinned.
    const ActionResult closed = runPackage(nullptr, "{}", QStringLiteral("n1"));
    EXPECT_FALSE(closed.success);
    EXPECT_TRUE(closed.message.value_or(QString()).startsWith(QStringLiteral("Could not read note n1 as a package: EncryptedRepo not initialized")))
        << closed.message.value_or(QString()).toStdString();
}

} // namespace note_package_reader_test
} // namespace zd
