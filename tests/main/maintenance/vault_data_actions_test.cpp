// The Vault Center's data tiles over a real vault, driven by clicks: a picked notes package
// lands in the library, the attachment clean-up moves only what no note and no history
// snapshot needs, the legacy attachment names are replaced without losing a reference (also
// when a run is interrupted), and the centre's sync account and backup links open the
// settings dialog where they say.
#include "core/history/note_history_service.h"
#include "export/renderers/notes_package_renderer.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_maintenance.h"
#include "main/vault/attachment_cleanup.h"
#include "main/vault/attachment_name_migration.h"
#include "main/home/home_page_data_actions.h"
#include "services/history/vault_history.h"
#include "services/vault/attachment_ids.h"
#include "services/vault/attachment_renames.h"
#include "support/vault_window.h"
#include "views/maintenance/maintenance_center.h"
#include "views/settings/settings_dialog.h"

#include <QDirIterator>
#include <QLabel>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

// Pads n to twelve decimal digits, so uuidOf(1) ends in 000000000001. The same n gives the same id
// in every package, which lets a test name the attachment folder of a note it has packaged.
QString uuidOf(int n) { return QStringLiteral("0b5e7c1a-3f2d-4a6b-9c8d-%1").arg(n, 12, 10, QLatin1Char('0')); }

// The smallest note the tests import: one paragraph "<title> body". The block is stored by its id
// under `blocks`, and `root` lists that id to give it a place in the note.
Json packagedNote(const QString &id, const QString &title) {
    const Json block{{"id", "p1"}, {"type", "paragraph"}, {"content", {{"text", toStd(title) + " body"}, {"spans", Json::array()}}}};
    return Json{{"format", "qxnote.primary"},
                {"schema_version", 2},
                {"note_id", toStd(id)},
                {"meta", {{"title", toStd(title)}, {"created_at", 1000}, {"updated_at", 2000}}},
                {"doc", {{"payload_kind", "blocks_v2_primary"}, {"root", Json::array({"p1"})}, {"blocks", {{"p1", block}}}}},
                {"refs", {{"declared", Json::object()}}}};
}

// A notes package of the titled notes.
QByteArray packageOf(const QStringList &titles, bool withIndex = true, const QList<std::pair<QString, QByteArray>> &extra = {}) {
    QList<std::pair<QString, QByteArray>> entries;
    Json items = Json::array();
    // Each title goes into the index and into a file of its own under one id, counted from 1. The
    // index item and the file name have to agree on that id.
    for (int i = 0; i < titles.size(); ++i) {
        items.push_back(Json{{"id", toStd(uuidOf(i + 1))}, {"kind", "note"}, {"title", toStd(titles[i])}, {"tags", Json::array()},
                             {"pinned", false}, {"hidden", false}, {"created", 1000}, {"updated", 2000}});
        entries.append({QStringLiteral("notes/") + uuidOf(i + 1) + QStringLiteral(".json"),
                        dumpJson(packagedNote(uuidOf(i + 1), titles[i]))});
    }
    // The index is left out on request, to build a package that the import must refuse. When
    // present it is put in front of the notes, since the loop has to finish before its items are
    // complete.
    if (withIndex)
        entries.prepend({QStringLiteral("index.partial.json"), dumpJson(Json{{"items", items}, {"format_version", 3}})});
    // Extra entries go in as raw bytes and are not mentioned in the index.
    for (const auto &[name, bytes] : extra)
        entries.append({name, bytes});
    return encodeNotesPackageZip(entries);
}

// Drives the Vault Center by object names and reaches past the page into the repository to prepare
// notes and to check files. Each test opens its own window first, because the helpers for notes
// and files need an open vault.
class VaultDataActionsTest : public zd::test::VaultWindowTest {
protected:
    MaintenanceCenterPanel *center() const { return m_page->state().maintenance().maintenanceCenter(); }
    template <typename T = QWidget> T *inWindow(const QString &name) const {
        return m_window ? m_window->findChild<T *>(name) : nullptr;
    }
    // Pending events are processed after the click, so work the click has queued gets a chance to
    // run before the caller looks at the result.
    void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    // The centre is looked up again at each poll and once more for the click, so no pointer is
    // kept from before the tile was there.
    void clickTile(const char *name) {
        ASSERT_TRUE(waitUntil([&] { return center() && center()->findChild<QWidget *>(QString::fromLatin1(name)); }))
            << name << " is not shown";
        click(center()->findChild<QWidget *>(QString::fromLatin1(name)));
    }
    void openCentre(const QString &section) {
        m_page->state().maintenance().runOpenMaintenanceCenter(section);
        ASSERT_TRUE(waitUntil([&] { return center() && center()->isVisible(); })) << "the centre did not open";
    }
    // Answers the confirmation named `dialog` with its yes or its no.
    void answer(const QString &dialog, bool yes) {
        ASSERT_TRUE(waitUntil([&] { return inWindow(dialog) != nullptr; })) << dialog.toStdString() << " was not asked";
        // The buttons are named after their dialog, so "orphanCleanupConfirm" is answered through
        // "orphanCleanupConfirmYes" or "orphanCleanupConfirmNo".
        click(inWindow<QPushButton>(dialog + (yes ? QStringLiteral("Yes") : QStringLiteral("No"))));
        // Waits until the dialog is gone from the window; otherwise the next confirmation of the
        // same name could be looked up and find this one.
        ASSERT_TRUE(waitUntil([&] { return inWindow(dialog) == nullptr; }));
    }
    // Looks at the last toast only, and a text that is already there matches at once. A test that
    // expects the same text twice, or expects silence, has to show a placeholder toast first.
    bool toastIs(const QString &text) {
        return waitUntil([&] { return m_page->state().lastToast() == text; }, 15s);
    }
    QStringList titles() const {
        QStringList out;
        for (const auto &n : m_page->state().notes())
            out << n->title();
        out.sort();
        return out;
    }

    // Searches all widgets of the application, as the dialog need not be a child of the window.
    // Hidden widgets are found too, so null means the dialog is destroyed and not merely closed.
    static SettingsDialog *settingsDialog() {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *d = qobject_cast<SettingsDialog *>(w))
                return d;
        return nullptr;
    }
    EncryptedRepo &repo() const { return FileService::instance().repo(); }
    // A note whose document shows the attachments `shown` (image blocks, in order).
    QString noteShowing(const QString &title, const QStringList &shown) {
        // The names are only written into the document. store() puts the files there, so a test
        // can have a reference without a file or a file without a reference.
        const NoteCreationResult made = createNote(title);
        const QString id = made.entry->id();
        showIn(id, shown);
        return id;
    }
    // Adds one image block per name to the document as it is stored and writes it straight to the
    // repository, not through an editor. Block ids start at img0 in each call, so call it once per
    // note.
    void showIn(const QString &id, const QStringList &shown) {
        // The result is dereferenced unchecked: the note has to exist in the store.
        Json doc = *QCoro::waitFor(repo().notes().readPrimaryJson(id));
        for (int i = 0; i < shown.size(); ++i) {
            const std::string block = "img" + std::to_string(i);
            doc["doc"]["blocks"][block] = Json{{"id", block}, {"type", "image"}, {"attrs", {{"resource_id", toStd(shown[i])}}}};
            doc["doc"]["root"].push_back(block);
        }
        QCoro::waitFor(repo().notes().writePrimaryJson(id, SharedJson(doc)));
    }
    // The attachment as the store reads it; the error's text when it cannot be read.
    static QCoro::Task<QByteArray> readCatching(QString id, QString name) {
        // Turns an exception into a value, so a failed read shows up as a mismatch with the
        // error's text and does not end the test. The parameters are taken by value because a
        // coroutine may still need them after it has been suspended.
        QByteArray out;
        try {
            out = co_await FileService::instance().repo().notes().readAttachment(id, name);
        } catch (const std::exception &e) {
            out = QByteArray("unreadable: ") + e.what();
        }
        co_return out;
    }
    QByteArray readOr(const QString &id, const QString &name) const { return QCoro::waitFor(readCatching(id, name)); }
    // The name is part of the content, so a read that returns another attachment's file does not
    // compare equal.
    QByteArray bytesOf(const QString &name) const { return QByteArray("bytes of ") + name.toUtf8() + QByteArray(300, 'x'); }
    // Saves the files without touching the document; a name that no version of the note shows is
    // therefore an orphan.
    void store(const QString &id, const QStringList &names) {
        for (const QString &n : names)
            QCoro::waitFor(repo().saveAttachment(bytesOf(n), id, n, false));
    }
    // Lists the names on disk, with their ".enc" ending. Folders are left out, and a note without
    // an attachment folder gives an empty list.
    QStringList filesOf(const QString &id) const {
        QStringList out = QDir(QDir(repo().notes().attRoot()).filePath(id)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        return out;
    }
    // Where the clean-up moves files to, inside the vault; the list is empty as long as that
    // folder does not exist.
    QStringList orphans() const {
        return QDir(QDir(m_vault).filePath(QStringLiteral(".trash/orphans"))).entryList(QDir::Files, QDir::Name);
    }
    // Every attachment the note's document refers to reads back as what was stored for it.
    void expectEveryReferenceReads(const QString &id, const QMap<QString, QByteArray> &original) {
        const Json doc = *QCoro::waitFor(repo().notes().readPrimaryJson(id));
        // Walks the blocks and passes over those without a resource id, such as the paragraphs.
        for (const auto &[block, value] : doc["doc"]["blocks"].items()) {
            if (!value.contains("attrs") || !value["attrs"].contains("resource_id"))
                continue;
            const QString name = fromStd(value["attrs"]["resource_id"].get<std::string>());
            EXPECT_TRUE(isOpaqueAttachmentResourceId(name)) << name.toStdString() << " kept its legacy name";
            const QByteArray read = readOr(id, name);
            // Compares with all the original contents, because an opaque name does not tell which
            // old name it replaced.
            EXPECT_TRUE(original.values().contains(read)) << name.toStdString() << " reads something else";
        }
    }
};

TEST_F(VaultDataActionsTest, NotesPackageTileImportsThePickedPackageAndReportsEachFailure) {
    const QString folder = m_root.filePath(QStringLiteral("packages"));
    QDir().mkpath(folder);
    // The file is closed when the lambda returns, so its bytes are written out before the import
    // opens it.
    const auto write = [&](const char *name, const QByteArray &bytes) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    // The three outcomes of a picker: a path is a pick, an empty path is a cancel, and `fails`
    // makes the picker throw.
    struct Pick {
        std::optional<QString> path;
        bool fails = false;
    };
    // Shared with the host, which moves into the page, so each later step can change the answer
    // without a new window.
    auto next = std::make_shared<Pick>();
    auto asked = std::make_shared<QStringList>();
    struct PickerHost : PageHomePageHost {
        std::shared_ptr<Pick> next;
        std::shared_ptr<QStringList> asked;
        QCoro::Task<std::optional<QString>> pickOpenFile(QWidget *, QString, QString, QStringList extensions) override {
            *asked = extensions;
            // Thrown inside the coroutine, the error reaches the page where it awaits the pick,
            // which is the path a picker that cannot start takes.
            if (next->fails)
                throw StateError(QStringLiteral("no picker"));
            co_return next->path;
        }
    };
    auto host = std::make_unique<PickerHost>();
    host->next = next;
    host->asked = asked;
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1000, 760), std::move(host)));
    openCentre(QStringLiteral("data"));
    EXPECT_NE(center()->findChild<QWidget *>(QStringLiteral("dataImportAllVaults")), nullptr)
        << "the vault bundle import is not offered";

    next->path = write("two.qxn", packageOf({QStringLiteral("Alpha packaged"), QStringLiteral("Beta packaged")}));
    clickTile("dataImportNotesPackage");
    ASSERT_TRUE(toastIs(QStringLiteral("Import complete: 2 notes"))) << m_page->state().lastToast().toStdString();
    // The list is compared in order, so the extensions have to be offered in this sequence.
    EXPECT_EQ(*asked, (QStringList{QStringLiteral("qxn"), QStringLiteral("zip"), QStringLiteral("nbk")}));
    EXPECT_TRUE(titles().contains(QStringLiteral("Alpha packaged"))) << titles().join(", ").toStdString();
    EXPECT_TRUE(titles().contains(QStringLiteral("Beta packaged")));
    // The failure cases below click the same tile again and need the centre to stay open.
    EXPECT_NE(center(), nullptr) << "the import closed the centre";

    // The rows stop the import at different stages: four bytes that are only the start of a ZIP
    // header, a readable package without its index, a package that grows to 256 << 20 =
    // 268,435,456 bytes of zeros, and a picker that throws before a file is read.
    const struct {
        const char *file;
        QByteArray bytes;
        bool pickerFails;
        QString shown;
    } failures[] = {
        {"four.qxn", QByteArray("PK\x03\x04", 4), false, QStringLiteral("Not a valid notes package (ZIP/qxn/nbk)")},
        {"noindex.qxn", packageOf({QStringLiteral("Gamma")}, false), false, QStringLiteral("Missing index.partial.json in package")},
        // A valid note with an attachment of 256 MiB of zeros, stored in a fraction of a megabyte.
        {"bomb.qxn",
         packageOf({QStringLiteral("Gamma")}, true,
                   {{QStringLiteral("notes/attachments/") + uuidOf(1) + QStringLiteral("/zeros.bin"), QByteArray(256 << 20, '\0')}}),
         false,
         QStringLiteral("This notes package unpacks to far more than its size or than the app accepts, as a ZIP bomb does. "
                        "Nothing was imported.")},
        {"unused.qxn", QByteArray(), true,
         QStringLiteral("Dialog launch failed: Filename contains illegal characters or system restriction")},
    };
    for (const auto &f : failures) {
        // The placeholder makes sure that the toast found afterwards comes from this row.
        m_page->state().showToast(QStringLiteral("-"));
        next->path = write(f.file, f.bytes);
        next->fails = f.pickerFails;
        clickTile("dataImportNotesPackage");
        EXPECT_TRUE(toastIs(f.shown)) << f.file << ": " << m_page->state().lastToast().toStdString();
    }
    // Two of the refused packages carry a note titled Gamma, one of them complete except for its
    // oversized attachment; neither may leave the note behind.
    EXPECT_FALSE(titles().contains(QStringLiteral("Gamma")));
    // Nothing picked: nothing said.
    next->fails = false;
    next->path.reset();
    m_page->state().showToast(QStringLiteral("-"));
    clickTile("dataImportNotesPackage");
    // Silence cannot be polled for, so the page gets 200 ms to say something before the
    // placeholder is checked.
    QTest::qWait(200);
    EXPECT_EQ(m_page->state().lastToast(), QStringLiteral("-"));
}

TEST_F(VaultDataActionsTest, CleanAttachmentsMovesOnlyWhatNoNoteAndNoSnapshotNeeds) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1000, 760)));
    // The document shows a.png only. Of the three stored files b.png is thus the one nothing
    // needs, once the snapshot below claims c.png.
    const QString kept = noteShowing(QStringLiteral("Photos"), {QStringLiteral("a.png")});
    store(kept, {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")});
    // c.png is shown only by an older version of the note.
    Json older = *QCoro::waitFor(repo().notes().readPrimaryJson(kept));
    older["doc"]["blocks"]["old"] = Json{{"id", "old"}, {"type", "image"}, {"attrs", {{"resource_id", "c.png"}}}};
    // `older` is saved as a snapshot and never written as the note's document, so history alone
    // keeps c.png.
    ASSERT_TRUE(QCoro::waitFor(historyForStore(repo())->saveHistorySnapshot(SharedJson(older), kept, m_vault)));
    // Not an attachment file, and a folder: both stay.
    const QString keptDir = QDir(repo().notes().attRoot()).filePath(kept);
    // The plain file has no ".enc" ending, which sets it apart from the stored attachments beside
    // it.
    QFile plain(QDir(keptDir).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("plain");
    plain.close();
    ASSERT_TRUE(QDir().mkpath(QDir(keptDir).filePath(QStringLiteral("sub"))));
    // A note in the trash keeps its folder as it is.
    const QString trashed = noteShowing(QStringLiteral("Trashed"), {});
    // No block shows t.png, so in a live note it would be an orphan; here it has to stay because
    // the note is in the trash.
    store(trashed, {QStringLiteral("t.png")});
    QCoro::waitFor(repo().moveToTrash(trashed));

    openCentre(QStringLiteral("data"));
    // Cancelled: nothing moves.
    clickTile("dataCleanAttachments");
    answer(QStringLiteral("orphanCleanupConfirm"), false);
    QTest::qWait(100);
    // All four files are still there: a confirmation answered with No must leave even the orphan
    // in place.
    EXPECT_EQ(filesOf(kept), (QStringList{"a.png.enc", "b.png.enc", "c.png.enc", "notes.txt"}));
    EXPECT_TRUE(orphans().isEmpty());

    // Read before the clean-up, while the file is still in the note's folder. It is the size of
    // the encrypted file on disk, which is what the report counts, and need not equal the 314
    // bytes of its content.
    const qint64 orphanSize = QFileInfo(QDir(keptDir).filePath(QStringLiteral("b.png.enc"))).size();
    clickTile("dataCleanAttachments");
    answer(QStringLiteral("orphanCleanupConfirm"), true);
    // One file moved and no note skipped: the trashed note does not count as skipped.
    ASSERT_TRUE(toastIs(orphanCleanupReport(1, orphanSize, 0))) << m_page->state().lastToast().toStdString();
    EXPECT_EQ(filesOf(kept), (QStringList{"a.png.enc", "c.png.enc", "notes.txt"}));
    EXPECT_TRUE(QFileInfo(QDir(keptDir).filePath(QStringLiteral("sub"))).isDir());
    EXPECT_EQ(filesOf(trashed), QStringList{"t.png.enc"});
    const QStringList moved = orphans();
    ASSERT_EQ(moved.size(), 1);
    // The moved file carries the note's id in front of its name, which keeps equal names from
    // different notes apart; what follows the last dot is left open here.
    EXPECT_TRUE(moved[0].startsWith(kept + QStringLiteral("_b.png.enc."))) << moved[0].toStdString();
    // Being listed is not enough: the files that stayed must also still decrypt to what was
    // stored.
    EXPECT_EQ(readOr(kept, QStringLiteral("a.png")), bytesOf(QStringLiteral("a.png")));
    EXPECT_EQ(readOr(kept, QStringLiteral("c.png")), bytesOf(QStringLiteral("c.png")));
}

TEST_F(VaultDataActionsTest, CleanupReportCountsFilesMegabytesAndSkippedNotes) {
    EXPECT_EQ(orphanCleanupReport(0, 0, 0), "Cleanup complete: removed 0 files, freed 0.00 MB");
    // 3 * 1024 * 1024 / 2 is 1,572,864 bytes, and divided by 1,048,576 that is exactly 1.50 MB.
    // One skipped note takes the singular wording.
    EXPECT_EQ(orphanCleanupReport(2, 3 * 1024 * 1024 / 2, 1),
              "Cleanup complete: removed 2 files, freed 1.50 MB 1 note was skipped: its attachment links could not be read in "
              "full, so nothing there was touched.");
    // Three skipped notes switch the sentence to "notes were" and "their"; only the end of the
    // report is compared.
    EXPECT_TRUE(orphanCleanupReport(1, 1, 3).endsWith(" 3 notes were skipped: their attachment links could not be read in full, "
                                                      "so nothing there was touched."));
}

TEST_F(VaultDataActionsTest, HideLegacyNamesRenamesEveryOlderAttachmentAndEveryReferenceStillReads) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1000, 760)));
    // A name that already has the opaque form, to show that the run leaves such attachments alone.
    const QString opaque = newAttachmentResourceId(QStringLiteral("x.png"));
    const QString first = noteShowing(QStringLiteral("Holiday"), {QStringLiteral("beach photo.jpg"), opaque});
    store(first, {QStringLiteral("beach photo.jpg"), opaque});
    const QString second = noteShowing(QStringLiteral("Taxes"), {QStringLiteral("return 2024.pdf")});
    store(second, {QStringLiteral("return 2024.pdf")});
    // An older version shows the legacy name too.
    const SharedJson before(*QCoro::waitFor(repo().notes().readPrimaryJson(second)));
    Json older = *before;
    // The new title makes the snapshot differ from the current document, while its block still
    // refers to "return 2024.pdf".
    older["meta"]["title"] = "Taxes (draft)";
    ASSERT_TRUE(QCoro::waitFor(historyForStore(repo())->saveHistorySnapshot(SharedJson(older), second, m_vault)));
    QMap<QString, QByteArray> original;
    for (const QString &n : {QStringLiteral("beach photo.jpg"), opaque, QStringLiteral("return 2024.pdf")})
        original.insert(n, bytesOf(n));

    openCentre(QStringLiteral("data"));
    // Cancelled: nothing renamed.
    clickTile("dataHideLegacyNames");
    ASSERT_TRUE(waitUntil([&] { return inWindow(QStringLiteral("legacyNamesConfirm")) != nullptr; }, 10s));
    // Three files are stored but two are counted, as the opaque one needs no new name.
    EXPECT_TRUE(inWindow<QLabel>(QStringLiteral("legacyNamesConfirmText"))->text().startsWith("2 attachments in 2 notes ("))
        << inWindow<QLabel>(QStringLiteral("legacyNamesConfirmText"))->text().toStdString();
    answer(QStringLiteral("legacyNamesConfirm"), false);
    EXPECT_TRUE(filesOf(first).contains(QStringLiteral("beach photo.jpg.enc")));

    clickTile("dataHideLegacyNames");
    answer(QStringLiteral("legacyNamesConfirm"), true);
    ASSERT_TRUE(toastIs(QStringLiteral("Renamed 2 attachments in 2 notes. The next sync uploads them again.")))
        << m_page->state().lastToast().toStdString();
    // No file name of the vault tells the old names any more.
    QDirIterator it(m_vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Covers the whole vault with hidden files and subfolders, so copies left in places other than
    // the notes' own folders would be found too. Only paths are checked, not contents.
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_FALSE(path.contains(QStringLiteral("beach")) || path.contains(QStringLiteral("return 2024"))) << path.toStdString();
    }
    // The renamed photo and the opaque file: neither an old file nor a spare copy is left beside
    // them.
    EXPECT_EQ(filesOf(first).size(), 2);
    EXPECT_EQ(filesOf(second).size(), 1);
    EXPECT_TRUE(filesOf(first).contains(opaque + QStringLiteral(".enc"))) << "an opaque name was changed";
    expectEveryReferenceReads(first, original);
    expectEveryReferenceReads(second, original);
    // The name the older version shows finds the file under its new name.
    EXPECT_EQ(readOr(second, QStringLiteral("return 2024.pdf")), original.value("return 2024.pdf"));
    // A second run finds nothing to do.
    clickTile("dataHideLegacyNames");
    // The snapshot was saved with the legacy name, yet that alone does not make the vault count as
    // needing another run.
    EXPECT_TRUE(toastIs(QStringLiteral("No attachments need renaming"))) << m_page->state().lastToast().toStdString();
}

// The process dies before the note's document is written, or right after: either way every
// reference reads, and the next run takes up the copies it finds and removes the old files last.
TEST_F(VaultDataActionsTest, AnInterruptedRenameLosesNothingAndTheNextRunFinishesIt) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1000, 760)));
    // Captures nothing and takes its arguments by value, so the coroutine depends on no closure
    // that could be gone when it resumes.
    const auto write = [](QString noteId, Json document) -> QCoro::Task<void> {
        co_await FileService::instance().repo().notes().writePrimaryJson(noteId, SharedJson(std::move(document)));
    };
    // The two sides of the critical step: the process stops while the document still shows the old
    // names, or when it already shows the new ones.
    const struct {
        const char *when;
        bool documentWritten;
    } interruptions[] = {{"before the document", false}, {"after the document", true}};
    int n = 0;
    for (const auto &cut : interruptions) {
        // The round's number is part of the names: "scan 0a.png" and "scan 0b.png" first, then
        // "scan 1a.png" and "scan 1b.png", so the rounds cannot be confused.
        const QString a = QStringLiteral("scan %1a.png").arg(n), b = QStringLiteral("scan %1b.png").arg(n);
        ++n;
        const QString id = noteShowing(QStringLiteral("Scans"), {a, b});
        store(id, {a, b});
        const QMap<QString, QByteArray> original{{a, bytesOf(a)}, {b, bytesOf(b)}};
        const bool written = cut.documentWritten;
        // Simulates the crash through the function the migration writes documents with. The
        // lambda's captures live in the migration object, which outlasts both waits below.
        LegacyAttachmentNameMigration broken(repo(), [written, write](QString noteId, Json document) -> QCoro::Task<void> {
            if (written)
                co_await write(noteId, document);
            throw IoError(QStringLiteral("the process died"));
        });
        const LegacyAttachmentNamePlan plan = QCoro::waitFor(broken.plan());
        // In the second round the first note is fully renamed and must not be planned again, so
        // the count is 1 both times.
        ASSERT_EQ(plan.notes.size(), 1) << cut.when;
        // The error does not escape from run(); the note is reported in the result.
        const LegacyAttachmentNameResult failed = QCoro::waitFor(broken.run(plan));
        EXPECT_EQ(failed.failedNoteIds, QSet<QString>{id}) << cut.when;
        // Two old files and two new copies. The copies are made before the document is written,
        // and the old files go only after that write has succeeded, so either version of the
        // document finds its files.
        EXPECT_EQ(filesOf(id).size(), 4) << cut.when << ": " << filesOf(id).join(", ").toStdString();
        for (const QString &name : original.keys())
            EXPECT_EQ(readOr(id, name), original.value(name)) << cut.when;
        // Before the write the document still shows legacy names, which this check would reject.
        if (written)
            expectEveryReferenceReads(id, original);

        // A new migration over the same repository knows nothing of the failed run and has to work
        // out the state from what is stored.
        LegacyAttachmentNameMigration working(repo(), write);
        const LegacyAttachmentNamePlan again = QCoro::waitFor(working.plan());
        ASSERT_EQ(again.notes.size(), 1) << cut.when;
        // The same old names must map to the same new names. Fresh names would leave the first
        // run's copies behind as files nobody refers to.
        EXPECT_EQ(again.notes[0].renames, plan.notes[0].renames) << cut.when << ": the copies were not taken up";
        const LegacyAttachmentNameResult done = QCoro::waitFor(working.run(again));
        EXPECT_TRUE(done.failedNoteIds.isEmpty()) << cut.when;
        // Both files count as renamed although their copies were made by the run that failed.
        EXPECT_EQ(done.renamedFiles, 2) << cut.when;
        QStringList expected;
        // The new names come from the first plan, so this also proves that the finished files are
        // those first copies.
        for (const auto &[from, to] : plan.notes[0].renames)
            expected << to + QStringLiteral(".enc");
        expected.sort();
        EXPECT_EQ(filesOf(id), expected) << cut.when;
        expectEveryReferenceReads(id, original);
        // The old files are gone by now, so an old name can read only by leading to the renamed
        // file.
        for (const QString &name : original.keys())
            EXPECT_EQ(readOr(id, name), original.value(name)) << cut.when << ": the old name no longer reads";
    }
}

TEST_F(VaultDataActionsTest, HideLegacyNamesWaitsForSeparateEditorWindowsToClose) {
    // Reports one separate editor window as open; the page learns of such windows through its
    // host.
    struct OneWindowOpenHost : PageHomePageHost {
        QCoro::Task<QList<qint64>> separateWindowIds() override { co_return QList<qint64>{7}; }
    };
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1000, 760), std::make_unique<OneWindowOpenHost>()));
    const QString id = noteShowing(QStringLiteral("Holiday"), {QStringLiteral("photo.jpg")});
    store(id, {QStringLiteral("photo.jpg")});
    openCentre(QStringLiteral("data"));
    clickTile("dataHideLegacyNames");
    // The run is turned away before it asks: the file keeps its name and no confirmation appears.
    EXPECT_TRUE(toastIs(QStringLiteral("Close all separate editor windows first")));
    EXPECT_EQ(filesOf(id), QStringList{"photo.jpg.enc"});
    EXPECT_EQ(inWindow(QStringLiteral("legacyNamesConfirm")), nullptr);
}

TEST_F(VaultDataActionsTest, SyncAccountAndBackupLinksOpenTheSettingsOnTheirSection) {
    // The settings dialog speaks the application's language, as in the running program.
    struct Language {
        // `root` is declared below but is constructed before this body runs, so it can own the
        // scope. The translations are loaded before S is pointed at them.
        Language() {
            S::resetForTesting();
            auto *scope = new LocalizationScope(&root);
            scope->load(QLocale(QStringLiteral("en")));
            S::init(&root);
        }
        // Runs before `root` is destroyed, so S lets go of the scope while it still exists, and
        // later tests start without this language.
        ~Language() { S::resetForTesting(); }
        QObject root;
    } language;
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1000, 760)));
    // Lives until the end of the test, so the folder named in the sync settings exists while the
    // dialogs are open.
    QTemporaryDir shared;
    AppSettingsPatch patch;
    patch.syncProvider = QStringLiteral("local_folder");
    patch.localFolderPath = shared.path();
    // The sync provider is set before the centre opens, so its sync section shows a configured
    // account.
    m_page->state().setSettings(m_page->state().settings().copyWith(patch));
    const struct {
        const char *section;
        const char *button;
        SettingsSection shown;
    } links[] = {{"sync", "syncManageAccount", SettingsSection::sync}, {"data", "dataChangeAutoBackup", SettingsSection::backup}};
    for (const auto &link : links) {
        // Following a link closes the centre, so it is opened anew for each one.
        openCentre(QString::fromLatin1(link.section));
        clickTile(link.button);
        // Both halves matter: the centre has to be gone and the settings have to be there.
        ASSERT_TRUE(waitUntil([&] { return center() == nullptr && settingsDialog() != nullptr; }, 10s))
            << link.button << " did not lead to the settings; centre " << (center() != nullptr) << " toast "
            << m_page->state().lastToast().toStdString();
        SettingsDialog *dialog = settingsDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->state().currentSection, link.shown) << link.button;
        dialog->close();
        // The dialog must be destroyed before the next round, or settingsDialog() could return
        // this one and the section check would look at the wrong dialog.
        ASSERT_TRUE(waitUntil([&] { return settingsDialog() == nullptr; }, 10s));
    }
}

TEST(AttachmentReferenceRewrite, ReferencesFollowTheMapWhichIsRecorded) {
    const QString to = QStringLiteral("f_abcdefghijklmnop.png");
    const AttachmentRenameMap map{{QStringLiteral("photo.png"), to}};
    // One block for each way a name is written: bare, as a link with a query, inside Markdown
    // text, as a package path, and next to a link to another file. The images table uses the name
    // as a key, and the meta part already records an earlier rename.
    const Json doc{{"doc",
                    {{"blocks",
                      {{"a", {{"attrs", {{"resource_id", "photo.png"}}}}},
                       {"b", {{"attrs", {{"resource_id", "att://photo.png?w=300"}}}}},
                       {"c", {{"content", {{"text", "![p](att://photo.png)"}}}}},
                       {"d", {{"attrs", {{"resource_id", "notes/attachments/abc/photo.png.enc"}}}}},
                       {"e", {{"content", {{"text", "att://photo.png? and att://other.png"}}}}}}}}},
                   {"resources", {{"images", {{"photo.png", {{"w", 3}}}}}}},
                   {"meta", {{"attachment_renames", {{"keep.png", "f_x"}}}}}};
    const AttachmentReferenceRewrite r = rewriteAttachmentReferences(doc, map);
    const Json &out = *r.json;
    EXPECT_EQ(out["doc"]["blocks"]["a"]["attrs"]["resource_id"], toStd(to));
    // Only the name inside the link is exchanged; the scheme before it and the query after it
    // stay.
    EXPECT_EQ(out["doc"]["blocks"]["b"]["attrs"]["resource_id"], "att://" + toStd(to) + "?w=300");
    EXPECT_EQ(out["doc"]["blocks"]["c"]["content"]["text"], "![p](att://" + toStd(to) + ")");
    // The package path shrinks to the bare new name: the folder and the ".enc" ending are dropped.
    EXPECT_EQ(out["doc"]["blocks"]["d"]["attrs"]["resource_id"], toStd(to));
    // A question mark with nothing behind it still ends the name, and the link to other.png is not
    // in the map and stays.
    EXPECT_EQ(out["doc"]["blocks"]["e"]["content"]["text"], "att://" + toStd(to) + "? and att://other.png");
    EXPECT_TRUE(out["resources"]["images"].contains(toStd(to)));
    EXPECT_FALSE(out["resources"]["images"].contains("photo.png"));
    // Five blocks with one reference each and the key in the images table make six; the recorded
    // rename is reported apart, as metaChanged.
    EXPECT_EQ(r.count, 6);
    EXPECT_TRUE(r.metaChanged);
    // The new rename is added to the record, and the entry for keep.png survives.
    EXPECT_EQ(attachmentRenamesOf(out), (AttachmentRenameMap{{"keep.png", "f_x"}, {"photo.png", to}}));
    EXPECT_EQ(doc["doc"]["blocks"]["a"]["attrs"]["resource_id"], "photo.png") << "the input changed";
    // Done again over the result: nothing left to change.
    EXPECT_FALSE(rewriteAttachmentReferences(out, map).changed());
    // The record is read in both directions: the old name leads to the new one, and below the new
    // name leads back to the old one.
    EXPECT_EQ(attachmentRenameFallbacks(attachmentRenamesOf(out), QStringLiteral("photo.png")), QStringList{to});
    EXPECT_EQ(attachmentRenameFallbacks(attachmentRenamesOf(out), to), QStringList{"photo.png"});
}

} // namespace

namespace {

TEST(AttachmentKeepList, FamiliesKeepOnlyDigitsAfterTheirPrefix) {
    // An entry ending in "#*" stands for a family: its prefix followed by digits. An entry without
    // that ending matches only itself.
    const QSet<QString> keep{QStringLiteral("res_ink_pdf_blk_p#*"), QStringLiteral("a.png")};
    const struct {
        const char *name;
        // At least one digit is needed and nothing may follow the digits, so "p12" is kept while
        // the bare "p", "p1a" and "p1.png" are not.
        bool kept;
    } cases[] = {{"res_ink_pdf_blk_p1", true}, {"res_ink_pdf_blk_p12", true}, {"res_ink_pdf_blk_p", false},
                 {"res_ink_pdf_blk_p1a", false}, {"res_ink_pdf_blk_p1.png", false}, {"a.png", true}, {"b.png", false}};
    for (const auto &c : cases)
        EXPECT_EQ(attachmentKept(keep, QString::fromLatin1(c.name)), c.kept) << c.name;
}

QCoro::Task<std::optional<QString>> aliasOfTable(QString name) {
    // a, b and c form a ring, so a search that did not remember what it has seen would never end;
    // "big" points to a file that must stay undiscovered.
    static const QMap<QString, QString> aliases{{"a", "b"}, {"b", "c"}, {"c", "a"}, {"big", "hidden"}};
    if (aliases.contains(name))
        co_return aliases.value(name);
    co_return std::nullopt;
}

TEST(AttachmentKeepList, AliasChainsAreFollowedOnceAndOnlyForSmallFiles) {
    // The sizes sit on both sides of the limit: a file of 8192 bytes is still looked into, one of
    // 8193 is not.
    const QMap<QString, qint64> sizes{{"a", 100}, {"b", 100}, {"c", 8192}, {"big", 8193}, {"hidden", 10}, {"x", 10}};
    int asked = 0;
    // Not a coroutine itself: it counts at the moment of the call and hands on the task, so the
    // reference to `asked` is not needed after a suspension.
    const AttachmentAliasLookup lookup = [&asked](QString name) {
        ++asked;
        return aliasOfTable(name);
    };
    const QSet<QString> kept = QCoro::waitFor(expandAliasClosure(sizes, lookup, QSet<QString>{"a", "big"}));
    // From a the chain leads to b, then to c, whose alias a is already kept. "big" stays kept but
    // is too large to be looked into, so "hidden" is not reached, and nothing leads to "x".
    EXPECT_EQ(kept, (QSet<QString>{"a", "b", "c", "big"}));
    // The lookups are those for a, b and c; the ring does not cause a second one for a.
    EXPECT_EQ(asked, 3) << "each small kept name is looked into once";
}

} // namespace
