/*
 * Builds notes in an encrypted repository, spoils what is stored for them, and checks how the
 * repair service judges and handles the damage. The note tests follow one path: notes are created,
 * their documents or raw files overwritten, the vault scanned, and the resulting report handed to
 * the quarantine step, which returns an updated report. The remaining tests put back a damaged
 * note index from a snapshot and rebuild the derived index through callbacks. They share one
 * fixture, whose repository must be initialised before the service uses it and released after it.
 */
#include "services/vault_repair/repair_service.h"

#include "core/derived/derived_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace repair_service_test {

// Statuses are compared by name so that a failed check prints a readable word. The "?" is reached
// only by a value outside the listed ones.
const char *statusName(NoteCheckStatus s) {
    switch (s) {
    case NoteCheckStatus::valid: return "valid";
    case NoteCheckStatus::invalid: return "invalid";
    case NoteCheckStatus::unreadable: return "unreadable";
    case NoteCheckStatus::needsNewerApp: return "needsNewerApp";
    case NoteCheckStatus::skippedNp: return "skippedNp";
    case NoteCheckStatus::legacyOnly: return "legacyOnly";
    }
    return "?";
}

// The baseline document, which scans as valid with no issues. Cases copy it and change a field or
// two, so the result can be traced to that change. Both times are 5, so raising created_at alone
// puts it after updated_at.
Json primaryDocument(const QString &id) {
    return Json{{"format", "qxnote.primary"},
                {"schema_version", 2},
                {"note_id", id.toStdString()},
                {"meta", {{"title", "T"}, {"created_at", 5}, {"updated_at", 5}}},
                {"doc",
                 {{"payload_kind", "blocks_v2_primary"},
                  {"root", {"p1"}},
                  {"blocks", {{"p1", {{"id", "p1"}, {"type", "paragraph"}, {"content", {{"text", "hello"}}}}}}}}}};
}

class RepairServiceTest : public VaultTest {
protected:
    // The order matters: the base fixture comes first, the repository is initialised on the vault,
    // and only then is the service built on a reference to that repository.
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = makeRepo({QStringLiteral("pw")});
        wait(repo->init(vault));
        service = std::make_unique<RepairService>(*repo, derived);
    }
    // The service goes before the repository it was built on, and both are gone before the base
    // fixture tears down.
    void TearDown() override {
        service.reset();
        repo.reset();
        VaultTest::TearDown();
    }

    // A note whose stored document is `document` (none: a legacy note).
    QString note(const QString &title, const std::function<Json(const QString &id)> &document) {
        // An empty function counts as false, so a legacy note is created with Markdown text and no
        // primary document. Otherwise the note starts without text and its document is written
        // next.
        const IndexRecord r = wait(repo->notes().create(QStringLiteral("note"), {}, title,
                                                        document ? std::nullopt : std::optional<QString>(QStringLiteral("# legacy"))));
        // The document names its note's id, which exists only once the note is created, so it is
        // built here and not by the caller.
        if (document)
            wait(repo->notes().writePrimaryJson(r.id, SharedJson(document(r.id))));
        return r.id;
    }

    // Held by pointers so that TearDown can release the service and the repository in its own
    // order, ahead of the other members.
    std::unique_ptr<EncryptedRepo> repo;
    // Left uninitialised by SetUp. A test that rebuilds the derived index must call init with its
    // callbacks first.
    DerivedService derived;
    std::unique_ptr<RepairService> service;
};

} // namespace repair_service_test

using namespace repair_service_test;

// One scan covers a note for each case, so the statuses, the issue texts and the report's totals
// are checked together.
TEST_F(RepairServiceTest, ScanGivesEachNoteItsStatusAndIssues) {
    struct Case {
        const char *title;
        std::function<Json(const QString &)> document; // none: legacy
        NoteCheckStatus status;
        QStringList issues;
    };
    // Issues are compared as whole lists, so their wording and order count too. An empty list also
    // means that nothing beyond the status may be reported.
    const QList<Case> cases{
        {"good", primaryDocument, NoteCheckStatus::valid, {}},
        {"legacy", {}, NoteCheckStatus::legacyOnly, {}},
        {"warnings only",
         [](const QString &id) {
             Json d = primaryDocument(id);
             // Created at 10 but updated at 5: odd, yet the note stays valid and its issue list
             // stays empty.
             d["meta"]["created_at"] = 10;
             return d;
         },
         NoteCheckStatus::valid, {}},
        {"bad meta",
         [](const QString &id) {
             Json d = primaryDocument(id);
             // Two faults in one section: both must be reported, so the check may not stop at the
             // first.
             d["meta"]["created_at"] = 0;
             d["meta"]["pinned"] = "yes";
             return d;
         },
         NoteCheckStatus::invalid,
         {"created_at must be a positive integer timestamp", "pinned must be a boolean"}},
        {"newer writer",
         [](const QString &id) {
             Json d = primaryDocument(id);
             // A writer version above the running one settles the status by itself. The zero
             // created_at on the next line would otherwise add an issue, as it does in the "bad
             // meta" case.
             d["min_writer_version"] = "99.0.0";
             d["meta"]["created_at"] = 0; // not validated
             return d;
         },
         NoteCheckStatus::needsNewerApp, {"min_writer_version: 99.0.0"}},
        {"unknown block",
         [](const QString &id) {
             Json d = primaryDocument(id);
             // A block type this app does not know points to a newer app and not to damage, so the
             // note is not counted as a problem below.
             d["doc"]["blocks"]["p1"]["type"] = "hologram";
             return d;
         },
         NoteCheckStatus::needsNewerApp, {"unknown block types: hologram"}},
        {"format a number",
         [](const QString &id) {
             Json d = primaryDocument(id);
             // A format of the wrong type makes the document unreadable, while a string that names
             // an unknown format is merely invalid, as the last case shows.
             d["format"] = 7;
             return d;
         },
         NoteCheckStatus::unreadable, {"\"format\" is not a string"}},
        {"earlier form",
         [](const QString &) { return Json{{"schema", "blocks_v1_primary"}, {"doc", {{"root", Json::array()}, {"blocks", Json::object()}}}}; },
         NoteCheckStatus::valid, {}},
        {"earlier form, bad parts",
         [](const QString &) { return Json{{"schema", "blocks_v1_primary"}, {"doc", {{"root", 1}, {"blocks", 2}}}}; },
         NoteCheckStatus::invalid, {"doc.root missing or not a list", "doc.blocks missing or not a map"}},
        {"earlier form, no doc",
         [](const QString &) { return Json{{"schema", "blocks_v1_primary"}}; },
         NoteCheckStatus::invalid, {"missing or invalid \"doc\" section"}},
        {"no format, no schema", [](const QString &) { return Json{{"doc", Json::object()}}; },
         NoteCheckStatus::invalid, {"unknown schema: null"}},
        {"other format", [](const QString &) { return Json{{"format", "zz"}}; }, NoteCheckStatus::invalid, {"unknown schema: zz"}},
    };
    QStringList ids;
    for (const Case &c : cases)
        ids.prepend(note(QString::fromLatin1(c.title), c.document)); // a new note goes to the front

    QList<std::pair<int, int>> progress;
    const RepairNoteReport report = wait(service->scanNotes([&progress](int d, int t) { progress.append({d, t}); }));
    ASSERT_EQ(report.results.size(), cases.size());
    for (const NoteCheckResult &r : report.results) {
        // Results are matched by note id, so the test does not depend on the report's order.
        const qsizetype at = ids.indexOf(r.noteId);
        // Must stop the test here: an id that is not found gives -1, which would index one past
        // the end of the cases.
        ASSERT_GE(at, 0);
        // Undoes the prepending. With 12 cases, "good" was added first and ends at index 11, and
        // 12 - 1 - 11 gives case 0.
        const Case &c = cases[cases.size() - 1 - at];
        EXPECT_EQ(r.title, QString::fromLatin1(c.title));
        EXPECT_STREQ(statusName(r.status), statusName(c.status)) << c.title;
        EXPECT_EQ(r.issues, c.issues) << c.title << ": " << r.issues.join("|").toStdString();
        EXPECT_FALSE(r.quarantined);
    }
    // One call for each note, counting from 1 of 12 to 12 of 12; there is no opening call with 0.
    ASSERT_EQ(progress.size(), cases.size());
    EXPECT_EQ(progress.first(), std::make_pair(1, int(cases.size())));
    EXPECT_EQ(progress.last(), std::make_pair(int(cases.size()), int(cases.size())));
    EXPECT_EQ(report.validCount(), 3);
    EXPECT_EQ(report.invalidCount(), 5);
    EXPECT_EQ(report.unreadableCount(), 1);
    EXPECT_EQ(report.needsNewerAppCount(), 2);
    EXPECT_EQ(report.legacyCount(), 1);
    // The 5 invalid notes and the 1 unreadable one. Legacy notes and those that need a newer app
    // are left out.
    EXPECT_EQ(report.problemCount(), 6);
    // Equal to problemCount while nothing is quarantined; a successful quarantine lowers it.
    EXPECT_EQ(report.unhandledProblemCount(), 6);
    EXPECT_EQ(report.quarantinedCount, 0);
}

// Three notes are made but two results are expected, since the trashed note is not scanned.
TEST_F(RepairServiceTest, DamagedFilesAreUnreadableAndPasswordNotesAreNotOpened) {
    const QString damaged = note(QStringLiteral("damaged"), primaryDocument);
    writeBytes(repo->notes().primaryJsonPath(damaged), "not a box");
    const QString locked = note(QStringLiteral("locked"), primaryDocument);
    wait(repo->setNotePassword(locked, QStringLiteral("np")));
    // The locked note's file is spoiled as well. An attempt to read it would end as unreadable, so
    // skippedNp shows that the password is considered first.
    writeBytes(repo->notes().primaryJsonPath(locked), "not a box either");
    const QString trashed = note(QStringLiteral("trashed"), primaryDocument);
    wait(repo->moveToTrash(trashed));

    const RepairNoteReport report = wait(service->scanNotes());
    ASSERT_EQ(report.results.size(), 2);
    for (const NoteCheckResult &r : report.results) {
        if (r.noteId == damaged) {
            EXPECT_EQ(r.status, NoteCheckStatus::unreadable);
            EXPECT_EQ(r.issues.size(), 1);
            // The text of the issue is left open; there only has to be one.
            EXPECT_FALSE(r.issues.value(0).isEmpty());
        } else {
            EXPECT_EQ(r.noteId, locked);
            EXPECT_EQ(r.status, NoteCheckStatus::skippedNp);
            EXPECT_TRUE(r.issues.isEmpty());
        }
    }
    // The password note stays where it is, whatever its file holds.
    const RepairNoteReport after = wait(service->quarantineInvalid(report));
    EXPECT_EQ(after.quarantinedCount, 1);
    EXPECT_TRUE(QFileInfo::exists(repo->notes().primaryJsonPath(locked)));
    EXPECT_FALSE(QFileInfo::exists(repo->notes().primaryJsonPath(damaged)));
}

// The callback runs per note, so callers cannot count on a final call when there are no notes.
TEST_F(RepairServiceTest, AnEmptyVaultScansToNothingWithoutProgress) {
    int calls = 0;
    const RepairNoteReport report = wait(service->scanNotes([&calls](int, int) { ++calls; }));
    EXPECT_TRUE(report.results.isEmpty());
    EXPECT_EQ(report.problemCount(), 0);
    EXPECT_EQ(calls, 0);
}

// One move succeeds and one fails in the same run. A folder is made in the trash under the very
// name b's file would take, with another folder inside it, so the file cannot replace it. The
// failure must not stop the run or mark b as handled.
TEST_F(RepairServiceTest, QuarantineMarksWhatMovedAndKeepsWhatFailed) {
    auto broken = [](const QString &id) {
        Json d = primaryDocument(id);
        // A negative time makes the note invalid but still readable, which puts it among the
        // problems that quarantine acts on.
        d["meta"]["updated_at"] = -1;
        return d;
    };
    const QString a = note(QStringLiteral("a"), broken);
    const QString b = note(QStringLiteral("b"), broken);
    const QString good = note(QStringLiteral("good"), primaryDocument);
    const RepairNoteReport scanned = wait(service->scanNotes());
    ASSERT_EQ(scanned.invalidCount(), 2);
    // Something in the trash blocks the move of b's file.
    QDir().mkpath(QDir(repo->notes().trashDir()).filePath(b + QStringLiteral(".json.enc/keep")));

    const RepairNoteReport after = wait(service->quarantineInvalid(scanned));
    EXPECT_EQ(after.quarantinedCount, 1);
    // Two problems less the one that moved leaves b.
    EXPECT_EQ(after.unhandledProblemCount(), 1);
    ASSERT_EQ(after.results.size(), scanned.results.size());
    for (int i = 0; i < after.results.size(); ++i) {
        // The updated report keeps the order of the scan, so the two can be compared by index.
        EXPECT_EQ(after.results[i].noteId, scanned.results[i].noteId);
        EXPECT_EQ(after.results[i].quarantined, after.results[i].noteId == a) << i;
    }
    const QList<IndexRecord> listed = wait(repo->list());
    QStringList listedIds;
    for (const IndexRecord &r : listed)
        listedIds.append(r.id);
    // Moving the file is not enough: the note must leave the repository's list as well.
    EXPECT_FALSE(listedIds.contains(a));
    EXPECT_TRUE(listedIds.contains(good));
}

TEST_F(RepairServiceTest, QuarantineWithoutProblemsLeavesTheStoreAlone) {
    note(QStringLiteral("good"), primaryDocument);
    const RepairNoteReport scanned = wait(service->scanNotes());
    // Taken after the scan, so that only what the quarantine step writes could make a difference.
    const std::string before = folderDump(vault);
    const RepairNoteReport after = wait(service->quarantineInvalid(scanned));
    EXPECT_EQ(after.results, scanned.results);
    EXPECT_EQ(after.quarantinedCount, 0);
    EXPECT_EQ(folderDump(vault), before);
}

TEST_F(RepairServiceTest, RecoverRegistryWithoutSnapshotsSaysSo) {
    // Setting up the repository may already have left snapshots, so the folder is emptied for
    // recovery to find none.
    const QDir snapshots(path(QStringLiteral(".keyguard/index_snapshots")));
    for (const QString &name : snapshots.entryList(QDir::Files))
        QFile::remove(snapshots.filePath(name));
    QList<std::pair<int, int>> progress;
    const RepairIndexReport report = wait(service->recoverRegistry([&progress](int d, int t) { progress.append({d, t}); }));
    EXPECT_EQ(report.count, 0);
    EXPECT_EQ(report.error, QStringLiteral("no_valid_snapshot"));
    // Only the start is reported. The closing 1 of 1 belongs to a recovery that succeeded, as in
    // the next test.
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{0, 1}}));
}

TEST_F(RepairServiceTest, RecoverRegistryPutsBackTheSnapshotAndCountsTheNotes) {
    note(QStringLiteral("one"), primaryDocument);
    note(QStringLiteral("two"), primaryDocument);
    // A later save keeps a rollback snapshot of the index that named both notes.
    note(QStringLiteral("three"), primaryDocument);
    // With the live index unusable, the notes can only come back through a snapshot.
    writeBytes(path(QStringLiteral("index.json.enc")), "damaged");
    QList<std::pair<int, int>> progress;
    const RepairIndexReport report = wait(service->recoverRegistry([&progress](int d, int t) { progress.append({d, t}); }));
    // The error is read only when the check fails, so an empty one is not dereferenced on success.
    ASSERT_TRUE(report.ok()) << report.error->toStdString();
    // A lower bound, because the snapshot may have been taken before the third note was added.
    EXPECT_GE(report.count, 2);
    EXPECT_EQ(report.count, wait(repo->list()).size());
    EXPECT_EQ(progress.last(), std::make_pair(1, 1));
}

// No note is created in the vault here: the count of 3 comes from the ids the callbacks supply.
TEST_F(RepairServiceTest, RepairIndexDeletesTheStoredIndexAndRebuildsFromEveryNote) {
    // The callbacks are handed to a fixture member that outlives this test body, so they share
    // ownership of these values instead of referring to locals.
    auto ids = std::make_shared<QStringList>(QStringList{QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3")});
    auto saved = std::make_shared<int>(0);
    DerivedServiceCallbacks callbacks;
    callbacks.loadBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    callbacks.noteIdsProvider = [ids]() -> QCoro::Task<QStringList> { co_return *ids; };
    // No note loads, yet the report still counts all three: it counts the ids it was given, not
    // the notes that could be read.
    callbacks.noteLoader = [](QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
    callbacks.saveBlob = [saved](QString, QByteArray) -> QCoro::Task<void> {
        ++*saved;
        co_return;
    };
    wait(derived.init(callbacks));
    // Both stored forms, the plain name and the .enc one, are put in place, as the repair has to
    // remove both.
    writeBytes(path(QStringLiteral("derived_index.json")), "{}");
    writeBytes(path(QStringLiteral("derived_index.enc.json")), "box");
    QList<std::pair<int, int>> progress;
    const RepairIndexReport report = wait(service->repairIndex(vault, [&progress](int d, int t) { progress.append({d, t}); }));
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.count, 3);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().second, 3);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("derived_index.json"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("derived_index.enc.json"))));
}
