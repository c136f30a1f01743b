/*
 * Packs notes into a zip archive in memory, unpacks it again and checks entry names, order and
 * contents. A fake vault supplies stored documents, attachments and sticker images through the
 * callbacks of an export context, and it records which attachments were asked for. That record
 * lets the tests prove that something was not fetched, which the archive alone could not show. The
 * last test goes through the export service, which gathers the notes itself instead of being given
 * finished documents.
 */
#include "export/renderers/notes_package_renderer.h"
#include "export/notes_package_export.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QMap>
#include <nlohmann/json.hpp>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

using namespace zd;

namespace package_renderer_test {

// Entry names in archive order with their bytes.
QList<std::pair<QString, QByteArray>> unzip(const QByteArray &bytes) {
    // QBuffer needs a modifiable array, and the copy must outlive both the buffer and the zip
    // reading from it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    EXPECT_TRUE(zip.open(QuaZip::mdUnzip));
    QList<std::pair<QString, QByteArray>> out;
    // An archive without entries makes goToFirstFile return false, which gives an empty list.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // Reads whichever entry the zip currently stands on, so it has to be closed before moving
        // to the next.
        QuaZipFile file(&zip);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        out.append({zip.getCurrentFileName(), file.readAll()});
        file.close();
    }
    return out;
}

// Repeated names stay in the list, so an entry packed twice would fail a comparison.
QStringList names(const QList<std::pair<QString, QByteArray>> &entries) {
    QStringList out;
    for (const auto &[name, bytes] : entries)
        out.append(name);
    return out;
}

QByteArray entry(const QList<std::pair<QString, QByteArray>> &entries, const QString &name) {
    for (const auto &[n, bytes] : entries)
        if (n == name)
            return bytes;
    // Does not stop the test; the caller goes on with empty bytes.
    ADD_FAILURE() << "no entry " << name.toStdString();
    return {};
}

// Gives 64 lowercase hex digits, the only form of hash the package accepts for a decoration.
QString sha(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

const QByteArray kSticker("sticker image");
const QByteArray kInk("ink strokes");

// Builds a stored note that refers to files in several ways: stickers by hash, page ink by id,
// links inside a text, and an image id with a slash. The plain string among the decorations checks
// that an entry which is no object is passed over.
Json documentWithDecorations(const QStringList &hashes) {
    Json decorations = Json::array();
    for (const QString &h : hashes)
        decorations.push_back({{"kind", "sticker"}, {"extras", {{"sha256", toStd(h)}}}});
    decorations.push_back("not an object");
    return Json{{"format", "qxnote.primary"},
                {"meta", {{"decorations", decorations}, {"page_ink_blob_id", "ink.blob"}}},
                {"doc",
                 {{"blocks",
                   {{"b1", {{"type", "paragraph"}, {"content", {{"text", "see att://m_fref.png and att://pic.png"}}}}},
                    {"b2", {{"type", "image"}, {"attrs", {{"resource_id", "sub/dir.png"}}}}}}}}}};
}

// The context's callbacks hold a pointer to this object, so it has to outlive the contexts it
// creates.
struct PackageSourceVault {
    QMap<QString, Json> documents;                 // note id -> stored document
    QMap<QString, QByteArray> attachments;         // note id + "/" + id -> bytes
    QMap<QString, QByteArray> decorations;         // sha -> bytes
    QStringList fetched;

    ExportContext context(CancelToken token = {}) {
        ExportContext::Inputs in;
        // Only notes with a stored document are listed, so n2 in the batch test is not among them.
        in.noteIds = documents.keys();
        in.format = ExportFormat::notesPackage;
        in.vaultName = QStringLiteral("My: Vault");
        in.cancelToken = token;
        in.loadDraftJson = [this](QString id) -> QCoro::Task<std::optional<SharedJson>> {
            if (!documents.contains(id))
                co_return std::nullopt;
            co_return SharedJson(documents.value(id));
        };
        in.resolveResource = [this](QString note, QString id) -> QCoro::Task<std::optional<QByteArray>> {
            // Logged before the lookup, so attempts that fail or find nothing are recorded too.
            fetched.append(note + QLatin1Char('/') + id);
            // A read error, as opposed to the empty result for an attachment that does not exist.
            if (id == QLatin1String("broken"))
                throw IoError(QStringLiteral("cannot read"));
            const QString key = note + QLatin1Char('/') + id;
            if (!attachments.contains(key))
                co_return std::nullopt;
            co_return attachments.value(key);
        };
        in.resolveDecorationBlob = [this](QString hash) -> QCoro::Task<std::optional<QByteArray>> {
            if (!decorations.contains(hash))
                co_return std::nullopt;
            co_return decorations.value(hash);
        };
        return ExportContext(std::move(in));
    }
};

// Just n1 is pinned, and the times are 1000 and 2000 milliseconds after the epoch, so the index
// values can be checked exactly.
ExportDocument exportDocument(const QString &id, const QString &title, QStringList aliases = {}) {
    ExportDocument d;
    d.noteId = id;
    d.metadata.title = title;
    d.metadata.aliases = std::move(aliases);
    d.metadata.tags = {QStringLiteral("work")};
    d.metadata.created = QDateTime::fromMSecsSinceEpoch(1000);
    d.metadata.updated = QDateTime::fromMSecsSinceEpoch(2000);
    d.metadata.pinned = id == QLatin1String("n1");
    return d;
}

} // namespace package_renderer_test

using namespace package_renderer_test;

TEST(PackageRenderer, BatchPacksDocumentsMarkdownBlobsAndReferencedAttachmentsOnceEach) {
    const QString good = sha(kSticker);
    PackageSourceVault vault;
    // Three spellings of one hash: valid, uppercase and one digit short. Only the first may be
    // packed.
    vault.documents.insert("n1", documentWithDecorations({good, good.toUpper(), good.left(63)}));
    // Uses the same sticker as n1, which must still give a single entry in the archive.
    vault.documents.insert("n3", documentWithDecorations({good}));
    vault.decorations.insert(good, kSticker);
    // Bytes exist under the uppercase hash, so its absence from the archive shows that the form of
    // the hash was checked and not just that nothing was found.
    vault.decorations.insert(good.toUpper(), "upper");
    vault.attachments.insert("n1/ink.blob", kInk);
    vault.attachments.insert("n1/m_fref.png", "referenced");
    // This one could be fetched as well; it is the slash in the id that keeps it out.
    vault.attachments.insert("n1/sub/dir.png", "slash");

    QList<ExportDocument> documents{exportDocument("n1", "First", {"One"}), exportDocument("n2", "Second"),
                                    exportDocument("n3", "Third")};
    // The key carries the link prefix, yet the entry is named pic.png. As it comes with the
    // document, the link to it in the text needs no fetch.
    documents[0].resources.insert("att://pic.png", ResolvedResource("picture", std::nullopt, "pic.png", "image/png", std::nullopt));
    documents[1].resources.insert("r2", ResolvedResource("md picture", std::nullopt, "r2", "image/png", std::nullopt));
    // No document is stored for n2, so it is packed as Markdown made from its blocks.
    documents[1].blocks.append(ExportBlock{});

    PackageRenderer renderer;
    const ExportContext context = vault.context();
    const std::optional<ExportArtifact> artifact = test::wait(renderer.renderBatch(documents, context));
    ASSERT_TRUE(artifact && artifact->bytes);
    EXPECT_EQ(artifact->title, QStringLiteral("3 Notes"));
    // The colon in the vault name becomes an underscore, and the number of notes follows it.
    EXPECT_TRUE(artifact->fileName.startsWith(QStringLiteral("My_ Vault_3_"))) << artifact->fileName.toStdString();
    EXPECT_TRUE(artifact->fileName.endsWith(QStringLiteral(".qxn")));

    const auto entries = unzip(*artifact->bytes);
    const QString deco = QStringLiteral("decorations/") + good + QStringLiteral(".png");
    // The index comes first, then each note with its own files behind it. Nothing but the JSON
    // follows for n3: its sticker is already in the archive, and the vault has no attachments for
    // it.
    EXPECT_EQ(names(entries), (QStringList{"index.partial.json", "notes/n1.json", "notes/attachments/n1/pic.png", deco,
                                           "notes/attachments/n1/ink.blob", "notes/attachments/n1/m_fref.png",
                                           "notes/n2.md", "notes/attachments/n2/r2", "notes/n3.json"}));
    EXPECT_EQ(entry(entries, deco), kSticker);
    EXPECT_EQ(entry(entries, "notes/attachments/n1/ink.blob"), kInk);
    EXPECT_EQ(*parseJson(entry(entries, "notes/n1.json")), vault.documents.value("n1"));
    // The note without a document got neither blobs nor referenced attachments looked up.
    for (const QString &f : vault.fetched)
        EXPECT_FALSE(f.startsWith(QStringLiteral("n2/"))) << f.toStdString();
    EXPECT_FALSE(vault.fetched.contains("n1/sub/dir.png"));
    // The ink id is found twice, once as the page ink and once among the referenced ids.
    EXPECT_EQ(vault.fetched.count("n1/ink.blob"), 1) << "the blob is referenced too but fetched once";
    EXPECT_FALSE(vault.fetched.contains("n1/pic.png")) << "packed through the resource map already";

    const Json index = *parseJson(entry(entries, "index.partial.json"));
    // Collected in the order they have in the file; items before format_version is not
    // alphabetical, so sorting the keys would break the comparison.
    std::vector<std::string> keys;
    for (auto it = index.begin(); it != index.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"items", "format_version"})) << "no tag service loaded";
    EXPECT_EQ(index["format_version"], 3);
    ASSERT_EQ(index["items"].size(), 3u);
    EXPECT_EQ(index["items"][0], (Json{{"id", "n1"}, {"kind", "note"}, {"title", "First"}, {"aliases", {"One"}},
                                       {"tags", {"work"}}, {"pinned", true}, {"hidden", false}, {"created", 1000},
                                       {"updated", 2000}}));
    // An empty alias list leaves the key out entirely.
    EXPECT_FALSE(index["items"][1].contains("aliases"));
}

TEST(PackageRenderer, SingleNoteIsNamedAfterItsTitleAndFailingFetchesAreLeftOut) {
    PackageSourceVault vault;
    Json doc = documentWithDecorations({});
    // Asking the vault for this id throws, whereas the other referenced files are merely absent.
    doc["doc"]["blocks"]["b3"] = Json{{"type", "image"}, {"attrs", {{"resource_id", "broken"}}}};
    vault.documents.insert("n1", doc);
    PackageRenderer renderer;
    const ExportContext context = vault.context();
    const ExportArtifact artifact = test::wait(renderer.renderDocument(exportDocument("n1", "A/B"), context));
    EXPECT_EQ(artifact.fileName, QStringLiteral("A_B.qxn"));
    // Neither kind of failure stops the export or leaves an empty entry behind.
    EXPECT_EQ(names(unzip(*artifact.bytes)), (QStringList{"index.partial.json", "notes/n1.json"}));
    EXPECT_TRUE(vault.fetched.contains("n1/broken"));
}

TEST(PackageRenderer, CancelledRunEndsWithTheCancellationError) {
    PackageSourceVault vault;
    vault.documents.insert("n1", documentWithDecorations({}));
    CancelToken token;
    // Cancelled before rendering starts. Unlike a failed fetch, which is skipped, this must end
    // the run with its own exception.
    token.cancel();
    PackageRenderer renderer;
    const ExportContext context = vault.context(token);
    EXPECT_THROW(test::wait(renderer.renderToBytes(exportDocument("n1", "x"), context)), CancelledException);
}

TEST(PackageRenderer, ReferencedIdsComeFromKeysLinksAndResourceLists) {
    // Each id sits in a different kind of place. The query after q1 is cut off, the cover path is
    // reduced to its last part without ".enc", and for the resource lists both array values and
    // object keys count.
    const Json doc{{"doc", {{"blocks", {{"a", {{"attrs", {{"stroke_blob_id", "s1"}, {"src", "qx://asset/q1?x=1"}}}}}}}}},
                   {"meta", {{"cover_image_id", "notes/attachments/n/c1.png.enc"}}},
                   {"resources", {{"attachments", {"l1"}}, {"items", {{"k1", Json::object()}}}}}};
    EXPECT_EQ(collectReferencedAttachmentIds(doc), (QSet<QString>{"s1", "q1", "c1.png", "l1", "k1"}));
    // A number where an id is expected is an error and not an id to skip.
    EXPECT_THROW(collectReferencedAttachmentIds(Json{{"doc", {{"blocks", {{"a", {{"resource_id", 5}}}}}}}}), FormatError);
}

TEST(PackageRenderer, ExportServicePackagesSeveralNotesIntoOneArchiveAndRefusesAMissingOne) {
    PackageSourceVault vault;
    vault.documents.insert("n1", documentWithDecorations({}));
    vault.documents.insert("n2", documentWithDecorations({}));
    auto inputs = [&](QStringList ids) {
        ExportContext::Inputs in;
        in.noteIds = std::move(ids);
        in.vaultName = QStringLiteral("V");
        in.loadDraftJson = [&vault](QString id) -> QCoro::Task<std::optional<SharedJson>> {
            if (!vault.documents.contains(id))
                co_return std::nullopt;
            co_return SharedJson(vault.documents.value(id));
        };
        // Answers for any id, so "gone" has a title for the error message although it has no
        // document.
        in.getMetadata = [](QString id) -> QCoro::Task<std::optional<IndexRecord>> {
            co_return IndexRecord::make(id, QStringLiteral("note"), QStringLiteral("Title ") + id, {}, false, false, false, 5, 6,
                                        std::nullopt);
        };
        // With no Markdown to fall back on, a note without a document cannot be packed at all.
        in.loadMarkdown = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        return in;
    };
    const QByteArray bytes = test::wait(renderNotesPackageBytes(inputs({"n1", "n2"})));
    const auto entries = unzip(bytes);
    const Json index = *parseJson(entry(entries, "index.partial.json"));
    ASSERT_EQ(index["items"].size(), 2u);
    // The title comes from the metadata callback, as the stored documents contain none.
    EXPECT_EQ(index["items"][1]["title"], "Title n2");
    EXPECT_EQ(index["items"][1]["created"], 5);
    EXPECT_TRUE(names(entries).contains("notes/n2.json"));

    EXPECT_THROW(
        {
            try {
                // One note that cannot be packed fails the whole call, so no archive silently
                // lacks it.
                test::wait(renderNotesPackageBytes(inputs({"n1", "gone"})));
            } catch (const ZdError &e) {
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot package note Title gone: "))) << e.message().toStdString();
                // Passed on after the message check, because EXPECT_THROW has to see the exception
                // itself.
                throw;
            }
        },
        ZdError);
}
