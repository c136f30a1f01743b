/*
 * Builds notes packages as zip archives in memory, runs them through the reader and the import
 * engine against an encrypted vault, and checks what is kept, renewed, skipped, refused or rolled
 * back. The free helpers stack up: block and document builders feed entry lists, entry lists feed
 * the archive writers, and the archive bytes go to parseNotesPackage or to the fixture's import.
 * The vault tests share two pieces of process-wide state, the current store and the tag service,
 * so the fixture fills and clears them around each test. Refusal tests dump the vault folder and
 * copy the index records before the import and compare both afterwards. The last test needs no
 * vault and checks how ids inside a copied document are rewritten.
 */
#include "import/notes_package_import.h"

#include "core/tags/tag_hierarchy_transfer.h"
#include "core/tags/tag_service.h"
#include "export/renderers/notes_package_renderer.h"
#include "import/note_copy_reid.h"
#include "services/vault/vault_fixture.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <nlohmann/json.hpp>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <zlib.h>

#include <functional>

namespace zd {
namespace notes_package_test {

using Entries = QList<std::pair<QString, QByteArray>>;

// Gives lowercase hex. Decoration entries must be named this way: a later case passes the same
// hash in upper case and expects a refusal.
QString sha(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The number is padded with zeros to twelve decimal digits, so uuidOf(1) ends in 000000000001 and
// every id keeps the length of a UUID.
QString uuidOf(int n) { return QStringLiteral("0b5e7c1a-3f2d-4a6b-9c8d-%1").arg(n, 12, 10, QLatin1Char('0')); }

// The nested pairs become JSON objects because each inner list is a string followed by a value;
// the result is a text block with no spans.
Json paragraph(const QString &id, const QString &text) {
    return Json{{"id", toStd(id)}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}, {"spans", Json::array()}}}};
}

// A stored document of schema 2 with the blocks in this order.
Json storedDocument(const QString &noteId, const QString &title, const QList<Json> &blocks, Json decorations = Json::array()) {
    // The order of blocks lives in this array alone. The map beside it serves lookups by id, so
    // two blocks of one id would be listed twice in root but share one entry in the map, the later
    // one.
    Json root = Json::array();
    Json map = Json::object();
    for (const Json &b : blocks) {
        root.push_back(b["id"]);
        map[b["id"].get<std::string>()] = b;
    }
    // The fixed times matter to the round trip, which expects the imported copy to have an
    // updated_at above 2000.
    return Json{{"format", "qxnote.primary"},
                {"schema_version", 2},
                {"note_id", toStd(noteId)},
                {"meta", {{"title", toStd(title)}, {"created_at", 1000}, {"updated_at", 2000}, {"decorations", decorations}}},
                {"doc", {{"payload_kind", "blocks_v2_primary"}, {"root", root}, {"blocks", map}}},
                {"refs", {{"declared", Json::object()}}}};
}

// Uses the same created and updated times as storedDocument, so the index and the document of one
// note agree unless a test changes one of them.
Json indexItem(const QString &id, const QString &title, QStringList tags = {}) {
    Json t = Json::array();
    for (const QString &tag : tags)
        t.push_back(toStd(tag));
    return Json{{"id", toStd(id)}, {"kind", "note"}, {"title", toStd(title)}, {"tags", t}, {"pinned", false},
                {"hidden", false}, {"created", 1000}, {"updated", 2000}};
}

// Passing std::nullopt leaves format_version out altogether, which makes the reader take notes
// from Markdown instead of JSON; the default of 3 is the highest version the reader accepts.
QByteArray index(const QList<Json> &items, std::optional<int> version = 3) {
    Json j{{"items", Json::array()}};
    for (const Json &i : items)
        j["items"].push_back(i);
    if (version)
        j["format_version"] = *version;
    return dumpJson(j);
}

// A package of one valid JSON note "n1" with the extra entries appended.
Entries onePackage(Entries extra = {}) {
    // The index must stay the first entry, because tests that add notes replace e[0].second with
    // an index of their own. Extras follow the note and may add to the entry count, which the
    // limit test relies on.
    Entries e{{"index.partial.json", index({indexItem(uuidOf(1), "One")})},
              {"notes/" + uuidOf(1) + ".json", dumpJson(storedDocument(uuidOf(1), "One", {paragraph("p1", "hello")}))}};
    e += extra;
    return e;
}

// Raw deflate of the bytes, for entries whose listed size lies.
QByteArray rawDeflate(const QByteArray &bytes) {
    // The negative window size asks zlib for a bare deflate stream without header or checksum,
    // which is the form a zip member holds.
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // With deflateBound bytes of room a single Z_FINISH call can write the whole stream, so no
    // loop is needed; total_out then gives the length to cut to.
    QByteArray out(int(deflateBound(&s, uLong(bytes.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    s.avail_in = uInt(bytes.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.truncate(int(s.total_out));
    deflateEnd(&s);
    return out;
}

// The archive; an entry whose name is in `lying` claims 10 bytes unpacked.
QByteArray zipOf(const Entries &entries, const QSet<QString> &lying = {}) {
    // Entries are written in list order and names go in as given, without any cleaning, so that
    // paths such as notes/../../etc/passwd reach the reader unchanged.
    QByteArray out;
    QBuffer buffer(&out);
    QuaZip zip(&buffer);
    zip.setUtf8Enabled(true);
    EXPECT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto &[name, bytes] : entries) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(name);
        // In raw mode the archive writer stores the bytes as handed over and takes the unpacked
        // size from info. A member that inflates to 100000 bytes is thus listed as 10, passes a
        // check of listed sizes against a limit of 1000, and has to be caught while it is being
        // unpacked.
        if (lying.contains(name)) {
            info.uncompressedSize = 10;
            EXPECT_TRUE(file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_BEST_COMPRESSION, true));
            file.write(rawDeflate(bytes));
            file.close();
        } else {
            // Here the archive writer deflates the bytes itself and records their true size and
            // checksum.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION));
            file.write(bytes);
            file.close();
        }
    }
    zip.close();
    return out;
}

// A member of `mib` MiB of zeros, deflated once per MiB and repeated (a full flush leaves no
// history, so the blocks chain), with the CRC of the whole: gigabytes cost a few megabytes.
struct ZeroMember {
    // A bare deflate stream. The checksum and size beside it describe the unpacked zeros, in
    // bytes, since a raw write to the archive cannot work them out.
    QByteArray deflated;
    quint32 crc = 0;
    qint64 size = 0;
};

// Deflates one MiB of zeros and repeats the result, so memory use follows the packed size and not
// the size the member claims.
ZeroMember zeroMember(int mib) {
    const QByteArray block(1 << 20, '\0');
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound is meant for a stream finished in one call; the extra 64 bytes leave room for
    // the marker that a full flush adds.
    QByteArray out(int(deflateBound(&s, uLong(block.size()))) + 64, '\0');
    // Each call continues the same stream but writes from the start of the shared buffer, so the
    // bytes produced are the buffer size less what is left of it. The returned slice must be taken
    // before the next call overwrites the buffer.
    const auto run = [&](const QByteArray &in, int flush) {
        s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        s.avail_in = uInt(in.size());
        s.next_out = reinterpret_cast<Bytef *>(out.data());
        s.avail_out = uInt(out.size());
        deflate(&s, flush);
        return out.left(int(out.size() - s.avail_out));
    };
    // A full flush ends on a byte boundary and forgets earlier data, so this piece can be repeated
    // any number of times and still decode. The finishing call then supplies the final block,
    // which must stand once, at the end.
    const QByteArray piece = run(block, Z_FULL_FLUSH);
    const QByteArray tail = run(QByteArray(), Z_FINISH);
    deflateEnd(&s);
    ZeroMember member;
    member.deflated = piece.repeated(mib) + tail;
    // The checksum cannot be repeated like the packed bytes: it depends on the whole unpacked
    // length, so it is carried over the block once per MiB. This costs time but no further memory.
    uLong crc = crc32(0, nullptr, 0);
    for (int i = 0; i < mib; ++i)
        crc = crc32(crc, reinterpret_cast<const Bytef *>(block.constData()), uInt(block.size()));
    member.crc = quint32(crc);
    // The count is widened before the shift, because in 32 bits 2048 MiB would already overflow;
    // 768 gives 805306368 bytes.
    member.size = qint64(mib) << 20;
    return member;
}

// The package of `entries` with `zeros` appended, each name a member of zeros.
QByteArray zipWithZeros(const Entries &entries, const QList<std::pair<QString, int>> &zeros) {
    // The ordinary entries are written and closed first; the archive in the buffer is then
    // reopened for adding, which keeps them and places the zero members after them.
    QByteArray out = zipOf(entries);
    QBuffer buffer(&out);
    QuaZip zip(&buffer);
    EXPECT_TRUE(zip.open(QuaZip::mdAdd));
    for (const auto &[name, mib] : zeros) {
        const ZeroMember member = zeroMember(mib);
        QuaZipFile file(&zip);
        QuaZipNewInfo info(name);
        // Size and checksum are the true ones, unlike those of a lying entry in zipOf, so a reader
        // can judge the member by what the archive lists without unpacking it.
        info.uncompressedSize = ulong(member.size);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly, info, nullptr, member.crc, Z_DEFLATED, Z_BEST_COMPRESSION, true));
        file.write(member.deflated);
        file.close();
        // Errors from finishing the member show up at close, so the state is read after it.
        EXPECT_EQ(file.getZipError(), ZIP_OK) << name.toStdString();
    }
    zip.close();
    return out;
}

// The peak resident memory of this process since the last reset, in bytes; the reset makes
// the kernel count the peak afresh from what is resident now.
bool resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Reads one field of the process status, for instance a line "VmRSS:   5120 kB" gives 5120. The
// field name must include its colon, or the number would not be the first word left. The result is
// -1 when the file cannot be opened or holds no such line.
qint64 statusKib(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Gives each test an unlocked vault in repo and, on request, a second one in other. Imports go to
// whichever store is current when they run, so a test chooses the target by switching the current
// store and not by passing it.
class NotesPackageVault : public test::VaultTest {
protected:
    void SetUp() override {
        // The base class runs first, because the steps below use the vault folder it provides.
        VaultTest::SetUp();
        useFastKdf();
        repo = makeRepo({QStringLiteral("pw")}, true);
        test::wait(repo->init(vault));
        // The tag service is shared by the whole process. Loading empty lists gives each test a
        // start without tags left by another.
        TagService::instance().load({}, {});
        // The import reaches the tags through this callback; an operations object built elsewhere,
        // such as FailingOps, has to set its own.
        m_ops.vaultTags = [] { return &TagService::instance(); };
    }
    // Undoes SetUp in reverse: tags first, then both stores, and the base class last. Resetting
    // other does nothing in tests that never opened a second vault.
    void TearDown() override {
        TagService::instance().unload();
        other.reset();
        repo.reset();
        VaultTest::TearDown();
    }

    // A second vault at `folder`, opened and made the current store.
    EncryptedRepo &openOther(const QString &name) {
        // The key file is written before init runs on the folder, and the store is made current
        // only after init has finished. From then on m_ops, which asks for the current store,
        // sends imports here while repo stays open as the source.
        otherFolder = dir.filePath(name);
        test::writeBytes(QDir(otherFolder).filePath(QStringLiteral("mk.json")),
                         R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
        other = makeRepo({QStringLiteral("pw")}, true);
        test::wait(other->init(otherFolder));
        EncryptedRepo::setCurrent(other.get());
        return *other;
    }

    // Makes a new engine for each call and waits for the coroutine, so errors thrown inside it
    // come out here and can be caught by the test. The conditional yields a reference to the base
    // type without copying, which keeps the overrides of a FailingOps in reach.
    NotesPackageImportResult import(const QByteArray &bytes, NotesPackageImportOps *ops = nullptr,
                                    NotesPackageLimits limits = {}) {
        NotesPackageImportEngine engine(ops ? *ops : m_ops, {}, limits);
        return test::wait(engine.importPackage(bytes));
    }

    // Looks through the index in order and returns a copy, so the result stays valid after later
    // imports change the index. Callers that dereference it at once rely on the id having just
    // been imported.
    std::optional<IndexRecord> record(EncryptedRepo &store, const QString &id) {
        for (const IndexRecord &r : store.index().items())
            if (r.id == id)
                return r;
        return std::nullopt;
    }

    // The block texts of a stored document in root order.
    static QStringList texts(const Json &doc) {
        // Block ids change on import, so documents are compared by what their blocks say. A block
        // without text stands as its type: the first note of the round trip gives its sentence and
        // then "image". Each id in root must exist in blocks, since the lookup on a const document
        // does not handle a missing key.
        QStringList out;
        for (const Json &id : doc["doc"]["root"]) {
            const Json &b = doc["doc"]["blocks"][id.get<std::string>()];
            out.append(b.contains("content") && b["content"].contains("text") ? fromStd(b["content"]["text"].get<std::string>())
                                                                              : fromStd(b["type"].get<std::string>()));
        }
        return out;
    }

    std::unique_ptr<EncryptedRepo> repo;
    // Null until openOther runs. The round trip also resets it by hand so that the folder can be
    // opened again.
    std::unique_ptr<EncryptedRepo> other;
    QString otherFolder;
    // The tests switch the current store; the import follows it.
    NotesPackageImportOps m_ops{[] { return EncryptedRepo::currentOrNull(); }};
};

} // namespace notes_package_test

using namespace notes_package_test;

// ---------------------------------------------------------------- round trip

TEST_F(NotesPackageVault, ExportedNotesImportIntoAFreshVaultWithTextsAttachmentsDecorationsAndTags) {
    // The source vault: two tags (one under the other), two notes; the second refers to a
    // block of the first.
    TagService::instance().load({TagNode(QStringLiteral("t-root"), QStringLiteral("Projects")),
                                   TagNode(QStringLiteral("t-leaf"), QStringLiteral("Garden"), {QStringLiteral("t-root")})},
                                  {});
    const QByteArray sticker("\x89PNG sticker bytes");
    const QByteArray photo("\x89PNG photo bytes");
    // The blob is stored under its own hash. The decoration names the same hash in extras, and
    // that is how the export finds the bytes.
    test::wait(repo->writeVaultBlob(QStringLiteral("decoration_blobs/") + sha(sticker) + QStringLiteral(".png"), sticker));
    const IndexRecord first = test::wait(repo->notes().create(QStringLiteral("note"), {QStringLiteral("t-leaf")}, QStringLiteral("Beds")));
    const IndexRecord second = test::wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Plan")));
    // This note gets plain text and no JSON document, so it has to travel through the package as
    // Markdown.
    const IndexRecord third =
        test::wait(repo->notes().create(QStringLiteral("note"), {QStringLiteral("t-root")}, QStringLiteral("Loose"), QStringLiteral("plain")));
    test::wait(repo->saveAttachment(photo, first.id, QStringLiteral("m_fphoto.png")));
    // A decoration as the app writes it: the stored-note validator refuses one without id,
    // resource id or anchor relation, and the import then skips its note.
    const Json decorations{{{"id", "d1"},
                            {"kind", "sticker"},
                            {"resource_id", "sticker.png"},
                            {"extras", {{"sha256", toStd(sha(sticker))}}},
                            {"anchor", {{"block_id", "p1"}, {"rel", "overlay"}}}}};
    const Json doc1 = storedDocument(first.id, "Beds",
                                     {paragraph("p1", "Tomatoes by the wall"),
                                      Json{{"id", "img"}, {"type", "image"}, {"attrs", {{"resource_id", "m_fphoto.png"}}}, {"content", Json::object()}}},
                                     decorations);
    // The reference names both a note and a block of that note. On import both ids change, so the
    // copy is right only if the two notes are renewed together.
    const Json doc2 = storedDocument(second.id, "Plan",
                                     {paragraph("q1", "See the beds"),
                                      Json{{"id", "r1"}, {"type", "ref_block"},
                                           {"attrs", {{"target_note_id", toStd(first.id)}, {"target_block_id", "^p1"}}},
                                           {"content", Json::object()}}});
    test::wait(repo->notes().writePrimaryJson(first.id, SharedJson(doc1)));
    test::wait(repo->notes().writePrimaryJson(second.id, SharedJson(doc2)));

    ExportContext::Inputs in;
    in.noteIds = {first.id, second.id, third.id};
    in.format = ExportFormat::notesPackage;
    in.vaultName = QStringLiteral("Source");
    EncryptedRepo *source = repo.get();
    // A lambda that is a coroutine keeps its captures in the closure and not in the coroutine
    // frame, so the closures must live until the export has been waited for. The ids are taken by
    // value for the same reason: a reference could dangle after a suspension.
    in.loadDraftJson = [source](QString id) -> QCoro::Task<std::optional<SharedJson>> {
        // The third note has no JSON document, so this yields an empty result for it and leaves
        // the renderer with the blocks given in its ExportDocument.
        const std::optional<Json> d = co_await source->notes().readPrimaryJson(id);
        if (!d)
            co_return std::nullopt;
        co_return SharedJson(*d);
    };
    in.resolveResource = [source](QString id, QString name) -> QCoro::Task<std::optional<QByteArray>> {
        co_return co_await source->notes().readAttachment(id, name);
    };
    in.resolveDecorationBlob = [source](QString hash) -> QCoro::Task<std::optional<QByteArray>> {
        co_return co_await source->readVaultBlob(QStringLiteral("decoration_blobs/") + hash + QStringLiteral(".png"));
    };
    const ExportContext context(std::move(in));
    QList<ExportDocument> documents;
    for (const IndexRecord &r : {first, second, third}) {
        ExportDocument d;
        // Only the Markdown note needs a block here. The other two documents stay without blocks,
        // and their content comes from loadDraftJson.
        if (r.id == third.id) {
            ExportBlock b;
            b.run.text = QStringLiteral("Only Markdown here");
            d.blocks.append(b);
        }
        d.noteId = r.id;
        d.metadata.title = r.title;
        d.metadata.tags = r.tags;
        d.metadata.created = QDateTime::fromMSecsSinceEpoch(r.created);
        d.metadata.updated = QDateTime::fromMSecsSinceEpoch(r.updated);
        documents.append(d);
    }
    PackageRenderer renderer;
    renderer.setTagManifest([](const QStringList &tags) { return buildTagHierarchyManifestFromService(tags, &TagService::instance()); });
    const std::optional<ExportArtifact> artifact = test::wait(renderer.renderBatch(documents, context));
    ASSERT_TRUE(artifact && artifact->bytes);

    // A fresh vault with no tags takes the package in twice.
    EncryptedRepo &target = openOther(QStringLiteral("target"));
    // Both source tags are dropped, so the tags found after the import can only have come from the
    // package.
    TagService::instance().load({}, {});
    const NotesPackageImportResult result = import(*artifact->bytes);
    const NotesPackageImportResult again = import(*artifact->bytes);
    // These sizes are asserted and not just expected, because the lines below index into the lists
    // and would read past the end.
    ASSERT_EQ(result.imported, 3);
    EXPECT_EQ(result.skipped, 0);
    ASSERT_EQ(result.noteIds.size(), 3);
    for (const QString &id : again.noteIds)
        EXPECT_FALSE(result.noteIds.contains(id)) << "a second import makes new copies";
    // Newest import first, each import's notes in reverse package order.
    ASSERT_EQ(target.index().items().size(), 6);
    // With six records the second import holds positions 0 to 2 and the first holds 3 to 5. Its
    // third note is therefore at 3 and its first at 5.
    EXPECT_EQ(target.index().items()[3].id, result.noteIds[2]);
    EXPECT_EQ(target.index().items()[4].id, result.noteIds[1]);
    EXPECT_EQ(target.index().items()[5].id, result.noteIds[0]);
    // A note that arrived as Markdown stays one: it has no JSON document and its text is read with
    // readPlain.
    EXPECT_FALSE(test::wait(target.notes().readPrimaryJson(result.noteIds[2])));
    const QString markdown = test::wait(target.notes().readPlain(result.noteIds[2]));
    EXPECT_TRUE(markdown.contains(QStringLiteral("Only Markdown here"))) << markdown.toStdString();
    EXPECT_EQ(record(target, result.noteIds[2])->tags, QStringList{QStringLiteral("t-root")});

    const Json copy1 = *test::wait(target.notes().readPrimaryJson(result.noteIds[0]));
    const Json copy2 = *test::wait(target.notes().readPrimaryJson(result.noteIds[1]));
    EXPECT_EQ(texts(copy1), texts(doc1));
    EXPECT_EQ(texts(copy2), texts(doc2));
    EXPECT_EQ(copy1["note_id"], toStd(result.noteIds[0]));
    // The source document had no such field; the copy must carry it, set to null.
    EXPECT_TRUE(copy1.contains("derived") && copy1["derived"].is_null());
    // The copy gets a new change time, while the creation time checked further down stays that of
    // the source record.
    EXPECT_GT(copy1["meta"]["updated_at"].get<qint64>(), 2000);
    EXPECT_FALSE(copy1["doc"]["blocks"].contains("p1")) << "blocks get new ids";
    // The new id of p1 is not known in advance, so it is read from the first place in root. The
    // decoration anchor and the reference from the second note must both lead to this same id.
    const std::string newP1 = copy1["doc"]["root"][0].get<std::string>();
    EXPECT_EQ(copy1["meta"]["decorations"][0]["anchor"]["block_id"], newP1);
    const Json &ref = copy2["doc"]["blocks"][copy2["doc"]["root"][1].get<std::string>()]["attrs"];
    EXPECT_EQ(ref["target_note_id"], toStd(result.noteIds[0]));
    EXPECT_EQ(ref["target_block_id"], "^" + newP1);

    EXPECT_EQ(test::wait(target.notes().readAttachment(result.noteIds[0], QStringLiteral("m_fphoto.png"))), photo);
    // Unlike notes and blocks, a decoration keeps its name, since that name is the hash of its
    // content.
    EXPECT_EQ(test::wait(target.readVaultBlob(QStringLiteral("decoration_blobs/") + sha(sticker) + QStringLiteral(".png"))),
              std::optional<QByteArray>(sticker));
    const IndexRecord r1 = *record(target, result.noteIds[0]);
    EXPECT_EQ(r1.title, QStringLiteral("Beds"));
    EXPECT_EQ(r1.tags, QStringList{QStringLiteral("t-leaf")});
    EXPECT_EQ(r1.created, first.created);
    const std::optional<TagNode> leaf = TagService::instance().getTag(QStringLiteral("t-leaf"));
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->name, QStringLiteral("Garden"));
    // The parent link must survive along with the names, or the two tags would arrive as a flat
    // list.
    EXPECT_EQ(leaf->parents, QStringList{QStringLiteral("t-root")});
    EXPECT_TRUE(TagService::instance().getTag(QStringLiteral("t-root")));
    // Both imports have finished, so no staging folder may be left, nor the temp folder around it.
    EXPECT_FALSE(QFileInfo::exists(QDir(otherFolder).filePath(QStringLiteral("temp"))));

    // The imported vault reopens with the same notes.
    other.reset();
    // The first store on this folder is gone, so the notes are read back by a new one from what is
    // on disk. The reference target went with it and must not be used from here on.
    auto reopened = makeRepo({QStringLiteral("pw")}, true);
    test::wait(reopened->init(otherFolder));
    EXPECT_EQ(texts(*test::wait(reopened->notes().readPrimaryJson(result.noteIds[1]))), texts(doc2));
}

// ---------------------------------------------------------------- reading

TEST_F(NotesPackageVault, ReaderTakesJsonFromVersionTwoMarkdownBeforeItAndSkipsUnreadableItems) {
    const QString a = uuidOf(1), b = uuidOf(2), c = uuidOf(3);
    const QByteArray docA = dumpJson(storedDocument(a, "A", {paragraph("p1", "json text")}));
    Json invalid = storedDocument(b, "B", {paragraph("p1", "x")});
    // The span ends at 9 while the text "x" has one character. The JSON parses but fails
    // validation, so the note is skipped.
    invalid["doc"]["blocks"]["p1"]["content"]["spans"] = Json{{{"kind", "bold"}, {"start", 0}, {"end", 9}}};
    // The three notes differ in what they offer: the first has both forms, the second only invalid
    // JSON, the third broken JSON beside usable Markdown. The index is left out because each block
    // below adds one of a different version.
    const Entries base{{"notes/" + a + ".json", docA},
                       {"notes/" + a + ".md", "# markdown text"},
                       {"notes/" + b + ".json", dumpJson(invalid)},
                       {"notes/" + c + ".json", "{broken"},
                       {"notes/" + c + ".md", "fallback never used"},
                       {"notes/attachments/" + a + "/sub/pic.png", "pic"},
                       {"notes/attachments/" + a + "/", "empty remainder"},
                       {"notes/unrelated.txt", "ignored"}};
    // Six items of which the last three cannot become notes in either version: one is no object,
    // one has a number as its id, and one names a note without an entry.
    const QList<Json> items{indexItem(a, "A"), indexItem(b, "B"), indexItem(c, "C"), Json("not an object"),
                            Json{{"id", 5}, {"title", "bad id"}}, indexItem(uuidOf(9), "no entry")};
    {
        Entries e = base;
        e.prepend({"index.partial.json", index(items, 3)});
        const ParsedNotesPackage p = parseNotesPackage(zipOf(e), QStringLiteral("1.0.0"));
        ASSERT_EQ(p.notes.size(), 1);
        // Five are lost: the invalid span, the broken JSON, the non-object, the bad id and the
        // item without an entry. Broken JSON is not replaced by the Markdown beside it.
        EXPECT_EQ(p.skipped, 5);
        EXPECT_EQ(p.notes[0].primaryJson->get(), *parseJson(docA));
        EXPECT_FALSE(p.notes[0].markdown);
        // Names are kept relative to the folder of the note, with the subfolder. The bare folder
        // entry has nothing after that prefix and yields no attachment.
        EXPECT_EQ(p.notes[0].attachments.keys(), QStringList{QStringLiteral("sub/pic.png")});
    }
    {
        Entries e = base;
        e.prepend({"index.partial.json", index(items, std::nullopt)});
        const ParsedNotesPackage p = parseNotesPackage(zipOf(e), QStringLiteral("1.0.0"));
        ASSERT_EQ(p.notes.size(), 2) << "without a version every note is read from Markdown";
        EXPECT_EQ(p.notes[0].markdown, QStringLiteral("# markdown text"));
        EXPECT_EQ(p.notes[1].markdown, QStringLiteral("fallback never used"));
        // Four are lost now: the second note, which has no Markdown entry, and the same three
        // unusable items. The third note counts as read, because its broken JSON is not looked at.
        EXPECT_EQ(p.skipped, 4);
    }
}

// Every hostile package is refused whole with its typed error, and the vault keeps every byte.
TEST_F(NotesPackageVault, HostilePackagesAreRefusedWithTheirErrorAndLeaveTheVaultUnchanged) {
    // Gives the vault a note, so the comparisons after each refusal have content and a record to
    // protect.
    test::wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Existing")));
    const QString good = sha("deco");
    const QByteArray valid = zipOf(onePackage());
    Json newer = storedDocument(uuidOf(1), "One", {paragraph("p1", "x")});
    newer["min_writer_version"] = "99.0.0";
    // Twelve entries on top of the index and the note make 14, above the limit of 10.
    Entries many;
    for (int i = 0; i < 12; ++i)
        many.append({QStringLiteral("notes/f%1").arg(i), "x"});
    // In order: entries in the package, bytes in one entry, and bytes unpacked in total.
    const NotesPackageLimits small{10, 1000, 2500};
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<PackageImportError> kind; // none: the version error
        // For a package error this is the start of the detail, since text from a library may
        // follow "zip decode failed: "; for a version error it is the whole message.
        QString detail;
    };
    // Each case breaks one rule. The sizes sit close to the limits: 1001 bytes is one too many for
    // an entry, while three entries of 900 pass singly and make 2700, above 2500. The package
    // without items also holds a badly named decoration and must still report the missing items,
    // which fixes the order of those two checks. In the mismatch case the name is a proper hash,
    // but of other bytes.
    const QList<Case> cases{
        {"garbage", QByteArray("this is no archive at all"), PackageImportError::invalidStructure, "zip decode failed: "},
        {"truncated", valid.left(valid.size() / 2), PackageImportError::invalidStructure, "zip decode failed: "},
        {"parent segment", zipOf(onePackage({{"notes/../../etc/passwd", "x"}})), PackageImportError::invalidStructure,
         "entry outside whitelist: notes/../../etc/passwd"},
        {"dots in a name", zipOf(onePackage({{"notes/a..b", "x"}})), PackageImportError::invalidStructure,
         "entry outside whitelist: notes/a..b"},
        {"absolute", zipOf(onePackage({{"/notes/x", "x"}})), PackageImportError::invalidStructure, "entry outside whitelist: /notes/x"},
        {"backslash", zipOf(onePackage({{"notes\\x", "x"}})), PackageImportError::invalidStructure, "entry outside whitelist: notes\\x"},
        {"user model folder", zipOf(onePackage({{"notes/vmrk/x", "x"}})), PackageImportError::invalidStructure,
         "entry outside whitelist: notes/vmrk/x"},
        {"top level", zipOf(onePackage({{"run.sh", "x"}})), PackageImportError::invalidStructure, "entry outside whitelist: run.sh"},
        {"too many", zipOf(onePackage(many)), PackageImportError::invalidStructure, "too many entries: 14"},
        {"oversize entry", zipOf(onePackage({{"notes/big", QByteArray(1001, 'a')}})), PackageImportError::invalidStructure,
         "entry too large: notes/big (1001 bytes)"},
        {"bomb", zipOf(onePackage({{"notes/bomb", QByteArray(10 * 1024 * 1024, '\0')}})), PackageImportError::invalidStructure,
         "entry too large: notes/bomb (10485760 bytes)"},
        {"bomb whose listed size lies", zipOf(onePackage({{"notes/bomb", QByteArray(100000, '\0')}}), {"notes/bomb"}),
         PackageImportError::invalidStructure, "zip decode failed: "},
        {"total", zipOf(onePackage({{"notes/a", QByteArray(900, 'a')}, {"notes/b", QByteArray(900, 'b')}, {"notes/c", QByteArray(900, 'c')}})),
         PackageImportError::invalidStructure, "package too large (> 2500 bytes uncompressed)"},
        {"no index", zipOf({{"notes/x.md", "x"}}), PackageImportError::missingIndex, "index.partial.json missing"},
        {"index not json", zipOf({{"index.partial.json", "{"}}), PackageImportError::invalidStructure, "index.partial.json unparsable: "},
        {"index not utf-8", zipOf({{"index.partial.json", "\"\xff\""}}), PackageImportError::invalidStructure, "index.partial.json unparsable: "},
        {"index a list", zipOf({{"index.partial.json", "[]"}}), PackageImportError::invalidStructure, "index.partial.json unparsable: "},
        {"no items", zipOf({{"index.partial.json", index({})}, {"decorations/bad.png", "x"}}), PackageImportError::noEntries, "no note entries"},
        {"decoration suffix", zipOf(onePackage({{"decorations/" + good + ".PNG", "deco"}})), PackageImportError::invalidStructure,
         "unexpected decorations entry: decorations/" + good + ".PNG"},
        {"decoration upper case", zipOf(onePackage({{"decorations/" + good.toUpper() + ".png", "deco"}})),
         PackageImportError::invalidStructure, "invalid decoration sha name: decorations/" + good.toUpper() + ".png"},
        {"decoration mismatch", zipOf(onePackage({{"decorations/" + good + ".png", "other bytes"}})), PackageImportError::blobIntegrity,
         "decoration blob sha mismatch: decorations/" + good + ".png"},
        {"format 4", zipOf({{"index.partial.json", index({indexItem(uuidOf(1), "x")}, 4)}}), std::nullopt,
         "PackageVersionTooNewException(version=4, supported<=3)"},
        {"newer note", zipOf({{"index.partial.json", index({indexItem(uuidOf(1), "x")})}, {"notes/" + uuidOf(1) + ".json", dumpJson(newer)}}),
         std::nullopt, "PackageVersionTooNewException(note needs newer writer, min_writer_version=99.0.0)"},
    };
    // The dump and the records are taken once and compared after every case, so a change made by
    // one refused package is reported under the name of that case.
    const std::string before = test::folderDump(vault);
    const QList<IndexRecord> recordsBefore = repo->index().items();
    for (const Case &c : cases) {
        bool raised = false;
        try {
            import(c.bytes, nullptr, small);
        } catch (const PackageImportException &e) {
            raised = true;
            // Stops the test when a version error was due but a package error came, because the
            // next line dereferences the kind.
            ASSERT_TRUE(c.kind) << c.name << ": " << e.message().toStdString();
            EXPECT_EQ(e.kind(), *c.kind) << c.name << ": " << e.message().toStdString();
            EXPECT_TRUE(e.detail().startsWith(c.detail)) << c.name << ": " << e.detail().toStdString();
            EXPECT_EQ(e.message(), QStringLiteral("PackageImportException(") + packageImportErrorText(e.kind()) +
                                       QStringLiteral("): ") + e.detail());
        } catch (const PackageVersionTooNewException &e) {
            raised = true;
            EXPECT_FALSE(c.kind) << c.name;
            EXPECT_EQ(e.message(), c.detail) << c.name;
        }
        // Without this flag a package that imported without any error would pass through both
        // catch blocks unnoticed.
        EXPECT_TRUE(raised) << c.name;
        EXPECT_EQ(test::folderDump(vault), before) << c.name;
        EXPECT_EQ(repo->index().items(), recordsBefore) << c.name;
    }
}

// A field of the wrong type is treated differently from a note whose content fails validation: it
// is not counted as skipped but ends the whole read. Even one note with its schema_version as a
// string is enough, and the error is FormatError, not a PackageImportException.
TEST_F(NotesPackageVault, WrongJsonTypesInTheIndexEndTheReadWithAFormatError) {
    for (const char *indexText : {R"({"items":[],"format_version":"3"})", R"({"items":{}})"})
        EXPECT_THROW(parseNotesPackage(zipOf({{"index.partial.json", indexText}}), QStringLiteral("1.0.0")), FormatError) << indexText;
    Json doc = storedDocument(uuidOf(1), "x", {});
    doc["schema_version"] = "2";
    EXPECT_THROW(parseNotesPackage(zipOf({{"index.partial.json", index({indexItem(uuidOf(1), "x")})},
                                          {"notes/" + uuidOf(1) + ".json", dumpJson(doc)}}),
                                   QStringLiteral("1.0.0")),
                 FormatError);
}

// ---------------------------------------------------------------- staging, commit, rollback

TEST_F(NotesPackageVault, SchemaInvalidNotesAreSkippedAndAPackageOfThemWritesNothing) {
    Json invalid = storedDocument(uuidOf(1), "One", {paragraph("p1", "x")});
    // Root now names a block that the map lacks, so the document parses but fails validation.
    invalid["doc"]["root"] = Json{"missing"};
    // The decoration itself is correct, name and bytes. It must still not be stored, because no
    // note of the package survives to use it.
    const QString deco = sha("deco");
    const QByteArray bytes = zipOf({{"index.partial.json", index({indexItem(uuidOf(1), "One")})},
                                    {"notes/" + uuidOf(1) + ".json", dumpJson(invalid)},
                                    {"decorations/" + deco + ".png", "deco"}});
    const std::string before = test::folderDump(vault);
    const NotesPackageImportResult r = import(bytes);
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_TRUE(r.noteIds.isEmpty());
    EXPECT_EQ(test::folderDump(vault), before);
}

// Makes an import fail at a chosen point while everything else still runs through the real
// operations, so the rollback has real files to remove.
class FailingOps : public NotesPackageImportOps {
public:
    FailingOps() : NotesPackageImportOps([] { return EncryptedRepo::currentOrNull(); }) {
        vaultTags = [] { return &TagService::instance(); };
    }
    // Called with the path before each save. If it throws, that save does not take place, though
    // the earlier ones have.
    std::function<void(const QString &)> onSave;
    bool failIndexSave = false;
    QCoro::Task<void> atomicSave(QString path, QString content) override {
        if (onSave)
            onSave(path);
        co_await NotesPackageImportOps::atomicSave(path, content);
    }
    QCoro::Task<void> saveIndex() override {
        // Throws before the base class is called, so the new index is not written to disk.
        if (failIndexSave)
            throw IoError(QStringLiteral("disk full"));
        co_await NotesPackageImportOps::saveIndex();
    }
};

TEST_F(NotesPackageVault, AFailedStageOrCommitTakesEverythingBackAndReRaises) {
    test::wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Existing")));
    const QString deco = sha("deco");
    Json doc2 = storedDocument(uuidOf(2), "Two", {paragraph("p1", "two")});
    // Two notes; the first has two attachments of one file name in different folders.
    QByteArray withTwo;
    {
        // The package built here lists one note in its index, so adding a second document is not
        // enough; the index is replaced below once both items are known.
        Entries e = onePackage({{"notes/" + uuidOf(2) + ".json", dumpJson(doc2)},
                                {"notes/attachments/" + uuidOf(1) + "/a/pic.png", "first"},
                                {"notes/attachments/" + uuidOf(1) + "/b/pic.png", "same name, dropped"},
                                {"decorations/" + deco + ".png", "deco"}});
        // These fields belong to the sender's own use of the note. They are set to values that
        // differ from the defaults, so the checks at the end would notice if one were taken over.
        Json busy = indexItem(uuidOf(2), "Two");
        busy.update(Json{{"task_status", "done"}, {"remind_at", 123}, {"due_date", 456}, {"hidden", true}, {"import_key", "k"}});
        e[0].second = index({indexItem(uuidOf(1), "One"), busy});
        withTwo = zipOf(e);
    }
    const std::string before = test::folderDump(vault);
    const QList<IndexRecord> recordsBefore = repo->index().items();

    FailingOps commitFails;
    // The failure comes when the index is to be saved. Both the files in the folder and the
    // records held in memory must go back to their earlier state.
    commitFails.failIndexSave = true;
    EXPECT_THROW(import(withTwo, &commitFails), IoError);
    EXPECT_EQ(test::folderDump(vault), before) << "no note file, attachment folder, blob or staging folder stays";
    EXPECT_EQ(repo->index().items(), recordsBefore);

    FailingOps stageFails;
    int saves = 0;
    // The first two saves go through and the third fails, which leaves partly written work to take
    // back. An import with fewer than three saves would not throw and would fail the expectation
    // below.
    stageFails.onSave = [&](const QString &path) {
        if (++saves == 3)
            throw IoError(QStringLiteral("write failed: ") + path);
    };
    EXPECT_THROW(import(withTwo, &stageFails), IoError);
    EXPECT_EQ(test::folderDump(vault), before);
    EXPECT_EQ(repo->index().items(), recordsBefore);

    // The same bytes import with the normal operations, which shows that the failures came from
    // the injected errors and that the rollbacks left nothing in the way.
    const NotesPackageImportResult ok = import(withTwo);
    ASSERT_EQ(ok.imported, 2);
    // The import keeps the file name without its folder. Of a/pic.png and b/pic.png one can stay,
    // and it is the first, as the bytes show.
    EXPECT_EQ(test::wait(repo->notes().listAttachmentNames(ok.noteIds[0])), QStringList{QStringLiteral("pic.png")});
    EXPECT_EQ(test::wait(repo->notes().readAttachment(ok.noteIds[0], QStringLiteral("pic.png"))), QByteArray("first"));
    // Reminders, task state, hiding and import keys of a package item stay behind.
    const IndexRecord two = *record(*repo, ok.noteIds[1]);
    EXPECT_EQ(two.title, QStringLiteral("Two"));
    EXPECT_TRUE(two.taskStatus.isEmpty());
    EXPECT_FALSE(two.remindAt);
    EXPECT_FALSE(two.dueDate);
    EXPECT_FALSE(two.hidden);
    EXPECT_TRUE(two.importKey.isEmpty());
    EXPECT_TRUE(two.mkWrap);
}

// A peer's attachment named like a Qt resource path (":...") is staged and kept inside the vault,
// never written into the program's working directory.
TEST_F(NotesPackageVault, AnAttachmentNamedLikeAResourcePathLandsInTheVault) {
    Json doc = storedDocument(uuidOf(1), "One", {paragraph("p1", "one")});
    // The package already has a document entry of this name, so the archive lists it twice. The
    // test expects one imported note and checks its attachment, not its text.
    Entries e = onePackage({{"notes/" + uuidOf(1) + ".json", dumpJson(doc)},
                            {"notes/attachments/" + uuidOf(1) + "/:eros.bin", "peer bytes"}});
    e[0].second = index({indexItem(uuidOf(1), "One")});
    const QString workDir = dir.filePath(QStringLiteral("cwd"));
    ASSERT_TRUE(QDir().mkpath(workDir));
    // The working directory belongs to the whole process. The old one is noted when this object is
    // made, before the switch, and put back when it goes out of scope, also when an assertion ends
    // the test early.
    struct BackAfter {
        QString folder = QDir::currentPath();
        ~BackAfter() { QDir::setCurrent(folder); }
    } back;
    ASSERT_TRUE(QDir::setCurrent(workDir));
    const NotesPackageImportResult ok = import(zipOf(e));
    // Hidden entries are listed too, so a stray file whose name begins with a dot would be found.
    const QStringList stray = QDir(workDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(stray.isEmpty()) << stray.join(u' ').toStdString();
    ASSERT_EQ(ok.imported, 1);
    EXPECT_EQ(test::wait(repo->notes().listAttachmentNames(ok.noteIds[0])), QStringList{QStringLiteral(":eros.bin")});
    EXPECT_EQ(test::wait(repo->notes().readAttachment(ok.noteIds[0], QStringLiteral(":eros.bin"))), QByteArray("peer bytes"));
}

TEST_F(NotesPackageVault, ImportRefusesALockedVaultAndTheSweepRemovesOnlyStagingFolders) {
    // Built while the unlocked store is current, yet the locked one is refused below, because the
    // operations look up the current store when the import runs.
    NotesPackageImportEngine engine(m_ops);
    // Made without a password and without a call to init, so it has no key to encrypt notes with.
    auto locked = makeRepo({}, true);
    EncryptedRepo::setCurrent(locked.get());
    EXPECT_THROW(
        {
            try {
                test::wait(engine.importPackage(zipOf(onePackage())));
            } catch (const StateError &e) {
                // The message is checked here and the error thrown on, because EXPECT_THROW looks
                // at the type alone.
                EXPECT_EQ(e.message(), QStringLiteral("Vault not unlocked — cannot import"));
                throw;
            }
        },
        StateError);
    // Must come before the test ends: the locked store is destroyed with this scope and may not
    // stay the current one.
    EncryptedRepo::setCurrent(repo.get());

    const QString temp = QDir(vault).filePath(QStringLiteral("temp"));
    // Three things that look alike: a staging folder, a plain file with the same prefix, and a
    // folder of another kind. The sweep may take the first and must leave the other two.
    test::writeBytes(QDir(temp).filePath(QStringLiteral("import-1234/notes/x.json.enc")), "x");
    test::writeBytes(QDir(temp).filePath(QStringLiteral("import-file")), "a plain file");
    test::writeBytes(QDir(temp).filePath(QStringLiteral("export-5/x")), "x");
    sweepStaleImportStaging(vault);
    EXPECT_FALSE(QFileInfo::exists(QDir(temp).filePath(QStringLiteral("import-1234"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(temp).filePath(QStringLiteral("import-file"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(temp).filePath(QStringLiteral("export-5/x"))));
    // A vault folder that does not exist must be no error; the test passes here by not throwing.
    sweepStaleImportStaging(dir.filePath(QStringLiteral("no such vault")));
}

// A package of a valid note whose attachments are three 768 MiB members of zeros (about a
// thousand to one), and one whose notes do not fit on the disk: both are refused before a
// byte of them is unpacked or staged, with the error the user is shown.
TEST_F(NotesPackageVault, ZipBombAndAPackageTooBigForTheDiskAreRefusedBeforeAnythingIsWritten) {
    test::wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Existing")));
    const QString folder = "notes/attachments/" + uuidOf(1) + "/";
    // Three times 768 is 2304 MiB unpacked. The single valid note in front makes sure that the
    // refusal is due to the attachments and not to an empty package.
    const QByteArray bomb = zipWithZeros(onePackage(), {{folder + "zeros-1.bin", 768}, {folder + "zeros-2.bin", 768},
                                                        {folder + "zeros-3.bin", 768}});
    // Guards the test itself: if the zeros did not pack this small, the case would no longer be
    // about a tiny archive with a huge content.
    ASSERT_LT(bomb.size(), 4 << 20);
    NotesPackageLimits smallDisk;
    // Stands in for the real disk and reports 64 KiB free, whatever folder is asked about. The
    // photo of 200 KiB then cannot fit, although no other limit is touched.
    smallDisk.freeBytes = [](const QString &) { return std::optional<qint64>(64 * 1024); };
    const QByteArray roomy = zipOf(onePackage({{folder + "photo.bin", QByteArray(200 * 1024, 'p')}}));
    struct Case {
        const char *name;
        QByteArray bytes;
        NotesPackageLimits limits;
        QString error;
    };
    // The first zero member is the one named in the error, so the reader stops there and does not
    // go on to the other two.
    const QList<Case> cases{
        {"bomb", bomb, {}, "PackageImportException(PackageImportError.invalidStructure): entry inflates far beyond its stored size: " + folder + "zeros-1.bin"},
        {"disk too small", roomy, smallDisk, "not enough free space for the notes package"},
    };
    const std::string before = test::folderDump(vault);
    const QList<IndexRecord> recordsBefore = repo->index().items();
    for (const Case &c : cases) {
        // The archives are built before the loop, and the peak is reset for each case, so neither
        // the building nor an earlier case counts as growth of this one.
        ASSERT_TRUE(resetPeakResident()) << "the peak resident memory cannot be reset";
        const qint64 residentKib = statusKib("VmRSS:");
        QString error;
        try {
            import(c.bytes, nullptr, c.limits);
        } catch (const PackageImportException &e) {
            error = e.message();
            EXPECT_TRUE(packageRefusedForSize(e)) << c.name;
        } catch (const PackageNeedsMoreSpaceError &e) {
            error = e.message();
            // The space asked for must cover at least the photo, 204800 bytes, against the 65536
            // that are reported as free.
            EXPECT_GT(e.neededBytes(), 200 * 1024) << c.name;
            EXPECT_EQ(e.freeBytes(), 64 * 1024) << c.name;
        }
        // Peak less the starting value, both in KiB. The bound of 64 * 1024 is therefore 64 MiB,
        // far below what unpacking a single member would take.
        const qint64 growthKib = statusKib("VmHWM:") - residentKib;
        EXPECT_TRUE(error.startsWith(c.error)) << c.name << ": " << error.toStdString();
        // One member unpacked whole would be 768 MiB.
        EXPECT_LT(growthKib, 64 * 1024) << c.name << ": the peak resident memory grew by " << growthKib << " KiB";
        EXPECT_EQ(test::folderDump(vault), before) << c.name;
        EXPECT_EQ(repo->index().items(), recordsBefore) << c.name;
    }
    // The same package with room on the disk imports, attachment and all.
    const NotesPackageImportResult result = import(roomy);
    // The archive is the one refused a moment ago; only the free space differs, so the refusal was
    // about room and not about the package.
    EXPECT_EQ(result.imported, 1);
}

TEST(NoteCopyReId, UniqueTitlesDropClaimedTwiceAndWikiTargetsFollowPlannedBlocks) {
    // Titles are trimmed before they are compared, so " Shared " of the first note clashes with
    // "Shared" of the other two. A title claimed by more than one note is left out, as a link to
    // it could not be resolved to one note.
    const QHash<QString, QString> titles = ReIdRefContext::uniqueTitles(
        {{"a", {"Alpha", " Shared "}}, {"b", {"Shared", "Beta"}}, {"c", {"Shared"}}});
    EXPECT_EQ(titles, (QHash<QString, QString>{{"Alpha", "a"}, {"Beta", "b"}}));

    ReIdRefContext context;
    // Notes are mapped by their old id, and each old note id has its own block map, since the same
    // block id may occur in several notes.
    context.noteIdMap = {{"a", "A"}, {"b", "B"}};
    context.blockIdMaps = {{"a", {{"x", "X"}}}, {"b", {{"y", "Y"}}}};
    context.titleToNoteId = titles;
    // The target is a title with a block behind it. "Beta" leads to note b, whose map turns y into
    // Y, so the copy should read "Beta#^Y".
    Json span{{"kind", "wiki"}, {"start", 0}, {"end", 1}, {"data", {{"target", "Beta#^y"}}}};
    Json other = span;
    // Without a title the target means the note being copied. That is a, whose map knows x but not
    // y, so this one must stay as it is.
    other["data"]["target"] = "#^y";
    const Json doc{{"doc",
                    {{"root", {"x", "gone"}},
                     {"blocks",
                      {{"x", {{"id", "x"}, {"type", "paragraph"}, {"content", {{"text", "t"}, {"spans", {span, other}}}}}}}}}}};
    const Json copy = deepCopyAndReId(doc, context, "a");
    // An id in root without a planned replacement is kept and not dropped. The extra parentheses
    // keep the macro from splitting its argument at the comma.
    EXPECT_EQ(copy["doc"]["root"], (Json{"X", "gone"}));
    const Json &spans = copy["doc"]["blocks"]["X"]["content"]["spans"];
    EXPECT_EQ(spans[0]["data"]["target"], "Beta#^Y");
    EXPECT_EQ(spans[1]["data"]["target"], "#^y");
    // The new id must be written inside the block as well as used as its key in the map.
    EXPECT_EQ(copy["doc"]["blocks"]["X"]["id"], "X");
    // The block here is the number 1 and not an object, which must end the copy with an error
    // instead of passing through.
    EXPECT_THROW(deepCopyAndReId(Json{{"doc", {{"blocks", {{"x", 1}}}}}}, context, "a"), FormatError);
}

} // namespace zd
