/*
 * Drives the note import service with made-up notes and checks what reaches a fake sink and what
 * the outcome reports. A harness owns the sink and the transcode and tag callbacks, wraps the
 * notes in a detection, runs the import to its end and keeps the recorded calls, so a test reads
 * its results after run returns. The cases cover size limits, attachments that cannot be read,
 * keys met twice, batches of index saves, tags from folders, cancelling and errors halfway. The
 * helpers dropAttachmentRef, labelUnnamedAssets and bodyBlocks are also called directly, without a
 * run.
 */
#include "import/other_apps/notes/note_import_service.h"

#include "core/md_blocks/markdown_to_blocks.h"
#include "import_flow_fakes.h"
#include "qstring_print.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace zd {
namespace {

using test::FakeSink;
using test::detectionOf;

// The co_return after the throw is never reached, but it makes this a coroutine: the error is kept
// in the task and comes out where the task is awaited, not at the call.
QCoro::Task<QByteArray> failingBytes() {
    throw IoError(QStringLiteral("damaged"));
    co_return QByteArray();
}

// The closure holds its own copy of the bytes, so readBytes can be called after the caller's array
// is gone, and more than once.
ImportedAttachment attachment(const QString &id, const QString &fileName, QByteArray bytes) {
    ImportedAttachment a;
    a.resourceId = id;
    a.fileName = fileName;
    a.readBytes = [bytes]() -> QCoro::Task<QByteArray> { co_return bytes; };
    return a;
}

// The title is "T " plus the key, so key "old" gives "T old"; expectations on titles, failures and
// progress rely on that.
ImportedNote note(const QString &key, const QString &markdown, ImportedNoteFields fields = {}) {
    return ImportedNote(key, markdown, QStringLiteral("T ") + key, std::move(fields));
}

// The callbacks from service() capture this harness by pointer, so it has to outlive the service
// and stay where it is while an import runs.
struct Harness {
    FakeSink sink;
    // One entry per call of the tag callback, so a test can tell how many calls were made as well
    // as which paths they held.
    QList<QStringList> tagCalls;
    QList<QString> transcoded;
    bool declineTranscode = false;
    int progressCalls = 0;
    QList<std::tuple<int, int, QString>> progress;
    std::chrono::milliseconds timeout = test::kDefaultWaitTimeout;

    NoteImportService service() {
        return NoteImportService(
            sink,
            [this](QString name, QByteArray) -> QCoro::Task<std::optional<QByteArray>> {
                // Recorded before the decision below, so a declined picture still shows that the
                // transcoder was asked.
                transcoded.append(name);
                // An empty optional is how the transcoder says no; the import then keeps the
                // original bytes.
                if (declineTranscode)
                    co_return std::nullopt;
                co_return QByteArray("JPEGDATA");
            },
            [this](QStringList paths) -> QCoro::Task<QStringList> {
                tagCalls.append(paths);
                QStringList leaves;
                // Answers with the last part of each path, in the same order: "Evernote/Work/2023"
                // gives "2023". These names are what the written note carries as its tags.
                for (const QString &p : paths)
                    leaves.append(p.section(QLatin1Char('/'), -1));
                co_return leaves;
            });
    }

    // Runs one import and blocks until it ends; an error thrown by the import comes out of this
    // call. When a detection is passed, it is the source of the notes and the notes argument is
    // ignored, which is why such tests pass an empty list.
    NoteImportOutcome run(std::vector<ImportedNote> notes, bool nest = true, std::function<bool()> cancelled = {},
                          NoteImportDetectionPtr detection = nullptr) {
        if (!detection)
            detection = detectionOf(std::move(notes));
        // A named local keeps the service alive until wait returns, since the running import still
        // uses it.
        NoteImportService s = service();
        // The last argument is the root label that the folder tags are nested under.
        return test::wait(s.importNotes(
            detection, std::move(cancelled), nest,
            [this](int i, int n, const QString &t) { progress.append({i, n, t}); }, QStringLiteral("Evernote")),
            timeout);
    }
};

// The limit is inclusive: a file of exactly kMaxAttachmentBytes goes in, one byte more does not.
// The note itself is still written, with text in place of the references left out.
TEST(NoteImportService, AttachmentAtTheLimitIsWrittenAndOneByteMoreIsLeftOutAsText) {
    Harness h;
    ImportedNoteFields fields;
    fields.attachments.push_back(attachment(QStringLiteral("ok.bin"), QStringLiteral("ok.bin"),
                                            QByteArray(NoteImportService::kMaxAttachmentBytes, 'a')));
    fields.attachments.push_back(attachment(QStringLiteral("big.png"), QStringLiteral("big.png"),
                                            QByteArray(NoteImportService::kMaxAttachmentBytes + 1, 'b')));
    // The id and the file name differ here on purpose: the reference has no text of its own, so
    // finding "report.pdf" below proves that the file name is used and not the id.
    fields.attachments.push_back(attachment(QStringLiteral("big2.pdf"), QStringLiteral("report.pdf"),
                                            QByteArray(NoteImportService::kMaxAttachmentBytes + 1, 'c')));
    const NoteImportOutcome out = h.run(
        {note(QStringLiteral("k"), QStringLiteral("![Photo](att://big.png)\n\n[](att://big2.pdf)\n\n[f](att://ok.bin)"),
              std::move(fields))});
    ASSERT_EQ(h.sink.written.size(), 1);
    ASSERT_EQ(h.sink.written[0].note.attachments.size(), 1);
    EXPECT_EQ(h.sink.written[0].note.attachments[0].resourceId, QStringLiteral("ok.bin"));
    EXPECT_EQ(out.warnings.value(QStringLiteral("attachments_too_large")), 2);
    // Counts the bytes of the file that was written; the two left out add nothing.
    EXPECT_EQ(out.attachmentBytes, NoteImportService::kMaxAttachmentBytes);
    const QString text = h.sink.written[0].documentText();
    EXPECT_TRUE(text.contains(QStringLiteral("Photo"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("report.pdf"))) << text.toStdString();
    // The prefix matches both big.png and big2.pdf, so one check covers both references.
    EXPECT_FALSE(text.contains(QStringLiteral("att://big"))) << text.toStdString();
}

TEST(NoteImportService, UnreadableAttachmentIsCountedAndItsReferenceBecomesText) {
    Harness h;
    ImportedNoteFields fields;
    ImportedAttachment broken;
    broken.resourceId = QStringLiteral("gone.png");
    broken.fileName = QStringLiteral("scan.png");
    // The size is not the trouble here: the read itself throws. The import has to catch that per
    // attachment, or the note would be lost with it.
    broken.readBytes = [] { return failingBytes(); };
    fields.attachments.push_back(std::move(broken));
    const NoteImportOutcome out = h.run({note(QStringLiteral("k"), QStringLiteral("![](att://gone.png)"), std::move(fields))});
    ASSERT_EQ(h.sink.written.size(), 1);
    EXPECT_EQ(out.warnings.value(QStringLiteral("attachments_unreadable")), 1);
    EXPECT_TRUE(h.sink.written[0].note.attachments.isEmpty());
    // The reference has empty text, so the file name stands in for it, as with a file that is too
    // large.
    EXPECT_TRUE(h.sink.written[0].documentText().contains(QStringLiteral("scan.png")));
}

// The text of a reference wins over the file name, and both the picture and the link form are
// replaced. The id must match as a whole: dropping r.png leaves r.pngz alone, although it starts
// with the same letters.
TEST(NoteImportService, DropAttachmentRefKeepsOtherReferences) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"a ![x](att://r.png) b", "a x b"},
        {"![](att://r.png)", "file.png"},
        {"[see](att://r.png) and [](att://r.png)", "see and file.png"},
        {"![x](att://r.pngz) ![y](att://other.png)", "![x](att://r.pngz) ![y](att://other.png)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteImportService::dropAttachmentRef(QString::fromUtf8(c.in), QStringLiteral("r.png"),
                                                       QStringLiteral("file.png")),
                  QString::fromUtf8(c.out))
            << c.in;
}

TEST(NoteImportService, BodiesAreCutToTheNoteLengthAndCountedOncePerNote) {
    Harness h;
    // Five bodies of the full note length are converted on the test's thread: seconds in the
    // unoptimised build, several times that on a busy machine.
    h.timeout = std::chrono::minutes(3);
    // The limit counts QString units, and it applies to the plain text and the Markdown body
    // separately.
    const qsizetype max = NoteImportService::kMaxBodyUnits;
    ImportedNoteFields both;
    both.plainText = QString(max + 5, QLatin1Char('p'));
    // This source already reports one cut for its note. The service cuts the body again but must
    // not add a second count, so the note adds one to the total.
    ImportedNoteFields sourceCounted;
    sourceCounted.warnings.insert(QStringLiteral("truncated"), 1);
    // "exact" sits on the limit and must pass uncut and uncounted. "both" has two bodies over the
    // limit, which is still one cut note.
    const NoteImportOutcome out = h.run({
        note(QStringLiteral("exact"), QString(max, QLatin1Char('e'))),
        note(QStringLiteral("one-more"), QString(max + 1, QLatin1Char('o'))),
        note(QStringLiteral("both"), QString(max + 1, QLatin1Char('b')), std::move(both)),
        note(QStringLiteral("source"), QString(max + 1, QLatin1Char('s')), std::move(sourceCounted)),
    });
    ASSERT_EQ(h.sink.written.size(), 4);
    // "one-more", "both", and the source's own count for "source" (not counted twice).
    EXPECT_EQ(out.warnings.value(QStringLiteral("truncated")), 3);
    const qsizetype lengths[] = {max, max, 2 * max, max}; // "both": plain text and body, each cut
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(h.sink.written[i].textLength(), lengths[i]) << i;
}

// A converted picture changes its id from abc.heic to abc.jpg, and the reference in the body has
// to follow, or the image block would point at nothing. If the transcoder declines, id and bytes
// stay as they were.
TEST(NoteImportService, HeicIsWrittenAsJpegUnderTheNewIdAndKeptWhenTheTranscoderDeclines) {
    for (const bool decline : {false, true}) {
        Harness h;
        h.declineTranscode = decline;
        ImportedNoteFields fields;
        fields.attachments.push_back(attachment(QStringLiteral("abc.heic"), QStringLiteral("IMG_1.HEIC"), "HEICDATA"));
        // The width is filed under the old id; the check for 320 at the end shows that it is
        // carried over to abc.jpg.
        fields.imageWidths.insert(QStringLiteral("abc.heic"), 320);
        h.run({note(QStringLiteral("k"), QStringLiteral("![](att://abc.heic)"), std::move(fields))});
        ASSERT_EQ(h.sink.written.size(), 1);
        const auto &written = h.sink.written[0];
        ASSERT_EQ(written.note.attachments.size(), 1);
        const QString id = decline ? QStringLiteral("abc.heic") : QStringLiteral("abc.jpg");
        EXPECT_EQ(written.note.attachments[0].resourceId, id);
        EXPECT_EQ(written.note.attachments[0].bytes, decline ? QByteArray("HEICDATA") : QByteArray("JPEGDATA"));
        // The transcoder is given the file name, not the resource id, and is asked once.
        EXPECT_EQ(h.transcoded, QStringList{QStringLiteral("IMG_1.HEIC")});
        if (decline) {
            // Not a picture the editor shows: it stays a file under the same id.
            const nlohmann::ordered_json asset = written.blockOfType("asset");
            ASSERT_FALSE(asset.is_null()) << written.documentText().toStdString();
            EXPECT_EQ(asset["attrs"]["resource_id"], id.toStdString());
            // The checks below expect an image block, which a declined picture does not have.
            continue;
        }
        const nlohmann::ordered_json image = written.blockOfType("image");
        ASSERT_FALSE(image.is_null()) << written.documentText().toStdString();
        EXPECT_EQ(image["content"]["resource_id"], id.toStdString());
        EXPECT_EQ(image["attrs"]["width"], 320);
    }
}

// A file that the body never mentions would be out of reach in the note, so it is added as a last
// block and counted as a warning. Here that is p.png, while d.pdf keeps its place.
TEST(NoteImportService, UnreferencedAttachmentGoesToTheEndAndAssetsGetTheirFileName) {
    Harness h;
    ImportedNoteFields fields;
    fields.attachments.push_back(attachment(QStringLiteral("p.png"), QStringLiteral("photo.png"), "PNG"));
    fields.attachments.push_back(attachment(QStringLiteral("d.pdf"), QStringLiteral("doc.pdf"), "PDF"));
    const NoteImportOutcome out = h.run({note(QStringLiteral("k"), QStringLiteral("Text\n\n![](att://d.pdf)"), std::move(fields))});
    ASSERT_EQ(h.sink.written.size(), 1);
    EXPECT_EQ(out.warnings.value(QStringLiteral("attachments_moved_to_end")), 1);
    const auto &w = h.sink.written[0];
    const nlohmann::ordered_json last = w.block(w.root.last());
    EXPECT_EQ(last["type"], "image");
    EXPECT_EQ(last["content"]["resource_id"], "p.png");

    // Labelling is checked on hand-made blocks: the empty text of "a" takes the file name, while
    // "b" keeps the name it already has.
    NoteImportService::BlockMap blocks;
    blocks[QStringLiteral("a")] = {{"type", "asset"}, {"content", {{"text", ""}}}, {"attrs", {{"resource_id", "d.pdf"}}}};
    blocks[QStringLiteral("b")] = {{"type", "asset"}, {"content", {{"text", "Mine"}}}, {"attrs", {{"resource_id", "d.pdf"}}}};
    NoteImportService::labelUnnamedAssets(blocks, {{QStringLiteral("d.pdf"), QStringLiteral("doc.pdf")}});
    EXPECT_EQ(blocks[QStringLiteral("a")]["content"]["text"], "doc.pdf");
    // The block was built without spans, and reading a key that is not there gives null, so an
    // array here must have come from the labelling.
    EXPECT_TRUE(blocks[QStringLiteral("a")]["content"]["spans"].is_array());
    EXPECT_EQ(blocks[QStringLiteral("b")]["content"]["text"], "Mine");
}

// A blank line splits the plain text into two paragraphs, and the Markdown blocks follow it: two
// paragraphs and a heading make three. Markdown of nothing but spaces adds no block, so the second
// call gives one.
TEST(NoteImportService, PlainTextComesFirstAsParagraphs) {
    const auto result = NoteImportService::bodyBlocks(QStringLiteral("one\n\ntwo"), QStringLiteral("# Head"));
    ASSERT_EQ(result.root.size(), 3);
    EXPECT_EQ(result.blocks.at(result.root[0])["content"]["text"], "one");
    EXPECT_EQ(result.blocks.at(result.root[1])["content"]["text"], "two");
    EXPECT_EQ(result.blocks.at(result.root[2])["type"], "heading");
    EXPECT_EQ(NoteImportService::bodyBlocks(QStringLiteral("only"), QStringLiteral("  ")).root.size(), 1);
}

// A key counts as seen if the sink knows it or if it came earlier in the same run. So "old" and
// the second "new" make two skipped notes, and the one note written keeps the first "new".
TEST(NoteImportService, KeysSeenBeforeOrTwiceAreSkippedAndUnreadableNotesFail) {
    Harness h;
    h.sink.existing = {QStringLiteral("old")};
    ImportedNoteFields unreadableSkipped;
    unreadableSkipped.skip = true;
    // The "unreadable" warning is what turns a skipped note into a failure; the trashed note below
    // is skipped too but only counted. Other warnings of a failed note still reach the totals.
    unreadableSkipped.warnings = {{QStringLiteral("unreadable"), 1}, {QStringLiteral("encrypted"), 2}};
    ImportedNoteFields skipped;
    skipped.skip = true;
    skipped.warnings = {{QStringLiteral("trashed_notes_skipped"), 1}};
    const NoteImportOutcome out = h.run({
        note(QStringLiteral("old"), QStringLiteral("x")),
        note(QStringLiteral("new"), QStringLiteral("x")),
        note(QStringLiteral("new"), QStringLiteral("again")),
        note(QStringLiteral("bad"), QString(), std::move(unreadableSkipped)),
        note(QStringLiteral("trash"), QString(), std::move(skipped)),
    });
    EXPECT_EQ(out.skippedExisting, 2);
    EXPECT_EQ(out.noteIds.size(), 1);
    EXPECT_EQ(out.titles, QStringList{QStringLiteral("T new")});
    ASSERT_EQ(out.failures.size(), 1);
    EXPECT_EQ(out.failures[0].title, QStringLiteral("T bad"));
    EXPECT_EQ(out.failures[0].reason, QStringLiteral("unreadable"));
    EXPECT_EQ(out.warnings.value(QStringLiteral("encrypted")), 2);
    EXPECT_EQ(out.warnings.value(QStringLiteral("trashed_notes_skipped")), 1);
    // The failed and the skipped notes leave no key behind, so a later import can try them again.
    EXPECT_EQ(h.sink.recorded, QStringList{QStringLiteral("new")});
    // Progress before each note and once at the end.
    ASSERT_EQ(h.progress.size(), 6);
    EXPECT_EQ(h.progress[0], std::make_tuple(0, 5, QStringLiteral("T old")));
    // The closing call has index equal to the total and an empty title; notes that are skipped
    // take part in the count.
    EXPECT_EQ(h.progress[5], std::make_tuple(5, 5, QString()));
}

// A save follows each fiftieth note, and a last one covers the rest. With 100 notes nothing is
// left over after the second save, so there is no third; with none there is no save.
TEST(NoteImportService, TheIndexIsSavedEveryFiftyNotesAndAtTheEnd) {
    const struct {
        int notes;
        // How many notes had been written at the time of each save.
        QList<int> flushedAfter;
    } cases[] = {{120, {50, 100, 120}}, {100, {50, 100}}, {49, {49}}, {0, {}}};
    for (const auto &c : cases) {
        Harness h;
        std::vector<ImportedNote> notes;
        for (int i = 0; i < c.notes; ++i)
            notes.push_back(note(QString::number(i), QStringLiteral("body")));
        h.run(std::move(notes));
        EXPECT_EQ(h.sink.flushedAfter, c.flushedAfter) << c.notes;
    }
}

TEST(NoteImportService, FoldersBecomeNestedTagsUnderTheRootLabel) {
    // With nesting a folder path becomes a tag path under the label. Without it the note gets the
    // bare label instead, and its folders are dropped.
    for (const bool nest : {true, false}) {
        Harness h;
        ImportedNoteFields fields;
        fields.folderPath = {QStringLiteral("Work"), QStringLiteral("2023")};
        // Spaces around a tag are trimmed and a tag of spaces alone is dropped, so only "travel"
        // is left.
        fields.tags = {QStringLiteral(" travel "), QStringLiteral("  ")};
        auto detection = detectionOf({note(QStringLiteral("k"), QStringLiteral("x"), std::move(fields))});
        detection->folderPaths = {{QStringLiteral("Work")}, {QStringLiteral("Work"), QStringLiteral("2023")}};
        h.run({}, nest, {}, detection);
        ASSERT_EQ(h.sink.written.size(), 1);
        if (nest) {
            ASSERT_EQ(h.tagCalls.size(), 2);
            // The first call comes from the folder list of the detection, parent before child; the
            // second is for the note's own tags.
            EXPECT_EQ(h.tagCalls[0], (QStringList{QStringLiteral("Evernote/Work"), QStringLiteral("Evernote/Work/2023")}));
            EXPECT_EQ(h.tagCalls[1], (QStringList{QStringLiteral("Evernote/Work/2023"), QStringLiteral("travel")}));
            EXPECT_EQ(h.sink.written[0].note.tags, (QStringList{QStringLiteral("2023"), QStringLiteral("travel")}));
        } else {
            ASSERT_EQ(h.tagCalls.size(), 1);
            EXPECT_EQ(h.tagCalls[0], (QStringList{QStringLiteral("Evernote"), QStringLiteral("travel")}));
        }
    }
}

// The cancel check comes before the first note is touched, and the release callback still has to
// run on this way out.
TEST(NoteImportService, CancelBeforeTheFirstNoteWritesNothingAndDisposes) {
    Harness h;
    bool released = false;
    auto detection = detectionOf({note(QStringLiteral("a"), QStringLiteral("x"))});
    detection->release = [&released]() -> QCoro::Task<void> {
        released = true;
        co_return;
    };
    const NoteImportOutcome out = h.run({}, true, [] { return true; }, detection);
    EXPECT_TRUE(out.cancelled);
    EXPECT_TRUE(out.noteIds.isEmpty());
    EXPECT_TRUE(h.sink.written.isEmpty());
    EXPECT_TRUE(released);
}

TEST(NoteImportService, CancelAfterTheSecondNoteKeepsTwo) {
    Harness h;
    std::vector<ImportedNote> notes;
    for (int i = 0; i < 5; ++i)
        notes.push_back(note(QString::number(i), QStringLiteral("x")));
    // The answer turns to true once two notes are in the sink, so the run stops before the third.
    // Those two are saved and their keys recorded, although the batch of fifty is far from full.
    const NoteImportOutcome out = h.run(std::move(notes), true, [&h] { return h.sink.written.size() >= 2; });
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.noteIds.size(), 2);
    EXPECT_EQ(h.sink.flushedAfter, QList<int>{2});
    EXPECT_EQ(h.sink.recorded.size(), 2);
}

// An error from the sink belongs to one note: note 1 is listed as a failure and note 2 is still
// written.
TEST(NoteImportService, AFailedWriteIsAFailureAndTheRunGoesOn) {
    Harness h;
    h.sink.failTitle = QStringLiteral("T 1");
    const NoteImportOutcome out =
        h.run({note(QStringLiteral("0"), QStringLiteral("x")), note(QStringLiteral("1"), QStringLiteral("x")),
               note(QStringLiteral("2"), QStringLiteral("x"))});
    EXPECT_EQ(out.noteIds.size(), 2);
    ASSERT_EQ(out.failures.size(), 1);
    EXPECT_EQ(out.failures[0].reason, QStringLiteral("disk full"));
}

TEST(NoteImportService, AStreamErrorEndsTheRunAfterSavingWhatWasWritten) {
    Harness h;
    bool released = false;
    auto detection = std::make_shared<NoteImportDetection>();
    detection->label = QStringLiteral("Evernote");
    detection->noteCount = 3;
    // The stream hands out two notes and then throws, though the detection announced three.
    detection->read = [] { return std::make_unique<test::FailingStream>(2); };
    detection->release = [&released]() -> QCoro::Task<void> {
        released = true;
        co_return;
    };
    // The error leaves no outcome to look at, so the checks go to the sink. The save, the
    // recording of keys and the release must all be done before the error reaches the caller.
    EXPECT_THROW(h.run({}, true, {}, detection), FormatError);
    EXPECT_EQ(h.sink.written.size(), 2);
    EXPECT_EQ(h.sink.flushedAfter, QList<int>{2});
    EXPECT_EQ(h.sink.recorded.size(), 2);
    EXPECT_TRUE(released);
}

} // namespace
} // namespace zd
