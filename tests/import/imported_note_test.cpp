/*
 * Pins down the values that pass from an import source to the import service: notes with their
 * warnings, attachments that load their bytes on demand, a stream over a list, and a detection
 * that owns a release step. A note is built from a key, a body, a title and optional fields, and
 * is then read through accessors. The small coroutines between the tests serve as read and release
 * callbacks that fail or count their calls.
 */
#include "import/other_apps/notes/imported_note.h"
#include "import/other_apps/notes/note_import_source.h"

#include "qstring_print.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <set>

namespace zd {
namespace {

QCoro::Task<QByteArray> failingRead() {
    throw StateError(QStringLiteral("gone"));
    // Never reached, but it makes the function a coroutine, so the error is stored in the task and
    // rises where the task is awaited, not at the call.
    co_return QByteArray();
}

TEST(ImportedNote, PlaceholderCarriesOnlyTheUnreadableWarning) {
    const ImportedNote note = ImportedNote::placeholder(QStringLiteral("md:a.md"), QStringLiteral("A"));
    EXPECT_EQ(note.importKey(), QStringLiteral("md:a.md"));
    EXPECT_EQ(note.title(), QStringLiteral("A"));
    EXPECT_TRUE(note.markdown().isEmpty());
    EXPECT_TRUE(note.plainText().isEmpty());
    EXPECT_TRUE(note.tags().isEmpty());
    EXPECT_TRUE(note.folderPath().isEmpty());
    EXPECT_TRUE(note.attachments().empty());
    EXPECT_EQ(note.warnings(), (ImportWarningCounts{{QStringLiteral("unreadable"), 1}}));
    EXPECT_TRUE(note.isUnreadable());
    // Unreadable and skipped are separate states: a placeholder is not marked to be skipped.
    EXPECT_FALSE(note.skip());
}

TEST(ImportedNote, NamedFieldsKeepTheirDefaultsAndValues) {
    const ImportedNote plain(QStringLiteral("k"), QStringLiteral("body"), QStringLiteral("T"));
    EXPECT_FALSE(plain.createdMs().has_value());
    EXPECT_FALSE(plain.updatedMs().has_value());
    EXPECT_TRUE(plain.warnings().isEmpty());
    EXPECT_FALSE(plain.isUnreadable());

    ImportedNoteFields fields;
    fields.tags = QStringList{QStringLiteral("a")};
    fields.createdMs = 5;
    fields.skip = true;
    addImportWarning(fields.warnings, ImportWarning::trashedNotesSkipped);
    const ImportedNote skipped(QStringLiteral("k2"), QString(), QStringLiteral("T"), std::move(fields));
    EXPECT_TRUE(skipped.skip());
    EXPECT_EQ(skipped.createdMs(), 5);
    // Warnings are stored under snake_case text keys, not under the enum value.
    EXPECT_EQ(skipped.warnings().value(QStringLiteral("trashed_notes_skipped")), 1);
    EXPECT_FALSE(skipped.isUnreadable());
}

TEST(ImportedNote, WarningCountsAddAndMerge) {
    ImportWarningCounts a;
    addImportWarning(a, ImportWarning::linksUnresolved);
    addImportWarning(a, ImportWarning::linksUnresolved);
    addImportWarning(a, ImportWarning::encrypted, 3);
    ImportWarningCounts total{{QStringLiteral("encrypted"), 1}};
    mergeImportWarnings(total, a);
    // Two single additions give 2, and the 3 in a joins the 1 already in total to make 4.
    EXPECT_EQ(total, (ImportWarningCounts{{QStringLiteral("links_unresolved"), 2}, {QStringLiteral("encrypted"), 4}}));
}

TEST(ImportedAttachment, EachGetsItsOwnResourceIdAndReadsItsBytes) {
    std::set<QString> ids;
    for (int i = 0; i < 50; ++i) {
        const ImportedAttachment a = ImportedAttachment::fromBytes(QStringLiteral("photo.PNG"), QByteArray("x"));
        // The resource id takes the extension of the file name in lower case, so PNG becomes png.
        EXPECT_TRUE(a.resourceId.endsWith(QStringLiteral(".png"))) << a.resourceId.toStdString();
        ids.insert(a.resourceId);
    }
    // A set drops duplicates, so 50 entries mean that 50 attachments with the same name and bytes
    // got 50 different ids.
    EXPECT_EQ(ids.size(), 50u);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    const ImportedAttachment a = ImportedAttachment::fromBytes(QStringLiteral("a.bin"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(test::wait(a.readBytes()), QByteArray("\x00\x01", 2));
    ImportedNoteFields fields;
    fields.attachments.push_back(a);
    const ImportedNote note(QStringLiteral("k"), QStringLiteral("![](att://") + a.resourceId + u')', QStringLiteral("T"),
                            std::move(fields));
    ASSERT_NE(note.attachmentById(a.resourceId), nullptr);
    EXPECT_EQ(note.attachmentById(QStringLiteral("m_fnothere.png")), nullptr);
}

TEST(ImportedAttachment, ReadFailureReachesTheCaller) {
    // Making the attachment does not run the reader; the failure shows up at readBytes().
    const ImportedAttachment a = ImportedAttachment::make(QStringLiteral("x.png"), [] { return failingRead(); });
    EXPECT_THROW(test::wait(a.readBytes()), StateError);
}

TEST(ListNoteStream, YieldsInOrderAndStopsWhenCancelled) {
    std::vector<ImportedNote> notes;
    for (int i = 0; i < 3; ++i)
        notes.emplace_back(QStringLiteral("k%1").arg(i), QString(), QStringLiteral("T%1").arg(i));
    ListNoteStream stream(std::move(notes));
    auto first = test::wait(stream.next());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->importKey(), QStringLiteral("k0"));
    stream.cancel();
    // k1 and k2 are still in the list, but after cancel the stream reports its end.
    EXPECT_FALSE(test::wait(stream.next()).has_value());

    ListNoteStream empty({});
    EXPECT_FALSE(test::wait(empty.next()).has_value());
}

// Takes a pointer, which is copied into the coroutine's frame, while the lambda that holds the
// reference only passes the call on.
QCoro::Task<void> countRelease(int *count) {
    ++*count;
    co_return;
}

QCoro::Task<void> failRelease() {
    throw StateError(QStringLiteral("close failed"));
    co_return;
}

TEST(NoteImportDetection, DisposeRunsReleaseExactlyOnce) {
    int releases = 0;
    NoteImportDetection detection;
    detection.release = [&releases] { return countRelease(&releases); };
    test::wait(detection.dispose());
    // The second call must finish normally without running release again.
    test::wait(detection.dispose());
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(detection.isDisposed());

    NoteImportDetection without;
    test::wait(without.dispose());
    EXPECT_TRUE(without.isDisposed());

    NoteImportDetection failing;
    failing.label = QStringLiteral("Bear");
    failing.release = [] { return failRelease(); };
    // An error from release stays inside dispose, so cleaning up cannot make a finished import
    // fail.
    EXPECT_NO_THROW(test::wait(failing.dispose()));
}

} // namespace
} // namespace zd
