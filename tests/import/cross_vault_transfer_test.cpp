// Notes copied and moved from an open vault into a second, closed vault in a temporary folder;
// every outcome is checked by opening the target with its own password, as the user would.
#include "import/cross_vault/cross_vault_transfer.h"

#include "core/sync/sync_scheduler.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_presence.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_crypto.h"
#include "services/vault/vault_fixture.h"
#include "services/vault_registry/vault_registry.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QDirIterator>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::readBytes;
using test::wait;
using test::writeBytes;

// Both openTarget and the password check in SetUp use this value. They have to agree, because
// targetMk must open what the target's repo has sealed.
const QString kTargetPassword = QStringLiteral("target pw");

// The fixture keeps the source open for the whole test, while the target is mostly just a folder
// and a key. A test exports from the source, imports into the folder, then opens a fresh repo on
// the target to see what really landed on disk.
class CrossVaultTransfer : public test::VaultTest {
protected:
    // The order matters. mk.json has to be in place before the target is opened, so that its key
    // comes from the salt written here. The target has to be opened before the password check,
    // because a PBKDF2 folder with nothing sealed under its key is refused with
    // TargetNeverOpenedException.
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        source = makeRepo({QStringLiteral("pw")}, true);
        wait(source->init(vault));
        target = dir.filePath(QStringLiteral("target"));
        QDir().mkpath(target);
        // The bare-folder test writes the same salt, iteration count and KDF again. The same
        // password therefore gives the same key there, and targetMk can seal files for it.
        writeBytes(QDir(target).filePath(QStringLiteral("mk.json")),
                   R"({"salt":"dGFyZ2V0c2FsdHRhcmdldA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
        // The target is made once by opening it, then closed: the transfer writes into it
        // without any store of it.
        std::unique_ptr<EncryptedRepo> made = openTarget();
        made.reset();
        targetMk = wait(verifyTargetVaultPassword(target, kTargetPassword));
    }
    // The repo is released by hand because members of this class would otherwise live on past
    // VaultTest::TearDown, until the fixture object itself is destroyed.
    void TearDown() override {
        source.reset();
        VaultTest::TearDown();
    }

    // Gives the caller a new repo on the target folder. It shares no objects with an earlier one,
    // so what a test reads through it comes from the files. The first call, in SetUp, also makes
    // the vault's index. Tests that import afterwards let the repo go first, unless an open target
    // is the very thing they check.
    std::unique_ptr<EncryptedRepo> openTarget() {
        std::unique_ptr<EncryptedRepo> repo = makeRepo({kTargetPassword});
        wait(repo->init(target));
        return repo;
    }

    // A note of the source with paragraphs (block id -> text) and extra blocks.
    QString makeNote(const QString &title, const std::vector<std::pair<std::string, Json>> &blocks) {
        // The fixed tag is there so that the copy test can see tags travel with the index record.
        const IndexRecord record = wait(source->notes().create(QStringLiteral("note"), {QStringLiteral("tag-a")}, title));
        Json doc = *wait(source->notes().readPrimaryJson(record.id));
        // Whatever a new note holds at first is thrown away, so root[0] is the first block the
        // test passed in. Several tests find a copied block by that position, since its id changes
        // on the way.
        doc["doc"]["root"] = Json::array();
        doc["doc"]["blocks"] = Json::object();
        // The id goes in twice, as the key in blocks and as a field of the block, and root keeps
        // the reading order. Blocks p1 and p2 give root ["p1", "p2"].
        for (const auto &[id, block] : blocks) {
            Json b = block;
            b["id"] = id;
            doc["doc"]["blocks"][id] = b;
            doc["doc"]["root"].push_back(id);
        }
        wait(source->notes().writePrimaryJson(record.id, SharedJson(doc)));
        return record.id;
    }
    // Builds a block without an id. makeNote adds it, and a test that puts a block into the
    // document by hand has to set it itself. The nested braces become {"content": {"text": ...}}.
    static Json paragraph(const std::string &text) {
        return Json{{"type", "paragraph"}, {"content", {{"text", text}}}};
    }
    // Returns the name the attachment is stored under, which need not be the one asked for. It is
    // found by comparing the note's attachment list before and after saving. If nothing new shows
    // up, the test is marked as failed, but it runs on with an empty name.
    QString addAttachment(const QString &noteId, const QString &name, const QByteArray &bytes) {
        const QStringList before = wait(source->notes().listAttachmentNames(noteId));
        wait(source->saveAttachment(bytes, noteId, name, false));
        for (const QString &n : wait(source->notes().listAttachmentNames(noteId)))
            if (!before.contains(n))
                return n;
        ADD_FAILURE() << "attachment not stored";
        return {};
    }
    // Reads the list anew on each call. An unknown id gives a default-constructed record, so a
    // comparison with it fails on its values instead of crashing.
    IndexRecord sourceRecord(const QString &id) {
        for (const IndexRecord &r : wait(source->list()))
            if (r.id == id)
                return r;
        return {};
    }

    // The whole transfer in its two halves. The export reads the open source into a package, and
    // the import needs just that package, the key and the folder. The package is moved in because
    // it serves once; tests that import the same package repeatedly pass it as a copy.
    ImportToVaultResult copyOne(const QString &id, bool preserve = true) {
        NoteTransferPackage package = wait(exportNoteFromCurrentVault(source.get(), id, nullptr));
        return wait(importNoteToVault(std::move(package), preserve, targetMk, target));
    }

    // Every file of the target but its sync state, relative to the target.
    std::string targetFiles() const {
        // Lists names, not contents, so a test that cares about the index bytes compares them
        // separately. QDir::Hidden is needed to see inside dot folders, where a staging folder
        // left behind would show up. The iterator promises no order, hence the sort before
        // joining.
        QStringList files;
        QDirIterator it(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(target).relativeFilePath(it.next());
            // Locking leaves a file under .sync that says nothing about the import. The
            // busy-target test even creates .sync/lock after taking its first list, and still
            // expects the lists to match.
            if (!rel.startsWith(QStringLiteral(".sync/")))
                files << rel;
        }
        files.sort();
        return files.join(QLatin1Char('\n')).toStdString();
    }
    // Opens the index with the key alone, without a repo, so a test sees the stored JSON with its
    // top-level keys just as the import left it. The file must exist and hold valid JSON, since
    // the parse result is dereferenced unchecked.
    Json targetIndex() const {
        const QByteArray box = readBytes(QDir(target).filePath(QStringLiteral("index.json.enc")));
        return *parseJson(wait(decryptTextWithDek(targetMk, QString::fromUtf8(box))));
    }

    // Stays open from SetUp to TearDown. Exports read from it while the target is closed.
    std::unique_ptr<EncryptedRepo> source;
    QString target;
    // The key that verifyTargetVaultPassword returned for the target. Imports take it in place of
    // the password, and tests use it to seal or open target files directly.
    QByteArray targetMk;
};

TEST_F(CrossVaultTransfer, ACopyOpensInTheTargetWithNewIdsItsAttachmentAndDecorationAndTheSourceUntouched) {
    const QString id = makeNote(QStringLiteral("Trip"), {{"p1", paragraph("first")}, {"p2", paragraph("second")}});
    const QString att = addAttachment(id, QStringLiteral("photo.png"), QByteArray("png bytes"));
    const QByteArray png("decoration image");
    // A decoration image is filed under the SHA-256 of its plain bytes, in hex, and the note
    // points to it through extras.sha256. The blob name and the decoration below must therefore
    // use the same hash.
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
    wait(source->writeVaultBlob(QStringLiteral("decoration_blobs/") + sha + QStringLiteral(".png"), png));
    Json doc = *wait(source->notes().readPrimaryJson(id));
    // A reference from the note to its own block, an image naming the attachment, and the
    // same decoration twice.
    doc["doc"]["blocks"]["r1"] = {{"id", "r1"}, {"type", "ref_block"},
                                  {"attrs", {{"target_note_id", toStd(id)}, {"target_block_id", "p1"}}}};
    doc["doc"]["blocks"]["img"] = {{"id", "img"}, {"type", "image"}, {"attrs", {{"resource_id", toStd(att)}}}};
    // Root now reads p1, p2, r1, img. That is where the four blocks expected in the copy come
    // from, with the reference at index 2 and the paragraph it points to at index 0.
    doc["doc"]["root"].push_back("r1");
    doc["doc"]["root"].push_back("img");
    const Json decoration = {{"id", "d"}, {"extras", {{"sha256", toStd(sha)}}}};
    doc["meta"]["decorations"] = Json::array({decoration, decoration});
    wait(source->notes().writePrimaryJson(id, SharedJson(doc)));
    // Taken after the last edit of the source and before the export, so a difference later on can
    // come from the transfer alone.
    const std::string sourceBefore = test::folderDump(vault);

    const ImportToVaultResult result = copyOne(id);

    EXPECT_EQ(test::folderDump(vault), sourceBefore) << "the open vault is only read";
    std::unique_ptr<EncryptedRepo> opened = openTarget();
    const QList<IndexRecord> records = wait(opened->list());
    ASSERT_EQ(records.size(), 1);
    const IndexRecord &copy = records.first();
    EXPECT_EQ(copy.id, result.newNoteId);
    EXPECT_NE(copy.id, id);
    EXPECT_EQ(copy.title, QStringLiteral("Trip"));
    EXPECT_EQ(copy.tags, QStringList{QStringLiteral("tag-a")});
    // copyOne keeps the creation date unless told otherwise, so the copy carries the date of the
    // source's record.
    EXPECT_EQ(copy.created, sourceRecord(id).created);
    const Json copied = *wait(opened->notes().readPrimaryJson(copy.id));
    EXPECT_EQ(copied["note_id"], toStd(copy.id));
    EXPECT_TRUE(copied["derived"].is_null());
    const Json &root = copied["doc"]["root"];
    ASSERT_EQ(root.size(), 4u);
    // The doc edited above still holds the source's block ids, which makes it the set of ids the
    // copy must not use.
    for (const Json &blockId : root)
        EXPECT_FALSE(doc["doc"]["blocks"].contains(blockId.get<std::string>())) << "every block has a new id";
    EXPECT_EQ(copied["doc"]["blocks"][root[0].get<std::string>()]["content"]["text"], "first");
    // Root index 2 is the copy of r1. It pointed to p1, the first block, so its target must now be
    // whatever new id stands at root index 0.
    const Json &ref = copied["doc"]["blocks"][root[2].get<std::string>()]["attrs"];
    EXPECT_EQ(ref["target_note_id"], toStd(copy.id)) << "a reference to the note itself follows the copy";
    EXPECT_EQ(ref["target_block_id"], root[0]);
    // The attachment keeps its stored name. What changes is the note id it is filed under.
    EXPECT_EQ(wait(opened->notes().readAttachment(copy.id, att)), QByteArray("png bytes"));
    EXPECT_EQ(wait(opened->readVaultBlob(QStringLiteral("decoration_blobs/") + sha + QStringLiteral(".png"))), png);
    // The note lists the decoration twice, but both entries carry the same hash and so share one
    // file.
    EXPECT_EQ(QDir(QDir(target).filePath(QStringLiteral("decoration_blobs"))).entryList(QDir::Files).size(), 1);
}

TEST_F(CrossVaultTransfer, CreationDateIsKeptOnlyWhenAsked) {
    const QString id = makeNote(QStringLiteral("Old note"), {{"p", paragraph("x")}});
    // Milliseconds since the epoch, a moment in 2017. It lies far enough back that a date that was
    // kept cannot be taken for one set during the test.
    const qint64 created = 1'500'000'000'000;
    Json doc = *wait(source->notes().readPrimaryJson(id));
    doc["meta"]["created_at"] = created;
    wait(source->notes().writePrimaryJson(id, SharedJson(doc)));
    // The date is stored both in the note's document and in its index record. Both are changed
    // here, because the checks below look at both places in the copies.
    wait(source->updateIndexMeta(id, [created](IndexRecord &r) { r.created = created; }, true));

    // Read before either import, so a date given by the import cannot be earlier. The checks allow
    // equality because the import may fall in the same millisecond.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString kept = copyOne(id, true).newNoteId;
    const QString fresh = copyOne(id, false).newNoteId;
    std::unique_ptr<EncryptedRepo> opened = openTarget();
    QHash<QString, IndexRecord> byId;
    for (const IndexRecord &r : wait(opened->list()))
        byId.insert(r.id, r);
    // Reading a missing id with QHash::operator[] would quietly insert a default record. This
    // check stops the test with a clear reason first.
    ASSERT_TRUE(byId.contains(kept) && byId.contains(fresh));
    EXPECT_EQ(byId[kept].created, created);
    EXPECT_EQ((*wait(opened->notes().readPrimaryJson(kept)))["meta"]["created_at"], created);
    EXPECT_GE(byId[fresh].created, before);
    EXPECT_GE((*wait(opened->notes().readPrimaryJson(fresh)))["meta"]["created_at"].get<qint64>(), before);
}

TEST_F(CrossVaultTransfer, TheNewRecordGoesFirstAndTheTargetsNotesFollowInTheirOrder) {
    std::unique_ptr<EncryptedRepo> filling = openTarget();
    QStringList existing;
    for (const char *title : {"one", "two", "three"})
        existing << wait(filling->notes().create(QStringLiteral("note"), {}, QString::fromLatin1(title))).id;
    // The expected order is the one the repo itself lists, not the order of creation, so the test
    // does not depend on where the repo puts a new note.
    QStringList order;
    for (const IndexRecord &r : wait(filling->list()))
        order << r.id;
    // The target has to be closed here. The import changes the index file directly, and a repo
    // still open would have read the list before that.
    filling.reset();

    const QString newId = copyOne(makeNote(QStringLiteral("Incoming"), {{"p", paragraph("x")}})).newNoteId;

    std::unique_ptr<EncryptedRepo> opened = openTarget();
    QStringList after;
    for (const IndexRecord &r : wait(opened->list()))
        after << r.id;
    // Comparing whole lists also shows that no note was dropped or listed twice. For order [x, y,
    // z] the result must be [new, x, y, z].
    EXPECT_EQ(after, QStringList{newId} + order);
    for (const QString &id : existing)
        EXPECT_TRUE(wait(opened->notes().readPrimaryJson(id)).has_value()) << "the target's own notes stay readable";
}

// Which unreadable attachment blocks the transfer: one the document names, in any form.
TEST_F(CrossVaultTransfer, AnUnreadableAttachmentBlocksOnlyWhenTheNoteRefersToIt) {
    struct Case {
        const char *what;
        // A function and not a finished block, because the stored name is known only after the
        // attachment has been added.
        std::function<Json(const QString &name)> mention;
        bool blocks;
    };
    const std::vector<Case> cases = {
        {"named by a reference key", [](const QString &name) {
             return Json{{"type", "image"}, {"attrs", {{"resource_id", toStd(name)}}}};
         }, true},
        {"named only percent-encoded in a text", [](const QString &name) {
             // The space in the name becomes %20, so a name such as "my file.txt" stands in the
             // text as "my%20file.txt". A plain search for the stored name would miss it.
             return paragraph("see " + QUrl::toPercentEncoding(name).toStdString());
         }, true},
        {"not named at all", [](const QString &) { return paragraph("nothing"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new note for each case, so an attachment broken in one round belongs to a note that
        // later rounds do not export.
        const QString id = makeNote(QStringLiteral("With files"), {{"p", paragraph("x")}});
        const QString good = addAttachment(id, QStringLiteral("good.txt"), QByteArray("good"));
        const QString bad = addAttachment(id, QStringLiteral("my file.txt"), QByteArray("will break"));
        Json doc = *wait(source->notes().readPrimaryJson(id));
        doc["doc"]["blocks"]["m"] = c.mention(bad);
        doc["doc"]["blocks"]["m"]["id"] = "m";
        doc["doc"]["root"].push_back("m");
        wait(source->notes().writePrimaryJson(id, SharedJson(doc)));
        // The file stays where it is but no longer decrypts, so the attachment still exists by
        // name and fails when read. This comes after the note is written, leaving the document
        // itself readable.
        writeBytes(source->notes().attPath(id, bad), "not a cipher box");
        const std::string targetBefore = test::folderDump(target);
        // When the document names the broken file, the export itself throws and lists that file
        // alone, not the good one beside it. Otherwise the broken file is left out of the package
        // and the rest of the note goes across.
        if (c.blocks) {
            try {
                (void)wait(exportNoteFromCurrentVault(source.get(), id, nullptr));
                ADD_FAILURE() << "the export went through";
            } catch (const CrossVaultAttachmentReadException &e) {
                EXPECT_EQ(e.noteId, id);
                EXPECT_EQ(e.failed, QStringList{bad});
            }
            EXPECT_EQ(test::folderDump(target), targetBefore);
        } else {
            NoteTransferPackage package = wait(exportNoteFromCurrentVault(source.get(), id, nullptr));
            // Has to stop the test on an empty map, because firstKey requires at least one entry.
            ASSERT_EQ(package.attachments.size(), 1);
            EXPECT_EQ(package.attachments.firstKey(), good);
            const QString newId = wait(importNoteToVault(std::move(package), true, targetMk, target)).newNoteId;
            std::unique_ptr<EncryptedRepo> opened = openTarget();
            EXPECT_EQ(wait(opened->notes().listAttachmentNames(newId)), QStringList{good});
        }
    }
}

TEST_F(CrossVaultTransfer, NotesMovedTogetherKeepTheirLinksToEachOtherAndLinksOutsideStay) {
    const QString outside = makeNote(QStringLiteral("Outside"), {{"o", paragraph("stays")}});
    const QString b = makeNote(QStringLiteral("Beta"), {{"b1", paragraph("beta text")}});
    // Beta is created before Alpha because Alpha's link needs Beta's id.
    const Json toB = {{"type", "ref_block"}, {"attrs", {{"target_note_id", toStd(b)}, {"target_block_id", "b1"}}}};
    const Json toOutside = {{"type", "ref_block"}, {"attrs", {{"target_note_id", toStd(outside)}, {"target_block_id", "o"}}}};
    const QString a = makeNote(QStringLiteral("Alpha"), {{"a1", toB}, {"a2", toOutside}});

    // The new ids of both notes are settled before either is imported. Alpha goes in first, so
    // when its link is rewritten Beta's copy is not in the target yet, and its new id can come
    // from the plan alone.
    const ReIdRefContext plan = wait(planCrossVaultBatch(source.get(), {a, b}));
    ASSERT_EQ(plan.noteIdMap.size(), 2);
    for (const QString &id : {a, b}) {
        NoteTransferPackage package = wait(exportNoteFromCurrentVault(source.get(), id, nullptr));
        // With a plan, the import must use the id reserved for the note. A new one would leave
        // links in the other notes of the batch pointing to nothing.
        EXPECT_EQ(wait(importNoteToVault(std::move(package), true, targetMk, target, plan)).newNoteId, plan.noteIdMap[id]);
    }

    std::unique_ptr<EncryptedRepo> opened = openTarget();
    const Json alpha = *wait(opened->notes().readPrimaryJson(plan.noteIdMap[a]));
    const Json beta = *wait(opened->notes().readPrimaryJson(plan.noteIdMap[b]));
    // Alpha's root holds a1 and a2 in that order, so index 0 is the link to Beta and index 1 the
    // link to the note left behind.
    const Json &ref = alpha["doc"]["blocks"][alpha["doc"]["root"][0].get<std::string>()]["attrs"];
    EXPECT_EQ(ref["target_note_id"], toStd(plan.noteIdMap[b]));
    EXPECT_EQ(ref["target_block_id"], beta["doc"]["root"][0]) << "the link names Beta's block under its new id";
    const Json &out = alpha["doc"]["blocks"][alpha["doc"]["root"][1].get<std::string>()]["attrs"];
    // Outside is not part of the batch and has no entry in the plan, so both its note id and its
    // block id pass through unchanged.
    EXPECT_EQ(out["target_note_id"], toStd(outside));
    EXPECT_EQ(out["target_block_id"], "o");
}

TEST_F(CrossVaultTransfer, ATargetIndexThatDoesNotOpenFailsTheImportAndAFailedIndexWriteLeavesItAsItWas) {
    const QString id = makeNote(QStringLiteral("Note"), {{"p", paragraph("x")}});
    const QString indexPath = QDir(target).filePath(QStringLiteral("index.json.enc"));
    // Kept as raw bytes, so even an index sealed again with the same contents would count as a
    // change.
    const QByteArray index = readBytes(indexPath);

    // A wrong key: the index does not open, and nothing names the files already written.
    NoteTransferPackage package = wait(exportNoteFromCurrentVault(source.get(), id, nullptr));
    try {
        (void)wait(importNoteToVault(package, true, randBytes(32), target));
        ADD_FAILURE() << "the import went through";
    } catch (const StateError &e) {
        // The fixed beginning tells this failure apart from other StateErrors. What follows it is
        // left open.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot read target vault index: "))) << e.message().toStdString();
    }
    EXPECT_EQ(readBytes(indexPath), index);

    // The disk fails on the index: the import raises and the old index stays whole.
    setAtomicWriteFaultHookForTesting([indexPath](AtomicWriteStep step, const QString &temp) {
        // Returning false makes that step fail. It happens only once the temporary file of the
        // index has been written; other steps and other files go on as usual, so the note's own
        // files get through before the index fails.
        return !(step == AtomicWriteStep::TempWritten && temp.startsWith(indexPath));
    });
    EXPECT_ANY_THROW((void)wait(importNoteToVault(package, true, targetMk, target)));
    // The hook is not tied to this test's scope and would go on failing index writes, so it is
    // cleared before the target is opened again.
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(readBytes(indexPath), index);
    std::unique_ptr<EncryptedRepo> opened = openTarget();
    EXPECT_TRUE(wait(opened->list()).isEmpty());
}

TEST_F(CrossVaultTransfer, TheReadBackFindsACopyThatIsNotWhatWasMeantToBeWritten) {
    const QString id = makeNote(QStringLiteral("Checked"), {{"p", paragraph("the text")}});
    const QString att = addAttachment(id, QStringLiteral("file.bin"), QByteArray("attachment"));
    NoteTransferPackage package = wait(exportNoteFromCurrentVault(source.get(), id, nullptr));
    // Copied now because the package is moved into the import on the next line, and the read-back
    // needs the plain bytes to compare with.
    const QMap<QString, QByteArray> attachments = package.attachments;
    const QString newId = wait(importNoteToVault(std::move(package), true, targetMk, target)).newNoteId;
    std::unique_ptr<EncryptedRepo> opened = openTarget();
    // What is expected is read from the copy, not from the source, because the import gave the
    // note and its blocks new ids.
    const Json written = *wait(opened->notes().readPrimaryJson(newId));
    opened.reset();
    const QString notePath = QDir(target).filePath(QStringLiteral("notes/") + newId + QStringLiteral(".json.enc"));
    const QString attPath = QDir(target).filePath(QStringLiteral("notes/attachments/") + newId + QLatin1Char('/') + att +
                                                  QStringLiteral(".enc"));
    // The untouched copy has to pass first. Without this, the cases below could fail for a reason
    // unrelated to what they spoil.
    EXPECT_NO_THROW(wait(verifyWrittenNote(target, targetMk, newId, written, attachments)));

    struct Case {
        const char *what;
        std::function<void()> spoil;
    };
    const QByteArray noteBytes = readBytes(notePath);
    const QByteArray attBytes = readBytes(attPath);
    // The first case leaves the disk alone and changes the expected document in the loop instead.
    // The case without an index has to stay last, because the loop restores the note and the
    // attachment but not the index.
    const std::vector<Case> cases = {
        {"another document", [] {}},
        {"a note file sealed under another key", [&] { writeBytes(notePath, wait(sealWithDek(randBytes(32), QByteArray("{}")))); }},
        {"a damaged attachment", [&] { writeBytes(attPath, "damaged"); }},
        {"no record", [&] { QFile::remove(QDir(target).filePath(QStringLiteral("index.json.enc"))); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(notePath, noteBytes);
        writeBytes(attPath, attBytes);
        c.spoil();
        Json expected = written;
        // Compared as std::string, since comparing two C strings with == would compare their
        // addresses.
        if (std::string(c.what) == "another document")
            expected["doc"]["blocks"][expected["doc"]["root"][0].get<std::string>()]["content"]["text"] = "other text";
        try {
            wait(verifyWrittenNote(target, targetMk, newId, expected, attachments));
            ADD_FAILURE() << "the read-back passed";
        } catch (const StateError &e) {
            // The four kinds of damage must be reported with the same beginning, so a caller can
            // recognise a failed read-back whatever caused it.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("The copy in the target vault could not be read back: ")));
        }
    }
}

TEST_F(CrossVaultTransfer, TheTargetPasswordIsProvenBeforeAnyKeyIsHandedOut) {
    // Deriving the key again from the same password and salt must give the same bytes, or notes
    // sealed earlier could not be opened.
    EXPECT_EQ(wait(verifyTargetVaultPassword(target, kTargetPassword)), targetMk);
    // Turns the outcome into a string that can be compared. A password that goes through gives
    // "accepted", so an unexpected success shows up as a plain mismatch.
    const auto messageOf = [](const QString &folder, const QString &password) -> QString {
        try {
            (void)wait(verifyTargetVaultPassword(folder, password));
        } catch (const std::exception &e) {
            return errorMessage(e);
        }
        return QStringLiteral("accepted");
    };
    EXPECT_EQ(messageOf(target, QStringLiteral("target pw ")), QStringLiteral("wrong_password")) << "taken as typed";
    EXPECT_EQ(messageOf(target, QStringLiteral("nope")), QStringLiteral("wrong_password"));
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QDir().mkpath(plain);
    // A folder without a key file gets its own message, so the user is not told that the password
    // is wrong when there is no vault to open.
    EXPECT_EQ(messageOf(plain, kTargetPassword), QStringLiteral("mk.json not found in target vault"));
    const QString newer = dir.filePath(QStringLiteral("newer"));
    writeBytes(QDir(newer).filePath(QStringLiteral("mk.json")), R"({"salt":"c2FsdA==","kdf":"scrypt-9"})");
    // A KDF name that is not supported has its own exception type, so it cannot be mistaken for a
    // mistyped password.
    EXPECT_THROW((void)wait(verifyTargetVaultPassword(newer, kTargetPassword)), UnsupportedKdfException);
}

TEST_F(CrossVaultTransfer, AFailedImportTakesBackEveryFileItWroteIntoTheTarget) {
    const QString id = makeNote(QStringLiteral("Note"), {{"p", paragraph("x")}});
    (void)addAttachment(id, QStringLiteral("a.bin"), QByteArray("attachment"));
    const QByteArray png("decoration image");
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
    wait(source->writeVaultBlob(QStringLiteral("decoration_blobs/") + sha + QStringLiteral(".png"), png));
    Json doc = *wait(source->notes().readPrimaryJson(id));
    // The note has to name the image for this test to cover decorations: the package must carry a
    // blob along with the attachment, so that there are three kinds of file to take back.
    doc["meta"]["decorations"] = Json::array({Json{{"id", "d"}, {"extras", {{"sha256", toStd(sha)}}}}});
    wait(source->notes().writePrimaryJson(id, SharedJson(doc)));
    const NoteTransferPackage package = wait(exportNoteFromCurrentVault(source.get(), id, nullptr));
    // If either were empty, the comparisons below could pass without showing that files of that
    // kind are removed.
    ASSERT_FALSE(package.attachments.isEmpty());
    ASSERT_FALSE(package.decorationBlobs.isEmpty());
    const std::string before = targetFiles();

    // The index does not open with the key.
    EXPECT_THROW((void)wait(importNoteToVault(package, true, randBytes(32), target)), StateError);
    // Equal lists mean that no note, attachment or decoration was left behind, and that nothing
    // the target had before was removed.
    EXPECT_EQ(targetFiles(), before);

    // The index write fails after the note's files were put in place.
    const QString indexPath = QDir(target).filePath(QStringLiteral("index.json.enc"));
    setAtomicWriteFaultHookForTesting([indexPath](AtomicWriteStep step, const QString &temp) {
        return !(step == AtomicWriteStep::TempWritten && temp.startsWith(indexPath));
    });
    EXPECT_ANY_THROW((void)wait(importNoteToVault(package, true, targetMk, target)));
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(targetFiles(), before);

    // A decoration image the target had already stays when the import fails.
    (void)wait(importNoteToVault(package, true, targetMk, target));
    // In the target the blob is stored under its vault name with .enc.json added. The assertion
    // makes sure the image is really there before the failing import is tried.
    const QString blob = QStringLiteral("decoration_blobs/") + sha + QStringLiteral(".png.enc.json");
    ASSERT_NE(targetFiles().find(blob.toStdString()), std::string::npos);
    // This list includes one complete copy. The second import uses the same image, so its rollback
    // has to remove its own note and attachment but leave the blob, which the first copy still
    // needs.
    const std::string withOne = targetFiles();
    setAtomicWriteFaultHookForTesting([indexPath](AtomicWriteStep step, const QString &temp) {
        return !(step == AtomicWriteStep::TempWritten && temp.startsWith(indexPath));
    });
    EXPECT_ANY_THROW((void)wait(importNoteToVault(package, true, targetMk, target)));
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(targetFiles(), withOne);
}

TEST_F(CrossVaultTransfer, ACopyThatDoesNotReadBackIsTakenOutOfTheTargetAgain) {
    const QString id = makeNote(QStringLiteral("Note"), {{"p", paragraph("x")}});
    const QString att = addAttachment(id, QStringLiteral("a.bin"), QByteArray("attachment"));
    NoteTransferPackage package = wait(exportNoteFromCurrentVault(source.get(), id, nullptr));
    // Two stored names that land in the same file: the one written first reads back different.
    package.attachments.insert(QStringLiteral("zz/") + att, QByteArray("other bytes"));
    // Taken after the package was altered, which changes memory only. The target is still as SetUp
    // left it.
    const std::string before = targetFiles();
    const QByteArray index = readBytes(QDir(target).filePath(QStringLiteral("index.json.enc")));
    try {
        (void)wait(importNoteToVault(std::move(package), true, targetMk, target));
        ADD_FAILURE() << "the import went through";
    } catch (const StateError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The copy in the target vault could not be read back: ")))
            << e.message().toStdString();
    }
    EXPECT_EQ(targetFiles(), before);
    // The read-back also checks the index record, so the record had already been written when the
    // failure came. Its absence here shows that the index was corrected along with the files. The
    // check looks at the items and not at the bytes of the index.
    EXPECT_TRUE(targetIndex()["items"].empty());
    std::unique_ptr<EncryptedRepo> opened = openTarget();
    EXPECT_TRUE(wait(opened->list()).isEmpty());
}

TEST_F(CrossVaultTransfer, ATargetLockedByAnotherProcessOrOpenInThisAppIsRefusedAndLeftAsItWas) {
    const QString id = makeNote(QStringLiteral("Note"), {{"p", paragraph("x")}});
    const NoteTransferPackage package = wait(exportNoteFromCurrentVault(source.get(), id, nullptr));
    const std::string before = targetFiles();
    const QByteArray index = readBytes(QDir(target).filePath(QStringLiteral("index.json.enc")));

    // Another process holds the target's lock (a lock of another open file description).
    const QString lockFile = QDir(target).filePath(QStringLiteral(".sync/lock"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lockFile).absolutePath()));
    // The file may not exist yet, so it is created, just as the folder above it was.
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file description, so this descriptor conflicts with one the
    // import opens even within the same process. LOCK_NB makes a lock that is already taken fail
    // at once instead of hanging the test.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_THROW((void)wait(importNoteToVault(package, true, targetMk, target)), TargetVaultBusyException);
    ::close(fd);
    EXPECT_EQ(targetFiles(), before);
    EXPECT_EQ(readBytes(QDir(target).filePath(QStringLiteral("index.json.enc"))), index);

    // The target is the vault this app has open.
    std::unique_ptr<EncryptedRepo> opened = openTarget();
    // The path is given with a trailing slash while the import gets it without one. The two must
    // still be recognised as the same folder.
    FileService::instance().injectRepo(opened.get(), target + QLatin1Char('/'));
    EXPECT_THROW((void)wait(importNoteToVault(package, true, targetMk, target)), TargetVaultBusyException);
    // FileService is a singleton and was handed a raw pointer. It has to forget the repo before
    // reset destroys it, and the imports further down would otherwise still be refused.
    FileService::instance().injectRepo(nullptr, QString());
    opened.reset();
    EXPECT_EQ(targetFiles(), before);

    // The target is open in another instance of the app: its marker is held through an open
    // file of its own, as another process holds it; the import refuses before writing, and a
    // marker that goes (the other instance closed or crashed) frees the target again.
    {
        // Lives in a block of its own so that its destructor lets the marker go at the closing
        // brace. The check after the block depends on that.
        VaultPresence elsewhere;
        elsewhere.hold(target);
        ASSERT_TRUE(VaultPresence::isOpenSomewhere(target));
        EXPECT_THROW((void)wait(importNoteToVault(package, true, targetMk, target)), TargetVaultBusyException);
        EXPECT_EQ(targetFiles(), before);
    }
    EXPECT_FALSE(VaultPresence::isOpenSomewhere(target));

    // Free again, the import goes through and its lock is let go.
    const QString newId = wait(importNoteToVault(package, true, targetMk, target)).newNoteId;
    // A session still held after a successful import would keep the folder locked for whoever uses
    // it next.
    EXPECT_FALSE(sync::SyncSessionGuard::instance().isHeld(target));
    std::unique_ptr<EncryptedRepo> reopened = openTarget();
    EXPECT_EQ(wait(reopened->list()).size(), 1);
    EXPECT_EQ(wait(reopened->list()).first().id, newId);
}

TEST_F(CrossVaultTransfer, AStagingFolderLeftByAKilledTransferGoesOnceStaleAndAYoungOneStays) {
    const QString id = makeNote(QStringLiteral("Note"), {{"p", paragraph("x")}});
    const NoteTransferPackage package = wait(exportNoteFromCurrentVault(source.get(), id, nullptr));
    const QDir root(target);
    // Makes a folder such as an interrupted transfer leaves, with a half-written note inside, and
    // sets its age.
    const auto leaveStaging = [&](const QString &name, qint64 ageSecs) {
        const QString folder = root.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/notes")));
        QFile half(folder + QStringLiteral("/notes/half.json.enc"));
        EXPECT_TRUE(half.open(QIODevice::WriteOnly));
        half.write("half");
        half.close();
        // The times are set last, because creating the notes folder inside updates the outer
        // folder's modification time. Only the outer folder is aged; what it contains stays new,
        // so staleness has to be judged by the outer folder.
        const timeval times[2] = {{static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - ageSecs), 0},
                                  {static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - ageSecs), 0}};
        EXPECT_EQ(::utimes(QFile::encodeName(folder).constData(), times), 0);
    };
    // Seven hours is 25200 seconds, against one minute for the other folder. The limit lies
    // somewhere between the two, and the test does not pin it down further.
    leaveStaging(QStringLiteral(".transfer-staging-old-1"), 7 * 3600);
    leaveStaging(QStringLiteral(".transfer-staging-young-2"), 60);

    (void)wait(importNoteToVault(package, true, targetMk, target));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral(".transfer-staging-old-1"))));
    // A young folder may belong to a transfer that is still running, so its contents have to
    // survive too, not just the folder.
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral(".transfer-staging-young-2/notes/half.json.enc"))));
    // The transfer's own staging folder is gone too.
    EXPECT_EQ(root.entryList({QStringLiteral(".transfer-staging-*")}, QDir::Dirs | QDir::Hidden).size(), 1);
}

TEST_F(CrossVaultTransfer, TheTargetIndexKeepsItsOtherTopLevelKeys) {
    // The target is closed, so its index can be opened, changed and sealed again with the key
    // alone, and the import finds the extra keys on disk.
    Json index = targetIndex();
    index["settings"] = {{"sort", "title"}};
    index["version"] = 3;
    writeBytes(QDir(target).filePath(QStringLiteral("index.json.enc")),
               wait(encryptTextWithDek(targetMk, dumpJsonString(index))).toUtf8());
    const QString id = makeNote(QStringLiteral("Note"), {{"p", paragraph("x")}});
    const QString newId = copyOne(id).newNoteId;
    const Json after = targetIndex();
    // value() returns its default when a key is missing, so a lost key fails the comparison
    // instead of throwing.
    EXPECT_EQ(after.value("settings", Json()), (Json{{"sort", "title"}}));
    EXPECT_EQ(after.value("version", 0), 3);
    ASSERT_EQ(after.value("items", Json::array()).size(), 1u);
    EXPECT_EQ(after["items"][0]["id"], toStd(newId));
}

TEST_F(CrossVaultTransfer, APbkdf2TargetWithoutIndexIsCheckedAgainstAnotherBoxOfItsKey) {
    const QString bare = dir.filePath(QStringLiteral("bare"));
    // A key file and nothing else. PBKDF2 gives a key for any password, so without a sealed box to
    // try it on, a right password looks just like a wrong one.
    writeBytes(QDir(bare).filePath(QStringLiteral("mk.json")),
               R"({"salt":"dGFyZ2V0c2FsdHRhcmdldA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    // Nothing sealed under the key: the password cannot be told right or wrong.
    EXPECT_THROW((void)wait(verifyTargetVaultPassword(bare, kTargetPassword)), TargetNeverOpenedException);
    // The same exception as for the real password, because at this point the two cannot be told
    // apart.
    EXPECT_THROW((void)wait(verifyTargetVaultPassword(bare, QStringLiteral("anything"))), TargetNeverOpenedException);
    // Notes are sealed under keys of their own and tell nothing either.
    writeBytes(QDir(bare).filePath(QStringLiteral("notes/n.json.enc")), wait(sealWithDek(randBytes(32), QByteArray("{}"))));
    // Treating the note as evidence would reject the right password too, since the vault's key
    // does not open it.
    EXPECT_THROW((void)wait(verifyTargetVaultPassword(bare, QStringLiteral("anything"))), TargetNeverOpenedException);

    // A tag file sealed under the vault's key (the same salt as the target: the same key).
    writeBytes(QDir(bare).filePath(QStringLiteral("tag_graph_v2.json.enc")), wait(sealWithDek(targetMk, QByteArray("{}"))));
    // Now there is a box to try: the right password's key opens it and is returned, while another
    // password can be named as wrong.
    EXPECT_EQ(wait(verifyTargetVaultPassword(bare, kTargetPassword)), targetMk);
    try {
        (void)wait(verifyTargetVaultPassword(bare, QStringLiteral("anything")));
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("wrong_password"));
    }

    // A decoration image sealed under the key does as well.
    QFile::remove(QDir(bare).filePath(QStringLiteral("tag_graph_v2.json.enc")));
    // The tag file is removed first, so the image is the one box left under the vault's key. Its
    // name has the length of a SHA-256 in hex but is not the hash of the contents, so the check
    // rests on the key opening the box.
    writeBytes(QDir(bare).filePath(QStringLiteral("decoration_blobs/") + QString(64, QLatin1Char('a')) +
                                   QStringLiteral(".png.enc.json")),
               encryptBytesWithDekDeterministic(targetMk, QByteArray("png"), QByteArray(12, 'a')).toUtf8());
    EXPECT_EQ(wait(verifyTargetVaultPassword(bare, kTargetPassword)), targetMk);
    EXPECT_THROW((void)wait(verifyTargetVaultPassword(bare, QStringLiteral("anything"))), StateError);
}

TEST_F(CrossVaultTransfer, FoldersAreVaultsByTheirKeyFileAndShowTheirLabel) {
    EXPECT_TRUE(isEncryptedVault(target));
    // A path that does not exist gives a plain false, with no exception.
    EXPECT_FALSE(isEncryptedVault(dir.filePath(QStringLiteral("nothing"))));
    const QString label = QDir(target).filePath(QStringLiteral(".sync/vault.label"));
    writeBytes(label, "   \n");
    // Nothing is left of a blank label after trimming, so the folder's own name is shown instead.
    EXPECT_EQ(readVaultLabelSync(target), QStringLiteral("target"));
    writeBytes(label, "  Work vault \n");
    // Spaces and the newline around the label are cut, while the space between the words stays.
    EXPECT_EQ(readVaultLabelSync(target), QStringLiteral("Work vault"));
    // A label that is no regular file is never opened (a pipe would block the reader).
    QFile::remove(label);
    // The regular file had to go first, because mkfifo fails on a path that exists. The label then
    // falls back to the folder's name, as it does for a blank one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(label).constData(), 0600), 0);
    EXPECT_EQ(readVaultLabelSync(target), QStringLiteral("target"));
}

} // namespace
} // namespace zd
